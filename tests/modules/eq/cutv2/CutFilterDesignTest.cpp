/*
 * Checks the cut filter's design functions without running audio through a filter. The cascade
 * tests design a filter set and evaluate its magnitude on the unit circle, against a closed
 * Butterworth formula, a target peak height or stability limits. The kernel tests first derive a
 * tap count from frequency, slope and rate, then check how that length limits Q and sets the
 * window blend. Slopes are indices into slopeTable, and a Q of 1 stands for the neutral
 * Butterworth shape throughout.
 */
#include "modules/eq/cutv2/CutFilterDesign.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace Quorvex::CppFx::CutV2;
constexpr double pi = juce::MathConstants<double>::pi;

// Expects a magnitude above zero; zero would give minus infinity.
double toDb (double gain) { return 20.0 * std::log10 (gain); }
double omegaOf (double hz, double rate) { return 2.0 * pi * hz / rate; }

/** The bilinear-transformed Butterworth magnitude the neutral Q must give. */
double butterworthMagnitude (CutType type, double f, double fc, int order, double rate)
{
    // The bilinear transform maps a frequency to tan (pi f / rate), so taking the ratio of two
    // tangents puts the cut-off at exactly 1 at any rate. The low cut mirrors the high cut by
    // inverting that ratio. For order 2 and x = 2 the result is 1 / sqrt (17) = 0.243, about -12.3
    // dB.
    const double ratio = std::tan (pi * f / rate) / std::tan (pi * fc / rate);
    const double x = type == CutType::highCut ? ratio : 1.0 / ratio;
    return 1.0 / std::sqrt (1.0 + std::pow (x, 2.0 * order));
}

/** The highest magnitude of a design, from a fine log scan between two frequencies. */
double scannedPeak (const FilterSet& set, double from, double to, double rate)
{
    // The points are spaced by a constant ratio, so `from` must be above zero. A scan from 0.2 to
    // 3 times the cut-off moves about 0.07 % per step, fine enough for the 0.05 dB tolerance used
    // on the bumps.
    double peak = 0.0;

    for (int i = 0; i <= 4000; ++i)
        peak = std::max (peak, magnitudeAt (set, omegaOf (from * std::pow (to / from, i / 4000.0), rate)));

    return peak;
}

//==============================================================================
TEST (CutFilterDesign, NeutralQIsAButterworthCascadeOnEverySlope)
{
    for (const auto type : { CutType::highCut, CutType::lowCut })
        for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
            for (const double fc : { 30.0, 1000.0, 4000.0, 15000.0 })
                for (int slope = 0; slope < numSlopes; ++slope)
                {
                    const auto set = designFilterSet ({ type, fc, 1.0, slope, rate });
                    const int order = slopeTable[slope].order;
                    EXPECT_EQ (set.order, order);
                    // Each biquad supplies two orders and an odd order adds one first-order
                    // section: order 5 would be two biquads plus one.
                    EXPECT_EQ (set.biquadCount, order / 2);
                    EXPECT_EQ (set.hasFirstOrder, order % 2 == 1);
                    EXPECT_EQ (set.resonance.b0, 1.0) << "no resonance section at Q 1";
                    EXPECT_EQ (set.resonance.a1, 0.0);

                    for (const double ratio : { 0.25, 0.5, 0.9, 1.0, 1.1, 2.0 })
                    {
                        const double f = fc * ratio;

                        // Twice a 15 kHz cut-off is 30 kHz, past Nyquist at 44.1 and 48 kHz, where
                        // the reference formula no longer applies.
                        if (f >= 0.48 * rate)
                            continue;

                        const double expected = butterworthMagnitude (type, f, fc, order, rate);
                        // Compares the quotient, not the difference, so the tolerance is relative.
                        // Two octaves into the stop band an order-16 filter is down near 2e-10,
                        // where an absolute 1e-6 would accept almost any value.
                        EXPECT_NEAR (magnitudeAt (set, omegaOf (f, rate)) / expected, 1.0, 1e-6)
                            << (type == CutType::highCut ? "high" : "low") << " " << rate << " Hz, fc " << fc
                            << ", slope " << slope << ", at " << f;
                    }

                    // Half power at the cut-off, 10 log10 (0.5) = -3.0103 dB, holds for every
                    // order because x is 1 there.
                    EXPECT_NEAR (toDb (magnitudeAt (set, omegaOf (fc, rate))), -3.0103, 1e-3);
                }
}

TEST (CutFilterDesign, ResonanceBumpHasTheSameHeightOnEverySlope)
{
    // Q 4: a single second-order section of Q 0.7071 × 4 peaks at Qe² / sqrt (Qe² - 1/4).
    const double qe = 4.0 * butterworthQ;
    // Qe is 2.828 and Qe² is 8, so the height is 8 / sqrt (7.75) = 2.874, or 9.17 dB.
    const double target = resonanceHeight (qe);
    EXPECT_NEAR (toDb (target), 9.17, 0.01);

    for (const auto type : { CutType::highCut, CutType::lowCut })
        for (const double rate : { 44100.0, 192000.0 })
            for (const double fc : { 30.0, 200.0, 2000.0 })
                for (int slope = 1; slope < numSlopes; ++slope)
                {
                    // Slope 0 is left out because the first-order slope ignores Q and has no bump.
                    const auto set = designFilterSet ({ type, fc, 4.0, slope, rate });
                    EXPECT_NE (set.resonance.b0, 1.0);
                    EXPECT_NEAR (toDb (scannedPeak (set, 0.2 * fc, std::min (3.0 * fc, 0.48 * rate), rate)), toDb (target), 0.05)
                        << (type == CutType::highCut ? "high" : "low") << " fc " << fc << " slope " << slope;
                }
}

TEST (CutFilterDesign, FirstOrderSlopeIgnoresQ)
{
    for (const auto type : { CutType::highCut, CutType::lowCut })
    {
        const auto neutral = designFilterSet ({ type, 1000.0, 1.0, 0, 48000.0 });

        for (const double q : { 0.1, 0.5, 4.0, 10.0 })
        {
            const auto set = designFilterSet ({ type, 1000.0, q, 0, 48000.0 });
            // Exact equality is meant: Q must not enter the first-order design at all, not even as
            // a rounding difference.
            EXPECT_EQ (set.resonance.b0, 1.0);
            EXPECT_EQ (set.firstOrder.b0, neutral.firstOrder.b0);
            EXPECT_EQ (set.firstOrder.a1, neutral.firstOrder.a1);
        }
    }
}

TEST (CutFilterDesign, LowQSoftensTheKnee)
{
    // Below Q 1 the poles' Qs are scaled down: less than -3 dB at the cut-off, and no bump.
    for (const auto type : { CutType::highCut, CutType::lowCut })
    {
        const auto set = designFilterSet ({ type, 1000.0, 0.5, 3, 48000.0 });
        // The limit of -4 dB lies clearly below the neutral -3.01 dB, so a design that ignored Q
        // would fail.
        EXPECT_LT (toDb (magnitudeAt (set, omegaOf (1000.0, 48000.0))), -4.0);
        EXPECT_LE (scannedPeak (set, 20.0, 20000.0, 48000.0), 1.0 + 1e-9);
    }
}

TEST (CutFilterDesign, FrequenciesStayBelowTheDesignCap)
{
    struct Case { double frequency, rate, expected; };

    // The cap is 0.48 of the rate: 32000 gives 15360, while 44100 gives 21168 and leaves 20000
    // alone. The floor is 1 Hz, and a rate of 0 applies no cap.
    for (const auto c : { Case { 20000.0, 44100.0, 20000.0 }, Case { 20000.0, 32000.0, 15360.0 },
                          Case { 20000.0, 8000.0, 3840.0 }, Case { 0.2, 48000.0, 1.0 }, Case { 500.0, 0.0, 500.0 } })
        EXPECT_DOUBLE_EQ (designFrequency (c.frequency, c.rate), c.expected) << c.frequency << " at " << c.rate;

    // The cascade stays stable and finite up to the cap at low rates too.
    for (const double rate : { 8000.0, 22050.0 })
        for (int slope = 0; slope < numSlopes; ++slope)
            for (const double q : { 0.1, 1.0, 10.0 })
            {
                const auto set = designFilterSet ({ CutType::highCut, 20000.0, q, slope, rate });

                for (int i = 0; i < set.biquadCount; ++i)
                {
                    // Together these two bounds form the stability triangle of a second-order
                    // denominator with leading coefficient 1: both poles lie inside the unit
                    // circle exactly when both hold.
                    EXPECT_LT (std::abs (set.biquads[i].a2), 1.0);
                    EXPECT_LT (std::abs (set.biquads[i].a1), 1.0 + set.biquads[i].a2);
                }

                EXPECT_LT (std::abs (set.resonance.a2), 1.0);
                EXPECT_TRUE (std::isfinite (magnitudeAt (set, 0.5)));
            }
}

TEST (CutFilterDesign, KernelLengthFollowsFrequencySlopeAndRate)
{
    struct Case { double frequency; int slope; double rate; int expected; };

    // The length grows with the rate and with falling frequency until a minimum or maximum takes
    // over. At slope 3 and 48 kHz, 1000 Hz needs 768 taps and 4000 Hz a quarter of that, which is
    // raised to 321.
    const Case cases[]
    {
        { 4000.0, 3, 48000.0, 321 },     // 768 × 0.25 = 192: the minimum
        { 20.0,   8, 48000.0, 5505 },    // far above the maximum
        { 1000.0, 3, 48000.0, 769 },     // 768, made odd
        { 1000.0, 3, 96000.0, 1537 },    // twice as long at twice the rate
        { 2000.0, 8, 48000.0, 769 },     // 768: the minimum of dB96 is 769
        { 0.5,    0, 48000.0, 5505 },      // below 1 Hz: designed as 1 Hz
        { 20000.0, 0, 44100.0, 129 },
    };

    for (const auto& c : cases)
    {
        const int length = kernelLength (c.frequency, c.slope, c.rate);
        EXPECT_EQ (length, c.expected) << c.frequency << " Hz, slope " << c.slope << ", " << c.rate;
        EXPECT_EQ (length % 2, 1);
    }
}

TEST (CutFilterDesign, LowCutKernelLimitsItsQToWhatItResolves)
{
    // 20 Hz on dB96 at 48 kHz: 5,505 taps resolve about 17.4 Hz, so Q is held near 2.63.
    const int length = kernelLength (20.0, 8, 48000.0);
    // Stops the test here on a mismatch, since the Q limits below are worked out from 5505 taps.
    ASSERT_EQ (length, 5505);

    for (const double q : { 3.0, 10.0 })
    {
        const auto design = kernelDesign ({ CutType::lowCut, 20.0, q, 8, 48000.0 }, length);
        // Both requests end at the same Q. One bin is 48000 / 5505 = 8.72 Hz, so two bins allow a
        // peaking Q of 20 / 17.44 = 1.147. That equals butterworthQ × sqrt (2.63).
        EXPECT_NEAR (design.q, 2.63, 0.005);
        EXPECT_NEAR (design.peakingQLimit, 20.0 / (2.0 * 48000.0 / 5505.0), 1e-9);
        EXPECT_EQ (design.windowBlend, 0.0) << "no blend below 80 Hz";
    }

    // Q at or below 1, or a cut-off the kernel resolves well, is left alone.
    EXPECT_EQ (kernelDesign ({ CutType::lowCut, 20.0, 0.8, 8, 48000.0 }, length).q, 0.8);
    // With 321 taps two bins span 299 Hz and the limit is about 6.7, well above the 1.41 that a Q
    // of 4 needs.
    EXPECT_EQ (kernelDesign ({ CutType::lowCut, 2000.0, 4.0, 3, 48000.0 }, 321).q, 4.0);

    // The high cut keeps Q; its taper blend depends on the resonance's width in bins.
    const auto high = kernelDesign ({ CutType::highCut, 1000.0, 4.0, 3, 48000.0 }, 769);
    EXPECT_EQ (high.q, 4.0);
    // The factor 2 is sqrt (4), the root of the requested Q, so it must change along with the Q in
    // the design above.
    const double j = 2.0 * butterworthQ;
    // The resonance is 1000 / 1.414 = 707 Hz wide, or 11.3 bins of 62.4 Hz. (24 - 11.3) / 12 is
    // 1.06, which the clamp brings to a full blend of 1.
    EXPECT_NEAR (high.windowBlend, std::clamp ((24.0 - (1000.0 / j) / (48000.0 / 769.0)) / 12.0, 0.0, 1.0), 1e-12);
    // Q 1 has no resonance and must give no blend, although the width formula alone would yield
    // about 0.11 here.
    EXPECT_EQ (kernelDesign ({ CutType::highCut, 1000.0, 1.0, 3, 48000.0 }, 769).windowBlend, 0.0);
}
}
