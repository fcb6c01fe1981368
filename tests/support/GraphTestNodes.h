/*
 * Audio processors with simple, known behaviour that tests put into a graph to see how it
 * schedules and feeds its nodes. Their float and double processBlock overloads mostly forward to
 * one private template, so both precisions follow the same path. What a node saw (the thread, the
 * number of blocks, sizes, MIDI positions) stays in public members that the test reads afterwards;
 * the atomics can be polled during a render, the plain arrays only once it is over. One node can
 * also hold its rendering thread on an event until the test releases it.
 */
#pragma once

#include "support/ProcessorDefaults.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <thread>

namespace QeltaTest
{
    /** A node for graph tests: multiplies every channel by a gain (and adds an offset)
        in place, in either precision, and records what it was given. Recording neither
        allocates nor locks, so the node can sit inside a real-time checked render. */
    class ScaleNode : public Quorvex::ProcessorDefaults
    {
    public:
        struct Options
        {
            int numInputs = 2, numOutputs = 2;
            double gain = 1.0, offset = 0.0;
            bool midiIn = false, midiOut = false, doublePrecision = true;
        };

        // Delegates instead of giving the other constructor a default argument: the default member
        // values of a nested struct cannot be used in one while the enclosing class is still
        // incomplete.
        ScaleNode() : ScaleNode (Options{}) {}

        explicit ScaleNode (Options o)
            : ProcessorDefaults (makeBuses (o.numInputs, o.numOutputs)), options (o)
        {
        }

        // Static and fed from the constructor's parameter, because it runs before the base class
        // and the options member exist.
        static BusesProperties makeBuses (int numInputs, int numOutputs)
        {
            BusesProperties buses;

            // A count of zero leaves the bus out altogether, which gives a node without inputs,
            // such as a source. withInput returns a changed copy, hence the assignment.
            if (numInputs > 0)
                buses = buses.withInput ("Input", juce::AudioChannelSet::canonicalChannelSet (numInputs), true);

            if (numOutputs > 0)
                buses = buses.withOutput ("Output", juce::AudioChannelSet::canonicalChannelSet (numOutputs), true);

            return buses;
        }

        ~ScaleNode() override
        {
            // Lets a test see when the node is deleted. The flag belongs to the test and must
            // outlive the node.
            if (destroyed != nullptr)
                *destroyed = true;
        }

        const juce::String getName() const override  { return "Test Node"; }
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
        bool acceptsMidi() const override   { return options.midiIn; }
        bool producesMidi() const override  { return options.midiOut; }
        bool supportsDoublePrecisionProcessing() const override  { return options.doublePrecision; }
        void prepareToPlay (double, int) override  { ++prepares; }
        void releaseResources() override           { ++releases; }

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override   { process (buffer, midi, false); }
        void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override  { process (buffer, midi, true); }

        // Fixed room for the records, so that recording never allocates. The counters run on past
        // it: clamp them to this before using them as the length of an array.
        static constexpr int maxRecords = 64;

        const Options options;
        std::atomic<bool>* destroyed = nullptr;

        // The -1 tells "no block yet" from a block with no channels.
        std::atomic<int> prepares { 0 }, releases { 0 }, blocks { 0 }, lastNumChannels { -1 };
        std::atomic<bool> lastWasDouble { false };
        std::atomic<std::thread::id> lastThread {};
        std::array<int, maxRecords> blockSizes {};
        std::array<int, maxRecords> midiPositions {};
        std::atomic<int> numMidiPositions { 0 };

    private:
        template <typename Sample>
        void process (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi, bool isDouble)
        {
            // The count rises before the size is stored, so a new value of blocks does not yet
            // mean that its entry in blockSizes is written.
            const auto index = blocks++;

            if (index < maxRecords)
                blockSizes[(size_t) index] = buffer.getNumSamples();

            lastNumChannels = buffer.getNumChannels();
            lastWasDouble = isDouble;
            lastThread = std::this_thread::get_id();

            // Positions count from the start of their own block and are appended block after
            // block, so they do not show which block an event came in.
            for (const auto metadata : midi)
            {
                const auto n = numMidiPositions++;

                if (n < maxRecords)
                    midiPositions[(size_t) n] = metadata.samplePosition;
            }

            // The buffer is shared with whatever comes after this node, so events left in it would
            // be passed on as its output.
            if (! options.midiOut)
                midi.clear();

            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            {
                auto* data = buffer.getWritePointer (channel);

                // Worked out in double and narrowed only when stored, also for float buffers: with
                // gain 0.5 and offset 0.25, a sample of 1.0 becomes 0.75.
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    data[i] = (Sample) (data[i] * options.gain + options.offset);
            }
        }
    };

    /** A deterministic node that costs a lot of arithmetic per sample: a chain of
        one-pole low-passes, with its own state per channel. */
    class HeavyNode : public Quorvex::ProcessorDefaults
    {
    public:
        explicit HeavyNode (int numStages, double coefficient = 0.3)
            : ProcessorDefaults (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                                  .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
              stages (numStages), c (coefficient)
        {
        }

        const juce::String getName() const override  { return "Test Node"; }
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
        bool supportsDoublePrecisionProcessing() const override  { return true; }
        // Clears the filter memory, so a render after each prepare starts from the same point and
        // can be compared sample by sample.
        void prepareToPlay (double, int) override  { state.fill (0.0); }
        void releaseResources() override {}

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override   { process (buffer, midi); }
        void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override  { process (buffer, midi); }

        std::atomic<std::thread::id> lastThread {};
        std::atomic<int> blocks { 0 };

    private:
        template <typename Sample>
        void process (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer&)
        {
            lastThread = std::this_thread::get_id();
            ++blocks;

            // Channels past the second have no state here and pass unchanged.
            for (int channel = 0; channel < juce::jmin (2, buffer.getNumChannels()); ++channel)
            {
                auto* data = buffer.getWritePointer (channel);
                // Both channels share one flat array: the first starts at 0, the second at 4096,
                // however many stages run.
                auto* s = state.data() + channel * maxStages;

                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    double x = (double) data[i];

                    for (int k = 0; k < stages; ++k)
                    {
                        // Each stage moves towards its input by the fraction c and feeds the next.
                        // From silence with c = 0.3, a sample of 1.0 leaves the first stage at 0.3
                        // and the second at 0.09. As every step needs the one before, the cost
                        // grows with the number of stages.
                        s[k] += c * (x - s[k]);
                        x = s[k];
                    }

                    data[i] = (Sample) x;
                }
            }
        }

        // The room per channel, and so the upper bound for numStages.
        static constexpr int maxStages = 4096;
        const int stages;
        const double c;
        std::array<double, 2 * maxStages> state {};
    };

    /** A stereo test node in double precision with nothing to save or prepare. */
    class PlainStereoNode : public Quorvex::ProcessorDefaults
    {
    public:
        PlainStereoNode()
            : ProcessorDefaults (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                                  .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
        {
        }

        const juce::String getName() const override  { return "Test Node"; }
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
        bool supportsDoublePrecisionProcessing() const override  { return true; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    };

    /** A node whose render waits until the test lets it go (or a safety bound passes),
        to play a worker that is late. */
    class GateNode : public PlainStereoNode
    {
    public:
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override   { process (buffer, midi); }
        void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override  { process (buffer, midi); }

        /** Renders from now on wait for open(), except on the thread that closed the gate:
            a test that renders there and finds the row run in place (every worker still
            busy) goes on at once and can try again. */
        void close()   { gate.reset(); closedBy = std::this_thread::get_id(); closed = true; }
        // The flag falls before the signal, so later renders skip the wait while those already
        // waiting are released.
        void open()    { closed = false; gate.signal(); }

        // Both stay signalled until reset, and close() does not reset them: a test that closes the
        // gate again must do so itself. Only a held render signals entered, but every render
        // signals left, including one on the closing thread.
        juce::WaitableEvent entered { true }, left { true };
        // Set when a held render gave up after 20 seconds and went on regardless. It is never
        // cleared here.
        std::atomic<bool> timedOut { false };
        std::atomic<std::thread::id> lastThread {};

    private:
        template <typename Sample>
        void process (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer&)
        {
            lastThread = std::this_thread::get_id();

            if (closed && std::this_thread::get_id() != closedBy.load())
            {
                entered.signal();

                if (! gate.wait (20000))
                    timedOut = true;
            }

            // Marks its work so that a copied-back result is easy to see.
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), (Sample) 0.25, buffer.getNumSamples());

            left.signal();
        }

        // Manual reset: one signal frees every waiting thread, and also one that saw the gate
        // closed but starts waiting only after open().
        juce::WaitableEvent gate { true };
        // Set last in close(), so a thread that sees it true also finds the event reset and
        // closedBy up to date.
        std::atomic<bool> closed { false };
        std::atomic<std::thread::id> closedBy {};
    };
}
