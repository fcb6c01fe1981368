#include "modules/space/adaptivehall/AdaptiveHall.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

// The Adaptive Hall as its node drives it: 48 kHz, stereo, blocks of 128, a sine on the
// input. Counter ns_per_sample: CPU time per sample frame.

namespace
{
    void adaptiveHall (benchmark::State& state)
    {
        constexpr int blockSize = 128;
        auto hall = std::make_unique<Quorvex::CppFx::AdaptiveHall::Processor>();
        hall->prepare (48000.0, blockSize);
        hall->setParameter (0, (float) state.range (0));
        hall->setParameter (1, 50.0f);

        std::vector<double> left (blockSize), right (blockSize);
        double* channels[] { left.data(), right.data() };
        double phase = 0.0;

        for (auto _ : state)
        {
            for (int i = 0; i < blockSize; ++i, phase += 0.0288)
            {
                left[(size_t) i] = 0.25 * std::sin (phase);
                right[(size_t) i] = 0.25 * std::cos (phase);
            }

            hall->process (channels, 2, blockSize);
            benchmark::DoNotOptimize (left.data());
            benchmark::ClobberMemory();
        }

        state.SetItemsProcessed (state.iterations() * blockSize);
        // Inverted rate of (frames / 1e9): seconds x 1e9 per frame.
        state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * blockSize * 1e-9,
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

BENCHMARK (adaptiveHall)->Arg (0)->Arg (60)->Arg (100);
