/*
 * Produces repeating echoes: each sample stores a frame in the delay line, reads the delayed tap,
 * prepares the next frame from the input plus the scaled tap, and mixes dry input with the tap.
 * Delay time, line, ramps and write path come from the shared echo base, while this code adds a
 * delay switch per channel and the per-sample loop. Values that are at rest when a block starts
 * are computed once for the whole block. The order of write, read, feedback and advance within a
 * sample sets the timing of the echoes.
 */
#include "modules/space/simpledelay/SimpleDelay.h"

#include "modules/api/ParameterRows.h"
#include "modules/dsp/CpuFeatures.h"

#include <algorithm>
#include <cmath>

namespace Quorvex::CppFx::SimpleDelay
{

using namespace DelayTiming;

// The constructor passes indices for these rows, so reordering them means changing the indices
// too.
const CppModuleParameterRow parameterRows[numParameters] {
    slider ("simpleDelay/mix", "Mix", "%").range (0.0, 100.0, 0.01).defaultValue (50.0).order (3),
    delayTimeRow ("simpleDelay/delayTime"),
    delayBeatsRow ("simpleDelay/delayBeats"),
    delaySyncRow ("simpleDelay/delaySync", 0.0),
    slider ("simpleDelay/feedback", "Feedback", "%").range (0.0, 100.0, 1.0).defaultValue (50.0).order (2),
};

Processor::Processor() noexcept
    : EchoModule (ModuleType::simpleDelay, parameterRows,
                  { delaySyncIndex, delayTimeIndex, delayBeatsIndex, mixIndex, feedbackIndex })
{
}

void Processor::initialise()
{
    EchoModule::initialise();
    switchLeft.clear();
    switchRight.clear();
    switchLeft.setRate (sampleRate);
    switchRight.setRate (sampleRate);
}

void Processor::processWithPosition (double** channels, int numChannels, int numSamples,
                                     const CppModuleTimeInfo* position)
{
    // Wrapping the whole block means one such call per block rather than one per sample.
    Dsp::runInChosenBuild ([&] { processWithPositionPlain (channels, numChannels, numSamples, position); });
}

void Processor::processWithPositionPlain (double** channels, int numChannels, int numSamples,
                                          const CppModuleTimeInfo* position)
{
    if (channels == nullptr || numChannels < 1 || numSamples < 1 || channels[0] == nullptr)
        return;

    const auto blockTime = startBlock (position);
    const auto nominalMs = blockTime.nominalMs, target = blockTime.targetSamples;

    auto* left = channels[0];
    auto* right = numChannels >= 2 ? channels[1] : nullptr;
    const auto shortFactor = shortDelayFactor (nominalMs);

    const auto readLeft = [this] (double d) { return line.readChannel (0, d); };
    const auto readRight = [this] (double d) { return line.readChannel (1, d); };

    // Both taps settled on the target stay there for the whole block: one read of both
    // channels per sample, the delay clamped once.
    const auto steady = ! switchLeft.isSwitching() && ! switchRight.isSwitching()
                     && switchLeft.getCurrentDelay() == target && switchRight.getCurrentDelay() == target;
    const auto steadyDelay = line.clampDelay (target);

    // So does a feedback at rest: its loop gain is computed once.
    const auto loopGainFor = [shortFactor] (double f) {
        // A feedback of 50 gives half of maximumLoopGain, times the factor for short delays;
        // values beyond 100 count as 100, which bounds the loop gain.
        return std::clamp (f / 100.0, 0.0, 1.0) * maximumLoopGain * shortFactor;
    };
    // Not ramping is not enough: the current value must also equal the target, or the fixed gain
    // would skip the remaining difference.
    const bool feedbackSteady =
        ! feedbackRamp.isRamping() && feedbackRamp.getCurrentValue() == feedbackRamp.getTargetValue();
    const auto steadyLoopGain = loopGainFor (feedbackRamp.getTargetValue());

    // The mix gains are recomputed only while the mix moves.
    EchoMixGains mix (mixRamp);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto xL = left[i];
        // Without a right channel the left input feeds both sides of the line.
        const auto xR = right != nullptr ? right[i] : xL;

        // This uses the feedback set one sample earlier, which for the first sample of a block was
        // left by the preceding block. It therefore has to run before the feedback is replaced
        // below.
        writePath.writeInto (line);

        StereoFrame tap;

        if (steady)
            tap = line.readClamped (steadyDelay);
        else
            tap = { switchLeft.next (target, readLeft), switchRight.next (target, readRight) };

        const auto tapL = tap.left, tapR = tap.right;

        // Taken once per sample and shared by both channels; a second call would run the ramp at
        // double speed.
        const auto loopGain = feedbackSteady ? steadyLoopGain : loopGainFor (feedbackRamp.getNextValue());
        // The loop takes the raw tap, not the mixed output, so the mix setting does not change how
        // echoes decay. With silent input, a tap of 0.8 and a loop gain of 0.5, the next feedback
        // is 0.4.
        writePath.feedback = { xL + loopGain * tapL, xR + loopGain * tapR };

        mix.next();
        const auto dryGain = mix.dryGain(), wetGain = mix.wetGain();

        left[i] = xL * dryGain + tapL * wetGain;

        if (right != nullptr)
            right[i] = xR * dryGain + tapR * wetGain;

        // Moves on only after this sample's write and reads, so both refer to the same line
        // position.
        line.advance();
    }
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::SimpleDelay
