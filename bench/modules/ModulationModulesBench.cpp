#include "modules/space/chorus/Chorus.h"
#include "modules/space/choruswave/ChorusWave.h"
#include "modules/space/flanger/Flanger.h"
#include "modules/space/motionpan/MotionPan.h"
#include "modules/space/phaser/Phaser.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

// The modulation modules as their node drives them: 48 kHz, stereo, blocks of 128, a sine
// on the input, one processWithPosition call per iteration with a playing host at 120 bpm,
// parameters settled before measuring.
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

        std::vector<double> sourceLeft ((size_t) sampleRate), sourceRight ((size_t) sampleRate);

        for (size_t i = 0; i < sourceLeft.size(); ++i)
        {
            sourceLeft[i] = 0.25 * std::sin (0.0288 * (double) i);
            sourceRight[i] = 0.25 * std::cos (0.0291 * (double) i);
        }

        std::vector<double> left (blockSize), right (blockSize);
        double* channels[] { left.data(), right.data() };
        size_t position = 0;

        Quorvex::CppModuleTimeInfo host;
        host.flags = Quorvex::CppModuleTimeInfo::hasBpmFlag | Quorvex::CppModuleTimeInfo::hasPpqPositionFlag;
        host.isPlaying = 1;

        const auto fill = [&]
        {
            if (position + blockSize > sourceLeft.size())
                position = 0;

            std::copy_n (sourceLeft.data() + position, blockSize, left.data());
            std::copy_n (sourceRight.data() + position, blockSize, right.data());
            position += blockSize;
            host.ppqPosition += blockSize / sampleRate * 2.0;
        };

        for (int done = 0; done < (int) sampleRate / 4; done += blockSize)
        {
            fill();
            module->processWithPosition (channels, 2, blockSize, &host);
        }

        const auto start = std::chrono::steady_clock::now();

        for (auto _ : state)
        {
            fill();
            module->processWithPosition (channels, 2, blockSize, &host);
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

    namespace Fx = Quorvex::CppFx;

    void BM_Chorus (benchmark::State& state)        { runModule<Fx::Chorus::Processor> (state, { { Fx::Chorus::mixIndex, 60.0f } }); }
    void BM_ChorusWave (benchmark::State& state)    { runModule<Fx::ChorusWave::Processor> (state, { { Fx::ChorusWave::mixIndex, 60.0f } }); }
    void BM_Flanger (benchmark::State& state)       { runModule<Fx::Flanger::Processor> (state, { { Fx::Flanger::colorIndex, 60.0f } }); }
    void BM_Phaser (benchmark::State& state)        { runModule<Fx::Phaser::Processor> (state, { { Fx::Phaser::depthIndex, 70.0f } }); }
    void BM_PhaserSynced (benchmark::State& state)  { runModule<Fx::Phaser::Processor> (state, { { Fx::Phaser::depthIndex, 70.0f }, { Fx::Phaser::lfoSyncIndex, 1.0f } }); }
    void BM_MotionPan (benchmark::State& state)     { runModule<Fx::MotionPan::Processor> (state, {}); }
    void BM_MotionPanHz (benchmark::State& state)   { runModule<Fx::MotionPan::Processor> (state, { { Fx::MotionPan::lfoSyncIndex, 0.0f } }); }
}

BENCHMARK (BM_Chorus)->UseRealTime();
BENCHMARK (BM_ChorusWave)->UseRealTime();
BENCHMARK (BM_Flanger)->UseRealTime();
BENCHMARK (BM_Phaser)->UseRealTime();
BENCHMARK (BM_PhaserSynced)->UseRealTime();
BENCHMARK (BM_MotionPan)->UseRealTime();
BENCHMARK (BM_MotionPanHz)->UseRealTime();
