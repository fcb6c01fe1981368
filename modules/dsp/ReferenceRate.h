#pragma once

#include <cmath>

/** Time constants that were first written as counts of samples at 44.1 kHz (delay
    lengths, glides, envelope falls, windows, phase steps), carried to the rate a module
    runs at so that they last as long in seconds there.

    At 44.1 kHz every function hands back exactly the value it was given (a scale of 1, a
    multiplication by 1, a power left out), so what a module computes at 44.1 kHz stays
    what it always was, to the bit.
*/
namespace Quorvex::Dsp::ReferenceRate
{

/** The rate the counts were written for. */
constexpr double hz = 44100.0;

/** What a count of samples at 44.1 kHz is multiplied by at `sampleRate` (1 at 44.1 kHz). */
inline double scale (double sampleRate) noexcept { return sampleRate / hz; }

/** A length of `samplesAt44k` samples at 44.1 kHz, in samples at `sampleRate`. */
inline double samples (double samplesAt44k, double sampleRate) noexcept { return samplesAt44k * scale (sampleRate); }

/** The same, rounded to a whole number of samples (half away from zero). */
inline int wholeSamples (double samplesAt44k, double sampleRate) noexcept
{
    return (int) std::lround (samples (samplesAt44k, sampleRate));
}

/** A step made every sample at 44.1 kHz (a phase increment, say), as the step that covers
    as much per second at `sampleRate`. */
inline double perSample (double stepAt44k, double sampleRate) noexcept { return stepAt44k * (hz / sampleRate); }

/** The pole of a one-pole recursion (y = p y1 + ...) at 44.1 kHz, as the pole at
    `sampleRate` that decays as fast in seconds: p^(44100 / rate). */
inline double pole (double poleAt44k, double sampleRate) noexcept
{
    return sampleRate == hz ? poleAt44k : std::pow (poleAt44k, hz / sampleRate);
}

/** The share of the way a one-pole glide moves each sample (y += s (x - y)) at 44.1 kHz,
    as the share at `sampleRate` with the same time constant: 1 - (1 - s)^(44100 / rate). */
inline double share (double shareAt44k, double sampleRate) noexcept
{
    return sampleRate == hz ? shareAt44k : -std::expm1 (std::log1p (-shareAt44k) * (hz / sampleRate));
}

} // namespace Quorvex::Dsp::ReferenceRate
