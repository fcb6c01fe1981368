/*
 * Checks a module that delays the left and right channels separately, by whole samples and up to
 * 50 ms. The input counts upwards, so an output value tells which input sample it came from, and a
 * blend of two samples can be worked out exactly. Runner feeds the module and collects its output,
 * and the tests rebuild the expected values from the delay and the gain of the ramp. Switching a
 * delay on or off ramps between the dry and the delayed signal, while going from one delay to
 * another cross-fades two taps.
 */
#include "modules/space/timeoffset/TimeOffset.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace Quorvex::CppFx::TimeOffset;

// Starts at 1 so that the first sample differs from the silence before it. The slope is 1, so a
// delay of 480 samples lowers the value by 480.
double counting (int i) { return 1.0 + i; }

/** Runs a counting signal (right = 1000 + left) through the module in blocks. */
struct Runner
{
    explicit Runner (Processor& p) : module (p) {}

    // Goes on where the last call stopped, so a test can change a parameter between two calls
    // without a gap in the signal. The last block may be short: 300 samples go through as 128, 128
    // and 44.
    void run (int n, int blockSize = 128)
    {
        for (int done = 0; done < n;)
        {
            const int size = std::min (blockSize, n - done);
            std::vector<double> left ((size_t) size), right ((size_t) size);

            for (int i = 0; i < size; ++i)
            {
                left[(size_t) i] = inputLeft (position + i);
                right[(size_t) i] = inputRight (position + i);
            }

            double* channels[] { left.data(), right.data() };
            // Processing is in place: the two vectors hold the input before this call and the
            // output after it.
            module.process (channels, 2, size);
            outLeft.insert (outLeft.end(), left.begin(), left.end());
            outRight.insert (outRight.end(), right.begin(), right.end());
            position += size;
            done += size;
        }
    }

    // Indices below 0 give silence, as an empty line does, so inputLeft (i - delay) is the right
    // expectation even before the first delayed sample arrives.
    static double inputLeft (int i)  { return i >= 0 ? counting (i) : 0.0; }
    static double inputRight (int i) { return i >= 0 ? 1000.0 + counting (i) : 0.0; }

    // Held by reference: the module must outlive the runner, and its state carries on from one run
    // to the next.
    Processor& module;
    int position = 0;
    std::vector<double> outLeft, outRight;
};

TEST (TimeOffset, OffsetsBecomeWholeSamplesUpToTheLineLimit)
{
    struct Case { double ms, rate; int samples, lineLength; };

    for (const auto c : { Case { 10.0, 48000.0, 480, 4096 }, Case { 0.01, 44100.0, 0, 4096 }, Case { 0.02, 44100.0, 1, 4096 },
                          Case { 50.0, 96000.0, 4800, 8192 }, Case { 50.0, 192000.0, 9600, 16384 },
                          Case { 50.0, 384000.0, 19200, 16384 }, Case { 80.0, 48000.0, 2400, 4096 } })
    {
        EXPECT_EQ (delaySamplesForOffset (c.ms, c.rate), c.samples) << c.ms << " ms at " << c.rate;
        EXPECT_EQ (lineLengthForRate (c.rate), c.lineLength) << c.rate;
    }

    // The fade lasts 50 ms. At 30 Hz that is 1.5 samples and must come out as 1, so the fraction
    // is cut off, not rounded.
    EXPECT_EQ (fadeSamplesForRate (48000.0), 2400);
    EXPECT_EQ (fadeSamplesForRate (44100.0), 2205);
    EXPECT_EQ (fadeSamplesForRate (30.0), 1);
}

// The count is what is left of the ramp. A delay being switched on has the gain 1 - count /
// length, one being switched off count / length; with 100 of 400 left that is 0.75 and 0.25.
TEST (TimeOffset, WetGainRampsBetweenDryAndDelayed)
{
    struct Case { bool active; int count; double gain; };

    for (const auto c : { Case { true, 0, 1.0 }, Case { false, 0, 0.0 }, Case { true, 100, 0.75 }, Case { false, 100, 0.25 },
                          Case { true, 400, 0.0 }, Case { false, 400, 1.0 } })
        EXPECT_EQ (wetGainFor (c.active, c.count, 400), c.gain) << c.active << " " << c.count;
}

TEST (TimeOffset, DelaysEachChannelOnItsOwn)
{
    struct Case { float leftMs, rightMs; int leftSamples, rightSamples; double rate; };

    for (const auto c : { Case { 10.0f, 0.0f, 480, 0, 48000.0 }, Case { 0.0f, 5.0f, 0, 240, 48000.0 },
                          Case { 1.0f, 2.0f, 44, 88, 44100.0 }, Case { 50.0f, 0.01f, 9600, 4, 384000.0 },
                          Case { 0.01f, 0.0f, 0, 0, 44100.0 } })
    {
        Processor module;
        module.prepare (c.rate, 128);
        // Set after prepare, so the ramp from dry to delayed begins with the first sample the
        // runner sends.
        module.setParameter (0, c.leftMs);
        module.setParameter (1, c.rightMs);

        Runner runner (module);
        const int ramp = fadeSamplesForRate (c.rate);
        runner.run (ramp + c.leftSamples + c.rightSamples + 300);

        for (int i = 0; i < runner.position; ++i)
        {
            // Rebuilds one output sample from the input x and the delayed tap. The gain grows as i
            // / ramp from 0 at the first sample; at 48 kHz, sample 1200 is half input and half
            // tap.
            const auto expect = [&] (int delay, double x, double tap)
            {
                if (delay == 0)
                    return x;

                const auto w = wetGainFor (true, std::max (0, ramp - i), ramp);
                return w == 1.0 ? tap : x + w * (tap - x);
            };

            ASSERT_NEAR (runner.outLeft[(size_t) i], expect (c.leftSamples, Runner::inputLeft (i), Runner::inputLeft (i - c.leftSamples)), 1e-9) << i;
            ASSERT_NEAR (runner.outRight[(size_t) i], expect (c.rightSamples, Runner::inputRight (i), Runner::inputRight (i - c.rightSamples)), 1e-9) << i;
        }

        // Once settled the delay is exact and an undelayed channel is untouched.
        const int last = runner.position - 1;
        // No tolerance here: a settled delay copies samples, so no gain arithmetic may touch them.
        EXPECT_EQ (runner.outLeft.back(), Runner::inputLeft (last - c.leftSamples));
        EXPECT_EQ (runner.outRight.back(), Runner::inputRight (last - c.rightSamples));
    }
}

TEST (TimeOffset, ChangingTheOffsetCrossFadesBetweenTaps)
{
    Processor module;
    module.prepare (48000.0, 128);
    module.setParameter (0, 10.0f);

    Runner runner (module);
    // Longer than the 2400-sample ramp, so the change below starts from a settled delay of 480
    // samples.
    runner.run (3000);
    module.setParameter (0, 20.0f);
    runner.run (2400 + 200);

    for (int j = 0; j < 2600; ++j)
    {
        const int i = 3000 + j;
        // The old tap's gain falls to 0 over 2400 samples while the new one's rises. At j = 1200,
        // i is 4200: the taps hold 3721 and 3241, and the output is 3481.
        const auto fromGain = j < 2400 ? (2400.0 - j) / 2400.0 : 0.0;
        const auto expected = Runner::inputLeft (i - 480) * fromGain + Runner::inputLeft (i - 960) * (1.0 - fromGain);
        ASSERT_NEAR (runner.outLeft[(size_t) i], expected, 1e-9) << j;
    }
}

TEST (TimeOffset, SwitchingADelayOffDuringItsRampTurnsTheRampRound)
{
    Processor module;
    module.prepare (48000.0, 128);
    module.setParameter (0, 10.0f);

    Runner runner (module);
    runner.run (1280);             // halfway up the 2400-sample ramp
    module.setParameter (0, 0.0f);
    runner.run (2400);

    // Output = x + w (tap - x) with x - tap = 480 just before the switch: the gain goes on
    // from where it was instead of jumping back to fully delayed.
    const auto before = runner.outLeft[1279] - Runner::inputLeft (1279);
    const auto after = runner.outLeft[1280] - Runner::inputLeft (1280);
    EXPECT_NEAR (before, -480.0 * 1279.0 / 2400.0, 1e-9);
    // One step of the gain moves the output by only 480 / 2400 = 0.2. The tolerance of 1.0 thus
    // lets the ramp turn, but not jump from about -256 to -480.
    EXPECT_NEAR (after, before, 1.0);
    EXPECT_EQ (runner.outLeft.back(), Runner::inputLeft (runner.position - 1));
}

TEST (TimeOffset, ResetClearsTheLinesAndProcessingStartsAgainWithoutAPrepare)
{
    Processor module;
    module.prepare (48000.0, 128);
    module.setParameter (1, 1.0f);   // 48 samples on the right

    Runner runner (module);
    runner.run (3000);
    module.reset();
    runner.run (200);

    // After the reset the line is empty: the delayed part starts from silence.
    const int i = 3000 + 10;
    // The offset survives the reset and its ramp starts again from dry. Ten samples in, the gain
    // is 10 / 2400 and the 48-sample tap still reads silence, so the input 4011 comes out as
    // 3994.2875; old samples left in the line would raise it.
    const auto w = wetGainFor (true, 2400 - 10, 2400);
    EXPECT_NEAR (runner.outRight[(size_t) i], Runner::inputRight (i) * (1.0 - w), 1e-9);
}

// Two lines of 8-byte samples, which take no memory until prepare. The 50 ms limit is 4800 samples
// at 96 kHz, too many for 4096, so that rate gets 8192. A rate of 0 gets the smallest length.
TEST (TimeOffset, LinesAreSizedForTheRate)
{
    struct Case { double rate; size_t bytes; };

    for (const auto c : { Case { 44100.0, 2 * 4096 * 8 }, Case { 96000.0, 2 * 8192 * 8 }, Case { 192000.0, 2 * 16384 * 8 },
                          Case { 384000.0, 2 * 16384 * 8 }, Case { 0.0, 2 * 4096 * 8 } })
    {
        Processor module;
        EXPECT_EQ (module.getLineBytes(), 0u);
        module.prepare (c.rate, 128);
        EXPECT_EQ (module.getLineBytes(), c.bytes) << c.rate;
    }
}

TEST (TimeOffset, AnswersAndSnapsItsParameters)
{
    Processor module;
    EXPECT_EQ (module.getLatencySamples(), 0);
    EXPECT_EQ (module.getTailLengthSeconds(), 0.0);
    EXPECT_STREQ (module.getCategory(), "Delay & Reverb");

    struct Case { int index; float value; double left, right; };

    // Values snap to a step (12.345 to 12.35) and are held between 0 and 50 ms, and an unknown
    // index changes nothing. Each case has its own module, so the other offset must still read 0.
    for (const auto c : { Case { 0, 12.345f, 12.35, 0.0 }, Case { 1, 60.0f, 0.0, 50.0 }, Case { 0, -1.0f, 0.0, 0.0 }, Case { 2, 5.0f, 0.0, 0.0 } })
    {
        Processor m;
        m.setParameter (c.index, c.value);
        EXPECT_NEAR (m.getLeftOffsetMs(), c.left, 1e-9) << c.index << " " << c.value;
        EXPECT_NEAR (m.getRightOffsetMs(), c.right, 1e-9) << c.index << " " << c.value;
    }
}

TEST (TimeOffset, MissingChannelsAreSkipped)
{
    // Variant 0 passes only one channel, 1 a null right pointer and 2 a null left one; the channel
    // that is present must still be processed.
    for (int variant = 0; variant < 3; ++variant)
    {
        Processor module;
        module.prepare (44100.0, 4);
        module.setParameter (0, 0.1f);   // 4 samples at 44.1 kHz
        module.setParameter (1, 0.1f);

        std::vector<double> left (4, 1.0), right (4, 2.0);
        double* channels[] { variant == 2 ? nullptr : left.data(), variant == 1 ? nullptr : right.data() };
        // The gain at sample i is i / 2205, so the first sample comes out unchanged. The checks
        // look at the last one, which is scaled by 1 - 3 / 2205.
        module.process (channels, variant == 0 ? 1 : 2, 4);

        // The processed channel starts fading towards its (still silent) tap.
        if (variant != 2) EXPECT_LT (left.back(), 1.0); else EXPECT_EQ (left, std::vector<double> (4, 1.0));
        if (variant == 2) EXPECT_LT (right.back(), 2.0); else EXPECT_EQ (right, std::vector<double> (4, 2.0));
    }
}

TEST (TimeOffset, BadArgumentsLeaveTheBufferUntouched)
{
    // Each case spoils one argument: a null array, no channels, no samples, or a negative channel
    // count.
    struct Case { bool nullArray; int numChannels, numSamples; };

    for (const auto c : { Case { true, 2, 4 }, Case { false, 0, 4 }, Case { false, 2, 0 }, Case { false, -2, 4 } })
    {
        Processor module;
        module.setParameter (0, 1.0f);
        module.setParameter (1, 1.0f);

        std::vector<double> left (4, 0.5), right (4, 0.5);
        double* channels[] { left.data(), right.data() };
        module.process (c.nullArray ? nullptr : channels, c.numChannels, c.numSamples);

        EXPECT_EQ (left, std::vector<double> (4, 0.5));
        EXPECT_EQ (right, std::vector<double> (4, 0.5));
    }
}

TEST (TimeOffset, ProcessingIsRealtimeSafeWithOrWithoutPrepare)
{
    std::vector<double> left (128, 0.25), right (128, -0.25);
    double* channels[] { left.data(), right.data() };

    Processor unprepared;
    Processor prepared;
    prepared.prepare (96000.0, 128);

    for (auto* module : { &unprepared, &prepared })
    {
        QeltaTest::expectRealtimeSafe ([&]
        {
            // At 96 kHz a ramp lasts 4800 samples and ten blocks are only 1280, so changes arrive
            // while a ramp is still running. The steps to 0 and 50 ms switch one channel off while
            // the other goes to its full offset.
            for (float ms : { 10.0f, 0.0f, 50.0f, 3.3f })
            {
                module->setParameter (0, ms);
                module->setParameter (1, 50.0f - ms);

                for (int block = 0; block < 10; ++block)
                    module->process (channels, 2, 128);
            }

            module->process (channels, 1, 128);
            module->reset();
            module->process (channels, 2, 128);
        }, "time offset processing");
    }
}

} // namespace
