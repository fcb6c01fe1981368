#include "modules/dsp/GainComputer.h"
#include "modules/dsp/LevelDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using namespace Quorvex::Dsp;

TEST (LevelDetector, PeakEnvelopeJumpsUpAndReleasesByAShareOfTheDistance)
{
    EXPECT_EQ (followPeak (0.2, 0.5, 0.1), 0.5);                  // instant attack
    EXPECT_DOUBLE_EQ (followPeak (0.5, 0.1, 0.25), 0.4);          // a quarter of the way down
    EXPECT_EQ (followPeak (0.5, 0.5, 0.25), 0.5);

    // A release that ends in a subnormal gives exact silence.
    const auto tiny = std::numeric_limits<double>::min();
    EXPECT_EQ (followPeak (tiny, 0.0, 0.5), 0.0);
    EXPECT_EQ (followPeak (4.0 * tiny, 0.0, 0.5), 2.0 * tiny);
}

TEST (LevelDetector, RmsWindowAveragesTheSquaresHeldSoFar)
{
    for (const auto order : { 0, 1 })
    {
        const auto run = [] (auto& window, std::vector<double> samples)
        {
            window.clear (4);
            std::vector<double> levels;

            for (const auto x : samples)
            {
                window.push (x);
                levels.push_back (window.level());
            }

            return levels;
        };

        RmsWindow<8, RunningSumOrder::dropOldestThenAddNewest> dropFirst;
        RmsWindow<8, RunningSumOrder::addNewestThenDropOldest> addFirst;
        const std::vector<double> samples { 2.0, -2.0, 4.0, 0.0, 0.0, 0.0, 0.0, 0.0 };
        const auto levels = order == 0 ? run (dropFirst, samples) : run (addFirst, samples);

        // Right from the first sample (the mean of what is held), then over the last four.
        const std::vector<double> expected { 2.0, 2.0, std::sqrt (8.0), std::sqrt (6.0), std::sqrt (5.0),
                                             std::sqrt (4.0), 0.0, 0.0 };

        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_DOUBLE_EQ (levels[i], expected[i]) << order << " " << i;
    }

    RmsWindow<8> window;
    window.clear (100);
    EXPECT_EQ (window.length, 8);
    window.clear (0);
    EXPECT_EQ (window.length, 1);
}

TEST (LevelDetector, DecibelsOfLevelsAndGains)
{
    struct Case { double amplitude, level; };

    for (const auto c : { Case { 1.0, 0.0 }, Case { 0.5, -6.020599913279624 }, Case { 1e-12, -200.0 },
                          Case { 0.0, -999.0 }, Case { -1.0, -999.0 } })
        EXPECT_NEAR (levelDecibels (c.amplitude), c.level, 1e-12) << c.amplitude;

    EXPECT_EQ (gainForDecibels (0.0), 1.0);
    EXPECT_NEAR (gainForDecibels (-6.020599913279624), 0.5, 1e-15);
    EXPECT_NEAR (gainForDecibels (levelDecibels (0.3)), 0.3, 1e-15);
}

//==============================================================================
TEST (GainComputer, SoftKneeJoinsTheTwoLinesAndAKneeOfZeroIsHard)
{
    struct Case { double level, threshold, knee, ratio, expected; };

    const Case cases[]
    {
        { -8.0,  -20.0, 0.0,  4.0,   -9.0 },                 // 12 dB over x (1/4 - 1)
        { -20.0, -20.0, 0.0,  4.0,   0.0 },                  // hard knee: nothing at the threshold
        { -19.9, -20.0, 0.0,  2.0,   -0.05 },
        { -26.0, -20.0, 12.0, 4.0,   0.0 },                  // the knee starts 6 dB below
        { -20.0, -20.0, 12.0, 4.0,   -0.75 * 36.0 / 24.0 },  // its middle
        { -14.0, -20.0, 12.0, 4.0,   -0.75 * 6.0 },          // its end, on the straight line
        { -17.0, -20.0, 12.0, 2.0,   -0.5 * 81.0 / 24.0 },
        { 0.0,   -20.0, 6.0,  1.0,   0.0 },                  // ratio 1 reduces nothing
        { -999.0, -60.0, 24.0, 100.0, 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (gainReductionDecibels (c.level, c.threshold, c.knee, c.ratio), c.expected, 1e-12)
            << c.level << " " << c.threshold << " " << c.knee << " " << c.ratio;

    // The knee meets both lines with their slopes: continuous across both its ends.
    for (const auto edge : { -3.0, 3.0 })
        EXPECT_NEAR (gainReductionDecibels (-20.0 + edge - 1e-9, -20.0, 6.0, 3.0),
                     gainReductionDecibels (-20.0 + edge + 1e-9, -20.0, 6.0, 3.0), 1e-8);

    EXPECT_DOUBLE_EQ (kneeStartAmplitude (-20.0, 0.0), 0.1);
    EXPECT_DOUBLE_EQ (kneeStartAmplitude (-14.0, 12.0), 0.1);
}
} // namespace
