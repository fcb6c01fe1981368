/*
 * Pins down the behaviour of a stereo sample delay by comparing its output with values worked out
 * from the input history. Runner feeds a counting signal block by block, keeps the left output,
 * and lets the expectations look up past input by absolute index. A delay set before prepare is
 * fully wet from the first sample, while one set afterwards ramps in, so the order of those two
 * calls decides what a test measures. The later tests cover how the delay lines are sized, how a
 * line grown on another thread is taken over by process, and that the audio path does not
 * allocate.
 */
#include "modules/space/sampledelay/SampleDelay.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace
{
using namespace Quorvex::CppFx::SampleDelay;

constexpr double rate = 48000.0;
constexpr int fade = 2400;      // 50 ms at 48 kHz
constexpr int wetRamp = 960;    // 20 ms at 48 kHz

/** Feeds a signal through the module in blocks and keeps what comes out. The signal is
    a function of the absolute sample index, so every sample is recognisable.
*/
struct Runner
{
    explicit Runner (Processor& p, std::function<double (int)> f) : module (p), signal (std::move (f)) {}

    /** Runs n samples (stereo; the right channel carries the negated signal) in blocks
        of at most `maximumBlock`; allocates only when `out` must grow. */
    void run (int n, int blockSize = 128)
    {
        for (int done = 0; done < n;)
        {
            // The last block is whatever remains: run (1700, 512) processes 512, 512, 512 and 164
            // samples. The cap keeps a block inside the two fixed buffers.
            const int size = std::min ({ blockSize, n - done, maximumBlock });

            for (int i = 0; i < size; ++i)
            {
                left[(size_t) i] = signal (position + i);
                right[(size_t) i] = -signal (position + i);
            }

            double* channels[] { left.data(), right.data() };
            module.process (channels, 2, size);

            for (int i = 0; i < size; ++i)
            {
                // Negation is exact in floating point, so both channels must match bit for bit
                // when they get the same arithmetic. This lets the tests examine the left output
                // alone.
                EXPECT_EQ (right[(size_t) i], -left[(size_t) i]) << position + i;
                // The vector may allocate here, so a test that runs this under a realtime guard
                // has to reserve room in it first.
                out.push_back (left[(size_t) i]);
            }

            // The position survives between calls, so a parameter changed between two runs meets
            // one continuous signal, and the change starts exactly at this index.
            position += size;
            done += size;
        }
    }

    // Indexes before the start read as silence, which is what a freshly prepared line must play
    // until the delay has passed.
    double input (int index) const { return index >= 0 ? signal (index) : 0.0; }

    static constexpr int maximumBlock = 1024;

    Processor& module;
    std::function<double (int)> signal;
    int position = 0;
    std::vector<double> left = std::vector<double> ((size_t) maximumBlock), right = std::vector<double> ((size_t) maximumBlock);
    std::vector<double> out;
};

// Starts at 1 so that the first sample differs from silence. The values are whole numbers that a
// double holds exactly, which allows comparison without a tolerance.
double counting (int i) { return 1.0 + i; }

TEST (SampleDelay, LengthsFollowTheRate)
{
    struct Case { double rate; int crossfade, wet; };

    // The low rates show the floor of one sample: at 20 Hz, 20 ms is 0.4 samples, yet the length
    // is 1, and a rate of zero gives 1 for both.
    for (const auto c : { Case { 48000.0, 2400, 960 }, Case { 44100.0, 2205, 882 }, Case { 60.0, 3, 1 },
                          Case { 20.0, 1, 1 }, Case { 0.0, 1, 1 } })
    {
        EXPECT_EQ (crossfadeSamplesForRate (c.rate), c.crossfade) << c.rate;
        EXPECT_EQ (wetRampSamplesForRate (c.rate), c.wet) << c.rate;
    }
}

TEST (SampleDelay, DelaysByWholeSamplesExactly)
{
    for (int delay : { 1, 48, 127, 128, 1000, 70000, maximumDelaySamples })
    {
        Processor module;
        module.setParameter (0, (float) delay);   // set before prepare: fully wet from the start
        module.prepare (rate, 512);

        Runner runner (module, counting);
        runner.run (delay + 700, 512);

        // Exact equality means that a settled delay copies samples and adds no rounding. With a
        // delay of 48, outputs 0 to 47 are zero and output 48 is 1.
        for (int i = 0; i < (int) runner.out.size(); ++i)
            ASSERT_EQ (runner.out[(size_t) i], runner.input (i - delay)) << "delay " << delay << ", sample " << i;
    }
}

TEST (SampleDelay, SettingADelayRampsFromDryToDelayed)
{
    Processor module;
    module.prepare (rate, 128);
    module.setParameter (0, 48.0f);

    Runner runner (module, counting);
    runner.run (wetRamp + 200);

    for (int i = 0; i < (int) runner.out.size(); ++i)
    {
        // The ramp starts fully dry. At sample 480 the weight is 0.5, so the output lies midway
        // between the input 481 and the delayed 433, at 457.
        const auto w = std::min (i, wetRamp) / (double) wetRamp;
        const auto x = runner.input (i);
        ASSERT_NEAR (runner.out[(size_t) i], x + w * (runner.input (i - 48) - x), 1e-9) << i;
    }

    // Once the ramp is over, the output must be the delayed sample itself, with no rounding left
    // from the blend.
    EXPECT_EQ (runner.out.back(), runner.input (runner.position - 1 - 48));
}

TEST (SampleDelay, ChangingTheDelayCrossFadesLinearly)
{
    Processor module;
    module.setParameter (0, 100.0f);
    module.prepare (rate, 128);

    Runner runner (module, counting);
    runner.run (1000);
    module.setParameter (0, 200.0f);
    runner.run (fade + 300);

    for (int j = 0; j < fade + 300; ++j)
    {
        const int i = 1000 + j;
        // The old delay starts at full gain and the two gains always add up to 1. At j = 1200 both
        // are 0.5, and the values 2101 and 2001 give 2051.
        const auto fromGain = j < fade ? (double) (fade - j) / fade : 0.0;
        const auto expected = runner.input (i - 100) * fromGain + runner.input (i - 200) * (1.0 - fromGain);
        ASSERT_NEAR (runner.out[(size_t) i], expected, 1e-9) << j;
    }
}

TEST (SampleDelay, SettingZeroStopsTheDelayAndFadesTheDryIn)
{
    Processor module;
    module.setParameter (0, 100.0f);
    module.prepare (rate, 128);

    Runner runner (module, counting);
    runner.run (500);
    module.setParameter (0, 0.0f);
    runner.run (wetRamp + 100);

    for (int j = 0; j < wetRamp + 100; ++j)
    {
        const int i = 500 + j;
        // No delayed term appears here: the old tap falls silent at the first sample while the dry
        // signal rises from zero. At j = 480 the input is 981 and the output 490.5.
        ASSERT_NEAR (runner.out[(size_t) i], runner.input (i) * std::min (j, wetRamp) / (double) wetRamp, 1e-9) << j;
    }

    EXPECT_EQ (runner.out.back(), runner.input (runner.position - 1));
}

TEST (SampleDelay, SwitchingBackOnPlaysTheRecentInputNotTheOldLine)
{
    Processor module;
    module.setParameter (0, 480.0f);
    module.prepare (rate, 128);

    Runner runner (module, counting);
    runner.run (2000);
    module.setParameter (0, 0.0f);
    // Long enough for the dry fade to finish and for the 480-sample tap to land inside the off
    // period: the first sample after switching on, 5000, reads input 4520. A line that stopped
    // recording while off would fail the check.
    runner.run (3000);
    module.setParameter (0, 480.0f);
    runner.run (2000);

    // The tap reads what came in while the delay was off.
    for (int j = 0; j < 2000; ++j)
    {
        const int i = 5000 + j;
        const auto w = std::min (j, wetRamp) / (double) wetRamp;
        const auto x = runner.input (i);
        ASSERT_NEAR (runner.out[(size_t) i], x + w * (runner.input (i - 480) - x), 1e-9) << j;
    }
}

TEST (SampleDelay, PassesAudioUnchangedUntilPrepared)
{
    for (bool resetAfterPrepare : { false, true })
    {
        Processor module;
        module.setParameter (0, 10.0f);

        // A reset puts the module back to passing audio through until the next prepare, even
        // though a delay of 10 is still set.
        if (resetAfterPrepare)
        {
            module.prepare (rate, 128);
            module.reset();
        }

        Runner runner (module, counting);
        runner.run (300);

        for (int i = 0; i < 300; ++i)
            ASSERT_EQ (runner.out[(size_t) i], runner.input (i)) << i;
    }

    // Prepared but with no delay set, the module must also be transparent from the first sample,
    // without a fade.
    Processor dry;
    dry.prepare (rate, 128);
    Runner runner (dry, counting);
    runner.run (300);

    for (int i = 0; i < 300; ++i)
        ASSERT_EQ (runner.out[(size_t) i], runner.input (i)) << i;
}

TEST (SampleDelay, ParameterIsAHiddenDelayInSamples)
{
    Processor module;
    Quorvex::CppModuleParameterInfo info;
    ASSERT_TRUE (module.getParameterInfo (0, &info));

    EXPECT_STREQ (info.paramId, "delaySamples");
    EXPECT_STREQ (info.name, "Delay Samples");
    EXPECT_STREQ (info.unit, "");
    EXPECT_EQ (info.minimum, 0.0f);
    EXPECT_EQ (info.maximum, 999999.0f);
    EXPECT_EQ (info.step, 1.0f);
    EXPECT_EQ (info.order, -1);
    EXPECT_STREQ (info.style, "slider");
    EXPECT_STREQ (info.styleKey, "valueBox");
    EXPECT_EQ (info.latencyRole, Quorvex::CppModuleLatencyRole::delaySamples);
    EXPECT_EQ (info.isHidden, 1);
    EXPECT_FALSE (module.getParameterInfo (1, &info));

    // The host counts the delay through the parameter's role, not through the module.
    module.setParameter (0, 480.0f);
    EXPECT_EQ (module.getLatencySamples(), 0);
    EXPECT_EQ (module.getTailLengthSeconds(), 0.0);
    EXPECT_STREQ (module.getCategory(), "System");

    struct Case { float value; int stored; };

    // Values go to the nearest whole sample and are then held between zero and the maximum.
    for (const auto c : { Case { 47.5f, 48 }, Case { 47.49f, 47 }, Case { -5.0f, 0 }, Case { 2.0e6f, maximumDelaySamples } })
    {
        module.setParameter (0, c.value);
        EXPECT_EQ (module.getDelaySamples(), c.stored) << c.value;
    }

    // An unknown index changes nothing, so the maximum stored by the last case above must still be
    // there.
    module.setParameter (1, 5.0f);
    EXPECT_EQ (module.getDelaySamples(), maximumDelaySamples);
}

TEST (SampleDelay, MonoAndMissingRightChannelDelayTheLeftOnly)
{
    // One pass hands over a null right pointer with two channels, the other a valid pointer with a
    // count of one. The 9.0 filling would reveal any write to the right buffer.
    for (bool nullRight : { false, true })
    {
        Processor module;
        module.setParameter (0, 3.0f);
        module.prepare (rate, 16);

        std::vector<double> left { 1, 2, 3, 4, 5, 6 }, right (6, 9.0);
        double* channels[] { left.data(), nullRight ? nullptr : right.data() };
        module.process (channels, nullRight ? 2 : 1, 6);

        EXPECT_EQ (left, (std::vector<double> { 0, 0, 0, 1, 2, 3 }));
        EXPECT_EQ (right, std::vector<double> (6, 9.0));
    }
}

TEST (SampleDelay, BadArgumentsLeaveTheBufferUntouched)
{
    struct Case { bool nullArray, nullLeft; int numChannels, numSamples; };

    for (const auto c : { Case { true, false, 2, 4 }, Case { false, true, 2, 4 }, Case { false, false, 0, 4 },
                          Case { false, false, 2, 0 } })
    {
        Processor module;
        module.setParameter (0, 2.0f);
        module.prepare (rate, 16);

        // With a delay of 2 that is wet from the start, a processed buffer would begin with two
        // zeros, so a constant 0.5 proves that nothing was written.
        std::vector<double> left (4, 0.5), right (4, 0.5);
        double* channels[] { c.nullLeft ? nullptr : left.data(), right.data() };
        module.process (c.nullArray ? nullptr : channels, c.numChannels, c.numSamples);

        EXPECT_EQ (left, std::vector<double> (4, 0.5));
        EXPECT_EQ (right, std::vector<double> (4, 0.5));
    }
}

TEST (SampleDelay, LinesHoldWhatTheDelayNeeds)
{
    struct Case { int delay, length; };

    // A length is a whole number of steps and always exceeds the delay, because the current sample
    // needs a place too. That is why a delay of exactly one step already takes two.
    for (const auto c : { Case { 0, lineStep }, Case { lineStep - 1, lineStep }, Case { lineStep, 2 * lineStep },
                          Case { maximumDelaySamples, (maximumDelaySamples + lineStep) / lineStep * lineStep } })
    {
        EXPECT_EQ (lineLengthForDelay (c.delay), c.length) << c.delay;

        Processor module;
        // Memory for the lines is taken in prepare, not in the constructor.
        EXPECT_EQ (module.getLineBytes(), 0u);
        module.setParameter (0, (float) c.delay);
        module.prepare (rate, 128);
        EXPECT_EQ (module.getLineBytes(), 2u * (size_t) c.length * sizeof (double)) << c.delay;
        EXPECT_GE (module.getDelayCapacity(), c.delay);
    }

    // A delay reserved before prepare sizes the lines as well; a new prepare sizes them anew.
    Processor module;
    module.reserveForParameter (0, 20000.0f);
    module.prepare (rate, 128);
    EXPECT_EQ (module.getLineBytes(), 2u * (size_t) lineLengthForDelay (20000) * sizeof (double));

    // The smaller reservation replaces the earlier 20000 rather than adding to it, and neither the
    // new rate nor the new block size affects the length.
    module.reserveForParameter (0, 10.0f);
    module.prepare (96000.0, 1024);
    EXPECT_EQ (module.getLineBytes(), 2u * (size_t) lineStep * sizeof (double));
}

TEST (SampleDelay, ADelayBeyondTheLinePlaysCutUntilTheGrownLineArrives)
{
    constexpr int longDelay = 10000;
    // A line of n samples can delay by at most n - 1.
    const int shortCapacity = lineStep - 1;

    Processor module;
    module.prepare (rate, 128);
    ASSERT_EQ (module.getDelayCapacity(), shortCapacity);

    Runner runner (module, counting);
    runner.out.reserve (100000);
    QeltaTest::RealtimeGuard guard;

    // The audio thread asks for more than the line holds: it plays what the line holds.
    module.setParameter (0, (float) longDelay);
    runner.run (wetRamp + 1000);

    for (int i = wetRamp; i < runner.position; ++i)
        ASSERT_EQ (runner.out[(size_t) i], runner.input (i - shortCapacity)) << i;

    // Another thread grows the line; the next block takes it without allocating.
    guard.disarm();
    std::thread grower ([&] { module.reserveForParameter (0, (float) longDelay); });
    // Joining first makes the grown line certain to be waiting before the next block, so the
    // pending check does not depend on timing.
    grower.join();
    guard.arm();
    EXPECT_TRUE (module.isGrowPending());

    const auto grownAt = runner.position;
    // The long delay was stored earlier, so it is not set again: taking the grown line is enough
    // to start the cross-fade towards it.
    runner.run (fade + longDelay + 1000);
    guard.disarm();
    EXPECT_TRUE (guard.clean()) << guard.report();
    EXPECT_FALSE (module.isGrowPending());
    EXPECT_EQ (module.getDelayCapacity(), lineLengthForDelay (longDelay) - 1);

    // The cross-fade reads the recent history the short line held, older samples are
    // silent, and once the line has filled the delay is exact.
    for (int i = grownAt; i < grownAt + fade; ++i)
    {
        const auto fromGain = (double) (grownAt + fade - i) / (double) fade;
        // The short line held one step of history, so anything older is silent. With the swap at
        // 1960, the new tap reads indexes -8040 to -5641 during the fade, so its share is zero
        // throughout.
        const auto to = i - longDelay < grownAt - lineStep ? 0.0 : runner.input (i - longDelay);
        ASSERT_NEAR (runner.out[(size_t) i], fromGain * runner.input (i - shortCapacity) + (1.0 - fromGain) * to, 1e-6) << i;
    }

    // From here the tap reads samples written after the swap, starting with input 1960, so the
    // match must be exact.
    for (int i = grownAt + longDelay; i < runner.position; ++i)
        ASSERT_EQ (runner.out[(size_t) i], runner.input (i - longDelay)) << i;
}

TEST (SampleDelay, GrowsWhileTheAudioThreadRuns)
{
    Processor module;
    module.prepare (rate, 64);
    std::vector<double> left (64, 0.25), right (64, -0.25);
    double* channels[] { left.data(), right.data() };
    std::atomic<bool> grown { false };

    std::thread grower ([&]
    {
        for (int delay = 1000; delay <= 200000; delay += 7919)
            module.reserveForParameter (0, (float) delay);

        // The loop stops at 198975, so this last call is what guarantees room for the full 200000.
        module.reserveForParameter (0, 200000.0f);
        // Set after the last reservation, so once the audio loop sees it, no further line can
        // arrive.
        grown = true;
    });

    QeltaTest::RealtimeGuard guard;
    module.setParameter (0, 200000.0f);

    while (! grown.load())
        module.process (channels, 2, 64);

    // The last line may have arrived after the loop's final block, so one more block is needed to
    // take it.
    module.process (channels, 2, 64);
    guard.disarm();
    grower.join();

    EXPECT_TRUE (guard.clean()) << guard.report();
    EXPECT_FALSE (module.isGrowPending());
    EXPECT_GE (module.getDelayCapacity(), 200000);
}

TEST (SampleDelay, ParameterChangesAndProcessingAreRealtimeSafe)
{
    Processor module;
    module.prepare (rate, 128);
    std::vector<double> left (128, 0.25), right (128, -0.25);
    double* channels[] { left.data(), right.data() };

    QeltaTest::expectRealtimeSafe ([&]
    {
        for (float amount : { 480.0f, 0.0f, 999999.0f, 12.0f })
        {
            module.setParameter (0, amount);

            // These 3840 samples outlast both the 2400-sample cross-fade and the 960-sample ramp,
            // so each change settles before the next one.
            for (int block = 0; block < 30; ++block)
                module.process (channels, 2, 128);
        }

        module.process (channels, 1, 128);
        module.reset();
        // After the reset this block runs the pass-through path, which has to be free of
        // allocation as well.
        module.process (channels, 2, 128);
    }, "sample delay processing");
}

} // namespace
