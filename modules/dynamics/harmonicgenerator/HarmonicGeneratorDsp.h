#pragma once

#include "modules/dsp/BiquadFilter.h"

#include <algorithm>
#include <cmath>

/** The Harmonic Generator's building blocks: the quadrature all-pass network and the
    multiple-angle products that turn a quadrature pair into harmonics.
*/
namespace Quorvex::CppFx::HarmonicGenerator
{

/** A second-order all-pass y = a x + b x1 + x2 - b y1 - a y2, by its two numbers. */
struct AllPassCoefficients
{
    double a, b;

    constexpr Dsp::Biquad::Coefficients section() const noexcept { return { a, b, 1.0, b, a }; }
};

/** Two chains of three all-pass sections whose outputs stay about 90 degrees apart over
    the audio band: the sections as designed for 44.1 kHz (QuadratureDesign carries them
    to other rates).
*/
inline constexpr AllPassCoefficients chainICoefficients[3] {
    { 0.993392295379985, -1.99338779183018 },
    { 0.887299159297928, -1.88514806717204 },
    { 0.0536993765792374, -0.75714576848209 },
};

inline constexpr AllPassCoefficients chainQCoefficients[3] {
    { 0.9855313382235, -1.98549972415061 },
    { 0.786712815028413, -1.77856079622493 },
    { -0.217311176123061, 0.055905451294768 },
};

struct Quadrature
{
    double i, q;
};

/** A section of the network for a rate. Each section is two first-order all-passes with
    real poles p1 and p2 (a = p1 p2, b = -(p1 + p2)); a first-order all-pass with its pole
    at p = (1 - w) / (1 + w) turns a frequency f by -2 atan(tan(pi f / rate) / w). Each
    pole's w is scaled by 44100 / rate, so every all-pass turns each frequency of the audio
    band as far as it does at 44.1 kHz (tan(pi f / rate) scales the same way there), and the
    chains stay 90 degrees apart over the same band: within 0.1 degree of 44.1 kHz's from
    20 Hz to 8 kHz at 22.05 to 192 kHz. At 44.1 kHz: the section itself.
*/
AllPassCoefficients allPassForRate (AllPassCoefficients at44k, double sampleRate) noexcept;

/** The two chains' sections at a rate. */
struct QuadratureDesign
{
    AllPassCoefficients chainI[3], chainQ[3];

    static QuadratureDesign forRate (double sampleRate) noexcept;
};

/** One all-pass section on its direct-form state: what Dsp::Biquad::DirectFormI computes
    with the section's coefficients, in the same order, its product 1 x x2 taken as x2. */
inline double processAllPass (Dsp::Biquad::DirectFormI& s, double x, AllPassCoefficients c) noexcept
{
    const auto y = c.a * x + c.b * s.x1 + s.x2 - c.b * s.y1 - c.a * s.y2;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

struct QuadratureNetwork
{
    Dsp::Biquad::DirectFormI chainI[3], chainQ[3];

    Quadrature process (double x, const QuadratureDesign& design) noexcept
    {
        auto i = x, q = x;

        for (int s = 0; s < 3; ++s)
        {
            i = processAllPass (chainI[s], i, design.chainI[s]);
            q = processAllPass (chainQ[s], q, design.chainQ[s]);
        }

        return { i, q };
    }
};

/** For I = a cos t and Q = a sin t: a^2 sin 2t. */
constexpr double secondHarmonic (double i, double q) noexcept { return 2.0 * i * q; }

/** a^3 cos 3t. */
constexpr double thirdHarmonic (double i, double q) noexcept { return i * i * i - 3.0 * i * q * q; }

/** a^5 cos 5t, as 16 cos t times the four cosines cos(t +- 36 deg) and cos(t +- 72 deg),
    each written as (I - tan(phi) Q) cos(phi).
*/
constexpr double fifthHarmonic (double i, double q) noexcept
{
    return 16.0 * i * (i - 3.077638 * q) * 0.309021 * (i + 0.726545 * q) * 0.809016 * (i + 3.077714 * q) * 0.309014
         * (i - 0.726534 * q) * 0.80902;
}

/** The glide length of a rate: 10 ms, fractional, at least one sample; 441 samples for a
    rate of 0 or less. The glides are `Dsp::LinearSegment`s read with `take` (each sample
    uses the value before its step).
*/
inline double glideLength (double sampleRate) noexcept
{
    return std::max (sampleRate > 0.0 ? sampleRate * 0.01 : 441.0, 1.0);
}

} // namespace Quorvex::CppFx::HarmonicGenerator
