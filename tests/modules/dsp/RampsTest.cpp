#include "modules/dsp/Ramps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using namespace Quorvex::Dsp;

//==============================================================================
TEST (LinearSegment, ReadsBeforeOrAfterTheStepAndLandsOnTheStepThatUsesUpTheCount)
{
    // 2.5 steps from 0 to 1: increments of 0.4; the third step uses up the count and
    // lands on the target instead of overshooting to 1.2.
    LinearSegment after;
    after.start (1.0, 2.5);
    EXPECT_DOUBLE_EQ (after.next(), 0.4);
    EXPECT_DOUBLE_EQ (after.next(), 0.8);
    EXPECT_TRUE (after.isMoving());
    EXPECT_EQ (after.next(), 1.0);
    EXPECT_FALSE (after.isMoving());
    EXPECT_EQ (after.next(), 1.0);

    LinearSegment before;
    before.start (1.0, 2.5);
    EXPECT_EQ (before.take(), 0.0);
    EXPECT_DOUBLE_EQ (before.take(), 0.4);
    EXPECT_DOUBLE_EQ (before.take(), 0.8);
    EXPECT_EQ (before.take(), 1.0);

    // A reciprocal count gives the increment as a product; a count of 0 or less (or not a
    // number) jumps.
    LinearSegment product;
    product.start (-3.0, StepCount::of (4.0));
    EXPECT_EQ (product.increment, -3.0 * 0.25);

    for (const auto steps : { 0.0, -2.0, std::numeric_limits<double>::quiet_NaN() })
    {
        LinearSegment jump;
        jump.start (5.0, steps);
        EXPECT_EQ (jump.current, 5.0) << steps;
        EXPECT_FALSE (jump.isMoving());
    }
}

TEST (LinearSegment, TrackStartsASegmentTowardsEachNewTarget)
{
    const auto steps = [] (double target, double current) { return target > current ? 4.0 : 2.0; };

    // A new target: a segment of lengthFor (target, current) steps from the present value.
    LinearSegment s;
    EXPECT_DOUBLE_EQ (s.track (-8.0, steps), -4.0);
    EXPECT_DOUBLE_EQ (s.track (-8.0, steps), -8.0);   // the same target again: it runs on
    EXPECT_DOUBLE_EQ (s.track (0.0, steps), -6.0);    // back up, over 4 steps
    EXPECT_DOUBLE_EQ (s.track (0.0, steps), -4.0);

    // A new target the value stands on: the running segment goes on and lands there.
    EXPECT_DOUBLE_EQ (s.track (-4.0, steps), -2.0);
    EXPECT_EQ (s.track (-4.0, steps), -4.0);
    EXPECT_FALSE (s.isMoving());

    // trackRestarting starts a segment even then: the value holds, then lands.
    LinearSegment r;
    r.start (0.0, 1.0);
    r.track (-8.0, steps);                            // -4, on its way to -8
    EXPECT_DOUBLE_EQ (r.trackRestarting (-4.0, steps), -4.0);
    EXPECT_TRUE (r.isMoving());
    EXPECT_EQ (r.trackRestarting (-4.0, steps), -4.0);
    EXPECT_FALSE (r.isMoving());

    // A fractional length never overshoots its target.
    LinearSegment fractional;
    double lowest = 0.0;

    for (int i = 0; i < 20; ++i)
        lowest = std::min (lowest, fractional.track (-1.0, [] (double, double) { return StepCount::of (7.2); }));

    EXPECT_EQ (lowest, -1.0);

    // holdAt takes another segment's value and target with nothing moving.
    LinearSegment held;
    held.holdAt (s);
    EXPECT_EQ (held.current, s.current);
    EXPECT_EQ (held.target, s.target);
    EXPECT_FALSE (held.isMoving());
}

//==============================================================================
TEST (ParameterRamp, ApproximateEqualityAllowsOneUlpOfTheLargerValue)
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
TEST (ParameterRamp, StepsPerRampFollowTheSampleRate)
{
    struct Case { double rate; int steps; };

    for (const auto c : { Case { 44100.0, 441 }, Case { 48000.0, 480 }, Case { 96000.0, 960 },
                          Case { 99.0, 0 }, Case { 100.0, 1 } })
    {
        ParameterRamp ramp;
        ramp.prepare (c.rate, 0.5);
        EXPECT_EQ (ramp.getStepsPerRamp(), c.steps) << c.rate;
        EXPECT_EQ (ramp.getCurrentValue(), 0.5);
        EXPECT_FALSE (ramp.isRamping());
    }
}

/** A ramp at 44.1 kHz (441 steps) from `from` towards `to`, `samples` samples into it. */
ParameterRamp rampPartWay (double from, double to, int samples)
{
    ParameterRamp ramp;
    ramp.prepare (44100.0, from);
    ramp.setTarget (to);

    for (int i = 0; i < samples; ++i)
        ramp.getNextValue();

    return ramp;
}

TEST (ParameterRamp, RunsLinearlyAcrossBlocksAndLandsExactly)
{
    auto ramp = rampPartWay (1.0, 0.0, 100);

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

TEST (ParameterRamp, ANewTargetMidRampRestartsAFullRampFromThePresentValue)
{
    auto ramp = rampPartWay (0.0, 1.0, 200);
    const auto present = ramp.getCurrentValue();
    ramp.setTarget (-1.0);

    EXPECT_EQ (ramp.getRemainingSteps(), 441);
    EXPECT_NEAR (ramp.getNextValue(), present + (-1.0 - present) / 441.0, 1e-12);
}

TEST (ParameterRamp, TargetsWithinOneUlpChangeNothing)
{
    ParameterRamp ramp;
    ramp.prepare (44100.0, 1.0);
    ramp.setTarget (1.0 + std::numeric_limits<double>::epsilon());

    EXPECT_FALSE (ramp.isRamping());
    EXPECT_EQ (ramp.getTargetValue(), 1.0);
}

TEST (ParameterRamp, WithoutStepsANewTargetAppliesAtOnce)
{
    ParameterRamp ramp;   // never prepared: 0 steps per ramp
    ramp.setTarget (0.25);

    EXPECT_FALSE (ramp.isRamping());
    EXPECT_EQ (ramp.getCurrentValue(), 0.25);
    EXPECT_EQ (ramp.getNextValue(), 0.25);
}

} // namespace
