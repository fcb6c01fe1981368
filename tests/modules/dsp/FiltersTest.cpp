#include "modules/dsp/BiquadFilter.h"
#include "modules/dsp/DcBlocker.h"
#include "modules/dsp/OnePole.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace Quorvex::Dsp;

// The constants the modules once wrote out as literals are JUCE's, to the bit.
static_assert (juce::MathConstants<double>::pi == 3.14159265358979323846);
static_assert (juce::MathConstants<double>::twoPi == 6.283185307179586);
static_assert (juce::MathConstants<double>::halfPi == 1.5707963267948966);

TEST (OnePole, LowPassAndItsHighPassComplement)
{
    const auto g = onePoleCoefficient (1000.0, 48000.0);
    EXPECT_NEAR (g, 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi / 48.0), 1e-15);

    OnePole low, high;
    double lastLow = 0.0, lastHigh = 0.0;

    for (int i = 0; i < 2000; ++i)
    {
        lastLow = low.lowPass (1.0, g);
        lastHigh = high.highPass (1.0, g);
    }

    EXPECT_NEAR (lastLow, 1.0, 1e-12);     // DC passes the low-pass...
    EXPECT_NEAR (lastHigh, 0.0, 1e-12);    // ...and not the high-pass
    EXPECT_NEAR (std::abs (onePoleLowPassResponse (g, 0.0)), 1.0, 1e-12);

    // The coefficient stays inside [0.00001, 0.99999].
    EXPECT_EQ (onePoleCoefficient (0.0, 44100.0), 0.00001);
    EXPECT_EQ (onePoleCoefficient (1.0e9, 44100.0), 0.99999);
}

TEST (DcBlocker, TakesDcOutAndEndsInZeros)
{
    DcBlocker blocker, flushing;
    double y = 0.0, z = 0.0;

    EXPECT_EQ (blocker.process (1.0), 1.0);   // a step passes at first...

    for (int i = 0; i < 200000; ++i)
    {
        y = blocker.process (1.0);
        z = flushing.processFlushingOutput (1.0, 1.0e-20);
    }

    EXPECT_LT (std::abs (y), 1e-12);          // ...and dies away
    EXPECT_LT (std::abs (z), 1e-12);

    for (int i = 0; i < 300000; ++i)
        z = flushing.processFlushingOutput (0.0, 1.0e-20);

    EXPECT_EQ (z, 0.0);                       // the flushing form ends at 0, not in denormals
    EXPECT_EQ (flushing.previousOutput, 0.0);
}

TEST (BiquadFilter, FormsOfOneSectionAgree)
{
    const auto c = Biquad::peak (0.3, 1.5, 0.8);
    Biquad::DirectFormI directI;
    Biquad::TransposedDirectFormII transposed;
    Biquad::DirectFormIPair pair;

    for (int n = 0; n < 64; ++n)
    {
        const auto x = std::sin (0.37 * n) + (n == 5 ? 1.0 : 0.0);
        const auto y = directI.process (x, c);
        EXPECT_NEAR (transposed.process (x, c), y, 1e-12) << n;

        const auto both = pair.process (SamplePair { x, -x }, c);
        EXPECT_EQ (both[0], y);
        EXPECT_EQ (both[1], -y);
    }

    // The flushing forms keep tiny values out of the state.
    Biquad::DirectFormI below;
    EXPECT_EQ (below.processFlushingBelow (1.0e-25, Biquad::Coefficients::passThrough(), 1.0e-24), 0.0);
    EXPECT_EQ (below.x1, 0.0);
    EXPECT_EQ (below.processFlushingOutput (1.0e-21, Biquad::Coefficients::passThrough()), 0.0);

    Biquad::DirectFormIPair pairFlushing;
    const auto tiny = pairFlushing.processFlushingSubnormals (SamplePair { 1.0e-310, 1.0 }, Biquad::Coefficients::passThrough());
    EXPECT_EQ (tiny[0], 0.0);
    EXPECT_EQ (tiny[1], 1.0);
}

TEST (BiquadFilter, PairFormsMatchTheScalarFormLaneByLane)
{
    // Shared coefficients spread over both lanes, plain and with the feedback flushed:
    // each lane gives, to the bit, the scalar section on its channel, through a burst and
    // the long decay after it, down past the flushing floor to exact zeros.
    const auto c = Biquad::lowShelf (0.02, 2.0, 0.9);
    const auto both = Biquad::CoefficientsPair::both (c);
    Biquad::DirectFormI plain[2], flushing[2];
    Biquad::DirectFormIPair plainPair, flushingPair;
    bool reachedZero = false;

    for (int n = 0; n < 40000; ++n)
    {
        const double x = n < 300 ? std::sin (0.05 * n) : 0.0;
        const double in[2] { x, -0.3 * x + (n == 7 ? 1.0e-22 : 0.0) };
        const auto p = plainPair.process (SamplePair { in[0], in[1] }, both);
        const auto f = flushingPair.processFlushingFeedback (SamplePair { in[0], in[1] }, both);

        for (int lane = 0; lane < 2; ++lane)
        {
            ASSERT_EQ (p[lane], plain[lane].process (in[lane], c)) << n;
            ASSERT_EQ (f[lane], flushing[lane].processFlushingFeedback (in[lane], c)) << n;
        }

        reachedZero = reachedZero || (n > 300 && f[0] == 0.0 && f[1] == 0.0);
    }

    EXPECT_TRUE (reachedZero);
    Biquad::DirectFormI left, right;
    flushingPair.storeInto (left, right);
    EXPECT_EQ (left.y1, flushing[0].y1);
    EXPECT_EQ (right.y2, flushing[1].y2);
}

TEST (BiquadFilter, StateVariablePairMatchesTheScalarFilterLaneByLane)
{
    // Low-pass and high-pass, over blocks: each channel gets, to the bit, what its own
    // state-variable filter gives, and the states carry over from block to block.
    const auto c = Biquad::stateVariable (0.01, 2.5);

    for (const bool highPass : { false, true })
    {
        Biquad::StateVariable scalar[2], pair[2];
        double block[2][37];

        for (int start = 0; start < 37 * 20; start += 37)
        {
            double expected[2][37];

            for (int i = 0; i < 37; ++i)
            {
                const int n = start + i;
                block[0][i] = std::sin (0.013 * n) + (n % 97 == 0 ? 0.5 : 0.0);
                block[1][i] = 0.25 * std::cos (0.4 * n);

                for (int ch = 0; ch < 2; ++ch)
                    expected[ch][i] = highPass ? scalar[ch].highPass (block[ch][i], c) : scalar[ch].lowPass (block[ch][i], c);
            }

            if (highPass)
                Biquad::processStateVariablePair<true> (pair[0], pair[1], block[0], block[1], 37, c);
            else
                Biquad::processStateVariablePair<false> (pair[0], pair[1], block[0], block[1], 37, c);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 37; ++i)
                    ASSERT_EQ (block[ch][i], expected[ch][i]) << (highPass ? "high" : "low") << "-pass, channel " << ch << ", sample " << start + i;
        }

        EXPECT_EQ (pair[1].ic1, scalar[1].ic1);
        EXPECT_EQ (pair[0].ic2, scalar[0].ic2);
    }
}
} // namespace
