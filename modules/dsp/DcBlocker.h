#pragma once

#include <cmath>

/** A first-order DC blocker: a zero at DC and a pole at R just inside the unit circle,
        y = x - x1 + R y1.
*/
namespace Quorvex::Dsp
{

struct DcBlocker
{
    /** The pole the modules use: about 2.1 Hz at 44.1 kHz. */
    static constexpr double defaultPole = 0.9997;

    double previousInput = 0.0, previousOutput = 0.0;

    double process (double x, double pole = defaultPole) noexcept
    {
        const auto y = x - previousInput + pole * previousOutput;
        previousInput = x;
        previousOutput = y;
        return y;
    }

    /** The same, but an output below `tinyLevel` comes out, and is kept, as 0. */
    double processFlushingOutput (double x, double tinyLevel, double pole = defaultPole) noexcept
    {
        auto y = x - previousInput + pole * previousOutput;

        if (std::abs (y) < tinyLevel)
            y = 0.0;

        previousInput = x;
        previousOutput = y;
        return y;
    }

    void clear() noexcept { previousInput = previousOutput = 0.0; }
};

} // namespace Quorvex::Dsp
