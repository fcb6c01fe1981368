#pragma once

#include "modules/dynamics/deesser/DetectorFilter.h"
#include "modules/api/StoredValueModule.h"

#include <memory>

namespace Quorvex::CppFx::Deesser
{

enum ParameterIndex { monitorIndex, frequencyIndex, responseTimeIndex, rangeIndex, thresholdIndex,
                      modeIndex, fullRangeFrequencyIndex, focusTypeIndex, numParameters };

extern const CppModuleParameterRow parameterRows[numParameters];

/** The output channel that carries the applied reduction in dB. */
constexpr int gainReductionChannel = 2;

/** The detector signal is taken 6 dB down: 10^(-6 / 20). */
constexpr double detectorScale = 0.5011872336272722;

/** The gain computer's slope above the threshold: a hard knee at 12:1 reduces by 11/12
    of the overshoot.
*/
constexpr double reductionPerDbOver = -0.9166666666666666;

/** ln(10) / 20: a gain of 10^(dB / 20) is exp (dB x this). */
constexpr double decibelsToNepers = 0.11512925464970229;

/** 20 / ln(10): a level of 20 log10 (x) dB is ln (x) x this. */
constexpr double decibelsPerNeper = 8.685889638065035;

/** Length of the start-up and parameter ramps. */
constexpr double rampMilliseconds = 10.0;

/** Reduction in dB for a detector level and threshold (both in dB). */
inline double reductionForLevel (double levelDb, double thresholdDb) noexcept
{
    const auto over = levelDb - thresholdDb;
    return over > 0.0 ? reductionPerDbOver * over : 0.0;
}

/** Attack and release of the reduction for the response time in %: 1 ms / 20 ms at 0 %,
    20 ms / 100 ms at 100 %.
*/
inline double attackMsForResponse (double percent) noexcept  { return 1.0 + 0.19 * percent; }
inline double releaseMsForResponse (double percent) noexcept { return 20.0 + 0.8 * percent; }

//==============================================================================
/** A line toward a target over a number of steps that need not be whole. A read gives
    the value before the step; the step that uses up the count lands on the target.
*/
struct LineRamp
{
    double current = 0.0, target = 0.0, remaining = 0.0, increment = 0.0;

    void start (double from, double to, double steps) noexcept
    {
        current = from;
        restart (to, steps);
    }

    /** From wherever the value is now. */
    void restart (double to, double steps) noexcept
    {
        target = to;

        if (steps <= 0.0)
        {
            current = to;
            remaining = increment = 0.0;
            return;
        }

        remaining = steps;
        increment = (to - current) / steps;
    }

    double next() noexcept
    {
        const auto value = current;

        if (remaining > 0.0)
        {
            current += increment;
            remaining -= 1.0;

            if (remaining <= 0.0)
            {
                remaining = 0.0;
                current = target;
            }
        }

        return value;
    }
};

/** A value that follows a per-sample target in straight segments: a new target starts a
    segment of the given length from the present value; a read gives the value after the
    step, and once a segment is used up the value is the sample's target.
*/
struct TrackingSegment
{
    /** A segment length of at least one step, with its reciprocal. */
    struct Length
    {
        double steps, perStep;

        static Length of (double steps) noexcept  { return { steps, 1.0 / steps }; }
    };

    double current = 0.0, lastTarget = 0.0, remaining = 0.0, increment = 0.0;

    /** `lengthFor (target, current)` gives the `Length` of a segment that starts now. */
    template <typename LengthFor>
    double next (double target, LengthFor&& lengthFor) noexcept
    {
        if (target != lastTarget)
        {
            lastTarget = target;

            if (target != current)
            {
                const Length length = lengthFor (target, current);
                remaining = length.steps;
                increment = (target - current) * length.perStep;
            }
        }

        if (remaining > 0.0)
        {
            current += increment;
            remaining -= 1.0;
        }
        else
        {
            current = target;
        }

        return current;
    }
};

//==============================================================================
/** The de-esser: a detector filter picks the sibilant region out of each channel; when
    its peak level rises above the threshold, both channels are turned down by one common
    gain (12:1 above the threshold, at most the range). The reduction in dB is written to
    channel 2 and left as the block's output value.

    Its parameter ids begin with "clipper/": that is how stored states name them.
*/
class Processor final : public StoredValueModule<numParameters>
{
public:
    Processor() noexcept;

    bool hasGainReductionOutput() const override   { return true; }
    int getGainReductionChannel() const override   { return gainReductionChannel; }
    int getNumOutputParameters() const override    { return 1; }

    bool getParameterInfo (int index, CppModuleParameterInfo* info) const override;

    void process (double** channels, int numChannels, int numSamples) override;

    /** The running state, for tests: the threshold and range ramps, the presence, and the
        largest magnitude held by any filter, envelope or smoother.
    */
    double getCurrentThreshold() const noexcept      { return thresholdRamp.current; }
    double getCurrentRange() const noexcept          { return rangeRamp.current; }
    double getSignalPresence() const noexcept        { return signalPresence.current; }
    double getLargestStateMagnitude() const noexcept;

    /** How many times the detector was designed since construction. */
    int getNumDesigns() const noexcept               { return numDesigns; }

private:
    /** The detector is designed again every `maximumBlockSize` samples. */
    void initialise() override;
    void parameterChanged (int index, double value, double previous) override;

    /** What the detector is designed for, apart from the peak's Q. */
    struct DetectorSettings
    {
        double frequency;
        int fullRange, focus;
    };

    DetectorSettings getDetectorSettings() const noexcept;
    void updateDesign (const DetectorSettings& settings, double peakQ) noexcept;

    /** The detector filters and peak envelopes of both channels, side by side. */
    struct DetectorState
    {
        StereoBiquadState stages[3];
        StereoSample envelopes {};

        StereoSample detect (StereoSample x, const DetectorDesign& d) noexcept
        {
            return stages[2].process (stages[1].process (stages[0].process (x, d.stages[0]), d.stages[1]), d.stages[2])
                 * detectorScale;
        }
    };

    DetectorDesign design;
    DetectorState detectorState;

    double sumEnvelope = 0.0;
    TrackingSegment signalPresence, reduction;
    LineRamp thresholdRamp, rangeRamp, presenceQRamp;

    // What the detector was last designed for: nothing yet, so the first sample designs.
    DetectorSettings designed { -1.0, -1, -1 };
    double designedQ = -1.0;
    int designCountdown = -1;
    int designInterval = 0;
    int numDesigns = 0;

    double blockMinimum = 0.0;
};

/** The registry creator of "qx_cppfx_deesser". */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::Deesser
