#include "modules/dynamics/channelsplit/ChannelSplit.h"
#include "modules/dynamics/pan/Pan.h"
#include "modules/dynamics/width/Width.h"
#include "modules/space/sampledelay/SampleDelay.h"
#include "modules/space/timeoffset/TimeOffset.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

// The utility modules as their node drives them: 48 kHz, stereo, blocks of 128, a sine
// on the input, one process call per iteration, parameters settled before measuring.
//
// Counters: ns_per_sample (wall time per sample frame) and items_per_second.

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 128;

    struct Setting { int index; float value; };

    template <typename Module>
    void runModule (benchmark::State& state, std::initializer_list<Setting> settings)
    {
        auto module = std::make_unique<Module>();
        module->prepare (sampleRate, blockSize);

        for (const auto& s : settings)
            module->setParameter (s.index, s.value);

        // One second of input; each block is copied in before it is processed, as a
        // node's input stage would (the copy is part of the measured time).
        std::vector<double> sourceLeft ((size_t) sampleRate), sourceRight ((size_t) sampleRate);

        for (size_t i = 0; i < sourceLeft.size(); ++i)
        {
            sourceLeft[i] = 0.25 * std::sin (0.0288 * (double) i);
            sourceRight[i] = 0.25 * std::cos (0.0291 * (double) i);
        }

        std::vector<double> left (blockSize), right (blockSize);
        double* channels[] { left.data(), right.data() };
        size_t position = 0;

        const auto fill = [&]
        {
            if (position + blockSize > sourceLeft.size())
                position = 0;

            std::copy_n (sourceLeft.data() + position, blockSize, left.data());
            std::copy_n (sourceRight.data() + position, blockSize, right.data());
            position += blockSize;
        };

        // Let ramps and fades finish (a quarter second).
        for (int done = 0; done < (int) sampleRate / 4; done += blockSize)
        {
            fill();
            module->process (channels, 2, blockSize);
        }

        const auto start = std::chrono::steady_clock::now();

        for (auto _ : state)
        {
            fill();
            module->process (channels, 2, blockSize);
            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
            benchmark::ClobberMemory();
        }

        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;

        for (int i = 0; i < blockSize; ++i)
            if (! std::isfinite (left[(size_t) i]) || ! std::isfinite (right[(size_t) i]))
                state.SkipWithError ("the module produced a non-finite sample");

        const auto frames = (double) state.iterations() * blockSize;
        state.SetItemsProcessed ((int64_t) frames);
        state.counters["ns_per_sample"] = frames > 0.0 ? elapsed.count() / frames : 0.0;
    }

    // Channel Split in "Stereo" does nothing: the cost of the harness and the input copy.
    void BM_InputCopyOnly (benchmark::State& state) { runModule<Quorvex::CppFx::ChannelSplit::Processor> (state, { { 0, 0.0f } }); }
    void BM_Pan (benchmark::State& state)           { runModule<Quorvex::CppFx::Pan::Processor> (state, { { 0, -30.0f } }); }
    void BM_Width (benchmark::State& state)         { runModule<Quorvex::CppFx::Width::Processor> (state, { { 0, 150.0f } }); }
    void BM_ChannelSplit (benchmark::State& state)  { runModule<Quorvex::CppFx::ChannelSplit::Processor> (state, { { 0, 3.0f } }); }
    void BM_SampleDelay (benchmark::State& state)   { runModule<Quorvex::CppFx::SampleDelay::Processor> (state, { { 0, 480.0f } }); }
    void BM_SampleDelayOff (benchmark::State& state){ runModule<Quorvex::CppFx::SampleDelay::Processor> (state, { { 0, 0.0f } }); }
    void BM_TimeOffset (benchmark::State& state)    { runModule<Quorvex::CppFx::TimeOffset::Processor> (state, { { 0, 10.0f }, { 1, 3.5f } }); }
}

BENCHMARK (BM_InputCopyOnly)->UseRealTime();
BENCHMARK (BM_Pan)->UseRealTime();
BENCHMARK (BM_Width)->UseRealTime();
BENCHMARK (BM_ChannelSplit)->UseRealTime();
BENCHMARK (BM_SampleDelay)->UseRealTime();
BENCHMARK (BM_SampleDelayOff)->UseRealTime();
BENCHMARK (BM_TimeOffset)->UseRealTime();
