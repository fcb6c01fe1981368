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
    list ("clipper/deesser/focusType", "Focus Type", { "High Focus", "Low Focus", "Wide Band", "Narrow Band" })
        .order (7),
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

    /** The AVX2 build where the processor has it, else the plain one: asked once, when the
        first de-esser is made. */
    Processor::Build fastestBuild() noexcept
    {
        static const auto build = Dsp::processorHasAvx2() ? Processor::Build::avx2 : Processor::Build::plain;
        return build;
    }

    /** The presence peak's Q once it has risen: after every prepare it rises to this from 0
        over the ramp. */
    constexpr double risenPeakQ = 1.0;

    /** A switch's stored value is on from this up. */
    constexpr double switchOnFrom = 0.5;

    /** The release of the sum of the detector's channels, in seconds: also how long the
        signal's presence takes to rise or fall. */
    constexpr double sumReleaseSeconds = 0.004;

    /** The release of each channel's peak envelope, in seconds. */
    constexpr double channelReleaseSeconds = 0.002;
}

Processor::Processor() noexcept
    : StoredValueModule (ModuleType::deesser, parameterRows, ChannelLayout { 2, 3 }),
      build (fastestBuild())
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
    presenceQRamp.start (risenPeakQ, rampSteps);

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
    return { fullRange ? values[fullRangeFrequencyIndex] : values[frequencyIndex], fullRange ? 1 : 0,
             std::clamp ((int) std::round (values[focusTypeIndex]), (int) highFocus, (int) narrowBand) };
}

void Processor::updateTimings() noexcept
{
    const auto responsePercent = values[responseTimeIndex];
    timings.attackSamples = millisecondsToSamples (attackMsForResponse (responsePercent), sampleRate);
    timings.releaseLength =
        Dsp::StepCount::of (std::max (millisecondsToSamples (releaseMsForResponse (responsePercent), sampleRate), 1.0));
    timings.fullAttackLength = Dsp::StepCount::of (std::max (timings.attackSamples, 1.0));
    timings.sumRelease = Dsp::StepCount::of (std::max (sampleRate * sumReleaseSeconds, 1.0));
    timings.channelReleaseFactor = 1.0 / std::max (sampleRate * channelReleaseSeconds, 1.0);
}

void Processor::updateSwitches() noexcept
{
    switches.monitor = values[monitorIndex] >= switchOnFrom;
    switches.relative = values[relativeThresholdIndex] >= switchOnFrom;
    switches.holding = values[holdLevelIndex] >= switchOnFrom && ! switches.monitor;
}

bool Processor::designIsSettled() const noexcept
{
    return ! presenceQRamp.isMoving() && presenceQRamp.current == designedQ
        && wantedSettings.frequency == designed.frequency && wantedSettings.fullRange == designed.fullRange
        && wantedSettings.focus == designed.focus;
}

void Processor::updateDesign (DetectorSettings wanted, double peakQ) noexcept
{
    // After a design, further changes wait for the interval (see designIntervalSamples).
    if (designCountdown > 0)
    {
        --designCountdown;
        return;
    }

    const auto stages =
        designDetector (wanted.frequency, wanted.fullRange != 0, wanted.focus, peakQ, sanitiseSampleRate (sampleRate));

    for (int s = 0; s < 3; ++s)
        design[s] = Dsp::Biquad::CoefficientsPair::both (stages.stages[s]);

    designed = wanted;
    designedQ = peakQ;
    designCountdown = designIntervalSamples;
    ++numDesigns;
}

//==============================================================================
// The block's work. A block goes in runs of samples, each in passes over the run: the
// detector, the followers, the threshold and range, then the reductions the peaks ask for,
// their smoothing, the gains and the cut, so that the recursions, logarithms and
// exponentials of a run do not wait for each other. Each value is computed from the same
// values in the same order as sample by sample. Every step is inlined into the block's
// build, so that it is built for AVX2 in that build.

namespace
{
    /** The most samples a run takes through each pass. */
    constexpr int runLength = 64;

    /** Under the smallest normal double a value is subnormal. */
    constexpr auto smallestNormal = std::numeric_limits<double>::min();

    /** A stage without input whose outputs are under this (-300 dB) is at rest. */
    constexpr double stageRestLevel = 1.0e-15;

    /** The hair (in dB) under a moving threshold's lowest point that no peak of a run may
        reach for the run to go without a logarithm: then the logarithm could not put a peak
        over the threshold either. */
    constexpr double movingThresholdMarginDb = 1.0e-6;

    /** What a missing input channel reads: one zero, with a stride of 0. */
    constexpr double silence = 0.0;

    //==============================================================================
    // The levels and gains of a run go a vector of lanes at a time: four in the AVX2 build,
    // two in the plain one, lane by lane the same arithmetic (lanes past the run's end read
    // 0 and are not kept).

    template <typename Lanes> constexpr int laneCount = (int) (sizeof (Lanes) / sizeof (double));

    template <typename Lanes> using LaneMask = decltype (Lanes {} == Lanes {});

    /** One value in every lane. */
    template <typename Lanes> __attribute__ ((always_inline)) inline Lanes everyLane (double value) noexcept
    {
        Lanes lanes;

        for (int k = 0; k < laneCount<Lanes>; ++k)
            lanes[k] = value;

        return lanes;
    }

    /** The lanes of a run's values from `j` on. */
    template <typename Lanes>
    __attribute__ ((always_inline)) inline Lanes lanesAt (const double* values, int j, int run) noexcept
    {
        Lanes lanes {};

        if (run - j >= laneCount<Lanes>)
            std::memcpy (&lanes, values + j, sizeof (lanes));
        else
            for (int k = 0; k < run - j; ++k)
                lanes[k] = values[j + k];

        return lanes;
    }

    /** Stores lanes into a run's values from `j` on, none past the run's end. */
    template <typename Lanes>
    __attribute__ ((always_inline)) inline void storeLanes (Lanes lanes, double* values, int j, int run) noexcept
    {
        if (run - j >= laneCount<Lanes>)
            std::memcpy (values + j, &lanes, sizeof (lanes));
        else
            for (int k = 0; k < run - j; ++k)
                values[j + k] = lanes[k];
    }

    /** One value over a run: over the whole array, a few whole-vector stores with no loop
        and no odd end to finish one at a time (values past the run's end are not read), but
        one store for a one-sample step. */
    __attribute__ ((always_inline)) inline void fillRun (double* values, int run, double value) noexcept
    {
        if (run == 1)
            values[0] = value;
        else
            std::fill (values, values + runLength, value);
    }

    /** Whether any lane of a mask is set. */
    template <typename Lanes> __attribute__ ((always_inline)) inline bool anyLane (LaneMask<Lanes> mask) noexcept
    {
        auto any = mask[0];

        for (int k = 1; k < laneCount<Lanes>; ++k)
            any |= mask[k];

        return any != 0;
    }

    /** A test over a whole run (of at least one vector), a vector at a time: the last vector
        ends on the run's end, over lanes of the one before where the run is not a multiple
        of the width (what a test or a maximum finds twice it finds once), so that no lane
        past the end is read and no odd end is taken one at a time. */
    template <typename Lanes, typename Visit>
    __attribute__ ((always_inline)) inline void overRun (const double* values, int run, const Visit& visit) noexcept
    {
        constexpr int width = laneCount<Lanes>;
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
    }

    /** A ramp's values over a run. A ramp at rest gives its value, then its target from the
        next sample on (they are the same once it has landed): the run is filled and its
        first value put back, as a fill from the first value on has no odd start to finish
        one at a time. */
    __attribute__ ((always_inline)) inline void takeRun (Dsp::LinearSegment& ramp, double* values, int run) noexcept
    {
        if (ramp.isMoving())
        {
            for (int j = 0; j < run; ++j)
                values[j] = ramp.take();

            return;
        }

        fillRun (values, run, ramp.target);
        values[0] = ramp.current;
        ramp.current = ramp.target;
    }

    /** One detector stage's step, with or without the flush of subnormal outputs. */
    template <bool flush> __attribute__ ((always_inline)) inline Dsp::SamplePair
    stageStep (Dsp::Biquad::DirectFormIPair& stage, Dsp::SamplePair x, const Dsp::Biquad::CoefficientsPair& c) noexcept
    {
        return flush ? stage.processFlushingSubnormals (x, c) : stage.process (x, c);
    }

    /** The channels of a block: the two audio channels, processed in place (either may be
        missing), and the reduction channel where there is one.

        A missing input channel reads as silence: one zero read with a stride of 0. Both
        lanes are then loaded the same way with no test per sample, and the compiler builds
        the pair in registers (a pair assembled from two conditional loads went through the
        stack in halves and was read back whole, stalling every sample).
    */
    struct BlockChannels
    {
        BlockChannels (double** channels, int numChannels) noexcept
            : outLeft (channels[0]),
              outRight (numChannels >= 2 ? channels[1] : nullptr),
              reductionOut (numChannels >= 3 ? channels[gainReductionChannel] : nullptr),
              inLeft (outLeft != nullptr ? outLeft : &silence),
              inRight (outRight != nullptr ? outRight : &silence),
              leftStride (outLeft != nullptr ? 1 : 0),
              rightStride (outRight != nullptr ? 1 : 0)
        {
        }

        bool hasAudio() const noexcept { return outLeft != nullptr || outRight != nullptr; }

        Dsp::SamplePair input (int k) const noexcept
        {
            return Dsp::SamplePair { inLeft[k * leftStride], inRight[k * rightStride] };
        }

        void write (int k, Dsp::SamplePair y) const noexcept
        {
            if (outLeft != nullptr)
                outLeft[k] = y[0];
            if (outRight != nullptr)
                outRight[k] = y[1];
        }

        double* const outLeft;
        double* const outRight;
        double* const reductionOut;
        const double* const inLeft;
        const double* const inRight;
        const int leftStride, rightStride;
    };

    /** What a run hands from pass to pass: its inputs and detector outputs, and per sample
        the threshold and range in dB, the signal's presence, the peak level (then the
        reduction it asks for), the applied reduction (where no reduction channel takes it)
        and the gain. Each is an array of its own, which the compiler knows no other store
        reaches. */
    struct RunValues
    {
        Dsp::SamplePair* inputs;
        Dsp::SamplePair* detected;
        double* threshold;
        double* range;
        double* presence;
        double* peak;
        double* applied;
        double* gain;
    };
}

/** A block's work on its runs, as steps inlined into the block's build. The followers'
    state is worked on here, in the block's own copy, and handed back at its end; the rest
    is worked on where it is, and the passes whose per-sample loops keep some of it (the
    detector's stages, the reduction's segment beside the reduction channel's writes, which
    could alias it) take that into locals of their own for each run.
*/
template <typename Lanes> class Processor::Block
{
public:
    Block (Processor& owner, const BlockChannels& channels, const RunValues& values) noexcept
        : processor (owner),
          io (channels),
          runs (values),
          sumRelease (owner.timings.sumRelease),
          sumReleaseFactor (sumRelease.perStep),
          channelRelease { owner.timings.channelReleaseFactor, owner.timings.channelReleaseFactor },
          monitor (owner.switches.monitor),
          relative (owner.switches.relative),
          holding (owner.switches.holding),
          settings (owner.wantedSettings),
          thresholdSteady (! relative && owner.thresholdRamp.remaining <= 0.0),
          thresholdPeak (thresholdSteady ? steadyThresholdAmplitude (owner) : 0.0),
          rangeSteady (owner.rangeRamp.remaining <= 0.0),
          steadyThresholds (everyLane<Lanes> (owner.thresholdRamp.current)),
          steadyRange (owner.rangeRamp.current),
          envelopes (owner.detectorState.envelopes),
          sumEnvelope (owner.sumEnvelope),
          signalPresence (owner.signalPresence)
    {
    }

    /** A run with the design settled (the peak's Q at rest on what it was designed for):
        the detector runs over the whole run on its own, its three recursions overlapping. */
    __attribute__ ((always_inline)) void processSettledRun (int first, int run) noexcept
    {
        detectRun (first, run);
        followRun (run);
        followThresholdAndRange (run);
        processor.presenceQRamp.current = processor.presenceQRamp.target;
        reduceRun (first, run);
    }

    /** One sample while the design may change: the ramps step, and the detector is designed
        again where the wanted settings or the peak's Q differ from what it was designed for
        (at most once per design interval, see updateDesign). */
    __attribute__ ((always_inline)) void processSteppingSample (int i) noexcept
    {
        runs.inputs[0] = io.input (i);
        runs.threshold[0] = processor.thresholdRamp.take();
        runs.range[0] = processor.rangeRamp.take();

        if (relative)
            runs.threshold[0] += processor.programmeLevel.next (runs.inputs[0][0], runs.inputs[0][1]);
        const auto peakQ = processor.presenceQRamp.take();

        if (peakQ != processor.designedQ || settings.frequency != processor.designed.frequency
            || settings.fullRange != processor.designed.fullRange || settings.focus != processor.designed.focus)
        {
            processor.updateDesign (settings, peakQ);
        }

        runs.detected[0] = processor.detectorState.detect (runs.inputs[0], processor.design);
        followDetector<true> (1);
        reduceRun (i, 1);
    }

    /** Settles the detector's stages where they are at rest and hands the followers' state
        and the block's deepest reduction back. */
    __attribute__ ((always_inline)) void finish() noexcept
    {
        settleStagesAtRest();
        processor.detectorState.envelopes = envelopes;
        processor.sumEnvelope = sumEnvelope;
        processor.signalPresence = signalPresence;
        processor.blockMinimum = minimum;
    }

private:
    static constexpr int width = laneCount<Lanes>;

    /** While the threshold holds still, a peak at or under it needs no logarithm: its level
        cannot be over the threshold. Its amplitude is worked out again only when the
        threshold has moved. */
    static double steadyThresholdAmplitude (Processor& owner) noexcept
    {
        if (! (owner.thresholdRamp.current == owner.steadyThresholdDb))
        {
            owner.steadyThresholdDb = owner.thresholdRamp.current;
            owner.steadyThresholdPeak = Dsp::decibelsToGain (owner.steadyThresholdDb);
        }

        return owner.steadyThresholdPeak;
    }

    //==============================================================================
    // The detector: the band the sibilants are in, picked out of each channel.

    /** While no stage puts out a value under the smallest normal double (nor 0), the flush
        of subnormal outputs changes nothing, and the run goes without it: the flush
        lengthens each stage's recursion by a compare and two masks. A run that meets such a
        value is worked out again from its starting states with the flush, and so are the
        runs after it until every output is normal again. */
    __attribute__ ((always_inline)) void detectRun (int first, int run) noexcept
    {
        if (! processor.detectorNearZero)
            processor.detectorNearZero = ! runDetector<false> (first, run);

        if (processor.detectorNearZero)
            processor.detectorNearZero = ! runDetector<true> (first, run);
    }

    /** The detector over a run, with or without the flush of subnormal outputs; true when
        every output of every stage was a normal double, and only then are the stages'
        states kept. The states are worked on in locals of their own, which the compiler
        keeps in registers rather than storing and reloading them every sample. */
    template <bool flush> __attribute__ ((always_inline)) bool runDetector (int first, int run) noexcept
    {
        // Each run reads the states where they are kept: the compiler would otherwise share
        // the reads between the run without the flush and the one with it, and keep the
        // states it read on the stack through the first for the second.
        auto* stages = processor.detectorState.stages;
        asm volatile("" : "+r"(stages));
        auto stage0 = stages[0], stage1 = stages[1], stage2 = stages[2];
        constexpr auto largest = std::numeric_limits<double>::max();
        Dsp::SamplePair smallest { largest, largest };

        const auto* coefficients = processor.design;

        for (int j = 0; j < run; ++j)
        {
            // The coefficients are read where they are used, from where they are kept: the
            // compiler would otherwise load them all ahead of the loop and, short of
            // registers, copy them to the stack on every run.
            asm volatile("" : "+r"(coefficients));

            const auto x = io.input (first + j);
            runs.inputs[j] = x;
            const auto d0 = stageStep<flush> (stage0, x, coefficients[0]);
            const auto d1 = stageStep<flush> (stage1, d0, coefficients[1]);
            const auto d2 = stageStep<flush> (stage2, d1, coefficients[2]);
            runs.detected[j] = d2 * detectorScale;

            smallest = _mm_min_pd (Dsp::absolute (d0), smallest);
            smallest = _mm_min_pd (Dsp::absolute (d1), smallest);
            smallest = _mm_min_pd (Dsp::absolute (d2), smallest);

            // The smallest output is kept where it is stored rather than in a register: the
            // stages' twelve states and the input fill the registers, and a state the
            // compiler moved out instead would put a store and a load into its recursion.
            asm volatile("" : "+m"(smallest));
        }

        // The minimum passes a NaN by, but a NaN output stays in its stage's recursion to
        // the end of the run: it shows in the last output.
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
    }

    /** A stage without input whose outputs are under -300 dB is at rest. Only a stage whose
        last input was 0 in a lane can be: while every stage has input in both, none is. */
    __attribute__ ((always_inline)) void settleStagesAtRest() noexcept
    {
        auto& stages = processor.detectorState.stages;
        const Dsp::SamplePair zero {};
        const auto noInput = (stages[0].x1 == zero) | (stages[1].x1 == zero) | (stages[2].x1 == zero);

        if (noInput[0] != 0 || noInput[1] != 0)
            for (auto& stage : stages)
                stage.settleIfAtRest (stageRestLevel);
    }

    //==============================================================================
    // The levels: what the detector puts out, followed.

    /** The followers over a run, with the flush of the channels' envelopes only while they
        may meet subnormal values (as for the detector). */
    __attribute__ ((always_inline)) void followRun (int run) noexcept
    {
        if (! processor.envelopesNearZero)
            processor.envelopesNearZero = ! followDetector<false> (run);

        if (processor.envelopesNearZero)
            processor.envelopesNearZero = ! followDetector<true> (run);
    }

    /** The followers over the detector outputs of a run, with or without the flush of the
        channels' envelopes: the signal's presence, and the run's peak levels, the larger of
        the channels' peak envelopes. True when every envelope stayed a normal double, and
        only then does a run without the flush keep its states. */
    template <bool flush> __attribute__ ((always_inline)) bool followDetector (int run) noexcept
    {
        const auto startSum = sumEnvelope;
        const auto startPresence = signalPresence;
        auto peaks = envelopes;
        const Dsp::SamplePair smallestNormals { smallestNormal, smallestNormal };
        Dsp::SamplePairMask normal { -1, -1 };

        for (int j = 0; j < run; ++j)
        {
            const auto detected = runs.detected[j];

            // Whether anything is there at all: after a while of digital silence the next
            // onset is caught with a shorter attack.
            const auto sum = std::abs (detected[0] + detected[1]);

            sumEnvelope = Dsp::followPeak (sumEnvelope, sum, sumReleaseFactor);

            if (sumEnvelope < smallestNormal)
                sumEnvelope = 0.0;

            runs.presence[j] = signalPresence.track (sumEnvelope > 0.0 ? 1.0 : 0.0,
                                                     [release = sumRelease] (double, double) { return release; });

            // Per channel, a peak follower that jumps up and falls back over 2 ms.
            const auto level = Dsp::absolute (detected);
            const auto next = Dsp::select (peaks >= level, peaks + (level - peaks) * channelRelease, level);

            if constexpr (flush)
            {
                peaks = Dsp::flushSubnormals (next);
            }
            else
            {
                peaks = next;
                normal &= (Dsp::absolute (next) >= smallestNormals);
            }

            runs.peak[j] = std::max (peaks[0], peaks[1]);
        }

        const auto allNormal = normal[0] != 0 && normal[1] != 0;

        if (flush || allNormal)
        {
            envelopes = peaks;
        }
        else
        {
            sumEnvelope = startSum;
            signalPresence = startPresence;
        }

        return allNormal;
    }

    //==============================================================================
    // The threshold and range over a run.

    /** The run's thresholds and ranges from their ramps (a ramp at rest when the block
        started is read as its one value instead), the threshold moved dB for dB with the
        programme's level where it is relative. */
    __attribute__ ((always_inline)) void followThresholdAndRange (int run) noexcept
    {
        if (! thresholdSteady)
            takeRun (processor.thresholdRamp, runs.threshold, run);

        if (! rangeSteady)
            takeRun (processor.rangeRamp, runs.range, run);

        if (relative)
            for (int j = 0; j < run; ++j)
                runs.threshold[j] += processor.programmeLevel.next (runs.inputs[j][0], runs.inputs[j][1]);
    }

    //==============================================================================
    // The reduction: what the peaks ask for, smoothed, held within the range, as gains.

    /** The reduction over a run, and the cut, but for a run that needs none. */
    __attribute__ ((always_inline)) void reduceRun (int first, int run) noexcept
    {
        const auto anyTarget = targetReductions (run);

        // The applied reductions go straight to the reduction channel where there is one.
        auto* const applied = io.reductionOut != nullptr ? io.reductionOut + first : runs.applied;
        const auto atRest = smoothReductions (anyTarget, applied, run);

        // No reduction anywhere in the run: every gain is exactly 1, and the channels
        // (processed in place) already hold their outputs, unless the level is held.
        if (atRest && ! monitor && ! holding)
            return;

        gainsForReductions (applied, run);
        cut (first, run);
    }

    /** The largest of a run's peaks, as std::max takes it from 0 on (a NaN is passed by,
        and only a larger value replaces the one held), in each lane and then over the
        lanes: the same value, whichever lane finds it. */
    __attribute__ ((always_inline)) double largestPeakOf (int run) const noexcept
    {
        auto largestPeak = 0.0;

        if (run < width)
        {
            for (int j = 0; j < run; ++j)
                largestPeak = std::max (largestPeak, runs.peak[j]);
        }
        else
        {
            Lanes largest {};
            const auto keepLargest = [&largest](Lanes peak) __attribute__ ((always_inline))
            {
                largest = peak > largest ? peak : largest;
            };

            overRun<Lanes> (runs.peak, run, keepLargest);

            for (int k = 0; k < width; ++k)
                largestPeak = std::max (largestPeak, largest[k]);
        }

        return largestPeak;
    }

    /** Whether no peak of the run can be over the threshold, told without a logarithm:
        while the threshold holds still, none is over its amplitude; a moving threshold
        relative to the programme's level, none reaches a hair under its lowest point. */
    __attribute__ ((always_inline)) bool noPeakOverThreshold (double largestPeak, int run) const noexcept
    {
        if (relative)
        {
            auto lowestThreshold = runs.threshold[0];

            for (int j = 1; j < run; ++j)
                lowestThreshold = std::min (lowestThreshold, runs.threshold[j]);

            return largestPeak <= Dsp::gainForDecibels (lowestThreshold - movingThresholdMarginDb);
        }

        return thresholdSteady && largestPeak <= thresholdPeak;
    }

    /** The reduction each peak asks for, in the peak's slot from here on: the gain
        computer's slope on its level over the threshold, none at or under it. Whether any
        target is other than 0 (a NaN would be). A lane past the run's end has a peak of 0,
        under any threshold (-999 dB), and asks for none. */
    __attribute__ ((always_inline)) bool targetReductions (int run) noexcept
    {
        const auto underThreshold = noPeakOverThreshold (largestPeakOf (run), run);

        if (underThreshold)
            fillRun (runs.peak, run, 0.0);

        LaneMask<Lanes> targets {};

        for (int j = 0; j < run && ! underThreshold; j += width)
        {
            const auto peak = lanesAt<Lanes> (runs.peak, j, run);
            const auto over = Dsp::levelDecibels (peak)
                            - (thresholdSteady ? steadyThresholds : lanesAt<Lanes> (runs.threshold, j, run));
            auto target = Dsp::select (over > 0.0, reductionPerDbOver * over, Lanes {});

            if (thresholdSteady)
                target = Dsp::select (peak <= thresholdPeak, Lanes {}, target);

            storeLanes (target, runs.peak, j, run);
            targets |= target != 0.0;
        }

        return anyLane<Lanes> (targets);
    }

    /** The length of the reduction's next segment towards a new target: the release when
        it lets go, else the attack, shortened while the signal's presence is below 1. */
    __attribute__ ((always_inline)) Dsp::StepCount segmentLength (double newTarget, double current,
                                                                  double presence) const noexcept
    {
        if (newTarget > current)
            return processor.timings.releaseLength;

        return presence == 1.0 ? processor.timings.fullAttackLength
                               : Dsp::StepCount::of (std::max (presence * processor.timings.attackSamples, 1.0));
    }

    /** A smoothed reduction as it is applied (none above 0 dB, none deeper than the range:
        the steady one, `rangeAtRest`, or the run's), into `applied`, the block's deepest,
        and whether the run is at rest. */
    __attribute__ ((always_inline)) void applyReduction (double smoothed, const double& rangeAtRest, double* applied,
                                                         int j, bool& atRest) noexcept
    {
        const auto value = smoothed > 0.0 ? 0.0 : std::max (rangeSteady ? rangeAtRest : runs.range[j], smoothed);
        applied[j] = value;
        minimum = std::min (minimum, value);
        atRest = atRest && value == 0.0;
    }

    /** The reductions applied over the run: the targets smoothed, within the range, into
        `applied`. True when none is applied anywhere in the run. */
    __attribute__ ((always_inline)) bool smoothReductions (bool anyTarget, double* applied, int run) noexcept
    {
        auto atRest = true;

        // With no reduction asked for and none left, the smoothing stays on its target.
        const auto smoothingAtRest =
            ! anyTarget && ! processor.reduction.isMoving() && processor.reduction.target == 0.0;

        if (smoothingAtRest)
            processor.reduction.current = processor.reduction.target;

        const auto restingReduction = processor.reduction.current;

        // The steady range is applied from a copy of its own: a reference to the block's
        // would keep the whole block in memory rather than in registers.
        const auto rangeAtRest = steadyRange;

        for (int j = 0; j < run && smoothingAtRest; ++j)
            applyReduction (restingReduction, rangeAtRest, applied, j, atRest);

        // The segment is worked on in a local over the run: the reduction channel could
        // alias it, which would make the compiler store and reload it on every sample.
        auto reductionSegment = processor.reduction;

        for (int j = 0; j < run && ! smoothingAtRest; ++j)
        {
            const auto presence = runs.presence[j];
            const auto smoothed = reductionSegment.track (runs.peak[j], [&] (double newTarget, double current) {
                return segmentLength (newTarget, current, presence);
            });

            applyReduction (smoothed, rangeAtRest, applied, j, atRest);
        }

        if (! smoothingAtRest)
            processor.reduction = reductionSegment;

        return atRest;
    }

    /** Whether every applied reduction of the run is the first. */
    __attribute__ ((always_inline)) bool reductionStandsStill (const double* applied, int run) const noexcept
    {
        auto steady = true;

        if (run < width)
        {
            for (int j = 1; j < run; ++j)
                steady = steady && applied[j] == applied[0];

            return steady;
        }

        // The first value against itself too: unequal only where it is a NaN, and then so
        // is the second.
        const auto first = applied[0];
        LaneMask<Lanes> moved {};
        const auto compare = [&moved, first ](Lanes a) __attribute__ ((always_inline)) { moved |= a != first; };

        overRun<Lanes> (applied, run, compare);
        return ! anyLane<Lanes> (moved);
    }

    /** The gains of the applied reductions: one exponential for a run whose reduction
        stands still (at rest, or held at the range), else one per sample. */
    __attribute__ ((always_inline)) void gainsForReductions (const double* applied, int run) noexcept
    {
        const auto steady = reductionStandsStill (applied, run);

        // A reduction held from run to run (at the range) keeps the gain worked out for it.
        if (steady)
        {
            const auto held = applied[0];

            if (! (processor.heldGainKnown && sameBits (held, processor.heldReductionDb)))
            {
                processor.heldReductionDb = held;
                processor.heldReductionGain = Dsp::gainForDecibels (Lanes {} + held)[0];
                processor.heldGainKnown = true;
            }

            fillRun (runs.gain, run, processor.heldReductionGain);
        }

        for (int j = 0; j < run && ! steady; j += width)
            storeLanes (Dsp::gainForDecibels (lanesAt<Lanes> (applied, j, run)), runs.gain, j, run);
    }

    /** The cut: both channels (or, monitoring, the detector signal) by the run's gains,
        then the line's level held where asked. */
    __attribute__ ((always_inline)) void cut (int first, int run) noexcept
    {
        for (int j = 0; j < run; ++j)
        {
            auto y = (monitor ? runs.detected[j] : runs.inputs[j]) * runs.gain[j];

            if (holding)
            {
                const auto x = runs.inputs[j];
                y = y * processor.levelHold.next (x[0] * x[0] + x[1] * x[1], y[0] * y[0] + y[1] * y[1]);
            }

            io.write (first + j, y);
        }
    }

    Processor& processor;
    const BlockChannels io;
    const RunValues runs;

    // What the response time, the rate and the switches give, fixed through the block. The
    // reduction's lengths are read only where a new target starts a segment, from where
    // they are kept.
    const Dsp::StepCount sumRelease;
    const double sumReleaseFactor;
    const Dsp::SamplePair channelRelease;
    const bool monitor, relative, holding;
    const DetectorSettings settings;

    // A threshold or range whose ramp is at rest when the block starts stays at rest to its
    // end, on its value, which the ramp set from its target as it landed (the same bits):
    // the runs read that one value instead of an array filled with it. A threshold relative
    // to the programme's level moves with it, and is never steady.
    const bool thresholdSteady;
    const double thresholdPeak;
    const bool rangeSteady;
    const Lanes steadyThresholds;
    const double steadyRange;

    // The followers' state, and the deepest reduction applied in the block.
    Dsp::SamplePair envelopes;
    double sumEnvelope;
    Dsp::LinearSegment signalPresence;
    double minimum = 0.0;
};

void Processor::publishBlockMinimum() noexcept
{
    outputParameterValues[0] = std::isfinite (blockMinimum) ? std::min (blockMinimum, 0.0) : 0.0;
}

// Inlined into the builds below.
template <bool fourLanes, bool settledOnly> __attribute__ ((always_inline)) inline void
Processor::processBlock (double** channels, int numChannels, int numSamples) noexcept
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return publishBlockMinimum();

    initialiseIfNeeded (numSamples);

    // A block that starts with the detector design settled keeps it to its end. One with a
    // design on its way (the first 10 ms after a prepare, or a change of the detector's
    // settings) goes to the build with one-sample steps, so that the build for all the
    // other blocks carries none of them, only the runs.
    if constexpr (settledOnly)
        if (! designSettled)
            return processAvx2Stepping (channels, numChannels, numSamples);

    const BlockChannels io (channels, numChannels);

    if (! io.hasAudio())
        return publishBlockMinimum();

    Dsp::SamplePair inputs[runLength], detected[runLength];
    double threshold[runLength], range[runLength], presence[runLength], peak[runLength], applied[runLength],
        gain[runLength];
    const RunValues runs { inputs, detected, threshold, range, presence, peak, applied, gain };
    Block<std::conditional_t<fourLanes, Dsp::SampleQuad, Dsp::SamplePair>> block (*this, io, runs);

    for (int i = 0; i < numSamples;)
    {
        if (settledOnly || designIsSettled())
        {
            const auto run = std::min (runLength, numSamples - i);
            block.processSettledRun (i, run);
            i += run;
        }
        else
        {
            block.processSteppingSample (i);
            ++i;
        }
    }

    block.finish();

    // Only a block that may step the design can settle it.
    if constexpr (! settledOnly)
        designSettled = designIsSettled();

    publishBlockMinimum();
}

void Processor::useBuild (Build wanted) noexcept { build = wanted == Build::avx2 ? fastestBuild() : Build::plain; }

void Processor::process (double** channels, int numChannels, int numSamples)
{
#if defined(__x86_64__)
    if (build == Build::avx2)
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
__attribute__ ((target ("avx2"))) void Processor::processAvx2 (double** channels, int numChannels,
                                                               int numSamples) noexcept
{
    processBlock<true, true> (channels, numChannels, numSamples);
}

__attribute__ ((target ("avx2"), noinline)) void Processor::processAvx2Stepping (double** channels, int numChannels,
                                                                                 int numSamples) noexcept
{
    processBlock<true> (channels, numChannels, numSamples);
}
#endif

double Processor::getLargestStateMagnitude() const noexcept
{
    auto largest = std::max (std::abs (sumEnvelope), std::abs (reduction.current));

    const auto largestOf = [&] (Dsp::SamplePair v) {
        largest = std::max ({ largest, std::abs (v[0]), std::abs (v[1]) });
    };
    largestOf (detectorState.envelopes);

    for (const auto& stage : detectorState.stages)
        for (const auto v : { stage.x1, stage.x2, stage.y1, stage.y2 })
            largestOf (v);

    return largest;
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::Deesser
