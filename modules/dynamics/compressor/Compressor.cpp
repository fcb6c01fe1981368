#include "modules/dynamics/compressor/Compressor.h"

#include "modules/api/ParameterRows.h"
#include "modules/dsp/ReferenceRate.h"

#include <iterator>
#include <limits>

namespace Quorvex::CppFx::Compressor
{

const CppModuleParameterRow parameterRows[numParameters] {
    list ("compressor/mode", "Mode", { "Peak", "Rms" }).order (8),
    slider ("compressor/mix", "Mix", "%").range (0.0, 100.0, 0.01).defaultValue (100.0).order (6),
    slider ("compressor/outputGain", "Output Gain", "dB").range (-24.0, 24.0, 0.01).order (7),
    slider ("compressor/inputGain", "Input Gain", "dB").range (-24.0, 24.0, 0.01).order (0),
    slider ("compressor/lookahead", "Lookahead", "ms")
        .range (0.0, 10.0, 0.01)
        .order (10)
        .styleKey ("valueBox")
        .latencyRole (CppModuleLatencyRole::lookaheadMs),
    slider ("compressor/release", "Release", "ms")
        .range (1.0, 3000.0, 0.01)
        .defaultValue (30.0)
        .order (5)
        .skewCentre (500.0),
    slider ("compressor/attack", "Attack", "ms").range (0.0, 1000.0, 0.1).order (4).skewCentre (5.0),
    slider ("compressor/threshold", "Threshold", "dB")
        .range (-60.0, 0.0, 0.01)
        .order (2)
        .styleKey ("sliderVertical")
        .skewCentre (-18.0),
    slider ("compressor/knee", "Knee", "dB").range (0.0, 24.0, 0.01).order (9).skewCentre (4.0),
    slider ("compressor/ratio", "Ratio", ":1").range (1.0, 100.0, 0.01).defaultValue (4.0).order (1).skewCentre (4.0),
    toggle ("compressor/dsp_sidechaintoggle/enableSidechain", "Enable Sidechain").order (-1),
    slider ("compressor/stereoLink", "Stereo Link", "%")
        .range (0.0, 100.0, 1.0)
        .defaultValue (100.0)
        .order (11)
        .styleKey ("knob"),
    toggle ("compressor/autoMakeup", "Auto Make-up").order (-1).hidden(),
};

namespace
{
    inline double decibelsToGain (double db) noexcept { return std::pow (10.0, db / 20.0); }
}

//==============================================================================
void AutoMakeup::update (double level, double reduction, double threshold, double knee, double ratio) noexcept
{
    phase = 0;
    gain = target;

    // The power is shared between the two steps either side of the level, by nearness.
    // While the make-up is young, an onset the smoother has not caught up with counts at its
    // own level.
    const auto held = levelFor (level, reduction, threshold, knee, ratio);
    const auto detected = level > 0.0 ? 20.0 * std::log10 (level) : -1000.0;
    const auto position = (periodsHeard < youngPeriods ? std::max (detected, held) : held) - lowestDb;

    if (position >= 0.0 && std::isfinite (position))
    {
        const auto b = (size_t) std::min (position, (double) (numBins - 2));
        const auto share = std::min (position - (double) b, 1.0);
        const auto lower = (1.0 - share) * pending / scale, upper = share * pending / scale;
        weights[b] += lower;
        weights[b + 1] += upper;
        whole += lower + upper;
        left += lower * kept[b] + upper * kept[b + 1];

        if (pending > 0.0 && periodsHeard < youngPeriods)
            ++periodsHeard;
    }

    pending = 0.0;
    scale *= forget;

    // While the settings move, the curve follows them once every few periods: the
    // make-up glides over far longer than that, and settings at rest are reached exactly.
    const auto curveChanged = ++periodsSinceCurve >= curvePeriods
                           && (threshold != curveThreshold || knee != curveKnee || ratio != curveRatio);

    if (curveChanged)
    {
        periodsSinceCurve = 0;
        curveThreshold = threshold;
        curveKnee = knee;
        curveRatio = ratio;
        fillKept (threshold, knee, ratio);
    }

    const auto renewScale = scale < renewScaleBelow;

    if (renewScale)
    {
        for (auto& w : weights)
            w *= scale;

        scale = 1.0;
    }

    if (curveChanged || renewScale)
        recount();

    // Through a long silence the weights fall together; before they become too small
    // to divide, they start again and the make-up holds.
    if (whole * scale < 1.0e-30)
    {
        weights.fill (0.0);
        whole = left = 0.0;
        scale = 1.0;
        periodsHeard = 0;
    }
    else if (left > 0.0)
    {
        // Followed in dB with a short time constant, so the make-up never steps.
        makeupDb +=
            follow * (10.0 * std::log10 (std::clamp (whole / left, 1.0, std::pow (10.0, 0.1 * maximumDb))) - makeupDb);
        target = std::pow (10.0, 0.05 * makeupDb);
    }

    step = (target - gain) / period;
}

void AutoMakeup::fillKept (double threshold, double knee, double ratio) noexcept
{
    const auto halfWidth = 0.5 * kneeWidthDecibels (knee);
    const auto perStep = std::pow (10.0, 0.1 * (1.0 / std::max (ratio, 1.0e-6) - 1.0));
    size_t b = 0;

    for (; b < (size_t) numBins; ++b)
    {
        const auto levelDb = lowestDb + (double) b;
        const auto over = levelDb - threshold;

        if (over <= -halfWidth)
        {
            kept[b] = 1.0;
            continue;
        }

        kept[b] = std::pow (10.0, 0.1 * staticCurveDecibels (levelDb, threshold, knee, ratio));

        if (over >= halfWidth && std::isfinite (perStep))
            break;
    }

    if (b < (size_t) numBins)
        for (auto k = kept[b++]; b < (size_t) numBins; ++b)
            kept[b] = k *= perStep;
}

void AutoMakeup::recount() noexcept
{
    // Four partial sums each, so the additions need not wait for one another.
    static_assert (numBins % 4 == 0);
    double wholes[4] {}, lefts[4] {};

    for (size_t b = 0; b < (size_t) numBins; b += 4)
        for (size_t i = 0; i < 4; ++i)
        {
            wholes[i] += weights[b + i];
            lefts[i] += weights[b + i] * kept[b + i];
        }

    whole = (wholes[0] + wholes[1]) + (wholes[2] + wholes[3]);
    left = (lefts[0] + lefts[1]) + (lefts[2] + lefts[3]);
}

int rmsWindowLengthFor (double sampleRate) noexcept
{
    return std::max (1, Dsp::ReferenceRate::wholeSamples (rmsWindowLength, sampleRate));
}

//==============================================================================
Processor::Processor()
    : StoredValueModule (ModuleType::compressor, parameterRows, ChannelLayout { 4, 3, true, 2, 3 },
                         standardOversampling)
{
    // Sized for the default rate now, so that a process call before any prepare (or
    // after a reset) never allocates.
    maxLookaheadSamples = maximumLookaheadSamplesFor (sampleRate);
    delayLength = maxLookaheadSamples + 4;
    delayLine.assign ((size_t) (delayLength * delayChannels), 0.0);
    rmsLeft.clear (rmsWindowLengthFor (sampleRate));
    rmsRight.clear (rmsWindowLengthFor (sampleRate));
}

bool Processor::getOutputParameterInfo (int index, CppModuleOutputParameterInfo* info) const
{
    if (info == nullptr)
        return false;

    clearModuleRecord (*info);

    struct Output
    {
        const char* id;
        const char* name;
        int32_t secondary, group, channel;
    };
    static constexpr Output outputs[] {
        { "gainReduction", "Gain Reduction", 0, -1, gainReductionChannel },
        { "gainReduction_left", "Left", 1, 0, -1 },
        { "gainReduction_right", "Right", 1, 0, -1 },
    };

    if (index < 0 || index >= (int) std::size (outputs))
        return false;

    const auto& output = outputs[index];
    copyModuleText (info->paramId, output.id);
    copyModuleText (info->name, output.name);
    info->isSecondaryMeter = output.secondary;
    info->meterGroup = output.group;
    info->channel = output.channel;
    return true;
}

//==============================================================================
double Processor::DecibelGain::operator() (double decibels) noexcept
{
    if (! (decibels == lastDecibels))
    {
        lastDecibels = decibels;
        gain = decibelsToGain (decibels);
    }

    return gain;
}

__attribute__ ((noinline)) double Processor::restingQuietAmplitude() noexcept
{
    const auto threshold = thresholdRamp.getTargetValue();
    const auto kneeWidth = kneeWidthDecibels (kneeRamp.getTargetValue());

    if (! (threshold == quietThreshold && kneeWidth == quietKneeWidth))
    {
        quietThreshold = threshold;
        quietKneeWidth = kneeWidth;
        quietAmplitudeAtRest = Dsp::kneeStartAmplitude (threshold, kneeWidth);
    }

    return quietAmplitudeAtRest;
}

void Processor::setRampTarget (int index) noexcept
{
    switch (index)
    {
        case inputGainIndex: inputGainRamp.setTarget (inputGainFor (values[inputGainIndex])); break;
        case outputGainIndex: outputGainRamp.setTarget (outputGainFor (values[outputGainIndex])); break;
        case thresholdIndex: thresholdRamp.setTarget (values[thresholdIndex]); break;
        case kneeIndex: kneeRamp.setTarget (values[kneeIndex]); break;
        case ratioIndex: ratioRamp.setTarget (values[ratioIndex]); break;
        case mixIndex: mixRamp.setTarget (values[mixIndex] * 0.01); break;
        case sidechainIndex: sidechainRamp.setTarget (sidechainOn ? 1.0 : 0.0); break;
        case stereoLinkIndex: stereoLinkRamp.setTarget (values[stereoLinkIndex] * 0.01); break;
        case lookaheadIndex: lookaheadRamp.setTarget ((double) lookaheadSamples); break;
        case autoMakeupIndex: autoMakeupRamp.setTarget (values[autoMakeupIndex] >= 0.5 ? 1.0 : 0.0); break;
        default: break;
    }
}

void Processor::initialise()
{
    maxLookaheadSamples = maximumLookaheadSamplesFor (sampleRate);
    lookaheadSamples = lookaheadSamplesFor (values[lookaheadIndex], sampleRate, maxLookaheadSamples);

    // The line's length depends on the rate only: a lazy re-initialisation at the
    // stored rate finds it the right size and does not allocate.
    const auto newLength = maxLookaheadSamples + 4;

    if (newLength != delayLength)
    {
        delayLength = newLength;
        delayLine.assign ((size_t) (delayLength * delayChannels), 0.0);
    }
    else
    {
        std::fill (delayLine.begin(), delayLine.end(), 0.0);
    }

    delayWritePosition = 0;

    rmsLeft.clear (rmsWindowLengthFor (sampleRate));
    rmsRight.clear (rmsWindowLengthFor (sampleRate));
    peakLeft = peakRight = sumEnvelope = 0.0;
    presence = {};
    linkedSmoother = leftSmoother = rightSmoother = {};
    blockOverall = blockLeft = blockRight = 0.0;
    autoMakeup.prepare (sampleRate);

    for (auto* ramp : { &inputGainRamp, &outputGainRamp, &thresholdRamp, &kneeRamp, &ratioRamp, &mixRamp,
                        &sidechainRamp, &stereoLinkRamp, &lookaheadRamp, &autoMakeupRamp })
        ramp->prepare (sampleRate, 0.0);

    inputGainRamp.setCurrentAndTarget (decibelsToGain (values[inputGainIndex]));
    outputGainRamp.setCurrentAndTarget (decibelsToGain (values[outputGainIndex]));
    thresholdRamp.setCurrentAndTarget (values[thresholdIndex]);
    kneeRamp.setCurrentAndTarget (values[kneeIndex]);
    ratioRamp.setCurrentAndTarget (values[ratioIndex]);
    mixRamp.setCurrentAndTarget (values[mixIndex] * 0.01);
    sidechainRamp.setCurrentAndTarget (sidechainOn ? 1.0 : 0.0);
    stereoLinkRamp.setCurrentAndTarget (values[stereoLinkIndex] * 0.01);
    lookaheadRamp.setCurrentAndTarget ((double) lookaheadSamples);
    autoMakeupRamp.setCurrentAndTarget (values[autoMakeupIndex] >= 0.5 ? 1.0 : 0.0);
}

void Processor::parameterChanged (int index, double value, double)
{
    if (index == sidechainIndex)
        sidechainOn = value >= 0.5;

    if (index == lookaheadIndex)
        lookaheadSamples = lookaheadSamplesFor (value, sanitiseSampleRate (sampleRate), maxLookaheadSamples);

    if (initialised)
        setRampTarget (index);
}

void Processor::publishOutputValues() noexcept
{
    const auto publish = [] (double v) { return std::isfinite (v) ? std::min (v, 0.0) : 0.0; };
    outputParameterValues[0] = publish (blockOverall);
    outputParameterValues[1] = publish (blockLeft);
    outputParameterValues[2] = publish (blockRight);
}

//==============================================================================
void Processor::process (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
    {
        publishOutputValues();
        return;
    }

    // The ramps' targets are set where they change: by initialise() from the stored values,
    // then by parameterChanged() for each new value.
    initialiseIfNeeded (numSamples);

    auto* left = channels[0];
    auto* right = numChannels >= 2 ? channels[1] : nullptr;

    if (left == nullptr && right == nullptr)
    {
        publishOutputValues();
        return;
    }

    // Channel 2 is both the left sidechain input and the gain-reduction output: each
    // sample's sidechain value is read before its reduction is written there.
    auto* sidechainLeft = numChannels >= 3 ? channels[2] : nullptr;
    auto* sidechainRight = numChannels >= 4 ? channels[3] : nullptr;
    auto* reductionOut = sidechainLeft;

    const auto rate = sanitiseSampleRate (sampleRate);
    const auto attackSamples = std::max (std::max (values[attackIndex] * rate * 0.001, 0.0), 1.0);
    const auto releaseSamples = std::max (std::max (values[releaseIndex] * rate * 0.001, 0.0), 1.0);
    const auto peakReleasePerSample = 1.0 / std::max (rate * 0.002, 1.0);
    const auto sumReleasePerSample = 1.0 / std::max (rate * 0.004, 1.0);
    const auto presenceSteps = std::max (std::trunc (rate * 0.004), 1.0);
    const bool rmsMode = values[modeIndex] >= 0.5;
    const bool makeupRunning = autoMakeupRamp.isRamping() || autoMakeupRamp.getTargetValue() > 0.0;

    // While threshold and knee stand still, levels below the knee skip the logarithm.
    const auto quietAmplitude = thresholdRamp.isRamping() || kneeRamp.isRamping() ? -1.0 : restingQuietAmplitude();

    const auto reductionFor = [&] (double amplitude, double threshold, double knee, double ratio) noexcept {
        return amplitude <= quietAmplitude
                 ? 0.0
                 : staticCurveDecibels (Dsp::levelDecibels (amplitude), threshold, knee, ratio);
    };

    // A new target starts a segment from where the value is: over the release towards
    // less reduction, over the attack (scaled by the signal presence) towards more.
    const auto smooth = [attackSamples, releaseSamples] (Dsp::LinearSegment& smoother, double target,
                                                         double presenceNow) noexcept {
        return smoother.track (target, [&] (double newTarget, double current) {
            return newTarget > current ? releaseSamples : std::max (presenceNow * attackSamples, 1.0);
        });
    };

    double minOverall = 0.0, minLeft = 0.0, minRight = 0.0;
    double lastLeft = 0.0, lastRight = 0.0;

    const auto followPeak = [peakReleasePerSample] (double& envelope, double x) noexcept {
        return envelope = Dsp::followPeak (envelope, std::abs (x), peakReleasePerSample);
    };

    // The block runs in chunks, each in passes over its samples: the detector and the
    // controls, the levels, the static curve (its logarithms independent of each other),
    // then the smoothing, the gains, the delay line and the output, sample by sample. Each sample sees the same operations in the same order as one sample at
    // a time would give it.
    constexpr int chunk = 64;
    double inputL[chunk], inputR[chunk], inputGains[chunk], links[chunk], levelsL[chunk], levelsR[chunk];
    double thresholds[chunk], knees[chunk], ratios[chunk], presences[chunk], outputGains[chunk], mixes[chunk];
    double linkedTargets[chunk], ownTargetsL[chunk], ownTargetsR[chunk], detectorL[chunk], detectorR[chunk];
    int delays[chunk];

    for (int start = 0; start < numSamples; start += chunk)
    {
        const auto length = std::min (chunk, numSamples - start);

        for (int j = 0; j < length; ++j)
        {
            const auto i = start + j;
            const auto xL = left != nullptr ? left[i] : right[i];
            const auto xR = right != nullptr ? right[i] : xL;

            const auto gIn = inputGainRamp.getNextValue();
            const auto s = sidechainRamp.getNextValue();
            const auto cL = sidechainLeft != nullptr ? sidechainLeft[i] : 0.0;
            const auto cR = sidechainRight != nullptr ? sidechainRight[i] : cL;

            // Detector: the input-gained main signal blended into the (unscaled) sidechain.
            // A non-finite value is taken as silence, so it cannot poison the detector.
            const auto gainedL = gIn * xL, gainedR = gIn * xR;
            auto dL = gainedL + s * (cL - gainedL);
            auto dR = gainedR + s * (cR - gainedR);
            detectorL[j] = std::isfinite (dL) ? dL : 0.0;
            detectorR[j] = std::isfinite (dR) ? dR : 0.0;

            inputL[j] = xL;
            inputR[j] = xR;
            inputGains[j] = gIn;
            links[j] = stereoLinkRamp.getNextValue();
            thresholds[j] = thresholdRamp.getNextValue();
            knees[j] = kneeRamp.getNextValue();
            ratios[j] = ratioRamp.getNextValue();
            outputGains[j] = outputGainRamp.getNextValue();
            mixes[j] = mixRamp.getNextValue();
        }

        if (lookaheadRamp.isRamping())
            for (int j = 0; j < length; ++j)
                delays[j] = (int) std::lround (lookaheadRamp.getNextValue());
        else
            std::fill_n (delays, length, (int) std::lround (lookaheadRamp.getTargetValue()));

        if (rmsMode)
        {
            Dsp::pushRunAndLevels (rmsLeft, rmsRight, detectorL, detectorR, levelsL, levelsR, length);
        }
        else
        {
            for (int j = 0; j < length; ++j)
            {
                levelsL[j] = followPeak (peakLeft, detectorL[j]);
                levelsR[j] = followPeak (peakRight, detectorR[j]);
            }
        }

        // Signal presence: rises over 4 ms once anything is heard, falls once the sum
        // envelope has died away. It shortens the attack at the onset of a signal.
        for (int j = 0; j < length; ++j)
        {
            const auto v = std::abs (detectorL[j] + detectorR[j]);
            sumEnvelope = Dsp::followPeak (sumEnvelope, v, sumReleasePerSample);

            const auto p = sumEnvelope > 0.0 ? 1.0 : 0.0;
            presence.track (p, [presenceSteps] (double, double) { return presenceSteps; });
            presences[j] = presence.current;
        }

        for (int j = 0; j < length; ++j)
        {
            linkedTargets[j] = reductionFor (std::max (levelsL[j], levelsR[j]), thresholds[j], knees[j], ratios[j]);

            if (links[j] < 1.0)
            {
                ownTargetsL[j] = reductionFor (levelsL[j], thresholds[j], knees[j], ratios[j]);
                ownTargetsR[j] = reductionFor (levelsR[j], thresholds[j], knees[j], ratios[j]);
            }
        }

        for (int j = 0; j < length; ++j)
        {
            const auto k = links[j];
            const auto linked = smooth (linkedSmoother, linkedTargets[j], presences[j]);
            double reductionL, reductionR;

            if (k >= 1.0)
            {
                leftSmoother.holdAt (linkedSmoother);
                rightSmoother.holdAt (linkedSmoother);
                reductionL = reductionR = linked;
            }
            else
            {
                const auto ownL = smooth (leftSmoother, ownTargetsL[j], presences[j]);
                const auto ownR = smooth (rightSmoother, ownTargetsR[j], presences[j]);
                reductionL = k * linked + (1.0 - k) * ownL;
                reductionR = k * linked + (1.0 - k) * ownR;
            }

            const auto gainL = Dsp::gainForDecibels (reductionL);
            const auto gainR = reductionR == reductionL ? gainL : Dsp::gainForDecibels (reductionR);

            const auto i = start + j;
            const auto xL = inputL[j], xR = inputR[j];
            const auto gainedL = inputGains[j] * xL, gainedR = inputGains[j] * xR;
            const auto reduction = std::min (reductionL, reductionR);

            // Lookahead: both the dry and the processed path come out of the line, so the
            // gain leads the audio by the delay and the mix never combines two delays.
            const auto delay = delays[j];
            auto* frame = delayLine.data() + delayWritePosition * delayChannels;
            double dryL = xL, dryR = xR, wetL = gainedL, wetR = gainedR;

            if (delay > 0 && delay < delayLength)
            {
                auto readPosition = delayWritePosition - delay;

                if (readPosition < 0)
                    readPosition += delayLength;

                const auto* delayed = delayLine.data() + readPosition * delayChannels;
                dryL = delayed[0];
                dryR = delayed[1];
                wetL = delayed[2];
                wetR = delayed[3];
            }

            frame[0] = xL;
            frame[1] = xR;
            frame[2] = gainedL;
            frame[3] = gainedR;

            if (++delayWritePosition >= delayLength)
                delayWritePosition = 0;

            auto gOut = outputGains[j];
            const auto m = mixes[j];

            if (makeupRunning)
            {
                const auto power = wetL * wetL + wetR * wetR;
                const auto makeup = autoMakeup.next (power, std::max (levelsL[j], levelsR[j]), reduction, thresholds[j],
                                                     knees[j], ratios[j]);
                gOut *= 1.0 + autoMakeupRamp.getNextValue() * (makeup - 1.0);
            }

            if (left != nullptr)
                left[i] = dryL + m * (gainL * wetL * gOut - dryL);

            if (right != nullptr)
                right[i] = dryR + m * (gainR * wetR * gOut - dryR);

            if (reductionOut != nullptr)
                reductionOut[i] = reduction;

            minOverall = std::min (minOverall, reduction);
            minLeft = std::min (minLeft, reductionL);
            minRight = std::min (minRight, reductionR);
            lastLeft = reductionL;
            lastRight = reductionR;
        }
    }

    if (reductionOut != nullptr)
    {
        blockOverall = minOverall;
        blockLeft = minLeft;
        blockRight = minRight;
    }
    else
    {
        blockOverall = std::min (lastLeft, lastRight);
        blockLeft = lastLeft;
        blockRight = lastRight;
    }

    publishOutputValues();
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::Compressor
