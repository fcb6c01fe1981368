#include "modules/space/phaser/Phaser.h"

namespace Quorvex::CppFx::Phaser
{

const CppModuleParameterRow parameterRows[numParameters]
{
    { "phaser/time/lfoHz",    "LFO Hz",     "Hz", 2.0,   0.0, 15.0,  0.01, 0, "slider", "",                 2.0, true,  CppModuleLatencyRole::none, {} },
    { "phaser/time/lfoBeats", "LFO Beats",  "",   4.0,   0.0, 5.0,   1.0,  0, "list",   "",                 0.0, false, CppModuleLatencyRole::none,
      { "n1/32", "n1/16", "n1/8", "n1/4", "n1/2", "n1/1" } },
    { "phaser/time/lfoSync",  "LFO Sync",   "",   0.0,   0.0, 1.0,   1.0,  1, "list",   "",                 0.0, false, CppModuleLatencyRole::none, { "Hz", "Beats" } },
    { "phaser/depth",         "Depth",      "%",  0.0,   0.0, 100.0, 1.0,  2, "slider", "sliderVertical",   0.0, false, CppModuleLatencyRole::none, {} },
    { "phaser/modulation",    "Modulation", "",   1.0,   0.0, 1.0,   1.0,  4, "toggle", "",                 0.0, false, CppModuleLatencyRole::none, { "Off", "On" } },
    { "phaser/spread",        "Spread",     "%",  50.0,  0.0, 100.0, 1.0,  5, "slider", "sliderHorizontal", 0.0, false, CppModuleLatencyRole::none, {} },
    { "phaser/tone",          "Tone",       "%",  50.0,  0.0, 100.0, 1.0,  6, "slider", "",                 0.0, false, CppModuleLatencyRole::none, {} },
    { "phaser/color",         "Color",      "%",  25.0,  0.0, 100.0, 1.0,  8, "slider", "",                 0.0, false, CppModuleLatencyRole::none, {} },
    { "phaser/mix/mix",       "Mix",        "%",  100.0, 0.0, 100.0, 0.01, 9, "slider", "",                 0.0, false, CppModuleLatencyRole::none, {} },
};

Processor::Processor() noexcept
    : StoredValueModule ({ "qx_cppfx_phaser", "Phaser", "Move & Modulate" }, parameterRows)
{
}

bool Processor::getParameterInfo (int index, CppModuleParameterInfo* info) const
{
    if (! TableModule::getParameterInfo (index, info))
        return false;

    if (index == lfoSyncIndex)
    {
        appendVisibilityEntry (info, "lfoHz");
        appendVisibilityEntry (info, "lfoBeats");
    }

    return true;
}

//==============================================================================
double Processor::Channel::processSample (double input, double triangleValue, double tone, double depth,
                                          double q, double feedback, double rate) noexcept
{
    const auto coefficients = sweep (triangleValue, tone, depth, q, rate);
    auto y = input + feedback * feedbackSample;

    for (auto& section : sections)
        y = section.processFlushingBelow (y, coefficients, 1.0e-24);

    feedbackSample = y;
    return y;
}

Dsp::Biquad::Coefficients Processor::Channel::sweep (double triangleValue, double tone, double depth,
                                                   double q, double rate) noexcept
{
    const auto target = lowestSweepHz + tone + tone * depth * (2.0 * triangleValue - 1.0);
    sweepHz += (target - sweepHz) / 5000.0;
    return allPassCoefficients (clampSweepFrequency (sweepHz, rate), q, rate);
}

//==============================================================================
void Processor::startRamp (int index) noexcept
{
    switch (index)
    {
        case depthIndex:      depthRamp.start (depthForPercent (values[depthIndex]), Modulation::controlRampSteps (sampleRate)); break;
        case modulationIndex: modulationRamp.start (std::clamp (values[modulationIndex], 0.0, 1.0), Modulation::controlRampSteps (sampleRate)); break;
        case spreadIndex:     spreadRamp.start (spreadForPercent (values[spreadIndex]), Modulation::controlRampSteps (sampleRate)); break;
        case toneIndex:       toneRamp.start (toneHzForPercent (values[toneIndex]), Modulation::controlRampSteps (sampleRate)); break;
        case colorIndex:      colourRamp.start (qForColour (values[colorIndex]), Modulation::controlRampSteps (sampleRate)); break;
        case mixIndex:        mixRamp.start (std::clamp (values[mixIndex] * 0.01, 0.0, 1.0), Modulation::controlRampSteps (sampleRate)); break;
        default:              break;
    }
}

void Processor::initialise()
{
    lfoPhase = 0.0;
    left = {};
    right = {};

    Modulation::clearRamps ({ &modulationRamp, &depthRamp, &spreadRamp, &colourRamp, &toneRamp, &mixRamp });

    for (int i = 0; i < numParameters; ++i)
        startRamp (i);
}

void Processor::parameterChanged (int index, double, double)
{
    startRamp (index);
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    const CppModuleTimeInfo noPosition;
    processWithPosition (channels, numChannels, numSamples, &noPosition);
}

void Processor::processWithPosition (double** channels, int numChannels, int numSamples,
                                     const CppModuleTimeInfo* position)
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    initialiseIfNeeded();

    if (channels[0] == nullptr)
        return;

    const auto& host = Modulation::positionOrNone (position);

    const bool synced = values[lfoSyncIndex] >= 0.5;
    const bool playing = host.isPlaying != 0;
    const auto frequency = synced ? Modulation::syncedFrequency (Modulation::tempoOf (host), values[lfoBeatsIndex])
                                  : values[lfoHzIndex];

    if (synced && playing && (host.flags & CppModuleTimeInfo::hasPpqPositionFlag) != 0)
        lfoPhase = Modulation::syncedPhase (Modulation::ppqOf (host), Modulation::beatMultiplier (values[lfoBeatsIndex]));

    const bool advances = ! (synced && ! playing);
    const auto increment = std::max (frequency, 0.0) / sampleRate;

    auto* leftData = channels[0];
    auto* rightData = numChannels >= 2 ? channels[1] : nullptr;

    if (rightData != nullptr)
    {
        processStereo (leftData, rightData, numSamples, increment, advances);
        return;
    }

    Modulation::RampedMixGains mixGains (mixRamp);

    for (int n = 0; n < numSamples; ++n)
    {
        const auto k = nextControls (mixGains);
        const auto in = leftData[n];
        const auto out = left.processSample (in, Modulation::triangle (Modulation::wrapPhase (k.x)), k.tone, k.depth, k.q,
                                             k.feedback, sampleRate);
        leftData[n] = in * k.dry + (out + in) * k.wet;

        if (advances)
            lfoPhase = Modulation::wrapPhase (lfoPhase + increment);
    }
}

Processor::Controls Processor::nextControls (Modulation::RampedMixGains& mixGains) noexcept
{
    const auto& gains = mixGains.next();
    const auto amount = modulationRamp.take();
    Controls k;
    k.spread = spreadRamp.take();
    k.depth = depthRamp.take();
    k.q = colourRamp.take();
    k.tone = toneRamp.take();
    k.feedback = feedbackForDepth (k.depth);
    k.dry = gains.dry;
    k.wet = wetScaleForFeedback (k.feedback) * gains.wet;
    k.x = lfoPhase * amount;
    return k;
}

void Processor::processStereo (double* leftData, double* rightData, int numSamples, double increment, bool advances) noexcept
{
    // Both channels' sections run as one, a channel per lane: the arithmetic of each lane
    // is the one-channel arithmetic, in the same order.
    using Dsp::SamplePair;
    Dsp::Biquad::DirectFormIPair sections[numSections];

    for (int s = 0; s < numSections; ++s)
        sections[s] = Dsp::Biquad::DirectFormIPair::of (left.sections[s], right.sections[s]);

    SamplePair feedbackSamples { left.feedbackSample, right.feedbackSample };
    Modulation::RampedMixGains mixGains (mixRamp);

    for (int n = 0; n < numSamples; ++n)
    {
        const auto k = nextControls (mixGains);
        const auto coefficients = Dsp::Biquad::CoefficientsPair::of (
            left.sweep (Modulation::triangle (Modulation::wrapPhase (k.x)), k.tone, k.depth, k.q, sampleRate),
            right.sweep (Modulation::triangle (Modulation::wrapPhase (k.x + k.spread)), k.tone, k.depth, k.q, sampleRate));

        const SamplePair in { leftData[n], rightData[n] };
        auto y = in + k.feedback * feedbackSamples;

        for (auto& section : sections)
            y = section.processFlushingBelow (y, coefficients, 1.0e-24);

        feedbackSamples = y;
        const auto out = in * k.dry + (y + in) * k.wet;
        leftData[n] = out[0];
        rightData[n] = out[1];

        if (advances)
            lfoPhase = Modulation::wrapPhase (lfoPhase + increment);
    }

    for (int s = 0; s < numSections; ++s)
        sections[s].storeInto (left.sections[s], right.sections[s]);

    left.feedbackSample = feedbackSamples[0];
    right.feedbackSample = feedbackSamples[1];
}

std::unique_ptr<CppModuleProcessor> createProcessor()
{
    return std::make_unique<Processor>();
}

} // namespace Quorvex::CppFx::Phaser
