/*
 * Runs a stereo chorus in place on blocks of doubles, with both channels side by side as the two
 * lanes of one vector. The band-limited input goes into a delay line and is read back at a delay
 * that a triangle LFO sweeps. A prepare call has to size the line first; until then process leaves
 * its input untouched. Control changes only retarget ramps, which the sample loop then steps
 * through, and filter, delay and LFO state carries over from block to block in the members.
 */
#include "modules/space/chorus/Chorus.h"

#include "modules/api/ParameterRows.h"
#include "modules/dsp/CpuFeatures.h"
#include "modules/dsp/ReferenceRate.h"
#include "modules/dsp/SamplePair.h"

#include <utility>

namespace Quorvex::CppFx::Chorus
{

// The rows stand in the order of ParameterIndex, while order() numbers them separately.
const CppModuleParameterRow parameterRows[numParameters] {
    slider ("chorus/depth", "Depth", "%").range (0.0, 100.0, 1.0).defaultValue (50.0).order (0),
    slider ("chorus/spread", "Spread", "%").range (0.0, 100.0, 1.0).defaultValue (100.0).order (1),
    slider ("chorus/rate", "Rate", "%").range (0.0, 100.0, 1.0).defaultValue (50.0).order (2),
    slider ("chorus/mix/mix", "Mix", "%").range (0.0, 100.0, 0.01).defaultValue (100.0).order (3),
};

int delayLineLengthForRate (double rate) noexcept
{
    const auto needed = std::max (std::ceil (sanitiseSampleRate (rate) * 0.005), 1920.0);
    int length = 1;

    // Doubles up to the first power of two that holds the need: 1920 gives 2048, 3840 would give
    // 4096. The cap at 2^24 ends the loop however large the need is.
    while ((double) length < needed && length < (1 << 24))
        length <<= 1;

    return length;
}

Processor::Processor() : StoredValueModule (ModuleType::chorus, parameterRows)
{
    // No line until a prepare call sizes it for its rate: a module that waits unprepared
    // (in a row that is switched off) holds none of its memory.
}

//==============================================================================
double Processor::mappedValue (int index) const noexcept
{
    // Turns the stored percentages into the units the ramps run in: a depth of 50 % gives about 2
    // ms, a rate of 50 % about 2.09 Hz, a spread of 100 % half a cycle.
    switch (index)
    {
        case depthIndex: return depthMsForPercent (values[depthIndex]);
        case spreadIndex: return spreadCyclesForPercent (values[spreadIndex]);
        case rateIndex: return rateHzForPercent (values[rateIndex]);
        default: return std::clamp (values[mixIndex] * 0.01, 0.0, 1.0);
    }
}

void Processor::initialise()
{
    lfoPhase = 0.0;

    line.clear();
    // The figure that delayLineLengthForRate rounds up: 1920 samples at 44.1 kHz, where 5 ms would
    // be only 221.
    longestDelay = std::max (std::ceil (sampleRate * 0.005), 1920.0);
    delayGlide = Dsp::ReferenceRate::share (0.001, sampleRate);
    // This also puts lastReadDelay back to -1, the mark that makes the first sample read at its
    // own smoothed delay.
    left = {};
    right = {};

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
    // Sized before the base class takes the new rate, so that an initialise that follows clears a
    // line of the right length.
    line.setLength (delayLineLengthForRate (newSampleRate));
    StoredValueModule::prepare (newSampleRate, maximumBlockSize);
}

void Processor::parameterChanged (int index, double, double)
{
    // The new value is taken from the stored values through mappedValue, not from the arguments,
    // so it must be stored before this call.
    switch (index)
    {
        case depthIndex: depthRamp.start (mappedValue (index), Modulation::controlRampSteps (sampleRate)); break;
        case spreadIndex: spreadRamp.start (mappedValue (index), Modulation::controlRampSteps (sampleRate)); break;
        case rateIndex: rateRamp.start (mappedValue (index), Modulation::controlRampSteps (sampleRate)); break;
        default: mixRamp.setTarget (mappedValue (index)); break;
    }
}

// The whole line counts, not the current sweep: 2048 samples at 44.1 kHz are about 46 ms.
double Processor::getTailLengthSeconds() const { return delayLineLengthForRate (sampleRate) / sampleRate; }

void Processor::process (double** channels, int numChannels, int numSamples)
{
    // Never prepared, the module has no line to read from: its input passes unchanged.
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0 || channels[0] == nullptr || line.getLength() == 0)
        return;

    initialiseIfNeeded();

    auto* leftData = channels[0];
    auto* rightData = numChannels >= 2 ? channels[1] : nullptr;

    processLanes (leftData, rightData, numSamples);
}

void Processor::processLanes (double* leftData, double* rightData, int numSamples) noexcept
{
    Dsp::runInChosenBuild ([&] { runLanes (leftData, rightData, numSamples); });
}

void Processor::runLanes (double* leftData, double* rightData, int numSamples) noexcept
{
    using Dsp::SamplePair;
    using Dsp::select;

    // State is worked on in local vectors and written back after the loop.
    SamplePair smoothedDelay { left.smoothedDelay, right.smoothedDelay };
    SamplePair lastReadDelay { left.lastReadDelay, right.lastReadDelay };
    SamplePair lowPass { left.lowPass, right.lowPass }, highPass { left.highPass, right.highPass };
    const SamplePair longest { longestDelay, longestDelay };
    const auto glide = delayGlide;
    const SamplePair zeros {};
    ModulationDelayLine::Block lines (line);

    // Decided once per block: a settled mix keeps the gains worked out here for every sample.
    const bool mixRamping = mixRamp.isRamping();
    auto gains = Modulation::equalPowerGains (mixRamp.getTargetValue());

    for (int n = 0; n < numSamples; ++n)
    {
        const auto rateHz = rateRamp.take();
        const auto depthMs = depthRamp.take();
        const auto spread = spreadRamp.take();

        if (mixRamping)
            gains = Modulation::equalPowerGains (mixRamp.getNextValue());

        // A shallow sweep lowers the chorused side: the factor is 0.7 at 0 ms, 0.85 at 2.5 ms and
        // 1 at 5 ms.
        const auto wetScale = gains.wet * (0.7 + 0.3 * std::clamp (depthMs, 0.0, 5.0) / 5.0);
        // The right phase is wrapped again because the spread can carry it past the cycle's end,
        // as 0.8 + 0.5 does.
        const auto leftPhase = Modulation::wrapPhase (lfoPhase);
        const SamplePair triangles { Modulation::triangle (leftPhase),
                                     Modulation::triangle (Modulation::wrapPhase (leftPhase + spread)) };

        // The delay glides towards the LFO's target with a one-pole of 0.001 per sample at
        // 44.1 kHz (a time constant of 23 ms at every rate).
        smoothedDelay += (triangles * depthMs * sampleRate * 0.001 - smoothedDelay) * glide;

        // The band limits follow the sweep: darker near no delay, brighter and thinner at full depth.
        const auto sweep = depthMs != 0.0 ? (smoothedDelay * 1000.0 / sampleRate) / depthMs : zeros;
        const SamplePair x { leftData[n], rightData != nullptr ? rightData[n] : 0.0 };
        // Half-way through the sweep the low-pass sits at 10.5 kHz and the high-pass at 150 Hz.
        lowPass += Dsp::onePoleCoefficients (1000.0 + 19000.0 * sweep, sampleRate) * (x - lowPass);
        highPass += Dsp::onePoleCoefficients (50.0 + 200.0 * sweep, sampleRate) * (lowPass - highPass);

        // Read one sample behind the sweep, before this sample is written.
        const auto readDelay = select (lastReadDelay < zeros, smoothedDelay, lastReadDelay);
        lastReadDelay = smoothedDelay;

        const auto delayed = lines.read (readDelay, longest);
        // highPass follows the lows of the low-passed signal, so the difference is the band
        // between the two limits. Only input is written, no feedback.
        lines.writeAndAdvance (lowPass - highPass, rightData != nullptr);

        const auto out = x * gains.dry + wetScale * (delayed + x);
        leftData[n] = out[0];

        if (rightData != nullptr)
            rightData[n] = out[1];

        // The phase adds up step by step, so a change of rate bends the sweep without a jump.
        lfoPhase = Modulation::wrapPhase (lfoPhase + rateHz / sampleRate);
    }

    lines.finish (rightData != nullptr);

    for (auto [channel, lane] : { std::pair { &left, 0 }, std::pair { &right, 1 } })
    {
        // With no right channel, its state stays as the last stereo block left it, untouched by
        // the lane that ran on silence.
        if (lane == 1 && rightData == nullptr)
            break;

        channel->smoothedDelay = smoothedDelay[lane];
        channel->lastReadDelay = lastReadDelay[lane];
        channel->lowPass = lowPass[lane];
        channel->highPass = highPass[lane];
    }
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::Chorus
