#include "modules/eq/highcutv2/EqHighCutV2.h"
#include "modules/eq/linear-phase/EqLinearPhasePartitionedFir.h"
#include "modules/eq/linear-phase/LinearPhaseHistory.h"
#include "modules/eq/lowcutv2/EqLowCutV2.h"

#include "support/ModuleBenchHarness.h"

#include <memory>
#include <random>
#include <vector>

// The linear-phase machinery of the second-generation equalisers.
//
// BM_PartitionedConvolver / BM_DirectFormFir: one stereo block of 128 samples through a
// symmetric kernel of the given length (the argument), by partitioned FFT convolution and
// by the folded direct form the engines use for short kernels and while the convolver
// warms up. Counters: ns_per_sample (per stereo frame) and x_realtime at 48 kHz.
//
// BM_<Module>...: the cut V2 modules as their node drives them (48 kHz, stereo, blocks of
// 128, settings before prepare, a quarter second to settle, so the convolver has taken
// over where it will). x_realtime is how many times faster than real time one node runs
// on one core.

namespace
{
    using Quorvex::CppFx::EqLinearPhasePartitionedFir;
    using Quorvex::CppFx::LinearPhaseHistory;

    constexpr int blockSize = 128;

    void setRealtimeFactor (benchmark::State& state)
    {
        const double nsPerSample = state.counters["ns_per_sample"];
        state.counters["x_realtime"] = nsPerSample > 0.0 ? 1.0e9 / (48000.0 * nsPerSample) : 0.0;
    }

    std::vector<double> randomKernel (int length)
    {
        std::mt19937 random (7);
        std::uniform_real_distribution<double> uniform (-0.01, 0.01);
        std::vector<double> taps ((size_t) length);

        for (int i = 0; i <= length / 2; ++i)
            taps[(size_t) i] = taps[(size_t) (length - 1 - i)] = uniform (random);

        return taps;
    }

    void BM_PartitionedConvolver (benchmark::State& state)
    {
        const int length = (int) state.range (0);
        auto fir = std::make_unique<EqLinearPhasePartitionedFir>();
        auto kernel = std::make_unique<EqLinearPhasePartitionedFir::Kernel>();
        fir->prepare();
        const auto taps = randomKernel (length);
        fir->loadKernel (*kernel, taps.data(), length);

        std::vector<double> left (blockSize, 0.1), right (blockSize, -0.1);
        const auto start = std::chrono::steady_clock::now();

        for (auto _ : state)
        {
            for (int offset = 0; offset < blockSize;)
            {
                const int chunk = std::min (fir->samplesToBlockEnd(), blockSize - offset);
                fir->processBlock (*kernel, left.data(), left.data(), 0, offset, chunk);
                fir->processBlock (*kernel, right.data(), right.data(), 1, offset, chunk);
                fir->advance (chunk);
                offset += chunk;
            }

            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
        }

        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        QeltaBench::setTimingCounters (state, elapsed, (double) state.iterations() * blockSize);
        setRealtimeFactor (state);
    }

    void BM_DirectFormFir (benchmark::State& state)
    {
        const int length = (int) state.range (0);
        auto history = std::make_unique<LinearPhaseHistory>();
        const auto taps = randomKernel (length);
        std::vector<double> left (blockSize, 0.1), right (blockSize, -0.1);
        const auto start = std::chrono::steady_clock::now();

        for (auto _ : state)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                history->write (0, left[(size_t) i]);
                history->write (1, right[(size_t) i]);
                left[(size_t) i] = history->directForm (0, taps.data(), length);
                right[(size_t) i] = history->directForm (1, taps.data(), length);
                history->advance();
            }

            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
        }

        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        QeltaBench::setTimingCounters (state, elapsed, (double) state.iterations() * blockSize);
        setRealtimeFactor (state);
    }

    template <typename Module>
    void runCutModule (benchmark::State& state, std::initializer_list<QeltaBench::Setting> settings)
    {
        QeltaBench::ModuleRun run;
        run.settingsBeforePrepare = true;
        QeltaBench::runModuleThen<Module> (state, settings, run, [] (benchmark::State& s, Module&) { setRealtimeFactor (s); });
    }

    using HighCut = Quorvex::CppFx::EqHighCutV2::Processor;
    using LowCut = Quorvex::CppFx::EqLowCutV2::Processor;

    // Defaults: minimum phase (high cut 4 kHz, low cut 200 Hz, dB24, Q 1).
    void BM_EqHighCutV2 (benchmark::State& state)             { runCutModule<HighCut> (state, {}); }
    void BM_EqLowCutV2 (benchmark::State& state)              { runCutModule<LowCut> (state, {}); }
    // Minimum phase, steepest slope with resonance.
    void BM_EqLowCutV2Steep (benchmark::State& state)         { runCutModule<LowCut> (state, { { 2, 8.0f }, { 1, 4.0f } }); }
    // Linear phase, defaults: 321 taps (high cut) in direct form, 3,841 taps (low cut) by FFT.
    void BM_EqHighCutV2Linear (benchmark::State& state)       { runCutModule<HighCut> (state, { { 3, 1.0f } }); }
    void BM_EqLowCutV2Linear (benchmark::State& state)        { runCutModule<LowCut> (state, { { 3, 1.0f } }); }
    // Linear phase, the longest direct-form kernel: 1,535 taps.
    void BM_EqHighCutV2LinearDirect1535 (benchmark::State& state)
    {
        runCutModule<HighCut> (state, { { 0, 1001.0f }, { 2, 8.0f }, { 3, 1.0f } });
    }
    // Linear phase, the longest kernel: 5,505 taps by FFT (20 Hz, dB96).
    void BM_EqLowCutV2LinearLongest (benchmark::State& state) { runCutModule<LowCut> (state, { { 0, 20.0f }, { 2, 8.0f }, { 3, 1.0f } }); }
}

BENCHMARK (BM_PartitionedConvolver)->Arg (1537)->Arg (2561)->Arg (4097)->Arg (5505)->UseRealTime();
BENCHMARK (BM_DirectFormFir)->Arg (321)->Arg (1535)->Arg (1537)->Arg (2561)->Arg (4097)->Arg (5505)->UseRealTime();
BENCHMARK (BM_EqHighCutV2)->UseRealTime();
BENCHMARK (BM_EqLowCutV2)->UseRealTime();
BENCHMARK (BM_EqLowCutV2Steep)->UseRealTime();
BENCHMARK (BM_EqHighCutV2Linear)->UseRealTime();
BENCHMARK (BM_EqLowCutV2Linear)->UseRealTime();
BENCHMARK (BM_EqHighCutV2LinearDirect1535)->UseRealTime();
BENCHMARK (BM_EqLowCutV2LinearLongest)->UseRealTime();
