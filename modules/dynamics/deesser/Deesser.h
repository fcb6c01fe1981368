#pragma once

#include "modules/api/StoredValueModule.h"
#include "modules/dsp/Ramps.h"
#include "modules/dsp/SamplePair.h"
#include "modules/dynamics/deesser/DetectorFilter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace Quorvex::CppFx::Deesser
{

enum ParameterIndex
{
    monitorIndex,
    frequencyIndex,
    responseTimeIndex,
    rangeIndex,
    thresholdIndex,
    modeIndex,
    fullRangeFrequencyIndex,
    focusTypeIndex,
    relativeThresholdIndex,
    holdLevelIndex,
    numParameters
};

extern const CppModuleParameterRow parameterRows[numParameters];

/** The output channel that carries the applied reduction in dB. */
constexpr int gainReductionChannel = 2;

/** The detector signal is taken 6 dB down: 10^(-6 / 20). */
constexpr double detectorScale = 0.5011872336272722;

/** The gain computer's slope above the threshold: a hard knee at 12:1 reduces by 11/12
    of the overshoot.
*/
constexpr double reductionPerDbOver = -0.9166666666666666;

/** Length of the start-up and parameter ramps. */
constexpr double rampMilliseconds = 10.0;

/** After each design of the detector, the next change waits this many samples of the
    audio before it is designed, so that a sweep (or the peak's Q rising after a prepare)
    redesigns once per interval, not on every sample. A count of samples, whatever blocks
    they come in and whatever block size was prepared: a render gives the same samples at
    any block size.
*/
constexpr int designIntervalSamples = 128;

/** Reduction in dB for a detector level and threshold (both in dB). */
inline double reductionForLevel (double levelDb, double thresholdDb) noexcept
{
    const auto over = levelDb - thresholdDb;
    return over > 0.0 ? reductionPerDbOver * over : 0.0;
}

/** Attack and release of the reduction for the response time in %: 1 ms / 20 ms at 0 %,
    20 ms / 100 ms at 100 %.
*/
inline double attackMsForResponse (double percent) noexcept { return 1.0 + 0.19 * percent; }
inline double releaseMsForResponse (double percent) noexcept { return 20.0 + 0.8 * percent; }

//==============================================================================
/** The programme's slow level, for a threshold that moves with it: the mean power of the
    two channels over stretches of `periodSeconds` (a fixed number of samples at a rate),
    averaged exponentially with a time constant of `seconds`. Stretches more than
    `gateBelowDb` under the level (or under `floorDb`) add nothing, so it holds through
    pauses and breaths; until the time constant has passed it is the average of what has
    been heard so far, and before anything has been heard it is `referenceDb`. It changes
    only at the end of a stretch, so it depends on the sample count alone, not on the
    block size.
*/
class ProgrammeLevel
{
public:
    static constexpr double periodSeconds = 0.01;
    static constexpr double seconds = 5.0;
    static constexpr double gateBelowDb = 20.0, gateFactor = 0.01; // 10^(-20 / 10)
    static constexpr double floorDb = -70.0, floorPower = 1.0e-7;  // 10^(-70 / 10)
    static constexpr double referenceDb = -28.0;

    void prepare (double sampleRate) noexcept
    {
        period = std::max (1, (int) std::lround (sampleRate * periodSeconds));
        forget = std::exp (-(double) period / (seconds * std::max (sampleRate, 1.0)));
        clear();
    }

    void clear() noexcept
    {
        pending = 0.0;
        phase = 0;
        level = weight = 0.0;
        offsetDb = 0.0;
    }

    /** Adds one sample of the two channels; returns the level's offset from
        `referenceDb` in dB, as it stands for this sample. */
    double next (double left, double right) noexcept
    {
        const auto power = 0.5 * (left * left + right * right);

        if (std::isfinite (power))
            pending += power;

        if (++phase >= period)
            update();

        return offsetDb;
    }

    /** The level's offset from `referenceDb` in dB (0 before anything has been heard). */
    double getOffsetDecibels() const noexcept { return offsetDb; }

private:
    void update() noexcept
    {
        const auto power = pending / (double) period;
        pending = 0.0;
        phase = 0;

        if (! (power > floorPower) || (weight > 0.0 && power < level * gateFactor))
            return;

        weight = weight * forget + 1.0;
        level += (power - level) / weight;
        offsetDb = 10.0 * std::log10 (level) - referenceDb;
    }

    double forget = 1.0, pending = 0.0, level = 0.0, weight = 0.0, offsetDb = 0.0;
    int period = 1, phase = 0;
};

//==============================================================================
/** Holds what the de-esser takes off a line's level to a small part of it: the power of
    the two channels (the sum of their squares) before and after the cut, over stretches
    of `periodSeconds`, each averaged exponentially with a time constant of `seconds` (the
    average of what has been heard so far until then). Stretches whose input is more than
    20 dB under its average (or under -70 dB) add nothing, so it holds through pauses. What
    the cut takes beyond `allowanceDb` is given back: a line that the cut leaves about as
    loud keeps it whole, one whose sibilants carry much of its power is not left quieter
    than the others. What is given back follows in dB with a time constant of
    `followSeconds` (a take's first stretches, heard alone, do not throw it about), at most
    `largestDb`; the gain changes at the end of a stretch, gliding there over the next
    one, so it depends on the sample count alone, not on the block size.
*/
class LevelHold
{
public:
    static constexpr double periodSeconds = 0.01;
    static constexpr double seconds = 5.0;
    static constexpr double allowanceDb = 0.75, largestDb = 6.0, followSeconds = 0.2;
    static constexpr double gateFactor = 0.01;   // 10^(-20 / 10)
    static constexpr double floorPower = 1.0e-7; // 10^(-70 / 10)

    void prepare (double sampleRate) noexcept
    {
        period = std::max (1, (int) std::lround (sampleRate * periodSeconds));
        forget = std::exp (-(double) period / (seconds * std::max (sampleRate, 1.0)));
        follow = 1.0 - std::exp (-(double) period / (followSeconds * std::max (sampleRate, 1.0)));
        clear();
    }

    void clear() noexcept
    {
        pendingIn = pendingOut = 0.0;
        phase = 0;
        in = out = weight = giveBackDb = 0.0;
        gain = target = 1.0;
        step = 0.0;
    }

    /** Adds one sample's power (the sum of both channels' squares) before and after the
        cut; returns the gain for that sample. */
    double next (double powerIn, double powerOut) noexcept
    {
        if (std::isfinite (powerIn) && std::isfinite (powerOut))
        {
            pendingIn += powerIn;
            pendingOut += powerOut;
        }

        gain += step;

        if (++phase >= period)
            update();

        return gain;
    }

    double getGain() const noexcept { return gain; }

private:
    void update() noexcept
    {
        const auto powerIn = pendingIn / (double) period, powerOut = pendingOut / (double) period;
        pendingIn = pendingOut = 0.0;
        phase = 0;
        gain = target;
        step = 0.0;

        if (! (powerIn > floorPower) || (weight > 0.0 && powerIn < in * gateFactor))
            return;

        weight = weight * forget + 1.0;
        in += (powerIn - in) / weight;
        out += (powerOut - out) / weight;

        const auto lossDb = out > 0.0 ? 10.0 * std::log10 (in / out) : 0.0;
        giveBackDb += follow * (std::clamp (lossDb - allowanceDb, 0.0, largestDb) - giveBackDb);
        target = std::pow (10.0, 0.05 * giveBackDb);
        step = (target - gain) / (double) period;
    }

    double forget = 1.0, follow = 1.0, pendingIn = 0.0, pendingOut = 0.0, in = 0.0, out = 0.0, weight = 0.0;
    double giveBackDb = 0.0, gain = 1.0, target = 1.0, step = 0.0;
    int period = 1, phase = 0;
};

//==============================================================================
/** The de-esser: a detector filter picks the sibilant region out of each channel; when
    its peak level rises above the threshold, both channels are turned down by one common
    gain (12:1 above the threshold, at most the range). The reduction in dB is written to
    channel 2 and left as the block's output value.

    A hidden switch makes the threshold relative to the programme's slow level: as set for
    a programme at `ProgrammeLevel::referenceDb`, moving dB for dB with it, so the same
    voice is de-essed alike at any level. Another holds the line's level: what the cut
    takes off it beyond `LevelHold::allowanceDb` is given back (see `LevelHold`). The
    monitor plays the detector signal as it is.

    Its parameter ids begin with "clipper/": that is how stored states name them.
*/
class Processor final : public StoredValueModule<numParameters>
{
public:
    Processor() noexcept;

    bool hasGainReductionOutput() const override { return true; }
    int getGainReductionChannel() const override { return gainReductionChannel; }
    int getNumOutputParameters() const override { return 1; }

    bool getParameterInfo (int index, CppModuleParameterInfo* info) const override;

    void process (double** channels, int numChannels, int numSamples) override;

    /** The running state, for tests: the threshold and range ramps, the presence, and the
        largest magnitude held by any filter, envelope or smoother.
    */
    double getCurrentThreshold() const noexcept { return thresholdRamp.current; }
    double getCurrentRange() const noexcept { return rangeRamp.current; }
    double getSignalPresence() const noexcept { return signalPresence.current; }
    double getLargestStateMagnitude() const noexcept;

    /** How many times the detector was designed since construction. */
    int getNumDesigns() const noexcept { return numDesigns; }

    /** The two builds of the block's work: one for any x86-64, one for AVX2 (see
        processBlock). They give the same output to the bit.
    */
    enum class Build : unsigned char
    {
        plain,
        avx2
    };

    /** Runs the plain build, or the AVX2 one where the processor has it (else the plain
        one). A new de-esser runs the AVX2 build where the processor has it (the processor
        is asked once, when the first de-esser is made); tests choose either. Not while a
        block is processed.
    */
    void useBuild (Build wanted) noexcept;

private:
    void initialise() override;
    void parameterChanged (int index, double value, double previous) override;

    /** What the detector is designed for, apart from the peak's Q. */
    struct DetectorSettings
    {
        double frequency;
        int fullRange, focus;
    };

    DetectorSettings getDetectorSettings() const noexcept;

    /** The segment lengths and factors that follow from the response time and the rate. */
    struct Timings
    {
        double attackSamples = 0.0;
        Dsp::StepCount releaseLength {}, fullAttackLength {}, sumRelease {};
        double channelReleaseFactor = 0.0;
    };

    /** Works the timings out again (the response time or the rate has changed). */
    void updateTimings() noexcept;

    /** The switches a block reads, from their stored values: the monitor, the relative
        threshold, and the level hold (which the monitor turns off). */
    struct Switches
    {
        bool monitor = false, relative = false, holding = false;
    };

    /** Works the switches out again (one of them has changed). */
    void updateSwitches() noexcept;

    /** The block's work, built for any x86-64 and, where the processor has it, for AVX2
        (see useBuild), which takes the levels and gains four lanes wide, to the bit what
        the plain build's pairs give. The AVX2 build is built twice: for blocks whose
        detector design has settled (all but a few), with no one-sample steps, and for the
        others (`settledOnly` false), out of the way of the first.
    */
    template <bool fourLanes, bool settledOnly = false>
    void processBlock (double** channels, int numChannels, int numSamples) noexcept;
    void processPlain (double** channels, int numChannels, int numSamples) noexcept;
    void processAvx2 (double** channels, int numChannels, int numSamples) noexcept;
    void processAvx2Stepping (double** channels, int numChannels, int numSamples) noexcept;

    /** A block's work on its runs of samples, its levels and gains `Lanes` wide (see
        Deesser.cpp). */
    template <typename Lanes> class Block;

    /** Leaves the block's deepest reduction as the block's output value (0 where none was
        applied or it is not finite). */
    void publishBlockMinimum() noexcept;

    void updateDesign (DetectorSettings wanted, double peakQ) noexcept;

    /** Whether the detector is designed for the wanted settings, with the peak's Q at rest
        on what it was designed for: nothing in a block then changes the design. */
    bool designIsSettled() const noexcept;

    /** The detector filters and peak envelopes of both channels, side by side. */
    struct DetectorState
    {
        Dsp::Biquad::DirectFormIPair stages[3];
        Dsp::SamplePair envelopes {};

        Dsp::SamplePair detect (Dsp::SamplePair x, const Dsp::Biquad::CoefficientsPair (&d)[3]) noexcept
        {
            for (int s = 0; s < 3; ++s)
                x = stages[s].processFlushingSubnormals (x, d[s]);

            return x * detectorScale;
        }
    };

    // What a settled block reads and writes comes first, together, in as few cache lines
    // as it fits; what only the one-sample steps, a relative threshold or the level hold
    // read comes after it.

    /** The detector's design, each coefficient spread over both lanes when it is designed
        rather than ahead of every run. */
    Dsp::Biquad::CoefficientsPair design[3];
    DetectorState detectorState;
    Timings timings;

    double sumEnvelope = 0.0;
    Dsp::LinearSegment signalPresence, reduction;               // follow their targets
    Dsp::LinearSegment thresholdRamp, rangeRamp, presenceQRamp; // read before their steps

    double blockMinimum = 0.0;

    /** The gain of the reduction last held through a whole run, while known. */
    double heldReductionDb = 0.0, heldReductionGain = 1.0;

    /** The steady threshold in dB and its amplitude (none yet: not a number). */
    double steadyThresholdDb = std::numeric_limits<double>::quiet_NaN(), steadyThresholdPeak = 0.0;

    bool heldGainKnown = false;

    /** What designIsSettled() gives, kept as the design, the peak's Q or the wanted
        settings change, for the block's first test. */
    bool designSettled = false;

    /** Whether the detector's last run met an output under the smallest normal double, and
        whether the envelopes' last run did.
    */
    bool detectorNearZero = true, envelopesNearZero = true;

    Switches switches;

    /** Which build process() runs (see useBuild): read at the start of every block. */
    Build build = Build::plain;

    DetectorSettings wantedSettings {};

    // What the detector was last designed for: nothing yet, so the first sample designs.
    DetectorSettings designed { -1.0, -1, -1 };
    double designedQ = -1.0;
    int designCountdown = -1;
    int numDesigns = 0;

    ProgrammeLevel programmeLevel;
    LevelHold levelHold;
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::Deesser
