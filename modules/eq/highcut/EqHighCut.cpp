#include "modules/eq/highcut/EqHighCut.h"

namespace Quorvex::CppFx::EqHighCut
{

const CppModuleParameterRow parameterRows[numParameters]
{
    { "eqHighCut/frequency", "Frequency", "Hz", 4000.0, 20.0, 20000.0, 1.0,   0, "slider", "",               700.0, true,  CppModuleLatencyRole::none, {} },
    { "eqHighCut/q",         "Q",         "Q",  0.707,  0.1,  2.0,     0.001, 1, "slider", "knobCenterFill", 0.707, true,  CppModuleLatencyRole::none, {} },
    { "eqHighCut/slope",     "Slope",     "",   1.0,    0.0,  1.0,     1.0,   2, "list",   "",               0.0,   false, CppModuleLatencyRole::none, { "db6", "dB12" } },
};

Processor::Processor() noexcept
    : TableModule ({ "qx_cppfx_eqHighCut", "Eq High Cut", "EQ Kit" }, parameterRows)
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
void Processor::updateOnePole() noexcept
{
    current.g = Biquad::onePoleCoefficient (frequency, sampleRate);
    current.oneMinusG = 1.0 - current.g;
    onePoleDirty = false;
}

void Processor::updateBiquad() noexcept
{
    current.biquadCoefficients = lowPassCoefficients (frequency, q, sampleRate);
    biquadDirty = false;
}

void Processor::startCrossfade() noexcept
{
    if (! prepared)
        return;

    // The filter being left keeps the settings it had: bring both of its coefficient sets
    // up to date before it is copied, as the slope may change while it fades out.
    if (onePoleDirty)
        updateOnePole();

    if (biquadDirty)
        updateBiquad();

    previous = current;
    previousSlope = slope;
    fadeLength = fadeRemaining = crossfadeLengthFor (sampleRate);
}

void Processor::initialise (double newSampleRate) noexcept
{
    const auto rate = sanitiseSampleRate (newSampleRate);

    if (rate != sampleRate)
    {
        onePoleDirty = true;
        biquadDirty = true;
    }

    sampleRate = rate;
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

    const auto raw = (double) value;

    if (raw == lastRawValues[index])
        return;

    lastRawValues[index] = raw;
    const auto snapped = clampAndSnapParameter (value, parameterRows[index]);

    switch (index)
    {
        case frequencyIndex:
            if (snapped != frequency)
            {
                startCrossfade();
                frequency = snapped;
                onePoleDirty = biquadDirty = true;
            }
            break;

        case qIndex:
            if (snapped != q)
            {
                startCrossfade();
                q = snapped;
                biquadDirty = true;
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
void Processor::processChannelSteady (double* samples, int channel, int numSamples, bool useBiquad) noexcept
{
    if (useBiquad)
    {
        auto& state = current.biquad[channel];
        const auto coefficients = current.biquadCoefficients;

        for (int i = 0; i < numSamples; ++i)
            samples[i] = state.lowPass (samples[i], coefficients);

        return;
    }

    auto& onePole = current.onePole[channel];
    auto m = onePole.m;
    const auto g = current.g, oneMinusG = current.oneMinusG;

    for (int i = 0; i < numSamples; ++i)
        samples[i] = m = g * samples[i] + oneMinusG * m;

    onePole.m = m;
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels < 1 || numSamples < 1)
        return;

    if (! prepared)
        initialise (sampleRate);

    const auto useBiquad = slope > 0;

    if (useBiquad && biquadDirty)
        updateBiquad();
    else if (! useBiquad && onePoleDirty)
        updateOnePole();

    const auto channelCount = std::min (numChannels, 2);
    int start = 0;

    if (fadeRemaining > 0 && fadeLength > 0)
    {
        const auto previousUsesBiquad = previousSlope > 0;
        const auto length = (double) fadeLength;

        for (; start < numSamples && fadeRemaining > 0; ++start)
        {
            const auto w = 1.0 - (double) fadeRemaining / length;

            for (int ch = 0; ch < channelCount; ++ch)
            {
                if (auto* samples = channels[ch])
                {
                    const auto x = samples[start];
                    const auto fresh = current.process (ch, x, useBiquad);
                    const auto old = previous.process (ch, x, previousUsesBiquad);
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
        Biquad::processStateVariablePair<false> (current.biquad[0], current.biquad[1], channels[0] + start, channels[1] + start,
                                                 numSamples - start, current.biquadCoefficients);
        return;
    }

    for (int ch = 0; ch < channelCount; ++ch)
        if (auto* samples = channels[ch])
            processChannelSteady (samples + start, ch, numSamples - start, useBiquad);
}

std::unique_ptr<CppModuleProcessor> createProcessor()
{
    return std::make_unique<Processor>();
}

} // namespace Quorvex::CppFx::EqHighCut
