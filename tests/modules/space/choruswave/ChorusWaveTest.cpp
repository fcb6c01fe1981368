#include "modules/space/choruswave/ChorusWave.h"
#include "modules/space/modulation/ModulationTestSupport.h"

#include <gtest/gtest.h>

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

    // The LFO table is flat: every phase reads 0.
    for (const auto p : { 0.0, 0.1234, 0.5, 0.99999999999, 1.0 })
        EXPECT_EQ (lfoAt (p), 0.0);

    // Catmull-Rom passes through y1 and y2 and is exact on a straight line.
    EXPECT_EQ (catmullRom (5.0, 1.0, 2.0, 7.0, 0.0), 1.0);
    EXPECT_EQ (catmullRom (5.0, 1.0, 2.0, 7.0, 1.0), 2.0);
    EXPECT_DOUBLE_EQ (catmullRom (0.0, 1.0, 2.0, 3.0, 0.375), 1.375);
}

/** Runs an impulse on the left input at `at` through a fully wet module whose voices
    all sit at one delay (centre 100 %, spread 0), without feedback.
*/
std::vector<double> impulseResponse (int at, int length)
{
    Processor module;
    module.setParameter (centerIndex, 100.0f);
    module.setParameter (spreadIndex, 0.0f);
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

TEST (ChorusWave, RateAndBandwidthHaveNoEffectWithTheFlatTable)
{
    std::vector<std::vector<double>> outputs;

    for (const auto& [rateValue, bandwidth] : { std::pair { 0.0f, 0.0f }, { 100.0f, 100.0f } })
    {
        Processor module;
        module.setParameter (rateIndex, rateValue);
        module.setParameter (bandwidthIndex, bandwidth);
        module.prepare (rate, 4000);

        ChannelBlock block (2, 4000, 0.0);
        QeltaTest::Modulation::fillWithNoise (block);

        module.process (block.channels(), 2, 4000);
        outputs.push_back (block.data[0]);
    }

    EXPECT_EQ (outputs[0], outputs[1]);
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
