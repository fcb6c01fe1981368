/*
 * Designs the bell biquad, evaluates its frequency response, and sizes, blends and scales the
 * linear-phase kernel derived from it. The shape struct forwards the engine's calls here. The
 * functions keep no state, so their results depend on the arguments alone.
 */
#include "modules/eq/peakv2/PeakFilterDesign.h"

namespace Quorvex::CppFx::PeakV2
{

PeakSections designPeakSections (double frequency, double gainDb, double q, double sampleRate) noexcept
{
    // A gain this close to 0 dB skips the design and returns default-constructed sections.
    if (std::abs (gainDb) < 1.0e-9)
        return {};

    const double fs = sanitiseRate (sampleRate);
    const double f = designFrequency (frequency, fs);
    const double quality = q < 0.1 ? 0.1 : std::min (q, 20.0);
    const double gain = std::clamp (gainDb, -maxGainDb, maxGainDb);

    PeakSections sections;
    sections.biquads[0] =
        Dsp::Biquad::peak (Dsp::Biquad::angularFrequency (f, fs), Dsp::Biquad::amplitudeForGainDb (gain), quality);
    sections.numBiquads = 1;
    sections.flat = false;
    return sections;
}

std::complex<double> responseAt (const PeakSections& sections, double w) noexcept
{
    if (sections.flat)
        return 1.0;

    const auto z1 = std::polar (1.0, -w);
    const auto z2 = z1 * z1;
    std::complex<double> h (1.0, 0.0);

    for (int k = 0; k < std::min (sections.numBiquads, maxSections); ++k)
    {
        const auto& s = sections.biquads[k];
        h *= (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2);
    }

    return h;
}

// Multiplies the section magnitudes at w radians per sample, dropping the phase.
double magnitudeAt (const PeakSections& sections, double w) noexcept
{
    if (sections.flat)
        return 1.0;

    const auto z1 = std::polar (1.0, -w);
    const auto z2 = z1 * z1;
    double magnitude = 1.0;

    for (int k = 0; k < std::min (sections.numBiquads, maxSections); ++k)
    {
        const auto& s = sections.biquads[k];
        const auto numerator = s.b0 + s.b1 * z1 + s.b2 * z2;
        const auto denominator = 1.0 + s.a1 * z1 + s.a2 * z2;
        // The floor on the squared denominator keeps the division finite when a pole lies almost
        // on the unit circle at w.
        magnitude *= std::abs (numerator) / std::sqrt (std::max (std::norm (denominator), smallestDenominatorNorm));
    }

    return magnitude;
}

//==============================================================================
int kernelLength (double frequency, double q, int slopeIndex, double sampleRate) noexcept
{
    const double fs = sanitiseRate (sampleRate);
    const int s = clampSlope (slopeIndex);
    const double f = designFrequency (frequency, fs);

    // The distance from the centre to the nearer band edge (0 Hz or half the rate).
    const double distance = std::max (std::min (f, fs / 2.0 - f), 20.0);
    // A narrower bell rings longer and needs more taps, but the growth stops at Q 12.
    const double kernelQ = q < 1.0 ? 1.0 : std::min (q, 12.0);

    // At 48 kHz a 1 kHz centre with Q 4 asks for four times the slope's base length. The limit is
    // applied while the estimate is still a double, so the cast to int cannot overflow.
    const double estimate = std::ceil (1000.0 / distance * (double) baseKernelLength[s] * fs / 48000.0 * kernelQ);
    int n = (int) std::min (estimate, (double) maxKernelLength);
    n = std::min (std::max (n, minKernelLength[s]), maxKernelLength);
    // Setting the lowest bit makes the length odd, giving the kernel a centre tap: 100 becomes
    // 101.
    n = n < 4 ? 3 : (n | 1);
    return std::min (n, maxKernelLength);
}

double windowBlend (double q, int slopeIndex) noexcept
{
    const double s = slopeIndex < 0 ? -3.0 : (double) clampSlope (slopeIndex);
    // Both factors must be above zero for any blend: slope indices up to 3 or a Q up to 1 give 0,
    // and Q 3.5 halves the slope's share.
    return std::clamp ((s - 3.0) / 5.0, 0.0, 1.0) * std::clamp ((q - 1.0) / 5.0, 0.0, 1.0);
}

void normaliseKernel (double* taps, int length) noexcept
{
    double sum = 0.0, alternating = 0.0;

    for (int i = 0; i < length; ++i)
    {
        // The plain sum is the response at 0 Hz, the sign-alternating sum the response at half the
        // rate.
        sum += taps[i];
        alternating += i % 2 == 0 ? taps[i] : -taps[i];
    }

    const double gain = (std::abs (sum) + std::abs (alternating)) / 2.0;

    // A kernel with almost no response at both edges stays unscaled, as dividing by its gain would
    // blow the taps up.
    if (gain <= 1.0e-9)
        return;

    // Edge magnitudes of 0.5 and 0.3 average 0.4, so every tap is multiplied by 2.5.
    const double scale = 1.0 / gain;

    for (int i = 0; i < length; ++i)
        taps[i] *= scale;
}

} // namespace Quorvex::CppFx::PeakV2
