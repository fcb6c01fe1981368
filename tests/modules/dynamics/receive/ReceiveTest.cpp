/*
 * Checks a module that combines a main stereo pair with a received bus on channels 2 and 3 and
 * writes the result over the main pair. It covers a mix of the two pairs, their sum, and a mode
 * that brings the main pair to the bus's loudness. Expected values come from formulas applied to
 * the same generated input, so the sample number given to a block must agree with the one given to
 * the checker. Parameters set before prepare are at rest, while mix and gain changes made after it
 * ramp over ten milliseconds.
 */
#include "modules/dynamics/receive/Receive.h"
#include "support/ModuleTestSupport.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
using Quorvex::CppFx::Receive::Processor;

/** A four-channel block: main pair on 0 and 1, the received bus on 2 and 3, all four
    different signals.
*/
struct Block : QeltaTest::ChannelBlock
{
    // firstSample lets a new block continue the signals where the last one ended, so a run split
    // into several blocks sees one unbroken input. Pass the same number to expectMainOutput.
    explicit Block (int numSamples, int firstSample = 0)
        : ChannelBlock (4, numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
            for (int ch = 0; ch < 4; ++ch)
                data[(size_t) ch][(size_t) i] = input (ch, firstSample + i);
    }

    // Depends on nothing but channel and sample number, so the original main input can still be
    // computed after process has overwritten channels 0 and 1.
    static double input (int channel, int i)
    {
        switch (channel)
        {
            case 0:  return 0.5 * std::sin (0.05 * i) + 0.125;
            case 1:  return -0.75 * std::cos (0.031 * i);
            case 2:  return 0.3 * std::sin (0.17 * i + 1.0);
            default: return 0.25 - 0.6 * std::sin (0.011 * i);
        }
    }
};

// Amplitude ratio, not power: 20 dB is 10, and -6 dB is about 0.501.
double decibels (double dB) { return std::pow (10.0, dB / 20.0); }

/** Expected main output sample from main input x, bus b, receive gain g and mix m. */
double mixed (double x, double b, double g, double m)  { return (1.0 - m) * x + m * g * b; }
double summed (double x, double b, double g)           { return x + g * b; }

// The callback gets the main sample, the bus sample of the same side and the absolute sample
// number, which the ramp tests need. A failing ASSERT returns from this helper only, so the
// calling test carries on.
void expectMainOutput (const Block& block, int firstSample, const std::function<double (double, double, int)>& expected)
{
    for (size_t i = 0; i < block.data[0].size(); ++i)
    {
        const int n = firstSample + (int) i;

        for (int ch = 0; ch < 2; ++ch)
            ASSERT_NEAR (block.data[(size_t) ch][i], expected (Block::input (ch, n), Block::input (ch + 2, n), n), 1e-12)
                << "channel " << ch << ", sample " << n;

        // The bus channels are inputs only.
        ASSERT_EQ (block.data[2][i], Block::input (2, n));
        ASSERT_EQ (block.data[3][i], Block::input (3, n));
    }
}

//==============================================================================
TEST (Receive, AnswersTheModuleQueriesOfABusInput)
{
    Processor receive;

    EXPECT_STREQ (receive.getTypeId(), "qx_cppfx_receive");
    EXPECT_STREQ (receive.getName(), "Receive");
    EXPECT_STREQ (receive.getCategory(), "Routing");
    // The two extra inputs are the bus, reported as a sidechain on channels 2 and 3, the layout
    // that Block fills.
    EXPECT_EQ (receive.getNumInputChannels(), 4);
    EXPECT_EQ (receive.getNumOutputChannels(), 2);
    EXPECT_TRUE (receive.hasSidechainInput());
    EXPECT_EQ (receive.getSidechainLeftChannel(), 2);
    EXPECT_EQ (receive.getSidechainRightChannel(), 3);
    EXPECT_FALSE (receive.hasGainReductionOutput());
    EXPECT_EQ (receive.getNumOutputParameters(), 0);
    EXPECT_FALSE (receive.supportsOversampling());
    EXPECT_FALSE (receive.hasOutputCeiling());
    EXPECT_EQ (receive.getLatencySamples(), 0);
    EXPECT_EQ (receive.getProcessingLatencySamples(), 0);
    EXPECT_EQ (receive.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (receive.getModuleDescription().isNotEmpty());
}

TEST (Receive, SetParameterClampsSnapsAndIgnoresOtherIndices)
{
    Processor receive;
    receive.setParameter (0, 33.33333f);
    EXPECT_NEAR (receive.getMixPercent(), 33.33, 1e-9);
    receive.setParameter (0, 150.0f);
    EXPECT_EQ (receive.getMixPercent(), 100.0);
    receive.setParameter (1, -80.0f);
    EXPECT_EQ (receive.getReceiveGainDb(), -70.0);
    // Halfway between modes 0 and 1 goes up to 1.
    receive.setParameter (2, 0.5f);
    EXPECT_EQ (receive.getOutputMode(), 1.0);

    // The value 0 differs from the stored mix of 100 and the stored mode of 1, so a stray write to
    // either would show below.
    receive.setParameter (3, 0.0f);
    receive.setParameter (-1, 0.0f);
    EXPECT_EQ (receive.getMixPercent(), 100.0);
    EXPECT_EQ (receive.getOutputMode(), 1.0);
}

//==============================================================================
TEST (Receive, SteadyOutputForEachSetting)
{
    struct Case { float mode, mixPercent, gainDb; bool sum; double mix, gain; };

    for (const auto c : { Case { 0.0f, 100.0f,   0.0f, false, 1.0,  1.0 },
                          Case { 0.0f,  50.0f,   0.0f, false, 0.5,  1.0 },
                          Case { 0.0f,  25.0f,  -6.0f, false, 0.25, decibels (-6.0) },
                          Case { 0.0f,   0.0f,  12.0f, false, 0.0,  decibels (12.0) },
                          Case { 0.0f, 100.0f, -70.0f, false, 1.0,  decibels (-70.0) },   // the floor still passes the bus
                          Case { 1.0f, 100.0f,   0.0f, true,  1.0,  1.0 },
                          Case { 1.0f,   0.0f,  -6.0f, true,  0.0,  decibels (-6.0) },    // mix is not used in "Sum"
                          Case { 1.0f,  50.0f,  24.0f, true,  0.5,  decibels (24.0) } })
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << ", mix " << c.mixPercent << " %, " << c.gainDb << " dB");

        Processor receive;
        receive.setParameter (0, c.mixPercent);
        receive.setParameter (1, c.gainDb);
        receive.setParameter (2, c.mode);
        // Comes after the parameters so that the ramps are at rest on them. With prepare first,
        // mix and gain would ramp for 480 samples and the 64 checked here would not show the
        // steady result.
        receive.prepare (48000.0, 64);

        Block block (64);
        receive.process (block.channels(), 4, 64);

        // For the row with 25 % and -6 dB this expects 0.75 * x + 0.25 * 0.501 * b, or about 0.75
        // * x + 0.125 * b.
        expectMainOutput (block, 0, [&] (double x, double b, int)
        {
            return c.sum ? summed (x, b, c.gain) : mixed (x, b, c.gain, c.mix);
        });
    }
}

// A steady block in its usual channels, with a bus channel missing, and with the bus's
// right channel on the main left one (read after the left is written, sample by sample, as
// a channel handed twice is), at odd and even lengths.
TEST (Receive, SteadyBlocksMatchTheSampleBySampleMixOnAnyChannelLayout)
{
    enum class Layout { separate, noRightBus, rightBusOnLeft };
    constexpr double gain = 1.0, mix = 0.25;

    for (const auto sum : { false, true })
        for (const auto layout : { Layout::separate, Layout::noRightBus, Layout::rightBusOnLeft })
            for (const auto length : { 1, 37, 64 })
            {
                SCOPED_TRACE (testing::Message() << (sum ? "sum" : "mix") << ", layout " << (int) layout << ", length "
                                                 << length);
                Processor receive;
                receive.setParameter (0, (float) (mix * 100.0));
                receive.setParameter (1, 0.0f); // 0 dB: the gain above
                receive.setParameter (2, sum ? 1.0f : 0.0f);
                receive.prepare (48000.0, 64);

                Block block (length);
                // A copy taken before processing, which the loop below turns into the expected
                // output in place.
                auto expected = block.data;
                auto** channels = block.channels();
                auto numChannels = 4;

                if (layout == Layout::noRightBus)
                    numChannels = 3;
                else if (layout == Layout::rightBusOnLeft)
                    channels[3] = channels[0];

                const auto apply = [&] (double x, double b) { return sum ? x + gain * b : (1.0 - mix) * x + mix * gain * b; };

                for (int i = 0; i < length; ++i)
                {
                    // Left must be written before busRight is read, because in the last layout the
                    // right bus is the new left sample. With mix 0.25, main left 0.4 and bus left
                    // 0.8, left becomes 0.3 + 0.2 = 0.5, and right then takes 0.5 as its bus, not
                    // 0.4.
                    expected[0][(size_t) i] = apply (expected[0][(size_t) i], expected[2][(size_t) i]);
                    // A missing right bus counts as 0, so the right output is 0.75 of its input in
                    // the mix and unchanged in the sum.
                    const auto busRight = layout == Layout::separate         ? expected[3][(size_t) i]
                                        : layout == Layout::rightBusOnLeft ? expected[0][(size_t) i]
                                                                           : 0.0;
                    expected[1][(size_t) i] = apply (expected[1][(size_t) i], busRight);
                }

                receive.process (channels, numChannels, length);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < length; ++i)
                        ASSERT_NEAR (block.data[(size_t) ch][(size_t) i], expected[(size_t) ch][(size_t) i], 1e-12)
                            << "channel " << ch << ", sample " << i;
            }
}

TEST (Receive, EndsOfTheMixAreExact)
{
    struct Case { float mode, mixPercent; int source; };   // source: the channel pair the output equals

    // At these ends one factor is 1 and the other 0, so the output can be compared exactly. With
    // the gain at its default of 0 dB, 100 % copies channels 2 and 3 to 0 and 1, and 0 % leaves 0
    // and 1 alone.
    for (const auto c : { Case { 0.0f, 100.0f, 2 }, Case { 0.0f, 0.0f, 0 } })
    {
        Processor receive;
        receive.setParameter (0, c.mixPercent);
        receive.setParameter (2, c.mode);
        receive.prepare (44100.0, 32);

        Block block (32);
        const auto input = block.data;
        receive.process (block.channels(), 4, 32);

        EXPECT_EQ (block.data[0], input[(size_t) c.source]) << c.mixPercent;
        EXPECT_EQ (block.data[1], input[(size_t) c.source + 1]) << c.mixPercent;
    }

    // "Sum" with a silent bus leaves the main input as it is.
    Processor receive;
    receive.setParameter (2, 1.0f);
    receive.prepare (44100.0, 32);
    Block block (32);
    std::fill (block.data[2].begin(), block.data[2].end(), 0.0);
    std::fill (block.data[3].begin(), block.data[3].end(), 0.0);
    const auto input = block.data;
    receive.process (block.channels(), 4, 32);
    EXPECT_EQ (block.data, input);
}

//==============================================================================
TEST (Receive, MixAndGainRampTogetherAcrossBlocks)
{
    Processor receive;
    receive.prepare (48000.0, 512);
    receive.setParameter (0, 50.0f);
    receive.setParameter (1, -6.0f);

    const auto targetGain = decibels (-6.0);
    // n counts samples since the change: n = 0 has taken one of 480 steps, and n = 479 is the
    // target itself. Halfway, at n = 239, the mix is 1.0 + 240 * -0.5 / 480 = 0.75. Both ramps
    // start from 1.0 because the defaults are 100 % and 0 dB.
    const auto ramp = [] (double from, double to, int n) { return n < 479 ? from + (n + 1) * (to - from) / 480.0 : to; };
    int position = 0;

    // The sizes add up to 600, so the ramps cross two block boundaries and end inside the third
    // block.
    for (const int size : { 100, 200, 300 })
    {
        Block block (size, position);
        receive.process (block.channels(), 4, size);

        expectMainOutput (block, position, [&] (double x, double b, int n)
        {
            return mixed (x, b, ramp (1.0, targetGain, n), ramp (1.0, 0.5, n));
        });

        position += size;
    }
}

TEST (Receive, MixRampRunsOnInSumMode)
{
    Processor receive;
    receive.setParameter (2, 1.0f);
    receive.prepare (48000.0, 512);
    // Set after prepare, so this starts a 480-step ramp from 100 % to 0, although the sum does not
    // use the mix.
    receive.setParameter (0, 0.0f);

    Block summing (480);
    receive.process (summing.channels(), 4, 480);
    expectMainOutput (summing, 0, [] (double x, double b, int) { return summed (x, b, 1.0); });

    // Back in "Mix", the mix has already arrived at 0.
    receive.setParameter (2, 0.0f);
    // Summing has lasted exactly as long as the ramp. Had the ramp waited for the mix mode, the
    // first sample here would still be almost pure bus. The exact match also shows that the mode
    // change itself takes effect at once.
    Block mixing (32, 480);
    const auto input = mixing.data;
    receive.process (mixing.channels(), 4, 32);
    EXPECT_EQ (mixing.data[0], input[0]);
    EXPECT_EQ (mixing.data[1], input[1]);
}

TEST (Receive, RampLengthIsTenMillisecondsOfThePreparedRate)
{
    struct Case { double rate; int steps; };

    // The step count is a hundredth of the rate. Zero and negative rates behave like 44100, and at
    // 50 Hz ten milliseconds are half a sample, which gives no ramp at all.
    for (const auto c : { Case { 44100.0, 441 }, Case { 48000.0, 480 }, Case { 0.0, 441 }, Case { -1.0, 441 }, Case { 50.0, 0 } })
    {
        SCOPED_TRACE (c.rate);
        Processor receive;
        receive.prepare (c.rate, 1024);
        receive.setParameter (0, 0.0f);

        Block block (1024);
        const auto input = block.data;
        receive.process (block.channels(), 4, 1024);

        // At mix 0 the output is the main input; before that it is not.
        for (int i = 0; i < 1024; ++i)
        {
            // Sample steps - 1 is the first on target: index 440 for 441 steps. With 0 steps the
            // bound is -1, so even sample 0 has to match. The inequality also needs main and bus
            // to differ at the samples tested, so take care when changing the signals in Block.
            if (i < c.steps - 1)
                ASSERT_NE (block.data[0][(size_t) i], input[0][(size_t) i]) << i;
            else
                ASSERT_EQ (block.data[0][(size_t) i], input[0][(size_t) i]) << i;
        }
    }
}

TEST (Receive, ResetDoesNotInterruptARunningRamp)
{
    Processor receive;
    receive.prepare (44100.0, 512);
    receive.setParameter (0, 0.0f);

    Block first (100);
    receive.process (first.channels(), 4, 100);

    // Unlike the pan processor's reset, this one does not jump to the stored value. It clears the
    // initialised flag, yet process goes on working without a new prepare.
    receive.reset();
    EXPECT_FALSE (receive.isInitialised());

    Block second (100, 100);
    receive.process (second.channels(), 4, 100);
    // Sample 100 has taken 101 of 441 steps, so the mix is 1 - 101 / 441, about 0.771. A restarted
    // ramp would give about 0.998 here, and a jump would give 0.
    expectMainOutput (second, 100, [] (double x, double b, int n) { return mixed (x, b, 1.0, 1.0 - (n + 1) / 441.0); });

    // prepare puts the ramps at rest on the stored values.
    receive.prepare (44100.0, 512);
    EXPECT_TRUE (receive.isInitialised());
    // After 200 of 441 steps the mix stood near 0.55, so plain main input from the first sample on
    // proves that prepare ended the ramp.
    Block third (16, 200);
    const auto input = third.data;
    receive.process (third.channels(), 4, 16);
    EXPECT_EQ (third.data[0], input[0]);
}

TEST (Receive, ChangesBeforePrepareApplyAtOnce)
{
    Processor receive;
    receive.setParameter (0, 50.0f);
    receive.setParameter (1, -6.0f);

    // prepare has not been called, but process still has to work and use the stored values from
    // the first sample.
    Block block (64);
    receive.process (block.channels(), 4, 64);
    expectMainOutput (block, 0, [] (double x, double b, int) { return mixed (x, b, decibels (-6.0), 0.5); });
}

//==============================================================================
TEST (Receive, BadArgumentsTouchNothing)
{
    struct Case { bool nullArray; int nullChannel, numChannels, numSamples; };

    // A nullChannel of -1 means that no pointer is nulled. A single channel is refused too, and a
    // null on one main side leaves the other side unwritten as well.
    for (const auto c : { Case { true, -1, 4, 16 }, Case { false, -1, 4, 0 }, Case { false, -1, 4, -1 },
                          Case { false, -1, 0, 16 }, Case { false, -1, 1, 16 },
                          Case { false, 0, 4, 16 }, Case { false, 1, 4, 16 } })
    {
        SCOPED_TRACE (testing::Message() << c.nullArray << " " << c.nullChannel << " " << c.numChannels << " x " << c.numSamples);

        Processor receive;
        // At 100 % a processed block would carry the bus in channels 0 and 1, so output written by
        // mistake cannot pass for the input.
        receive.setParameter (0, 100.0f);
        receive.prepare (48000.0, 16);
        receive.setParameter (1, -6.0f);   // a ramp is pending

        Block block (16);
        const auto input = block.data;

        if (c.nullChannel >= 0)
            block.pointers[(size_t) c.nullChannel] = nullptr;

        receive.process (c.nullArray ? nullptr : block.channels(), c.numChannels, c.numSamples);
        EXPECT_EQ (block.data, input);
    }
}

TEST (Receive, MissingBusChannelsAreSilence)
{
    struct Case { int numChannels, nullChannel; bool hasLeft, hasRight; };

    // hasLeft and hasRight name the bus sides that remain. A count of 3 cuts off the right one,
    // while a null channel 2 removes the left one and must not silence the right.
    for (const auto c : { Case { 2, -1, false, false }, Case { 3, -1, true, false },
                          Case { 4, 2, false, true }, Case { 4, 3, true, false } })
    {
        SCOPED_TRACE (testing::Message() << c.numChannels << " channels, null " << c.nullChannel);

        for (const float mode : { 0.0f, 1.0f })
        {
            Processor receive;
            // Mix and gain keep their defaults of 100 % and 0 dB, so the results are plain copies
            // or sums and can be compared exactly.
            receive.setParameter (2, mode);
            receive.prepare (48000.0, 16);

            Block block (16);
            const auto input = block.data;

            if (c.nullChannel >= 0)
                block.pointers[(size_t) c.nullChannel] = nullptr;

            receive.process (block.channels(), c.numChannels, 16);

            // Mix at 100 %: the bus, or silence; Sum: main plus the bus, or the main input.
            const auto expected = [&] (int main, bool hasBus)
            {
                std::vector<double> out ((size_t) 16);

                for (size_t i = 0; i < out.size(); ++i)
                    out[i] = (mode > 0.5 ? input[(size_t) main][i] : 0.0) + (hasBus ? input[(size_t) main + 2][i] : 0.0);

                return out;
            };

            EXPECT_EQ (block.data[0], expected (0, c.hasLeft)) << mode;
            EXPECT_EQ (block.data[1], expected (1, c.hasRight)) << mode;
        }
    }
}

//==============================================================================
/** "Match" plays the main pair as loud as the bus: a few tones (one in the range
    K-weighting lifts), the main pair a scaled copy of the bus, played in blocks. */
struct MatchRun
{
    Processor receive;
    double rate = 48000.0;
    // Runs on across calls of play, so the tones keep their phase when the levels change.
    long position = 0;

    explicit MatchRun (double receiveGainDb = 0.0)
    {
        receive.setParameter (Quorvex::CppFx::Receive::outputModeParameter, 2.0f);
        receive.setParameter (Quorvex::CppFx::Receive::receiveGainParameter, (float) receiveGainDb);
        receive.prepare (rate, 256);
    }

    static double tones (long n, double rate)
    {
        const auto t = (double) n / rate;
        const auto twoPi = 2.0 * juce::MathConstants<double>::pi;
        return 0.1 * std::sin (twoPi * 180.0 * t) + 0.07 * std::sin (twoPi * 1100.0 * t) + 0.05 * std::sin (twoPi * 4700.0 * t);
    }

    /** Plays `seconds` with the bus at `busDb` and the main pair at `mainDb` (against the
        tones), and returns the main output's level over the last quarter (dB, same scale). */
    double play (double seconds, double busDb, double mainDb)
    {
        const auto total = (long) (seconds * rate);
        double energy = 0.0, reference = 0.0;

        for (long done = 0; done < total; done += 256)
        {
            // The last block may be short: 1920 samples are seven blocks of 256 and one of 128.
            const auto n = (int) std::min<long> (256, total - done);
            QeltaTest::ChannelBlock block (4, n, 0.0);

            for (int i = 0; i < n; ++i)
            {
                const auto x = tones (position + i, rate);
                block.data[0][(size_t) i] = block.data[1][(size_t) i] = decibels (mainDb) * x;
                block.data[2][(size_t) i] = block.data[3][(size_t) i] = decibels (busDb) * x;
            }

            receive.process (block.channels(), 4, n);

            for (int i = 0; i < n; ++i)
            {
                EXPECT_TRUE (std::isfinite (block.data[0][(size_t) i]));

                // Leaves the first three quarters for the gain to settle. Of 12 seconds the last 3
                // are measured, of 2 seconds the last half second.
                if (done + i >= total * 3 / 4)
                {
                    const auto x = tones (position + i, rate);
                    energy += block.data[0][(size_t) i] * block.data[0][(size_t) i];
                    reference += x * x;
                }
            }

            position += n;
        }

        // Dividing by the tones' energy over the same samples cancels their own level, so a main
        // pair at -28 dB played with 8 dB of gain reads -20. The fixed -400 avoids the logarithm
        // of zero.
        return energy > 0.0 ? 10.0 * std::log10 (energy / reference) : -400.0;
    }
};

TEST (Receive, MatchPlaysTheMainPairAsLoudAsTheBusWithinItsBounds)
{
    const struct { double busDb, mainDb, receiveGainDb, expectedDb; } cases[] {
        { -20.0, -20.0,  0.0, -20.0 },   // as loud already: unity
        { -20.0, -28.0,  0.0, -20.0 },   // lifted 8 dB
        { -20.0,  -6.0,  0.0, -20.0 },   // lowered 14 dB
        { -20.0, -20.0, -3.0, -23.0 },   // the receive gain is the offset
        { -20.0, -50.0,  0.0, -40.0 },   // lifted 10 dB at most
        { -10.0,  20.0,  0.0,   0.0 },   // lowered 20 dB at most
    };

    for (const auto& c : cases)
    {
        // A new run for each row, so that a gain reached in one cannot help the next. The bounds
        // apply to the gain, not to the output level: -50 + 10 gives -40, and 20 - 20 gives 0.
        MatchRun run (c.receiveGainDb);
        EXPECT_NEAR (run.play (12.0, c.busDb, c.mainDb), c.expectedDb, 0.1)
            << "bus " << c.busDb << " dB, main " << c.mainDb << " dB, receive gain " << c.receiveGainDb << " dB";
    }
}

TEST (Receive, MatchHoldsItsGainThroughPausesAndFollowsANewTake)
{
    MatchRun run;
    // Settles on a gain of +6 dB, the value that the pauses below must not move.
    EXPECT_NEAR (run.play (12.0, -20.0, -26.0), -20.0, 0.1);

    // A pause (silence, or the bus far under its average while the main pair rings on)
    // leaves the gain where it was: the voice comes back at once at the matched level.
    run.play (0.3, -300.0, -300.0);
    // Following these levels would call for -34 dB of gain, limited to -20. Holding keeps +6 dB.
    // The result is dropped because this call is here for its effect on the processor's state.
    run.play (0.3, -60.0, -26.0);
    // Plays just 40 ms and measures the last 10, which leaves a gain that had drifted little time
    // to recover before it is seen.
    EXPECT_NEAR (run.play (0.04, -20.0, -26.0), -20.0, 0.1) << "after a pause";

    // After a long silence a new take is followed within a second or two.
    run.play (1.0, -300.0, -300.0);
    // The gain needed now is -6 dB instead of +6. The wider tolerance allows for a gain that is
    // still closing in after a second and a half.
    EXPECT_NEAR (run.play (2.0, -20.0, -14.0), -20.0, 0.5) << "a new take";

    // Silence in, silence out.
    EXPECT_LT (run.play (1.0, -300.0, -300.0), -200.0);
}

TEST (Receive, ParameterChangesAndProcessingAreRealtimeSafe)
{
    Processor receive;
    receive.prepare (48000.0, 256);
    // Built outside the guarded call because creating its vectors allocates memory.
    Block block (256);

    QeltaTest::expectRealtimeSafe ([&]
    {
        receive.setParameter (0, 40.0f);
        receive.setParameter (1, -3.0f);
        receive.process (block.channels(), 4, 256);   // ramping
        receive.process (block.channels(), 4, 256);   // ramps end
        receive.process (block.channels(), 4, 256);   // steady mix
        receive.setParameter (2, 1.0f);
        receive.process (block.channels(), 4, 256);   // steady sum
        receive.setParameter (2, 2.0f);
        receive.process (block.channels(), 4, 256);   // matching
        // Nothing prepares the processor again after this, so the guard also covers processing
        // straight after a reset.
        receive.reset();
        receive.process (block.channels(), 4, 256);
    }, "receive processing");
}

} // namespace
