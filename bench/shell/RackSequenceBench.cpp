#include "shell/TheDrovaneProcessor.h"

#include "graph/GraphConnections.h"
#include "graph/ProcessorGraphPimpl.h"
#include "graph/RenderSequenceBuilder.h"
#include "rack/Processor.h"
#include "rack/ProcessorRow.h"
#include "tests/support/RackMacroStates.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <set>
#include <vector>

// What the render sequences of the built-in rack are made of, and what building them costs.
//
// RackSequenceBuild prepares the rack in a state (0 the default, 1 everything on; see
// tests/support/RackMacroStates.h) and prints, for the rack's own graph and for every row: its nodes, the
// operations of its sequence, the render channels and MIDI buffers the sequence needs, its
// parallel rows and how many of them may go to a worker. The benchmark itself times
// building the double-precision sequences of all those graphs again from their nodes and
// connections (what a rebuild costs the message thread, without preparing the nodes).

namespace
{
    using Graph = Quorvex::ProcessorGraph;

    /** A copy of a graph's nodes and connections, to build sequences from. */
    struct Topology
    {
        explicit Topology (Graph& graph)
        {
            for (auto* node : graph.getPimpl().getNodes())
                nodes.insert (node);

            for (const auto& connection : graph.getPimpl().getConnections())
                connections[connection.destination].insert (connection.source);
        }

        Graph::Nodes nodes;
        Graph::Connections::Map connections;
    };

    std::vector<Graph*> graphsOf (Quorvex::FxRack::Processor& rack)
    {
        std::vector<Graph*> graphs { &rack };

        for (auto* row : rack.getRows())
            graphs.push_back (row);

        return graphs;
    }

    /** One line per graph: its nodes, and what a sequence built from its topology needs
        (built here: a row that is switched off has nodes but no live sequence). The
        parallel rows and how many of them may go to a worker come from the sequence the
        graph renders, where it has one. */
    void printSequences (const std::vector<Graph*>& graphs, const Quorvex::FxRack::Processor& rack, int stateIndex)
    {
        std::printf ("\n--- built-in rack, state %d: render sequences ---\n", stateIndex);
        std::printf ("%-14s %6s %5s %9s %5s %9s %7s\n", "graph", "nodes", "ops", "channels", "midi", "parallel", "worker");
        int channels = 0, midi = 0, ops = 0;

        for (auto* graph : graphs)
        {
            const Topology topology (*graph);
            Quorvex::GraphRenderSequence<float> built;
            Quorvex::RenderSequenceBuilder<float>::build (built, topology.nodes, topology.connections, nullptr);

            juce::String parallel ("-"), workerSafe ("-");

            if (const auto* pair = graph->getPimpl().getRenderSequenceExchange().getAudioSequence())
            {
                int numParallel = 0, numWorkerSafe = 0;

                for (int i = 0; i < pair->floatSequence.getNumOperations(); ++i)
                    if (auto* process = pair->floatSequence.getOperation (i)->asProcessOp())
                        if (process->parallelOp != nullptr)
                        {
                            ++numParallel;
                            numWorkerSafe += process->workerSafe ? 1 : 0;
                        }

                parallel = juce::String (numParallel);
                workerSafe = juce::String (numWorkerSafe);
            }

            const auto name = graph == &rack ? juce::String ("(rack)") : graph->getName();
            std::printf ("%-14s %6d %5d %9d %5d %9s %7s\n", name.toRawUTF8(), topology.nodes.size(), built.getNumOperations(),
                         built.numBuffersNeeded, built.numMidiBuffersNeeded, parallel.toRawUTF8(), workerSafe.toRawUTF8());
            channels += built.numBuffersNeeded;
            midi += built.numMidiBuffersNeeded;
            ops += built.getNumOperations();
        }

        std::printf ("%-14s %6s %5d %9d %5d\n", "all", "", ops, channels, midi);
    }

    void RackSequenceBuild (benchmark::State& state)
    {
        const auto stateIndex = (int) state.range (0);
        auto processor = std::make_unique<Quorvex::TheDrovaneProcessor>();
        processor->setNonRealtime (true);
        processor->setRateAndBufferSizeDetails (48000.0, 512);
        const auto missing = QeltaTest::applyRackMacroState (*processor, (QeltaTest::RackMacroState) stateIndex);

        if (missing.isNotEmpty())
        {
            state.SkipWithError (("no macro named " + missing).toRawUTF8());
            return;
        }

        processor->prepareToPlay (48000.0, 512);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        // One block, so that every graph has taken its newest sequence.
        juce::AudioBuffer<float> buffer (juce::jmax (2, processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels()), 512);
        buffer.clear();
        juce::MidiBuffer midiBuffer;
        processor->processBlock (buffer, midiBuffer);

        auto* rack = processor->getRack();

        if (rack == nullptr)
        {
            state.SkipWithError ("no rack");
            return;
        }

        const auto graphs = graphsOf (*rack);
        static std::set<int> printed;

        if (printed.insert (stateIndex).second)
            printSequences (graphs, *rack, stateIndex);

        std::vector<std::unique_ptr<Topology>> topologies;

        for (auto* graph : graphs)
            topologies.push_back (std::make_unique<Topology> (*graph));

        for (auto _ : state)
        {
            for (auto& topology : topologies)
            {
                Quorvex::GraphRenderSequence<double> sequence;
                Quorvex::RenderSequenceBuilder<double>::build (sequence, topology->nodes, topology->connections, nullptr);
                benchmark::DoNotOptimize (sequence.numBuffersNeeded);
            }
        }

        state.counters["graphs"] = (double) graphs.size();
        processor->releaseResources();
    }

    BENCHMARK (RackSequenceBuild)->ArgNames ({ "state" })->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
}
