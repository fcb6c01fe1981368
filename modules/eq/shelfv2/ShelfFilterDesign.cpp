/*
 * Turns shelf settings into filter coefficients, evaluates the resulting cascade, and sizes,
 * tapers and normalises the linear-phase kernel. `designSections` is the entry for engine
 * settings: it handles flat and clamped gains and derives both shelf types from the low shelf that
 * `designShelfSections` builds. Nothing here keeps state, so equal arguments give equal results.
 */
#include "modules/eq/shelfv2/ShelfFilterDesign.h"

namespace Quorvex::CppFx::ShelfV2
{

SectionSet designShelfSections (int slopeIndex, double frequency, double gainDb, double q, double sampleRate) noexcept
{
    const double fs = sanitiseRate (sampleRate);
    const double fc = designFrequency (frequency, fs);
    const int n = slopeTable[clampSlope (slopeIndex)].order;

    SectionSet set;
    set.order = n;
    set.numBiquads = n / 2;
    set.hasFirstOrder = n % 2 != 0;

    // The gain each order contributes.
    const double shelfGain = std::pow (10.0, gainDb * 0.05);
    // Each first-order section has gain g at 0 Hz and each biquad g², so the cascade reaches the
    // full gain there. For +12 dB at order 2, the shelf gain is 3.98, g is 1.995 and the single
    // biquad gives g² = 3.98.
    const double g = std::pow (std::max (shelfGain, 1.0e-12), 1.0 / (double) n);
    const double K = std::tan (juce::MathConstants<double>::pi * fc / fs);

    if (set.hasFirstOrder)
    {
        const double d = 1.0 + 1.0 / K;

        if (std::abs (d) > 1.0e-12)
        {
            set.firstOrder.b0 = (g + 1.0 / K) / d;
            set.firstOrder.b1 = (g - 1.0 / K) / d;
            set.firstOrder.a1 = (1.0 - 1.0 / K) / d;
        }
    }

    const double userQ = std::clamp (q, 0.1, 10.0);

    for (int k = 1; k <= set.numBiquads; ++k)
    {
        // The Butterworth pole Q of the order, scaled by the user's Q.
        const double qk = std::clamp (
            userQ / (2.0 * std::sin ((2.0 * k - 1.0) * juce::MathConstants<double>::pi / (2.0 * n))), 0.1, 20.0);
        const double A = 1.0 / (K * K);
        const double B = 1.0 / (qk * K);
        const double D = A + B + 1.0;

        if (std::abs (D) <= 1.0e-12)
            continue;

        auto& s = set.biquads[k - 1];
        s.b0 = (A + g * B + g * g) / D;
        s.b1 = (2.0 * g * g - 2.0 * A) / D;
        s.b2 = (A - g * B + g * g) / D;
        s.a1 = (2.0 - 2.0 * A) / D;
        s.a2 = (A - B + 1.0) / D;
    }

    return set;
}

SectionSet designSections (bool highShelf, int slopeIndex, double frequency, double gainDb, double q,
                           double sampleRate) noexcept
{
    if (std::abs (gainDb) < 1.0e-9)
        return {};

    const double gain = std::clamp (gainDb, -maxGainDb, maxGainDb);

    if (! highShelf)
        return designShelfSections (slopeIndex, frequency, gain, q, sampleRate);

    // The mirrored low shelf (the gain at 0 Hz undone) times the gain: 0 dB at 0 Hz, the
    // gain at high frequencies. The gain goes into the first stage's numerator.
    auto set = designShelfSections (slopeIndex, frequency, -gain, q, sampleRate);
    const double scale = std::pow (10.0, gain * 0.05);

    if (set.hasFirstOrder)
    {
        set.firstOrder.b0 *= scale;
        set.firstOrder.b1 *= scale;
    }
    else if (set.numBiquads > 0)
    {
        set.biquads[0].b0 *= scale;
        set.biquads[0].b1 *= scale;
        set.biquads[0].b2 *= scale;
    }

    return set;
}

std::complex<double> responseAt (const SectionSet& set, double w) noexcept
{
    const auto z1 = std::polar (1.0, -w);
    const auto z2 = z1 * z1;
    std::complex<double> h (1.0, 0.0);

    if (set.hasFirstOrder)
    {
        const auto& s = set.firstOrder;
        h *= (s.b0 + s.b1 * z1) / (1.0 + s.a1 * z1);
    }

    for (int k = 0; k < std::min (set.numBiquads, maxBiquads); ++k)
    {
        const auto& s = set.biquads[k];
        h *= (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2);
    }

    return h;
}

double magnitudeAt (const SectionSet& set, double w) noexcept
{
    const auto z1 = std::polar (1.0, -w);
    const auto z2 = z1 * z1;
    double magnitude = 1.0;

    // The norm is the squared magnitude, so the floor applies before the root is taken.
    const auto stage = [] (std::complex<double> numerator, std::complex<double> denominator) noexcept {
        return std::abs (numerator) / std::sqrt (std::max (std::norm (denominator), smallestDenominatorNorm));
    };

    if (set.hasFirstOrder)
    {
        const auto& s = set.firstOrder;
        magnitude *= stage (s.b0 + s.b1 * z1, 1.0 + s.a1 * z1);
    }

    for (int k = 0; k < std::min (set.numBiquads, maxBiquads); ++k)
    {
        const auto& s = set.biquads[k];
        magnitude *= stage (s.b0 + s.b1 * z1 + s.b2 * z2, 1.0 + s.a1 * z1 + s.a2 * z2);
    }

    return magnitude;
}

//==============================================================================
int kernelLength (double frequency, int slopeIndex, double sampleRate) noexcept
{
    const double fs = sanitiseRate (sampleRate);
    const auto& row = slopeTable[clampSlope (slopeIndex)];
    const double periods = frequency < 1.0 ? 1000.0 : 1000.0 / std::min (0.48 * fs, frequency);

    // At 48 kHz and 1 kHz the estimate is the row's factor; at 96 kHz and 500 Hz it is four times
    // that.
    double estimate = std::ceil (fs / 48000.0 * (double) row.kernelLengthFactor * periods);

    if (! std::isfinite (estimate))
        estimate = maxKernelLength;

    // The cap comes before the cast, because converting a double beyond the range of int is
    // undefined.
    int n = (int) std::min (estimate, (double) maxKernelLength);
    n = std::min (std::max (n, row.minimumKernelLength), maxKernelLength);
    // Setting the lowest bit makes an even length odd, 512 becoming 513, which gives the kernel a
    // centre tap. The maximum is itself odd, so the last cap keeps this.
    n = n < 4 ? 3 : (n | 1);
    return std::min (n, maxKernelLength);
}

double windowBlend (double q, int slopeIndex) noexcept
{
    const double slope = slopeIndex < 0 ? -3.0 : (double) std::min (slopeIndex, numSlopes - 1);
    // Both factors must be above 0 for any blend: Q 3 at slope index 5 gives 0.5 × 0.4 = 0.2.
    return std::clamp ((q - 1.0) / 4.0, 0.0, 1.0) * std::clamp ((slope - 3.0) / 5.0, 0.0, 1.0);
}

void normaliseKernel (double* taps, int length, bool highShelf) noexcept
{
    double sum = 0.0;

    // The plain sum is the gain at 0 Hz; alternating signs give the gain at half the rate.
    for (int i = 0; i < length; ++i)
        sum += highShelf || i % 2 == 0 ? taps[i] : -taps[i];

    if (std::abs (sum) <= 1.0e-9)
        return;

    // With 3 taps the centre has index 1 and takes the minus sign, so the alternating sum can be
    // negative for a positive response. Dividing by the absolute value keeps the kernel's
    // polarity.
    const double scale = 1.0 / std::abs (sum);

    for (int i = 0; i < length; ++i)
        taps[i] *= scale;
}

} // namespace Quorvex::CppFx::ShelfV2
