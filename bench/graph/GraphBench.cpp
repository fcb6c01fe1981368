/*
 * Times processBlock on small hand-built processor graphs, using one stereo block that is rendered
 * over and over. Each graph is set to double precision first, then given its nodes and
 * connections, then prepared, and it renders at least once before the clock starts, so set-up
 * stays out of the figures. One test node does nothing, which leaves the graph's own work to be
 * measured; the other does a fixed amount of arithmetic per sample, which gives rows something
 * worth sharing between threads. The worker pool's hooks are shared state: they are replaced while
 * one graph is built and then put back.
 */
#include "graph/AudioGraphIOProcessor.h"
#include "graph/ProcessorGraphPimpl.h"
#include "rack/Processor.h"
#include "rack/ProcessorRow.h"
#include "rack/Wrapper.h"
#include "tests/support/ProcessorDefaults.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>

// The processor graph's own costs:
//   BM_GraphOverheadPerNode   a chain of pass-through nodes; ns_per_node = what the graph
//                             spends per node and block beyond the node's own work.
//   BM_FourHeavyRows          four rows, each one CPU-heavy node, rendered serially (flow 0)
//                             or as parallel rows on four workers (flow 1); speed_up is the
//                             serial time over the parallel time, both measured in the run.
//   BM_SequenceHandOver       a render that takes a newly built sequence, against one that
//                             renders the sequence it has.

namespace
{
    using Graph = Quorvex::ProcessorGraph;
    using IO = Graph::AudioGraphIOProcessor;

    constexpr double sampleRate = 48000.0;

    // Leaves the buffer untouched in both precisions, so the time measured around it belongs to
    // the caller.
    class PassNode : public Quorvex::ProcessorDefaults
    {
    public:
        PassNode()
            : ProcessorDefaults (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                                  .withOutput ("Out", juce::AudioChannelSet::stereo(), true)) {}

        const juce::String getName() const override  { return "Pass"; }
        // The graphs here render in double precision, and HeavyNode, which inherits this answer,
        // does its work only in the double overload.
        bool supportsDoublePrecisionProcessing() const override  { return true; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
    };

    /** A chain of one-pole low-passes per sample: deterministic arithmetic work. */
    class HeavyNode : public PassNode
    {
    public:
        // numStages must not exceed 1024, the room each channel has in state; the inner loop
        // relies on this and does not check it.
        explicit HeavyNode (int numStages) : stages (numStages) {}

        // Only the double overload does work. In single precision the empty one from PassNode
        // would run and the node would cost nothing.
        void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) override
        {
            // There is filter memory for two channels, so further channels are left as they came.
            for (int channel = 0; channel < juce::jmin (2, buffer.getNumChannels()); ++channel)
            {
                auto* data = buffer.getWritePointer (channel);
                auto* s = state[(size_t) channel].data();

                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    double x = data[i];

                    for (int k = 0; k < stages; ++k)
                    {
                        // Each stage moves a fifth of the way to its input and hands the result
                        // on. From rest, an input of 1.0 gives 0.2 after the first stage, 0.04
                        // after the second and 0.008 after the third. Every stage needs the result
                        // of the one before, so the stages of a sample cannot be computed
                        // independently.
                        s[k] += 0.2 * (x - s[k]);
                        x = s[k];
                    }

                    data[i] = x;
                }
            }
        }

    private:
        const int stages;
        // Starts at zero and is kept from block to block, so the filters run on across block
        // borders.
        std::array<std::array<double, 1024>, 2> state {};
    };

    struct BenchWrapper : Quorvex::FxRack::Wrapper
    {
        BenchWrapper() : Wrapper (makeSettings()) {}

        // Static because it supplies the argument of the base class constructor, at a time when
        // the object itself is not yet constructed.
        static Quorvex::FxRack::WrapperSettings makeSettings()
        {
            Quorvex::FxRack::WrapperSettings settings;
            settings.buses = Quorvex::Platform::BusesProperties()
                                 .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                 .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
            settings.productName = "Graph Bench";
            settings.creatorName = "Bench";
            return settings;
        }

        juce::AudioProcessorEditor* createEditor() override  { return nullptr; }
    };

    // Joins left to left and right to right. Both nodes must already be in the graph, since the
    // connection is made from their node IDs.
    void connect (Graph& graph, const Graph::Node::Ptr& from, const Graph::Node::Ptr& to)
    {
        for (int channel = 0; channel < 2; ++channel)
            graph.addConnection ({ { from->nodeID, channel }, { to->nodeID, channel } });
    }

    // A quiet sine with a peak of 0.25. The second channel runs 100 samples ahead of the first: it
    // starts at 0.25 * sin (1.0), about 0.21, where the first starts at 0.
    juce::AudioBuffer<double> makeBlock (int blockSize)
    {
        juce::AudioBuffer<double> buffer (2, blockSize);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, 0.25 * std::sin (0.01 * (i + 100 * c)));

        return buffer;
    }

    //==============================================================================
    void BM_GraphOverheadPerNode (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        constexpr int numNodes = 64;

        Graph graph;
        graph.setProcessingPrecision (juce::AudioProcessor::doublePrecision);
        auto in = graph.addNode (std::make_unique<IO> (IO::audioInputNode));
        auto out = graph.addNode (std::make_unique<IO> (IO::audioOutputNode));
        auto previous = in;

        // previous holds the end of the chain, so each new node is fed by the one added before it;
        // after the loop it is the node that feeds the output.
        for (int i = 0; i < numNodes; ++i)
        {
            auto node = graph.addNode (std::make_unique<PassNode>());
            connect (graph, previous, node);
            previous = node;
        }

        connect (graph, previous, out);
        graph.prepareToPlay (sampleRate, blockSize);

        auto buffer = makeBlock (blockSize);
        juce::MidiBuffer midi;
        // One render outside the clock, so that first-block work is not charged to the nodes.
        graph.processBlock (buffer, midi);

        const auto start = std::chrono::steady_clock::now();

        for (auto _ : state)
        {
            graph.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        // Total time over blocks times nodes: 1000 blocks in 6.4 ms are 6,400,000 / (1000 * 64) =
        // 100 ns. The input and output nodes add to the time but not to the divisor. The jmax
        // keeps the divisor above zero if no iteration ran.
        state.counters["ns_per_node"] = elapsed.count() / ((double) juce::jmax ((juce::int64) 1, (juce::int64) state.iterations()) * numNodes);
        state.SetLabel ("64 pass-through nodes");
    }

    //==============================================================================
    /** Four rows of one heavy node each, all reading the input and summed into the output. */
    struct FourRows
    {
        explicit FourRows (int flow, int blockSize)
        {
            graph.setProcessingPrecision (juce::AudioProcessor::doublePrecision);
            auto in = graph.addNode (std::make_unique<IO> (IO::audioInputNode));
            auto out = graph.addNode (std::make_unique<IO> (IO::audioOutputNode));

            for (int i = 0; i < 4; ++i)
            {
                auto row = std::make_unique<Quorvex::FxRack::ProcessorRow> (wrapper, wrapper.getRack());
                // Set before the row enters the graph, so the flow is already in place when the
                // graph is built and prepared.
                row->connectionFlow = flow;
                // 160 stages on two channels of 512 samples come to 163,840 filter steps per row
                // and block, far more than the graph's own step costs.
                row->appendNode (std::make_unique<HeavyNode> (160));
                auto node = graph.addNode (std::move (row));
                connect (graph, in, node);
                connect (graph, node, out);
            }

            graph.topologyChanged();
            graph.prepareToPlay (sampleRate, blockSize);
        }

        // Mean nanoseconds per block, rendering in place. numBlocks must be above zero, as it is
        // the divisor. Calls made only for warming up ignore the result.
        double timeBlocks (juce::AudioBuffer<double>& buffer, int numBlocks)
        {
            juce::MidiBuffer midi;
            const auto start = std::chrono::steady_clock::now();

            for (int i = 0; i < numBlocks; ++i)
                graph.processBlock (buffer, midi);

            return std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count() / numBlocks;
        }

        // Declared before graph so that it is destroyed after it: the rows owned by the graph were
        // built on this wrapper and its rack.
        BenchWrapper wrapper;
        Graph graph;
    };

    void BM_FourHeavyRows (benchmark::State& state)
    {
        const bool parallel = state.range (0) != 0;
        constexpr int blockSize = 512;

        // Workers at the priority of the thread that renders here, so that the figure is
        // the graph's, not the scheduler's (a real-time worker would preempt this thread).
        auto& hooks = Quorvex::GraphWorkerPool::hooks();
        // A full copy, taken before the two assignments below change the shared hooks through the
        // reference.
        const auto savedHooks = hooks;
        hooks.getNumPhysicalCores = [] { return 4; };
        hooks.startRealtimeThread = [] (juce::Thread&, const juce::Thread::RealtimeOptions&) { return false; };

        FourRows rows (parallel ? 1 : 0, blockSize);
        // The replaced hooks are in force only while rows is constructed and prepared. The serial
        // graph below and later benchmarks get the original ones.
        hooks = savedHooks;

        auto buffer = makeBlock (blockSize);
        rows.timeBlocks (buffer, 8);

        double serialNs = 0.0;

        if (parallel)
        {
            // The reference is built and timed only for the parallel case, with the same rows and
            // block size but flow 0. It is destroyed at the end of this scope, before the measured
            // loop starts.
            FourRows serial (0, blockSize);
            serial.timeBlocks (buffer, 8);
            // The eight blocks before this one warm the graph up; only these 64 count.
            serialNs = serial.timeBlocks (buffer, 64);
        }

        juce::MidiBuffer midi;
        const auto start = std::chrono::steady_clock::now();

        for (auto _ : state)
        {
            rows.graph.processBlock (buffer, midi);
            benchmark::ClobberMemory();
        }

        const auto ns = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count()
                      / (double) juce::jmax ((juce::int64) 1, (juce::int64) state.iterations());

        state.counters["ns_per_block"] = ns;
        // Read from the pool itself, so the report shows how many workers the run really had, not
        // how many were asked for.
        state.counters["workers"] = rows.graph.getPimpl().getWorkerPool().getNumWorkers();

        // With 400,000 ns serial and 125,000 ns parallel per block this gives 3.2. Values below 1
        // mean that sharing the rows cost more than it gained.
        if (parallel)
            state.counters["speed_up"] = serialNs / ns;

        state.SetLabel (parallel ? "parallel rows" : "serial rows");
    }

    //==============================================================================
    void BM_SequenceHandOver (benchmark::State& state)
    {
        const bool handOver = state.range (0) != 0;
        constexpr int blockSize = 128;

        Graph graph;
        graph.setProcessingPrecision (juce::AudioProcessor::doublePrecision);
        auto in = graph.addNode (std::make_unique<IO> (IO::audioInputNode));
        auto out = graph.addNode (std::make_unique<IO> (IO::audioOutputNode));
        auto previous = in;

        for (int i = 0; i < 8; ++i)
        {
            auto node = graph.addNode (std::make_unique<PassNode>());
            connect (graph, previous, node);
            previous = node;
        }

        connect (graph, previous, out);
        graph.prepareToPlay (sampleRate, blockSize);

        auto buffer = makeBlock (blockSize);
        juce::MidiBuffer midi;
        // Rendered before the loop so that with handover:0 the first sequence has already been
        // taken when timing begins.
        graph.processBlock (buffer, midi);

        for (auto _ : state)
        {
            if (handOver)
            {
                // The clock stands still while the topology is rebuilt, so only the render that
                // picks up the result is timed.
                state.PauseTiming();
                graph.topologyChanged();   // a new sequence waits for the audio thread
                state.ResumeTiming();
            }

            graph.processBlock (buffer, midi);
            benchmark::ClobberMemory();
        }

        state.SetLabel (handOver ? "render taking a new sequence" : "render of the current sequence");
    }
}

BENCHMARK (BM_GraphOverheadPerNode)->ArgName ("block")->Arg (64)->Arg (512);
// Wall-clock time is used because part of the work runs on other threads, which the CPU time of
// the benchmark's own thread would leave out.
BENCHMARK (BM_FourHeavyRows)->ArgName ("parallel")->Arg (0)->Arg (1)->UseRealTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SequenceHandOver)->ArgName ("handover")->Arg (0)->Arg (1);
