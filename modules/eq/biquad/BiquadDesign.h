#pragma once

#include <algorithm>
#include <cmath>
#include <complex>

/** Second-order section design from the audio-EQ cookbook, as pure functions of the
    angular frequency w = 2 pi f / fs and the section's gain and Q. No state lives here:
    the filters that run these coefficients are in BiquadFilter.h.

    Coefficients are normalised by a0 and used as
        y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
*/
namespace Quorvex::CppFx::Biquad
{

constexpr double pi = 3.14159265358979323846;

/** The smallest Q (or shelf slope) that enters the formulas, so none divides by zero. */
constexpr double smallestQ = 1.0e-9;

struct Coefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    static constexpr Coefficients passThrough() noexcept { return {}; }

    bool operator== (const Coefficients& other) const noexcept
    {
        return b0 == other.b0 && b1 == other.b1 && b2 == other.b2 && a1 == other.a1 && a2 == other.a2;
    }

    bool operator!= (const Coefficients& other) const noexcept { return ! operator== (other); }
};

//==============================================================================
/** The frequency a section is designed for: 1 Hz below 1 Hz, and at most `highestFraction`
    of the sample rate.

    At exactly half the rate every cookbook section puts a double pole on the unit circle
    at z = -1 (cancelled by its zeros only on paper): once its state disagrees with the
    coefficients, after any change of setting, its output grows without bound. Sections
    that run their state across changes therefore stay at or below 0.49 of the rate.
*/
inline double designFrequency (double frequencyHz, double sampleRate, double highestFraction) noexcept
{
    return frequencyHz < 1.0 ? 1.0 : std::min (frequencyHz, highestFraction * sampleRate);
}

/** The highest fraction of the sample rate a section with running state is designed for. */
constexpr double highestStableFraction = 0.49;

inline double angularFrequency (double frequencyHz, double sampleRate) noexcept
{
    return 2.0 * pi * frequencyHz / sampleRate;
}

/** The shelf and peak amplitude A = sqrt(10^(gain / 20)) = 10^(gain / 40). */
inline double amplitudeForGainDb (double gainDb) noexcept
{
    return std::sqrt (std::max (0.0, std::pow (10.0, gainDb * 0.05)));
}

//==============================================================================
/** Resonant low-pass (12 dB/octave). */
inline Coefficients lowPass (double w, double q) noexcept
{
    const auto cosW = std::cos (w);
    const auto alpha = std::sin (w) / (2.0 * std::max (q, smallestQ));
    const auto n = 1.0 / (1.0 + alpha);
    const auto b0 = n * (1.0 - cosW) * 0.5;
    return { b0, n * (1.0 - cosW), b0, -2.0 * n * cosW, n * (1.0 - alpha) };
}

/** Resonant high-pass (12 dB/octave). */
inline Coefficients highPass (double w, double q) noexcept
{
    const auto cosW = std::cos (w);
    const auto alpha = std::sin (w) / (2.0 * std::max (q, smallestQ));
    const auto n = 1.0 / (1.0 + alpha);
    const auto b0 = n * (1.0 + cosW) * 0.5;
    return { b0, -n * (1.0 + cosW), b0, -2.0 * n * cosW, n * (1.0 - alpha) };
}

/** The cookbook's shelf term beta = 2 sqrt(A) alpha, written with the shelf slope S:
    sqrt((A^2 + 1) / S - (A - 1)^2), and 0 where that root would be imaginary (a slope
    steeper than the gain allows; the section then resonates at the transition).
*/
inline double shelfBeta (double amplitude, double slope) noexcept
{
    const auto a = amplitude;
    return std::sqrt (std::max (0.0, (a * a + 1.0) / std::max (slope, smallestQ) - (a - 1.0) * (a - 1.0)));
}

/** Low shelf: gain A^2 at 0 Hz, 1 at half the rate. Pass-through if a0 vanishes. */
inline Coefficients lowShelf (double w, double amplitude, double beta) noexcept
{
    const auto a = amplitude;
    const auto cosW = std::cos (w);
    const auto betaSinW = beta * std::sin (w);
    const auto a0 = (a + 1.0) + (a - 1.0) * cosW + betaSinW;

    if (a0 == 0.0)
        return Coefficients::passThrough();

    return { a * ((a + 1.0) - (a - 1.0) * cosW + betaSinW) / a0,
             2.0 * a * ((a - 1.0) - (a + 1.0) * cosW) / a0,
             a * ((a + 1.0) - (a - 1.0) * cosW - betaSinW) / a0,
             -2.0 * ((a - 1.0) + (a + 1.0) * cosW) / a0,
             ((a + 1.0) + (a - 1.0) * cosW - betaSinW) / a0 };
}

/** High shelf: gain 1 at 0 Hz, A^2 at half the rate. Pass-through if a0 vanishes. */
inline Coefficients highShelf (double w, double amplitude, double beta) noexcept
{
    const auto a = amplitude;
    const auto cosW = std::cos (w);
    const auto betaSinW = beta * std::sin (w);
    const auto a0 = (a + 1.0) - (a - 1.0) * cosW + betaSinW;

    if (a0 == 0.0)
        return Coefficients::passThrough();

    return { a * ((a + 1.0) + (a - 1.0) * cosW + betaSinW) / a0,
             -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW) / a0,
             a * ((a + 1.0) + (a - 1.0) * cosW - betaSinW) / a0,
             2.0 * ((a - 1.0) - (a + 1.0) * cosW) / a0,
             ((a + 1.0) - (a - 1.0) * cosW - betaSinW) / a0 };
}

/** Peaking section: gain A^2 at w, 1 far from it. */
inline Coefficients peak (double w, double amplitude, double q) noexcept
{
    const auto a = amplitude;
    const auto cosW = std::cos (w);
    const auto alpha = std::sin (w) / (2.0 * std::max (q, smallestQ));
    const auto alphaOverA = a != 0.0 ? alpha / a : 0.0;
    const auto a0 = 1.0 + alphaOverA;
    return { (1.0 + alpha * a) / a0, -2.0 * cosW / a0, (1.0 - alpha * a) / a0, -2.0 * cosW / a0, (1.0 - alphaOverA) / a0 };
}

//==============================================================================
/** The resonant low- and high-pass above, realised as a trapezoidal state-variable filter
    (two integrators): g = tan(w / 2), k = 1 / Q. Its transfer function is the cookbook
    section's exactly; its state is the integrators' content rather than past outputs, so
    a change of coefficients on a running filter brings no burst of its own.
*/
struct StateVariableCoefficients
{
    // A filter is always designed before it runs; these defaults only make the record whole.
    double k = 1.0, a1 = 1.0, a2 = 0.0, a3 = 0.0;
};

inline StateVariableCoefficients stateVariable (double w, double q) noexcept
{
    const auto g = std::tan (0.5 * w);
    const auto k = 1.0 / std::max (q, smallestQ);
    const auto a1 = 1.0 / (1.0 + g * (g + k));
    const auto a2 = g * a1;
    return { k, a1, a2, g * a2 };
}

//==============================================================================
/** The coefficient g of a one-pole low-pass y += g (x - y): 1 - exp(-2 pi f / fs) for f
    between 1 Hz and half the rate, kept inside [0.00001, 0.99999].
*/
inline double onePoleCoefficient (double frequencyHz, double sampleRate) noexcept
{
    const auto f = designFrequency (frequencyHz, sampleRate, 0.5);
    return std::clamp (1.0 - std::exp (-2.0 * pi * f / sampleRate), 0.00001, 0.99999);
}

//==============================================================================
/** The section's frequency response H(e^jw). */
inline std::complex<double> response (const Coefficients& c, double w) noexcept
{
    const auto z1 = std::polar (1.0, -w);
    const auto z2 = z1 * z1;
    return (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
}

/** The response of a one-pole low-pass with coefficient g. */
inline std::complex<double> onePoleLowPassResponse (double g, double w) noexcept
{
    return g / (1.0 - (1.0 - g) * std::polar (1.0, -w));
}

/** True when both poles of the section lie strictly inside the unit circle. */
inline bool isStable (const Coefficients& c) noexcept
{
    return std::abs (c.a2) < 1.0 && std::abs (c.a1) < 1.0 + c.a2;
}

} // namespace Quorvex::CppFx::Biquad
