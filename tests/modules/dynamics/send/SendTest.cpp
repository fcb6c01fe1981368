/*
 * Exercises a stereo send that works in place on a block whose channels 0 and 1 carry the main
 * signal and 2 and 3 the bus. Parameter 0 picks the output mode and parameter 1 the send gain in
 * dB. Block fills the main pair from functions of the sample position, and sendGains divides the
 * bus by the same functions to recover the gain applied to each sample. Call order matters: a gain
 * set before prepare holds from the first sample, while one set after it ramps unless reset comes
 * between.
 */
#include "modules/dynamics/send/Send.h"
#include "support/ModuleTestSupport.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using Quorvex::CppFx::Send::Processor;
using Quorvex::CppFx::Send::sendGainFactorForDecibels;

// Non-zero, so a bus sample that was not written stays visible as 7.0, and output added to the bus
// instead of replacing its contents would miss by 7.
constexpr double busGarbage = 7.0;   // what the bus channels hold before the module runs

/** A four-channel block: two different main signals, the bus channels full of garbage. */
struct Block : QeltaTest::ChannelBlock
{
    explicit Block (int numSamples, int firstSample = 0)
        : ChannelBlock (4, numSamples, busGarbage)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            data[0][(size_t) i] = mainLeft (firstSample + i);
            data[1][(size_t) i] = mainRight (firstSample + i);
        }
    }

    // The 0.125 offset keeps sample 0 away from zero, where a bare sine would make sendGains
    // divide by zero.
    static double mainLeft (int i)  { return 0.5 * std::sin (0.05 * i) + 0.125; }
    static double mainRight (int i) { return -0.75 * std::cos (0.031 * i); }
};

/** The send gains applied to successive samples, read back from the bus channels of a
    run of blocks (both bus channels must agree).
*/
std::vector<double> sendGains (Processor& send, std::initializer_list<int> blockSizes)
{
    std::vector<double> gains;
    int position = 0;

    for (auto size : blockSizes)
    {
        Block block (size, position);
        send.process (block.channels(), 4, size);

        for (int i = 0; i < size; ++i, ++position)
        {
            // The divisor is recomputed rather than read from channel 0, because process works in
            // place and clears the main pair in send-only mode.
            const auto gain = block.data[2][(size_t) i] / Block::mainLeft (position);
            EXPECT_NEAR (block.data[3][(size_t) i] / Block::mainRight (position), gain, 1e-12) << position;
            gains.push_back (gain);
        }
    }

    return gains;
}

//==============================================================================
TEST (Send, AnswersTheModuleQueriesOfARoutingSource)
{
    Processor send;

    EXPECT_STREQ (send.getTypeId(), "qx_cppfx_send");
    EXPECT_STREQ (send.getName(), "Send");
    EXPECT_STREQ (send.getCategory(), "Routing");
    EXPECT_EQ (send.getNumInputChannels(), 2);
    EXPECT_EQ (send.getNumOutputChannels(), 4);
    EXPECT_FALSE (send.hasSidechainInput());
    EXPECT_EQ (send.getSidechainLeftChannel(), -1);
    EXPECT_EQ (send.getSidechainRightChannel(), -1);
    EXPECT_FALSE (send.hasGainReductionOutput());
    EXPECT_EQ (send.getNumOutputParameters(), 0);
    EXPECT_FALSE (send.supportsOversampling());
    EXPECT_FALSE (send.hasOutputCeiling());
    EXPECT_EQ (send.getLatencySamples(), 0);
    EXPECT_EQ (send.getProcessingLatencySamples(), 0);
    EXPECT_EQ (send.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (send.getModuleDescription().isNotEmpty());
}

TEST (Send, SetParameterClampsSnapsAndIgnoresOtherIndices)
{
    Processor send;
    // The gain lands on a grid, so 3.14159 comes back as 3.14, and values below the floor are held
    // at -70.
    send.setParameter (1, 3.14159f);
    EXPECT_NEAR (send.getSendGainDb(), 3.14, 1e-9);
    send.setParameter (1, -80.0f);
    EXPECT_EQ (send.getSendGainDb(), -70.0);
    send.setParameter (0, 0.6f);
    EXPECT_EQ (send.getOutputMode(), 1.0);
    send.setParameter (0, 0.4f);
    EXPECT_EQ (send.getOutputMode(), 0.0);

    // With the mode at 0 and the gain at -70, a 1.0 that reached either parameter through an
    // unknown index would show below.
    send.setParameter (2, 1.0f);
    send.setParameter (-1, 1.0f);
    EXPECT_EQ (send.getOutputMode(), 0.0);
    EXPECT_EQ (send.getSendGainDb(), -70.0);
}

//==============================================================================
TEST (Send, SteadyOutputForEachSetting)
{
    struct Case { float mode, gainDb; double pass, sendGain; };

    // sendGain is 10^(dB/20): -6 dB gives 10^-0.3, about 0.501. The last row also passes through
    // the parameter limits, where 0.7 becomes mode 1 and -80 dB becomes -70.
    for (const auto c : { Case { 0.0f,   0.0f, 1.0, 1.0 },
                          Case { 1.0f,   0.0f, 0.0, 1.0 },
                          Case { 0.0f,  -6.0f, 1.0, std::pow (10.0, -0.3) },
                          Case { 1.0f,  24.0f, 0.0, std::pow (10.0, 1.2) },
                          Case { 0.0f, -70.0f, 1.0, std::pow (10.0, -3.5) },   // the floor still sends
                          Case { 0.7f, -80.0f, 0.0, std::pow (10.0, -3.5) } })
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << ", " << c.gainDb << " dB");

        Processor send;
        send.setParameter (0, c.mode);
        send.setParameter (1, c.gainDb);
        // Called after the parameters are set, so the gain starts at its set value. In the other
        // order, a gain other than 0 dB would ramp from unity.
        send.prepare (48000.0, 64);

        Block block (64);
        send.process (block.channels(), 4, 64);

        for (int i = 0; i < 64; ++i)
        {
            const auto l = Block::mainLeft (i), r = Block::mainRight (i);
            // Exact comparison works because the main pair is only passed or cleared. The bus
            // tolerance scales with the gain, so it is as strict at -70 dB as at 24 dB.
            ASSERT_EQ (block.data[0][(size_t) i], l * c.pass) << i;
            ASSERT_EQ (block.data[1][(size_t) i], r * c.pass) << i;
            ASSERT_NEAR (block.data[2][(size_t) i], l * c.sendGain, 1e-12 * c.sendGain) << i;
            ASSERT_NEAR (block.data[3][(size_t) i], r * c.sendGain, 1e-12 * c.sendGain) << i;
        }
    }
}

TEST (Send, SendOnlyAtUnityGainMovesTheInputToTheBusExactly)
{
    Processor send;
    send.setParameter (0, 1.0f);
    Block block (32);
    const auto input = block.data;

    send.process (block.channels(), 4, 32);

    EXPECT_EQ (block.data[0], std::vector<double> (32, 0.0));
    EXPECT_EQ (block.data[1], std::vector<double> (32, 0.0));
    EXPECT_EQ (block.data[2], input[0]);
    EXPECT_EQ (block.data[3], input[1]);
}

TEST (Send, OutputModeSwitchesAtTheNextBlockWithoutARamp)
{
    Processor send;
    send.prepare (48000.0, 16);
    Block first (16);
    send.process (first.channels(), 4, 16);

    send.setParameter (0, 1.0f);
    Block second (16);
    send.process (second.channels(), 4, 16);
    EXPECT_EQ (second.data[0], std::vector<double> (16, 0.0));

    send.setParameter (0, 0.0f);
    Block third (16);
    const auto input = third.data;
    send.process (third.channels(), 4, 16);
    EXPECT_EQ (third.data[0], input[0]);
    EXPECT_EQ (third.data[2], input[0]);
}

//==============================================================================
TEST (Send, GainChangeRampsTheBusOnlyAcrossBlocks)
{
    for (const float mode : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (mode);
        Processor send;
        send.setParameter (0, mode);
        send.prepare (48000.0, 512);
        send.setParameter (1, -6.0f);

        int position = 0;
        const auto target = sendGainFactorForDecibels (-6.0);

        // The ramp takes 480 samples at 48 kHz, so it crosses two block borders and ends at index
        // 179 of the third block: 100 + 200 + 179 = 479.
        for (const int size : { 100, 200, 300 })
        {
            Block block (size, position);
            send.process (block.channels(), 4, size);

            for (int i = 0; i < size; ++i, ++position)
            {
                // The first sample already has one step applied: position 0 is at 1 + (target - 1)
                // / 480, position 478 has 479 steps, and position 479 reaches the target.
                const auto expectedGain = position < 479 ? 1.0 + (position + 1) * (target - 1.0) / 480.0 : target;
                ASSERT_NEAR (block.data[2][(size_t) i], Block::mainLeft (position) * expectedGain, 1e-12) << position;
                ASSERT_EQ (block.data[0][(size_t) i], Block::mainLeft (position) * (1.0 - mode)) << position;
                ASSERT_EQ (block.data[1][(size_t) i], Block::mainRight (position) * (1.0 - mode)) << position;
            }
        }
    }
}

TEST (Send, RampLengthIsTenMillisecondsOfTheRate)
{
    struct Case { double rate; int steps; };

    // Ten milliseconds at 44100 Hz is 441 steps. Rates of zero or below fall back to 44100, and 50
    // Hz gives half a sample, which counts as 0 steps, so the gain jumps at once.
    for (const auto c : { Case { 44100.0, 441 }, Case { 48000.0, 480 }, Case { 0.0, 441 }, Case { -1.0, 441 }, Case { 50.0, 0 } })
    {
        SCOPED_TRACE (c.rate);
        Processor send;
        send.prepare (c.rate, 1024);
        send.setParameter (1, -12.0f);

        const auto gains = sendGains (send, { 1024 });
        const auto target = sendGainFactorForDecibels (-12.0);

        // The last ramped sample lands on the target; none before it does.
        for (int i = 0; i < 1024; ++i)
        {
            // With 441 steps, index 439 must still be off the target and 440 on it. With 0 steps
            // the bound is -1, so every sample must be there.
            if (i < c.steps - 1)
                ASSERT_GT (std::abs (gains[(size_t) i] - target), 1e-9) << i;
            else
                ASSERT_NEAR (gains[(size_t) i], target, 1e-12) << i;
        }
    }
}

TEST (Send, ChangeDuringARampRestartsFromThePresentValue)
{
    Processor send;
    send.prepare (44100.0, 512);
    send.setParameter (1, -20.0f);
    const auto first = sendGains (send, { 100 });

    send.setParameter (1, 6.0f);
    const auto second = sendGains (send, { 441 });
    const auto target = sendGainFactorForDecibels (6.0);

    // After 100 of 441 steps from 1.0 towards 0.1 the gain is about 0.796. The new ramp takes a
    // full 441 steps from there, not the 341 left over, so its first step is (1.995 - 0.796) /
    // 441, about 0.0027.
    EXPECT_NEAR (second[0], first.back() + (target - first.back()) / 441.0, 1e-9);
    EXPECT_LT (second[439], target - 1e-6);
    EXPECT_NEAR (second[440], target, 1e-12);
}

TEST (Send, UnpreparedOrResetModuleStartsAtThePresentGain)
{
    const auto target = sendGainFactorForDecibels (-6.0);

    Processor unprepared;
    unprepared.setParameter (1, -6.0f);

    Processor wasReset;
    wasReset.prepare (48000.0, 64);
    // reset drops the starting gain that prepare took, so the change on the next line does not
    // ramp: the next process call begins at whatever gain is set by then.
    wasReset.reset();
    wasReset.setParameter (1, -6.0f);

    for (auto* send : { &unprepared, &wasReset })
        for (auto gain : sendGains (*send, { 64 }))
            ASSERT_NEAR (gain, target, 1e-12);

    // From then on changes ramp, at the 44.1 kHz an unprepared module assumes.
    unprepared.setParameter (1, 0.0f);
    const auto gains = sendGains (unprepared, { 441 });
    EXPECT_LT (gains[439], 1.0 - 1e-6);
    EXPECT_NEAR (gains[440], 1.0, 1e-12);
}

//==============================================================================
TEST (Send, BadArgumentsTouchNothing)
{
    struct Case { bool nullArray; int nullChannel, numChannels, numSamples; };

    for (const auto c : { Case { true, -1, 4, 16 }, Case { false, -1, 4, 0 }, Case { false, -1, 4, -1 },
                          Case { false, -1, 0, 16 }, Case { false, -1, 1, 16 },
                          Case { false, 0, 4, 16 }, Case { false, 1, 4, 16 } })
    {
        SCOPED_TRACE (testing::Message() << c.nullArray << " " << c.nullChannel << " " << c.numChannels << " x " << c.numSamples);

        Processor send;
        // These settings would clear the main pair and overwrite the bus if processing went ahead,
        // so unchanged data proves that nothing ran.
        send.setParameter (0, 1.0f);
        send.setParameter (1, -6.0f);

        Block block (16);
        const auto input = block.data;

        if (c.nullChannel >= 0)
            block.pointers[(size_t) c.nullChannel] = nullptr;

        send.process (c.nullArray ? nullptr : block.channels(), c.numChannels, c.numSamples);
        EXPECT_EQ (block.data, input);
    }
}

TEST (Send, MissingBusChannelsAreSkipped)
{
    struct Case { int numChannels, nullChannel; bool writesLeft, writesRight; };

    for (const auto c : { Case { 2, -1, false, false }, Case { 3, -1, true, false },
                          Case { 4, 2, false, true }, Case { 4, 3, true, false } })
    {
        SCOPED_TRACE (testing::Message() << c.numChannels << " channels, null " << c.nullChannel);

        Processor send;
        send.setParameter (0, 1.0f);
        Block block (16);
        const auto input = block.data;

        if (c.nullChannel >= 0)
            block.pointers[(size_t) c.nullChannel] = nullptr;

        send.process (block.channels(), c.numChannels, 16);

        EXPECT_EQ (block.data[0], std::vector<double> (16, 0.0));
        EXPECT_EQ (block.data[1], std::vector<double> (16, 0.0));
        // A skipped bus channel must still hold its garbage. The main pair is cleared regardless,
        // so send-only mode does not depend on a bus being present.
        EXPECT_EQ (block.data[2], c.writesLeft ? input[0] : input[2]);
        EXPECT_EQ (block.data[3], c.writesRight ? input[1] : input[3]);
    }
}

TEST (Send, RampAdvancesWhileNoBusChannelIsGiven)
{
    Processor send;
    send.prepare (48000.0, 512);
    send.setParameter (1, -6.0f);

    Block mainOnly (240);
    send.process (mainOnly.channels(), 2, 240);

    const auto gains = sendGains (send, { 1 });
    const auto target = sendGainFactorForDecibels (-6.0);
    // 240 samples without a bus plus this one make 241 steps, a gain of about 0.7495. Had the ramp
    // waited for a bus, this would be about 0.999.
    EXPECT_NEAR (gains[0], 1.0 + 241.0 * (target - 1.0) / 480.0, 1e-12);
}

TEST (Send, ParameterChangesAndProcessingAreRealtimeSafe)
{
    Processor send;
    send.prepare (48000.0, 256);
    Block block (256);

    QeltaTest::expectRealtimeSafe ([&]
    {
        // The ramp lasts 480 samples at 48 kHz, so it takes two blocks of 256 to get past its end,
        // at index 223 of the second.
        send.setParameter (1, -3.0f);
        send.process (block.channels(), 4, 256);   // ramping
        send.process (block.channels(), 4, 256);   // ramp ends
        send.setParameter (0, 1.0f);
        send.process (block.channels(), 4, 256);   // steady, send only
        send.reset();
        send.process (block.channels(), 4, 256);   // re-initialises
    }, "send processing");
}

} // namespace
