/*
 * Gives the graph tests their common ground: connections between nodes, a graph with its four
 * input and output nodes in place, a repeatable test signal, and a readable list of render steps.
 * A test typically builds an IOGraph, wires it with the connection helpers, prepares it and
 * renders a makeSignal block. To look at the steps, it calls prepareAndTakeSequence first and
 * describeSequence after.
 */
#pragma once

#include "graph/AudioGraphIOProcessor.h"
#include "graph/GraphWorkerPool.h"
#include "graph/ProcessorGraphPimpl.h"
#include "support/GraphTestNodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QeltaTest
{
    using Graph = Quorvex::ProcessorGraph;
    using IO = Graph::AudioGraphIOProcessor;
    using NodeID = Graph::NodeID;

    inline Graph::Connection audio (const Graph::Node::Ptr& from, int fromChannel, const Graph::Node::Ptr& to, int toChannel)
    {
        return { { from->nodeID, fromChannel }, { to->nodeID, toChannel } };
    }

    /* Uses the reserved MIDI index at both ends, where an audio connection has channel numbers. */
    inline Graph::Connection midiConnection (const Graph::Node::Ptr& from, const Graph::Node::Ptr& to)
    {
        return { { from->nodeID, Graph::midiChannelIndex }, { to->nodeID, Graph::midiChannelIndex } };
    }

    /** Connects the first n channels of one node to the same channels of another. */
    inline void connectChannels (Graph& graph, const Graph::Node::Ptr& from, const Graph::Node::Ptr& to, int numChannels = 2)
    {
        /* A refused connection ends this helper but not the calling test, which goes on after
           recording the failure. */
        for (int channel = 0; channel < numChannels; ++channel)
            ASSERT_TRUE (graph.addConnection (audio (from, channel, to, channel)));
    }

    inline std::unique_ptr<ScaleNode> makeScale (double gain, double offset = 0.0)
    {
        ScaleNode::Options options;
        options.gain = gain;
        options.offset = offset;
        return std::make_unique<ScaleNode> (options);
    }

    /** Replaces the pool's view of the system for one test. */
    struct ScopedPoolHooks
    {
        explicit ScopedPoolHooks (int numCores, bool realtimeRefused = false)
            : saved (Quorvex::GraphWorkerPool::hooks())
        {
            /* The hooks are shared state, reached by reference. The initialiser list has already
               copied them by now, so the destructor can restore what was there before; nested
               scopes unwind in reverse order. */
            auto& hooks = Quorvex::GraphWorkerPool::hooks();
            hooks.getNumPhysicalCores = [numCores] { return numCores; };

            if (realtimeRefused)
                hooks.startRealtimeThread = [] (juce::Thread&, const juce::Thread::RealtimeOptions&) { return false; };
        }

        ~ScopedPoolHooks()  { Quorvex::GraphWorkerPool::hooks() = saved; }

        Quorvex::GraphWorkerPool::Hooks saved;
    };

    /** A graph with its audio and MIDI input and output nodes. */
    struct IOGraph
    {
        IOGraph()
        {
            in = graph.addNode (std::make_unique<IO> (IO::audioInputNode));
            out = graph.addNode (std::make_unique<IO> (IO::audioOutputNode));
            midiIn = graph.addNode (std::make_unique<IO> (IO::midiInputNode));
            midiOut = graph.addNode (std::make_unique<IO> (IO::midiOutputNode));
        }

        /* Declared before the node pointers, so they are released before the graph is destroyed. */
        Graph graph;
        Graph::Node::Ptr in, out, midiIn, midiOut;
    };

    /** Channel c, sample i of a test signal: distinct everywhere, never zero. */
    inline double testSample (int channel, int i)
    {
        /* Channel 0 spans 0.1255 to 0.2215 and channel 1 starts at 0.2505, so channels never share
           a value. Within a channel the values repeat after 97 samples. */
        return (channel + 1) * 0.125 + (i % 97) * 0.001 + 0.0005;
    }

    template <typename Sample>
    juce::AudioBuffer<Sample> makeSignal (int numChannels, int numSamples, int offset = 0)
    {
        juce::AudioBuffer<Sample> buffer (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, (Sample) testSample (c, i + offset));

        return buffer;
    }

    template <typename Sample>
    bool isSilent (const juce::AudioBuffer<Sample>& buffer)
    {
        /* The comparison is exact: -0.0 counts as silent, however small a residue does not, and a
           buffer without channels or samples is silent. */
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (buffer.getSample (c, i) != (Sample) 0)
                    return false;

        return true;
    }

    /** The operations of the float sequence the graph renders now. */
    inline std::vector<std::string> describeSequence (Graph& graph)
    {
        std::vector<std::string> result;
        /* Null while there is no sequence to read, which yields an empty list. The float sequence
           is described even if the graph renders in double. */
        auto* pair = graph.getPimpl().getRenderSequenceExchange().getAudioSequence();

        if (pair == nullptr)
            return result;

        for (int i = 0; i < pair->floatSequence.getNumOperations(); ++i)
            result.push_back (pair->floatSequence.getOperation (i)->describe().toStdString());

        return result;
    }

    /** Prepares the graph and renders one block, so that its sequence is current. */
    inline void prepareAndTakeSequence (Graph& graph, double sampleRate = 48000.0, int blockSize = 64)
    {
        graph.prepareToPlay (sampleRate, blockSize);
        /* At least two channels, more if the graph has more outputs. A new buffer's samples are
           uninitialised, hence the clear. */
        juce::AudioBuffer<float> buffer (juce::jmax (2, graph.getTotalNumOutputChannels()), blockSize);
        buffer.clear();
        juce::MidiBuffer midi;
        graph.processBlock (buffer, midi);
    }
}
