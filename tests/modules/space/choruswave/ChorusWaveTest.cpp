#include "modules/space/choruswave/ChorusWave.h"
#include "modules/space/modulation/ModulationTestSupport.h"
#include "support/AudioMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using namespace Quorvex::CppFx::ChorusWave;
using QeltaTest::ChannelBlock;

constexpr double rate = 48000.0;

TEST (ChorusWave, LfoRateTableAndInterpolation)
{
    struct Case { double percent, hz, tolerance; };

    for (const auto c : { Case { 0.0, 0.1, 1e-12 }, Case { 30.0, 0.1, 1e-5 }, Case { 80.0, 1.015, 0.01 }, Case { 100.0, 15.0, 1e-12 } })
        EXPECT_NEAR (lfoIncrementForPercent (c.percent, rate) * rate, c.hz, c.tolerance) << c.percent;

    // The LFO is one cycle of a cosine: its table's quarter points exactly, and between
    // entries within the interpolation's error (under 2e-8), the last entry leading back
    // to the first.
    EXPECT_EQ (lfoTable[0], 1.0);
    EXPECT_NEAR (lfoTable[lfoTableSize / 4], 0.0, 1e-15);
    EXPECT_EQ (lfoTable[lfoTableSize / 2], -1.0);
    EXPECT_NEAR (lfoTable[3 * lfoTableSize / 4], 0.0, 1e-15);

    for (const auto p : { 0.0, 0.0000123, 0.1234, 0.25, 0.5, 0.7071, 0.99999999999, 1.0 })
        EXPECT_NEAR (lfoAt (p), std::cos (juce::MathConstants<double>::twoPi * p), 2e-8) << p;

    // Catmull-Rom passes through y1 and y2 and is exact on a straight line.
    EXPECT_EQ (catmullRom (5.0, 1.0, 2.0, 7.0, 0.0), 1.0);
    EXPECT_EQ (catmullRom (5.0, 1.0, 2.0, 7.0, 1.0), 2.0);
    EXPECT_DOUBLE_EQ (catmullRom (0.0, 1.0, 2.0, 3.0, 0.375), 1.375);
}

/** Runs an impulse on the left input at `at` through a fully wet module whose voices
    all sit at their shortest delay (centre 100 %, spread 0, and the narrowest swing, a
    sample either way, cannot lift them off it), without feedback.
*/
std::vector<double> impulseResponse (int at, int length)
{
    Processor module;
    module.setParameter (centerIndex, 100.0f);
    module.setParameter (spreadIndex, 0.0f);
    module.setParameter (bandwidthIndex, 0.0f);
    module.setParameter (feedbackIndex, 0.0f);
    module.prepare (rate, length);

    ChannelBlock block (2, length, 0.0);
    block.data[0][(size_t) at] = 1.0;
    module.process (block.channels(), 2, length);
    return block.data[0];
}

TEST (ChorusWave, ShortestVoiceDelayReadsRecentAudioOnly)
{
    // The three voices at their shortest delay (3 samples) give 3 x 0.6 of the input,
    // and nothing comes back a line length later.
    const auto out = impulseResponse (1000, 3000);

    EXPECT_NEAR (out[1000], 0.0, 1e-15);          // the dry gain is practically 0
    EXPECT_NEAR (out[1003], 1.8, 1e-12);

    for (size_t i = 1001; i < out.size(); ++i)
        if (i != 1003)
            EXPECT_NEAR (out[i], 0.0, 1e-15) << i;
}

TEST (ChorusWave, RateAndBandwidthChangeTheSound)
{
    // Each control on its own, from one end of its range to the other, the others at their
    // defaults: the same noise comes out clearly different (the difference at least a
    // tenth of the output, -20 dB, over half a second).
    struct Case { int index; float from, to; };

    for (const auto c : { Case { rateIndex, 0.0f, 100.0f }, Case { rateIndex, 30.0f, 80.0f },
                          Case { bandwidthIndex, 0.0f, 100.0f }, Case { bandwidthIndex, 75.0f, 25.0f } })
    {
        std::vector<std::vector<double>> outputs;
        constexpr int length = 24000;

        for (const auto value : { c.from, c.to })
        {
            Processor module;
            module.setParameter (c.index, value);
            module.prepare (rate, length);

            ChannelBlock block (2, length, 0.0);
            QeltaTest::Modulation::fillWithNoise (block);
            module.process (block.channels(), 2, length);
            outputs.push_back (block.data[0]);
        }

        double difference = 0.0, level = 0.0;

        for (size_t i = 0; i < (size_t) length; ++i)
        {
            difference += (outputs[0][i] - outputs[1][i]) * (outputs[0][i] - outputs[1][i]);
            level += outputs[0][i] * outputs[0][i];
        }

        EXPECT_GT (std::sqrt (difference / level), 0.1) << c.index << ": " << c.from << " to " << c.to;
    }
}

TEST (ChorusWave, EachVoiceReturnsAnImpulseWhereTheCosineSwingsIt)
{
    // At 44.1 kHz (where the delays are counted), with the controls settled: an impulse on
    // both sides comes back once per voice, at the voice's centre delay plus the bandwidth's
    // depth (1 + 0.126 x bandwidth samples) times the cosine at the voice's phase; voice 1
    // at the LFO's phase on both sides, voices 2 and 3 two thirds and one third of a cycle
    // on, swapped on the right. The slowest LFO (0.1 Hz) moves them by a hundredth of a
    // sample while the impulse passes.
    constexpr double rate44 = 44100.0;
    struct Case { float bandwidth; double at; };

    // Voices 1, 2 and 3 at 100, 12 and 50 samples: a swing of up to 8.56 samples (60 %)
    // keeps them apart and off the shortest delay.
    for (const auto c : { Case { 0.0f, 1.0 }, Case { 60.0f, 1.0 }, Case { 30.0f, 3.5 }, Case { 60.0f, 6.2 },
                          Case { 60.0f, 8.9 } })
    {
        Processor module;
        module.setParameter (centerIndex, 0.0f);
        module.setParameter (spreadIndex, 100.0f);
        module.setParameter (rateIndex, 0.0f);
        module.setParameter (feedbackIndex, 0.0f);
        module.setParameter (bandwidthIndex, c.bandwidth);
        module.prepare (rate44, 512);

        const auto at = (int) std::lround (c.at * rate44);
        const int length = at + 256;
        ChannelBlock block (2, length, 0.0);
        block.data[0][(size_t) at] = block.data[1][(size_t) at] = 1.0;

        for (int done = 0; done < length; done += 512)
        {
            double* channels[] { block.data[0].data() + done, block.data[1].data() + done };
            module.process (channels, 2, std::min (512, length - done));
        }

        const auto phase = at * lfoIncrementForPercent (0.0, rate44);
        const auto swing = 1.0 + 0.126 * c.bandwidth;
        const auto lfo = [phase] (double offset) { return std::cos (juce::MathConstants<double>::twoPi * (phase + offset)); };
        const double centres[] { 100.0, 12.0, 50.0 };
        const double leftLfo[] { lfo (0.0), lfo (0.6666), lfo (0.3333) };
        const double rightLfo[] { lfo (0.0), lfo (0.3333), lfo (0.6666) };

        for (size_t side = 0; side < 2; ++side)
        {
            for (size_t voice = 0; voice < 3; ++voice)
            {
                const auto expected = centres[voice] + swing * (side == 0 ? leftLfo : rightLfo)[voice];
                const auto from = at + (int) expected - 4, to = at + (int) expected + 6;
                const auto found = QeltaTest::Measure::impulsePosition (block.data[side], from, to, 2) - at;
                EXPECT_NEAR (found, expected, 0.25) << "bandwidth " << c.bandwidth << " at " << c.at << " s, side "
                                                    << side << ", voice " << voice + 1;
            }
        }
    }
}

TEST (ChorusWave, FeedbackIsSharedBetweenTheSides)
{
    for (const auto& [feedback, reachesRight] : { std::pair { 0.0f, false }, { 100.0f, true } })
    {
        Processor module;
        module.setParameter (feedbackIndex, feedback);
        module.prepare (rate, 8192);

        ChannelBlock block (2, 8192, 0.0);
        for (size_t i = 0; i < 4000; ++i)
            block.data[0][i] = std::sin (0.01 * (double) i);

        module.process (block.channels(), 2, 8192);
        double right = 0.0;
        for (const auto y : block.data[1])
            right = std::max (right, std::abs (y));

        if (reachesRight)
            EXPECT_GT (right, 0.01);
        else
            EXPECT_EQ (right, 0.0);
    }
}

TEST (ChorusWave, ResetClearsTheLines)
{
    Processor module;
    module.prepare (rate, 512);
    ChannelBlock loud (2, 512, 0.9);
    module.process (loud.channels(), 2, 512);

    module.reset();
    ChannelBlock quiet (2, 512, 0.0);
    module.process (quiet.channels(), 2, 512);

    for (const auto& channel : quiet.data)
        for (const auto y : channel)
            EXPECT_EQ (y, 0.0);
}

TEST (ChorusWave, StaysFiniteAndBoundedAtExtremeSettingsAndRates)
{
    for (const auto r : QeltaTest::Modulation::testRates)
        for (const auto value : { 0.0f, 100.0f })
        {
            Processor module;
            for (int i = 0; i < numParameters; ++i)
                module.setParameter (i, value);
            module.setParameter (mixIndex, 100.0f);
            module.setParameter (feedbackIndex, 100.0f);
            module.prepare (r, 128);
            EXPECT_LT (QeltaTest::Modulation::largestOutput (module, r, 0.2), 6.0) << r << " " << value;
        }
}

TEST (ChorusWave, MemoryMonoArgumentsAndRealtimeSafety)
{
    Processor module;
    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_chorusWave");
    EXPECT_EQ (module.getNumParameters(), 6);
    EXPECT_EQ (module.getLineBytes(), 0u);

    // A mono call runs the right line on silence and leaves channel 1 alone.
    module.prepare (rate, 64);
    EXPECT_EQ (module.getLineBytes(), 2u * 1024u * sizeof (double));
    ChannelBlock block (2, 64, 0.5);
    module.process (block.channels(), 1, 64);
    EXPECT_EQ (block.data[1][10], 0.5);
    block.pointers[1] = nullptr;
    module.process (block.channels(), 2, 64);
    EXPECT_EQ (block.data[1][10], 0.5);

    QeltaTest::Modulation::expectArgumentChecks (module);
    QeltaTest::Modulation::expectRealtimeSafeProcessing<Processor> ({ { feedbackIndex, 100.0f }, { mixIndex, 40.0f } });
}
} // namespace
