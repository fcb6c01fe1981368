/*
 * Distorts up to two channels in place with settings that glide. A parameter change only sets ramp
 * targets; the process call reads the ramps, and controlsFor turns their values into gains and
 * filter frequencies and redesigns the equaliser. Both channels share those controls and that
 * equaliser design, while each keeps its own filter states. The ramps must be placed on the stored
 * values before the first block reads them.
 */
#include "modules/dynamics/crunchbox/CrunchBox.h"

#include "modules/api/ParameterRows.h"
#include "modules/dsp/Decibels.h"

namespace Quorvex::CppFx::CrunchBox
{

// Rows follow ParameterIndex, because the stored values are read by those indices; order() is a
// separate numbering.
const CppModuleParameterRow parameterRows[numParameters] {
    slider ("crunchBox/preLowCut", "Pre Low Cut", "Hz").range (20.0, 20000.0, 1.0).defaultValue (20.0).order (1),
    slider ("crunchBox/preHighCut", "Pre High Cut", "Hz").range (20.0, 20000.0, 1.0).defaultValue (20000.0).order (0),
    slider ("crunchBox/drive", "Drive", "%")
        .range (0.0, 100.0, 1.0)
        .defaultValue (25.0)
        .order (2)
        .styleKey ("sliderVertical"),
    slider ("crunchBox/postBassGain", "Post Bass Gain", "dB").range (-18.0, 18.0, 0.01).order (4),
    slider ("crunchBox/postMidGain", "Post Mid Gain", "dB").range (-18.0, 18.0, 0.01).order (7),
    slider ("crunchBox/output", "Output", "dB").range (-18.0, 18.0, 0.01).order (8).styleKey ("knobCenterFill"),
    slider ("crunchBox/postMidFreq", "Post Mid Freq", "%").range (-100.0, 100.0, 1.0).order (6),
    slider ("crunchBox/postTrebleGain", "Post Treble Gain", "dB").range (-18.0, 18.0, 0.01).order (5),
    slider ("crunchBox/mix", "Mix", "%").range (0.0, 100.0, 0.01).defaultValue (100.0).order (9),
};

Processor::Processor() noexcept : StoredValueModule (ModuleType::crunchBox, parameterRows, {}, standardOversampling) {}

void Processor::setRampTargets() noexcept
{
    ramps[highCutRamp].setTarget (values[preHighCutIndex]);
    ramps[lowCutRamp].setTarget (values[preLowCutIndex]);
    ramps[driveRamp].setTarget (values[driveIndex]);
    ramps[bassRamp].setTarget (values[postBassGainIndex]);
    ramps[trebleRamp].setTarget (values[postTrebleGainIndex]);
    ramps[midFreqRamp].setTarget (values[postMidFreqIndex]);
    ramps[midGainRamp].setTarget (values[postMidGainIndex]);
    // Converted before the ramp, so the output level glides as a linear gain, whereas the
    // equaliser gains glide in dB.
    ramps[outputGainRamp].setTarget (Dsp::decibelsToGain (values[outputIndex]));
    ramps[mixRamp].setTarget (values[mixIndex] * 0.01);
}

void Processor::initialise()
{
    channelStates[0] = {};
    channelStates[1] = {};

    for (auto& ramp : ramps)
        ramp.prepare (sampleRate, 0.0);

    setRampTargets();

    // Without this jump the first block would glide towards the stored values instead of starting
    // on them.
    for (auto& ramp : ramps)
        ramp.setCurrentAndTarget (ramp.getTargetValue());

    postEq = designPostEq (values[postBassGainIndex], values[postMidGainIndex], values[postMidFreqIndex],
                           values[postTrebleGainIndex], sampleRate);
}

void Processor::parameterChanged (int, double, double)
{
    // Nothing is lost by skipping an early change: initialise reads every stored value itself.
    if (initialised)
        setRampTargets();
}

// The argument hides the member of the same name: here values is indexed by RampIndex, not
// ParameterIndex. The call also overwrites postEq, so it has to come before the processSample
// calls that use it.
Processor::Controls Processor::controlsFor (const double (&values)[numRamps]) noexcept
{
    postEq = designPostEq (values[bassRamp], values[midGainRamp], values[midFreqRamp], values[trebleRamp], sampleRate);

    const auto driveGain = driveGainForPercent (values[driveRamp]);
    // The angle runs from 0 to a quarter turn, so the squares of dry and wet add up to 1: a mix of
    // 0.5 gives about 0.707 for both.
    const auto theta = std::clamp (values[mixRamp], 0.0, 1.0) * juce::MathConstants<double>::pi * 0.5;

    return { values[highCutRamp],    values[lowCutRamp], driveGain,       compensationForDriveGain (driveGain),
             values[outputGainRamp], std::cos (theta),   std::sin (theta) };
}

double Processor::Channel::processSample (double x, double highCutCoefficient, double lowCutCoefficient,
                                          const Controls& controls, const PostEqCoefficients& eq) noexcept
{
    highCutState += highCutCoefficient * (x - highCutState);
    // This second low-pass follows the first one's fresh output; subtracting it below leaves the
    // band between the two cutoffs.
    lowCutState += lowCutCoefficient * (highCutState - lowCutState);

    // The arctangent stays within about 1.57 either way, so at full drive, with a compensation of
    // 0.18, the shaped signal peaks near 0.28.
    const auto shaped = std::atan (controls.driveGain * (highCutState - lowCutState)) * controls.compensation;
    const auto equalised = treble.process (mid.process (bass.process (shaped, eq.bass), eq.mid), eq.treble);

    // The dry part is the unfiltered input, and the output gain acts on the wet part alone.
    return x * controls.dry + equalised * controls.outputGain * controls.wet;
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    initialiseIfNeeded();

    // Channels past the second are left untouched.
    const auto numProcessed = std::min (numChannels, 2);
    bool ramping = false;

    for (const auto& ramp : ramps)
        ramping = ramping || ramp.isRamping();

    double rampValues[numRamps];

    // One moving ramp sends the whole block down this path, even if it lands partway through.
    if (ramping)
    {
        for (int n = 0; n < numSamples; ++n)
        {
            // The ramps step once per sample, outside the channel loop, so both channels get the
            // same controls.
            for (int r = 0; r < numRamps; ++r)
                rampValues[r] = ramps[r].getNextValue();

            const auto controls = controlsFor (rampValues);
            const auto kh = Dsp::onePoleCoefficient (controls.highCut, sampleRate);
            const auto kl = Dsp::onePoleCoefficient (controls.lowCut, sampleRate);

            for (int ch = 0; ch < numProcessed; ++ch)
                if (auto* channel = channels[ch])
                    channel[n] = channelStates[ch].processSample (channel[n], kh, kl, controls, postEq);
        }

        return;
    }

    for (int r = 0; r < numRamps; ++r)
        rampValues[r] = ramps[r].getCurrentValue();

    // With every ramp at rest, one design and one pair of coefficients serve the whole block.
    const auto controls = controlsFor (rampValues);
    const auto kh = Dsp::onePoleCoefficient (controls.highCut, sampleRate);
    const auto kl = Dsp::onePoleCoefficient (controls.lowCut, sampleRate);

    for (int ch = 0; ch < numProcessed; ++ch)
        if (auto* channel = channels[ch])
            for (int n = 0; n < numSamples; ++n)
                channel[n] = channelStates[ch].processSample (channel[n], kh, kl, controls, postEq);
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::CrunchBox
