#include "modules/space/chorus/Chorus.h"
#include "modules/space/modulation/ModulationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace Quorvex::CppFx::Chorus;
using QeltaTest::ChannelBlock;

constexpr double rate = 48000.0;

TEST (Chorus, ParameterMappingsAndLineLengths)
{
    struct Case { double percent, rateHz, depthMs, spread; };

    for (const auto c : { Case { 0.0, 0.125, 0.0, 0.0 }, Case { 50.0, 2.09375, 5.0 * std::pow (0.5, 1.325), 0.125 },
                          Case { 100.0, 8.0, 5.0, 0.5 } })
    {
        EXPECT_DOUBLE_EQ (rateHzForPercent (c.percent), c.rateHz);
        EXPECT_DOUBLE_EQ (depthMsForPercent (c.percent), c.depthMs);
        EXPECT_DOUBLE_EQ (spreadCyclesForPercent (c.percent), c.spread);
    }

    for (const auto& [r, length] : { std::pair { 22050.0, 2048 }, { 44100.0, 2048 }, { 48000.0, 2048 },
                                    { 192000.0, 2048 }, { 500000.0, 4096 }, { 0.0, 2048 } })
        EXPECT_EQ (delayLineLengthForRate (r), length) << r;

    EXPECT_DOUBLE_EQ (Quorvex::Dsp::onePoleCoefficient (0.0, rate), 1.0e-5);
    EXPECT_DOUBLE_EQ (Quorvex::Dsp::onePoleCoefficient (1.0e9, rate), 0.99999);
}

TEST (Chorus, LfoAdvancesAtTheRateOnceSettled)
{
    for (const auto& [percent, hz] : { std::pair { 0.0f, 0.125 }, { 50.0f, 2.09375 }, { 100.0f, 8.0 } })
    {
        Processor module;
        module.setParameter (rateIndex, percent);
        module.prepare (rate, 128);
        ChannelBlock block (2, 1024, 0.1);
        module.process (block.channels(), 2, 1024);   // past the 10 ms fade-in

        const auto before = module.getLfoPhase();
        module.process (block.channels(), 2, 960);
        const auto advanced = Quorvex::CppFx::Modulation::wrapPhase (module.getLfoPhase() - before);
        EXPECT_NEAR (advanced, Quorvex::CppFx::Modulation::wrapPhase (960.0 * hz / rate), 1e-9) << percent;
    }
}

TEST (Chorus, MixZeroPassesTheInput)
{
    Processor module;
    module.setParameter (mixIndex, 0.0f);
    module.prepare (rate, 256);

    QeltaTest::Modulation::expectPassesTheInput (module, 256);
}

TEST (Chorus, DepthZeroReadsTheBandLimitedInputOneSampleLate)
{
    Processor module;
    module.setParameter (depthIndex, 0.0f);
    module.prepare (rate, 128);

    // Reproduce the path by hand (with the 10 ms fade-in of the mix): the 1 kHz low-pass minus the 50 Hz low-pass of it,
    // one sample old, plus the input, scaled by 0.7.
    const auto a1 = Quorvex::Dsp::onePoleCoefficient (1000.0, rate), a2 = Quorvex::Dsp::onePoleCoefficient (50.0, rate);
    Quorvex::Dsp::ParameterRamp mix;
    mix.prepare (rate, 0.0);
    mix.setTarget (1.0);

    QeltaTest::Modulation::Noise noise;
    double y1 = 0.0, y2 = 0.0, previous = 0.0;
    ChannelBlock block (1, 2000, 0.0);
    std::vector<double> expected;

    for (auto& x : block.data[0])
    {
        x = noise.next();
        const auto gains = Quorvex::CppFx::Modulation::equalPowerGains (mix.getNextValue());
        y1 += a1 * (x - y1);
        y2 += a2 * (y1 - y2);
        expected.push_back (x * gains.dry + gains.wet * 0.7 * (previous + x));
        previous = y1 - y2;
    }

    module.process (block.channels(), 1, 2000);

    for (size_t i = 0; i < 2000; ++i)
        ASSERT_NEAR (block.data[0][i], expected[i], 1e-12) << i;
}

TEST (Chorus, SpreadDelaysTheRightSweep)
{
    // With the same input on both sides, no spread keeps the sides identical; spread makes
    // them differ once the sweep has moved.
    for (const auto& [spread, identical] : { std::pair { 0.0f, true }, { 100.0f, false } })
    {
        Processor module;
        module.setParameter (spreadIndex, spread);
        module.setParameter (rateIndex, 100.0f);
        module.prepare (rate, 4800);

        const auto difference = QeltaTest::Modulation::sideDifferenceForSameNoise (module, 4800);

        if (identical)
            EXPECT_EQ (difference, 0.0);
        else
            EXPECT_GT (difference, 1e-3);
    }
}

TEST (Chorus, StaysFiniteAndBoundedAtExtremeSettingsAndRates)
{
    for (const auto r : QeltaTest::Modulation::testRates)
        for (const auto value : { 0.0f, 100.0f })
        {
            Processor module;
            for (int i = 0; i < numParameters; ++i)
                module.setParameter (i, value);
            module.setParameter (mixIndex, 100.0f);
            module.prepare (r, 128);
            EXPECT_LT (QeltaTest::Modulation::largestOutput (module, r, 0.2), 4.0) << r << " " << value;
        }
}

TEST (Chorus, MemoryMonoArgumentsAndRealtimeSafety)
{
    Processor module;
    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_chorus");
    EXPECT_EQ (module.getLineBytes(), 2u * 2048u * sizeof (double));
    module.prepare (192000.0, 128);
    EXPECT_EQ (module.getLineBytes(), 2u * 2048u * sizeof (double));

    module.setParameter (mixIndex, 33.337f);
    EXPECT_NEAR (module.getStoredValue (mixIndex), 33.34, 1e-9);

    ChannelBlock block (2, 64, 0.5);
    block.pointers[1] = nullptr;
    module.process (block.channels(), 2, 64);
    EXPECT_EQ (block.data[1][10], 0.5);

    QeltaTest::Modulation::expectArgumentChecks (module);
    QeltaTest::Modulation::expectRealtimeSafeProcessing<Processor> ({ { depthIndex, 100.0f }, { mixIndex, 40.0f } });
}
} // namespace
