#include "modules/dsp/GainComputer.h"
#include "modules/dsp/LevelDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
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

        RmsWindow<RunningSumOrder::dropOldestThenAddNewest> dropFirst;
        RmsWindow<RunningSumOrder::addNewestThenDropOldest> addFirst;
        const std::vector<double> samples { 2.0, -2.0, 4.0, 0.0, 0.0, 0.0, 0.0, 0.0 };
        const auto levels = order == 0 ? run (dropFirst, samples) : run (addFirst, samples);

        // Right from the first sample (the mean of what is held), then over the last four.
        const std::vector<double> expected { 2.0, 2.0, std::sqrt (8.0), std::sqrt (6.0), std::sqrt (5.0),
                                             std::sqrt (4.0), 0.0, 0.0 };

        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_DOUBLE_EQ (levels[i], expected[i]) << order << " " << i;
    }

    // The ring holds as many squares as the window is long (a window as long in time at
    // every rate), at least one; clearing it again at that length keeps its memory.
    RmsWindow<> window;
    window.clear (100);
    EXPECT_EQ (window.length, 100);
    EXPECT_EQ (window.squares.size(), 100u);
    const auto* memory = window.squares.data();
    window.push (3.0);
    window.clear (100);
    EXPECT_EQ (window.squares.data(), memory);
    EXPECT_EQ (window.level(), 0.0);
    window.clear (0);
    EXPECT_EQ (window.length, 1);
}

TEST (LevelDetector, RunsOfTwoWindowsGiveWhatSampleBySampleGives)
{
    // Filling, full and wrapping windows, both summing orders, and windows out of step
    // (which take the one-sample path): every level the same to the bit.
    const auto check = [] (auto windowA, auto windowB, int skewB)
    {
        auto referenceA = windowA, referenceB = windowB;
        std::vector<double> inputA (300), inputB (300), levelsA (300), levelsB (300);

        for (size_t n = 0; n < inputA.size(); ++n)
        {
            inputA[n] = std::sin (0.37 * (double) n) * (n % 50 < 25 ? 1.0 : 1.0e-3);
            inputB[n] = std::cos (0.11 * (double) n) - 0.25;
        }

        for (int n = 0; n < skewB; ++n)
        {
            windowB.push (0.5);
            referenceB.push (0.5);
        }

        for (int start = 0, run = 1; start < 300; start += run, run = run % 70 + 13)
        {
            const auto length = std::min (run, 300 - start);
            pushRunAndLevels (windowA, windowB, inputA.data() + start, inputB.data() + start,
                              levelsA.data() + start, levelsB.data() + start, length);

            for (int i = start; i < start + length; ++i)
            {
                referenceA.push (inputA[(size_t) i]);
                referenceB.push (inputB[(size_t) i]);
                ASSERT_EQ (levelsA[(size_t) i], referenceA.level()) << i;
                ASSERT_EQ (levelsB[(size_t) i], referenceB.level()) << i;
            }
        }

        EXPECT_EQ (windowA.sum, referenceA.sum);
        EXPECT_EQ (windowB.sum, referenceB.sum);
        EXPECT_EQ (windowA.position, referenceA.position);
        EXPECT_EQ (windowB.count, referenceB.count);
    };

    using AddFirst = RmsWindow<RunningSumOrder::addNewestThenDropOldest>;
    using DropFirst = RmsWindow<RunningSumOrder::dropOldestThenAddNewest>;
    AddFirst a, b;
    DropFirst c, d;
    a.clear (40);
    b.clear (40);
    c.clear (64);
    d.clear (64);
    check (a, b, 0);
    check (a, b, 3);
    check (c, d, 0);
    d.clear (17);
    check (c, d, 0);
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
