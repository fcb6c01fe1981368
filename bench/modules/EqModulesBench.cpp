/*
 * Times four equaliser modules in two ways. The settled cases pass a short settings list to the
 * shared runModule harness, while the moving cases go through the local runMoving, which owns its
 * module, input signal and clock. Both kinds are plain functions that do nothing until the
 * BENCHMARK lines at the end register them.
 */
#include "modules/eq/highcut/EqHighCut.h"
#include "modules/eq/lowcut/EqLowCut.h"
#include "modules/eq/lowshelf/EqLowShelf.h"
#include "modules/eq/parametriceq/ParametricEq.h"

#include "support/ModuleBenchHarness.h"

// The minimum-phase equalisers as their node drives them: 48 kHz, stereo, blocks of 128,
// a sine on the input, one process call per iteration, parameters settled before
// measuring. The "Moving" cases change a control every other block, so the cross-fades
// and glides run all the time: the cost while a control is automated.
//
// Counters: ns_per_sample (wall time per sample frame) and items_per_second.

namespace
{
    namespace Fx = Quorvex::CppFx;
    using QeltaBench::runModule;

    void BM_EqHighCut (benchmark::State& state)      { runModule<Fx::EqHighCut::Processor> (state, { { Fx::EqHighCut::frequencyIndex, 8000.0f } }); }
    // Only the slope is set; the frequency stays at the module's default instead of the 8000 used
    // above.
    void BM_EqHighCut6dB (benchmark::State& state)   { runModule<Fx::EqHighCut::Processor> (state, { { Fx::EqHighCut::slopeIndex, 0.0f } }); }
    void BM_EqLowCut (benchmark::State& state)       { runModule<Fx::EqLowCut::Processor> (state, { { Fx::EqLowCut::frequencyIndex, 120.0f } }); }
    void BM_EqLowCut6dB (benchmark::State& state)    { runModule<Fx::EqLowCut::Processor> (state, { { Fx::EqLowCut::slopeIndex, 0.0f } }); }
    void BM_EqLowShelf (benchmark::State& state)     { runModule<Fx::EqLowShelf::Processor> (state, { { Fx::EqLowShelf::gainIndex, 4.0f } }); }

    void BM_ParametricEq (benchmark::State& state)
    {
        using namespace Fx::ParametricEq;
        // Cuts and boosts of 2 to 4, so none of these six gains sits at zero while measuring.
        runModule<Processor> (state, { { lowshelfGainIndex, -4.0f }, { peak1GainIndex, 2.0f }, { peak2GainIndex, -3.0f },
                                       { peak3GainIndex, 3.0f }, { peak4GainIndex, -2.0f }, { highshelfGainIndex, 4.0f } });
    }

    /** A module whose control `index` moves between two values every other block. */
    template <typename Module>
    void runMoving (benchmark::State& state, int index, float a, float b)
    {
        constexpr int blockSize = QeltaBench::moduleBlockSize;
        Module module;
        // Must come before the first process call; the loop then starts at once, with no settling
        // run.
        module.prepare (QeltaBench::moduleSampleRate, blockSize);

        std::vector<double> left (blockSize), right (blockSize);
        double* channels[] { left.data(), right.data() };
        int64_t block = 0;

        const auto start = std::chrono::steady_clock::now();

        for (auto _ : state)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                // The phase comes from the running sample count, so the sine continues across
                // block borders: block 1 starts at sample 128. Processing overwrites the buffers,
                // hence the refill for each block, whose cost is part of the measured time.
                left[(size_t) i] = 0.25 * std::sin (0.0288 * (double) (block * blockSize + i));
                right[(size_t) i] = left[(size_t) i];
            }

            // Block 0 sets a, block 2 sets b, block 4 sets a again; odd blocks leave the control
            // alone. Each value therefore lasts 256 samples, about 5.3 ms at 48 kHz.
            if (block % 2 == 0)
                module.setParameter (index, (block / 2) % 2 == 0 ? a : b);

            module.process (channels, 2, blockSize);
            benchmark::DoNotOptimize (left.data());
            benchmark::ClobberMemory();
            ++block;
        }

        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        // A stereo frame counts once: 1,000 iterations are 128,000 frames.
        QeltaBench::setTimingCounters (state, elapsed, (double) state.iterations() * blockSize);
    }

    void BM_EqHighCutMoving (benchmark::State& state)    { runMoving<Fx::EqHighCut::Processor> (state, Fx::EqHighCut::frequencyIndex, 3000.0f, 4000.0f); }
    void BM_EqLowCutMoving (benchmark::State& state)     { runMoving<Fx::EqLowCut::Processor> (state, Fx::EqLowCut::frequencyIndex, 100.0f, 150.0f); }
    void BM_EqLowShelfMoving (benchmark::State& state)   { runMoving<Fx::EqLowShelf::Processor> (state, Fx::EqLowShelf::gainIndex, 3.0f, 6.0f); }
    // Only this one gain moves; the other bands keep their defaults, unlike in BM_ParametricEq.
    void BM_ParametricEqMoving (benchmark::State& state) { runMoving<Fx::ParametricEq::Processor> (state, Fx::ParametricEq::peak2GainIndex, 3.0f, 6.0f); }
}

// UseRealTime makes the library choose iteration counts and compute rates from wall time, not CPU
// time.
BENCHMARK (BM_EqHighCut)->UseRealTime();
BENCHMARK (BM_EqHighCut6dB)->UseRealTime();
BENCHMARK (BM_EqLowCut)->UseRealTime();
BENCHMARK (BM_EqLowCut6dB)->UseRealTime();
BENCHMARK (BM_EqLowShelf)->UseRealTime();
BENCHMARK (BM_ParametricEq)->UseRealTime();
BENCHMARK (BM_EqHighCutMoving)->UseRealTime();
BENCHMARK (BM_EqLowCutMoving)->UseRealTime();
BENCHMARK (BM_EqLowShelfMoving)->UseRealTime();
BENCHMARK (BM_ParametricEqMoving)->UseRealTime();
