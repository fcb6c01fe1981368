#include "modules/dsp/SamplePairMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
using namespace Quorvex::Dsp;

/** Magnitudes from 1e-300 to 800, log-spaced, each with both signs, and 0. */
std::vector<double> arguments()
{
    std::vector<double> values { 0.0 };

    for (double m = 1.0e-300; m < 800.0; m *= 1.37)
    {
        values.push_back (m);
        values.push_back (-m);
    }

    for (const auto edge : { 0.3465, 0.3466, 0.34657359027997264, 354.0, 355.0, 708.0, 710.0 })
    {
        values.push_back (edge);
        values.push_back (-edge);
    }

    return values;
}

/** Runs `pair` on the arguments two at a time (each also in the other lane) and checks it
    against `library` within `units` units in the last place of the library's value. */
template <typename Pair, typename Library>
void expectCloseToLibrary (Pair&& pair, Library&& library, double units)
{
    const auto values = arguments();

    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto x = values[i], other = values[(i * 7 + 3) % values.size()];
        const auto y = pair (SamplePair { x, other });
        const auto swapped = pair (SamplePair { other, x });
        const auto expected = library (x);
        const auto tolerance = units * std::max (std::abs (expected) * std::numeric_limits<double>::epsilon(),
                                                 std::numeric_limits<double>::denorm_min());

        EXPECT_NEAR (y[0], expected, tolerance) << "x = " << x;
        EXPECT_EQ (y[0], swapped[1]) << "x = " << x;   // a lane does not depend on the other
    }
}

TEST (SamplePairMath, ExponentialMinusOneKeepsSmallValuesPrecise)
{
    expectCloseToLibrary ([] (SamplePair x) { return exponentialMinusOne (x); },
                          [] (double x) { return std::expm1 (std::clamp (x, -708.0, 709.0)); }, 4.0);
}

TEST (SamplePairMath, ExponentialMatchesTheLibrary)
{
    expectCloseToLibrary ([] (SamplePair x) { return exponential (x); },
                          [] (double x) { return std::exp (std::clamp (x, -708.0, 709.0)); }, 4.0);
}

TEST (SamplePairMath, LogarithmMatchesTheLibraryOverEveryNormalDouble)
{
    // Log-spaced from the smallest to the largest normal double, then the places where
    // the mantissa's reduction turns over and values a few units around 1.
    std::vector<double> values;

    for (double x = std::numeric_limits<double>::min(); x < 1.0e308; x *= 1.7)
        values.push_back (x);

    values.push_back (std::numeric_limits<double>::max());

    constexpr auto rootHalf = 0.70710678118654752, root2 = 1.4142135623730951;

    for (const auto edge : { 1.0, 2.0, 0.5, rootHalf, root2, 1.0e-10, 1.0e308 })
    {
        auto up = edge, down = edge;

        for (int n = 0; n < 4; ++n, up = std::nextafter (up, 2.0 * edge), down = std::nextafter (down, 0.0))
        {
            values.push_back (up);
            values.push_back (down);
        }
    }

    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto x = values[i], other = values[(i * 7 + 3) % values.size()];
        const auto y = logarithm (SamplePair { x, other });
        const auto swapped = logarithm (SamplePair { other, x });
        const auto expected = std::log (x);

        EXPECT_NEAR (y[0], expected, 2.0 * std::abs (expected) * std::numeric_limits<double>::epsilon()) << "x = " << x;
        EXPECT_EQ (y[0], swapped[1]) << "x = " << x;
    }

    EXPECT_EQ (logarithm (SamplePair { 1.0, 1.0 })[0], 0.0);
}

TEST (SamplePairMath, DecibelsKeepTheScalarFormsEdges)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();

    // The amplitude, and the level the scalar form gives, as the pair form must give it
    // within two units in the last place (exactly at the edges).
    for (const auto amplitude : { 0.0, -0.5, nan, 1.0e-300, 1.0e-10, 1.0, 0.25, 3.0, 1.0e12 })
    {
        const auto level = levelDecibels (SamplePair { amplitude, 0.5 })[0];
        const auto expected = Quorvex::Dsp::levelDecibels (amplitude);
        EXPECT_NEAR (level, expected, 2.0 * std::abs (expected) * std::numeric_limits<double>::epsilon()) << amplitude;
    }

    EXPECT_EQ (levelDecibels (SamplePair { 0.0, nan })[1], -999.0);

    // An infinite amplitude reads as the largest double: a level, not infinity.
    constexpr auto infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ (levelDecibels (SamplePair { infinity, 1.0 })[0], levelDecibels (SamplePair { std::numeric_limits<double>::max(), 1.0 })[0]);
    EXPECT_TRUE (std::isfinite (levelDecibels (SamplePair { infinity, 1.0 })[0]));

    for (const auto db : { 0.0, -0.01, -6.0, -18.0, -60.0, 12.0 })
    {
        const auto gain = gainForDecibels (SamplePair { db, -3.0 })[0];
        const auto expected = Quorvex::Dsp::gainForDecibels (db);
        EXPECT_NEAR (gain, expected, 2.0 * expected * std::numeric_limits<double>::epsilon()) << db;
    }

    EXPECT_EQ (gainForDecibels (SamplePair { 0.0, -0.0 })[0], 1.0);
    EXPECT_EQ (gainForDecibels (SamplePair { 0.0, -0.0 })[1], 1.0);
}

TEST (SamplePairMath, HyperbolicTangentMatchesTheLibraryAndSaturates)
{
    expectCloseToLibrary ([] (SamplePair x) { return hyperbolicTangent (x); }, [] (double x) { return std::tanh (x); }, 4.0);

    const auto ends = hyperbolicTangent (SamplePair { 1.0e6, -1.0e6 });
    EXPECT_EQ (ends[0], 1.0);
    EXPECT_EQ (ends[1], -1.0);
}
} // namespace

namespace
{
using Quorvex::Dsp::SamplePair;

uint64_t bitsOf (double x)
{
    uint64_t bits = 0;
    std::memcpy (&bits, &x, sizeof (x));
    return bits;
}

/** The same value, or both NaN. */
void expectSameValue (double actual, double expected, const char* what, double x)
{
    if (std::isnan (expected))
        EXPECT_TRUE (std::isnan (actual)) << what << " of " << x;
    else
        EXPECT_EQ (bitsOf (actual), bitsOf (expected)) << what << " of " << x << ": " << actual << " instead of " << expected;
}

TEST (SamplePairMath, SineAndCosineStayWithinAnUnitInTheLastPlaceOfOneOfTheLibrary)
{
    // Random arguments over ranges from within a quarter turn to the end of the reduction,
    // whole numbers (a modulation phase drawn as an integer), and the neighbourhood of
    // whole quarter turns, where the reduction cancels most.
    struct Range { const char* what; double scale; bool whole; bool nearQuarterTurns; };
    const Range ranges[] { { "quarter turn", 0.78, false, false }, { "unit", 3.0, false, false },
                           { "hundreds", 400.0, false, false }, { "millions", 3.0e6, false, false },
                           { "2^32", 4294967295.0, false, false }, { "whole numbers to 2^31", 2147483648.0, true, false },
                           { "near quarter turns", 1.0e9, true, true } };

    std::mt19937_64 random (17);
    std::uniform_real_distribution<double> unit (-1.0, 1.0);
    constexpr double oneUlpOfOne = 2.220446049250313e-16;

    for (const auto& range : ranges)
    {
        double sineError = 0.0, cosineError = 0.0;

        for (int i = 0; i < 200000; ++i)
        {
            double w[2];

            for (auto& v : w)
            {
                v = unit (random) * range.scale;

                if (range.whole)
                    v = std::floor (v);

                if (range.nearQuarterTurns)
                    v = std::floor (v / 1.5707963267948966) * 1.5707963267948966;
            }

            const auto both = Quorvex::Dsp::sineAndCosine (SamplePair { w[0], w[1] });
            const auto sineOnly = Quorvex::Dsp::sine (SamplePair { w[0], w[1] });

            for (int lane = 0; lane < 2; ++lane)
            {
                sineError = std::max (sineError, std::abs (both.sine[lane] - std::sin (w[lane])));
                cosineError = std::max (cosineError, std::abs (both.cosine[lane] - std::cos (w[lane])));
                ASSERT_EQ (bitsOf (sineOnly[lane]), bitsOf (both.sine[lane])) << w[lane];
            }
        }

        EXPECT_LE (sineError, oneUlpOfOne) << range.what;
        EXPECT_LE (cosineError, oneUlpOfOne) << range.what;
    }
}

TEST (SamplePairMath, SineAndCosineEdgesAreTheLibrarys)
{
    // Signed zeros, subnormals, the first argument handed to the library and beyond, and
    // what is not finite: the library's values, to the bit.
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();

    for (const auto w : { 0.0, -0.0, 1.0e-310, -4.9e-324, 1.0e-8, 4294967296.0, -4294967296.0, 1.0e300,
                          -1.0e300, infinity, -infinity, nan })
    {
        const auto both = Quorvex::Dsp::sineAndCosine (SamplePair { w, 0.5 });
        const auto sineOnly = Quorvex::Dsp::sine (SamplePair { 0.25, w });

        if (std::abs (w) < 1.0)
        {
            // Within a quarter turn the polynomial's own value: for these, the same value.
            EXPECT_EQ (both.sine[0], std::sin (w)) << w;
            EXPECT_EQ (std::signbit (both.sine[0]), std::signbit (w)) << w;
            EXPECT_EQ (std::signbit (sineOnly[1]), std::signbit (w)) << w;
            EXPECT_EQ (both.cosine[0], 1.0) << w;
        }
        else
        {
            expectSameValue (both.sine[0], std::sin (w), "sin", w);
            expectSameValue (both.cosine[0], std::cos (w), "cos", w);
            expectSameValue (sineOnly[1], std::sin (w), "sin", w);
        }

        EXPECT_NEAR (both.sine[1], std::sin (0.5), 1.0e-16);
        EXPECT_NEAR (sineOnly[0], std::sin (0.25), 1.0e-16);
    }
}

TEST (SamplePairMath, ArcsineStaysWithinTwoUnitsInTheLastPlaceAndKeepsTheEnds)
{
    std::mt19937_64 random (3);
    std::uniform_real_distribution<double> unit (-1.0, 1.0);
    double worst = 0.0;

    for (int i = 0; i < 400000; ++i)
    {
        // One lane within a half (the series alone), one anywhere (both ways mixed).
        const double x[2] { unit (random) * 0.5, unit (random) };
        const auto y = Quorvex::Dsp::arcsine (SamplePair { x[0], x[1] });

        for (int lane = 0; lane < 2; ++lane)
        {
            const auto expected = std::asin (x[lane]);
            const auto ulp = std::nextafter (std::abs (expected), 2.0) - std::abs (expected);
            worst = std::max (worst, std::abs (y[lane] - expected) / ulp);
        }
    }

    EXPECT_LE (worst, 2.0);

    // The ends, the seam at a half, tiny and signed zero values and NaN: the library's.
    for (const auto x : { 1.0, -1.0, 0.0, -0.0, 0.5, -0.5, 1.0e-300, -4.9e-324, std::numeric_limits<double>::quiet_NaN() })
    {
        const auto y = Quorvex::Dsp::arcsine (SamplePair { x, 0.25 });
        expectSameValue (y[0], std::asin (x), "asin", x);
        EXPECT_NEAR (y[1], std::asin (0.25), 1.0e-16);
    }
}

} // namespace
