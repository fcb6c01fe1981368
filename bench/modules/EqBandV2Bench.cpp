#include "modules/eq/highshelfv2/EqHighShelfV2.h"
#include "modules/eq/peakv2/EqPeakV2.h"

#include "support/ModuleBenchHarness.h"

// The high-shelf V2 and peak V2 modules as their node drives them: 48 kHz, stereo, blocks
// of 128, a sine on the input, settings made before prepare so that nothing is designed
// while measuring. Linear phase: kernels in direct form (up to 1,536 taps) and in the
// partitioned convolver (longer ones), once it has warmed up.
//
// Counters: ns_per_sample (wall time per sample frame; 20,833 ns is real time at 48 kHz)
// and items_per_second. BM_*KernelDesign: one kernel design on the calling thread, as the
// first linear-phase block after prepare does it.

namespace
{
    using QeltaBench::runModule;
    using Peak = Quorvex::CppFx::EqPeakV2::Processor;
    using Shelf = Quorvex::CppFx::EqHighShelfV2::Processor;

    QeltaBench::ModuleRun settledBeforePrepare()
    {
        QeltaBench::ModuleRun run;
        run.settingsBeforePrepare = true;
        return run;
    }

    // Peak: frequency, gain, Q, linear phase.
    void BM_EqPeakV2_MinimumPhase (benchmark::State& state)
    {
        runModule<Peak> (state, { { 0, 1000.0f }, { 1, 6.0f }, { 2, 1.0f } }, settledBeforePrepare());
    }

    void BM_EqPeakV2_LinearDirect513Taps (benchmark::State& state)
    {
        runModule<Peak> (state, { { 0, 1000.0f }, { 1, 6.0f }, { 3, 1.0f } }, settledBeforePrepare());
    }

    void BM_EqPeakV2_LinearDirect1533Taps (benchmark::State& state)
    {
        runModule<Peak> (state, { { 0, 334.0f }, { 1, 6.0f }, { 3, 1.0f } }, settledBeforePrepare());
    }

    void BM_EqPeakV2_LinearFft5121Taps (benchmark::State& state)
    {
        runModule<Peak> (state, { { 0, 100.0f }, { 1, 6.0f }, { 3, 1.0f } }, settledBeforePrepare());
    }

    // High shelf: frequency, gain, Q, slope, linear phase.
    void BM_EqHighShelfV2_MinimumPhaseDb12 (benchmark::State& state)
    {
        runModule<Shelf> (state, { { 0, 4000.0f }, { 1, 6.0f }, { 3, 1.0f } }, settledBeforePrepare());
    }

    void BM_EqHighShelfV2_MinimumPhaseDb96 (benchmark::State& state)
    {
        runModule<Shelf> (state, { { 0, 4000.0f }, { 1, 6.0f }, { 3, 8.0f } }, settledBeforePrepare());
    }

    void BM_EqHighShelfV2_LinearDirect513Taps (benchmark::State& state)
    {
        runModule<Shelf> (state, { { 0, 1000.0f }, { 1, 6.0f }, { 3, 1.0f }, { 4, 1.0f } }, settledBeforePrepare());
    }

    void BM_EqHighShelfV2_LinearDirect1535Taps (benchmark::State& state)
    {
        runModule<Shelf> (state, { { 0, 1001.0f }, { 1, 6.0f }, { 3, 8.0f }, { 4, 1.0f } }, settledBeforePrepare());
    }

    void BM_EqHighShelfV2_LinearFft5505Taps (benchmark::State& state)
    {
        runModule<Shelf> (state, { { 0, 20.0f }, { 1, 6.0f }, { 3, 3.0f }, { 4, 1.0f } }, settledBeforePrepare());
    }

    template <typename Core>
    void designKernels (benchmark::State& state, double frequency)
    {
        auto engine = std::make_unique<Core>();
        engine->setFrequency (frequency);
        engine->setGainDb (6.0);
        engine->setLinearPhase (1.0);
        engine->prepare (48000.0, 128);

        for (auto _ : state)
        {
            engine->kernelStale = true;
            engine->designKernel();
            benchmark::DoNotOptimize (engine->getTaps());
        }
    }

    void BM_EqPeakV2_KernelDesign (benchmark::State& state)       { designKernels<Quorvex::CppFx::EqPeakV2Core> (state, 100.0); }
    void BM_EqHighShelfV2_KernelDesign (benchmark::State& state)  { designKernels<Quorvex::CppFx::EqShelfV2Core> (state, 20.0); }
}

BENCHMARK (BM_EqPeakV2_MinimumPhase)->UseRealTime();
BENCHMARK (BM_EqPeakV2_LinearDirect513Taps)->UseRealTime();
BENCHMARK (BM_EqPeakV2_LinearDirect1533Taps)->UseRealTime();
BENCHMARK (BM_EqPeakV2_LinearFft5121Taps)->UseRealTime();
BENCHMARK (BM_EqHighShelfV2_MinimumPhaseDb12)->UseRealTime();
BENCHMARK (BM_EqHighShelfV2_MinimumPhaseDb96)->UseRealTime();
BENCHMARK (BM_EqHighShelfV2_LinearDirect513Taps)->UseRealTime();
BENCHMARK (BM_EqHighShelfV2_LinearDirect1535Taps)->UseRealTime();
BENCHMARK (BM_EqHighShelfV2_LinearFft5505Taps)->UseRealTime();
BENCHMARK (BM_EqPeakV2_KernelDesign)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_EqHighShelfV2_KernelDesign)->Unit (benchmark::kMillisecond)->UseRealTime();
