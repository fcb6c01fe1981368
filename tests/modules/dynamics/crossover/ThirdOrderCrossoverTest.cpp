#include "modules/dynamics/crossover/ThirdOrderCrossover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

namespace
{
using namespace Quorvex::CppFx::Crossover;
constexpr double pi = juce::MathConstants<double>::pi;
using Complex = std::complex<double>;

struct Response
{
    Complex low, high;
};

/** The frequency response of a design, from its coefficients. */
Response responseOf (const Coefficients& c, double frequencyHz, double sampleRate)
{
    const auto z1 = std::polar (1.0, -2.0 * pi * frequencyHz / sampleRate);   // z^-1
    const auto denominator = 1.0 - c.a1 * z1 - c.a2 * z1 * z1 - c.a3 * z1 * z1 * z1;
    return { c.lowGain * std::pow (1.0 + z1, 3) / denominator,
             -c.highGain * std::pow (1.0 - z1, 3) / denominator };
}

double decibels (Complex h) { return 20.0 * std::log10 (std::abs (h)); }

/** Jury's test for the poles of 1 - a1 z^-1 - a2 z^-2 - a3 z^-3: all strictly inside the
    unit circle.
*/
bool polesInsideUnitCircle (const Coefficients& c)
{
    const auto b1 = -c.a1, b2 = -c.a2, b3 = -c.a3;   // z^3 + b1 z^2 + b2 z + b3
    const auto atOne = 1.0 + b1 + b2 + b3;
    const auto atMinusOne = -1.0 + b1 - b2 + b3;
    return atOne > 0.0 && atMinusOne < 0.0 && std::abs (b3) < 1.0
        && std::abs (b3 * b3 - 1.0) > std::abs (b3 * b1 - b2);
}

TEST (ThirdOrderCrossover, BothSidesAreThreeDecibelsDownAtTheCrossoverAndSumToAnAllPass)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const auto fc : { 20.0, 200.0, 2000.0, 10000.0, 20000.0 })
        {
            const auto c = designCoefficients (fc, rate);
            const auto atCrossover = responseOf (c, fc, rate);
            EXPECT_NEAR (decibels (atCrossover.low), -3.0103, 1e-3) << rate << " " << fc;
            EXPECT_NEAR (decibels (atCrossover.high), -3.0103, 1e-3) << rate << " " << fc;

            for (const auto f : { 5.0, 0.5 * fc, fc, 2.0 * fc, 0.45 * rate })
            {
                const auto r = responseOf (c, f, rate);
                EXPECT_NEAR (std::abs (r.low + r.high), 1.0, 1e-5) << rate << " " << fc << " at " << f;
            }

            EXPECT_NEAR (std::abs (responseOf (c, 0.0, rate).low), 1.0, 1e-9);           // unity at DC
            EXPECT_NEAR (responseOf (c, 0.5 * rate, rate).high.real(), -1.0, 1e-6);      // inverted at Nyquist
        }
}

TEST (ThirdOrderCrossover, ProcessingFollowsTheDesign)
{
    // A sine at the crossover frequency comes out of either side 3 dB down.
    constexpr double rate = 48000.0, fc = 1000.0;
    ThirdOrderCrossover crossover;
    crossover.reset();
    crossover.design (fc, rate);

    double peakLow = 0.0, peakHigh = 0.0, peakSum = 0.0;

    for (int n = 0; n < 48000; ++n)
    {
        const auto split = crossover.process (std::sin (2.0 * pi * fc * n / rate));

        if (n > 24000)
        {
            peakLow = std::max (peakLow, std::abs (split.low));
            peakHigh = std::max (peakHigh, std::abs (split.high));
            peakSum = std::max (peakSum, std::abs (split.low + split.high));
        }
    }

    EXPECT_NEAR (peakLow, std::sqrt (0.5), 1e-3);
    EXPECT_NEAR (peakHigh, std::sqrt (0.5), 1e-3);
    EXPECT_NEAR (peakSum, 1.0, 1e-3);
}

TEST (ThirdOrderCrossover, DesignsStayStableAtEveryRateAndFrequency)
{
    // At exactly half the rate the poles would sit on the unit circle (z = -1), where
    // rounding errors grow without bound: designs stop at 49 % of the rate.
    for (const auto rate : { 1.0, 100.0, 8000.0, 22050.0, 44100.0, 48000.0, 192000.0, 768000.0 })
        for (const auto f : { -5.0, 0.0, 0.5, 1.0, 1000.0, 10000.0, 20000.0, 0.5 * rate, 1.0e9,
                              std::numeric_limits<double>::quiet_NaN() })
        {
            const auto c = designCoefficients (f, rate);
            EXPECT_TRUE (polesInsideUnitCircle (c)) << rate << " " << f;
            EXPECT_LE (clampDesignFrequency (f, rate), 0.49 * std::max (rate, 1.0)) << rate << " " << f;
        }

    EXPECT_EQ (clampDesignFrequency (20000.0, 22050.0), 0.49 * 22050.0);
    EXPECT_EQ (clampDesignFrequency (0.2, 44100.0), 1.0);
    EXPECT_EQ (clampDesignFrequency (20000.0, 44100.0), 20000.0);
}

TEST (ThirdOrderCrossover, BadSamplesAndSilence)
{
    ThirdOrderCrossover crossover;
    crossover.reset();
    crossover.design (200.0, 44100.0);

    // Non-finite inputs are taken as 0: the filter keeps working afterwards.
    for (const auto bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        const auto split = crossover.process (bad);
        EXPECT_TRUE (std::isfinite (split.low) && std::isfinite (split.high));
    }

    for (int n = 0; n < 1000; ++n)
        crossover.process (n % 2 == 0 ? 1.0 : -1.0);

    // Silence decays to exact zeros, not to denormals.
    Split split {};

    for (int n = 0; n < 441000; ++n)
    {
        split = crossover.process (0.0);
        ASSERT_NE (std::fpclassify (split.low), FP_SUBNORMAL);
        ASSERT_NE (std::fpclassify (split.high), FP_SUBNORMAL);
    }

    EXPECT_EQ (split.low, 0.0);
    EXPECT_EQ (split.high, 0.0);
}

TEST (ThirdOrderCrossover, RedesignsOnlyForAnotherFrequencyOrRate)
{
    ThirdOrderCrossover crossover;
    EXPECT_TRUE (crossover.isDesignPending());
    crossover.design (300.0, 48000.0);
    EXPECT_FALSE (crossover.isDesignPending());

    const auto before = crossover.getCoefficients().a1;
    crossover.design (300.0, 48000.0);
    EXPECT_EQ (crossover.getCoefficients().a1, before);

    crossover.design (300.0, 96000.0);
    EXPECT_NE (crossover.getCoefficients().a1, before);

    crossover.reset();
    EXPECT_TRUE (crossover.isDesignPending());
}

TEST (FourBandSplitter, BandsSumFlatFarFromTheCrossoversWithTheDocumentedBumpsNearThem)
{
    // No phase compensation between the cascaded crossovers: at 44.1 kHz with 200, 2000
    // and 10000 Hz the sum rises by about 0.8 dB near 200 Hz and 1.2 dB near 2 kHz.
    constexpr double rate = 44100.0;
    const Coefficients c[3] { designCoefficients (200.0, rate), designCoefficients (2000.0, rate),
                              designCoefficients (10000.0, rate) };

    const auto sumAt = [&] (double f)
    {
        const auto r1 = responseOf (c[0], f, rate), r2 = responseOf (c[1], f, rate), r3 = responseOf (c[2], f, rate);
        return decibels (r1.low + r1.high * (r2.low + r2.high * (r3.low + r3.high)));
    };

    struct Case { double frequency, expectedDb, tolerance; };

    for (const auto& k : { Case { 20.0, 0.0, 0.01 }, Case { 200.0, 0.78, 0.05 }, Case { 2000.0, 1.22, 0.05 },
                           Case { 20000.0, 0.0, 0.01 } })
        EXPECT_NEAR (sumAt (k.frequency), k.expectedDb, k.tolerance) << k.frequency;

    for (double f = 10.0; f < 22000.0; f *= 1.05)
    {
        EXPECT_GT (sumAt (f), -0.01) << f;
        EXPECT_LT (sumAt (f), 1.3) << f;
    }

    // The splitter's bands add up to what the responses say: a 50 Hz sine sums to
    // itself (0.007 dB), with each band where it belongs.
    FourBandSplitter splitter;
    splitter.reset();
    splitter.design (200.0, 2000.0, 10000.0, rate);
    double peakSum = 0.0, peakA = 0.0, peakD = 0.0;

    for (int n = 0; n < 44100; ++n)
    {
        const auto bands = splitter.split (std::sin (2.0 * pi * 50.0 * n / rate));

        if (n > 22050)
        {
            peakSum = std::max (peakSum, std::abs (bands[0] + bands[1] + bands[2] + bands[3]));
            peakA = std::max (peakA, std::abs (bands[0]));
            peakD = std::max (peakD, std::abs (bands[3]));
        }
    }

    EXPECT_NEAR (peakSum, 1.0, 2e-3);
    EXPECT_NEAR (peakA, 1.0, 2e-3);
    EXPECT_LT (peakD, 1e-6);
}
} // namespace
