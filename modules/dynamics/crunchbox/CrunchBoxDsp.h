#pragma once

#include <algorithm>
#include <cmath>

/** The Crunch Box's building blocks: the drive law, the one-pole coefficient and the
    post equaliser's design, as pure functions, and the filter states that run them.
*/
namespace Quorvex::CppFx::CrunchBox
{

constexpr double pi = 3.14159265358979323846;

/** The arctangent's input gain for a drive in percent: 1 + 1255 d^3.664 (1 at 0 %, about
    100 at 50 %, 1256 at 100 %).
*/
inline double driveGainForPercent (double drivePercent) noexcept
{
    return 1.0 + 1255.0 * std::pow (drivePercent * 0.01, 3.664);
}

/** The level compensation for a drive gain g: 1 - 0.82 (atan(g) - 0.785) 4 / pi, from
    about 1 at unity gain down to 0.18 at full drive.
*/
inline double compensationForDriveGain (double g) noexcept
{
    return 1.0 - 0.82 * (std::atan (g) - 0.785) * 1.2738853503184713;
}

/** The one-pole coefficient of a frequency: 1 - e^(-2 pi f / rate), within 0.00001 .. 0.99999. */
inline double onePoleCoefficient (double frequency, double sampleRate) noexcept
{
    return std::clamp (1.0 - std::exp (-2.0 * pi * frequency / sampleRate), 0.00001, 0.99999);
}

/** The mid band's centre for Post Mid Freq: 500 Hz at -100 %, about 1 kHz at 0 %, 2 kHz at +100 %. */
inline double midFrequencyForPercent (double percent) noexcept
{
    const auto u = (percent + 100.0) * 0.005;
    return 500.0 + 1500.0 * std::pow (u, 1.585);
}

constexpr double bassFrequency = 100.0;
constexpr double trebleFrequency = 3300.0;

/** The highest frequency of the post equaliser: 49 % of the rate. */
inline double highestEqFrequency (double sampleRate) noexcept   { return 0.49 * sampleRate; }

/** Normalised biquad coefficients; the default passes the signal through. */
struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

/** The cookbook peak, its Q following the gain: 0.5 at -18 dB, 0.75 at 0 dB, 1 at +18 dB. */
inline BiquadCoefficients peak (double frequency, double gainDb, double sampleRate) noexcept
{
    const auto a = std::sqrt (std::max (std::pow (10.0, gainDb / 20.0), 1.0e-12));
    const auto w0 = 2.0 * pi * frequency / sampleRate;
    const auto q = std::max (((gainDb + 18.0) / 36.0) * 0.5 + 0.5, 0.001);
    const auto alpha = std::sin (w0) / (2.0 * q);
    const auto a0 = 1.0 + alpha / a;
    const auto b1 = -2.0 * std::cos (w0) / a0;
    return { (1.0 + alpha * a) / a0, b1, (1.0 - alpha * a) / a0, b1, (1.0 - alpha / a) / a0 };
}

/** The cookbook high shelf with a shelf slope of 0.7. */
inline BiquadCoefficients highShelf (double frequency, double gainDb, double sampleRate) noexcept
{
    const auto a = std::sqrt (std::max (std::pow (10.0, gainDb / 20.0), 1.0e-12));
    const auto w0 = 2.0 * pi * frequency / sampleRate;
    const auto c = std::cos (w0);
    const auto beta = std::sin (w0) * std::sqrt (std::max ((a * a + 1.0) / 0.7 - (a - 1.0) * (a - 1.0), 0.0));
    const auto a0 = (a + 1.0) - (a - 1.0) * c + beta;
    return { a * ((a + 1.0) + (a - 1.0) * c + beta) / a0,
             -2.0 * a * ((a - 1.0) + (a + 1.0) * c) / a0,
             a * ((a + 1.0) + (a - 1.0) * c - beta) / a0,
             2.0 * ((a - 1.0) - (a + 1.0) * c) / a0,
             ((a + 1.0) - (a - 1.0) * c - beta) / a0 };
}

/** The three bands after the distortion: a bass peak at 100 Hz, a movable mid peak and a
    treble shelf at 3.3 kHz, all kept below 49 % of the rate.
*/
struct PostEqCoefficients
{
    BiquadCoefficients bass, mid, treble;
};

inline PostEqCoefficients designPostEq (double bassDb, double midDb, double midPercent, double trebleDb, double sampleRate) noexcept
{
    const auto limit = highestEqFrequency (sampleRate);
    const auto mid = std::min (std::max (midFrequencyForPercent (midPercent), 20.0), limit);

    return { peak (std::min (limit, bassFrequency), bassDb, sampleRate),
             peak (mid, midDb, sampleRate),
             highShelf (std::min (limit, trebleFrequency), trebleDb, sampleRate) };
}

/** A biquad in direct form I. */
struct Biquad
{
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    double process (double x, const BiquadCoefficients& k) noexcept
    {
        const auto y = k.b0 * x + k.b1 * x1 + k.b2 * x2 - k.a1 * y1 - k.a2 * y2;
        x2 = x1; x1 = x;
        y2 = y1; y1 = y;
        return y;
    }
};

} // namespace Quorvex::CppFx::CrunchBox
