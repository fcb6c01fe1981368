#include "modules/dynamics/send/Send.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace Quorvex::CppFx::Send
{

namespace
{
    const CppModuleParameterRow parameterRows[numParameters]
    {
        { "output",    "Output", "",   0.0,   0.0,  1.0, 1.0,  1, "list",   "",               0.0, false, CppModuleLatencyRole::none, { "Passthrough", "SendOnly" }, false, false },
        { "gain/gain", "Gain",   "dB", 0.0, -70.0, 24.0, 0.01, 0, "slider", "knobCenterFill", 0.0, true,  CppModuleLatencyRole::none, {},                            false, false },
    };

    /** Changes smaller than this are not changes. */
    constexpr double parameterTolerance = 1.0e-12;

    double passFactorForMode (double mode) noexcept   { return mode < 0.5 ? 1.0 : 0.0; }
}

Processor::Processor() noexcept
    : TableModule ({ "qx_cppfx_send", "Send", "Routing" }, parameterRows, { 2, 4 })
{
}

void Processor::initialise (double newSampleRate) noexcept
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    passFactor = passFactorForMode (outputMode);
    sendGainFactor = sendGainFactorForDecibels (sendGainDb);
    sendGainRamp.prepare (sampleRate, sendGainFactor);
    initialised = true;
}

void Processor::prepare (double newSampleRate, int)
{
    initialise (newSampleRate);
}

void Processor::reset()
{
    initialised = false;
}

void Processor::setParameter (int index, float value)
{
    const auto snapped = snapParameterValue (index, value);

    if (! snapped)
        return;

    const auto newValue = *snapped;

    if (index == outputParameter)
    {
        if (std::abs (newValue - outputMode) < parameterTolerance)
            return;

        outputMode = newValue;
        passFactor = passFactorForMode (outputMode);
        return;
    }

    if (std::abs (newValue - sendGainDb) < parameterTolerance)
        return;

    sendGainDb = newValue;
    sendGainFactor = sendGainFactorForDecibels (sendGainDb);

    if (initialised)
        sendGainRamp.setTarget (sendGainFactor);
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels < 2 || numSamples <= 0)
        return;

    auto* left = channels[0];
    auto* right = channels[1];

    if (left == nullptr || right == nullptr)
        return;

    if (! initialised)
        initialise (sampleRate);

    // A bus channel the block does not carry (or carries as a null entry) is skipped.
    auto* sendLeft  = numChannels >= 3 ? channels[2] : nullptr;
    auto* sendRight = numChannels >= 4 ? channels[3] : nullptr;

    if (sendGainRamp.isRamping())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto gain = sendGainRamp.getNextValue();

            if (sendLeft != nullptr)  sendLeft[i]  = left[i] * gain;
            if (sendRight != nullptr) sendRight[i] = right[i] * gain;

            left[i]  *= passFactor;
            right[i] *= passFactor;
        }

        return;
    }

    const auto gain = sendGainRamp.getCurrentValue();

    const auto sendChannel = [gain, numSamples] (double* destination, const double* source)
    {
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

std::unique_ptr<CppModuleProcessor> createProcessor()
{
    return std::make_unique<Processor>();
}

} // namespace Quorvex::CppFx::Send
