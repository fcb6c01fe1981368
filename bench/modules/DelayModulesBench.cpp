#include "modules/space/delay/Delay.h"
#include "modules/space/simpledelay/SimpleDelay.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

// The two echo modules as their node drives them: 48 kHz, stereo, blocks of 128, a sine
// on the input, one processWithPosition call per iteration with a host tempo, parameters
// settled before measuring.
//
// Counters: ns_per_sample (wall time per sample frame), memory_bytes (per instance) and
// items_per_second.

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 128;

    struct Setting { int index; float value; };

    template <typename Module>
    void runModule (benchmark::State& state, std::initializer_list<Setting> settings)
    {
        auto module = std::make_unique<Module>();

        for (const auto& s : settings)
            module->setParameter (s.index, s.value);

        module->prepare (sampleRate, blockSize);

        Quorvex::CppModuleTimeInfo position;
        position.flags = Quorvex::CppModuleTimeInfo::hasBpmFlag;
        position.bpm = 128.0;
        position.isPlaying = 1;

        std::vector<double> sourceLeft ((size_t) sampleRate), sourceRight ((size_t) sampleRate);

        for (size_t i = 0; i < sourceLeft.size(); ++i)
        {
            sourceLeft[i] = 0.25 * std::sin (0.0288 * (double) i);
            sourceRight[i] = 0.25 * std::cos (0.0291 * (double) i);
        }

        std::vector<double> left (blockSize), right (blockSize);
        double* channels[] { left.data(), right.data() };
        size_t offset = 0;

        const auto fill = [&]
        {
            if (offset + blockSize > sourceLeft.size())
                offset = 0;

            std::copy_n (sourceLeft.data() + offset, blockSize, left.data());
            std::copy_n (sourceRight.data() + offset, blockSize, right.data());
            offset += blockSize;
        };

        // Let ramps, fades and glides finish (a quarter second).
        for (int done = 0; done < (int) sampleRate / 4; done += blockSize)
        {
            fill();
            module->processWithPosition (channels, 2, blockSize, &position);
        }

        const auto start = std::chrono::steady_clock::now();

        for (auto _ : state)
        {
            fill();
            module->processWithPosition (channels, 2, blockSize, &position);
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
        state.counters["memory_bytes"] = (double) module->getMemoryBytes();
    }

    namespace D = Quorvex::CppFx::Delay;
    namespace S = Quorvex::CppFx::SimpleDelay;

    // Defaults: synced 1/16 notes, Clean, blur 25 %, ping-pong 25 %, colour off.
    void BM_Delay (benchmark::State& state)         { runModule<D::Processor> (state, {}); }
    // Everything on: dark colour, ducking, full blur, Tape.
    void BM_DelayAllOn (benchmark::State& state)
    {
        runModule<D::Processor> (state, { { D::colorIndex, -40.0f }, { D::duckIndex, 50.0f }, { D::blurIndex, 100.0f },
                                          { D::timeChangeModeIndex, 1.0f }, { D::feedbackIndex, 80.0f } });
    }
    void BM_SimpleDelay (benchmark::State& state)   { runModule<S::Processor> (state, { { S::delayTimeIndex, 375.0f } }); }
    void BM_SimpleDelaySynced (benchmark::State& state)
    {
        runModule<S::Processor> (state, { { S::delaySyncIndex, 2.0f }, { S::delayBeatsIndex, 4.0f } });
    }
}

BENCHMARK (BM_Delay)->UseRealTime();
BENCHMARK (BM_DelayAllOn)->UseRealTime();
BENCHMARK (BM_SimpleDelay)->UseRealTime();
BENCHMARK (BM_SimpleDelaySynced)->UseRealTime();
