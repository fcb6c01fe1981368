// The transport the rack hands its modules: the host's position when a block brings one,
// else the last one moved on by the samples rendered since, while the transport plays.

#include "rack/HeldPlayHead.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Quorvex::FxRack::HeldPlayHead;
using PositionInfo = juce::AudioPlayHead::PositionInfo;

constexpr double rate = 48000.0;

/** A host's play head that answers with a position only when it has been given one. */
struct ScriptedHost final : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};

/** 120 bpm in 4/4 at a sample (a bar is two seconds, 96000 samples), as VST3 (with the bar
    start) or LV2 (with the bar count) describes it. */
PositionInfo at (juce::int64 sample, bool playing, bool withBarStart)
{
    PositionInfo info;
    const auto seconds = (double) sample / rate;
    info.setTimeInSamples (sample);
    info.setTimeInSeconds (seconds);
    info.setBpm (120.0);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    info.setPpqPosition (seconds * 2.0);
    info.setIsPlaying (playing);

    if (withBarStart)
        info.setPpqPositionOfLastBarStart (std::floor (seconds * 2.0 / 4.0) * 4.0);
    else
        info.setBarCount ((juce::int64) std::floor (seconds * 2.0 / 4.0));

    return info;
}

void expectSame (const PositionInfo& held, const PositionInfo& expected)
{
    EXPECT_EQ (*held.getTimeInSamples(), *expected.getTimeInSamples());
    EXPECT_NEAR (*held.getTimeInSeconds(), *expected.getTimeInSeconds(), 1.0e-9);
    EXPECT_NEAR (*held.getPpqPosition(), *expected.getPpqPosition(), 1.0e-9);
    EXPECT_EQ (held.getIsPlaying(), expected.getIsPlaying());
    EXPECT_EQ (held.getPpqPositionOfLastBarStart().hasValue(), expected.getPpqPositionOfLastBarStart().hasValue());
    EXPECT_EQ (held.getBarCount().hasValue(), expected.getBarCount().hasValue());

    if (expected.getPpqPositionOfLastBarStart().hasValue())
        EXPECT_NEAR (*held.getPpqPositionOfLastBarStart(), *expected.getPpqPositionOfLastBarStart(), 1.0e-9);

    if (expected.getBarCount().hasValue())
        EXPECT_EQ (*held.getBarCount(), *expected.getBarCount());
}

TEST (HeldPlayHead, APositionGivenOnceIsMovedOnAsTheTransportPlays)
{
    // Blocks of odd lengths across the first bar line (sample 96000) and on into the third bar.
    const std::vector<int> blocks { 4096, 777, 30000, 61127, 1, 95999, 2, 512 };

    for (const bool withBarStart : { true, false })
    {
        SCOPED_TRACE (withBarStart ? "with the bar start" : "with the bar count");
        ScriptedHost host;
        HeldPlayHead held;
        held.reset (rate);
        juce::int64 sample = 0;

        for (size_t b = 0; b < blocks.size(); ++b)
        {
            host.position = b == 0 ? juce::Optional<PositionInfo> (at (0, true, withBarStart)) : juce::nullopt;
            held.beginBlock (&host, blocks[b]);
            SCOPED_TRACE (sample);
            ASSERT_TRUE (held.getPosition().hasValue());
            expectSame (*held.getPosition(), at (sample, true, withBarStart));
            sample += blocks[b];
        }
    }
}

/** A host block longer than the rack was prepared for is rendered in parts: the host's
    position, given with every block, is that of the block's start, and each later part
    sees it moved on by the parts before (or standing still while stopped), as if the
    host had handed the parts itself. */
TEST (HeldPlayHead, ThePartsOfALongerHostBlockContinueItsPosition)
{
    const std::vector<int> hostBlocks { 3000, 4096, 1000, 95000 };
    constexpr int part = 512;

    for (const bool playing : { true, false })
    {
        SCOPED_TRACE (playing ? "playing" : "stopped");
        ScriptedHost host;
        HeldPlayHead held;
        held.reset (rate);
        juce::int64 blockStart = 1000;

        for (const auto length : hostBlocks)
        {
            host.position = at (blockStart, playing, true);

            for (int done = 0; done < length; done += part)
            {
                SCOPED_TRACE (blockStart + done);
                const auto partLength = juce::jmin (part, length - done);

                if (done == 0)
                    held.beginBlock (&host, partLength);
                else
                    held.continueBlock (partLength);

                ASSERT_TRUE (held.getPosition().hasValue());
                expectSame (*held.getPosition(), at (playing ? blockStart + done : blockStart, playing, true));
            }

            blockStart += playing ? length : 0;
        }
    }
}

TEST (HeldPlayHead, FollowsTheHostWheneverItSpeaksAndStandsStillWhenStopped)
{
    ScriptedHost host;
    HeldPlayHead held;
    held.reset (rate);

    // A jump the host reports is taken as it stands.
    host.position = at (500000, true, true);
    held.beginBlock (&host, 256);
    expectSame (*held.getPosition(), at (500000, true, true));

    host.position = at (123, true, true);
    held.beginBlock (&host, 256);
    expectSame (*held.getPosition(), at (123, true, true));

    // Stopped: the position stays where the host left it.
    host.position = at (9000, false, true);
    held.beginBlock (&host, 256);
    host.position.reset();

    for (int i = 0; i < 3; ++i)
    {
        held.beginBlock (&host, 256);
        expectSame (*held.getPosition(), at (9000, false, true));
    }
}

TEST (HeldPlayHead, GivesNoPositionWithoutAHostOrBeforeTheHostGaveOne)
{
    ScriptedHost host;
    HeldPlayHead held;
    held.reset (rate);

    held.beginBlock (&host, 256);
    EXPECT_FALSE (held.getPosition().hasValue());

    host.position = at (0, true, true);
    held.beginBlock (&host, 256);
    EXPECT_TRUE (held.getPosition().hasValue());

    // No play head at all: nothing is held over.
    held.beginBlock (nullptr, 256);
    EXPECT_FALSE (held.getPosition().hasValue());

    // A new preparation forgets what the host said before.
    held.beginBlock (&host, 256);
    host.position.reset();
    held.reset (rate);
    held.beginBlock (&host, 256);
    EXPECT_FALSE (held.getPosition().hasValue());
}

TEST (HeldPlayHead, TheRowsPlayHeadHandsEveryBlockItsOwnRecordAtOnce)
{
    // Each step: what the host says (or no host at all), and the record every node copies
    // from the rows' play head must be the one made of this block's position: a jump, the
    // held position moved on, a stop, the host gone, and a new preparation.
    struct Step { bool hasHost; bool speaks; juce::int64 sample; bool playing; };
    const std::vector<Step> steps { { true, false, 0, false }, { true, true, 48000, true }, { true, false, 0, false },
                                    { true, true, 700, true },  { true, true, 9000, false }, { true, false, 0, false },
                                    { false, false, 0, false }, { true, true, 96000, true } };

    ScriptedHost host;
    HeldPlayHead held;
    held.reset (rate);
    Quorvex::CppModuleTimeInfo fromHead, expected;
    fromHead.bpm = 87.0; // stale values a record must not keep

    const auto check = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        Quorvex::FxRack::fillHostPosition (expected, held.getPosition());
        EXPECT_EQ (held.getPlayHead()->getPosition().hasValue(), held.getPosition().hasValue());
        EXPECT_EQ (fromHead.flags, expected.flags);
        EXPECT_EQ (fromHead.timeInSamples, expected.timeInSamples);
        EXPECT_EQ (fromHead.timeInSeconds, expected.timeInSeconds);
        EXPECT_EQ (fromHead.ppqPosition, expected.ppqPosition);
        EXPECT_EQ (fromHead.ppqPositionOfLastBarStart, expected.ppqPositionOfLastBarStart);
        EXPECT_EQ (fromHead.bpm, expected.bpm);
        EXPECT_EQ (fromHead.isPlaying, expected.isPlaying);
    };

    for (size_t i = 0; i < steps.size(); ++i)
    {
        SCOPED_TRACE ((int) i);
        const auto& step = steps[i];
        host.position = step.speaks ? juce::Optional<PositionInfo> (at (step.sample, step.playing, true)) : juce::nullopt;

        QeltaTest::expectRealtimeSafe ([&]
        {
            held.beginBlock (step.hasHost ? &host : nullptr, 777);
            Quorvex::FxRack::fillHostPosition (fromHead, held.getPlayHead());
        });

        check ("after the block began");

        if (step.speaks)
            EXPECT_EQ (fromHead.timeInSamples, step.sample);
    }

    held.reset (rate);
    Quorvex::FxRack::fillHostPosition (fromHead, held.getPlayHead());
    check ("after a new preparation");
    EXPECT_EQ (fromHead.flags, 0u);
}

} // namespace
