#include "modules/dynamics/ambiencereducer/AmbienceReducer.h"
#include "modules/dynamics/clipper/Clipper.h"
#include "modules/dynamics/deesser/Deesser.h"
#include "modules/dynamics/transientsculptor/TransientSculptor.h"

#include "support/ModuleBenchHarness.h"

// The de-esser, ambience reducer, transient sculptor and clipper as their node drives
// them: 48 kHz, stereo, blocks of 128, sines of 0.25 near 220 Hz on the input, one process
// call per iteration, parameters settled before measuring.
//
// Counters: ns_per_sample (wall time per sample frame) and items_per_second. Real-time
// factor of one node = 1e9 / (48000 x ns_per_sample).

namespace
{
    using QeltaBench::runModule;
    namespace Deesser = Quorvex::CppFx::Deesser;
    namespace AmbienceReducer = Quorvex::CppFx::AmbienceReducer;
    namespace TransientSculptor = Quorvex::CppFx::TransientSculptor;
    namespace Clipper = Quorvex::CppFx::Clipper;

    // Default settings: the input is far below the classic detector's band, no reduction.
    void BM_Deesser (benchmark::State& state)
    {
        runModule<Deesser::Processor> (state, {});
    }

    // A detector that passes the input, reducing on every sample: held at the range ...
    void BM_DeesserReducingAtRange (benchmark::State& state)
    {
        runModule<Deesser::Processor> (state, { { Deesser::modeIndex, 1.0f }, { Deesser::focusTypeIndex, 1.0f },
                                                { Deesser::fullRangeFrequencyIndex, 20000.0f },
                                                { Deesser::thresholdIndex, -40.0f }, { Deesser::rangeIndex, -18.0f } });
    }

    // ... and the worst case, within the range, so the gain moves on every sample.
    void BM_DeesserReducing (benchmark::State& state)
    {
        runModule<Deesser::Processor> (state, { { Deesser::modeIndex, 1.0f }, { Deesser::focusTypeIndex, 1.0f },
                                                { Deesser::fullRangeFrequencyIndex, 20000.0f },
                                                { Deesser::thresholdIndex, -30.0f }, { Deesser::rangeIndex, -18.0f } });
    }

    // Both bands below their thresholds: both expanders at work.
    void BM_AmbienceReducer (benchmark::State& state)
    {
        runModule<AmbienceReducer::Processor> (state, { { AmbienceReducer::lowThresholdIndex, 0.0f },
                                                        { AmbienceReducer::highThresholdIndex, 0.0f } });
    }

    void BM_AmbienceReducerDefault (benchmark::State& state)
    {
        runModule<AmbienceReducer::Processor> (state, {});
    }

    void BM_TransientSculptor (benchmark::State& state)
    {
        runModule<TransientSculptor::Processor> (state, { { TransientSculptor::attackIndex, 60.0f },
                                                          { TransientSculptor::sustainIndex, -40.0f } });
    }

    void BM_TransientSculptorOff (benchmark::State& state)
    {
        runModule<TransientSculptor::Processor> (state, {});
    }

    // Pushed well into the curve: both channels above the knee most of the time.
    void BM_Clipper (benchmark::State& state)
    {
        runModule<Clipper::Processor> (state, { { Clipper::pushIndex, 18.0f }, { Clipper::ceilingIndex, -6.0f } });
    }

    // The rack's peak catcher: the input (a quarter of full scale) stays below the knee.
    void BM_ClipperRackCatch (benchmark::State& state)
    {
        runModule<Clipper::Processor> (state, { { Clipper::pushIndex, 0.0f }, { Clipper::ceilingIndex, -1.0f },
                                                { Clipper::shapeIndex, 60.0f } });
    }
}

BENCHMARK (BM_Deesser)->UseRealTime();
BENCHMARK (BM_DeesserReducingAtRange)->UseRealTime();
BENCHMARK (BM_DeesserReducing)->UseRealTime();
BENCHMARK (BM_AmbienceReducer)->UseRealTime();
BENCHMARK (BM_AmbienceReducerDefault)->UseRealTime();
BENCHMARK (BM_TransientSculptor)->UseRealTime();
BENCHMARK (BM_TransientSculptorOff)->UseRealTime();
BENCHMARK (BM_Clipper)->UseRealTime();
BENCHMARK (BM_ClipperRackCatch)->UseRealTime();
