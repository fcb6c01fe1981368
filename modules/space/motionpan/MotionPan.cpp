/*
 * Pans a signal by multiplying the left and right samples, in place, with gains taken from one LFO
 * read at two phases. process hands its block to processWithPosition with an empty host position,
 * so both share one path. The phase is the state carried between blocks: it runs freely in Hz mode
 * and follows the host's position in beats mode.
 */
#include "modules/space/motionpan/MotionPan.h"

#include "modules/api/ParameterRows.h"

namespace Quorvex::CppFx::MotionPan
{

const CppModuleParameterRow parameterRows[numParameters] {
    slider ("motionPan/amount", "Amount", "%")
        .range (0.0, 100.0, 1.0)
        .defaultValue (100.0)
        .order (0)
        .styleKey ("sliderVertical"),
    slider ("motionPan/time/lfoHz", "LFO Hz", "Hz").range (0.0, 30.0, 0.01).defaultValue (15.0).order (2),
    list ("motionPan/time/lfoBeats", "LFO Beats", { "n1/32", "n1/16", "n1/8", "n1/4", "n1/2", "n1/1" })
        .defaultValue (1.0)
        .order (2),
    list ("motionPan/time/lfoSync", "LFO Sync", { "Hz", "Beats" }).defaultValue (1.0).order (3),
    list ("motionPan/lfoType", "LFO Type", { "Sine", "Triangle", "RampDown", "RampUp" }).order (4),
    slider ("motionPan/phase", "Phase", "Phase").range (0.0, 360.0, 1.0).defaultValue (180.0).order (5),
};

Processor::Processor() noexcept : StoredValueModule (ModuleType::motionPan, parameterRows) {}

bool Processor::getParameterInfo (int index, CppModuleParameterInfo* info) const
{
    if (! TableModule::getParameterInfo (index, info))
        return false;

    // The entries follow the order of the list's choices, Hz and then Beats.
    if (index == lfoSyncIndex)
    {
        appendVisibilityEntry (info, "motionPan/time/lfoHz");
        appendVisibilityEntry (info, "motionPan/time/lfoBeats");
    }

    return true;
}

void Processor::initialise() { lfoPhase = 0.0; }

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
    // In Hz mode this stays true, so the LFO runs whether or not the host plays.
    bool advances = true;

    if (values[lfoSyncIndex] >= 0.5)
    {
        const auto multiplier = Modulation::beatMultiplier (values[lfoBeatsIndex]);
        // The default beat value 1 (n1/16) gives 4 cycles per quarter note, which is 8 Hz at 120
        // bpm.
        frequency = Modulation::syncedFrequency (Modulation::tempoOf (host), values[lfoBeatsIndex]);
        advances = host.isPlaying != 0;
        // A stopped host holds the phase at 0, so the gains are constant through the block. While
        // playing, a ppq of 2.3 at 4 cycles per quarter gives 9.2, a host phase of 0.2.
        lfoPhase =
            advances
                ? Modulation::followHostPhase (lfoPhase, Modulation::syncedPhase (Modulation::ppqOf (host), multiplier))
                : 0.0;
    }

    auto* left = channels[0];
    auto* right = numChannels >= 2 ? channels[1] : nullptr;
    // The default of 180 degrees puts the left channel half a cycle ahead of the right.
    const auto offset = values[phaseIndex] / 360.0;
    const auto type = values[lfoTypeIndex];
    const auto increment = frequency / sampleRate;

    for (int n = 0; n < numSamples; ++n)
    {
        // The sum of phase and offset can pass 1, so it is wrapped; lfoPhase itself is kept
        // wrapped and serves the right channel directly.
        left[n] *= range.floor + range.depth * lfoShape (type, Modulation::wrapPhase (lfoPhase + offset));

        if (right != nullptr)
            right[n] *= range.floor + range.depth * lfoShape (type, lfoPhase);

        // The phase moves after both channels have read it, so they share the same instant.
        if (advances)
            lfoPhase = Modulation::wrapPhase (lfoPhase + increment);
    }
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::MotionPan
