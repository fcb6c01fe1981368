#include "modules/dynamics/channelsplit/ChannelSplit.h"
#include "modules/dynamics/pan/Pan.h"
#include "modules/dynamics/width/Width.h"
#include "modules/space/sampledelay/SampleDelay.h"
#include "modules/space/timeoffset/TimeOffset.h"

#include "support/ModuleBenchHarness.h"

// The utility modules as their node drives them: 48 kHz, stereo, blocks of 128, a sine
// on the input, one process call per iteration, parameters settled before measuring.
//
// Counters: ns_per_sample (wall time per sample frame) and items_per_second.

namespace
{
    using QeltaBench::runModule;

    // Channel Split in "Stereo" does nothing: the cost of the harness and the input copy.
    void BM_InputCopyOnly (benchmark::State& state) { runModule<Quorvex::CppFx::ChannelSplit::Processor> (state, { { 0, 0.0f } }); }
    void BM_Pan (benchmark::State& state)           { runModule<Quorvex::CppFx::Pan::Processor> (state, { { 0, -30.0f } }); }
    void BM_Width (benchmark::State& state)         { runModule<Quorvex::CppFx::Width::Processor> (state, { { 0, 150.0f } }); }
    void BM_ChannelSplit (benchmark::State& state)  { runModule<Quorvex::CppFx::ChannelSplit::Processor> (state, { { 0, 3.0f } }); }
    void BM_SampleDelay (benchmark::State& state)   { runModule<Quorvex::CppFx::SampleDelay::Processor> (state, { { 0, 480.0f } }); }
    void BM_SampleDelayOff (benchmark::State& state){ runModule<Quorvex::CppFx::SampleDelay::Processor> (state, { { 0, 0.0f } }); }
    void BM_TimeOffset (benchmark::State& state)    { runModule<Quorvex::CppFx::TimeOffset::Processor> (state, { { 0, 10.0f }, { 1, 3.5f } }); }
}

BENCHMARK (BM_InputCopyOnly)->UseRealTime();
BENCHMARK (BM_Pan)->UseRealTime();
BENCHMARK (BM_Width)->UseRealTime();
BENCHMARK (BM_ChannelSplit)->UseRealTime();
BENCHMARK (BM_SampleDelay)->UseRealTime();
BENCHMARK (BM_SampleDelayOff)->UseRealTime();
BENCHMARK (BM_TimeOffset)->UseRealTime();
