#pragma once

#include "modules/dsp/Decibels.h"
#include "modules/dsp/SamplePair.h"

#include <cmath>
#include <emmintrin.h>

/** Elementary functions of two values at once, one per lane, for designs redone per
    sample on both channels (a swept all-pass, a swept one-pole): polynomials, no library
    call, no branch.
*/
namespace Quorvex::Dsp
{

struct SineAndCosinePair
{
    SamplePair sine, cosine;
};

/** sin w and cos w for angles in [0, pi], lane by lane: with x = w - pi/2 (pi/2 taken in
    two parts, so x carries no rounding of its own), sin w = cos x and cos w = -sin x, each
    from its Taylor series through x^20 / x^21, whose first term left out stays below 2e-17
    on [-pi/2, pi/2]. Within a few units in the last place of 1 of the library's values.
*/
inline SineAndCosinePair sineAndCosineUpToPi (SamplePair w) noexcept
{
    constexpr double halfPiHigh = 1.5707963267948966;   // the double nearest pi/2
    constexpr double halfPiLow = 6.123233995736766e-17; // pi/2 minus that double

    const auto x = (w - halfPiHigh) - halfPiLow;
    const auto x2 = x * x;

    // 1/n!, alternating in sign, for the odd (sine) and even (cosine) powers.
    constexpr double s3 = -1.0 / 6.0, s5 = 1.0 / 120.0, s7 = -1.0 / 5040.0, s9 = 1.0 / 362880.0,
                     s11 = -1.0 / 39916800.0, s13 = 1.0 / 6227020800.0, s15 = -1.0 / 1307674368000.0,
                     s17 = 1.0 / 355687428096000.0, s19 = -1.0 / 121645100408832000.0,
                     s21 = 1.0 / 51090942171709440000.0;
    constexpr double c2 = -1.0 / 2.0, c4 = 1.0 / 24.0, c6 = -1.0 / 720.0, c8 = 1.0 / 40320.0, c10 = -1.0 / 3628800.0,
                     c12 = 1.0 / 479001600.0, c14 = -1.0 / 87178291200.0, c16 = 1.0 / 20922789888000.0,
                     c18 = -1.0 / 6402373705728000.0, c20 = 1.0 / 2432902008176640000.0;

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
    struct Reduced
    {
        __m128i k;
        SamplePair kd, r;
    };

    inline Reduced reduce (SamplePair x) noexcept
    {
        constexpr double log2e = 1.4426950408889634;
        constexpr double ln2High = 6.93147180369123816490e-01;
        constexpr double ln2Low = 1.90821492927058770002e-10;

        const SamplePair lowest { -708.0, -708.0 }, highest { 709.0, 709.0 };
        x = select (x < lowest, lowest, select (highest < x, highest, x));

        const auto k = _mm_cvtpd_epi32 (x * log2e); // to the nearest whole number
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

// The template below also builds four-lane forms, only ever inlined into AVX2 code (see
// SampleQuad).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace LogarithmParts
{
    /** ln x lane by lane on a vector of any width (`Bits` the unsigned integers of its
        width); see `logarithm`. */
    template <typename Bits, typename Lanes> __attribute__ ((always_inline)) inline Lanes logarithmOf (Lanes x) noexcept
    {
        constexpr unsigned long long sqrtHalfBits = 0x3fe6a09e667f3bcdULL, oneBits = 0x3ff0000000000000ULL;
        constexpr unsigned long long mantissa = 0x000fffffffffffffULL, twoTo52Bits = 0x4330000000000000ULL;
        constexpr double ln2High = 6.93147180369123816490e-01;
        constexpr double ln2Low = 1.90821492927058770002e-10;

        // Shifted so that the exponent field steps up where the mantissa passes sqrt 2.
        const auto shifted = (Bits) x + (oneBits - sqrtHalfBits);
        const auto m = (Lanes) ((shifted & mantissa) + sqrtHalfBits);
        const auto e = (Lanes) ((shifted >> 52) | twoTo52Bits) - (4503599627370496.0 + 1023.0);

        const auto f = m - 1.0; // exact
        const auto s = f / (2.0 + f);
        const auto z = s * s, z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;

        // 1/(2k + 1) for k = 1 .. 11, summed in pairs (Estrin's scheme).
        constexpr double c1 = 1.0 / 3.0, c2 = 1.0 / 5.0, c3 = 1.0 / 7.0, c4 = 1.0 / 9.0, c5 = 1.0 / 11.0,
                         c6 = 1.0 / 13.0, c7 = 1.0 / 15.0, c8 = 1.0 / 17.0, c9 = 1.0 / 19.0, c10 = 1.0 / 21.0,
                         c11 = 1.0 / 23.0;
        const auto tail = z * ((c1 + z * c2) + z2 * (c3 + z * c4)) + z4 * z * ((c5 + z * c6) + z2 * (c7 + z * c8))
                        + z8 * z * ((c9 + z * c10) + z2 * c11);

        const auto twoS = 2.0 * s;
        return e * ln2High + (e * ln2Low + (twoS + twoS * tail));
    }
}

#pragma GCC diagnostic pop

/** ln x lane by lane for positive normal x: x = 2^e m with m in [sqrt 1/2, sqrt 2), taken
    apart in the bits; ln m = 2 atanh s with s = (m - 1) / (m + 1), |s| under 0.172, from
    its series through s^23 (the first term left out below 1e-18); e ln 2 added with ln 2
    in two parts, the first with trailing zeros so that e times it is exact. Within a few
    units in the last place of the library's log. Zero, negative, subnormal, infinite and
    NaN arguments are the caller's to keep away.
*/
inline SamplePair logarithm (SamplePair x) noexcept
{
    using Bits = unsigned long long __attribute__ ((vector_size (2 * sizeof (unsigned long long))));
    return LogarithmParts::logarithmOf<Bits> (x);
}

/** `levelDecibels` lane by lane, with `logarithm`: 20 log10 of the amplitude floored at
    1e-10 (and capped at the largest double), or -999 for an amplitude of 0 or less (or NaN).
*/
inline SamplePair levelDecibels (SamplePair amplitude) noexcept
{
    constexpr auto largest = std::numeric_limits<double>::max();
    const SamplePair floor { 1.0e-10, 1.0e-10 }, ceiling { largest, largest };
    const auto level = decibelsPerNeper
                     * logarithm (select (amplitude < floor, floor, select (amplitude > ceiling, ceiling, amplitude)));
    return select (amplitude > 0.0, level, SamplePair { -999.0, -999.0 });
}

/** `gainForDecibels` lane by lane, with `exponential`: exactly 1 for 0 dB. */
inline SamplePair gainForDecibels (SamplePair db) noexcept
{
    return select (db == 0.0, SamplePair { 1.0, 1.0 }, exponential (db * nepersPerDecibel));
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


/** Arguments of `sine` and `sineAndCosine` at least this large (and non-finite ones) are
    handed to the library, lane by lane; below it the reduction by quarter turns is exact
    enough that the results stay within a few units in the last place of 1.
*/
constexpr double largestReducedAngle = 4294967296.0; // 2^32

namespace SineDetail
{
    /** w = k pi/2 + r, |r| at most pi/4 (a hair more where w 2/pi rounds up). pi/2 is
        taken in four parts, the first three of 21 bits, so that k (below 2^32) times each
        is exact and the first difference, the only large one, carries no rounding.
    */
    struct QuarterTurns
    {
        SamplePair r;
        __m128i k;
    };

    inline QuarterTurns reduce (SamplePair w) noexcept
    {
        constexpr double twoOverPi = 0.6366197723675814;
        constexpr double shifter = 6755399441055744.0; // 1.5 x 2^52: adding it rounds to a whole number
        constexpr double p1 = 1.570796012878418, p2 = 3.139164164167596e-07, p3 = 6.223369259164557e-14,
                         p4 = 2.912732056093356e-20;

        const auto shifted = w * twoOverPi + shifter;
        const auto k = shifted - shifter;
        const auto r = (((w - k * p1) - k * p2) - k * p3) - k * p4;
        return { r, _mm_castpd_si128 ((__m128d) shifted) }; // k mod 4 in the lowest bits
    }

    /** sin r = r + r^3 S(r^2) and cos r = 1 - r^2/2 + r^4 C(r^2) on |r| <= pi/4, S and C
        fitted to within 2e-17 of the series they stand for.
    */
    inline SamplePair sineOfReduced (SamplePair r, SamplePair t) noexcept
    {
        constexpr double s0 = -0.16666666666666666, s1 = 0.008333333333330948, s2 = -0.00019841269836756774,
                         s3 = 2.7557316101617874e-06, s4 = -2.505113165023518e-08, s5 = 1.5918115263265974e-10;
        const auto t2 = t * t, t4 = t2 * t2;
        const auto series = ((s0 + t * s1) + t2 * (s2 + t * s3)) + t4 * (s4 + t * s5);

        // The sum takes the sign of r, but for r = -0 (the term is then +0): keep it.
        const auto sum = r + (r * t) * series;
        return (SamplePair) ((SamplePairMask) sum
                             | ((SamplePairMask) r
                                & (SamplePairMask) { (long long) 0x8000000000000000ULL,
                                                     (long long) 0x8000000000000000ULL }));
    }

    inline SamplePair cosineOfReduced (SamplePair t) noexcept
    {
        constexpr double c0 = 0.041666666666666664, c1 = -0.0013888888888887398, c2 = 2.480158729876456e-05,
                         c3 = -2.7557317271145144e-07, c4 = 2.087614614655861e-09, c5 = -1.1382623647474604e-11;
        const auto t2 = t * t, t4 = t2 * t2;
        const auto series = ((c0 + t * c1) + t2 * (c2 + t * c3)) + t4 * (c4 + t * c5);
        return 1.0 - (0.5 * t - t2 * series);
    }

    /** The lanes whose argument the reduction does not take. */
    inline int unreducedLanes (SamplePair w) noexcept
    {
        const SamplePair limit { largestReducedAngle, largestReducedAngle };
        return _mm_movemask_pd ((__m128d) (SamplePairMask) ~(absolute (w) < limit)); // NaN included
    }
}

/** sin w and cos w lane by lane for any w: reduced by quarter turns, then two short
    polynomials, no branch (but for lanes at or above `largestReducedAngle`, or not
    finite, which take the library's values). Within a few units in the last place of 1 of
    the library's values.
*/
inline SineAndCosinePair sineAndCosine (SamplePair w) noexcept
{
    const auto [r, k] = SineDetail::reduce (w);
    const auto t = r * r;
    const auto s = SineDetail::sineOfReduced (r, t);
    const auto c = SineDetail::cosineOfReduced (t);

    // Quarter turn k: sin w = s, c, -s, -c and cos w = c, -s, -c, s for k mod 4 = 0 .. 3.
    const auto swap = (SamplePairMask) _mm_shuffle_epi32 (_mm_srai_epi32 (_mm_slli_epi64 (k, 63), 31), 0xf5);
    const auto signBit = _mm_set1_epi64x ((long long) 0x8000000000000000ULL);
    const auto sineSign = (SamplePairMask) _mm_and_si128 (_mm_slli_epi64 (k, 62), signBit);
    const auto cosineSign =
        (SamplePairMask) _mm_and_si128 (_mm_slli_epi64 (_mm_add_epi64 (k, _mm_set1_epi64x (1)), 62), signBit);

    SineAndCosinePair result { (SamplePair) ((SamplePairMask) select (swap, c, s) ^ sineSign),
                               (SamplePair) ((SamplePairMask) select (swap, s, c) ^ cosineSign) };

    if (const auto lanes = SineDetail::unreducedLanes (w); lanes != 0)
        for (int lane = 0; lane < 2; ++lane)
            if ((lanes >> lane) & 1)
            {
                result.sine[lane] = std::sin (w[lane]);
                result.cosine[lane] = std::cos (w[lane]);
            }

    return result;
}

/** sin w lane by lane for any w, as `sineAndCosine` gives it; where both lanes lie within
    pi/4 of 0 (no reduction to do) only the sine's polynomial runs.
*/
inline SamplePair sine (SamplePair w) noexcept
{
    constexpr double quarterPi = 0.7853981633974483;
    const SamplePair limit { quarterPi, quarterPi };

    if (_mm_movemask_pd ((__m128d) (SamplePairMask) (absolute (w) < limit)) == 3)
        return SineDetail::sineOfReduced (w, w * w);

    return sineAndCosine (w).sine;
}

/** asin x lane by lane for x in [-1, 1] (NaN gives NaN): x + x^3 R(x^2) up to |x| = 1/2,
    R fitted to within 2e-17 relative, and beyond it asin x = pi/2 - 2 asin sqrt((1 - |x|)/2)
    with the same R; asin of +-1 is the double nearest +-pi/2, as the library gives it.
    Within a few units in the last place of the library's values.
*/
inline SamplePair arcsine (SamplePair x) noexcept
{
    const auto series = [] (SamplePair t) {
        constexpr double a0 = 0.16666666666666669, a1 = 0.07499999999998433, a2 = 0.04464285714635543,
                         a3 = 0.030381944138531247, a4 = 0.02237217294214989, a5 = 0.017352392720869973,
                         a6 = 0.013971212973552933, a7 = 0.011479177415184906, a8 = 0.01032281435018578,
                         a9 = 0.005457506718640358, a10 = 0.01740087944269402, a11 = -0.014851887071247204,
                         a12 = 0.028757851367421566;
        const auto t2 = t * t, t4 = t2 * t2, t8 = t4 * t4;
        return ((a0 + t * a1) + t2 * (a2 + t * a3)) + t4 * ((a4 + t * a5) + t2 * (a6 + t * a7))
             + t8 * (((a8 + t * a9) + t2 * (a10 + t * a11)) + t4 * a12);
    };

    const auto t = x * x;
    const auto near = x + (x * t) * series (t);

    const auto magnitude = absolute (x);
    const SamplePair half { 0.5, 0.5 };
    const auto far = (SamplePairMask) (half < magnitude);

    if (_mm_movemask_pd ((__m128d) far) == 0)
        return near;

    constexpr double halfPiHigh = 1.5707963267948966;
    constexpr double halfPiLow = 6.123233995736766e-17;

    const auto z = (1.0 - magnitude) * 0.5;
    const SamplePair root = _mm_sqrt_pd ((__m128d) z);
    const auto inner = root + (root * z) * series (z);
    const auto outer = halfPiHigh - (2.0 * inner - halfPiLow);
    const auto signedOuter =
        (SamplePair) ((SamplePairMask) outer
                      | ((SamplePairMask) x
                         & (SamplePairMask) { (long long) 0x8000000000000000ULL, (long long) 0x8000000000000000ULL }));
    return select (far, signedOuter, near);
}

//==============================================================================
/** Four values as the lanes of one vector: two samples of both channels, for loops
    without a recursion that an AVX2 build runs two samples at a time. Each helper does,
    lane by lane, what its `SamplePair` form does, so either gives the same results to the
    bit. Code using them belongs in an AVX2 build (its plain build would split every
    operation in two).
*/
// Only AVX2 code calls these, with everything inlined: passing them between builds, which
// the warning is about, never happens.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

using SampleQuad = double __attribute__ ((vector_size (4 * sizeof (double))));
using SampleQuadMask = long long __attribute__ ((vector_size (4 * sizeof (long long))));

__attribute__ ((always_inline)) inline SampleQuad select (SampleQuadMask mask, SampleQuad whereTrue,
                                                          SampleQuad whereFalse) noexcept
{
    return (SampleQuad) (((SampleQuadMask) whereTrue & mask) | ((SampleQuadMask) whereFalse & ~mask));
}

__attribute__ ((always_inline)) inline SampleQuad absolute (SampleQuad x) noexcept
{
    constexpr auto magnitude = 0x7fffffffffffffffLL;
    return (SampleQuad) ((SampleQuadMask) x & (SampleQuadMask) { magnitude, magnitude, magnitude, magnitude });
}

/** `exponential` on four lanes: the reduction and the power of two pair by pair, the
    series on all four. */
__attribute__ ((always_inline)) inline SampleQuad exponential (SampleQuad x) noexcept
{
    using namespace ExponentialParts;
    const auto low = reduce (SamplePair { x[0], x[1] });
    const auto high = reduce (SamplePair { x[2], x[3] });
    const SampleQuad r { low.r[0], low.r[1], high.r[0], high.r[1] };
    const auto lowPower = powerOfTwo (low.k), highPower = powerOfTwo (high.k);
    const SampleQuad power { lowPower[0], lowPower[1], highPower[0], highPower[1] };

    const auto r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
    const auto er = ((1.0 + r) + r2 * (e2 + r * e3)) + r4 * ((e4 + r * e5) + r2 * (e6 + r * e7))
                  + r8 * (((e8 + r * e9) + r2 * (e10 + r * e11)) + r4 * (e12 + r * e13));

    return er * power;
}

/** `logarithm` on four lanes. */
__attribute__ ((always_inline)) inline SampleQuad logarithm (SampleQuad x) noexcept
{
    using Bits = unsigned long long __attribute__ ((vector_size (4 * sizeof (unsigned long long))));
    return LogarithmParts::logarithmOf<Bits> (x);
}

/** `levelDecibels` on four lanes. */
__attribute__ ((always_inline)) inline SampleQuad levelDecibels (SampleQuad amplitude) noexcept
{
    constexpr auto largest = std::numeric_limits<double>::max();
    const SampleQuad floor { 1.0e-10, 1.0e-10, 1.0e-10, 1.0e-10 }, ceiling { largest, largest, largest, largest };
    const auto level = decibelsPerNeper
                     * logarithm (select (amplitude < floor, floor, select (amplitude > ceiling, ceiling, amplitude)));
    return select (amplitude > 0.0, level, SampleQuad { -999.0, -999.0, -999.0, -999.0 });
}

/** `gainForDecibels` on four lanes. */
__attribute__ ((always_inline)) inline SampleQuad gainForDecibels (SampleQuad db) noexcept
{
    return select (db == 0.0, SampleQuad { 1.0, 1.0, 1.0, 1.0 }, exponential (db * nepersPerDecibel));
}

/** `exponentialMinusOne` on four lanes: the reduction and the power of two pair by pair,
    the series on all four. */
__attribute__ ((always_inline)) inline SampleQuad exponentialMinusOne (SampleQuad x) noexcept
{
    using namespace ExponentialParts;
    const auto low = reduce (SamplePair { x[0], x[1] });
    const auto high = reduce (SamplePair { x[2], x[3] });
    const SampleQuad kd { low.kd[0], low.kd[1], high.kd[0], high.kd[1] };
    const SampleQuad r { low.r[0], low.r[1], high.r[0], high.r[1] };
    const auto lowPower = powerOfTwo (low.k), highPower = powerOfTwo (high.k);
    const SampleQuad power { lowPower[0], lowPower[1], highPower[0], highPower[1] };

    const auto r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
    const auto series = (r + r2 * (e2 + r * e3)) + r4 * ((e4 + r * e5) + r2 * (e6 + r * e7))
                      + r8 * (((e8 + r * e9) + r2 * (e10 + r * e11)) + r4 * (e12 + r * e13));

    return select (kd == 0.0, series, (1.0 + series) * power - 1.0);
}

/** `hyperbolicTangent` on four lanes. */
__attribute__ ((always_inline)) inline SampleQuad hyperbolicTangent (SampleQuad x) noexcept
{
    const auto e = exponentialMinusOne (2.0 * x);
    return e / (e + 2.0);
}

#pragma GCC diagnostic pop

} // namespace Quorvex::Dsp
