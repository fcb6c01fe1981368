#pragma once

#include "modules/dsp/SamplePair.h"

/** Sine and cosine of two angles at once, one per lane, for designs redesigned per sample
    on both channels (a swept all-pass). Polynomials, no library call, no branch.
*/
namespace Quorvex::Dsp
{

struct SineAndCosinePair { SamplePair sine, cosine; };

/** sin w and cos w for angles in [0, pi], lane by lane: with x = w - pi/2 (pi/2 taken in
    two parts, so x carries no rounding of its own), sin w = cos x and cos w = -sin x, each
    from its Taylor series through x^20 / x^21, whose first term left out stays below 2e-17
    on [-pi/2, pi/2]. Within a few units in the last place of 1 of the library's values.
*/
inline SineAndCosinePair sineAndCosineUpToPi (SamplePair w) noexcept
{
    constexpr double halfPiHigh = 1.5707963267948966;       // the double nearest pi/2
    constexpr double halfPiLow = 6.123233995736766e-17;     // pi/2 minus that double

    const auto x = (w - halfPiHigh) - halfPiLow;
    const auto x2 = x * x;

    // 1/n!, alternating in sign, for the odd (sine) and even (cosine) powers.
    constexpr double s3 = -1.0 / 6.0, s5 = 1.0 / 120.0, s7 = -1.0 / 5040.0, s9 = 1.0 / 362880.0,
                     s11 = -1.0 / 39916800.0, s13 = 1.0 / 6227020800.0, s15 = -1.0 / 1307674368000.0,
                     s17 = 1.0 / 355687428096000.0, s19 = -1.0 / 121645100408832000.0,
                     s21 = 1.0 / 51090942171709440000.0;
    constexpr double c2 = -1.0 / 2.0, c4 = 1.0 / 24.0, c6 = -1.0 / 720.0, c8 = 1.0 / 40320.0,
                     c10 = -1.0 / 3628800.0, c12 = 1.0 / 479001600.0, c14 = -1.0 / 87178291200.0,
                     c16 = 1.0 / 20922789888000.0, c18 = -1.0 / 6402373705728000.0,
                     c20 = 1.0 / 2432902008176640000.0;

    const auto sinX = x + x * x2 * (s3 + x2 * (s5 + x2 * (s7 + x2 * (s9 + x2 * (s11 + x2 * (s13 + x2 * (s15
                          + x2 * (s17 + x2 * (s19 + x2 * s21)))))))));
    const auto cosX = 1.0 + x2 * (c2 + x2 * (c4 + x2 * (c6 + x2 * (c8 + x2 * (c10 + x2 * (c12 + x2 * (c14
                          + x2 * (c16 + x2 * (c18 + x2 * c20)))))))));

    return { cosX, -sinX };
}

} // namespace Quorvex::Dsp
