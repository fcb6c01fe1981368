/*
 * Checks shelf designs against an analog prototype evaluated independently in the s domain.
 * designSections turns a slope, corner, gain and Q into an optional first-order section plus
 * biquads, and the tests read that set back through responseAt and magnitudeAt. expectedResponse
 * maps the digital frequency to s and builds the high shelf from the low one, but takes the corner
 * limit and the order from the design code's own designFrequency and slopeTable. Further tests pin
 * the limits of the settings, the stability of the poles and the kernel helpers.
 */
#include "modules/eq/shelfv2/ShelfFilterDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
using namespace Quorvex::CppFx::ShelfV2;
constexpr double pi = juce::MathConstants<double>::pi;
using Complex = std::complex<double>;

/** The analog low shelf the sections come from: per order, the n-th root of the gain at
    0 Hz and 1 at high frequencies, poles where a Butterworth filter's are, their Q scaled
    by the user's Q. s is normalised to the corner.
*/
Complex analogLowShelf (Complex s, int order, double gainDb, double q)
{
    // Each order carries an equal share of the gain in dB: 24 dB at order 16 is 1.5 dB per order.
    // At s = 0 the first-order factor gives g and each biquad g², so the product is the full gain.
    const double g = std::pow (std::pow (10.0, gainDb / 20.0), 1.0 / order);
    Complex h = 1.0;

    // An odd order has one real pole that cannot be paired into a biquad.
    if (order % 2 != 0)
        h *= (s + g) / (s + 1.0);

    for (int k = 1; k <= order / 2; ++k)
    {
        // The Butterworth Q of pair k is 1 / (2 sin((2k - 1) pi / 2n)), about 0.707 for order 2.
        // The user's Q is limited before it multiplies and the product is limited again: at order
        // 16 the first pair has 5.1, so a user Q of 7 gives 35.7, held at 20.
        const double qk = std::clamp (std::clamp (q, 0.1, 10.0) / (2.0 * std::sin ((2.0 * k - 1.0) * pi / (2.0 * order))), 0.1, 20.0);
        h *= (s * s + (g / qk) * s + g * g) / (s * s + s / qk + 1.0);
    }

    return h;
}

/** The digital design's response as the bilinear transform pre-warped to the corner. */
Complex expectedResponse (bool high, int slope, double frequency, double gainDb, double q, double rate, double w)
{
    const double fc = designFrequency (frequency, rate);
    // Scaled so that s = j at the corner, whatever the rate. The tangent diverges at w = pi, so
    // callers must stay below it.
    const Complex s (0.0, std::tan (w / 2.0) / std::tan (pi * fc / rate));
    const double gain = std::clamp (gainDb, -24.0, 24.0);
    const int order = slopeTable[slope].order;

    if (! high)
        return analogLowShelf (s, order, gain, q);

    // A high shelf is the low shelf of opposite gain, raised by the full gain G. At 0 Hz that
    // gives G · 1/G = 1, and at high frequencies G · 1 = G.
    return std::pow (10.0, gain / 20.0) * analogLowShelf (s, order, -gain, q);
}

struct Case { bool high; int slope; double frequency, gainDb, q, rate; };

const Case designCases[]
{
    { true,  0, 1000.0,  12.0,  1.0, 48000.0 },
    { true,  1, 4000.0,  -6.0,  1.0, 44100.0 },
    { true,  3, 200.0,   24.0,  0.3, 48000.0 },
    { true,  5, 8000.0,  -18.0, 3.0, 96000.0 },
    { true,  8, 2000.0,  9.0,   7.0, 192000.0 },
    { true,  7, 20000.0, 6.0,   1.0, 44100.0 },    // corner capped at 0.48 × the rate
    { false, 2, 500.0,   10.0,  1.0, 48000.0 },
    { false, 6, 100.0,   -24.0, 0.7, 88200.0 },
    { false, 8, 60.0,    30.0,  2.0, 48000.0 },    // designed as 24 dB
};

TEST (ShelfFilterDesign, SectionsAreTheBilinearTransformOfTheAnalogShelf)
{
    for (const auto& c : designCases)
    {
        const auto set = designSections (c.high, c.slope, c.frequency, c.gainDb, c.q, c.rate);
        EXPECT_EQ (set.order, slopeTable[c.slope].order);

        for (const double ratio : { 0.01, 0.1, 0.5, 0.9, 1.0, 1.1, 2.0, 5.0 })
        {
            const double w = std::min (2.0 * pi * c.frequency * ratio / c.rate, 0.999 * pi);
            const auto expected = expectedResponse (c.high, c.slope, c.frequency, c.gainDb, c.q, c.rate, w);
            const auto designed = responseAt (set, w);

            // Magnitude and phase alike.
            EXPECT_LT (std::abs (designed - expected), 1e-9 * std::abs (expected))
                << (c.high ? "high" : "low") << " slope " << c.slope << " " << c.frequency << " Hz at " << ratio
                << ": " << designed << " instead of " << expected;
            // Both calls evaluate the same sections, so only rounding may separate them, hence the
            // much tighter tolerance than against the prototype.
            EXPECT_NEAR (magnitudeAt (set, w), std::abs (designed), 1e-12 * std::abs (designed));
        }
    }
}

TEST (ShelfFilterDesign, ShelfGainsAtTheBandEdgesAreExact)
{
    for (const auto& c : designCases)
    {
        const auto set = designSections (c.high, c.slope, c.frequency, c.gainDb, c.q, c.rate);
        const double shelf = std::pow (10.0, std::clamp (c.gainDb, -24.0, 24.0) / 20.0);
        // w = pi is half the sample rate, where the prototype cannot be evaluated numerically;
        // here the shelf's limits are known and are compared directly.
        const double atZero = magnitudeAt (set, 0.0), atNyquist = magnitudeAt (set, pi);

        // The tolerance scales with the shelf gain at both edges: a 24 dB cut has a gain of 0.063,
        // which allows an error of only 6.3e-11 even where 1 is expected.
        EXPECT_NEAR (atZero, c.high ? 1.0 : shelf, 1e-9 * shelf) << c.slope << " " << c.frequency;
        EXPECT_NEAR (atNyquist, c.high ? shelf : 1.0, 1e-9 * shelf) << c.slope << " " << c.frequency;
    }
}

TEST (ShelfFilterDesign, SlopesSetTheSectionsAndOnlyCascadesOfBiquadsFollowQ)
{
    const auto first = designSections (true, 0, 1000.0, 6.0, 1.0, 48000.0);
    EXPECT_TRUE (first.hasFirstOrder);
    EXPECT_EQ (first.numBiquads, 0);

    // A first-order shelf has no Q.
    const auto firstWithQ = designSections (true, 0, 1000.0, 6.0, 8.0, 48000.0);
    // Compared bit for bit: Q must not enter the first-order calculation at all.
    EXPECT_EQ (firstWithQ.firstOrder.b0, first.firstOrder.b0);
    EXPECT_EQ (firstWithQ.firstOrder.a1, first.firstOrder.a1);

    const auto steepest = designSections (true, 8, 1000.0, 6.0, 1.0, 48000.0);
    EXPECT_FALSE (steepest.hasFirstOrder);
    EXPECT_EQ (steepest.numBiquads, 8);
    EXPECT_EQ (steepest.order, 16);

    // An odd order shows both kinds of section at once: one first-order plus two biquads make
    // order 5.
    const auto odd = designSections (false, 4, 1000.0, 6.0, 1.0, 48000.0);
    EXPECT_TRUE (odd.hasFirstOrder);
    EXPECT_EQ (odd.numBiquads, 2);

    // Q bends the shelf: a higher Q overshoots near the corner.
    const double w = 2.0 * pi * 1000.0 / 48000.0;
    const auto neutral = designSections (true, 3, 1000.0, 12.0, 1.0, 48000.0);
    const auto bent = designSections (true, 3, 1000.0, 12.0, 4.0, 48000.0);
    EXPECT_NE (magnitudeAt (neutral, w), magnitudeAt (bent, w));
}

TEST (ShelfFilterDesign, FlatAndClampedSettings)
{
    // 0 dB (within 1e-9) is the flat set.
    for (const double gain : { 0.0, 5e-10, -5e-10 })
    {
        // The flat set is a first-order section that passes its input through (b0 = 1, the rest
        // 0), even though slope 5 was asked for.
        const auto set = designSections (true, 5, 1000.0, gain, 3.0, 48000.0);
        EXPECT_TRUE (set.hasFirstOrder);
        EXPECT_EQ (set.numBiquads, 0);
        EXPECT_EQ (set.firstOrder.b0, 1.0);
        EXPECT_EQ (set.firstOrder.b1, 0.0);
        EXPECT_EQ (set.firstOrder.a1, 0.0);
    }

    // Out of range: 1 Hz below 1 Hz, 0.48 × the rate above it, ±24 dB.
    const auto low = designSections (true, 3, 0.25, 6.0, 1.0, 48000.0);
    // The limit has to apply before any coefficient is computed, so the limited and the explicit
    // setting agree exactly.
    const auto oneHertz = designSections (true, 3, 1.0, 6.0, 1.0, 48000.0);
    EXPECT_EQ (low.biquads[0].a1, oneHertz.biquads[0].a1);

    // 0.48 × 48000 is 23040 Hz, so 30000 Hz has to give the same coefficients.
    const auto high = designSections (true, 3, 30000.0, 6.0, 1.0, 48000.0);
    const auto capped = designSections (true, 3, 0.48 * 48000.0, 6.0, 1.0, 48000.0);
    EXPECT_EQ (high.biquads[1].a2, capped.biquads[1].a2);

    const auto loud = designSections (true, 3, 1000.0, 40.0, 1.0, 48000.0);
    // A high shelf shows its full gain at half the rate: 40 dB is held to 24 dB, a factor of about
    // 15.85.
    EXPECT_NEAR (magnitudeAt (loud, pi), std::pow (10.0, 24.0 / 20.0), 1e-9);
}

TEST (ShelfFilterDesign, CascadesAreStableEverywhere)
{
    // Every pole inside the unit circle, from the lowest to the highest corner and rate.
    for (const double rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const double frequency : { 0.5, 20.0, 1000.0, 20000.0 })
            for (const int slope : { 0, 1, 4, 8 })
                for (const double q : { 0.1, 1.0, 10.0 })
                    for (const double gain : { -24.0, 24.0 })
                    {
                        // At a rate of 8000 the 20000 Hz corner lies far above half the rate, so
                        // the sweep depends on the corner limit as well as on the coefficients.
                        const auto set = designSections (true, slope, frequency, gain, q, rate);

                        if (set.hasFirstOrder)
                            ASSERT_LT (std::abs (set.firstOrder.a1), 1.0);

                        for (int k = 0; k < set.numBiquads; ++k)
                        {
                            const auto& s = set.biquads[k];
                            // Jury's conditions for z^2 + a1 z + a2.
                            ASSERT_LT (std::abs (s.a2), 1.0) << rate << " " << frequency << " " << slope << " " << q;
                            // The bound on a2 alone is not enough: a1 = -1.95 with a2 = 0.9 passes
                            // it, yet has a pole at z = 1.2. Here 1.95 exceeds 1.9 and fails.
                            ASSERT_LT (std::abs (s.a1), 1.0 + s.a2) << rate << " " << frequency << " " << slope << " " << q;
                        }
                    }
}

TEST (ShelfFilterDesign, KernelLengthAndWindow)
{
    struct Case { double frequency; int slope; double rate; int length; };

    // Slope 8 takes three times the taps of slope 1 at the same corner (3 × 512 + 1), and doubling
    // the rate doubles that again. 20 Hz and 0.5 Hz both meet the ceiling of 5505.
    for (const auto c : { Case { 1000.0, 1, 48000.0, 513 }, Case { 4000.0, 1, 48000.0, 193 }, Case { 20.0, 1, 48000.0, 5505 },
                          Case { 1000.0, 8, 48000.0, 1537 }, Case { 1000.0, 8, 96000.0, 3073 }, Case { 0.5, 0, 48000.0, 5505 },
                          Case { 30000.0, 3, 48000.0, 321 }, Case { 20000.0, 0, 192000.0, 129 } })
        EXPECT_EQ (kernelLength (c.frequency, c.slope, c.rate), c.length) << c.frequency << " Hz, slope " << c.slope << ", " << c.rate;

    struct Blend { double q; int slope; double blend; };

    // The values fit (q - 1) / 4 times (slope - 3) / 5, each factor held to 0..1: Q 5 at slope 5
    // gives 1 × 0.4, and Q 3 at slope 8 gives 0.5 × 1. Slope 3 or below stays at 0 however high
    // the Q.
    for (const auto b : { Blend { 1.0, 8, 0.0 }, Blend { 8.0, 3, 0.0 }, Blend { 5.0, 8, 1.0 }, Blend { 3.0, 8, 0.5 },
                          Blend { 5.0, 5, 0.4 }, Blend { 10.0, -1, 0.0 } })
        EXPECT_NEAR (windowBlend (b.q, b.slope), b.blend, 1e-12) << b.q << " " << b.slope;
}

TEST (ShelfFilterDesign, KernelNormalisationWhereTheShelfIsFlat)
{
    // With true, the plain sum (the response at 0 Hz, 6 here) is brought to 1; that is the edge
    // where a high shelf has unity gain.
    std::vector<double> taps { 0.5, 1.0, 3.0, 1.0, 0.5 };
    normaliseKernel (taps.data(), 5, true);
    EXPECT_NEAR (taps[0] + taps[1] + taps[2] + taps[3] + taps[4], 1.0, 1e-15);

    // With false, the alternating sum counts, the response at half the rate: -6 here. The absolute
    // value lets the result keep either sign.
    taps = { -0.5, 1.0, -3.0, 1.0, -0.5 };
    normaliseKernel (taps.data(), 5, false);
    EXPECT_NEAR (std::abs (taps[0] - taps[1] + taps[2] - taps[3] + taps[4]), 1.0, 1e-15);

    // A sum of about 0 leaves the kernel alone.
    taps = { 1.0, -2.0, 1.0 };
    // 1 - 2 + 1 = 0 would be the divisor and turn the taps into infinities, so they must come back
    // unchanged.
    normaliseKernel (taps.data(), 3, true);
    EXPECT_EQ (taps, (std::vector<double> { 1.0, -2.0, 1.0 }));
}
}
