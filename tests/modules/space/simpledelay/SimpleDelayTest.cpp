/*
 * Checks a stereo echo module against echo positions worked out in samples. Impulses and noise go
 * through the module in blocks, and the place and level of what comes back are compared with a
 * delay taken either from a time in ms or from a note value and the host tempo. A new delay is
 * reached by a cross-fade, so the timing tests send silence before their impulse. Other tests
 * cover bounded feedback, ignored bad arguments, processing without allocation, and a delay line
 * that starts small and grows on the message thread while audio goes on.
 */
#include "modules/space/simpledelay/SimpleDelay.h"
#include "support/ModuleTestSupport.h"
#include "support/RealtimeGuard.h"
#include "support/MessageLoop.h"
#include "modules/space/delayline/EchoTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace
{
using namespace Quorvex;
using namespace Quorvex::CppFx::SimpleDelay;
using QeltaTest::EchoRunner;

constexpr double rate = 48000.0;

// The sync field picks the mode (0 free, 1 straight, 2 triplet, 3 dotted) and beats the note
// value; timeMs counts only when sync is 0. The expected delay may be fractional: 333.3 ms at 48
// kHz is 15998.4 samples.
struct EchoCase { float sync, beats, timeMs; double tempo; double expectedSamples; };

TEST (SimpleDelay, EchoesArriveExactlyOnTimeFreeAndSynced)
{
    // A synced delay is a fraction of a 4/4 bar of 240000 / tempo ms: beats 1 to 5 stand for 1/32,
    // 1/16, 1/8, 1/4 and 1/2. A dotted 1/8 at 90 bpm is 2666.67 / 8 * 1.5 = 500 ms, which is 24000
    // samples.
    const EchoCase cases[] {
        { 0, 2, 100.0f, 120.0, 4800.0 },
        { 0, 2, 0.5f, 120.0, 24.0 },
        { 0, 2, 0.0f, 120.0, 1.0 },           // no delay: the one sample of the write path
        { 0, 2, 333.3f, 120.0, 15998.4 },
        { 1, 4, 0, 120.0, 24000.0 },
        { 2, 4, 0, 120.0, 16000.8 },          // triplets at 0.6667
        { 3, 3, 0, 90.0, 24000.0 },
        { 1, 2, 0, 140.0, 240000.0 / 140.0 / 16.0 * 48.0 },
        { 3, 1, 0, 174.5, 240000.0 / 174.5 / 32.0 * 1.5 * 48.0 },
        { 2, 5, 0, 180.0, 240000.0 / 180.0 / 2.0 * 0.6667 * 48.0 },
    };

    // One module serves all cases, so each case sets all five parameters and prepares again; a
    // value left out would carry over from the case before.
    Processor module;

    for (const auto& c : cases)
    {
        module.setParameter (mixIndex, 100.0f);
        module.setParameter (feedbackIndex, 0.0f);
        module.setParameter (delaySyncIndex, c.sync);
        module.setParameter (delayBeatsIndex, c.beats);
        module.setParameter (delayTimeIndex, c.timeMs);
        module.prepare (rate, 128);

        const auto position = QeltaTest::positionWithTempo (c.tempo);
        EchoRunner runner (module);
        runner.runSilence (2300, &position);   // the fade (2229 samples) in from delay 0 after prepare
        // The run goes 50 samples past the expected echo. The returned index is the impulse's
        // place in the runner's output, from which the echo is counted.
        const auto at = runner.runImpulse ((int) c.expectedSamples + 50, &position);

        const auto what = "sync " + std::to_string (c.sync) + " tempo " + std::to_string (c.tempo);
        QeltaTest::expectEcho (runner.left, at, c.expectedSamples, what.c_str());
        QeltaTest::expectEcho (runner.right, at, c.expectedSamples, what.c_str());
    }
}

TEST (SimpleDelay, TempoIsKeptWithoutAHostTempoAndIgnoresTransportAndLoops)
{
    Processor module;
    module.setParameter (mixIndex, 100.0f);
    module.setParameter (feedbackIndex, 0.0f);
    module.setParameter (delaySyncIndex, 1.0f);
    module.setParameter (delayBeatsIndex, 4.0f);
    module.prepare (rate, 128);
    EXPECT_EQ (module.getTempo(), 120.0);

    QeltaTest::ChannelBlock block (2, 64, 0.0);
    auto position = QeltaTest::positionWithTempo (150.0, true, false);   // stopped transport
    module.processWithPosition (block.channels(), 2, 64, &position);
    EXPECT_EQ (module.getTempo(), 150.0);
    // A straight 1/4 at 150 bpm is 240000 / 150 / 4 = 400 ms.
    EXPECT_NEAR (module.getNominalDelayMs(), 400.0, 1e-12);

    module.process (block.channels(), 2, 64);                             // no position: kept
    EXPECT_EQ (module.getTempo(), 150.0);

    // This position does not offer its tempo as valid, so its 90 bpm must not replace the 150.
    position = QeltaTest::positionWithTempo (90.0, false);
    module.processWithPosition (block.channels(), 2, 64, &position);
    EXPECT_EQ (module.getTempo(), 150.0);

    // A looping transport jumps in ppq; only the tempo matters.
    position = QeltaTest::positionWithTempo (150.0);
    position.flags |= CppModuleTimeInfo::hasPpqPositionFlag | CppModuleTimeInfo::hasLoopPointsFlag;
    position.isLooping = 1;
    position.loopStartPpq = 0.0;
    position.loopEndPpq = 4.0;
    EchoRunner runner (module);
    runner.runSilence (4200, &position);   // two fades: to the first tempo's delay, then to 150 bpm's
    // Steps from just before the loop's end back to its start; the echo must still come 400 ms, or
    // 19200 samples, after the impulse.
    position.ppqPosition = 3.99;
    runner.runSilence (100, &position);
    position.ppqPosition = 0.0;
    const auto at = runner.runImpulse (19300, &position);
    QeltaTest::expectEcho (runner.left, at, 19200.0, "looping");

    // A tempo change cross-fades both channels at once.
    position = QeltaTest::positionWithTempo (100.0);
    QeltaTest::ChannelBlock again (2, 16, 0.0);
    module.processWithPosition (again.channels(), 2, 16, &position);
    // A 1/4 at 100 bpm is 600 ms, or 28800 samples. The target is one less because the write path
    // adds a sample of its own, as the 0 ms case above shows.
    EXPECT_EQ (module.getTargetDelaySamples(), 600.0 * 48.0 - 1.0);
    EXPECT_EQ (module.getTailLengthSeconds(), 10.0);
}

// Feedback at 100 % gives a loop gain of 0.95, not 1, so even the highest setting dies away.
TEST (SimpleDelay, FeedbackRepeatsShrinkBy095AndStayBoundedAtMaximum)
{
    Processor module;
    module.setParameter (mixIndex, 100.0f);
    module.setParameter (feedbackIndex, 100.0f);
    module.setParameter (delayTimeIndex, 500.0f);
    module.prepare (rate, 128);

    EchoRunner runner (module);
    // This silence ends a little before the fade does, but the first echo is read 24000 samples
    // after the impulse, long after the fade is over.
    runner.runSilence (2100);
    const auto at = runner.runImpulse (24000 * 4 + 10);

    // Starts at the first echo, because at full mix the impulse itself is not in the output. The
    // last ratio reads 96000 samples after the impulse, just inside the run.
    for (int repeat = 1; repeat < 4; ++repeat)
        EXPECT_NEAR (runner.left[(size_t) (at + 24000 * (repeat + 1))] / runner.left[(size_t) (at + 24000 * repeat)], 0.95, 2e-3);

    // Loud noise at full feedback for every delay length that feeds back differently.
    std::mt19937 random (7);
    std::uniform_real_distribution<double> noise (-4.0, 4.0);

    // No prepare or reset comes between these runs, so each change of delay happens with loud
    // feedback under way.
    for (const auto timeMs : { 0.0f, 1.0f, 3.0f, 20.0f, 2000.0f })
    {
        module.setParameter (delayTimeIndex, timeMs);
        EchoRunner loud (module);
        loud.run (48000, [&] (int) { return noise (random); }, [&] (int) { return noise (random); });

        // The bound is 34. A plain loop at 0.95 fed with a steady 4.0 could sum to 4 / (1 - 0.95)
        // = 80, so this asks for more than a gain below one would give.
        for (const auto v : loud.left)
            ASSERT_LE (std::abs (v), 4.0 + 20.0 * 1.5) << timeMs;
    }
}

TEST (SimpleDelay, MixZeroPassesTheInputAndMonoLeavesChannelOneAlone)
{
    Processor module;
    module.setParameter (mixIndex, 0.0f);
    module.setParameter (delayTimeIndex, 1.0f);
    module.prepare (rate, 128);

    EchoRunner runner (module);
    runner.run (5000, [] (int i) { return std::sin (0.01 * i); }, [] (int i) { return std::cos (0.02 * i); });

    for (int i = 0; i < 5000; ++i)
    {
        // Compared without tolerance: at mix 0 the dry samples must come out bit for bit, with no
        // rounding from a gain.
        ASSERT_EQ (runner.left[(size_t) i], std::sin (0.01 * i));
        ASSERT_EQ (runner.right[(size_t) i], std::cos (0.02 * i));
    }

    module.setParameter (mixIndex, 100.0f);
    QeltaTest::ChannelBlock block (2, 4000, 0.0);
    block.data[0][0] = 1.0;
    // Marks the channel that the mono call must leave alone: at full mix, processing it would
    // replace the 7.0 with the line's output.
    block.data[1][0] = 7.0;
    module.reset();
    module.process (block.channels(), 1, 4000);
    EXPECT_EQ (block.data[1][0], 7.0);
    EXPECT_EQ (block.data[1][1], 0.0);
}

TEST (SimpleDelay, IgnoresBadArgumentsAndDescribesItsParameters)
{
    Processor module;
    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_simpleDelay");
    EXPECT_STREQ (module.getCategory(), "Delay & Reverb");
    EXPECT_EQ (module.getNumParameters(), 5);
    EXPECT_EQ (module.getTailLengthSeconds(), 10.0);

    auto info = std::make_unique<CppModuleParameterInfo>();
    EXPECT_FALSE (module.getParameterInfo (5, info.get()));
    ASSERT_TRUE (module.getParameterInfo (delaySyncIndex, info.get()));
    EXPECT_STREQ (info->paramId, "simpleDelay/delaySync");
    EXPECT_EQ (info->defaultValue, 0.0f);
    EXPECT_EQ (info->numChoices, 4);
    // One entry for each sync choice: free shows the time control, dotted the note value.
    ASSERT_EQ (info->numVisibilityEntries, 4);
    EXPECT_STREQ (info->visibilityEntries[0].paramIds[0], "simpleDelay/delayTime");
    EXPECT_STREQ (info->visibilityEntries[3].paramIds[0], "simpleDelay/delayBeats");
    ASSERT_TRUE (module.getParameterInfo (delayTimeIndex, info.get()));
    EXPECT_EQ (info->skewCentre, 250.0f);
    EXPECT_EQ (info->hasSkewCentre, 1);

    module.setParameter (delayTimeIndex, 123.46f);
    EXPECT_NEAR (module.getNominalDelayMs(), 123.5, 1e-9);   // 0.1 ms steps
    // NaN compares false with every limit, so a simple range check can let it through; the last
    // good value has to stay.
    module.setParameter (delayTimeIndex, std::numeric_limits<float>::quiet_NaN());
    EXPECT_NEAR (module.getNominalDelayMs(), 123.5, 1e-9);
    module.setParameter (99, 1.0f);
    module.setParameter (-1, 1.0f);

    module.prepare (rate, 128);
    QeltaTest::ChannelBlock block (2, 32, 0.5);
    module.process (nullptr, 2, 32);
    module.process (block.channels(), 0, 32);
    module.process (block.channels(), 2, 0);
    block.pointers[0] = nullptr;
    module.process (block.channels(), 2, 32);
    EXPECT_EQ (block.data[1][0], 0.5);
}

TEST (SimpleDelay, MemoryFollowsTheRateAndStaysFiniteEverywhere)
{
    for (const auto sr : { 22050.0, 96000.0 })
    {
        Processor module;
        EXPECT_EQ (module.getMemoryBytes(), 0u);
        module.setParameter (mixIndex, 100.0f);
        module.setParameter (feedbackIndex, 100.0f);
        module.setParameter (delayTimeIndex, 0.1f);
        module.prepare (sr, 512);
        // For a 0.1 ms delay each channel must stay below 0.2 s plus 32768 samples. At 96 kHz that
        // is 51968, against 1728000 for the longest delay of 18 s.
        EXPECT_LT (module.getMemoryBytes(), 2 * sizeof (double) * (size_t) (0.2 * sr + 32768)) << sr;

        QeltaTest::ChannelBlock block (2, 512, 1.0e6);
        for (int b = 0; b < 20; ++b)
        {
            // The block is not refilled, so each output is the next input and the huge constant
            // meets the full feedback again and again.
            module.process (block.channels(), 2, 512);

            for (const auto& channel : block.data)
                for (const auto v : channel)
                    ASSERT_TRUE (std::isfinite (v)) << sr;
        }
    }
}

TEST (SimpleDelay, TheLineHoldsWhatTheDelayNeedsAndGrowsAcrossTheSyncedRangeAsAnOfflineRenderDoes)
{
    constexpr double sweepRate = 8000.0;
    Processor live, offline;
    offline.setNonRealtime (true);

    for (auto* module : { &live, &offline })
    {
        module->setParameter (mixIndex, 100.0f);
        module->setParameter (feedbackIndex, 40.0f);
        module->setParameter (delaySyncIndex, 3.0f);    // dotted
        module->setParameter (delayBeatsIndex, 6.0f);   // n1/1: 18 s below 20 bpm
        module->prepare (sweepRate, 256);
    }

    const auto preparedBytes = live.getMemoryBytes();
    EXPECT_LT (preparedBytes, offline.getMemoryBytes() + 1) << "the same line for the same settings";
    // A dotted 1/1 at the starting tempo is 240000 / 120 * 1.5 = 3000 ms. The bound leaves room up
    // to 5 s for spare length in the line.
    EXPECT_LT (preparedBytes, 2 * sizeof (double) * (size_t) (5.0 * sweepRate)) << "3 s at 120 bpm, not 18 s";

    // The tempo falls from 240 to 8 bpm a step per block, so the delay lengthens (more slowly than time passes)
    // gradually to the longest: the live module grows off the audio thread, in time.
    std::mt19937 random (3);
    std::normal_distribution<double> noise (0.0, 0.3);
    QeltaTest::ChannelBlock liveBlock (2, 256), offlineBlock (2, 256);
    QeltaTest::RealtimeGuard guard;
    guard.disarm();

    // At 20 bpm the delay is 360 / 20 = 18 s, and a step lengthens it by about 0.1 %, or 18 ms,
    // while a block lasts 256 / 8000 s = 32 ms. The read point therefore keeps moving forward. It
    // takes about 3400 steps to get down to 8 bpm.
    for (double tempo = 240.0; tempo > 8.0; tempo *= 0.999)
    {
        const auto position = QeltaTest::positionWithTempo (tempo);

        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 2; ++c)
                liveBlock.data[(size_t) c][(size_t) i] = offlineBlock.data[(size_t) c][(size_t) i] = noise (random);

        // Only the live module's call is guarded; the offline module and the message pump run
        // outside the guard, where allocating is allowed.
        guard.arm();
        live.processWithPosition (liveBlock.channels(), 2, 256, &position);
        guard.disarm();
        offline.processWithPosition (offlineBlock.channels(), 2, 256, &position);

        ASSERT_EQ (liveBlock.data, offlineBlock.data) << tempo << " bpm";
        // The message thread's turn, whenever the line asked it for something.
        ASSERT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return ! live.isLineGrowRequested(); }));
    }

    EXPECT_TRUE (guard.clean()) << guard.report();
    // Near 8 bpm the note would last almost 45 s, so the delay is capped at 18 s. The cap applies
    // after the write path's sample is taken off, which is why no 1 is subtracted here.
    EXPECT_EQ (live.getTargetDelaySamples(), 18.0 * sweepRate);
    EXPECT_GT (live.getMemoryBytes(), 2 * sizeof (double) * (size_t) (18.0 * sweepRate));
}

TEST (SimpleDelay, ProcessingIsRealtimeSafe)
{
    Processor module;
    QeltaTest::ChannelBlock block (2, 256, 0.25);
    auto position = QeltaTest::positionWithTempo (133.0);

    // An unprepared module holds no line yet and must not allocate one from inside process.
    QeltaTest::expectRealtimeSafe ([&] { module.process (block.channels(), 2, 256); }, "process before prepare");
    module.prepare (rate, 256);

    // The parameter changes and the reset are guarded as well, so neither may allocate when called
    // between two blocks.
    QeltaTest::expectRealtimeSafe ([&]
    {
        module.setParameter (delaySyncIndex, 2.0f);
        module.setParameter (mixIndex, 30.0f);
        module.processWithPosition (block.channels(), 2, 256, &position);
        module.reset();
        module.process (block.channels(), 2, 256);
    });
}
}
