#include "modules/eq/lowcut/EqLowCut.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace Quorvex::CppFx::EqLowCut
{

const CppModuleParameterRow parameterRows[numParameters]
{
    { "eqLowCut/frequency", "Frequency", "Hz", 200.0, 20.0, 20000.0, 1.0,   0, "slider", "",               700.0, true,  CppModuleLatencyRole::none, {} },
    { "eqLowCut/q",         "Q",         "Q",  0.707, 0.1,  2.0,     0.001, 1, "slider", "knobCenterFill", 0.707, true,  CppModuleLatencyRole::none, {} },
    { "eqLowCut/slope",     "Slope",     "",   1.0,   0.0,  1.0,     1.0,   2, "list",   "",               0.0,   false, CppModuleLatencyRole::none, { "db6", "dB12" } },
};

Processor::Processor() noexcept
    : TableModule ({ "qx_cppfx_eqLowCut", "Eq Low Cut", "EQ Kit" }, parameterRows)
{
}

bool Processor::getParameterInfo (int index, CppModuleParameterInfo* info) const
{
    if (! TableModule::getParameterInfo (index, info))
    {
        if (info != nullptr)
            clearModuleRecord (*info);

        return false;
    }

    if (index == slopeIndex)
    {
        appendVisibilityEntry (info, "NONE");   // db6: the one-pole has no Q
        appendVisibilityEntry (info, "q");
    }

    return true;
}

//==============================================================================
void Processor::updateBiquad() noexcept
{
    current.biquadCoefficients = highPassCoefficients (frequency, q, sampleRate);
}

void Processor::startCrossfade() noexcept
{
    if (! prepared)
        return;

    previous = current;
    previousOnePoleCoefficient = Biquad::onePoleCoefficient (frequency, sampleRate);
    previousSlope = slope;
    fadeLength = fadeRemaining = crossfadeLengthFor (sampleRate);
}

void Processor::initialise (double newSampleRate) noexcept
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    updateBiquad();
    fadeRemaining = fadeLength = 0;
    current.clearStates();
    previous.clearStates();
    prepared = true;
}

void Processor::prepare (double newSampleRate, int)
{
    initialise (newSampleRate);
}

void Processor::reset()
{
    prepared = false;
    fadeRemaining = fadeLength = 0;
    current.clearStates();
    previous.clearStates();
}

void Processor::setParameter (int index, float value)
{
    if (index < 0 || index >= numParameters)
        return;

    const auto snapped = clampAndSnapParameter (value, parameterRows[index]);

    switch (index)
    {
        case frequencyIndex:
            if (snapped != frequency)
            {
                startCrossfade();
                frequency = snapped;
                updateBiquad();
            }
            break;

        case qIndex:
            if (snapped != q)
            {
                startCrossfade();
                q = snapped;
                updateBiquad();
            }
            break;

        case slopeIndex:
            if (const auto newSlope = (int) snapped; newSlope != slope)
            {
                startCrossfade();
                slope = newSlope;
                current.clearStates();
            }
            break;

        default:
            break;
    }
}

//==============================================================================
void Processor::processChannelSteady (double* samples, int channel, int numSamples, bool useBiquad, double g) noexcept
{
    if (useBiquad)
    {
        auto& state = current.biquad[channel];
        const auto coefficients = current.biquadCoefficients;

        for (int i = 0; i < numSamples; ++i)
            samples[i] = state.highPass (samples[i], coefficients);

        return;
    }

    auto& onePole = current.onePole[channel];
    auto m = onePole.m;
    const auto oneMinusG = 1.0 - g;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = samples[i];
        m = oneMinusG * m + g * x;
        samples[i] = x - m;
    }

    onePole.m = m;
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels < 1 || numSamples < 1)
        return;

    if (! prepared)
        initialise (sampleRate);

    const juce::ScopedNoDenormals noDenormals;

    const auto g = Biquad::onePoleCoefficient (frequency, sampleRate);
    const auto useBiquad = slope >= 1;
    const auto channelCount = std::min (numChannels, 2);
    int start = 0;

    if (fadeRemaining > 0 && fadeLength > 0)
    {
        const auto previousUsesBiquad = previousSlope >= 1;
        const auto length = (double) fadeLength;

        for (; start < numSamples && fadeRemaining > 0; ++start)
        {
            const auto w = 1.0 - (double) fadeRemaining / length;

            for (int ch = 0; ch < channelCount; ++ch)
            {
                if (auto* samples = channels[ch])
                {
                    const auto x = samples[start];
                    const auto fresh = current.process (ch, x, useBiquad, g);
                    const auto old = previous.process (ch, x, previousUsesBiquad, previousOnePoleCoefficient);
                    samples[start] = old + (fresh - old) * w;
                }
            }

            if (--fadeRemaining == 0)
                fadeLength = 0;
        }
    }

    if (start >= numSamples)
        return;

    if (useBiquad && channelCount == 2 && channels[0] != nullptr && channels[1] != nullptr)
    {
        Biquad::processStateVariablePair<true> (current.biquad[0], current.biquad[1], channels[0] + start, channels[1] + start,
                                                 numSamples - start, current.biquadCoefficients);
        return;
    }

    for (int ch = 0; ch < channelCount; ++ch)
        if (auto* samples = channels[ch])
            processChannelSteady (samples + start, ch, numSamples - start, useBiquad, g);
}

std::unique_ptr<CppModuleProcessor> createProcessor()
{
    return std::make_unique<Processor>();
}

} // namespace Quorvex::CppFx::EqLowCut
