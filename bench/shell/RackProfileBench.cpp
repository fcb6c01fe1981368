#include "shell/TheDrovaneProcessor.h"

#include "graph/RenderProbe.h"
#include "module-host/FxModuleProcessor.h"
#include "module-host/NodeHost.h"
#include "rack/ProcessorRow.h"
#include "tests/support/RackMacroStates.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Where the built-in rack spends its time, and what it costs in the states a user meets.
//
// RackProfile renders a state (the default at four block sizes, and states 1, 2 and 3 below) offline
// (one core) with a render probe installed and prints: each row's cost (its whole render,
// and what is left of it once its nodes' own renders are taken off: the row's per-block
// overhead), whether the row is serial or parallel and on which thread it would render
// with the worker pool (a parallel row holding a send stays on the audio thread), the most
// a pool could gain from that, each module type's cost summed over its nodes, and what a
// node costs at rest (switched off inside a playing row) and per block. Figures are
// nanoseconds per stereo sample frame.
//
// RackStateRender renders a state without the probe: state 0 the default, 1 every Space,
// Style-independent effect and button on ("Verb + Echo + Double", every effect button,
// Room Control, Tighten, Smooth, Shimmer 50 %), 2 "Verb + Echo + Double" with Plate and
// Throw on, 3 the default with the style Crunch (its drive stages over-sampled). workers:1 renders in real time with the graph's worker pool (run it under
// `taskset -c 0-3` for four cores); workers:0 renders offline on one core.
//
// Every state settles for a second before it is measured. QELTA_BENCH_SETTLE_SECONDS sets
// another length: the latency watch the state's parameters start runs for two seconds, and
// Vudi Zuri's glides come to rest within about five, so eight measure the blocks a user
// tracks through once the rack has settled.

namespace
{
    constexpr double sampleRate = 48000.0;

    std::vector<float> makeNoise()
    {
        // Pink-ish noise at about -18 dBFS: every band of every module has work to do.
        std::vector<float> noise ((size_t) sampleRate);
        juce::Random random (1234);
        double low = 0.0;

        for (auto& sample : noise)
        {
            const auto white = random.nextDouble() * 2.0 - 1.0;
            low = 0.97 * low + 0.03 * white;
            sample = (float) (0.12 * (white * 0.5 + low * 4.0));
        }

        return noise;
    }

    class Feed
    {
    public:
        Feed (int numChannels, int blockSize) : noise (makeNoise()), buffer (numChannels, blockSize) {}

        juce::AudioBuffer<float>& next()
        {
            const int blockSize = buffer.getNumSamples();
            const int total = (int) noise.size();
            buffer.clear();

            for (int done = 0; done < blockSize;)
            {
                const int n = std::min (blockSize - done, total - position);

                for (int ch = 0; ch < std::min (2, buffer.getNumChannels()); ++ch)
                    buffer.copyFrom (ch, done, noise.data() + (ch == 0 ? position : (position + 4801) % (total - n)), n);

                done += n;
                position = (position + n) % total;
            }

            return buffer;
        }

    private:
        std::vector<float> noise;
        juce::AudioBuffer<float> buffer;
        int position = 0;
    };

    void applyState (Quorvex::TheDrovaneProcessor& processor, int stateIndex)
    {
        const auto missing = QeltaTest::applyRackMacroState (processor, (QeltaTest::RackMacroState) stateIndex);

        if (missing.isNotEmpty())
            std::fprintf (stderr, "no macro named %s\n", missing.toRawUTF8());
    }

    struct Instance
    {
        Instance (int blockSize, bool realtime, int stateIndex)
        {
            processor = std::make_unique<Quorvex::TheDrovaneProcessor>();
            processor->setNonRealtime (! realtime);
            processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
            applyState (*processor, stateIndex);
            processor->prepareToPlay (sampleRate, blockSize);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

            const int numChannels = std::max ({ 2, processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels() });
            feed = std::make_unique<Feed> (numChannels, blockSize);

            // A second of settling (or as set above): fades finish, warm-ups end, kernels arrive.
            const auto* settleSetting = std::getenv ("QELTA_BENCH_SETTLE_SECONDS");
            const auto requested = settleSetting != nullptr ? std::atof (settleSetting) : 1.0;
            const auto settleSeconds = std::isfinite (requested) ? juce::jlimit (0.0, 600.0, requested) : 1.0;

            for (int done = 0; done < (int) (settleSeconds * sampleRate); done += blockSize)
            {
                render();

                if (done % 4800 < blockSize)
                    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            }
        }

        ~Instance()     { processor->releaseResources(); }

        juce::AudioBuffer<float>& render()
        {
            auto& buffer = feed->next();
            midi.clear();
            processor->processBlock (buffer, midi);
            return buffer;
        }

        std::unique_ptr<Quorvex::TheDrovaneProcessor> processor;
        std::unique_ptr<Feed> feed;
        juce::MidiBuffer midi;
    };

    void setCounters (benchmark::State& state, double seconds, int blockSize)
    {
        const auto frames = (double) state.iterations() * blockSize;
        const auto nsPerSample = frames > 0.0 ? seconds * 1.0e9 / frames : 0.0;

        state.SetItemsProcessed ((int64_t) frames);
        state.counters["ns_per_sample"] = nsPerSample;
        state.counters["x_realtime"] = nsPerSample > 0.0 ? 1.0e9 / (nsPerSample * sampleRate) : 0.0;
    }

    //==============================================================================
    void RackStateRender (benchmark::State& state)
    {
        const auto stateIndex = (int) state.range (0);
        const auto blockSize = (int) state.range (1);
        Instance instance (blockSize, state.range (2) != 0, stateIndex);

        const auto start = std::chrono::steady_clock::now();

        for (auto _ : state)
        {
            auto& buffer = instance.render();
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        setCounters (state, elapsed.count(), blockSize);
    }

    // Blocks of 32 and 64 are what a vocalist tracks at; a block of one sample shows the
    // rack's per-block work alone.
    BENCHMARK (RackStateRender)->ArgNames ({ "state", "block", "workers" })
        ->ArgsProduct ({ { 0, 1, 2, 3 }, { 32, 64, 128, 512 }, { 0, 1 } })->Args ({ 0, 1, 0 })->UseRealTime();

    //==============================================================================
    /** Sums, per processor, the time of its blocks. Allocates only while it learns a
        processor, which happens in the settling blocks before the measurement. */
    class Probe final : public Quorvex::RenderProbe
    {
    public:
        void rendered (const juce::AudioProcessor& processor, int, std::int64_t nanoseconds) noexcept override
        {
            auto& entry = totals[&processor];
            entry.nanoseconds += nanoseconds;
            ++entry.blocks;
        }

        void clear()
        {
            for (auto& [processor, entry] : totals)
                entry = {};
        }

        struct Entry { std::int64_t nanoseconds = 0, blocks = 0; };
        std::map<const juce::AudioProcessor*, Entry> totals;
    };

    juce::String rowNameOf (const Quorvex::FxRack::FxModuleProcessor& node)
    {
        if (auto* row = dynamic_cast<const juce::AudioProcessor*> (node.getRow()))
            return row->getName();

        return "?";
    }

    void printProfile (const Probe& probe, double frames, int blockSize, int stateIndex)
    {
        struct RowFigures { double total = 0.0, nodes = 0.0; int numNodes = 0, resting = 0; bool parallel = false, onWorker = false; };
        std::map<juce::String, RowFigures> rows;
        std::map<juce::String, std::pair<double, int>> types;
        std::vector<std::pair<double, juce::String>> nodes;
        double restingTotal = 0.0, restingBlocks = 0.0, nodeBlocks = 0.0;
        int numResting = 0;

        for (const auto& [processor, entry] : probe.totals)
        {
            const auto perFrame = (double) entry.nanoseconds / frames;

            if (auto* node = dynamic_cast<const Quorvex::FxRack::FxModuleProcessor*> (processor))
            {
                auto& row = rows[rowNameOf (*node)];
                row.nodes += perFrame;
                ++row.numNodes;
                nodeBlocks += (double) entry.blocks;

                nodes.emplace_back (perFrame, rowNameOf (*node) + " / " + processor->getName() + " (" + node->getModuleTypeId() + ")");

                auto& type = types[node->getModuleTypeId()];
                type.first += perFrame;
                ++type.second;

                if (! node->isSwitchedOn())
                {
                    ++row.resting;
                    ++numResting;
                    restingTotal += (double) entry.nanoseconds;
                    restingBlocks += (double) entry.blocks;
                }
            }
            else if (processor->getName().isNotEmpty() && dynamic_cast<const Quorvex::ProcessorGraph*> (processor) != nullptr)
            {
                auto& row = rows[processor->getName()];
                row.total += perFrame;

                // A parallel row without a send may go to a worker; every other row renders
                // on the audio thread.
                if (auto* rackRow = dynamic_cast<const Quorvex::FxRack::ProcessorRow*> (processor))
                {
                    const auto role = rackRow->getParallelRole();
                    row.parallel = role.runsInParallel;
                    row.onWorker = role.runsInParallel && ! role.mustRunOnAudioThread;
                }
            }
        }

        std::printf ("\n--- built-in rack, state %d, block %d: ns per stereo frame ---\n", stateIndex, blockSize);
        std::printf ("%-14s %9s %9s %9s %6s %8s %9s %7s\n", "row", "whole", "nodes", "overhead", "nodes", "resting", "flow", "thread");
        double allRows = 0.0, workerRows = 0.0;

        for (const auto& [name, row] : rows)
        {
            if (row.total > 0.0 || row.nodes > 0.0)
                std::printf ("%-14s %9.1f %9.1f %9.1f %6d %8d %9s %7s\n", name.toRawUTF8(), row.total, row.nodes,
                             row.total > 0.0 ? row.total - row.nodes : 0.0, row.numNodes, row.resting,
                             row.parallel ? "parallel" : "serial", row.onWorker ? "worker" : "audio");

            allRows += row.total;
            workerRows += row.onWorker ? row.total : 0.0;
        }

        // However many workers there are, the audio thread renders its own rows: the most a
        // pool can gain is the whole over that share.
        if (allRows > workerRows && allRows > 0.0)
            std::printf ("rows on the audio thread: %.1f of %.1f ns per frame; the most workers can gain: %.2fx\n",
                         allRows - workerRows, allRows, allRows / (allRows - workerRows));

        std::vector<std::pair<double, juce::String>> sortedTypes;

        for (const auto& [name, figures] : types)
            sortedTypes.emplace_back (figures.first, name + " x" + juce::String (figures.second));

        std::sort (sortedTypes.rbegin(), sortedTypes.rend());
        std::printf ("%-28s %9s\n", "module type (nodes)", "ns/frame");

        for (const auto& [cost, name] : sortedTypes)
            std::printf ("%-28s %9.1f\n", name.toRawUTF8(), cost);

        // The dearest nodes, where per-sample work is worth cutting first.
        std::sort (nodes.rbegin(), nodes.rend());
        std::printf ("%-60s %9s\n", "dearest nodes (row / node (type))", "ns/frame");

        for (size_t i = 0; i < std::min<size_t> (nodes.size(), 30); ++i)
            std::printf ("%-60s %9.1f\n", nodes[i].second.toRawUTF8(), nodes[i].first);

        if (numResting > 0 && restingBlocks > 0.0)
            std::printf ("a resting node: %.0f ns per block (%d nodes at rest)\n", restingTotal / restingBlocks, numResting);

        (void) nodeBlocks;
    }

    void RackProfile (benchmark::State& state)
    {
        const auto stateIndex = (int) state.range (0);
        const auto blockSize = (int) state.range (1);
        Probe probe;
        Quorvex::RenderProbe::install (&probe);

        {
            Instance instance (blockSize, false, stateIndex);
            probe.clear();

            for (auto _ : state)
            {
                auto& buffer = instance.render();
                benchmark::DoNotOptimize (buffer.getReadPointer (0));
            }

            const auto frames = (double) state.iterations() * blockSize;

            if (frames > 0.0)
                printProfile (probe, frames, blockSize, stateIndex);
        }

        Quorvex::RenderProbe::install (nullptr);
    }

    BENCHMARK (RackProfile)->ArgNames ({ "state", "block" })
        ->Args ({ 0, 32 })->Args ({ 0, 64 })->Args ({ 0, 128 })->Args ({ 0, 512 })->Args ({ 1, 128 })->Args ({ 2, 128 })->Args ({ 3, 128 })
        ->UseRealTime();
}
