#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <complex>

/** Second-order sections of the audio-EQ cookbook, as pure functions of the angular
    frequency w = 2 pi f / fs and the section's amplitude, Q or shelf slope. No state lives
    here: the filters that run these coefficients are in BiquadFilter.h.

    The designs only floor Q and the shelf slope at `smallestQ` (and treat an amplitude of
    0 as having no peak), so that none divides by zero; every other limit (the frequency
    below Nyquist, the range of Q, of the gain) is the caller's, who passes its own
    module's clamps, using the helpers below where they fit. Coefficients are normalised
    by a0 and used as
        y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
*/
namespace Quorvex::Dsp::Biquad
{

/** The smallest Q (or shelf slope) that enters the formulas, so none divides by zero. */
constexpr double smallestQ = 1.0e-9;

/** A second-order section; the default passes its input through. */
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

/** A first-order section y = b0 x + b1 x1 - a1 y1; the default passes its input through. */
struct FirstOrderCoefficients
{
    double b0 = 1.0, b1 = 0.0, a1 = 0.0;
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

/** sin w and cos w in one call where the C library has one (glibc's sincos returns what
    its sin and cos return); designs run per sample in the modulated modules. */
struct SineAndCosine
{
    double sine, cosine;
};

inline SineAndCosine sineAndCosine (double w) noexcept
{
#if defined(__GLIBC__)
    SineAndCosine result;
    ::sincos (w, &result.sine, &result.cosine);
    return result;
#else
    return { std::sin (w), std::cos (w) };
#endif
}

/** w = 2 pi f / fs. */
inline double angularFrequency (double frequencyHz, double sampleRate) noexcept
{
    return 2.0 * juce::MathConstants<double>::pi * frequencyHz / sampleRate;
}

/** The shelf and peak amplitude A = 10^(gain / 40), the square root of the linear gain. */
inline double amplitudeForGainDb (double gainDb) noexcept { return std::pow (10.0, gainDb / 40.0); }

//==============================================================================
/** Resonant low-pass (12 dB/octave): alpha = sin w / 2Q, a0 = 1 + alpha,
    b = (1 - cos w) / 2, 1 - cos w, (1 - cos w) / 2; a = -2 cos w, 1 - alpha.
*/
inline Coefficients lowPass (double w, double q) noexcept
{
    const auto cosW = std::cos (w);
    const auto alpha = std::sin (w) / (2.0 * std::max (q, smallestQ));
    const auto a0 = 1.0 + alpha;
    const auto b0 = (1.0 - cosW) / 2.0 / a0;
    return { b0, (1.0 - cosW) / a0, b0, -2.0 * cosW / a0, (1.0 - alpha) / a0 };
}

/** Resonant high-pass (12 dB/octave): alpha = sin w / 2Q, a0 = 1 + alpha,
    b = (1 + cos w) / 2, -(1 + cos w), (1 + cos w) / 2; a = -2 cos w, 1 - alpha.
*/
inline Coefficients highPass (double w, double q) noexcept
{
    const auto cosW = std::cos (w);
    const auto alpha = std::sin (w) / (2.0 * std::max (q, smallestQ));
    const auto a0 = 1.0 + alpha;
    const auto b0 = (1.0 + cosW) / 2.0 / a0;
    return { b0, -(1.0 + cosW) / a0, b0, -2.0 * cosW / a0, (1.0 - alpha) / a0 };
}

/** Band-pass with 0 dB at its centre: alpha = sin w / 2Q, a0 = 1 + alpha,
    b = alpha, 0, -alpha; a = -2 cos w, 1 - alpha.
*/
inline Coefficients bandPass (double w, double q) noexcept
{
    const auto cosW = std::cos (w);
    const auto alpha = std::sin (w) / (2.0 * std::max (q, smallestQ));
    const auto a0 = 1.0 + alpha;
    return { alpha / a0, 0.0, -alpha / a0, -2.0 * cosW / a0, (1.0 - alpha) / a0 };
}

/** All-pass (unity gain, 360 degrees of phase turn, 180 at w): alpha = sin w / 2Q,
    n = 1 / (1 + alpha), b = (1 - alpha) n, -2 cos w n, 1; a = -2 cos w n, (1 - alpha) n.
    Written with the reciprocal n: the section is redesigned per sample while it sweeps.
*/
inline Coefficients allPass (double w, double q) noexcept
{
    const auto [sine, cosine] = sineAndCosine (w);
    const auto alpha = sine / (2.0 * std::max (q, smallestQ));
    const auto n = 1.0 / (1.0 + alpha);
    const auto b0 = (1.0 - alpha) * n;
    const auto b1 = -2.0 * cosine * n;
    return { b0, b1, 1.0, b1, b0 };
}

/** Peaking section, gain A^2 at w and 1 far from it: alpha = sin w / 2Q,
    a0 = 1 + alpha / A, b = 1 + alpha A, -2 cos w, 1 - alpha A; a = -2 cos w, 1 - alpha / A.
*/
inline Coefficients peak (double w, double amplitude, double q) noexcept
{
    const auto alpha = std::sin (w) / (2.0 * std::max (q, smallestQ));
    const auto alphaOverA = amplitude != 0.0 ? alpha / amplitude : 0.0;
    const auto a0 = 1.0 + alphaOverA;
    const auto b1 = -2.0 * std::cos (w) / a0;
    return { (1.0 + alpha * amplitude) / a0, b1, (1.0 - alpha * amplitude) / a0, b1, (1.0 - alphaOverA) / a0 };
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

/** Whether a shelf's a0 is too close to 0 to divide by (or not a number): the shelf then
    passes its input through.
*/
inline bool isDegenerate (double a0) noexcept { return ! (std::abs (a0) > 1.0e-12); }

/** Low shelf, gain A^2 at 0 Hz and 1 at half the rate: with c = cos w and
    k = beta sin w, a0 = (A + 1) + (A - 1) c + k,
    b = A ((A + 1) - (A - 1) c + k), 2 A ((A - 1) - (A + 1) c), A ((A + 1) - (A - 1) c - k);
    a = -2 ((A - 1) + (A + 1) c), (A + 1) + (A - 1) c - k.
*/
inline Coefficients lowShelf (double w, double amplitude, double beta) noexcept
{
    const auto a = amplitude;
    const auto cosW = std::cos (w);
    const auto betaSinW = beta * std::sin (w);
    const auto a0 = (a + 1.0) + (a - 1.0) * cosW + betaSinW;

    if (isDegenerate (a0))
        return Coefficients::passThrough();

    return { a * ((a + 1.0) - (a - 1.0) * cosW + betaSinW) / a0, 2.0 * a * ((a - 1.0) - (a + 1.0) * cosW) / a0,
             a * ((a + 1.0) - (a - 1.0) * cosW - betaSinW) / a0, -2.0 * ((a - 1.0) + (a + 1.0) * cosW) / a0,
             ((a + 1.0) + (a - 1.0) * cosW - betaSinW) / a0 };
}

/** High shelf, gain 1 at 0 Hz and A^2 at half the rate: with c = cos w and
    k = beta sin w, a0 = (A + 1) - (A - 1) c + k,
    b = A ((A + 1) + (A - 1) c + k), -2 A ((A - 1) + (A + 1) c), A ((A + 1) + (A - 1) c - k);
    a = 2 ((A - 1) - (A + 1) c), (A + 1) - (A - 1) c - k.
*/
inline Coefficients highShelf (double w, double amplitude, double beta) noexcept
{
    const auto a = amplitude;
    const auto cosW = std::cos (w);
    const auto betaSinW = beta * std::sin (w);
    const auto a0 = (a + 1.0) - (a - 1.0) * cosW + betaSinW;

    if (isDegenerate (a0))
        return Coefficients::passThrough();

    return { a * ((a + 1.0) + (a - 1.0) * cosW + betaSinW) / a0, -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW) / a0,
             a * ((a + 1.0) + (a - 1.0) * cosW - betaSinW) / a0, 2.0 * ((a - 1.0) - (a + 1.0) * cosW) / a0,
             ((a + 1.0) - (a - 1.0) * cosW - betaSinW) / a0 };
}

//==============================================================================
/** The resonant low- and high-pass above, realised as a trapezoidal state-variable filter
    (two integrators): g = tan(w / 2), k = 1 / Q, a1 = 1 / (1 + g (g + k)), a2 = g a1,
    a3 = g a2. Its transfer function is the cookbook section's exactly; its state is the
    integrators' content rather than past outputs, so a change of coefficients on a
    running filter brings no burst of its own.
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
/** The section's frequency response H(e^jw) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2). */
inline std::complex<double> response (const Coefficients& c, double w) noexcept
{
    const auto z1 = std::polar (1.0, -w);
    const auto z2 = z1 * z1;
    return (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
}

/** The first-order section's response (b0 + b1 z^-1) / (1 + a1 z^-1). */
inline std::complex<double> response (const FirstOrderCoefficients& c, double w) noexcept
{
    const auto z1 = std::polar (1.0, -w);
    return (c.b0 + c.b1 * z1) / (1.0 + c.a1 * z1);
}

/** True when both poles of the section lie strictly inside the unit circle. */
inline bool isStable (const Coefficients& c) noexcept { return std::abs (c.a2) < 1.0 && std::abs (c.a1) < 1.0 + c.a2; }

} // namespace Quorvex::Dsp::Biquad
