#pragma once

#include "modules/api/CppModuleRecords.h"
#include "modules/dsp/Ramps.h"

#include <algorithm>
#include <cmath>
#include <limits>

/** What the effect modules share: the sample-rate fallback, the clamp-and-snap rule of
    setParameter and the length of the parameter ramps (`Dsp::ParameterRamp`).
*/
namespace Quorvex::CppFx
{

/** The rate a module assumes until it is prepared, and in place of a rate of 0 or less. */
constexpr double defaultModuleSampleRate = 44100.0;

/** Length of the parameter ramps. */
constexpr double parameterRampSeconds = Dsp::ParameterRamp::defaultSeconds;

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

} // namespace Quorvex::CppFx
