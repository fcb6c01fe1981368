#include "modules/space/flanger/Flanger.h"
#include "modules/space/modulation/ModulationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace Quorvex::CppFx::Flanger;
using QeltaTest::ChannelBlock;

constexpr double rate = 48000.0;

TEST (Flanger, ParameterMappings)
{
    struct Case { double percent, depthMs, rateHz, spread; };

    for (const auto c : { Case { 0.0, 0.5, 0.0, 0.0 }, Case { 25.0, 5.375, 0.0625, 0.03125 }, Case { 100.0, 20.0, 4.0, 0.5 } })
    {
        EXPECT_DOUBLE_EQ (depthMsForPercent (c.percent), c.depthMs);
        EXPECT_DOUBLE_EQ (rateHzForPercent (c.percent), c.rateHz);
        EXPECT_DOUBLE_EQ (spreadCyclesForPercent (c.percent), c.spread);
    }

    EXPECT_DOUBLE_EQ (feedbackForColour (-100.0), -0.9);
    EXPECT_DOUBLE_EQ (feedbackForColour (0.0), 0.0);
    EXPECT_DOUBLE_EQ (feedbackForColour (100.0), 0.9);

    // The sweep: the depth at the bottom of the triangle, 0.25 ms at the top.
    EXPECT_DOUBLE_EQ (targetDelaySamples (0.0, 20.0, rate), 960.0);
    EXPECT_DOUBLE_EQ (targetDelaySamples (1.0, 20.0, rate), 12.0);
    EXPECT_DOUBLE_EQ (targetDelaySamples (0.25, 0.5, rate), (0.5 - 0.5 * 0.25) * 48.0);
}

TEST (Flanger, LfoPhaseFollowsTheRateRampFromZero)
{
    // The rate ramps from 0 over 480 samples: the phase after it is the sum of the values
    // read (each the value before its step), then it advances by rate / 48000 per sample.
    Processor module;
    module.setParameter (rateIndex, 100.0f);   // 4 Hz
    module.prepare (rate, 1000);

    ChannelBlock block (2, 1000, 0.1);
    module.process (block.channels(), 2, 1000);

    const auto duringRamp = 4.0 / 480.0 * (479.0 * 480.0 / 2.0);
    EXPECT_NEAR (module.getLfoPhase(), Quorvex::CppFx::Modulation::wrapPhase ((duringRamp + 520.0 * 4.0) / rate), 1e-9);
}

/** The largest difference between left and right for the same noise on both inputs. */
double sideDifference (float modulation, float spread)
{
    Processor module;
    module.setParameter (modulationIndex, modulation);
    module.setParameter (spreadIndex, spread);
    module.setParameter (rateIndex, 100.0f);
    module.prepare (rate, 9600);

    return QeltaTest::Modulation::sideDifferenceForSameNoise (module, 9600);
}

TEST (Flanger, SpreadOffsetsTheRightSweepWithOrWithoutModulation)
{
    EXPECT_EQ (sideDifference (1.0f, 0.0f), 0.0);
    EXPECT_EQ (sideDifference (0.0f, 0.0f), 0.0);
    EXPECT_GT (sideDifference (1.0f, 100.0f), 1e-3);
    EXPECT_GT (sideDifference (0.0f, 100.0f), 1e-3);   // held, but at the point given by the spread
}

TEST (Flanger, ColourFeedsBackWithItsSign)
{
    // A held sweep (modulation off) at the shortest depth: an impulse comes back every
    // 24 samples with the feedback's sign.
    for (const auto& [colour, sign] : { std::pair { -100.0f, -1.0 }, { 100.0f, 1.0 } })
    {
        Processor module;
        module.setParameter (modulationIndex, 0.0f);
        module.setParameter (depthIndex, 0.0f);
        module.setParameter (colorIndex, colour);
        module.prepare (rate, 48000);

        ChannelBlock block (1, 48000, 0.0);
        block.data[0][40000] = 1.0;
        module.process (block.channels(), 1, 48000);

        const auto first = block.data[0][40024];
        const auto second = block.data[0][40048];
        EXPECT_GT (first, 0.1);
        EXPECT_GT (second * sign, 0.0) << colour;
        EXPECT_NEAR (second / first, 0.9 * sign, 0.05) << colour;
    }
}

TEST (Flanger, MixZeroPassesTheInput)
{
    Processor module;
    module.setParameter (mixIndex, 0.0f);
    module.setParameter (colorIndex, 100.0f);
    module.prepare (rate, 512);

    QeltaTest::Modulation::expectPassesTheInput (module, 512);
}

TEST (Flanger, StaysFiniteAndBoundedAtExtremeSettingsAndRates)
{
    for (const auto r : QeltaTest::Modulation::testRates)
        for (const auto colour : { -100.0f, 100.0f })
            for (const auto depth : { 0.0f, 100.0f })
            {
                Processor module;
                module.setParameter (colorIndex, colour);
                module.setParameter (depthIndex, depth);
                module.setParameter (rateIndex, 100.0f);
                module.prepare (r, 128);
                EXPECT_LT (QeltaTest::Modulation::largestOutput (module, r, 0.2), 25.0) << r << " " << colour << " " << depth;
            }
}

TEST (Flanger, MemoryMonoArgumentsAndRealtimeSafety)
{
    Processor module;
    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_flanger");
    EXPECT_EQ (module.getLineBytes(), 2u * 4096u * sizeof (double));
    EXPECT_EQ (QeltaTest::Modulation::linkedLists (module, modulationIndex), (std::vector<std::string> { "NONE", "rate" }));

    module.setParameter (colorIndex, -250.0f);
    EXPECT_EQ (module.getStoredValue (colorIndex), -100.0);

    module.prepare (rate, 64);
    ChannelBlock block (2, 64, 0.5);
    module.process (block.channels(), 1, 64);
    EXPECT_EQ (block.data[1][10], 0.5);
    EXPECT_NE (block.data[0][10], 0.5);

    QeltaTest::Modulation::expectArgumentChecks (module);
    QeltaTest::Modulation::expectRealtimeSafeProcessing<Processor> ({ { colorIndex, 100.0f }, { mixIndex, 40.0f } });
}
} // namespace
