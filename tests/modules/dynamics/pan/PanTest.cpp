/*
 * Checks a stereo pan processor that turns a percentage into a left and a right gain. The stored
 * value is clamped and snapped when set, and process scales the buffer in place. The default test
 * block holds 1.0 in its samples, so the output shows the gains directly. Call order matters: a
 * change made after prepare ramps, while a first process without prepare, or one after reset,
 * starts on the stored value.
 */
#include "modules/dynamics/pan/Pan.h"
#include "support/ModuleTestSupport.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using Quorvex::CppFx::Pan::Processor;
using Quorvex::CppFx::Pan::panGainsForPercent;

using Block = QeltaTest::ChannelBlock;

// Left is 1 - p/100 and right is 1 + p/100 with p held to -100..100, so 25 gives 0.75 and 1.25,
// and -250 gives the same pair as -100. The centre is unity, and a fully favoured side reaches
// 2.0.
TEST (Pan, LawIsALinearBalanceThatLiftsTheFavouredSideBySixDecibels)
{
    struct Case { double percent, left, right; };

    for (const auto c : { Case { 0.0, 1.0, 1.0 }, Case { -100.0, 2.0, 0.0 }, Case { 100.0, 0.0, 2.0 },
                          Case { -50.0, 1.5, 0.5 }, Case { 25.0, 0.75, 1.25 }, Case { -250.0, 2.0, 0.0 } })
    {
        const auto gains = panGainsForPercent (c.percent);
        EXPECT_DOUBLE_EQ (gains.left, c.left) << c.percent;
        EXPECT_DOUBLE_EQ (gains.right, c.right) << c.percent;
    }
}

TEST (Pan, SetParameterSnapsToWholePercentFromTheMinimum)
{
    struct Case { float value; double stored; };

    // Halves go up, counted from the minimum: -99.5 lies 0.5 steps above -100 and becomes step 1,
    // which is -99. Rounding halves away from zero would turn -0.5 into -1 and fail.
    for (const auto c : { Case { 0.5f, 1.0 }, Case { -0.5f, 0.0 }, Case { -99.5f, -99.0 }, Case { 150.0f, 100.0 }, Case { -101.0f, -100.0 } })
    {
        Processor pan;
        pan.setParameter (0, c.value);
        EXPECT_EQ (pan.getPanPercent(), c.stored) << c.value;
    }

    Processor pan;
    // Neither index names a parameter, so the default 0 has to survive.
    pan.setParameter (1, 50.0f);
    pan.setParameter (-1, 50.0f);
    EXPECT_EQ (pan.getPanPercent(), 0.0);
}

TEST (Pan, DescribesItsParameterAndTheModuleApi)
{
    Processor pan;
    Quorvex::CppModuleParameterInfo info;
    ASSERT_TRUE (pan.getParameterInfo (0, &info));

    EXPECT_STREQ (info.paramId, "pan/pan");
    EXPECT_STREQ (info.name, "Pan");
    EXPECT_STREQ (info.unit, "%");
    EXPECT_EQ (info.defaultValue, 0.0f);
    EXPECT_EQ (info.minimum, -100.0f);
    EXPECT_EQ (info.maximum, 100.0f);
    EXPECT_EQ (info.step, 1.0f);
    EXPECT_EQ (info.order, 0);
    EXPECT_STREQ (info.style, "slider");
    EXPECT_STREQ (info.styleKey, "knobCenterFill");
    EXPECT_EQ (info.hasSkewCentre, 0);
    EXPECT_EQ (info.latencyRole, 0);
    EXPECT_EQ (info.isHidden, 0);
    EXPECT_FALSE (pan.getParameterInfo (1, &info));

    EXPECT_STREQ (pan.getTypeId(), "qx_cppfx_pan");
    EXPECT_STREQ (pan.getCategory(), "Utility");
    EXPECT_EQ (pan.getLatencySamples(), 0);
    EXPECT_EQ (pan.getTailLengthSeconds(), 0.0);
}

TEST (Pan, ChangeRampsThePositionOverTenMillisecondsAcrossBlocks)
{
    Processor pan;
    pan.prepare (48000.0, 512);
    pan.setParameter (0, -100.0f);

    std::vector<double> left, right;

    for (int size : { 100, 200, 300 })
    {
        Block block (2, size);
        pan.process (block.channels(), 2, size);
        left.insert (left.end(), block.data[0].begin(), block.data[0].end());
        right.insert (right.end(), block.data[1].begin(), block.data[1].end());
    }

    for (size_t i = 0; i < left.size(); ++i)
    {
        // At 48 kHz ten milliseconds are 480 steps, and sample 0 has already taken one of them.
        // The ramp ends inside the third block, so one that restarted at a block boundary would
        // fail.
        const auto p = i < 480 ? -100.0 * (double) (i + 1) / 480.0 : -100.0;
        ASSERT_NEAR (left[i], 1.0 - p * 0.01, 1e-12) << i;
        ASSERT_NEAR (right[i], 1.0 + p * 0.01, 1e-12) << i;
    }

    // Exact on purpose: the ramp has to land on the target, not close to it.
    EXPECT_EQ (left.back(), 2.0);
    EXPECT_EQ (right.back(), 0.0);
}

TEST (Pan, FirstProcessAndProcessAfterResetJumpToThePresentValue)
{
    Processor pan;
    pan.setParameter (0, 50.0f);
    Block first (2, 4);
    pan.process (first.channels(), 2, 4);
    EXPECT_EQ (first.data[0], std::vector<double> (4, 0.5));
    EXPECT_EQ (first.data[1], std::vector<double> (4, 1.5));

    pan.setParameter (0, -50.0f);
    pan.reset();
    Block afterReset (2, 4);
    pan.process (afterReset.channels(), 2, 4);
    EXPECT_EQ (afterReset.data[0], std::vector<double> (4, 1.5));
    EXPECT_EQ (afterReset.data[1], std::vector<double> (4, 0.5));
}

TEST (Pan, OneChannelTakesTheLeftGain)
{
    struct Case { int numChannels; bool nullRight; };

    // A count of 1 and a null right pointer must act alike: left is doubled, and the right data
    // keeps its 1.0 although the right gain is 0.
    for (const auto c : { Case { 1, false }, Case { 2, true } })
    {
        Processor pan;
        pan.setParameter (0, -100.0f);
        Block block (2, 8);

        if (c.nullRight)
            block.pointers[1] = nullptr;

        pan.process (block.channels(), c.numChannels, 8);
        EXPECT_EQ (block.data[0], std::vector<double> (8, 2.0)) << c.numChannels;
        EXPECT_EQ (block.data[1], std::vector<double> (8, 1.0)) << c.numChannels;
    }
}

TEST (Pan, BadArgumentsLeaveTheBufferUntouched)
{
    struct Case { bool nullArray, nullLeft; int numChannels, numSamples; };

    for (const auto c : { Case { true, false, 2, 8 }, Case { false, true, 2, 8 }, Case { false, false, 0, 8 },
                          Case { false, false, 2, 0 }, Case { false, false, -1, 8 } })
    {
        Processor pan;
        pan.setParameter (0, 60.0f);
        // At 60 percent, 0.5 would become 0.2 and 0.8, so a partly processed buffer shows. A null
        // left pointer must spare the right channel too.
        Block block (2, 8, 0.5);

        if (c.nullLeft)
            block.pointers[0] = nullptr;

        pan.process (c.nullArray ? nullptr : block.channels(), c.numChannels, c.numSamples);
        EXPECT_EQ (block.data[0], std::vector<double> (8, 0.5));
        EXPECT_EQ (block.data[1], std::vector<double> (8, 0.5));
    }
}

TEST (Pan, ParameterChangesAndProcessingAreRealtimeSafe)
{
    Processor pan;
    pan.prepare (48000.0, 256);
    Block block (2, 256);

    QeltaTest::expectRealtimeSafe ([&]
    {
        pan.setParameter (0, 30.0f);
        pan.process (block.channels(), 2, 256);
        // The 480-step ramp ends 224 samples into this block, so ramping and resting gains both
        // run under the guard.
        pan.process (block.channels(), 2, 256);
        pan.process (block.channels(), 1, 256);
        pan.reset();
        pan.process (block.channels(), 2, 256);
    }, "pan processing");
}

} // namespace
