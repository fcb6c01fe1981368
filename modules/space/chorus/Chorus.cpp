#include "modules/space/chorus/Chorus.h"

namespace Quorvex::CppFx::Chorus
{

const CppModuleParameterRow parameterRows[numParameters]
{
    { "chorus/depth",   "Depth",  "%", 50.0,  0.0, 100.0, 1.0,  0, "slider", "", 0.0, false, CppModuleLatencyRole::none, {} },
    { "chorus/spread",  "Spread", "%", 100.0, 0.0, 100.0, 1.0,  1, "slider", "", 0.0, false, CppModuleLatencyRole::none, {} },
    { "chorus/rate",    "Rate",   "%", 50.0,  0.0, 100.0, 1.0,  2, "slider", "", 0.0, false, CppModuleLatencyRole::none, {} },
    { "chorus/mix/mix", "Mix",    "%", 100.0, 0.0, 100.0, 0.01, 3, "slider", "", 0.0, false, CppModuleLatencyRole::none, {} },
};

int delayLineLengthForRate (double rate) noexcept
{
    const auto needed = std::max (std::ceil (sanitiseSampleRate (rate) * 0.005), 1920.0);
    int length = 1;

    while ((double) length < needed && length < (1 << 24))
        length <<= 1;

    return length;
}

Processor::Processor()
    : StoredValueModule ({ "qx_cppfx_chorus", "Chorus", "Move & Modulate" }, parameterRows)
{
    // Sized for the default rate, so a module that is never prepared processes without
    // allocating.
    const auto length = (size_t) delayLineLengthForRate (sampleRate);
    left.buffer.assign (length, 0.0);
    right.buffer.assign (length, 0.0);
}

//==============================================================================
void Processor::Line::clear (double rate) noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0);
    mask = (int) buffer.size() - 1;
    maximumDelay = std::max (std::ceil (rate * 0.005), 1920.0);
    writeIndex = 0;
    lastReadDelay = -1.0;
    written = false;
    lowPass = highPass = 0.0;
    smoothedDelay = 0.0;
}

double Processor::Line::processSample (double input, double triangleValue, double depthMs, double rate) noexcept
{
    // The delay glides towards the LFO's target with a one-pole of 0.001 per sample.
    smoothedDelay += (triangleValue * depthMs * rate * 0.001 - smoothedDelay) * 0.001;

    // The band limits follow the sweep: darker near no delay, brighter and thinner at full depth.
    const auto sweep = depthMs != 0.0 ? (smoothedDelay * 1000.0 / rate) / depthMs : 0.0;
    lowPass += Dsp::onePoleCoefficient (1000.0 + 19000.0 * sweep, rate) * (input - lowPass);
    highPass += Dsp::onePoleCoefficient (50.0 + 200.0 * sweep, rate) * (lowPass - highPass);

    // Read one sample behind the sweep, before this sample is written.
    const auto readDelay = lastReadDelay < 0.0 ? smoothedDelay : lastReadDelay;
    lastReadDelay = smoothedDelay;

    const auto r = std::clamp (readDelay, written ? 1.0 : 0.0, maximumDelay);
    const auto position = (double) (writeIndex + mask + 1) - r;
    const auto whole = std::trunc (position);
    const auto i = (int) whole & mask;
    const auto a = buffer[(size_t) i];
    const auto delayed = a + (buffer[(size_t) ((i + 1) & mask)] - a) * (position - whole);

    buffer[(size_t) writeIndex] = lowPass - highPass;
    writeIndex = (writeIndex + 1) & mask;
    written = true;
    return delayed;
}

//==============================================================================
double Processor::mappedValue (int index) const noexcept
{
    switch (index)
    {
        case depthIndex:  return depthMsForPercent (values[depthIndex]);
        case spreadIndex: return spreadCyclesForPercent (values[spreadIndex]);
        case rateIndex:   return rateHzForPercent (values[rateIndex]);
        default:          return std::clamp (values[mixIndex] * 0.01, 0.0, 1.0);
    }
}

void Processor::initialise()
{
    lfoPhase = 0.0;

    left.clear (sampleRate);
    right.clear (sampleRate);

    Modulation::clearRamps ({ &rateRamp, &depthRamp, &spreadRamp });

    // Everything fades in from 0 over 10 ms.
    mixRamp.prepare (sampleRate, 0.0);
    mixRamp.setTarget (mappedValue (mixIndex));
    rateRamp.start (mappedValue (rateIndex), Modulation::controlRampSteps (sampleRate));
    depthRamp.start (mappedValue (depthIndex), Modulation::controlRampSteps (sampleRate));
    spreadRamp.start (mappedValue (spreadIndex), Modulation::controlRampSteps (sampleRate));
}

void Processor::prepare (double newSampleRate, int maximumBlockSize)
{
    const auto length = (size_t) delayLineLengthForRate (newSampleRate);

    if (left.buffer.size() != length)
    {
        left.buffer.assign (length, 0.0);
        right.buffer.assign (length, 0.0);
    }

    StoredValueModule::prepare (newSampleRate, maximumBlockSize);
}

void Processor::parameterChanged (int index, double, double)
{
    switch (index)
    {
        case depthIndex:  depthRamp.start (mappedValue (index), Modulation::controlRampSteps (sampleRate)); break;
        case spreadIndex: spreadRamp.start (mappedValue (index), Modulation::controlRampSteps (sampleRate)); break;
        case rateIndex:   rateRamp.start (mappedValue (index), Modulation::controlRampSteps (sampleRate)); break;
        default:          mixRamp.setTarget (mappedValue (index)); break;
    }
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0 || channels[0] == nullptr)
        return;

    initialiseIfNeeded();

    auto* leftData = channels[0];
    auto* rightData = numChannels >= 2 ? channels[1] : nullptr;

    const bool mixRamping = mixRamp.isRamping();
    auto gains = Modulation::equalPowerGains (mixRamp.getTargetValue());

    for (int n = 0; n < numSamples; ++n)
    {
        const auto rateHz = rateRamp.take();
        const auto depthMs = depthRamp.take();
        const auto spread = spreadRamp.take();

        if (mixRamping)
            gains = Modulation::equalPowerGains (mixRamp.getNextValue());

        const auto wetScale = gains.wet * (0.7 + 0.3 * std::clamp (depthMs, 0.0, 5.0) / 5.0);
        const auto leftPhase = Modulation::wrapPhase (lfoPhase);

        const auto x = leftData[n];
        const auto delayed = left.processSample (x, Modulation::triangle (leftPhase), depthMs, sampleRate);
        leftData[n] = x * gains.dry + wetScale * (delayed + x);

        if (rightData != nullptr)
        {
            const auto rightPhase = Modulation::wrapPhase (leftPhase + spread);
            const auto xr = rightData[n];
            const auto delayedRight = right.processSample (xr, Modulation::triangle (rightPhase), depthMs, sampleRate);
            rightData[n] = xr * gains.dry + wetScale * (delayedRight + xr);
        }

        lfoPhase = Modulation::wrapPhase (lfoPhase + rateHz / sampleRate);
    }
}

std::unique_ptr<CppModuleProcessor> createProcessor()
{
    return std::make_unique<Processor>();
}

} // namespace Quorvex::CppFx::Chorus
