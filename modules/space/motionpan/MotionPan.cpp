#include "modules/space/motionpan/MotionPan.h"

namespace Quorvex::CppFx::MotionPan
{

const CppModuleParameterRow parameterRows[numParameters]
{
    { "motionPan/amount",        "Amount",    "%",     100.0, 0.0, 100.0, 1.0,  0, "slider", "sliderVertical", 0.0, false, CppModuleLatencyRole::none, {} },
    { "motionPan/time/lfoHz",    "LFO Hz",    "Hz",    15.0,  0.0, 30.0,  0.01, 2, "slider", "",               0.0, false, CppModuleLatencyRole::none, {} },
    { "motionPan/time/lfoBeats", "LFO Beats", "",      1.0,   0.0, 5.0,   1.0,  2, "list",   "",               0.0, false, CppModuleLatencyRole::none,
      { "n1/32", "n1/16", "n1/8", "n1/4", "n1/2", "n1/1" } },
    { "motionPan/time/lfoSync",  "LFO Sync",  "",      1.0,   0.0, 1.0,   1.0,  3, "list",   "",               0.0, false, CppModuleLatencyRole::none, { "Hz", "Beats" } },
    { "motionPan/lfoType",       "LFO Type",  "",      0.0,   0.0, 3.0,   1.0,  4, "list",   "",               0.0, false, CppModuleLatencyRole::none,
      { "Sine", "Triangle", "RampDown", "RampUp" } },
    { "motionPan/phase",         "Phase",     "Phase", 180.0, 0.0, 360.0, 1.0,  5, "slider", "",               0.0, false, CppModuleLatencyRole::none, {} },
};

Processor::Processor() noexcept
    : StoredValueModule ({ "qx_cppfx_motionPan", "Motion Pan", "Move & Modulate" }, parameterRows)
{
}

bool Processor::getParameterInfo (int index, CppModuleParameterInfo* info) const
{
    if (! TableModule::getParameterInfo (index, info))
        return false;

    if (index == lfoSyncIndex)
    {
        appendVisibilityEntry (info, "motionPan/time/lfoHz");
        appendVisibilityEntry (info, "motionPan/time/lfoBeats");
    }

    return true;
}

void Processor::initialise()
{
    lfoPhase = 0.0;
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    const CppModuleTimeInfo noPosition;
    processWithPosition (channels, numChannels, numSamples, &noPosition);
}

void Processor::processWithPosition (double** channels, int numChannels, int numSamples,
                                     const CppModuleTimeInfo* position)
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0 || channels[0] == nullptr)
        return;

    initialiseIfNeeded();

    const auto& host = Modulation::positionOrNone (position);

    const auto range = gainRangeForAmount (values[amountIndex]);
    auto frequency = values[lfoHzIndex];
    bool advances = true;

    if (values[lfoSyncIndex] >= 0.5)
    {
        const auto multiplier = Modulation::beatMultiplier (values[lfoBeatsIndex]);
        frequency = Modulation::syncedFrequency (Modulation::tempoOf (host), values[lfoBeatsIndex]);
        advances = host.isPlaying != 0;
        lfoPhase = advances ? Modulation::syncedPhase (Modulation::ppqOf (host), multiplier) : 0.0;
    }

    auto* left = channels[0];
    auto* right = numChannels >= 2 ? channels[1] : nullptr;
    const auto offset = values[phaseIndex] / 360.0;
    const auto type = values[lfoTypeIndex];
    const auto increment = frequency / sampleRate;

    for (int n = 0; n < numSamples; ++n)
    {
        left[n] *= range.floor + range.depth * lfoShape (type, Modulation::wrapPhase (lfoPhase + offset));

        if (right != nullptr)
            right[n] *= range.floor + range.depth * lfoShape (type, lfoPhase);

        if (advances)
            lfoPhase = Modulation::wrapPhase (lfoPhase + increment);
    }
}

std::unique_ptr<CppModuleProcessor> createProcessor()
{
    return std::make_unique<Processor>();
}

} // namespace Quorvex::CppFx::MotionPan
