/*
 * Checks a stereo utility that overwrites a channel pair in place with the pair itself, one of its
 * sides, its half sum or its half difference. The mode is chosen by a numeric parameter and acts
 * on the next block from its first sample, without a ramp and without a call to prepare. Calls
 * that lack a full pair or any samples must leave the buffers as they were.
 */
#include "modules/dynamics/channelsplit/ChannelSplit.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace Quorvex::CppFx::ChannelSplit;

// The pointers aim at this object's own vectors, so a copy would still point into the original; a
// fresh one is made for each run instead. The last sample is equal on both sides, which makes the
// difference 0 there.
struct Stereo
{
    std::vector<double> left { 1.0, 2.0, -0.25 };
    std::vector<double> right { 0.5, -3.0, -0.25 };
    double* pointers[2] { left.data(), right.data() };
};

TEST (ChannelSplit, ModesReplaceThePair)
{
    struct Case { float value; Mode mode; std::vector<double> left, right; };

    // For the first sample mids gives (1.0 + 0.5) / 2 = 0.75 on both sides, and sides gives (1.0 -
    // 0.5) / 2 = 0.25 on the left and its negative on the right. These are exact binary fractions,
    // so the results can be compared for equality. A value of 9 ends at the last mode.
    const Case cases[]
    {
        { 0.0f, Mode::stereo, { 1.0, 2.0, -0.25 },   { 0.5, -3.0, -0.25 } },
        { 1.0f, Mode::left,   { 1.0, 2.0, -0.25 },   { 1.0, 2.0, -0.25 } },
        { 2.0f, Mode::right,  { 0.5, -3.0, -0.25 },  { 0.5, -3.0, -0.25 } },
        { 3.0f, Mode::mids,   { 0.75, -0.5, -0.25 }, { 0.75, -0.5, -0.25 } },
        { 4.0f, Mode::sides,  { 0.25, 2.5, 0.0 },    { -0.25, -2.5, 0.0 } },   // identical samples cancel
        { 2.5f, Mode::mids,   { 0.75, -0.5, -0.25 }, { 0.75, -0.5, -0.25 } },  // snapped half away from zero
        { 9.0f, Mode::sides,  { 0.25, 2.5, 0.0 },    { -0.25, -2.5, 0.0 } },
    };

    for (const auto& c : cases)
    {
        Processor split;
        split.setParameter (0, c.value);
        EXPECT_EQ (split.getMode(), c.mode) << c.value;

        Stereo s;
        split.process (s.pointers, 2, 3);
        EXPECT_EQ (s.left, c.left) << c.value;
        EXPECT_EQ (s.right, c.right) << c.value;
    }
}

TEST (ChannelSplit, NameAndLatency)
{
    Processor split;
    EXPECT_STREQ (split.getName(), "Channel Split");
    EXPECT_EQ (split.getLatencySamples(), 0);
    EXPECT_EQ (split.getTailLengthSeconds(), 0.0);
}

TEST (ChannelSplit, NeedsAPairOfChannels)
{
    struct Case { bool nullArray, nullLeft; int numChannels, numSamples; };

    for (const auto c : { Case { true, false, 2, 3 }, Case { false, true, 2, 3 }, Case { false, false, 1, 3 },
                          Case { false, false, 2, 0 }, Case { false, false, 2, -3 } })
    {
        Processor split;
        // Mids would change this pair (1.0 would become 0.75), so unchanged buffers show that
        // nothing was processed. In stereo mode the test would pass regardless.
        split.setParameter (0, 3.0f);
        Stereo s;

        if (c.nullLeft)
            s.pointers[0] = nullptr;

        split.process (c.nullArray ? nullptr : s.pointers, c.numChannels, c.numSamples);
        EXPECT_EQ (s.left, Stereo().left);
        EXPECT_EQ (s.right, Stereo().right);
    }
}

TEST (ChannelSplit, ProcessingIsRealtimeSafe)
{
    Processor split;
    // Preparing and building the buffers stay outside the guarded section; changing the mode and
    // processing are inside, since both must be possible on the audio thread.
    split.prepare (48000.0, 3);
    Stereo s;

    QeltaTest::expectRealtimeSafe ([&]
    {
        for (float mode : { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f })
        {
            split.setParameter (0, mode);
            split.process (s.pointers, 2, 3);
        }
    }, "channel split processing");
}

} // namespace
