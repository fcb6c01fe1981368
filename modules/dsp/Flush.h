#pragma once

#include <cmath>
#include <limits>

/** Flushing decaying states to exact zero, so that they end in zeros rather than in
    denormals (which cost many times a normal operation on most processors).
*/
namespace Quorvex::Dsp
{

/** A subnormal value as exact zero. */
inline double flushSubnormal (double x) noexcept { return std::abs (x) < std::numeric_limits<double>::min() ? 0.0 : x; }

/** A value below a level (in magnitude) as exact zero. */
inline double flushBelow (double x, double tinyLevel) noexcept { return std::abs (x) < tinyLevel ? 0.0 : x; }

} // namespace Quorvex::Dsp
