/*
 * Checks a high-pass module against values that can be worked out by hand: the gain at the cut-off
 * and at 0 Hz, the output of whole blocks, and the taps of the linear-phase kernel. Modules come
 * from makeModule, get their audio through run, and are then judged by their samples or by the
 * engine state read through getEngine. Settings must be made before prepare, or a test would
 * measure the fade as well as the filter.
 */
#include "modules/eq/lowcutv2/EqLowCutV2.h"
#include "support/ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using namespace Quorvex::CppFx;
using QeltaTest::ChannelBlock;
using Processor = EqLowCutV2::Processor;

constexpr double rate = 48000.0;

// Converts hertz to radians per sample at the fixed test rate: 200 Hz gives 2 pi * 200 / 48000,
// about 0.02618.
double omegaOf (double hz) { return 2.0 * juce::MathConstants<double>::pi * hz / rate; }

/** A module set up before it is prepared, so that no change is faded in. */
std::unique_ptr<Processor> makeModule (std::initializer_list<std::pair<int, float>> settings)
{
    auto module = std::make_unique<Processor>();

    for (const auto& [index, value] : settings)
        module->setParameter (index, value);

    module->prepare (rate, 256);
    return module;
}

void run (Processor& module, ChannelBlock& block)
{
    // prepare was told 256 samples, so longer blocks are cut into calls of at most that size. For
    // 48,000 samples that is 187 full calls and a last one of 128.
    for (int offset = 0; offset < block.numSamples(); offset += 256)
    {
        double* channels[] { block.data[0].data() + offset, block.data[1].data() + offset };
        module.process (channels, 2, std::min (256, block.numSamples() - offset));
    }
}

TEST (EqLowCutV2, DefaultsAreAFourthOrderButterworthHighPassAt200Hz)
{
    auto module = makeModule ({});
    const auto& engine = module->getEngine();
    EXPECT_EQ (engine.frequency, 200.0);
    EXPECT_EQ (engine.slopeIndex, 3);
    EXPECT_EQ (engine.currentSections.order, 4);
    // A Butterworth filter of whatever order has a gain of 1/sqrt(2) at its cut-off, which is
    // -3.0103 dB.
    EXPECT_NEAR (20.0 * std::log10 (engine.magnitudeAt (omegaOf (200.0))), -3.0103, 1e-3);
    EXPECT_EQ (engine.magnitudeAt (0.0), 0.0);
    EXPECT_EQ (module->getLatencySamples(), 0);

    // DC is removed completely.
    ChannelBlock block (2, 48000, 1.0);
    run (*module, block);
    EXPECT_LT (std::abs (block.data[0].back()), 1e-9);
    EXPECT_LT (std::abs (block.data[1].back()), 1e-9);
}

TEST (EqLowCutV2, FirstOrderSlopeIgnoresQ)
{
    auto neutral = makeModule ({ { 2, 0.0f } });
    auto resonant = makeModule ({ { 2, 0.0f }, { 1, 8.0f } });

    ChannelBlock a (2, 4096, 0.0), b (2, 4096, 0.0);
    a.data[0][0] = b.data[0][0] = a.data[1][3] = b.data[1][3] = 1.0;
    run (*neutral, a);
    run (*resonant, b);
    EXPECT_EQ (a.data, b.data);
}

TEST (EqLowCutV2, LinearPhaseIsTheHighPassDelayedWithUnityGainAtNyquist)
{
    auto module = makeModule ({ { 3, 1.0f } });
    EXPECT_EQ (module->getLatencySamples(), 2752);

    // A tone at the Nyquist frequency passes unchanged, 2,752 samples late.
    ChannelBlock block (2, 8192, 0.0);

    for (int i = 0; i < 8192; ++i)
        block.data[0][(size_t) i] = block.data[1][(size_t) i] = (i % 2 == 0 ? 0.5 : -0.5);

    const auto input = block.data[0];
    run (*module, block);

    for (int n = 2752 + 2000; n < 8192; ++n)
        ASSERT_NEAR (block.data[0][(size_t) n], input[(size_t) (n - 2752)], 1e-9) << n;
}

TEST (EqLowCutV2, LowestCutOffOnTheSteepestSlopeHoldsTheKernelQ)
{
    // 20 Hz on dB96 at 48 kHz: the longest kernel, whose Q is limited to about 2.63, so Q 3
    // and Q 10 give the same kernel while the minimum-phase filter still follows Q.
    auto q3 = makeModule ({ { 0, 20.0f }, { 2, 8.0f }, { 1, 3.0f }, { 3, 1.0f } });
    auto q10 = makeModule ({ { 0, 20.0f }, { 2, 8.0f }, { 1, 10.0f }, { 3, 1.0f } });

    ChannelBlock a (2, 512, 0.1), b (2, 512, 0.1);
    run (*q3, a);
    run (*q10, b);

    const auto& e3 = q3->getEngine();
    const auto& e10 = q10->getEngine();
    // 5505 is 2 * 2752 + 1: the centre tap of this odd length lies at 2752, the latency expected
    // in the linear-phase test.
    ASSERT_EQ (e3.currentKernelLength, 5505);
    EXPECT_EQ (std::vector<double> (e3.getTaps(), e3.getTaps() + 5505), std::vector<double> (e10.getTaps(), e10.getTaps() + 5505));
    EXPECT_NE (e3.currentSections.resonance.b0, e10.currentSections.resonance.b0);

    // Summing the taps with alternating signs evaluates the kernel at the Nyquist frequency. The
    // sign of the sum depends on whether the centre tap has an even or odd index, so only its size
    // is compared with 1.
    double alternating = 0.0;

    for (int i = 0; i < 5505; ++i)
        alternating += (i % 2 == 0 ? e3.getTaps()[i] : -e3.getTaps()[i]);

    EXPECT_NEAR (std::abs (alternating), 1.0, 1e-12);
}
}
