#include "modules/api/ModuleSkeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace Quorvex::CppFx;

struct SnapCase
{
    double value, minimum, maximum, step, expected;
};

class ClampAndSnap : public ::testing::TestWithParam<SnapCase> {};

TEST_P (ClampAndSnap, CountsStepsFromTheMinimumAndRoundsHalvesAwayFromZero)
{
    const auto& c = GetParam();
    EXPECT_DOUBLE_EQ (clampAndSnapParameter (c.value, c.minimum, c.maximum, c.step), c.expected)
        << c.value << " in [" << c.minimum << ", " << c.maximum << "] step " << c.step;
}

INSTANTIATE_TEST_SUITE_P (ModuleSkeleton, ClampAndSnap, ::testing::Values (
    // A percent control, -100..100 in whole steps.
    SnapCase { 0.5, -100, 100, 1, 1 },
    SnapCase { -0.5, -100, 100, 1, 0 },
    SnapCase { -99.5, -100, 100, 1, -99 },
    SnapCase { -100.4, -100, 100, 1, -100 },
    SnapCase { 250, -100, 100, 1, 100 },
    // A range that is not a whole number of steps: the top of the grid is the maximum.
    SnapCase { 0.95, 0, 1, 0.3, 1 },
    SnapCase { 0.5, 0, 1, 0.3, 0.6 },
    // No step, or a negative one: only clamped.
    SnapCase { 0.123456, 0, 1, 0, 0.123456 },
    SnapCase { 0.123456, 0, 1, -1, 0.123456 },
    SnapCase { -3, 0, 1, 0, 0 }));

TEST (ModuleSkeleton, RowOverloadUsesTheRowsRange)
{
    Quorvex::CppModuleParameterRow row {};
    row.minimum = -70.0;
    row.maximum = 24.0;
    row.step = 0.01;

    EXPECT_NEAR (clampAndSnapParameter (3.14159f, row), 3.14, 1e-9);
    EXPECT_EQ (clampAndSnapParameter (30.0f, row), 24.0);
    EXPECT_EQ (clampAndSnapParameter (-80.0f, row), -70.0);
}

TEST (ModuleSkeleton, SampleRatesOfZeroOrLessBecome44100)
{
    EXPECT_EQ (sanitiseSampleRate (0.0), 44100.0);
    EXPECT_EQ (sanitiseSampleRate (-1.0), 44100.0);
    EXPECT_EQ (sanitiseSampleRate (48000.0), 48000.0);
}

TEST (ModuleSkeleton, ApproximateEqualityAllowsOneUlpOfTheLargerValue)
{
    const auto eps = std::numeric_limits<double>::epsilon();
    const auto inf = std::numeric_limits<double>::infinity();
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    EXPECT_TRUE (isApproximatelyEqual (1.0, 1.0 + eps));
    EXPECT_FALSE (isApproximatelyEqual (1.0, 1.0 + 4 * eps));
    EXPECT_TRUE (isApproximatelyEqual (0.0, std::numeric_limits<double>::min()));
    EXPECT_FALSE (isApproximatelyEqual (0.0, 1e-300));
    EXPECT_TRUE (isApproximatelyEqual (inf, inf));
    EXPECT_FALSE (isApproximatelyEqual (inf, 1.0));
    EXPECT_FALSE (isApproximatelyEqual (nan, nan));
}

//==============================================================================
TEST (LinearRamp, StepsPerRampFollowTheSampleRate)
{
    struct Case { double rate; int steps; };

    for (const auto c : { Case { 44100.0, 441 }, Case { 48000.0, 480 }, Case { 96000.0, 960 },
                          Case { 99.0, 0 }, Case { 100.0, 1 } })
    {
        LinearRamp ramp;
        ramp.prepare (c.rate, 0.5);
        EXPECT_EQ (ramp.getStepsPerRamp(), c.steps) << c.rate;
        EXPECT_EQ (ramp.getCurrentValue(), 0.5);
        EXPECT_FALSE (ramp.isRamping());
    }
}

TEST (LinearRamp, RunsLinearlyAcrossBlocksAndLandsExactly)
{
    LinearRamp ramp;
    ramp.prepare (44100.0, 1.0);
    ramp.setTarget (0.0);

    for (int i = 0; i < 100; ++i)
        ramp.getNextValue();

    EXPECT_EQ (ramp.getRemainingSteps(), 341) << "a block of 100 samples leaves 341 steps to go";
    EXPECT_NEAR (ramp.getCurrentValue(), 1.0 - 100.0 / 441.0, 1e-12);

    ramp.setTarget (0.0);   // the next block sees the same target: nothing restarts
    EXPECT_EQ (ramp.getRemainingSteps(), 341);

    double last = 0.0;

    for (int i = 0; i < 341; ++i)
        last = ramp.getNextValue();

    EXPECT_EQ (last, 0.0);
    EXPECT_FALSE (ramp.isRamping());
    EXPECT_EQ (ramp.getNextValue(), 0.0);
}

TEST (LinearRamp, ANewTargetMidRampRestartsAFullRampFromThePresentValue)
{
    LinearRamp ramp;
    ramp.prepare (44100.0, 0.0);
    ramp.setTarget (1.0);

    for (int i = 0; i < 200; ++i)
        ramp.getNextValue();

    const auto present = ramp.getCurrentValue();
    ramp.setTarget (-1.0);

    EXPECT_EQ (ramp.getRemainingSteps(), 441);
    EXPECT_NEAR (ramp.getNextValue(), present + (-1.0 - present) / 441.0, 1e-12);
}

TEST (LinearRamp, TargetsWithinOneUlpChangeNothing)
{
    LinearRamp ramp;
    ramp.prepare (44100.0, 1.0);
    ramp.setTarget (1.0 + std::numeric_limits<double>::epsilon());

    EXPECT_FALSE (ramp.isRamping());
    EXPECT_EQ (ramp.getTargetValue(), 1.0);
}

TEST (LinearRamp, WithoutStepsANewTargetAppliesAtOnce)
{
    LinearRamp ramp;   // never prepared: 0 steps per ramp
    ramp.setTarget (0.25);

    EXPECT_FALSE (ramp.isRamping());
    EXPECT_EQ (ramp.getCurrentValue(), 0.25);
    EXPECT_EQ (ramp.getNextValue(), 0.25);
}

} // namespace
