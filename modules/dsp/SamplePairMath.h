#pragma once

#include "modules/dsp/SamplePair.h"

#include <emmintrin.h>

/** Elementary functions of two values at once, one per lane, for designs redone per
    sample on both channels (a swept all-pass, a swept one-pole): polynomials, no library
    call, no branch.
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

    // Both series in powers of x^2, summed in pairs (Estrin's scheme) rather than nested:
    // the sums wait for four products and sums instead of ten.
    const auto x4 = x2 * x2, x8 = x4 * x4, x16 = x8 * x8;

    const auto sinSeries = ((s3 + x2 * s5) + x4 * (s7 + x2 * s9)) + x8 * ((s11 + x2 * s13) + x4 * (s15 + x2 * s17))
                         + x16 * (s19 + x2 * s21);
    const auto cosSeries = ((c2 + x2 * c4) + x4 * (c6 + x2 * c8)) + x8 * ((c10 + x2 * c12) + x4 * (c14 + x2 * c16))
                         + x16 * (c18 + x2 * c20);

    const auto sinX = x + x * x2 * sinSeries;
    const auto cosX = 1.0 + x2 * cosSeries;

    return { cosX, -sinX };
}

namespace ExponentialParts
{
    /** x within [-708, 709] written as k ln 2 + r, with a whole k (as integers and as
        doubles) and |r| at most ln 2 / 2 (ln 2 taken in two parts, the first with
        trailing zeros so that k times it is exact).
    */
    struct Reduced { __m128i k; SamplePair kd, r; };

    inline Reduced reduce (SamplePair x) noexcept
    {
        constexpr double log2e = 1.4426950408889634;
        constexpr double ln2High = 6.93147180369123816490e-01;
        constexpr double ln2Low = 1.90821492927058770002e-10;

        const SamplePair lowest { -708.0, -708.0 }, highest { 709.0, 709.0 };
        x = select (x < lowest, lowest, select (highest < x, highest, x));

        const auto k = _mm_cvtpd_epi32 (x * log2e);    // to the nearest whole number
        const SamplePair kd = _mm_cvtepi32_pd (k);
        return { k, kd, (x - kd * ln2High) - kd * ln2Low };
    }

    /** 2^k, put together in the exponent bits. */
    inline SamplePair powerOfTwo (__m128i k) noexcept
    {
        const auto biased = _mm_unpacklo_epi32 (_mm_add_epi32 (k, _mm_set1_epi32 (1023)), _mm_setzero_si128());
        return _mm_castsi128_pd (_mm_slli_epi64 (biased, 52));
    }

    constexpr double e2 = 1.0 / 2.0, e3 = 1.0 / 6.0, e4 = 1.0 / 24.0, e5 = 1.0 / 120.0, e6 = 1.0 / 720.0,
                     e7 = 1.0 / 5040.0, e8 = 1.0 / 40320.0, e9 = 1.0 / 362880.0, e10 = 1.0 / 3628800.0,
                     e11 = 1.0 / 39916800.0, e12 = 1.0 / 479001600.0, e13 = 1.0 / 6227020800.0;
}

/** e^x lane by lane, x taken within [-708, 709] (below, e^-708, about 3e-308, stands for
    what would underflow): x = k ln 2 + r with a whole k and |r| at most
    ln 2 / 2 (ln 2 taken in two parts, the first with trailing zeros so that k times it is
    exact), e^r from its Taylor series through r^13 (the first term left out below 5e-18),
    times 2^k put together in the exponent bits. Within a few units in the last place of
    the library's exp.
*/
inline SamplePair exponential (SamplePair x) noexcept
{
    using namespace ExponentialParts;
    const auto [k, kd, r] = reduce (x);

    // Summed in pairs (Estrin's scheme): the sum waits for four products and sums, not thirteen.
    const auto r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
    const auto er = ((1.0 + r) + r2 * (e2 + r * e3)) + r4 * ((e4 + r * e5) + r2 * (e6 + r * e7))
                  + r8 * (((e8 + r * e9) + r2 * (e10 + r * e11)) + r4 * (e12 + r * e13));

    return er * powerOfTwo (k);
}

/** e^x - 1 lane by lane, as `exponential` works it out, but where x needs no power of two
    (|x| at most ln 2 / 2) the series is summed without its leading 1, so small values keep
    their relative precision: within a few units in the last place of the library's expm1.
*/
inline SamplePair exponentialMinusOne (SamplePair x) noexcept
{
    using namespace ExponentialParts;
    const auto [k, kd, r] = reduce (x);

    const auto r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
    const auto series = (r + r2 * (e2 + r * e3)) + r4 * ((e4 + r * e5) + r2 * (e6 + r * e7))
                      + r8 * (((e8 + r * e9) + r2 * (e10 + r * e11)) + r4 * (e12 + r * e13));

    return select (kd == 0.0, series, (1.0 + series) * powerOfTwo (k) - 1.0);
}

/** tanh x lane by lane, as (e^2x - 1) / (e^2x - 1 + 2) with `exponentialMinusOne`:
    within a few units in the last place of the library's tanh, small values included;
    +-1 where e^2x saturates.
*/
inline SamplePair hyperbolicTangent (SamplePair x) noexcept
{
    const auto e = exponentialMinusOne (2.0 * x);
    return e / (e + 2.0);
}

} // namespace Quorvex::Dsp
