#include "modules/space/flanger/Flanger.h"

namespace Quorvex::CppFx::Flanger
{

const CppModuleParameterRow parameterRows[numParameters]
{
    { "flanger/depth",      "Depth",      "%", 50.0,  0.0,    100.0, 1.0,  0, "slider", "sliderVertical",   0.0, false, CppModuleLatencyRole::none, {} },
    { "flanger/modulation", "Modulation", "",  1.0,   0.0,    1.0,   1.0,  2, "toggle", "",                 0.0, false, CppModuleLatencyRole::none, { "Off", "On" } },
    { "flanger/spread",     "Spread",     "%", 50.0,  0.0,    100.0, 1.0,  3, "slider", "sliderHorizontal", 0.0, false, CppModuleLatencyRole::none, {} },
    { "flanger/rate",       "Rate",       "%", 25.0,  0.0,    100.0, 1.0,  4, "slider", "",                 0.0, false, CppModuleLatencyRole::none, {} },
    { "flanger/color",      "Color",      "%", 0.0,   -100.0, 100.0, 1.0,  6, "slider", "",                 0.0, false, CppModuleLatencyRole::none, {} },
    { "flanger/mix/mix",    "Mix",        "%", 100.0, 0.0,    100.0, 0.01, 7, "slider", "",                 0.0, false, CppModuleLatencyRole::none, {} },
};

namespace
{
    constexpr int lineMask = lineLength - 1;
}

Processor::Processor()
    : StoredValueModule ({ "qx_cppfx_flanger", "Flanger", "Move & Modulate" }, parameterRows)
{
    left.buffer.assign ((size_t) lineLength, 0.0);
    right.buffer.assign ((size_t) lineLength, 0.0);
}

bool Processor::getParameterInfo (int index, CppModuleParameterInfo* info) const
{
    if (! TableModule::getParameterInfo (index, info))
        return false;

    if (index == modulationIndex)
    {
        appendVisibilityEntry (info, "NONE");
        appendVisibilityEntry (info, "rate");
    }

    return true;
}

//==============================================================================
void Processor::Line::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0);
    writeIndex = lastWriteIndex = 0;
    smoothedDelay = 0.0;
    lowPass = 0.0;
    filterDirty = true;
    written = false;
}

inline double Processor::Line::processSample (double input, double triangleValue, double depthMs,
                                       double feedback, double rate) noexcept
{
    // Lengthening is slow, shortening fast.
    const auto target = targetDelaySamples (triangleValue, depthMs, rate);
    smoothedDelay += (target - smoothedDelay) / (target > smoothedDelay ? 5000.0 : 100.0);

    const auto delay = std::clamp (smoothedDelay, written ? 1.0 : 0.0, maximumDelaySamples);
    const auto position = (double) (lineLength + writeIndex) - delay;

    // The delay is at most the maximum, below the line's length: the position is never
    // negative, so truncating it is its floor.
    const auto whole = (double) (int) position;
    const auto k = (int) position & lineMask;
    const auto a = buffer[(size_t) k];
    const auto delayed = a + (buffer[(size_t) ((k + 1) & lineMask)] - a) * (position - whole);

    // The low cut moves with the sweep, 50 to 250 Hz.
    const auto frequency = 50.0 + 200.0 * triangleValue;

    if (filterDirty || frequency != filterFrequency)
    {
        coefficient = Dsp::onePoleCoefficient (frequency, rate);
        complement = 1.0 - coefficient;
        filterFrequency = frequency;
        filterDirty = false;
    }

    lowPass = coefficient * input + complement * lowPass;

    buffer[(size_t) writeIndex] = (input - lowPass) + feedback * delayed;
    lastWriteIndex = writeIndex;
    writeIndex = (writeIndex + 1) & lineMask;
    written = true;
    return delayed;
}

//==============================================================================
void Processor::startRamp (int index) noexcept
{
    switch (index)
    {
        case depthIndex:  depthRamp.start (depthMsForPercent (values[depthIndex]), Modulation::controlRampSteps (sampleRate)); break;
        case spreadIndex: spreadRamp.start (spreadCyclesForPercent (values[spreadIndex]), Modulation::controlRampSteps (sampleRate)); break;
        case rateIndex:   rateRamp.start (rateHzForPercent (values[rateIndex]), Modulation::controlRampSteps (sampleRate)); break;
        case colorIndex:  colourRamp.start (feedbackForColour (values[colorIndex]), Modulation::controlRampSteps (sampleRate)); break;
        case mixIndex:    mixRamp.start (std::clamp (values[mixIndex] * 0.01, 0.0, 1.0), Modulation::controlRampSteps (sampleRate)); break;
        default:          break;
    }
}

void Processor::initialise()
{
    lfoPhase = 0.0;
    left.clear();
    right.clear();

    Modulation::clearRamps ({ &rateRamp, &colourRamp, &depthRamp, &spreadRamp, &mixRamp });

    for (int i = 0; i < numParameters; ++i)
        startRamp (i);
}

void Processor::parameterChanged (int index, double, double)
{
    startRamp (index);
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    initialiseIfNeeded();

    if (channels[0] == nullptr)
        return;

    auto* leftData = channels[0];
    auto* rightData = numChannels >= 2 ? channels[1] : nullptr;
    const bool modulationOn = values[modulationIndex] >= 0.5;
    Modulation::RampedMixGains mixGains (mixRamp);

    for (int n = 0; n < numSamples; ++n)
    {
        const auto phase = lfoPhase;
        lfoPhase = Modulation::wrapPhase (lfoPhase + rateRamp.take() / sampleRate);

        const auto& gains = mixGains.next();
        const auto feedback = std::clamp (colourRamp.take(), -0.99, 0.99);
        const auto depthMs = depthRamp.take();
        const auto spread = spreadRamp.take();

        const auto leftPosition = Modulation::wrapPhase (modulationOn ? phase : 0.0);
        const auto x = leftData[n];
        const auto delayed = left.processSample (x, Modulation::triangle (leftPosition), depthMs, feedback, sampleRate);
        leftData[n] = x * gains.dry + (delayed + x) * 0.7 * gains.wet;

        if (rightData != nullptr)
        {
            const auto rightPosition = Modulation::wrapPhase (leftPosition + spread);
            const auto xr = rightData[n];
            const auto delayedRight = right.processSample (xr, Modulation::triangle (rightPosition), depthMs, feedback, sampleRate);
            rightData[n] = xr * gains.dry + (delayedRight + xr) * 0.7 * gains.wet;
        }
    }
}

std::unique_ptr<CppModuleProcessor> createProcessor()
{
    return std::make_unique<Processor>();
}

} // namespace Quorvex::CppFx::Flanger
