#pragma once

#include <algorithm>
#include <cmath>

/** The Saturator Mk2's building blocks as pure functions and small filter states: the
    nine transfer curves, the one-pole and biquad designs, and the filters that run them.
*/
namespace Quorvex::CppFx::SaturatorMk2
{

constexpr double pi = 3.14159265358979323846;

enum class Circuit { warmth, velvet, iron, magna, overdrive, tube, valve, koren, omega };

constexpr int lastCircuit = 8;

//==============================================================================
// Curves. Only Omega looks at the channel's envelope (and updates it) and at the even
// amount; the others ignore both.

inline double signOf (double v) noexcept   { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }

inline double warmth (double v) noexcept   { return std::tanh (v); }

/** The identity below 0.9, then an exponential knee towards +-1.9. */
inline double velvet (double v) noexcept
{
    const auto magnitude = std::abs (v);
    return magnitude < 0.9 ? v : signOf (v) * (1.9 - std::exp (-(magnitude - 0.9)));
}

inline double iron (double v) noexcept     { return std::clamp (v, -1.0, 1.0); }

/** tanh(2v) lifted by sqrt(0.5 + |v| / 2): unbounded, growing like sqrt(|v| / 2). */
inline double magna (double v) noexcept    { return std::tanh (2.0 * v) * std::sqrt (0.5 + std::abs (0.5 * v)); }

/** Two rational soft clips in a row, within +-2/3. */
inline double overdrive (double v) noexcept
{
    const auto u = v / (1.0 + std::abs (v));
    return 2.0 * u / (1.0 + std::abs (2.0 * u));
}

/** A cubic that folds over beyond sqrt(3), then a rational soft clip. */
inline double tube (double v) noexcept
{
    const auto d = 0.8 * 1.5 * v * (1.0 - v * v / 3.0);
    return d / (1.0 + std::abs (d));
}

/** An exponential expander (its argument capped at 500), then a rational soft clip. */
inline double valve (double v) noexcept
{
    const auto d = 0.7 * signOf (v) * (std::exp (std::min (std::abs (v), 500.0)) - 1.0);
    return d / (1.0 + std::abs (d));
}

/** A rational curve that peaks near |v| = 3.5 and falls back, plus a small even term. */
inline double koren (double v) noexcept
{
    return v / (1.0 + 0.8 * std::abs (v) + 0.08 * v * v) + 0.035 * std::tanh (v * v);
}

/** An odd curve plus an even one scaled by the even amount and the channel's recent
    peak (a peak hold that falls by 0.5 % a sample), so the even content follows the
    level.
*/
inline double omega (double v, double& envelope, double even) noexcept
{
    envelope = std::max (0.995 * envelope, std::abs (v));
    const auto f = std::tanh (5.53 * v * v * v + v);
    const auto h = std::tanh (27.65 * v * v + v);
    return f / (1.0 + std::pow (std::abs (f), 1.05)) + even * envelope * h / (1.0 + std::pow (std::abs (h * h), 1.05));
}

inline double applyCircuit (int index, double v, double& envelope, double even) noexcept
{
    switch (index)
    {
        case 0:  return warmth (v);
        case 1:  return velvet (v);
        case 2:  return iron (v);
        case 3:  return magna (v);
        case 4:  return overdrive (v);
        case 5:  return tube (v);
        case 6:  return valve (v);
        case 7:  return koren (v);
        case 8:  return omega (v, envelope, even);
        default: return warmth (v);
    }
}

/** A circuit value between two circuits blends their outputs, and the envelopes each
    left behind, by the fraction; a whole value runs that circuit alone.
*/
inline double applyCircuitBlend (double circuit, double v, double& envelope, double even) noexcept
{
    const auto lo = std::floor (circuit);
    const auto hi = std::ceil (circuit);

    if (lo == hi)
        return applyCircuit ((int) lo, v, envelope, even);

    auto envelopeLo = envelope, envelopeHi = envelope;
    const auto sLo = applyCircuit ((int) lo, v, envelopeLo, even);
    const auto sHi = applyCircuit ((int) hi, v, envelopeHi, even);
    const auto fraction = circuit - lo;
    envelope = envelopeLo + fraction * (envelopeHi - envelopeLo);
    return sLo + fraction * (sHi - sLo);
}

//==============================================================================
// Filter design.

/** The highest frequency a filter is designed for: just below Nyquist, where a shelf or
    a peak would put a double pole on the unit circle.
*/
inline double highestFilterFrequency (double sampleRate) noexcept
{
    return std::max (sampleRate * 0.49, 1.0);
}

/** The angular frequency of a frequency limited to [1 Hz, highestFilterFrequency]. */
inline double angularFrequency (double frequency, double sampleRate) noexcept
{
    const auto f = std::min (std::max (frequency, 1.0), highestFilterFrequency (sampleRate));
    return 2.0 * pi * f / sampleRate;
}

/** The one-pole smoothing coefficient of an angular frequency. */
inline double onePoleCoefficient (double w0) noexcept
{
    return std::clamp (1.0 - std::exp (-w0), 0.00001, 0.99999);
}

/** Normalised biquad coefficients; the default passes the signal through. */
struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

/** Divides by a0, or passes the signal through when a0 is (nearly) zero. */
inline BiquadCoefficients normalise (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    if (! (std::abs (a0) > 1.0e-12))
        return {};

    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

/** 2 sqrt(A) alpha of a cookbook shelf with the Q taken as the shelf slope (0.05 .. 32). */
inline double shelfK (double w0, double a, double q) noexcept
{
    const auto slope = std::clamp (q, 0.05, 32.0);
    const auto radicand = (a * a + 1.0) / slope - (a - 1.0) * (a - 1.0);
    return radicand > 0.0 ? std::sin (w0) * std::sqrt (radicand) : 0.0;
}

inline BiquadCoefficients lowShelf (double w0, double gainDb, double q) noexcept
{
    const auto a = std::pow (10.0, gainDb / 40.0);
    const auto k = shelfK (w0, a, q);
    const auto c = std::cos (w0);
    return normalise (a * ((a + 1.0) - (a - 1.0) * c + k),
                      2.0 * a * ((a - 1.0) - (a + 1.0) * c),
                      a * ((a + 1.0) - (a - 1.0) * c - k),
                      (a + 1.0) + (a - 1.0) * c + k,
                      -2.0 * ((a - 1.0) + (a + 1.0) * c),
                      (a + 1.0) + (a - 1.0) * c - k);
}

inline BiquadCoefficients highShelf (double w0, double gainDb, double q) noexcept
{
    const auto a = std::pow (10.0, gainDb / 40.0);
    const auto k = shelfK (w0, a, q);
    const auto c = std::cos (w0);
    return normalise (a * ((a + 1.0) + (a - 1.0) * c + k),
                      -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
                      a * ((a + 1.0) + (a - 1.0) * c - k),
                      (a + 1.0) - (a - 1.0) * c + k,
                      2.0 * ((a - 1.0) - (a + 1.0) * c),
                      (a + 1.0) - (a - 1.0) * c - k);
}

/** The cookbook peaking filter for an amplitude A = 10^(dB / 40) and a Q (0.05 .. 32). */
inline BiquadCoefficients peak (double w0, double a, double q) noexcept
{
    const auto alpha = std::sin (w0) / (2.0 * std::clamp (q, 0.05, 32.0));
    const auto c = std::cos (w0);
    return normalise (1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a,
                      1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a);
}

/** The focus band: a boost of 0.24 dB per percent of amount before the curve, and the
    same peak inverted after it (the two cancel where the curve does nothing). The width
    sets Q from 1.5 (0 %) down to 0.3 (100 %).
*/
struct FocusCoefficients
{
    BiquadCoefficients boost, cut;
};

inline FocusCoefficients focusFilters (double w0, double amountPercent, double widthPercent) noexcept
{
    const auto gainDb = 0.24 * amountPercent;
    const auto q = 1.5 - 1.2 * widthPercent / 100.0;
    return { peak (w0, std::pow (10.0, gainDb / 40.0), q), peak (w0, std::pow (10.0, -gainDb / 40.0), q) };
}

//==============================================================================
// Filter states.

/** y = c x + (1 - c) y1. */
struct OnePole
{
    double c = 0.00001, oneMinusC = 0.99999, state = 0.0;

    void setCoefficient (double coefficient) noexcept   { c = coefficient; oneMinusC = 1.0 - coefficient; }
    double process (double x) noexcept                   { state = c * x + oneMinusC * state; return state; }
};

/** A biquad in transposed direct form II. */
struct Biquad
{
    BiquadCoefficients coefficients;
    double s1 = 0.0, s2 = 0.0;

    double process (double x) noexcept
    {
        const auto& k = coefficients;
        const auto y = k.b0 * x + s1;
        s1 = k.b1 * x - k.a1 * y + s2;
        s2 = k.b2 * x - k.a2 * y;
        return y;
    }

    void clear() noexcept { s1 = s2 = 0.0; }
};

/** A first-order DC blocker with its pole at 0.9997 (about 2.1 Hz at 44.1 kHz). */
struct DcBlocker
{
    double previousInput = 0.0, previousOutput = 0.0;

    double process (double x) noexcept
    {
        previousOutput = 0.9997 * previousOutput + x - previousInput;
        previousInput = x;
        return previousOutput;
    }
};

} // namespace Quorvex::CppFx::SaturatorMk2
