#include "modules/space/simpledelay/SimpleDelay.h"

#include "modules/api/ParameterRows.h"
#include "modules/dsp/CpuFeatures.h"

#include <algorithm>
#include <cmath>

namespace Quorvex::CppFx::SimpleDelay
{

using namespace DelayTiming;

const CppModuleParameterRow parameterRows[numParameters] {
    slider ("simpleDelay/mix", "Mix", "%").range (0.0, 100.0, 0.01).defaultValue (50.0).order (3),
    slider ("simpleDelay/delayTime", "Delay Time").range (0.0, 2000.0, 0.1).defaultValue (100.0).order (0).skewCentre (250.0),
    list ("simpleDelay/delayBeats", "Delay Beats", { "n1/64", "n1/32", "n1/16", "n1/8", "n1/4", "n1/2", "n1/1" })
        .defaultValue (2.0)
        .order (0),
    list ("simpleDelay/delaySync", "Delay Sync", { "Time", "Beats", "Triplets", "Dotted" }).order (1),
    slider ("simpleDelay/feedback", "Feedback", "%").range (0.0, 100.0, 1.0).defaultValue (50.0).order (2),
};

Processor::Processor() noexcept
    : EchoModule (ModuleType::simpleDelay, parameterRows,
                  { delaySyncIndex, delayTimeIndex, delayBeatsIndex })
{
    mixRamp.setCurrentAndTarget (mixFraction (values[mixIndex]));
    feedbackRamp.setCurrentAndTarget (std::clamp (values[feedbackIndex], 0.0, 100.0));
}

bool Processor::getParameterInfo (int index, CppModuleParameterInfo* info) const
{
    if (! TableModule::getParameterInfo (index, info))
        return false;

    if (index == delaySyncIndex)
        for (const auto* id : { "simpleDelay/delayTime", "simpleDelay/delayBeats", "simpleDelay/delayBeats", "simpleDelay/delayBeats" })
            appendVisibilityEntry (info, id);

    return true;
}

void Processor::prepare (double newSampleRate, int maximumBlockSize)
{
    const auto rate = prepareLine (newSampleRate);
    StoredValueModule::prepare (rate, maximumBlockSize);
}

void Processor::initialise()
{
    mixRamp.prepare (sampleRate, mixFraction (values[mixIndex]));
    feedbackRamp.prepare (sampleRate, std::clamp (values[feedbackIndex], 0.0, 100.0));
    line.clear();
    writePath.clear();
    switchLeft.clear();
    switchRight.clear();
}

void Processor::parameterChanged (int index, double value, double)
{
    if (index == mixIndex)
        mixRamp.setTarget (mixFraction (value));
    else if (index == feedbackIndex)
        feedbackRamp.setTarget (std::clamp (value, 0.0, 100.0));
}

void Processor::processWithPosition (double** channels, int numChannels, int numSamples, const CppModuleTimeInfo* position)
{
    Dsp::runInChosenBuild ([&] { processWithPositionPlain (channels, numChannels, numSamples, position); });
}

void Processor::processWithPositionPlain (double** channels, int numChannels, int numSamples, const CppModuleTimeInfo* position)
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
    const auto loopGainFor = [shortFactor] (double f) { return std::clamp (f / 100.0, 0.0, 1.0) * maximumLoopGain * shortFactor; };
    const bool feedbackSteady = ! feedbackRamp.isRamping() && feedbackRamp.getCurrentValue() == feedbackRamp.getTargetValue();
    const auto steadyLoopGain = loopGainFor (feedbackRamp.getTargetValue());

    // The mix gains are recomputed only while the mix moves.
    EchoMixGains mix (mixRamp);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto xL = left[i];
        const auto xR = right != nullptr ? right[i] : xL;

        writePath.writeInto (line);

        StereoFrame tap;

        if (steady)
            tap = line.readClamped (steadyDelay);
        else
            tap = { switchLeft.next (target, readLeft), switchRight.next (target, readRight) };

        const auto tapL = tap.left, tapR = tap.right;

        const auto loopGain = feedbackSteady ? steadyLoopGain : loopGainFor (feedbackRamp.getNextValue());
        writePath.feedback = { xL + loopGain * tapL, xR + loopGain * tapR };

        mix.next();
        const auto dryGain = mix.dryGain(), wetGain = mix.wetGain();

        left[i] = xL * dryGain + tapL * wetGain;

        if (right != nullptr)
            right[i] = xR * dryGain + tapR * wetGain;

        line.advance();
    }
}

std::unique_ptr<CppModuleProcessor> createProcessor()
{
    return std::make_unique<Processor>();
}

} // namespace Quorvex::CppFx::SimpleDelay
