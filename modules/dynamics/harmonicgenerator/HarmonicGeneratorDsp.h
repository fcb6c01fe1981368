#pragma once

#include <algorithm>
#include <cmath>

/** The Harmonic Generator's building blocks: the quadrature all-pass network, the
    multiple-angle products that turn a quadrature pair into harmonics, and its ramp.
*/
namespace Quorvex::CppFx::HarmonicGenerator
{

/** A second-order all-pass: y = a x + b x1 + x2 - b y1 - a y2. */
struct AllPassSection
{
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    double process (double x, double a, double b) noexcept
    {
        const auto y = a * x + b * x1 + x2 - b * y1 - a * y2;
        x2 = x1; x1 = x;
        y2 = y1; y1 = y;
        return y;
    }
};

struct AllPassCoefficients { double a, b; };

/** Two chains of three all-pass sections whose outputs stay about 90 degrees apart over
    the audio band. The coefficients are fixed: they do not follow the sample rate.
*/
inline constexpr AllPassCoefficients chainICoefficients[3]
{
    { 0.993392295379985,  -1.99338779183018 },
    { 0.887299159297928,  -1.88514806717204 },
    { 0.0536993765792374, -0.75714576848209 },
};

inline constexpr AllPassCoefficients chainQCoefficients[3]
{
    { 0.9855313382235,    -1.98549972415061 },
    { 0.786712815028413,  -1.77856079622493 },
    { -0.217311176123061, 0.055905451294768 },
};

struct Quadrature { double i, q; };

struct QuadratureNetwork
{
    AllPassSection chainI[3], chainQ[3];

    Quadrature process (double x) noexcept
    {
        auto i = x, q = x;

        for (int s = 0; s < 3; ++s)
        {
            i = chainI[s].process (i, chainICoefficients[s].a, chainICoefficients[s].b);
            q = chainQ[s].process (q, chainQCoefficients[s].a, chainQCoefficients[s].b);
        }

        return { i, q };
    }
};

/** For I = a cos t and Q = a sin t: a^2 sin 2t. */
constexpr double secondHarmonic (double i, double q) noexcept  { return 2.0 * i * q; }

/** a^3 cos 3t. */
constexpr double thirdHarmonic (double i, double q) noexcept   { return i * i * i - 3.0 * i * q * q; }

/** a^5 cos 5t, as 16 cos t times the four cosines cos(t +- 36 deg) and cos(t +- 72 deg),
    each written as (I - tan(phi) Q) cos(phi).
*/
constexpr double fifthHarmonic (double i, double q) noexcept
{
    return 16.0 * i * (i - 3.077638 * q) * 0.309021 * (i + 0.726545 * q) * 0.809016
                     * (i + 3.077714 * q) * 0.309014 * (i - 0.726534 * q) * 0.80902;
}

/** A first-order DC blocker with its pole at 0.9997. */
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

/** A linear glide whose length in samples may be fractional: each step first hands out
    the present value, then moves on; the step that takes the remaining count to 0 or
    below lands on the target exactly.
*/
struct Glide
{
    double current = 0.0, target = 0.0, step = 0.0, remaining = 0.0;

    bool isRunning() const noexcept { return remaining > 0.0; }

    void startTowards (double newTarget, double length) noexcept
    {
        target = newTarget;
        remaining = length;
        step = (target - current) / length;
    }

    /** Restarts a running glide at a new length, from where it is. */
    void retime (double length) noexcept
    {
        if (isRunning())
            startTowards (target, length);
    }

    double next() noexcept
    {
        const auto value = current;

        if (isRunning())
        {
            current += step;
            remaining -= 1.0;

            if (remaining <= 0.0)
                current = target;
        }

        return value;
    }
};

/** The glide length of a rate: 10 ms, fractional, at least one sample; 441 samples for a
    rate of 0 or less.
*/
inline double glideLength (double sampleRate) noexcept
{
    return std::max (sampleRate > 0.0 ? sampleRate * 0.01 : 441.0, 1.0);
}

} // namespace Quorvex::CppFx::HarmonicGenerator
