#pragma once

#include <cmath>

/** The static curve of a downward compressor: the gain reduction in dB (0 or negative)
    for a detector level in dB. With o = level - threshold and s = 1 / ratio - 1,

        0                            for o <= -W/2,
        s (o + W/2)^2 / (2 W)        for -W/2 < o < W/2 (the soft knee),
        s o                          for o >= W/2,

    a quadratic knee of width W centred on the threshold that meets both lines with their
    slopes; a width of 0 or less is a hard knee (s o above the threshold, 0 below). The
    caller passes the ratio (1 or more) and the width with its own module's limits.
*/
namespace Quorvex::Dsp
{

inline double gainReductionDecibels (double levelDb, double thresholdDb, double kneeDb, double ratio) noexcept
{
    const auto over = levelDb - thresholdDb;
    const auto slope = 1.0 / ratio - 1.0;

    if (kneeDb <= 0.0)
        return over > 0.0 ? slope * over : 0.0;

    const auto halfKnee = kneeDb * 0.5;

    if (over <= -halfKnee)
        return 0.0;

    if (over < halfKnee)
        return slope * (over + halfKnee) * (over + halfKnee) / (2.0 * kneeDb);

    return slope * over;
}

/** The detector amplitude at or below which the curve gives no reduction: the bottom of
    the knee, 10^((threshold - W/2) / 20), or the threshold itself for a hard knee.
*/
inline double kneeStartAmplitude (double thresholdDb, double kneeDb) noexcept
{
    return std::pow (10.0, (thresholdDb - (kneeDb > 0.0 ? 0.5 * kneeDb : 0.0)) / 20.0);
}

} // namespace Quorvex::Dsp
