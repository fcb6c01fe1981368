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

} // namespace
