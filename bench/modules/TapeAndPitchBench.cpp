#include "modules/dynamics/grainpitch/GrainPitch.h"
#include "modules/dynamics/tapewarmer/TapeWarmer.h"
#include "support/ModuleBenchHarness.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

// The Tape Warmer and the Grain Pitch as their node drives them: stereo, a sine pair on the
// input, controls settled before measuring. Each runs at 48 kHz in blocks of 128, and at
// 192 kHz in blocks of 512, which is what a 4x oversampled node hands its module.
// Counter ns_per_sample: wall time per sample frame at the rate run.

namespace
{
    using QeltaBench::Setting;

    /** A run at a given rate and block size; `rampEvery` > 0 changes a control every that
        many blocks, so the ramping path is measured as well.
    */
    template <typename Module>
    void runAtRate (benchmark::State& state, double sampleRate, int blockSize,
                    std::initializer_list<Setting> settings, int rampEvery = 0, Setting rampSetting = {})
    {
        auto module = std::make_unique<Module>();
        module->prepare (sampleRate, blockSize);

        for (const auto& s : settings)
            module->setParameter (s.index, s.value);

        std::vector<double> sourceLeft ((size_t) sampleRate), sourceRight ((size_t) sampleRate);
        const auto step = 2.0 * M_PI * 220.0 / sampleRate;

        for (size_t i = 0; i < sourceLeft.size(); ++i)
        {
            sourceLeft[i] = 0.25 * std::sin (step * (double) i);
            sourceRight[i] = 0.25 * std::cos (1.01 * step * (double) i);
        }

        std::vector<double> left ((size_t) blockSize), right ((size_t) blockSize);
        double* channels[] { left.data(), right.data() };
        size_t offset = 0;
        int blocks = 0;
        bool flip = false;

        const auto processBlock = [&]
        {
            if (offset + (size_t) blockSize > sourceLeft.size())
                offset = 0;

            std::copy_n (sourceLeft.data() + offset, blockSize, left.data());
            std::copy_n (sourceRight.data() + offset, blockSize, right.data());
            offset += (size_t) blockSize;

            if (rampEvery > 0 && ++blocks % rampEvery == 0)
            {
                flip = ! flip;
                module->setParameter (rampSetting.index, flip ? rampSetting.value : 0.0f);
            }

            module->process (channels, 2, blockSize);
        };

        for (int done = 0; done < (int) sampleRate; done += blockSize)   // one second: every glide ends
            processBlock();

        const auto start = std::chrono::steady_clock::now();

        for (auto _ : state)
        {
            processBlock();
            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
            benchmark::ClobberMemory();
        }

        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;

        for (int i = 0; i < blockSize; ++i)
            if (! std::isfinite (left[(size_t) i]) || ! std::isfinite (right[(size_t) i]))
                state.SkipWithError ("the module produced a non-finite sample");

        QeltaBench::setTimingCounters (state, elapsed, (double) state.iterations() * blockSize);
    }

    namespace TW = Quorvex::CppFx::TapeWarmer;
    namespace GP = Quorvex::CppFx::GrainPitch;

    void tapeWarmerWet (benchmark::State& state)
    {
        runAtRate<TW::Processor> (state, 48000.0, 128, { { TW::inputIndex, 9.0f }, { TW::mixIndex, 100.0f } });
    }

    void tapeWarmerMixed (benchmark::State& state)
    {
        runAtRate<TW::Processor> (state, 48000.0, 128, { { TW::inputIndex, 9.0f }, { TW::mixIndex, 50.0f } });
    }

    void tapeWarmerRamping (benchmark::State& state)
    {
        // A new input gain every 4 blocks: the per-sample path all the time.
        runAtRate<TW::Processor> (state, 48000.0, 128, { { TW::mixIndex, 70.0f } }, 4, { TW::inputIndex, 12.0f });
    }

    void tapeWarmerMixed4x (benchmark::State& state)
    {
        runAtRate<TW::Processor> (state, 192000.0, 512, { { TW::inputIndex, 9.0f }, { TW::mixIndex, 50.0f } });
    }

    void grainPitch (benchmark::State& state)
    {
        runAtRate<GP::Processor> (state, 48000.0, 128, { { GP::pitchIndex, 7.0f }, { GP::mixIndex, 60.0f } });
    }

    void grainPitchMixRamping (benchmark::State& state)
    {
        runAtRate<GP::Processor> (state, 48000.0, 128, { { GP::pitchIndex, 7.0f } }, 2, { GP::mixIndex, 60.0f });
    }

    void grainPitch4x (benchmark::State& state)
    {
        runAtRate<GP::Processor> (state, 192000.0, 512, { { GP::pitchIndex, 7.0f }, { GP::mixIndex, 60.0f } });
    }
}

BENCHMARK (tapeWarmerWet);
BENCHMARK (tapeWarmerMixed);
BENCHMARK (tapeWarmerRamping);
BENCHMARK (tapeWarmerMixed4x);
BENCHMARK (grainPitch);
BENCHMARK (grainPitchMixRamping);
BENCHMARK (grainPitch4x);
