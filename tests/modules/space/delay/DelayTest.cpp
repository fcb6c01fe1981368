/*
 * Drives the delay Processor as a host would and compares its output with delays worked out by
 * hand. Most of the audio goes through EchoRunner, which keeps both outputs and numbers samples
 * from its own start, so an echo is looked up at impulse index plus delay. Parameters are normally
 * set before prepare, which starts the module settled on them; a change made after it sets off a
 * glide, a cross-fade or a growing line. Blocks of one sample are used where the internal delay
 * has to be followed step by step.
 */
#include "modules/space/delay/Delay.h"
#include "support/ModuleTestSupport.h"
#include "support/RealtimeGuard.h"
#include "support/MessageLoop.h"
#include "modules/space/delayline/EchoTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace
{
using namespace Quorvex;
using namespace Quorvex::CppFx::Delay;
using QeltaTest::EchoRunner;

// At this rate a millisecond is 48 samples, which is where the factor 48.0 in the expected delays
// comes from.
constexpr double rate = 48000.0;

/** A plain echo: no blur, colour, ping-pong, ducking or feedback; fully wet. */
void makePlain (Processor& module)
{
    // With the dry signal out of the mix the outputs hold echoes alone, so expectEcho can demand
    // near silence at the other samples it looks at.
    module.setParameter (mixIndex, 100.0f);
    module.setParameter (feedbackIndex, 0.0f);
    module.setParameter (blurIndex, 0.0f);
    module.setParameter (pingPongIndex, 0.0f);
    module.setParameter (colorIndex, 0.0f);
    module.setParameter (duckIndex, 0.0f);
}

// With sync 0 the delay comes from timeMs and beats is ignored; with sync 1 to 3 it comes from
// beats and tempo. expectedSamples is counted at 48 kHz from the impulse to its echo and may be
// fractional.
struct EchoCase { float mode, sync, beats, timeMs; double tempo; double expectedSamples; };

TEST (Delay, EchoesArriveExactlyOnTimeInBothTimeModes)
{
    // A whole note lasts 240000 / tempo ms. The fourth case takes an eighth of 2000 ms, 250 ms,
    // times 0.6667 for triplets: 166.675 ms or 8000.4 samples, so the echo is split 0.6 and 0.4
    // over two samples. A time of 0 ms still comes out one sample late.
    const EchoCase cases[] {
        { 0, 0, 2, 100.0f, 120.0, 4800.0 },
        { 0, 0, 2, 0.0f, 120.0, 1.0 },
        { 0, 1, 4, 0, 120.0, 24000.0 },
        { 0, 2, 3, 0, 120.0, 166.675 * 48.0 },
        { 0, 3, 3, 0, 90.0, 24000.0 },
        { 0, 1, 2, 0, 140.0, 240000.0 / 140.0 / 16.0 * 48.0 },
        { 1, 0, 2, 250.3f, 120.0, 250.3 * 48.0 },
        { 1, 2, 4, 0, 120.0, 16000.8 },
        { 1, 3, 1, 0, 174.5, 240000.0 / 174.5 / 32.0 * 1.5 * 48.0 },
    };

    Processor module;
    makePlain (module);

    for (const auto& c : cases)
    {
        module.setParameter (timeChangeModeIndex, c.mode);
        module.setParameter (delaySyncIndex, c.sync);
        module.setParameter (delayBeatsIndex, c.beats);
        module.setParameter (delayTimeIndex, c.timeMs);
        module.prepare (rate, 128);

        // The tempo reaches the module only with the blocks, so even after prepare the delay may
        // still have to move to the value for this tempo. The silence lets that finish before the
        // impulse goes in.
        const auto position = QeltaTest::positionWithTempo (c.tempo);
        EchoRunner runner (module);
        runner.runSilence (c.tempo != 120.0 ? 5000 : 2300, &position);   // fades (2229 samples) or glides to the host tempo's delay
        // expectEcho looks up to 40 samples past the whole delay; the extra 50 make sure that
        // those samples have been recorded.
        const auto at = runner.runImpulse ((int) c.expectedSamples + 50, &position);

        const auto what = "mode " + std::to_string (c.mode) + " sync " + std::to_string (c.sync) + " tempo " + std::to_string (c.tempo);
        QeltaTest::expectEcho (runner.left, at, c.expectedSamples, what.c_str());
        QeltaTest::expectEcho (runner.right, at, c.expectedSamples, what.c_str());
    }
}

TEST (Delay, TapeGlidesAlongTheQuinticAndCleanCrossFades)
{
    Processor module;
    module.setParameter (delaySyncIndex, 0.0f);
    module.setParameter (delayTimeIndex, 100.0f);
    module.setParameter (timeChangeModeIndex, 1.0f);
    module.setParameter (glideIndex, 100.0f);
    module.prepare (rate, 128);

    // One sample per call moves the glide on by one step, so the loop counts below are glide
    // positions in samples.
    QeltaTest::ChannelBlock block (2, 1, 0.0);
    module.process (block.channels(), 2, 1);
    // 100 ms are 4800 samples. The internal delay is one less, because the path through the module
    // adds a sample of its own.
    EXPECT_EQ (module.getTapeDelay(), 4799.0);   // settled by prepare: no glide

    module.setParameter (delayTimeIndex, 500.0f);
    const double start = 4799.0, end = 23999.0;
    // A glide time of 100 ms at 48 kHz.
    const int length = 4800;

    for (int n = 1; n <= length / 2; ++n)
        module.process (block.channels(), 2, 1);

    EXPECT_NEAR (module.getTapeDelay(), start + (end - start) * 0.5, 1e-6);   // the curve's midpoint

    // 2400 + 1200 = 3600 of the 4800 steps are now done, which is position 0.75 on the curve.
    for (int n = 0; n < 1200; ++n)
        module.process (block.channels(), 2, 1);

    EXPECT_NEAR (module.getTapeDelay(), start + (end - start) * glideCurve (0.75), 1e-6);

    // A new glide time restarts from here with the new length.
    const auto from = module.getTapeDelay();
    module.setParameter (glideIndex, 10.0f);

    // 10 ms make a glide of 480 samples. Stopping one short shows that the curve is still being
    // followed; the next sample must land on the end exactly, hence the comparison without a
    // tolerance.
    for (int n = 0; n < 479; ++n)
        module.process (block.channels(), 2, 1);

    EXPECT_NEAR (module.getTapeDelay(), from + (end - from) * glideCurve (479.0 / 480.0), 1e-6);
    module.process (block.channels(), 2, 1);
    EXPECT_EQ (module.getTapeDelay(), end);
    EXPECT_FALSE (module.isGliding());

    // Clean: a switch of 46 ms (2048 samples at 44.1 kHz, 2229 at 48 kHz), and no glide.
    module.setParameter (timeChangeModeIndex, 0.0f);
    module.setParameter (delayTimeIndex, 100.0f);
    int switching = 0;

    for (int n = 0; n < 3000; ++n)
    {
        // In Clean mode the tape delay is at its new target from the first sample on, while the
        // cross-fade is still running. The 3000 calls outlast the fade, so its end is counted too.
        module.process (block.channels(), 2, 1);
        switching += module.isSwitching() ? 1 : 0;
        EXPECT_EQ (module.getTapeDelay(), 4799.0);
    }

    EXPECT_EQ (switching, 2228);   // the last of the 2229 samples ends the switch
}

TEST (Delay, PingPongKeepsOneSideOutAndAlternatesRepeats)
{
    Processor module;
    makePlain (module);
    module.setParameter (delaySyncIndex, 0.0f);
    module.setParameter (delayTimeIndex, 10.0f);   // 480 samples
    // Full feedback is a gain of 0.95 at this delay, not 1, so repeats die away.
    module.setParameter (feedbackIndex, 100.0f);
    module.setParameter (pingPongIndex, 100.0f);
    module.prepare (rate, 128);

    EchoRunner runner (module);
    runner.runSilence (2100);
    const auto at = runner.now;
    // The right impulse comes 700 samples after the left one, more than the delay of 480. An echo
    // of the left impulse would therefore show up at 480, before anything from the right could
    // hide it. The run of 2000 covers the second repeat at 700 + 960 = 1660.
    runner.run (2000, [at] (int i) { return i == at ? 1.0 : 0.0; }, [at] (int i) { return i == at + 700 ? 1.0 : 0.0; });

    // The left impulse never enters the line...
    for (int i = at + 1; i < at + 700; ++i)
        ASSERT_NEAR (runner.right[(size_t) i], 0.0, 1e-12);

    // ...the right one comes back on the right, then on the left at 0.95.
    EXPECT_NEAR (runner.right[(size_t) (at + 700 + 480)], 1.0, 2e-3);
    EXPECT_NEAR (runner.left[(size_t) (at + 700 + 480)], 0.0, 1e-3);
    // The first repeat has gone back through the feedback once, which swaps its side and scales it
    // by 0.95.
    EXPECT_NEAR (runner.left[(size_t) (at + 700 + 960)], 0.95, 2e-3);
    EXPECT_NEAR (runner.right[(size_t) (at + 700 + 960)], 0.0, 1e-3);
}

TEST (Delay, DuckingSilencesEchoesUnderALoudDrySignal)
{
    // The run at 0 % is the control: the same input must give a full echo there, so the silence at
    // 100 % can only come from the ducking.
    for (const auto duckPercent : { 0.0f, 100.0f })
    {
        Processor module;
        makePlain (module);
        module.setParameter (delaySyncIndex, 0.0f);
        module.setParameter (delayTimeIndex, 100.0f);   // 4800 samples
        module.setParameter (pingPongIndex, 100.0f);    // the left input stays out of the line
        module.setParameter (duckIndex, duckPercent);
        module.prepare (rate, 128);

        EchoRunner runner (module);
        runner.runSilence (2100);
        const auto at = runner.now;
        // The echo of the right impulse is due at 4800. The left input is held at 1 from sample
        // 2001 on, which gives the ducking 2799 samples, about 58 ms, to close before then.
        runner.run (5000, [at] (int i) { return i > at + 2000 ? 1.0 : 0.0; }, [at] (int i) { return i == at ? 1.0 : 0.0; });

        EXPECT_NEAR (runner.right[(size_t) (at + 4800)], duckPercent == 0.0f ? 1.0 : 0.0, 2e-3) << duckPercent;
    }
}

TEST (Delay, ColourAndBlurShapeOnlyWhatEntersTheLine)
{
    // Negative colour lowers the high cut from 20 kHz to 200 Hz, positive colour raises the low
    // cut from 20 Hz to 6 kHz, and 0 leaves both at their widest. At -50 the high cut is about
    // 3917 Hz; at 50 the low cut is 20 + 5980 * 0.5^3 = 767.5 Hz.
    EXPECT_EQ (highCutForColor (0.0), 20000.0);
    EXPECT_EQ (lowCutForColor (0.0), 20.0);
    EXPECT_NEAR (highCutForColor (-100.0), 200.0, 1e-9);
    EXPECT_NEAR (highCutForColor (-50.0), 20000.0 - 19800.0 * std::pow (0.5, 0.3), 1e-9);
    EXPECT_NEAR (lowCutForColor (100.0), 6000.0, 1e-9);
    EXPECT_NEAR (lowCutForColor (50.0), 767.5, 1e-9);

    // Unity gain where each filter passes.
    const auto hp = highPassCoefficients (1000.0, rate);
    const auto lp = lowPassCoefficients (1000.0, rate);
    // The gain is the transfer function at one value of z. At Nyquist z is -1, so the coefficients
    // of odd order change sign; at DC z is 1 and they simply add up. The leading 1.0 is the
    // normalised a0.
    EXPECT_NEAR ((hp.b0 - hp.b1 + hp.b2) / (1.0 - hp.a1 + hp.a2), 1.0, 1e-12);   // at Nyquist
    EXPECT_NEAR ((lp.b0 + lp.b1 + lp.b2) / (1.0 + lp.a1 + lp.a2), 1.0, 1e-12);   // at DC
    EXPECT_EQ (glideCurve (0.0), 0.0);
    EXPECT_EQ (glideCurve (1.0), 1.0);
    EXPECT_EQ (glideLengthSamples (100.0, rate), 4800);
    // Glide times below 10 ms are raised to 10 ms, so 1 ms gives 480 samples and not 48.
    EXPECT_EQ (glideLengthSamples (1.0, rate), 480);

    // A dark colour smooths a click's echo; the dry path stays untouched at mix 0.
    Processor module;
    makePlain (module);
    module.setParameter (delaySyncIndex, 0.0f);
    module.setParameter (delayTimeIndex, 10.0f);
    module.setParameter (colorIndex, -100.0f);
    module.setParameter (blurIndex, 100.0f);
    module.prepare (rate, 128);
    EchoRunner runner (module);
    runner.runSilence (2100);
    const auto at = runner.runImpulse (2000);
    // With the high cut at 200 Hz and full blur the click's energy is spread over many samples, so
    // little of its height of 1 is left where a plain echo would peak.
    EXPECT_LT (std::abs (runner.left[(size_t) (at + 480)]), 0.05);

    module.setParameter (mixIndex, 0.0f);
    // The comparison below is exact from sample 0, so the mix of 0 has to be in force before the
    // first block. The new runner also starts its sample count at 0, as the sine expects.
    module.prepare (rate, 128);
    EchoRunner dry (module);
    dry.run (3000, [] (int i) { return std::sin (0.01 * i); }, [] (int i) { return 0.5; });

    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ (dry.left[(size_t) i], std::sin (0.01 * i));
}

TEST (Delay, ALongerTimeGrowsTheLineReservedAtOnceOrFromTheAudioThreadAfterAClampedStart)
{
    // Either the line is reserved before the parameter changes, or the change alone is made and
    // processing has to ask for the longer line itself.
    enum class Set { offTheAudioThread, onTheAudioThread };

    for (const auto how : { Set::offTheAudioThread, Set::onTheAudioThread })
    {
        const auto what = how == Set::offTheAudioThread ? "reserved" : "grown";
        Processor module;
        makePlain (module);
        module.setParameter (delaySyncIndex, 0.0f);
        module.setParameter (delayTimeIndex, 100.0f);
        module.prepare (rate, 128);
        const auto preparedBytes = module.getMemoryBytes();
        // Counts the module's bytes as stereo pairs of doubles. Other buffers may be included, so
        // this can only be as long as the line or longer, which is what the wait below needs.
        const auto heldSamples = (int) (preparedBytes / (2 * sizeof (double)));

        EchoRunner runner (module);
        runner.runSilence (100000);   // longer than the new time: a line that held it would hold these

        // 2 s: far beyond the line made for 100 ms.
        if (how == Set::offTheAudioThread)
            module.reserveForParameter (delayTimeIndex, 2000.0f);

        module.setParameter (delayTimeIndex, 2000.0f);
        const auto expected = 2000.0 * 48.0;

        QeltaTest::ChannelBlock block (2, 128, 0.0);
        // The first block after the change must take up the reserved line or request a longer one
        // without breaking the realtime rules. It bypasses the runner, so runner.now does not
        // count it; the impulse is fed only afterwards.
        QeltaTest::expectRealtimeSafe ([&] { module.process (block.channels(), 2, 128); }, what);

        runner.runSilence (2100);   // the cross-fade to the new time
        auto at = runner.runImpulse (100);

        if (how == Set::onTheAudioThread)
        {
            // Until the grown line arrives the echo comes from the oldest sample it holds.
            runner.runSilence (heldSamples + 1000);
            EXPECT_GT (*std::max_element (runner.left.begin() + at, runner.left.end()), 0.5) << "the clamped echo";
            // The longer line is made while the message loop runs, so the request stays open until
            // messages are pumped.
            ASSERT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return ! module.isLineGrowRequested(); }));
            // Longer than the new delay, so whatever the first impulse left in the line has passed
            // before the second one is measured.
            runner.runSilence ((int) expected + 3000);
            at = runner.runImpulse (100);
        }

        runner.runSilence ((int) expected + 50);
        QeltaTest::expectEcho (runner.left, at, expected, what);
        QeltaTest::expectEcho (runner.right, at, expected, what);
        // At 16 bytes per stereo sample, 96000 samples need 1,536,000 bytes. Before the change the
        // module must have used less than half of that, or no growth would have been tested.
        EXPECT_GT (module.getMemoryBytes(), 2 * sizeof (double) * (size_t) expected) << what;
        EXPECT_LT (preparedBytes, 2 * sizeof (double) * (size_t) (expected / 2)) << what;
    }
}

TEST (Delay, StaysBoundedAndFiniteAtExtremesAndEveryRate)
{
    // The fixed seed makes a failure repeatable.
    std::mt19937 random (11);
    std::uniform_real_distribution<double> noise (-5.0, 5.0);

    for (const auto sr : { 22050.0, 192000.0 })
    {
        for (const auto mode : { 0.0f, 1.0f })
        {
            Processor module;
            module.setParameter (feedbackIndex, 100.0f);
            module.setParameter (mixIndex, 100.0f);
            module.setParameter (pingPongIndex, -100.0f);
            module.setParameter (blurIndex, 100.0f);
            module.setParameter (colorIndex, 100.0f);
            module.setParameter (timeChangeModeIndex, mode);
            module.setParameter (glideIndex, 10.0f);
            module.setParameter (delaySyncIndex, 0.0f);
            module.setParameter (delayTimeIndex, 5.0f);
            module.prepare (sr, 256);

            // A line for 5 ms with its margin, not for the longest delay.
            const auto lineMemory = 2 * sizeof (double) * (size_t) (2 * 16384 + 1);
            EXPECT_LT (module.getMemoryBytes(), lineMemory + 600 * 1024);

            EchoRunner runner (module);
            runner.run ((int) sr / 8, [&] (int) { return noise (random); }, [&] (int) { return noise (random); });
            module.setParameter (delayTimeIndex, 0.0f);
            runner.run ((int) sr / 16, [&] (int) { return noise (random); }, [&] (int) { return noise (random); });
            module.setParameter (delayTimeIndex, 2000.0f);
            // A huge constant input while the delay moves to its longest time; here the output
            // only has to stay finite.
            runner.run ((int) sr / 16, [&] (int) { return 1.0e9; }, [&] (int) { return -1.0e9; });

            for (size_t i = 0; i < runner.left.size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (runner.left[i]) && std::isfinite (runner.right[i])) << sr;
                // Covers just the two noise runs: at 22050 Hz these are 2756 + 1378 = 4134
                // samples. The limit is the input peak of 5 plus the 20 at which the write path
                // clamps, with half as much again to spare: 35.
                if (i < (size_t) (3 * sr / 16))
                    ASSERT_LE (std::abs (runner.right[i]), 5.0 + 20.0 * 1.5) << sr << " " << i;
            }
        }
    }
}

TEST (Delay, TailTempoArgumentsAndDescription)
{
    Processor module;
    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_delay");
    EXPECT_EQ (module.getNumParameters(), 11);
    module.setParameter (delaySyncIndex, 0.0f);
    module.setParameter (delayTimeIndex, 2000.0f);
    // The values fit a tail of four delays but at least 10 s: 2 s would give 8 and is raised to
    // 10. No delay means no tail.
    EXPECT_EQ (module.getTailLengthSeconds(), 10.0);
    module.setParameter (delayTimeIndex, 0.0f);
    EXPECT_EQ (module.getTailLengthSeconds(), 0.0);

    module.setParameter (delaySyncIndex, 1.0f);
    module.setParameter (delayBeatsIndex, 6.0f);
    module.prepare (rate, 64);
    QeltaTest::ChannelBlock block (2, 64, 0.0);
    auto position = QeltaTest::positionWithTempo (60.0);
    module.processWithPosition (block.channels(), 2, 64, &position);
    // A whole note at 60 bpm is 4 s, and four of them make 16 s.
    EXPECT_NEAR (module.getTailLengthSeconds(), 16.0, 1e-3);
    // Without the flag the 200 bpm must be ignored and the last tempo kept.
    position.flags = 0;
    position.bpm = 200.0;
    module.processWithPosition (block.channels(), 2, 64, &position);
    EXPECT_EQ (module.getTempo(), 60.0);

    auto info = std::make_unique<CppModuleParameterInfo>();
    // The indices run from 0 to 10, so 11 is the first one refused.
    EXPECT_FALSE (module.getParameterInfo (11, info.get()));
    ASSERT_TRUE (module.getParameterInfo (timeChangeModeIndex, info.get()));
    // One entry for each value of the mode: Clean shows no further parameter, Tape shows the glide
    // time.
    ASSERT_EQ (info->numVisibilityEntries, 2);
    EXPECT_STREQ (info->visibilityEntries[0].paramIds[0], "NONE");
    EXPECT_STREQ (info->visibilityEntries[1].paramIds[0], "delay/glide");
    ASSERT_TRUE (module.getParameterInfo (delaySyncIndex, info.get()));
    EXPECT_EQ (info->numVisibilityEntries, 4);
    EXPECT_EQ (info->defaultValue, 1.0f);

    // Bad calls change nothing.
    QeltaTest::ChannelBlock untouched (2, 16, 0.5);
    module.process (nullptr, 2, 16);
    module.process (untouched.channels(), 0, 16);
    module.process (untouched.channels(), 2, -1);
    // One missing channel makes the whole call do nothing, so the channel that is present must
    // keep its 0.5.
    untouched.pointers[0] = nullptr;
    module.process (untouched.channels(), 2, 16);
    EXPECT_EQ (untouched.data[1][0], 0.5);
    module.setParameter (11, 3.0f);
    // A NaN taken over as the mix would spoil the mono output, which is checked to be finite
    // below.
    module.setParameter (mixIndex, std::numeric_limits<float>::quiet_NaN());

    // One channel: processed alone, channel 1 left as it was.
    QeltaTest::ChannelBlock mono (2, 64, 0.25);
    module.process (mono.channels(), 1, 64);
    EXPECT_EQ (mono.data[1][10], 0.25);
    EXPECT_TRUE (std::isfinite (mono.data[0][10]));
}

TEST (Delay, ProcessingIsRealtimeSafe)
{
    Processor module;
    QeltaTest::ChannelBlock block (2, 256, 0.25);
    auto position = QeltaTest::positionWithTempo (133.0);

    // A host may process before it prepares, so that path has to keep the realtime rules as well.
    QeltaTest::expectRealtimeSafe ([&] { module.process (block.channels(), 2, 256); }, "process before prepare");
    module.prepare (rate, 256);

    // Parameter changes, a new time mode, a new tempo, a sync change and a reset all happen under
    // the guard, since each of them may come on the audio thread.
    QeltaTest::expectRealtimeSafe ([&]
    {
        module.setParameter (colorIndex, -40.0f);
        module.setParameter (timeChangeModeIndex, 1.0f);
        module.processWithPosition (block.channels(), 2, 256, &position);
        module.setParameter (delaySyncIndex, 3.0f);
        module.processWithPosition (block.channels(), 2, 256, &position);
        module.reset();
        module.process (block.channels(), 2, 256);
    });
}
}
