#include "modules/dynamics/deesser/Deesser.h"

#include "modules/api/ParameterRows.h"
#include "modules/dsp/CpuFeatures.h"
#include "modules/dsp/Decibels.h"
#include "modules/dsp/LevelDetector.h"
#include "modules/dsp/SamplePairMath.h"

#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <initializer_list>
#include <type_traits>

// The AVX2 build takes the levels and gains four lanes wide, all inlined into it: no call
// passes those lanes between builds, which this ABI warning is about.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace Quorvex::CppFx::Deesser
{

const CppModuleParameterRow parameterRows[numParameters] {
    toggle ("clipper/monitor", "Monitor", { "off", "on" }).order (5),
    slider ("clipper/frequency", "Frequency", "Hz").range (1000.0, 16000.0, 1.0).defaultValue (3000.0).order (6),
    slider ("clipper/responseTime", "Response Time", "%").range (0.0, 100.0, 1.0).order (3),
    slider ("clipper/deesser/range", "Range", "dB").range (-18.0, 0.0, 0.01).defaultValue (-8.0).order (2),
    slider ("clipper/deesser/threshold", "Threshold", "dB")
        .range (-60.0, 0.0, 0.01)
        .defaultValue (-20.0)
        .order (0)
        .styleKey ("sliderVertical"),
    list ("clipper/deesser/mode", "Mode", { "Classic", "Full Range" }).order (4),
    slider ("clipper/deesser/fullRangeFrequency", "Full Freq", "Hz")
        .range (20.0, 20000.0, 1.0)
        .defaultValue (3000.0)
        .order (6)
        .skewCentre (700.0),
    list ("clipper/deesser/focusType", "Focus Type", { "High Focus", "Low Focus", "Wide Band", "Narrow Band" }).order (7),
    toggle ("clipper/deesser/relativeThreshold", "Relative Threshold").order (-1).hidden(),
    toggle ("clipper/deesser/holdLevel", "Hold Level").order (-1).hidden(),
};

namespace
{
    double millisecondsToSamples (double ms, double rate) noexcept
    {
        const auto samples = ms * rate * 0.001;
        return samples > 0.0 ? samples : 0.0;
    }

    /** Whether two values are the same to the bit (so -0 is not 0, and a NaN is itself). */
    bool sameBits (double a, double b) noexcept
    {
        std::uint64_t x, y;
        std::memcpy (&x, &a, sizeof (x));
        std::memcpy (&y, &b, sizeof (y));
        return x == y;
    }
}

Processor::Processor() noexcept
    : StoredValueModule (ModuleType::deesser, parameterRows, ChannelLayout { 2, 3 })
{
    wantedSettings = getDetectorSettings();
    updateTimings();
    updateSwitches();
}

bool Processor::getParameterInfo (int index, CppModuleParameterInfo* info) const
{
    if (! TableModule::getParameterInfo (index, info))
        return false;

    if (index == modeIndex)
    {
        appendVisibilityList (info, { "clipper/frequency" });
        appendVisibilityList (info, { "clipper/deesser/fullRangeFrequency", "clipper/deesser/focusType" });
    }

    return true;
}

//==============================================================================
void Processor::initialise()
{
    wantedSettings = getDetectorSettings();
    updateTimings();

    detectorState = {};

    sumEnvelope = 0.0;
    programmeLevel.prepare (sampleRate);
    levelHold.prepare (sampleRate);
    signalPresence = {};
    reduction = {};
    blockMinimum = 0.0;

    // Every prepare starts the threshold and range from 0 dB and the peak's Q from its
    // floor, so a loud first block is turned down gradually.
    const auto rampSteps = sampleRate * rampMilliseconds * 0.001;
    for (auto* ramp : { &thresholdRamp, &rangeRamp, &presenceQRamp })
        ramp->jumpTo (0.0);

    thresholdRamp.start (values[thresholdIndex], rampSteps);
    rangeRamp.start (values[rangeIndex], rampSteps);
    presenceQRamp.start (1.0, rampSteps);

    designed = { -1.0, -1, -1 };
    designedQ = -1.0;
    designCountdown = -1;
    designSettled = false;
    heldGainKnown = false;
}

void Processor::parameterChanged (int index, double value, double)
{
    if (index == modeIndex || index == frequencyIndex || index == fullRangeFrequencyIndex || index == focusTypeIndex)
    {
        wantedSettings = getDetectorSettings();
        designSettled = designIsSettled();
    }
    else if (index == responseTimeIndex)
        updateTimings();
    else if (index == monitorIndex || index == relativeThresholdIndex || index == holdLevelIndex)
        updateSwitches();

    if (! initialised)
        return;

    const auto rampSteps = sampleRate * rampMilliseconds * 0.001;

    if (index == rangeIndex)
        rangeRamp.start (value, rampSteps);
    else if (index == thresholdIndex)
        thresholdRamp.start (value, rampSteps);
}

//==============================================================================
Processor::DetectorSettings Processor::getDetectorSettings() const noexcept
{
    const bool fullRange = std::round (values[modeIndex]) > 0.0;
    return { fullRange ? values[fullRangeFrequencyIndex] : values[frequencyIndex],
             fullRange ? 1 : 0,
             std::clamp ((int) std::round (values[focusTypeIndex]), 0, 3) };
}

void Processor::updateTimings() noexcept
{
    const auto responsePercent = values[responseTimeIndex];
    timings.attackSamples = millisecondsToSamples (attackMsForResponse (responsePercent), sampleRate);
    timings.releaseLength = Dsp::StepCount::of (std::max (millisecondsToSamples (releaseMsForResponse (responsePercent), sampleRate), 1.0));
    timings.fullAttackLength = Dsp::StepCount::of (std::max (timings.attackSamples, 1.0));
    timings.sumRelease = Dsp::StepCount::of (std::max (sampleRate * 0.004, 1.0));
    timings.channelReleaseFactor = 1.0 / std::max (sampleRate * 0.002, 1.0);
}

void Processor::updateSwitches() noexcept
{
    switches.monitor = values[monitorIndex] >= 0.5;
    switches.relative = values[relativeThresholdIndex] >= 0.5;
    switches.holding = values[holdLevelIndex] >= 0.5 && ! switches.monitor;
}

bool Processor::designIsSettled() const noexcept
{
    return ! presenceQRamp.isMoving() && presenceQRamp.current == designedQ && wantedSettings.frequency == designed.frequency
        && wantedSettings.fullRange == designed.fullRange && wantedSettings.focus == designed.focus;
}

void Processor::updateDesign (const DetectorSettings& wanted, double peakQ) noexcept
{
    // After a design, further changes wait for the interval (see designIntervalSamples).
    if (designCountdown > 0)
    {
        --designCountdown;
        return;
    }

    const auto stages = designDetector (wanted.frequency, wanted.fullRange != 0, wanted.focus, peakQ,
                                        sanitiseSampleRate (sampleRate));

    for (int s = 0; s < 3; ++s)
        design[s] = Dsp::Biquad::CoefficientsPair::both (stages.stages[s]);

    designed = wanted;
    designedQ = peakQ;
    designCountdown = designIntervalSamples;
    ++numDesigns;
}

bool useAvx2Build = Dsp::processorHasAvx2();

// Inlined into the builds below.
template <bool fourLanes, bool settledOnly>
__attribute__ ((always_inline)) inline void Processor::processBlock (double** channels, int numChannels, int numSamples) noexcept
{
    const auto publish = [this] {
        outputParameterValues[0] = std::isfinite (blockMinimum) ? std::min (blockMinimum, 0.0) : 0.0;
    };

    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return publish();

    initialiseIfNeeded (numSamples);

    // A block that starts with the detector design settled keeps it to its end. One with a
    // design on its way (the first 10 ms after a prepare, or a change of the detector's
    // settings) goes to the build with one-sample steps, so that the build for all the
    // other blocks carries none of them, only the runs.
    if constexpr (settledOnly)
        if (! designSettled)
            return processAvx2Stepping (channels, numChannels, numSamples);

    double* outLeft = channels[0];
    double* outRight = numChannels >= 2 ? channels[1] : nullptr;
    double* reductionOut = numChannels >= 3 ? channels[gainReductionChannel] : nullptr;

    if (outLeft == nullptr && outRight == nullptr)
        return publish();

    // A missing input channel reads as silence: one zero read with a stride of 0. Both
    // lanes are then loaded the same way with no test per sample, and the compiler builds
    // the pair in registers (a pair assembled from two conditional loads went through the
    // stack in halves and was read back whole, stalling every sample).
    static constexpr double silence = 0.0;
    const double* inLeft = outLeft != nullptr ? outLeft : &silence;
    const double* inRight = outRight != nullptr ? outRight : &silence;
    const int leftStride = outLeft != nullptr ? 1 : 0;
    const int rightStride = outRight != nullptr ? 1 : 0;

    // What the response time and the rate give, worked out when either changes.
    // The reduction's lengths are read only where a new target starts a segment, from
    // where they are kept.
    const auto& attackSamples = timings.attackSamples;
    const auto& releaseLength = timings.releaseLength;
    const auto& fullAttackLength = timings.fullAttackLength;
    const auto sumRelease = timings.sumRelease;
    const auto sumReleaseFactor = sumRelease.perStep;
    const Dsp::SamplePair channelRelease { timings.channelReleaseFactor, timings.channelReleaseFactor };
    const bool monitor = switches.monitor;
    const bool relative = switches.relative;
    const auto settings = wantedSettings;

    // While the threshold holds still, a peak at or under it needs no logarithm: its
    // level cannot be over the threshold. The threshold's amplitude is worked out again
    // only when the threshold has moved.
    // A threshold relative to the programme's level moves with it, and is never steady.
    const bool thresholdSteady = ! relative && thresholdRamp.remaining <= 0.0;

    if (thresholdSteady && ! (thresholdRamp.current == steadyThresholdDb))
    {
        steadyThresholdDb = thresholdRamp.current;
        steadyThresholdPeak = Dsp::decibelsToGain (steadyThresholdDb);
    }

    const auto thresholdPeak = thresholdSteady ? steadyThresholdPeak : 0.0;

    // The followers' state is worked on in locals through the block. The rest is worked on
    // where it is, and the passes whose per-sample loops keep some of it (the detector's
    // stages, the reduction's segment beside the reduction channel's writes, which could
    // alias it) take that into locals of their own for each run.
    auto& state = detectorState;
    auto envelopes = state.envelopes;
    auto sumEnv = sumEnvelope;
    auto presenceSegment = signalPresence;
    auto& thresholds = thresholdRamp;
    auto& ranges = rangeRamp;
    auto& peakQs = presenceQRamp;
    const auto& detector = design;
    auto& programme = programmeLevel;
    auto& hold = levelHold;
    const bool holding = switches.holding;
    auto minimum = 0.0;

    // A run of samples goes in passes, its inputs and detector outputs in `inputs` and
    // `detected`: the detector, the followers, then the targets, the reduction's segment,
    // and the gains and outputs, so that the recursions, logarithms and exponentials of a
    // run do not wait for each other. Each value is computed from the same values in the
    // same order as sample by sample.
    constexpr int runLength = 64;
    Dsp::SamplePair inputs[runLength], detected[runLength];
    double runThreshold[runLength], runRange[runLength], runPresence[runLength], runPeak[runLength],
        runApplied[runLength], runGain[runLength];

    // The levels and gains of a run go a vector of lanes at a time: four in the AVX2 build,
    // two in the plain one, lane by lane the same arithmetic (lanes past the run's end read
    // 0 and are not kept).
    using Lanes = std::conditional_t<fourLanes, Dsp::SampleQuad, Dsp::SamplePair>;
    constexpr int width = fourLanes ? 4 : 2;

    // A threshold or range whose ramp is at rest when the block starts stays at rest to its
    // end, on its value, which the ramp set from its target as it landed (the same bits):
    // the runs read that one value instead of an array filled with it.
    Lanes steadyThresholds;

    for (int k = 0; k < width; ++k)
        steadyThresholds[k] = thresholdRamp.current;

    const bool rangeSteady = rangeRamp.remaining <= 0.0;
    const auto steadyRange = rangeRamp.current;

    const auto lanesAt = [](const double* values, int j, int run) __attribute__ ((always_inline))
    {
        Lanes lanes {};

        if (run - j >= width)
            std::memcpy (&lanes, values + j, sizeof (lanes));
        else
            for (int k = 0; k < run - j; ++k)
                lanes[k] = values[j + k];

        return lanes;
    };

    // One value over a run: over the whole array, a few whole-vector stores with no loop and
    // no odd end to finish one at a time (values past the run's end are not read), but one
    // store for a one-sample step.
    const auto fillRun = [](double* values, int run, double value) __attribute__ ((always_inline))
    {
        if (run == 1)
            values[0] = value;
        else
            std::fill (values, values + runLength, value);
    };

    const auto storeLanes = [](Lanes lanes, double* values, int j, int run) __attribute__ ((always_inline))
    {
        if (run - j >= width)
            std::memcpy (values + j, &lanes, sizeof (lanes));
        else
            for (int k = 0; k < run - j; ++k)
                values[j + k] = lanes[k];
    };

    using LaneMask = decltype (Lanes {} == Lanes {});

    const auto anyLane = [](LaneMask mask) __attribute__ ((always_inline))
    {
        auto any = mask[0];

        for (int k = 1; k < width; ++k)
            any |= mask[k];

        return any != 0;
    };

    // A test over a whole run (of at least one vector), a vector at a time: the last vector
    // ends on the run's end, over lanes of the one before where the run is not a multiple of
    // the width (what a test or a maximum finds twice it finds once), so that no lane past
    // the end is read and no odd end is taken one at a time.
    const auto overRun = [](const double* values, int run, const auto& visit) __attribute__ ((always_inline))
    {
        const auto at = [values](int j) __attribute__ ((always_inline))
        {
            Lanes lanes;
            std::memcpy (&lanes, values + j, sizeof (lanes));
            return lanes;
        };

        for (int j = 0; j + width <= run; j += width)
            visit (at (j));

        if (run % width != 0)
            visit (at (run - width));
    };

    // The followers over the detector outputs of a run, with or without the flush of the
    // channels' envelopes; true when every envelope stayed a normal double, and only then
    // does a run without the flush keep its states.
    const auto followDetector = [&] (auto flushing, int run) {
        constexpr bool flush = decltype (flushing)::value;
        const auto startSum = sumEnv;
        const auto startPresence = presenceSegment;
        auto e = envelopes;
        constexpr auto smallestNormal = std::numeric_limits<double>::min();
        const Dsp::SamplePair smallestNormals { smallestNormal, smallestNormal };
        Dsp::SamplePairMask normal { -1, -1 };

        for (int j = 0; j < run; ++j)
        {
            const auto d = detected[j];

            // Whether anything is there at all: after a while of digital silence the next
            // onset is caught with a shorter attack.
            const auto sum = std::abs (d[0] + d[1]);

            sumEnv = Dsp::followPeak (sumEnv, sum, sumReleaseFactor);

            if (sumEnv < smallestNormal)
                sumEnv = 0.0;

            runPresence[j] = presenceSegment.track (sumEnv > 0.0 ? 1.0 : 0.0,
                                                    [sumRelease] (double, double) { return sumRelease; });

            // Per channel, a peak follower that jumps up and falls back over 2 ms.
            const auto level = Dsp::absolute (d);
            const auto next = Dsp::select (e >= level, e + (level - e) * channelRelease, level);

            if constexpr (flush)
            {
                e = Dsp::flushSubnormals (next);
            }
            else
            {
                e = next;
                normal &= (Dsp::absolute (next) >= smallestNormals);
            }

            runPeak[j] = std::max (e[0], e[1]);
        }

        const auto allNormal = normal[0] != 0 && normal[1] != 0;

        if (flush || allNormal)
        {
            envelopes = e;
        }
        else
        {
            sumEnv = startSum;
            presenceSegment = startPresence;
        }

        return allNormal;
    };

    // Inlined, like the block's work itself, so that it is built for AVX2 in that build.
    const auto reduceRun = [&](int first, int run) __attribute__ ((always_inline))
    {
        // The reduction each peak asks for (the peak's slot holds it from here on): none
        // while the threshold holds still and no peak of the run is over it (no logarithm
        // is needed to tell). The largest peak is taken as std::max takes it from 0 on (a
        // NaN is passed by, and only a larger value replaces the one held), in each lane and
        // then over the lanes: the same value, whichever lane finds it.
        auto largestPeak = 0.0;

        if (run < width)
        {
            for (int j = 0; j < run; ++j)
                largestPeak = std::max (largestPeak, runPeak[j]);
        }
        else
        {
            Lanes largest {};
            const auto keepLargest = [&largest](Lanes peak) __attribute__ ((always_inline))
            {
                largest = peak > largest ? peak : largest;
            };

            overRun (runPeak, run, keepLargest);

            for (int k = 0; k < width; ++k)
                largestPeak = std::max (largestPeak, largest[k]);
        }

        auto underThreshold = thresholdSteady && largestPeak <= thresholdPeak;

        // A moving threshold: no peak is over it where none reaches a hair under its lowest
        // point (so the logarithm could not put one over it either).
        if (relative)
        {
            auto lowestThreshold = runThreshold[0];

            for (int j = 1; j < run; ++j)
                lowestThreshold = std::min (lowestThreshold, runThreshold[j]);

            underThreshold = largestPeak <= Dsp::gainForDecibels (lowestThreshold - 1.0e-6);
        }

        if (underThreshold)
            fillRun (runPeak, run, 0.0);

        // Whether any target is other than 0 (a NaN would be). A lane past the run's end has a
        // peak of 0, under any threshold (-999 dB), and asks for none.
        LaneMask targets {};

        for (int j = 0; j < run && ! underThreshold; j += width)
        {
            const auto peak = lanesAt (runPeak, j, run);
            const auto over = Dsp::levelDecibels (peak) - (thresholdSteady ? steadyThresholds : lanesAt (runThreshold, j, run));
            auto target = Dsp::select (over > 0.0, reductionPerDbOver * over, Lanes {});

            if (thresholdSteady)
                target = Dsp::select (peak <= thresholdPeak, Lanes {}, target);

            storeLanes (target, runPeak, j, run);
            targets |= target != 0.0;
        }

        const auto noTarget = ! anyLane (targets);

        auto atRest = true;

        // The applied reductions go straight to the reduction channel where there is one.
        auto* const appliedOut = reductionOut != nullptr ? reductionOut + first : runApplied;

        // With no reduction asked for and none left, the smoothing stays on its target.
        const auto smoothingAtRest = noTarget && ! reduction.isMoving() && reduction.target == 0.0;

        if (smoothingAtRest)
            reduction.current = reduction.target;

        const auto restingReduction = reduction.current;

        for (int j = 0; j < run && smoothingAtRest; ++j)
        {
            const auto smoothed = restingReduction;
            const auto applied = smoothed > 0.0 ? 0.0 : std::max (rangeSteady ? steadyRange : runRange[j], smoothed);
            appliedOut[j] = applied;
            minimum = std::min (minimum, applied);
            atRest = atRest && applied == 0.0;
        }

        // The segment is worked on in a local over the run: the reduction channel could
        // alias it, which would make the compiler store and reload it on every sample.
        auto reductionSegment = reduction;

        for (int j = 0; j < run && ! smoothingAtRest; ++j)
        {
            const auto presence = runPresence[j];
            const auto smoothed = reductionSegment.track (runPeak[j], [&] (double newTarget, double current) {
                if (newTarget > current)
                    return releaseLength;

                // The attack is shortened while signal presence is below 1.
                return presence == 1.0 ? fullAttackLength
                                       : Dsp::StepCount::of (std::max (presence * attackSamples, 1.0));
            });

            const auto applied = smoothed > 0.0 ? 0.0 : std::max (rangeSteady ? steadyRange : runRange[j], smoothed);
            appliedOut[j] = applied;
            minimum = std::min (minimum, applied);
            atRest = atRest && applied == 0.0;
        }

        if (! smoothingAtRest)
            reduction = reductionSegment;

        // No reduction anywhere in the run: every gain is exactly 1, and the channels
        // (processed in place) already hold their outputs, unless the level is held.
        if (atRest && ! monitor && ! holding)
            return;

        // One exponential for a run whose reduction stands still (at rest, or held at the
        // range), else one per sample.
        auto steady = true;

        if (run < width)
        {
            for (int j = 1; j < run; ++j)
                steady = steady && appliedOut[j] == appliedOut[0];
        }
        else
        {
            // The first value against itself too: unequal only where it is a NaN, and then
            // so is the second.
            const auto first = appliedOut[0];
            LaneMask moved {};
            const auto compare = [&moved, first ](Lanes applied) __attribute__ ((always_inline))
            {
                moved |= applied != first;
            };

            overRun (appliedOut, run, compare);
            steady = ! anyLane (moved);
        }

        // A reduction held from run to run (at the range) keeps the gain worked out for it.
        if (steady)
        {
            const auto held = appliedOut[0];

            if (! (heldGainKnown && sameBits (held, heldReductionDb)))
            {
                heldReductionDb = held;
                heldReductionGain = Dsp::gainForDecibels (Lanes {} + held)[0];
                heldGainKnown = true;
            }

            fillRun (runGain, run, heldReductionGain);
        }

        for (int j = 0; j < run && ! steady; j += width)
            storeLanes (Dsp::gainForDecibels (lanesAt (appliedOut, j, run)), runGain, j, run);

        for (int j = 0; j < run; ++j)
        {
            auto y = (monitor ? detected[j] : inputs[j]) * runGain[j];

            if (holding)
            {
                const auto x = inputs[j];
                y = y * hold.next (x[0] * x[0] + x[1] * x[1], y[0] * y[0] + y[1] * y[1]);
            }

            if (outLeft != nullptr) outLeft[first + j] = y[0];
            if (outRight != nullptr) outRight[first + j] = y[1];
        }
    };

    // The detector over a run, with or without the flush of subnormal outputs; true when
    // every output of every stage was a normal double, and only then are the stages'
    // states kept. The states are worked on in locals of their own, which the compiler
    // keeps in registers rather than storing and reloading them every sample.
    const auto runDetector = [&] (auto flushing, int first, int run) {
        constexpr bool flush = decltype (flushing)::value;
        const auto stageStep = [] (Dsp::Biquad::DirectFormIPair& stage, Dsp::SamplePair x,
                                   const Dsp::Biquad::CoefficientsPair& c) {
            return flush ? stage.processFlushingSubnormals (x, c) : stage.process (x, c);
        };

        // Each run reads the states where they are kept: the compiler would otherwise share
        // the reads between the run without the flush and the one with it, and keep the
        // states it read on the stack through the first for the second.
        auto* stages = state.stages;
        asm volatile(""
                     : "+r"(stages));
        auto stage0 = stages[0], stage1 = stages[1], stage2 = stages[2];
        constexpr auto largest = std::numeric_limits<double>::max();
        Dsp::SamplePair smallest { largest, largest };

        const auto* coefficients = detector;

        for (int j = 0; j < run; ++j)
        {
            // The coefficients are read where they are used, from where they are kept: the
            // compiler would otherwise load them all ahead of the loop and, short of
            // registers, copy them to the stack on every run.
            asm volatile(""
                         : "+r"(coefficients));

            const auto k = first + j;
            const Dsp::SamplePair x { inLeft[k * leftStride], inRight[k * rightStride] };
            inputs[j] = x;
            const auto d0 = stageStep (stage0, x, coefficients[0]);
            const auto d1 = stageStep (stage1, d0, coefficients[1]);
            const auto d2 = stageStep (stage2, d1, coefficients[2]);
            detected[j] = d2 * detectorScale;

            smallest = _mm_min_pd (Dsp::absolute (d0), smallest);
            smallest = _mm_min_pd (Dsp::absolute (d1), smallest);
            smallest = _mm_min_pd (Dsp::absolute (d2), smallest);
        }

        // The minimum passes a NaN by, but a NaN output stays in its stage's recursion to
        // the end of the run: it shows in the last output.
        constexpr auto smallestNormal = std::numeric_limits<double>::min();
        const auto lastOutputs = stage0.y1 + stage1.y1 + stage2.y1;
        const auto allNormal = smallest[0] >= smallestNormal && smallest[1] >= smallestNormal
                            && lastOutputs[0] == lastOutputs[0] && lastOutputs[1] == lastOutputs[1];

        if (flush || allNormal)
        {
            stages[0] = stage0;
            stages[1] = stage1;
            stages[2] = stage2;
        }

        return allNormal;
    };

    for (int i = 0; i < numSamples;)
    {
        // With the design settled (the peak's Q at rest on what it was designed for), the
        // detector runs over a whole run on its own, its three recursions overlapping.
        if (settledOnly || designIsSettled())
        {
            const auto run = std::min (runLength, numSamples - i);

            // While no stage puts out a value under the smallest normal double (nor 0),
            // the flush of subnormal outputs changes nothing, and the run goes without it:
            // the flush lengthens each stage's recursion by a compare and two masks. A run
            // that meets such a value is worked out again from its starting states with
            // the flush, and so are the runs after it until every output is normal again.
            if (! detectorNearZero)
                detectorNearZero = ! runDetector (std::false_type {}, i, run);

            if (detectorNearZero)
                detectorNearZero = ! runDetector (std::true_type {}, i, run);

            // The same for the envelopes' flush.
            if (! envelopesNearZero)
                envelopesNearZero = ! followDetector (std::false_type {}, run);

            if (envelopesNearZero)
                envelopesNearZero = ! followDetector (std::true_type {}, run);

            // A ramp at rest gives its value, then its target from the next sample on (they
            // are the same once it has landed); the peak's Q is at rest here.
            const auto takeRun = [run, &fillRun] (Dsp::LinearSegment& ramp, double* values) {
                if (ramp.isMoving())
                {
                    for (int j = 0; j < run; ++j)
                        values[j] = ramp.take();

                    return;
                }

                // The run is filled and its first value put back: a fill from the first
                // value on has no odd start to finish one at a time.
                fillRun (values, run, ramp.target);
                values[0] = ramp.current;
                ramp.current = ramp.target;
            };

            if (! thresholdSteady)
                takeRun (thresholds, runThreshold);

            if (! rangeSteady)
                takeRun (ranges, runRange);

            if (relative)
                for (int j = 0; j < run; ++j)
                    runThreshold[j] += programme.next (inputs[j][0], inputs[j][1]);
            peakQs.current = peakQs.target;

            reduceRun (i, run);
            i += run;
            continue;
        }

        // While the design may change, one sample at a time.
        inputs[0] = Dsp::SamplePair { inLeft[i * leftStride], inRight[i * rightStride] };
        runThreshold[0] = thresholds.take();
        runRange[0] = ranges.take();

        if (relative)
            runThreshold[0] += programme.next (inputs[0][0], inputs[0][1]);
        const auto peakQ = peakQs.take();

        if (peakQ != designedQ || settings.frequency != designed.frequency
            || settings.fullRange != designed.fullRange || settings.focus != designed.focus)
        {
            updateDesign (settings, peakQ);
        }

        detected[0] = state.detect (inputs[0], detector);
        followDetector (std::true_type {}, 1);
        reduceRun (i, 1);
        ++i;
    }

    // A stage without input whose outputs are under -300 dB is at rest. Only a stage whose
    // last input was 0 in a lane can be: while every stage has input in both, none is.
    const Dsp::SamplePair zero {};
    const auto noInput = (state.stages[0].x1 == zero) | (state.stages[1].x1 == zero) | (state.stages[2].x1 == zero);

    if (noInput[0] != 0 || noInput[1] != 0)
        for (auto& stage : state.stages)
            stage.settleIfAtRest (1.0e-15);

    state.envelopes = envelopes;
    sumEnvelope = sumEnv;
    signalPresence = presenceSegment;
    blockMinimum = minimum;

    // Only a block that may step the design can settle it.
    if constexpr (! settledOnly)
        designSettled = designIsSettled();

    publish();
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
#if defined(__x86_64__)
    if (useAvx2Build)
        return processAvx2 (channels, numChannels, numSamples);
#endif

    processPlain (channels, numChannels, numSamples);
}

void Processor::processPlain (double** channels, int numChannels, int numSamples) noexcept
{
    processBlock<false> (channels, numChannels, numSamples);
}

#if defined(__x86_64__)
// The same arithmetic in the same order: AVX2 alone brings no fused multiply-add, only the
// three-operand forms, which spare the register copies of the recursions.
__attribute__ ((target ("avx2"))) void Processor::processAvx2 (double** channels, int numChannels, int numSamples) noexcept
{
    processBlock<true, true> (channels, numChannels, numSamples);
}

__attribute__ ((target ("avx2"), noinline)) void Processor::processAvx2Stepping (double** channels, int numChannels, int numSamples) noexcept
{
    processBlock<true> (channels, numChannels, numSamples);
}
#endif

double Processor::getLargestStateMagnitude() const noexcept
{
    auto largest = std::max (std::abs (sumEnvelope), std::abs (reduction.current));

    const auto largestOf = [&] (Dsp::SamplePair v) { largest = std::max ({ largest, std::abs (v[0]), std::abs (v[1]) }); };
    largestOf (detectorState.envelopes);

    for (const auto& stage : detectorState.stages)
        for (const auto v : { stage.x1, stage.x2, stage.y1, stage.y2 })
            largestOf (v);

    return largest;
}

std::unique_ptr<CppModuleProcessor> createProcessor()
{
    return std::make_unique<Processor>();
}

} // namespace Quorvex::CppFx::Deesser
