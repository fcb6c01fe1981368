/*
 * Writes a gain-scaled copy of channels 0 and 1 to channels 2 and 3, then passes the main pair on
 * or silences it. parameterChanged() turns stored settings into a linear send gain and a pass
 * factor of 1 or 0, which process() applies. The send gain glides through a ramp, while the pass
 * factor switches at once. The sends must be written before the main pair is altered, because they
 * are read from it.
 */
#include "modules/dynamics/send/Send.h"

#include "modules/api/ParameterRows.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace Quorvex::CppFx::Send
{

namespace
{
    const CppModuleParameterRow parameterRows[numParameters] {
        list ("output", "Output", { "Passthrough", "SendOnly" }).order (1),
        slider ("gain/gain", "Gain", "dB")
            .range (-70.0, 24.0, 0.01)
            .order (0)
            .styleKey ("knobCenterFill")
            .skewCentre (0.0),
    };

    // Splitting the two list values at 0.5 gives 1.0 for mode 0 and 0.0 for mode 1.
    double passFactorForMode (double mode) noexcept { return mode < 0.5 ? 1.0 : 0.0; }
}

Processor::Processor() noexcept : StoredValueModule (ModuleType::send, parameterRows, { 2, 4 }) {}

void Processor::initialise()
{
    passFactor = passFactorForMode (getOutputMode());
    sendGainFactor = sendGainFactorForDecibels (getSendGainDb());
    sendGainRamp.prepare (sampleRate, sendGainFactor);
}

void Processor::parameterChanged (int index, double value, double previous)
{
    // Values are snapped to their steps: two that differ are a step apart.
    if (value == previous)
        return;

    if (index == outputParameter)
    {
        passFactor = passFactorForMode (value);
        return;
    }

    sendGainFactor = sendGainFactorForDecibels (value);

    // Before initialisation no glide is started: initialise() works the gain out again and
    // prepares the ramp with it.
    if (initialised)
        sendGainRamp.setTarget (sendGainFactor);
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    // Nothing is written or initialised when the block has no stereo main pair or no samples.
    if (channels == nullptr || numChannels < 2 || numSamples <= 0)
        return;

    auto* left = channels[0];
    auto* right = channels[1];

    if (left == nullptr || right == nullptr)
        return;

    initialiseIfNeeded();

    // A bus channel the block does not carry (or carries as a null entry) is skipped.
    auto* sendLeft = numChannels >= 3 ? channels[2] : nullptr;
    auto* sendRight = numChannels >= 4 ? channels[3] : nullptr;

    if (sendGainRamp.isRamping())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto gain = sendGainRamp.getNextValue();

            if (sendLeft != nullptr)
                sendLeft[i] = left[i] * gain;
            if (sendRight != nullptr)
                sendRight[i] = right[i] * gain;

            left[i] *= passFactor;
            right[i] *= passFactor;
        }

        return;
    }

    // With no ramp running the gain is constant over the block, so whole-buffer operations can
    // replace the sample loop.
    const auto gain = sendGainRamp.getCurrentValue();

    const auto sendChannel = [gain, numSamples] (double* destination, const double* source) {
        if (destination == nullptr)
            return;

        if (gain == 1.0)
            juce::FloatVectorOperations::copy (destination, source, numSamples);
        else
            juce::FloatVectorOperations::copyWithMultiply (destination, source, gain, numSamples);
    };

    sendChannel (sendLeft, left);
    sendChannel (sendRight, right);

    if (passFactor == 0.0)
    {
        juce::FloatVectorOperations::clear (left, numSamples);
        juce::FloatVectorOperations::clear (right, numSamples);
    }
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::Send
