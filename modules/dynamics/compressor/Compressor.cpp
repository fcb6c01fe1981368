/*
 * Compresses a stereo signal by a reduction worked out from the signal itself or a sidechain, with
 * look-ahead, stereo link, mix and automatic make-up. parameterChanged aims the ramps of the
 * gliding controls, settingsForBlock reads the other values, and process runs each chunk through
 * readControls, measureLevels, findTargets and applyReduction in that order, as each pass reads
 * what earlier ones filled in. Detectors, smoothers, ramps and the delay line are members, so they
 * carry on across chunks and blocks until initialise clears them. AutoMakeup gathers signal power
 * by level and turns it into a gliding gain.
 */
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
    // A new period starts here. The gain is set to the target it was heading for, so rounding in
    // the steps towards it cannot build up from period to period.
    phase = 0;
    gain = target;

    // The power is shared between the two steps either side of the level, by nearness.
    // While the make-up is young, an onset the smoother has not caught up with counts at its
    // own level.
    const auto held = levelFor (level, reduction, threshold, knee, ratio);
    // Zero has no logarithm, so silence counts as -1000 dB, and the larger of it and the held
    // level is what a young make-up uses.
    const auto detected = level > 0.0 ? 20.0 * std::log10 (level) : -1000.0;
    const auto position = (periodsHeard < youngPeriods ? std::max (detected, held) : held) - lowestDb;

    // A level under the table's lowest step adds no weight, and neither does one that is not
    // finite; the power gathered for it is dropped below all the same.
    if (position >= 0.0 && std::isfinite (position))
    {
        // One bin is 1 dB wide. A position of 42.25 gives bin 42 and a share of 0.25, so bin 42
        // takes 75 % of the power and bin 43 takes 25 %. The limit of numBins - 2 keeps bin + 1
        // inside the table, and the share's limit of 1 puts louder levels wholly into the last
        // bin.
        const auto bin = (size_t) std::min (position, (double) (numBins - 2));
        const auto share = std::min (position - (double) bin, 1.0);
        // Weights are stored divided by scale, so that lowering scale fades all older weights at
        // once without touching the table. With scale at 0.5, a power of 1 is stored as 2 and
        // still counts as 1.
        const auto lower = (1.0 - share) * pending / scale, upper = share * pending / scale;
        weights[bin] += lower;
        weights[bin + 1] += upper;
        whole += lower + upper;
        // The running sums are kept in step with the table here, which makes a full recount
        // necessary only when the curve or the scale changes.
        left += lower * kept[bin] + upper * kept[bin + 1];

        if (pending > 0.0 && periodsHeard < youngPeriods)
            ++periodsHeard;
    }

    pending = 0.0;
    scale *= forget;

    // While the settings move, the curve follows them once every few periods: the
    // make-up glides over far longer than that, and settings at rest are reached exactly.
    const auto curveChanged = ++periodsSinceCurve >= curvePeriods
                           && (threshold != curveThreshold || knee != curveKnee || ratio != curveRatio);

    // The counter goes up every period and is cleared only here, so after a long rest the first
    // change is taken up at once, while a moving control costs one new table per curvePeriods.
    if (curveChanged)
    {
        periodsSinceCurve = 0;
        curveThreshold = threshold;
        curveKnee = knee;
        curveRatio = ratio;
        fillKept (threshold, knee, ratio);
    }

    const auto renewScale = scale < renewScaleBelow;

    // Multiplying the scale into the weights and setting it back to 1 leaves their real values
    // unchanged, but keeps the division by scale above from growing without bound.
    if (renewScale)
    {
        for (auto& w : weights)
            w *= scale;

        scale = 1.0;
    }

    // Both sums were built from the old curve or the old scale, so they no longer match the table
    // and have to be added up again.
    if (curveChanged || renewScale)
        recount();

    // Through a long silence the weights fall together; before they become too small
    // to divide, they start again and the make-up holds.
    if (whole * scale < 1.0e-30)
    {
        // With periodsHeard back at 0 the make-up counts as young again, so the next onset is
        // placed by its own level. makeupDb and target are left alone, which is what holds the
        // gain.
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
        // whole / left is the inverse of the average power the curve lets through. If half of it
        // is left, the ratio is 2, makeupDb heads for 3.01 dB, and the gain that belongs to it is
        // 1.41. The lower clamp of 1 means the make-up never aims below 0 dB.
        target = std::pow (10.0, 0.05 * makeupDb);
    }

    // Spreads the change evenly, so that period steps lead from the present gain to the target.
    step = (target - gain) / period;
}

// Fills kept with the share of power the static curve leaves at each 1 dB step: 1 below the knee,
// the full formula through it, and a running product above it, where the curve is a straight line
// in dB and each step multiplies by the same factor.
void AutoMakeup::fillKept (double threshold, double knee, double ratio) noexcept
{
    const auto halfWidth = 0.5 * kneeWidthDecibels (knee);
    // At a ratio of 4 each further dB of level adds 0.75 dB of reduction, a power factor of 0.841.
    // A ratio near 0 makes this factor infinite, and the finite check below then keeps the loop on
    // the full formula.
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

        // Leaves b at the first step past the knee with its value already worked out, as the
        // starting point of the product below.
        if (over >= halfWidth && std::isfinite (perStep))
            break;
    }

    // Skipped when the loop above ran to the end, since b is then numBins and kept is complete.
    if (b < (size_t) numBins)
        for (auto k = kept[b++]; b < (size_t) numBins; ++b)
            kept[b] = k *= perStep;
}

// Adds up whole and left from the table itself, which also removes the rounding error that the
// running additions in update have gathered.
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
    // The window is never shorter than one sample, however low the rate.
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
    // The line is a few frames longer than the longest look-ahead, so that delay stays below
    // delayLength. Each frame holds delayChannels values side by side, hence the product in the
    // size.
    delayLength = maxLookaheadSamples + 4;
    delayLine.assign ((size_t) (delayLength * delayChannels), 0.0);
    rmsLeft.clear (rmsWindowLengthFor (sampleRate));
    rmsRight.clear (rmsWindowLengthFor (sampleRate));
}

bool Processor::getOutputParameterInfo (int index, CppModuleOutputParameterInfo* info) const
{
    if (info == nullptr)
        return false;

    // Cleared before the index is checked, so a caller with an index out of range gets false and
    // an emptied record.
    clearModuleRecord (*info);

    struct Output
    {
        const char* id;
        const char* name;
        int32_t secondary, group, channel;
    };
    // The order has to match publishOutputValues, which writes the overall, left and right
    // reduction to values 0, 1 and 2.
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
    // The power is worked out only for a new level. A NaN never equals the stored one, so it is
    // computed each time.
    if (! (decibels == lastDecibels))
    {
        lastDecibels = decibels;
        gain = decibelsToGain (decibels);
    }

    return gain;
}

// Gives the amplitude at which the knee starts, kept until threshold or knee width changes. It is
// worked out from the ramps' targets, so it holds only while both ramps stand still;
// settingsForBlock checks that before it calls.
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

// Aims the ramp that belongs to a parameter, with percentages turned into 0 to 1 and switches into
// 0 or 1. Mode, attack and release have no ramp and fall to the default, because settingsForBlock
// reads them afresh for each block. The look-ahead and sidechain cases use members that
// parameterChanged has to update first.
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
    // Worked out again from the stored milliseconds, since the same time is a different number of
    // samples at a new rate.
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

    // The ramps are placed on the stored values rather than aimed at them, so processing starts at
    // the settings and does not glide up from the 0 given to prepare.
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
    // This and the look-ahead below are kept up to date even before the first initialise, which
    // takes the sidechain switch from sidechainOn and not from values.
    if (index == sidechainIndex)
        sidechainOn = value >= 0.5;

    if (index == lookaheadIndex)
        lookaheadSamples = lookaheadSamplesFor (value, sanitiseSampleRate (sampleRate), maxLookaheadSamples);

    // Before initialisation the ramps have no rate yet; initialise places them itself from the
    // stored values.
    if (initialised)
        setRampTarget (index);
}

void Processor::publishOutputValues() noexcept
{
    // Reductions are 0 or negative, so a positive value is shown as 0, and so is one that is not
    // finite.
    const auto publish = [] (double v) { return std::isfinite (v) ? std::min (v, 0.0) : 0.0; };
    outputParameterValues[0] = publish (blockOverall);
    outputParameterValues[1] = publish (blockLeft);
    outputParameterValues[2] = publish (blockRight);
}

//==============================================================================
Processor::BlockSettings Processor::settingsForBlock() noexcept
{
    BlockSettings settings;
    const auto rate = sanitiseSampleRate (sampleRate);
    // Times become sample counts of at least 1: an attack of 10 ms at 48 kHz is 480 samples, and
    // one of 0 ms is a single sample.
    settings.attackSamples = std::max (std::max (values[attackIndex] * rate * 0.001, 0.0), 1.0);
    settings.releaseSamples = std::max (std::max (values[releaseIndex] * rate * 0.001, 0.0), 1.0);
    // A fall over about 2 ms, 1/96 per sample at 48 kHz; the sum envelope below takes twice as
    // long.
    settings.peakReleasePerSample = 1.0 / std::max (rate * 0.002, 1.0);
    settings.sumReleasePerSample = 1.0 / std::max (rate * 0.004, 1.0);
    settings.presenceSteps = std::max (std::trunc (rate * 0.004), 1.0);
    settings.rmsMode = values[modeIndex] >= 0.5;
    // Stays true while the ramp fades the make-up out, so switching it off does not jump. Once the
    // ramp rests at 0, the whole make-up is skipped.
    settings.makeupRunning = autoMakeupRamp.isRamping() || autoMakeupRamp.getTargetValue() > 0.0;

    // While threshold and knee stand still, levels below the knee skip the logarithm.
    settings.quietAmplitude = thresholdRamp.isRamping() || kneeRamp.isRamping() ? -1.0 : restingQuietAmplitude();
    return settings;
}

// Gives the static curve's reduction for one level. Up to quietAmplitude that is 0 dB without a
// logarithm; the -1 set while threshold or knee is moving turns the shortcut off, because a
// magnitude is never below 0.
__attribute__ ((always_inline)) inline double
Processor::BlockSettings::reductionFor (double amplitude, double threshold, double knee, double ratio) const noexcept
{
    return amplitude <= quietAmplitude ? 0.0
                                       : staticCurveDecibels (Dsp::levelDecibels (amplitude), threshold, knee, ratio);
}

__attribute__ ((always_inline)) inline double
Processor::BlockSettings::smooth (Dsp::LinearSegment& smoother, double target, double presenceNow) const noexcept
{
    // A new target starts a segment from where the value is: over the release towards
    // less reduction, over the attack (scaled by the signal presence) towards more.
    return smoother.track (target, [&] (double newTarget, double current) {
        // Reductions are negative, so a larger target means letting go. An attack of 480 samples
        // at a presence of 0.25 runs over 120, and at a presence of 0 over the minimum of 1.
        return newTarget > current ? releaseSamples : std::max (presenceNow * attackSamples, 1.0);
    });
}

// Takes the input and each control for a whole chunk into arrays, advancing the control ramps once
// per sample. At least one main channel has to be there, which process checks; a missing one is
// replaced by the other. The sidechain is copied here too, before applyReduction writes its output
// over the same buffer.
__attribute__ ((always_inline)) inline void Processor::readControls (Chunk& chunk, const Channels& io, int start,
                                                                     int length) noexcept
{
    for (int j = 0; j < length; ++j)
    {
        const auto i = start + j;
        const auto xL = io.left != nullptr ? io.left[i] : io.right[i];
        const auto xR = io.right != nullptr ? io.right[i] : xL;

        const auto inputGain = inputGainRamp.getNextValue();
        const auto sidechainShare = sidechainRamp.getNextValue();
        const auto sidechainL = io.sidechainLeft != nullptr ? io.sidechainLeft[i] : 0.0;
        const auto sidechainR = io.sidechainRight != nullptr ? io.sidechainRight[i] : sidechainL;

        // Detector: the input-gained main signal blended into the (unscaled) sidechain.
        // A non-finite value is taken as silence, so it cannot poison the detector.
        const auto gainedL = inputGain * xL, gainedR = inputGain * xR;
        // A share of 0 leaves the gained main signal, 1 leaves the sidechain alone, and values
        // between them cross-fade while the switch is ramping.
        auto detectedL = gainedL + sidechainShare * (sidechainL - gainedL);
        auto detectedR = gainedR + sidechainShare * (sidechainR - gainedR);
        chunk.detectorL[j] = std::isfinite (detectedL) ? detectedL : 0.0;
        chunk.detectorR[j] = std::isfinite (detectedR) ? detectedR : 0.0;

        chunk.inputL[j] = xL;
        chunk.inputR[j] = xR;
        chunk.inputGains[j] = inputGain;
        chunk.links[j] = stereoLinkRamp.getNextValue();
        chunk.thresholds[j] = thresholdRamp.getNextValue();
        chunk.knees[j] = kneeRamp.getNextValue();
        chunk.ratios[j] = ratioRamp.getNextValue();
        chunk.outputGains[j] = outputGainRamp.getNextValue();
        chunk.mixes[j] = mixRamp.getNextValue();
    }

    // The delay is a whole number of samples, so a moving look-ahead is rounded for each sample,
    // while one at rest needs a single conversion for the chunk.
    if (lookaheadRamp.isRamping())
        for (int j = 0; j < length; ++j)
            chunk.delays[j] = (int) std::lround (lookaheadRamp.getNextValue());
    else
        std::fill_n (chunk.delays, length, (int) std::lround (lookaheadRamp.getTargetValue()));
}

__attribute__ ((always_inline)) inline void Processor::measureLevels (Chunk& chunk, int length,
                                                                      const BlockSettings& settings) noexcept
{
    // Only the chosen detector advances; the other one's state stays as it is.
    if (settings.rmsMode)
    {
        Dsp::pushRunAndLevels (rmsLeft, rmsRight, chunk.detectorL, chunk.detectorR, chunk.levelsL, chunk.levelsR,
                               length);
    }
    else
    {
        const auto release = settings.peakReleasePerSample;

        for (int j = 0; j < length; ++j)
        {
            // The peaks are members as well as array entries, so the next chunk goes on from the
            // last sample of this one.
            chunk.levelsL[j] = peakLeft = Dsp::followPeak (peakLeft, std::abs (chunk.detectorL[j]), release);
            chunk.levelsR[j] = peakRight = Dsp::followPeak (peakRight, std::abs (chunk.detectorR[j]), release);
        }
    }

    // Signal presence: rises over 4 ms once anything is heard, falls once the sum
    // envelope has died away. It shortens the attack at the onset of a signal.
    const auto presenceSteps = settings.presenceSteps;

    for (int j = 0; j < length; ++j)
    {
        const auto sum = std::abs (chunk.detectorL[j] + chunk.detectorR[j]);
        sumEnvelope = Dsp::followPeak (sumEnvelope, sum, settings.sumReleasePerSample);

        const auto heard = sumEnvelope > 0.0 ? 1.0 : 0.0;
        // The number of steps is the same in both directions, 192 at 48 kHz.
        presence.track (heard, [presenceSteps] (double, double) { return presenceSteps; });
        chunk.presences[j] = presence.current;
    }
}

__attribute__ ((always_inline)) inline void Processor::findTargets (Chunk& chunk, int length,
                                                                    const BlockSettings& settings) noexcept
{
    // The static curve, its logarithms independent of each other.
    for (int j = 0; j < length; ++j)
    {
        // The linked target follows the louder of the two channels, so both can be turned down by
        // the same amount.
        chunk.linkedTargets[j] = settings.reductionFor (std::max (chunk.levelsL[j], chunk.levelsR[j]),
                                                        chunk.thresholds[j], chunk.knees[j], chunk.ratios[j]);

        // At a full link the channels' own targets are not worked out, and their entries keep old
        // values. applyReduction reads them only under the same condition, so the two tests have
        // to stay alike.
        if (chunk.links[j] < 1.0)
        {
            chunk.ownTargetsL[j] =
                settings.reductionFor (chunk.levelsL[j], chunk.thresholds[j], chunk.knees[j], chunk.ratios[j]);
            chunk.ownTargetsR[j] =
                settings.reductionFor (chunk.levelsR[j], chunk.thresholds[j], chunk.knees[j], chunk.ratios[j]);
        }
    }
}

__attribute__ ((always_inline)) inline Processor::Frame Processor::passThroughLookahead (const Frame& input,
                                                                                         int delay) noexcept
{
    // Both the dry and the processed path come out of the line, so the gain leads the audio
    // by the delay and the mix never combines two delays.
    auto* frame = delayLine.data() + delayWritePosition * delayChannels;
    // With no delay the frame comes straight back. The same happens for a delay the line cannot
    // hold, which keeps the read position inside the buffer.
    auto output = input;

    if (delay > 0 && delay < delayLength)
    {
        // In a line of 484 frames, write position 3 and a delay of 10 give -7, which wraps round
        // to 477.
        auto readPosition = delayWritePosition - delay;

        if (readPosition < 0)
            readPosition += delayLength;

        const auto* delayed = delayLine.data() + readPosition * delayChannels;
        output = { delayed[0], delayed[1], delayed[2], delayed[3] };
    }

    // The order of the four values has to match the one they are read back in above.
    frame[0] = input.dryL;
    frame[1] = input.dryR;
    frame[2] = input.wetL;
    frame[3] = input.wetR;

    if (++delayWritePosition >= delayLength)
        delayWritePosition = 0;

    return output;
}

// Smooths the reductions, turns them into gains and writes the output of a chunk. It goes sample
// by sample because smoothers, delay line and make-up all depend on the sample before.
__attribute__ ((always_inline)) inline void Processor::applyReduction (const Chunk& chunk, const Channels& io,
                                                                       int start, int length,
                                                                       const BlockSettings& settings,
                                                                       BlockReductions& reductions) noexcept
{
    for (int j = 0; j < length; ++j)
    {
        const auto link = chunk.links[j];
        const auto linked = settings.smooth (linkedSmoother, chunk.linkedTargets[j], chunk.presences[j]);
        double reductionL, reductionR;

        if (link >= 1.0)
        {
            // While fully linked, the channels' own smoothers shadow the linked one, so that
            // lowering the link later starts them from the reduction in force and causes no jump.
            leftSmoother.holdAt (linkedSmoother);
            rightSmoother.holdAt (linkedSmoother);
            reductionL = reductionR = linked;
        }
        else
        {
            const auto ownL = settings.smooth (leftSmoother, chunk.ownTargetsL[j], chunk.presences[j]);
            const auto ownR = settings.smooth (rightSmoother, chunk.ownTargetsR[j], chunk.presences[j]);
            // The link blends in dB: at 50 %, a linked reduction of -6 dB and an own one of -2 dB
            // give -4 dB.
            reductionL = link * linked + (1.0 - link) * ownL;
            reductionR = link * linked + (1.0 - link) * ownR;
        }

        const auto gainL = Dsp::gainForDecibels (reductionL);
        // Equal reductions, as at a full link, share one gain and save the second conversion.
        const auto gainR = reductionR == reductionL ? gainL : Dsp::gainForDecibels (reductionR);

        const auto i = start + j;
        const auto xL = chunk.inputL[j], xR = chunk.inputR[j];
        // The deeper of the two channels is what the meter, the reduction output and the make-up
        // get.
        const auto reduction = std::min (reductionL, reductionR);
        const auto delayed =
            passThroughLookahead ({ xL, xR, chunk.inputGains[j] * xL, chunk.inputGains[j] * xR }, chunk.delays[j]);

        auto outputGain = chunk.outputGains[j];
        const auto mix = chunk.mixes[j];

        if (settings.makeupRunning)
        {
            // The power is taken after the input gain and the delay but before the reduction, so
            // the make-up can compare it with what the curve leaves of it.
            const auto power = delayed.wetL * delayed.wetL + delayed.wetR * delayed.wetR;
            const auto makeup = autoMakeup.next (power, std::max (chunk.levelsL[j], chunk.levelsR[j]), reduction,
                                                 chunk.thresholds[j], chunk.knees[j], chunk.ratios[j]);
            // With the ramp at 0 the factor is 1 and at 1 it is the full make-up, so switching it
            // fades in or out.
            outputGain *= 1.0 + autoMakeupRamp.getNextValue() * (makeup - 1.0);
        }

        // The dry path carries neither input nor output gain: a mix of 0 gives the delayed input,
        // and 1 gives the processed signal alone.
        if (io.left != nullptr)
            io.left[i] = delayed.dryL + mix * (gainL * delayed.wetL * outputGain - delayed.dryL);

        if (io.right != nullptr)
            io.right[i] = delayed.dryR + mix * (gainR * delayed.wetR * outputGain - delayed.dryR);

        if (io.reductionOut != nullptr)
            io.reductionOut[i] = reduction;

        reductions.minOverall = std::min (reductions.minOverall, reduction);
        reductions.minLeft = std::min (reductions.minLeft, reductionL);
        reductions.minRight = std::min (reductions.minRight, reductionR);
        reductions.lastLeft = reductionL;
        reductions.lastRight = reductionR;
    }
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    // A call without anything to process publishes the last block's reductions again and leaves
    // the state untouched.
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
    {
        publishOutputValues();
        return;
    }

    // The ramps' targets are set where they change: by initialise() from the stored values,
    // then by parameterChanged() for each new value.
    initialiseIfNeeded (numSamples);

    Channels io;
    io.left = channels[0];
    io.right = numChannels >= 2 ? channels[1] : nullptr;

    if (io.left == nullptr && io.right == nullptr)
    {
        publishOutputValues();
        return;
    }

    // Channel 2 is both the left sidechain input and the gain-reduction output: each
    // sample's sidechain value is read before its reduction is written there.
    io.reductionOut = numChannels >= 3 ? channels[2] : nullptr;
    io.sidechainLeft = io.reductionOut;
    io.sidechainRight = numChannels >= 4 ? channels[3] : nullptr;

    const auto settings = settingsForBlock();
    BlockReductions reductions;

    // The block runs in chunks, each in passes over its samples: the detector and the
    // controls, the levels, the static curve, then the smoothing, the gains, the delay line
    // and the output, sample by sample. Each sample sees the same operations in the same
    // order as one sample at a time would give it.
    Chunk chunk;

    for (int start = 0; start < numSamples; start += Chunk::size)
    {
        const auto length = std::min (Chunk::size, numSamples - start);
        readControls (chunk, io, start, length);
        measureLevels (chunk, length, settings);
        findTargets (chunk, length, settings);
        applyReduction (chunk, io, start, length, settings, reductions);
    }

    // With a reduction output the meters get the deepest values of the block; without one they get
    // the values at its last sample.
    if (io.reductionOut != nullptr)
    {
        blockOverall = reductions.minOverall;
        blockLeft = reductions.minLeft;
        blockRight = reductions.minRight;
    }
    else
    {
        blockOverall = std::min (reductions.lastLeft, reductions.lastRight);
        blockLeft = reductions.lastLeft;
        blockRight = reductions.lastRight;
    }

    publishOutputValues();
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::Compressor
