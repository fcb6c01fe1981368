#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

/** Linear ramps: a value that moves in a straight line to a target over a number of steps.

    `LinearSegment` is the one moving value; its reads say what a sample sees:
      - `next()`  steps, then gives the value after the step;
      - `take()`  gives the value before the step, then steps (a new segment's first sample
                  is still its starting value);
      - `track()` and `trackRestarting()` follow a target that may change on every sample
                  (a gain reduction, a signal's presence), starting a segment towards each
                  new one, and give the value after the step.
    Every form lands exactly on the target on the step that uses up the count, also when
    the count is not a whole number, and holds the target from then on.

    `ParameterRamp` is the modules' parameter ramp: every change takes the same whole
    number of steps (10 ms by default), and a target approximately equal to the present
    one changes nothing.
*/
namespace Quorvex::Dsp
{

/** Equality with a tolerance of one unit in the last place, relative to the larger
    magnitude (and absolute at the smallest normal double); non-finite values compare
    exactly.
*/
inline bool isApproximatelyEqual (double a, double b) noexcept
{
    if (! (std::isfinite (a) && std::isfinite (b)))
        return a == b;

    const auto difference = std::abs (a - b);
    return difference <= std::numeric_limits<double>::min()
        || difference <= std::numeric_limits<double>::epsilon() * std::max (std::abs (a), std::abs (b));
}

/** A segment length with its reciprocal, for segments restarted so often that the
    increment is better a product than a quotient: increment = (target - current) x perStep.
*/
struct StepCount
{
    double steps, perStep;

    static StepCount of (double steps) noexcept { return { steps, 1.0 / steps }; }
};

//==============================================================================
/** A value moving in a straight line from where it is to a target over a number of steps
    that need not be whole: increment = (target - current) / steps; each step adds the
    increment while steps remain, and the step that uses up the count lands exactly on
    the target.
*/
struct LinearSegment
{
    double current = 0.0, target = 0.0, increment = 0.0, remaining = 0.0;

    bool isMoving() const noexcept { return remaining > 0.0; }

    /** Value and target both `value`, nothing moving. */
    void jumpTo (double value) noexcept
    {
        current = target = value;
        increment = remaining = 0.0;
    }

    /** A segment from the present value to `newTarget` over `steps` steps; a count of 0
        or less (or not a number) jumps there at once.
    */
    void start (double newTarget, double steps) noexcept
    {
        if (! (steps > 0.0))
            return jumpTo (newTarget);

        target = newTarget;
        remaining = steps;
        increment = (newTarget - current) / steps;
    }

    void start (double newTarget, StepCount count) noexcept
    {
        if (! (count.steps > 0.0))
            return jumpTo (newTarget);

        target = newTarget;
        remaining = count.steps;
        increment = (newTarget - current) * count.perStep;
    }

    /** One step: current + increment, or the target on the step that uses up the count
        (and whenever none remains).
    */
    void step() noexcept
    {
        if (remaining > 0.0)
        {
            remaining -= 1.0;
            current = remaining > 0.0 ? current + increment : target;
        }
        else
        {
            current = target;
        }
    }

    /** Steps, then gives the value after the step. */
    double next() noexcept
    {
        step();
        return current;
    }

    /** Gives the value before the step, then steps. */
    double take() noexcept
    {
        const auto value = current;
        step();
        return value;
    }

    /** Follows a per-sample target. A target that differs from the last one starts a
        segment of `lengthFor (target, current)` steps (a count or a `StepCount`) from the
        present value; when the value already stands on the new target, a running segment
        goes on and lands there instead. Then steps, and gives the value after the step.
    */
    template <typename LengthFor> double track (double newTarget, LengthFor&& lengthFor) noexcept
    {
        if (newTarget != target)
        {
            if (newTarget != current)
                start (newTarget, lengthFor (newTarget, current));
            else
                target = newTarget;
        }

        return next();
    }

    /** `track`, but every new target starts a segment, also one the value stands on. */
    template <typename LengthFor> double trackRestarting (double newTarget, LengthFor&& lengthFor) noexcept
    {
        if (newTarget != target)
            start (newTarget, lengthFor (newTarget, current));

        return next();
    }

    /** Takes over another segment's value and target with no segment running (the next
        step then takes the target).
    */
    void holdAt (const LinearSegment& other) noexcept
    {
        current = other.current;
        target = other.target;
        increment = remaining = 0.0;
    }
};

//==============================================================================
/** The modules' parameter ramp: a value that moves linearly to each new target over a
    fixed whole number of steps, floor(rate x seconds), read after its step.

    A new target restarts a full-length ramp from wherever the value is; a target
    approximately equal to the present one changes nothing; with 0 steps per ramp a new
    target applies at once.
*/
class ParameterRamp
{
public:
    /** The modules' ramp length. */
    static constexpr double defaultSeconds = 0.01;

    /** Sets the ramp length for a sample rate (floor(rate x seconds) steps) and puts the
        value at rest on `value`.
    */
    void prepare (double sampleRate, double value, double rampSeconds = defaultSeconds) noexcept
    {
        stepsPerRamp = (int) std::floor (sampleRate * rampSeconds);
        setCurrentAndTarget (value);
    }

    void setCurrentAndTarget (double value) noexcept { segment.jumpTo (value); }

    void setTarget (double newTarget) noexcept
    {
        if (! isApproximatelyEqual (newTarget, segment.target))
            segment.start (newTarget, (double) stepsPerRamp);
    }

    /** Advances one sample and returns the value for it. */
    double getNextValue() noexcept { return segment.next(); }

    bool isRamping() const noexcept { return segment.isMoving(); }
    double getCurrentValue() const noexcept { return segment.current; }
    double getTargetValue() const noexcept { return segment.target; }
    int getRemainingSteps() const noexcept { return (int) segment.remaining; }
    int getStepsPerRamp() const noexcept { return stepsPerRamp; }

private:
    LinearSegment segment;
    int stepsPerRamp = 0;
};

//==============================================================================
/** Walks a block with the values of a linear smoother (juce::SmoothedValue): `apply (pass,
    k, value)` gets, for each sample k, the value the smoother holds after k steps (the
    block's first sample takes its present value), once for each of `numPasses` passes (one
    a channel), and the smoother is left advanced by the block. The values come one step
    at a time, so that they are the same however a stream is cut into blocks: a ramp that
    lands inside a block holds its target from there, and no block's length stretches it.
*/
template <typename Smoother, typename Apply>
void walkSmoothedBlock (Smoother& smoother, int numSamples, int numPasses, Apply&& apply)
{
    auto walked = smoother;

    for (int pass = 0; pass < std::max (1, numPasses); ++pass)
    {
        walked = smoother;

        for (int k = 0; k < numSamples; ++k)
        {
            if (pass < numPasses)
                apply (pass, k, (double) walked.getCurrentValue());

            walked.getNextValue();
        }
    }

    smoother = walked;
}

} // namespace Quorvex::Dsp
