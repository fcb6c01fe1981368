/*
 * Turns cut settings into section coefficients, evaluates the response of a design and works out
 * the length and limits of a linear-phase kernel, keeping no state between calls. designFilterSet
 * computes the Butterworth cascade in closed form, then, for a Q above 1, finds the peaking gain
 * by trial, measuring each candidate through peakMagnitude and magnitudeAt. For a kernel,
 * kernelLength comes first, because kernelDesign derives its bin width and its Q limits from the
 * length.
 */
#include "modules/eq/cutv2/CutFilterDesign.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Quorvex::CppFx::CutV2
{

namespace
{
    constexpr double smallestPoleRatio = 0.1414213562373095;
    constexpr double largestPoleRatio = 14.14213562373095;

    /** w(x): x Hz in radians per sample, capped at 0.48 × the rate; 1 Hz below 1 Hz. */
    double omega (double x, double sampleRate) noexcept
    {
        if (x < 1.0)
            return 2.0 * juce::MathConstants<double>::pi / sampleRate;

        return 2.0 * juce::MathConstants<double>::pi * std::min (x, highestFrequency (sampleRate)) / sampleRate;
    }

    // The denominator's leading coefficient is taken as 1. First-order sections come through here
    // too, with b2 and a2 passed as 0.
    std::complex<double> sectionResponse (double b0, double b1, double b2, double a1, double a2,
                                          std::complex<double> z1) noexcept
    {
        const auto z2 = z1 * z1;
        return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
    }

    /** The floor of |A|² that keeps a division finite. A section's |A|² really is below
        1e-12 near a low cut-off at a high rate (30 Hz at 192 kHz), so only a zero is raised.
    */
    constexpr double smallestDenominator = std::numeric_limits<double>::min();

    /** |B|/|A| of one section with cos w, sin w, cos 2w and sin 2w given. */
    double sectionMagnitude (double b0, double b1, double b2, double a1, double a2, double c1, double s1, double c2,
                             double s2) noexcept
    {
        // At z^-1 = cos w - j sin w the imaginary parts are really negative; the sign is dropped
        // because they are only squared.
        const double br = b0 + b1 * c1 + b2 * c2, bi = b1 * s1 + b2 * s2;
        const double ar = 1.0 + a1 * c1 + a2 * c2, ai = a1 * s1 + a2 * s2;
        return std::sqrt ((br * br + bi * bi) / std::max (ar * ar + ai * ai, smallestDenominator));
    }

    /** The highest magnitude of a design between fLow and fHigh: the cut-off, a log scan of
        96 points, then a ternary search around the highest of them.
    */
    double peakMagnitude (const FilterSet& set, double f0, double fLow, double fHigh, double sampleRate) noexcept
    {
        const auto magnitudeAtHz = [&] (double x) { return magnitudeAt (set, omega (x, sampleRate)); };

        // Seeding with the cut-off itself means the result is never below the magnitude there,
        // even if the scan's points straddle it.
        double peak = magnitudeAtHz (f0);
        double best = f0;
        const double logLow = std::log (fLow), logHigh = std::log (fHigh);

        for (int j = 0; j < 96; ++j)
        {
            // Points are evenly spaced in log frequency. For a full band from 0.25 to 2.5 times
            // the cut-off, neighbours lie a factor of about 1.025 apart, so the 1.08 bracket below
            // spans roughly three steps each way.
            const double x = std::exp (logLow + ((double) j / 95.0) * (logHigh - logLow));
            const double m = magnitudeAtHz (x);

            if (m > peak)
            {
                peak = m;
                best = x;
            }
        }

        double lo = std::log (std::max (best / 1.08, fLow));
        double hi = std::log (std::min (best * 1.08, fHigh));

        // Each pass keeps two thirds of the bracket, so 18 passes shrink it to about 0.0007 of its
        // width. This relies on a single hump inside the bracket.
        for (int i = 0; i < 18; ++i)
        {
            const double m1 = lo + (hi - lo) / 3.0;
            const double m2 = hi - (hi - lo) / 3.0;

            if (magnitudeAtHz (std::exp (m2)) > magnitudeAtHz (std::exp (m1)))
                lo = m1;
            else
                hi = m2;
        }

        // Taking the larger value keeps the scan's result if the refinement lands lower.
        return std::max (magnitudeAtHz (std::exp ((lo + hi) / 2.0)), peak);
    }
}

double designFrequency (double frequency, double sampleRate) noexcept
{
    // At 44,100 Hz the cap is 21,168 Hz, so a setting of 22,000 is designed at 21,168.
    return frequency < 1.0 ? 1.0 : std::min (frequency, highestFrequency (sampleRate));
}

// Peak of a second-order section, meaningful from butterworthQ upwards, where it is 1; q = 1 gives
// 1 / sqrt (0.75), about 1.155. The floor only keeps the root real for q of 0.5 or less, and
// designFilterSet does not call it for such values.
double resonanceHeight (double q) noexcept { return q * q / std::sqrt (std::max (q * q - 0.25, 1.0e-12)); }

BiquadSection peakingSection (double w, double q, double gainDb) noexcept
{
    if (std::abs (gainDb) < 1.0e-9)
        return {};

    return Dsp::Biquad::peak (w, Dsp::Biquad::amplitudeForGainDb (gainDb), q);
}

FilterSet designFilterSet (const CutSettings& settings, double peakingQLimit) noexcept
{
    const double fs = sanitiseRate (settings.sampleRate);
    const double f = settings.frequency;
    const double f0 = designFrequency (f, fs);
    const int order = slopeTable[clampSlope (settings.slope)].order;

    // Prewarps the cut-off for the bilinear transform, so it lands exactly on f0. The cap at 0.48
    // of the rate keeps the tangent finite, at most about 15.9.
    const double k = std::tan (juce::MathConstants<double>::pi * f0 / fs);
    const double qc = std::clamp (settings.q, 0.1, 10.0);
    // A neutral Q of 1 maps to butterworthQ and a ratio of 1. A Q of 0.5 gives a ratio of 0.5,
    // which halves the Q of each pole pair and softens the knee; above 1 the ratio stays 1 and the
    // peaking section does the work.
    const double qe = std::max (qc * butterworthQ, 0.1);
    const double ratio = std::clamp (qe < butterworthQ ? qe / butterworthQ : 1.0, smallestPoleRatio, largestPoleRatio);
    const bool isHighCut = settings.type == CutType::highCut;

    FilterSet set;
    set.order = order;
    set.biquadCount = order / 2;
    set.hasFirstOrder = order % 2 != 0;

    set.firstOrder.a1 = (k - 1.0) / (k + 1.0);
    set.firstOrder.b0 = isHighCut ? k / (k + 1.0) : 1.0 / (k + 1.0);
    // Equal signs put the zero at half the rate and opposite signs put it at 0 Hz, which leaves a
    // gain of 1 at the far end of the passband.
    set.firstOrder.b1 = isHighCut ? set.firstOrder.b0 : -set.firstOrder.b0;

    for (int i = 0; i < set.biquadCount; ++i)
    {
        // Butterworth pole pairs: order 4 at ratio 1 gives Qs of about 1.307 and 0.541. Order 3
        // gives a single pair with Q 1 beside the first-order section.
        const double poleQ = std::clamp (
            ratio / (2.0 * std::sin ((2.0 * i + 1.0) * juce::MathConstants<double>::pi / (2.0 * order))), 0.1, 10.0);
        const double n = 1.0 / (1.0 + k / poleQ + k * k);
        auto& s = set.biquads[i];

        if (isHighCut)
        {
            s.b0 = s.b2 = k * k * n;
            s.b1 = 2.0 * k * k * n;
        }
        else
        {
            s.b0 = s.b2 = n;
            s.b1 = -2.0 * n;
        }

        s.a1 = 2.0 * (k * k - 1.0) * n;
        s.a2 = (1.0 - k / poleQ + k * k) * n;
    }

    // A first-order cut has no resonance to match, and a Q below 1 is already in the pole Qs, so
    // the peaking section stays a pass-through.
    if (order < 2 || qe < butterworthQ)
        return set;

    const double target = resonanceHeight (qe);

    if (target <= 1.0000001)
        return set;

    const double targetDb = target <= 1.0e-12 ? -240.0 : 20.0 * std::log10 (target);
    const double fLow = std::max (0.25 * f0, 1.0);
    const double fHigh = std::min (2.5 * f0, highestFrequency (fs));
    const double w0 = omega (f0, fs);

    double peakingQ = std::clamp (std::sqrt (qc) * butterworthQ, 0.1, 10.0);

    // The caller's limit applies only above butterworthQ, so a broad peak is left as it is.
    if (peakingQ > butterworthQ)
        peakingQ = std::min (peakingQ, peakingQLimit);

    // Find the peaking gain that tops the cascade's bump up to the target height.
    double lo = 0.0, hi = std::clamp (targetDb + 24.0, 6.0, 48.0);

    for (int i = 0; i < 10; ++i)
    {
        const double gain = (lo + hi) / 2.0;
        auto trial = set;
        trial.resonance = peakingSection (w0, peakingQ, gain);

        // Each trial costs 134 magnitude evaluations, so a resonant design takes 1,340 in all.
        if (peakMagnitude (trial, f0, fLow, fHigh, fs) >= target)
            hi = gain;
        else
            lo = gain;
    }

    set.resonance = peakingSection (w0, peakingQ, (lo + hi) / 2.0);
    return set;
}

std::complex<double> responseAt (const FilterSet& set, double w) noexcept
{
    const auto z1 = std::polar (1.0, -w);
    std::complex<double> h (1.0, 0.0);

    if (set.hasFirstOrder)
        h *= sectionResponse (set.firstOrder.b0, set.firstOrder.b1, 0.0, set.firstOrder.a1, 0.0, z1);

    // The bound on maxBiquads keeps a larger biquadCount from reading past the array.
    for (int i = 0; i < std::min (set.biquadCount, maxBiquads); ++i)
    {
        const auto& s = set.biquads[i];
        h *= sectionResponse (s.b0, s.b1, s.b2, s.a1, s.a2, z1);
    }

    const auto& r = set.resonance;
    return h * sectionResponse (r.b0, r.b1, r.b2, r.a1, r.a2, z1);
}

double magnitudeAt (const FilterSet& set, double w) noexcept
{
    const double c1 = std::cos (w), s1 = std::sin (w);
    // Double-angle identities give the second harmonic without further trigonometric calls, which
    // matters because the peak search comes through here so often. Sections must match those of
    // responseAt.
    const double c2 = 2.0 * c1 * c1 - 1.0, s2 = 2.0 * s1 * c1;
    double m = 1.0;

    if (set.hasFirstOrder)
        m *= sectionMagnitude (set.firstOrder.b0, set.firstOrder.b1, 0.0, set.firstOrder.a1, 0.0, c1, s1, c2, s2);

    for (int i = 0; i < std::min (set.biquadCount, maxBiquads); ++i)
    {
        const auto& s = set.biquads[i];
        m *= sectionMagnitude (s.b0, s.b1, s.b2, s.a1, s.a2, c1, s1, c2, s2);
    }

    const auto& r = set.resonance;
    return m * sectionMagnitude (r.b0, r.b1, r.b2, r.a1, r.a2, c1, s1, c2, s2);
}

//==============================================================================
int kernelLength (double frequency, int slope, double sampleRate) noexcept
{
    const double fs = sanitiseRate (sampleRate);
    const auto& row = slopeTable[clampSlope (slope)];
    const double scale = frequency < 1.0 ? 1000.0 : 1000.0 / designFrequency (frequency, fs);
    // The table's factor is the length at 48 kHz and 1 kHz; doubling the rate or halving the
    // frequency doubles it.
    double estimate = std::ceil (fs / 48000.0 * row.kernelLengthFactor * scale);

    // A NaN frequency passes through designFrequency and ends here as the longest kernel, since
    // converting a NaN to int is undefined.
    if (! std::isfinite (estimate))
        estimate = maxKernelLength;

    const double length = std::min (std::max (estimate, (double) row.minimumKernelLength), (double) maxKernelLength);
    // Setting the lowest bit raises an even length by one, 400 to 401, and leaves an odd one
    // alone.
    const int odd = length < 4.0 ? 3 : ((int) length | 1);
    return std::min (odd, maxKernelLength);
}

KernelDesign kernelDesign (const CutSettings& settings, int length) noexcept
{
    const double fs = sanitiseRate (settings.sampleRate);
    const double f0 = designFrequency (settings.frequency, fs);
    const int order = slopeTable[clampSlope (settings.slope)].order;
    const double qc = std::clamp (settings.q, 0.1, 10.0);
    const double binWidth = fs / (double) std::max (length, 1);

    /** How much of the window's taper a resonance keeps: none when it is narrower than 12
        kernel bins, all of it when it is wider than 24.
    */
    const auto taperBlend = [&] (double j) {
        // For f0 = 1000, j = 1.414, 48 kHz and 1,201 taps, the resonance is 707 Hz wide over bins
        // of 40 Hz, about 17.7 bins, which gives a blend near 0.53.
        return std::clamp ((24.0 - std::max (f0 / j, 1.0) / binWidth) / 12.0, 0.0, 1.0);
    };

    if (settings.type == CutType::highCut)
    {
        const double j = std::clamp (std::sqrt (qc) * butterworthQ, 0.1, 10.0);
        const double blend = order >= 2 && j > butterworthQ ? taperBlend (j) : 0.0;
        // The limit of 1e9 is no limit in practice, as designFilterSet keeps its peaking Q at 10
        // or less.
        return { settings.q, 1.0e9, blend };
    }

    // Low cut: a kernel cannot hold a resonance much narrower than its bins.
    const double resolution = std::max (2.0 * fs / (double) std::max (length, 1), 1.0);
    // The square undoes the root in the peaking Q, so a capped Q yields a peaking Q of f0 /
    // resolution. At 48 kHz with 4,801 taps and a 20 Hz cut-off, a Q of 4 drops to about 2. The
    // cap stops at 1, so it can remove a resonance but never soften the knee.
    const double q =
        qc > 1.0 ? std::min (qc, std::clamp (std::pow (f0 / resolution / butterworthQ, 2.0), 1.0, 10.0)) : qc;
    const double peakingQLimit = std::clamp (f0 / resolution, 0.1, 10.0);
    const double j = std::clamp (std::sqrt (q) * butterworthQ, 0.1, 10.0);
    // Below 80 Hz the blend is 0; it ramps up to the full taperBlend value at 160 Hz, with half of
    // it at 120 Hz.
    const double blend =
        order >= 2 && j > butterworthQ ? std::clamp ((f0 - 80.0) / 80.0, 0.0, 1.0) * taperBlend (j) : 0.0;
    return { q, peakingQLimit, blend };
}

} // namespace Quorvex::CppFx::CutV2
