#include "modules/space/delay/Delay.h"
#include "modules/space/simpledelay/SimpleDelay.h"

#include "support/ModuleBenchHarness.h"

// The two echo modules as their node drives them: 48 kHz, stereo, blocks of 128, a sine
// on the input, one processWithPosition call per iteration with a host tempo, parameters
// set before prepare and settled (a quarter second) before measuring.
//
// Counters: ns_per_sample (wall time per sample frame), memory_bytes (per instance) and
// items_per_second.

namespace
{
    template <typename Module>
    void runModule (benchmark::State& state, std::initializer_list<QeltaBench::Setting> settings)
    {
        auto run = QeltaBench::playingAtTempo (128.0);
        run.settingsBeforePrepare = true;
        QeltaBench::runModuleWithMemory<Module> (state, settings, run);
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
