#pragma once

#include "modules/api/CppModuleRecords.h"

#include <algorithm>
#include <cmath>
#include <limits>

/** What the effect modules share: the sample-rate fallback, the clamp-and-snap rule of
    setParameter and the 10 ms linear parameter ramp. Pure functions first, then the one
    piece of state.
*/
namespace Quorvex::CppFx
{

/** The rate a module assumes until it is prepared, and in place of a rate of 0 or less. */
constexpr double defaultModuleSampleRate = 44100.0;

/** Length of the parameter ramps. */
constexpr double parameterRampSeconds = 0.01;

constexpr double sanitiseSampleRate (double sampleRate) noexcept
{
    return sampleRate > 0.0 ? sampleRate : defaultModuleSampleRate;
}

/** Clamps a plain parameter value to [minimum, maximum] and, when step > 0, snaps it to
    the step grid counted from the minimum, rounding halves away from zero. The top of
    the grid gives the maximum even when the range is not a whole number of steps.
*/
inline double clampAndSnapParameter (double value, double minimum, double maximum, double step) noexcept
{
    value = std::clamp (value, minimum, maximum);

    if (! (step > 0.0))
        return value;

    const auto n = std::round ((value - minimum) / step);

    if (n <= 0.0)
        return minimum;

    if (n >= std::round ((maximum - minimum) / step))
        return maximum;

    return std::clamp (minimum + n * step, minimum, maximum);
}

/** The same rule with the range and step of a compiled-in parameter row. */
inline double clampAndSnapParameter (float value, const CppModuleParameterRow& row) noexcept
{
    return clampAndSnapParameter ((double) value, row.minimum, row.maximum, row.step);
}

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

/** A subnormal value as exact zero, so that decaying states end in zeros rather than
    in denormals.
*/
inline double flushSubnormal (double x) noexcept
{
    return std::abs (x) < std::numeric_limits<double>::min() ? 0.0 : x;
}

//==============================================================================
/** A value that moves in a straight line to a target over a number of steps that need not
    be whole; the step that uses up the count lands on the target exactly. Read `current`
    after `step`.
*/
struct LinearSegment
{
    double current = 0.0, target = 0.0, increment = 0.0, remaining = 0.0;

    void start (double newTarget, double steps) noexcept
    {
        target = newTarget;
        remaining = steps;
        increment = (newTarget - current) / steps;
    }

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
};

//==============================================================================
/** A value that moves linearly to each new target over a fixed number of samples.

    A new target restarts a full-length ramp from wherever the value is; a target
    approximately equal to the present one changes nothing; with 0 steps per ramp a new
    target applies at once.
*/
class LinearRamp
{
public:
    /** Sets the ramp length for a sample rate (floor(rate x seconds) steps) and puts the
        value at rest on `value`.
    */
    void prepare (double sampleRate, double value, double rampSeconds = parameterRampSeconds) noexcept
    {
        stepsPerRamp = (int) std::floor (sampleRate * rampSeconds);
        setCurrentAndTarget (value);
    }

    void setCurrentAndTarget (double value) noexcept
    {
        current = target = value;
        remaining = 0;
        increment = 0.0;
    }

    void setTarget (double newTarget) noexcept
    {
        if (isApproximatelyEqual (newTarget, target))
            return;

        if (stepsPerRamp <= 0)
        {
            setCurrentAndTarget (newTarget);
            return;
        }

        target = newTarget;
        remaining = stepsPerRamp;
        increment = (newTarget - current) / (double) stepsPerRamp;
    }

    /** Advances one sample and returns the value for it. */
    double getNextValue() noexcept
    {
        if (remaining <= 0)
            return target;

        if (--remaining == 0)
            current = target;
        else
            current += increment;

        return current;
    }

    bool isRamping() const noexcept        { return remaining > 0; }
    double getCurrentValue() const noexcept { return current; }
    double getTargetValue() const noexcept  { return target; }
    int getRemainingSteps() const noexcept  { return remaining; }
    int getStepsPerRamp() const noexcept    { return stepsPerRamp; }

private:
    double current = 0.0;
    double target = 0.0;
    int remaining = 0;
    double increment = 0.0;
    int stepsPerRamp = 0;
};

} // namespace Quorvex::CppFx
