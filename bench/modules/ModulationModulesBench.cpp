#include "modules/space/chorus/Chorus.h"
#include "modules/space/choruswave/ChorusWave.h"
#include "modules/space/flanger/Flanger.h"
#include "modules/space/motionpan/MotionPan.h"
#include "modules/space/phaser/Phaser.h"

#include "support/ModuleBenchHarness.h"

// The modulation modules as their node drives them: 48 kHz, stereo, blocks of 128, a sine
// on the input, one processWithPosition call per iteration with a playing host at 120 bpm,
// parameters settled before measuring.
//
// Counters: ns_per_sample (wall time per sample frame) and items_per_second.

namespace
{
    template <typename Module>
    void runModule (benchmark::State& state, std::initializer_list<QeltaBench::Setting> settings)
    {
        QeltaBench::ModuleRun run;
        run.withHost = true;
        run.host.flags = Quorvex::CppModuleTimeInfo::hasBpmFlag | Quorvex::CppModuleTimeInfo::hasPpqPositionFlag;
        run.host.isPlaying = 1;
        run.hostQuartersPerSecond = 2.0;
        QeltaBench::runModule<Module> (state, settings, run);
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
