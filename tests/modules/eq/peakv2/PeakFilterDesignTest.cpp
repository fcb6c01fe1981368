/*
 * Compares a designed peak filter with the analog bell it is meant to reproduce. Each case goes
 * through designPeakSections, and the resulting sections are read back as a complex response and
 * as a magnitude, then set against expectedResponse, which evaluates the analog formula directly.
 * The frequency limit comes from designFrequency on both sides, while the gain and Q limits are
 * written out again here. The later tests cover the flat setting and the length, window and
 * scaling of the kernel.
 */
#include "modules/eq/peakv2/PeakFilterDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
using namespace Quorvex::CppFx::PeakV2;
constexpr double pi = juce::MathConstants<double>::pi;
using Complex = std::complex<double>;

/** The analog bell of the audio EQ cookbook, pre-warped to the centre, as a digital
    response at w: (s² + s·A/Q + 1) / (s² + s/(A·Q) + 1), s = j·tan(w/2)/tan(w0/2).
*/
Complex expectedResponse (double frequency, double gainDb, double q, double rate, double w)
{
    const double f = designFrequency (frequency, rate);
    // Dividing by 40 makes A the square root of the linear gain. At the centre s = j, so s² + 1
    // cancels and A/Q over 1/(A·Q) leaves A²: 12 dB gives A ≈ 1.995 and a peak of about 3.98.
    const double A = std::pow (10.0, std::clamp (gainDb, -24.0, 24.0) / 40.0);
    const double quality = std::clamp (q, 0.1, 20.0);
    const Complex s (0.0, std::tan (w / 2.0) / std::tan (pi * f / rate));
    return (s * s + s * A / quality + 1.0) / (s * s + s / (A * quality) + 1.0);
}

struct Case { double frequency, gainDb, q, rate; };

const Case designCases[]
{
    { 1000.0, 6.0, 1.0, 48000.0 },    { 1000.0, 12.0, 1.0, 48000.0 },  { 100.0, -24.0, 0.1, 44100.0 },
    { 5000.0, 18.0, 20.0, 96000.0 },  { 20000.0, -9.0, 2.0, 44100.0 }, { 40.0, 30.0, 50.0, 192000.0 },
    { 0.5, 3.0, 0.05, 48000.0 },      { 15000.0, 24.0, 0.7, 32000.0 },
};

TEST (PeakFilterDesign, BellIsTheBilinearTransformOfTheAnalogBell)
{
    for (const auto& c : designCases)
    {
        const auto sections = designPeakSections (c.frequency, c.gainDb, c.q, c.rate);
        ASSERT_FALSE (sections.flat);
        ASSERT_EQ (sections.numBiquads, 1);

        const double f = designFrequency (c.frequency, c.rate);

        for (const double ratio : { 0.001, 0.1, 0.5, 0.9, 1.0, 1.1, 2.0, 10.0 })
        {
            // tan(w/2) in expectedResponse grows without bound at pi, so w stops just short of it.
            // 5000 Hz at 96 kHz and ratio 10 would otherwise land at 1.04 pi.
            const double w = std::min (2.0 * pi * f * ratio / c.rate, 0.999 * pi);
            const auto expected = expectedResponse (c.frequency, c.gainDb, c.q, c.rate, w);
            const auto designed = responseAt (sections, w);
            // (A bell at 1 Hz has its poles within 1e-4 of z = 1: a few more digits go.)
            EXPECT_LT (std::abs (designed - expected), 1e-8 * std::abs (expected))
                << c.frequency << " Hz, " << c.gainDb << " dB, Q " << c.q << " at " << ratio;
            EXPECT_NEAR (magnitudeAt (sections, w), std::abs (designed), 1e-12 * std::abs (designed)) << c.frequency << " Hz, " << c.gainDb << " dB at " << ratio;
        }

        // The gain at the centre, 0 dB at 0 Hz and at half the rate.
        const double gain = std::clamp (c.gainDb, -24.0, 24.0);
        EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (sections, 2.0 * pi * f / c.rate)), gain, 1e-9);
        EXPECT_NEAR (magnitudeAt (sections, 0.0), 1.0, 1e-9);
        EXPECT_NEAR (magnitudeAt (sections, pi), 1.0, 1e-9);

        // Stable: both poles inside the unit circle.
        const auto& s = sections.biquads[0];
        // a2 is the product of the two poles; the second condition keeps z² + a1 z + a2 positive
        // at z = 1 and z = -1. Both are needed.
        EXPECT_LT (std::abs (s.a2), 1.0);
        EXPECT_LT (std::abs (s.a1), 1.0 + s.a2);
    }
}

TEST (PeakFilterDesign, ZeroGainIsFlat)
{
    for (const double gain : { 0.0, 9e-10, -9e-10 })
    {
        const auto sections = designPeakSections (1000.0, gain, 3.0, 48000.0);
        EXPECT_TRUE (sections.flat);
        EXPECT_EQ (sections.numBiquads, 0);
        // Exact equality is intended: a flat set must bypass the arithmetic, not merely come close
        // to unity.
        EXPECT_EQ (magnitudeAt (sections, 1.0), 1.0);

        double state[statesPerChannel] {};
        EXPECT_EQ (processSample (sections, state, 0.3), 0.3);
    }
}

TEST (PeakFilterDesign, KernelLength)
{
    struct Case { double frequency, q, rate; int length; };

    // Length grows with rate and Q: 512 + 1 taps at Q 1 and 48 kHz become 4 × 512 + 1 at Q 2 and
    // 96 kHz. Q 0.2 is no shorter than Q 1, and 5505 is the ceiling at 48 kHz. Each length is odd,
    // which leaves a centre tap.
    for (const auto c : { Case { 1000.0, 1.0, 48000.0, 513 },  Case { 700.0, 1.0, 48000.0, 733 },  Case { 4000.0, 1.0, 48000.0, 193 },
                          Case { 100.0, 1.0, 48000.0, 5121 },  Case { 20.0, 1.0, 48000.0, 5505 },  Case { 1000.0, 12.0, 48000.0, 5505 },
                          Case { 333.0, 1.0, 48000.0, 1539 },  Case { 334.0, 1.0, 48000.0, 1533 }, Case { 1000.0, 0.2, 48000.0, 513 },
                          Case { 1000.0, 50.0, 48000.0, 5505 }, Case { 1000.0, 2.0, 96000.0, 2049 },
                          Case { 25000.0, 1.0, 48000.0, 535 } })   // at 0.48 × 48 kHz: 960 Hz from half the rate
        EXPECT_EQ (kernelLength (c.frequency, c.q, peakSlopeIndex, c.rate), c.length) << c.frequency << " Hz, Q " << c.q << ", " << c.rate;

    // The peak reads the plain Hamming window.
    for (const double q : { 0.1, 1.0, 20.0 })
        EXPECT_EQ (windowBlend (q, peakSlopeIndex), 0.0);

    EXPECT_NEAR (windowBlend (6.0, 8), 1.0, 1e-12);
}

TEST (PeakFilterDesign, KernelNormalisationAtTheBandEdges)
{
    // The plain sum is 1.8 (0 Hz) and the alternating sum 2.6 (half the rate). One scale factor
    // cannot bring both to 1, so their mean, 2.2, is what must become 1.
    std::vector<double> taps { 0.1, -0.2, 2.0, -0.2, 0.1 };
    normaliseKernel (taps.data(), 5);
    const double sum = taps[0] + taps[1] + taps[2] + taps[3] + taps[4];
    const double alternating = taps[0] - taps[1] + taps[2] - taps[3] + taps[4];
    EXPECT_NEAR ((std::abs (sum) + std::abs (alternating)) / 2.0, 1.0, 1e-15);
}
}
