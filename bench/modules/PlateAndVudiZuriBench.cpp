#include "modules/space/pureverb/PureVerb.h"
#include "modules/space/trevane/Trevane.h"

#include "support/ModuleBenchHarness.h"

// The two reverbs as their node drives them: 48 kHz, stereo, blocks of 128, a sine on
// the input, one process call per iteration, controls set before prepare and left to
// glide to their targets (one second) before measuring.
//
// Counters: ns_per_sample (wall time per sample frame) and items_per_second.

namespace
{
    template <typename Module>
    void runModule (benchmark::State& state, std::initializer_list<QeltaBench::Setting> settings)
    {
        QeltaBench::ModuleRun run;
        run.settingsBeforePrepare = true;
        run.settleSamples = (int) QeltaBench::moduleSampleRate;
        QeltaBench::runModule<Module> (state, settings, run);
    }

    namespace VudiZuri = Quorvex::CppFx::PureVerb;

    void BM_VudiZuri (benchmark::State& state)        { runModule<VudiZuri::Processor> (state, {}); }
    void BM_VudiZuriBypassed (benchmark::State& state){ runModule<VudiZuri::Processor> (state, { { VudiZuri::mixIndex, 0.0f } }); }

    // As the built-in rack sets it, run long enough (eight seconds) for every glide to come
    // to rest, as it does in a rack that has played for a while.
    void BM_VudiZuriRackSettings (benchmark::State& state)
    {
        QeltaBench::ModuleRun run;
        run.settingsBeforePrepare = true;
        run.settleSamples = 8 * (int) QeltaBench::moduleSampleRate;
        QeltaBench::runModule<VudiZuri::Processor> (state, { { VudiZuri::decayIndex, 39.0f }, { VudiZuri::lowpassIndex, 20000.0f },
                                                             { VudiZuri::highpassIndex, 100.0f }, { VudiZuri::sizeIndex, 50.0f },
                                                             { VudiZuri::mixIndex, 80.0f } }, run);
    }

    namespace Plate = Quorvex::CppFx::Trevane;

    void BM_Trevane (benchmark::State& state)         { runModule<Plate::Processor> (state, {}); }
    void BM_TrevanePreDelay (benchmark::State& state) { runModule<Plate::Processor> (state, { { Plate::preDelayTimeIndex, 80.0f } }); }
}

BENCHMARK (BM_VudiZuri)->UseRealTime();
BENCHMARK (BM_VudiZuriBypassed)->UseRealTime();
BENCHMARK (BM_VudiZuriRackSettings)->UseRealTime();
BENCHMARK (BM_Trevane)->UseRealTime();
BENCHMARK (BM_TrevanePreDelay)->UseRealTime();
