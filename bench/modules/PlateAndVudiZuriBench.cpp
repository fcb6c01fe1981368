#include "modules/space/pureverb/PureVerb.h"
#include "modules/space/trevane/Trevane.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

// The two reverbs as their node drives them: 48 kHz, stereo, blocks of 128, a sine on
// the input, one process call per iteration, controls settled before measuring.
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

        for (const auto& s : settings)
            module->setParameter (s.index, s.value);

        module->prepare (sampleRate, blockSize);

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

        // Let the controls glide to their targets (one second).
        for (int done = 0; done < (int) sampleRate; done += blockSize)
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

    namespace VudiZuri = Quorvex::CppFx::PureVerb;

    void BM_VudiZuri (benchmark::State& state)        { runModule<VudiZuri::Processor> (state, {}); }
    void BM_VudiZuriBypassed (benchmark::State& state){ runModule<VudiZuri::Processor> (state, { { VudiZuri::mixIndex, 0.0f } }); }

    namespace Plate = Quorvex::CppFx::Trevane;

    void BM_Trevane (benchmark::State& state)         { runModule<Plate::Processor> (state, {}); }
    void BM_TrevanePreDelay (benchmark::State& state) { runModule<Plate::Processor> (state, { { Plate::preDelayTimeIndex, 80.0f } }); }
}

BENCHMARK (BM_VudiZuri)->UseRealTime();
BENCHMARK (BM_VudiZuriBypassed)->UseRealTime();
BENCHMARK (BM_Trevane)->UseRealTime();
BENCHMARK (BM_TrevanePreDelay)->UseRealTime();
