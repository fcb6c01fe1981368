#include "modules/dsp/SamplePairMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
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

TEST (SamplePairMath, HyperbolicTangentMatchesTheLibraryAndSaturates)
{
    expectCloseToLibrary ([] (SamplePair x) { return hyperbolicTangent (x); }, [] (double x) { return std::tanh (x); }, 4.0);

    const auto ends = hyperbolicTangent (SamplePair { 1.0e6, -1.0e6 });
    EXPECT_EQ (ends[0], 1.0);
    EXPECT_EQ (ends[1], -1.0);
}
} // namespace
