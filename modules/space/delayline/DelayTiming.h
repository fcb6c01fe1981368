#pragma once

#include "modules/api/CppModuleRecords.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

/** Delay timing shared by the two echo modules: the host tempo, the nominal delay time
    from the time / note-value / sync parameters, the delay target in samples, the
    feedback gain law and the tail length. Pure functions, no state.
*/
namespace Quorvex::CppFx::DelayTiming
{

/** The longest delay the echo modules reach, in seconds (a synced note at a slow tempo). */
constexpr double maximumDelaySeconds = 18.0;

/** The tempo a module starts with and keeps while the host gives none. */
constexpr double defaultTempo = 120.0;

/** Values of the Delay Sync parameter. */
enum class SyncMode : int
{
    time = 0,
    beats = 1,
    triplets = 2,
    dotted = 3
};

/** Note lengths of the Delay Beats choices, as fractions of a whole note (n1/64 .. n1/1). */
constexpr double noteFractions[] { 0.015625, 0.03125, 0.0625, 0.125, 0.25, 0.5, 1.0 };
constexpr int numNoteValues = 7;

/** Triplets are counted as 0.6667 of the straight note, not 2/3. */
constexpr double tripletFactor = 0.6667;
constexpr double dottedFactor = 1.5;

/** The write path clamps what enters the line to this magnitude. */
constexpr double writeLimit = 20.0;

/** The largest loop gain of the feedback path. */
constexpr double maximumLoopGain = 0.95;

/** Delays shorter than this feed back less. */
constexpr double shortDelayMs = 5.0;

/** The tempo after a host position: its bpm clamped to [1, 999] when the position
    carries one, else the last tempo. A non-finite bpm counts as none.
*/
inline double tempoFromPosition (const CppModuleTimeInfo* position, double lastTempo) noexcept
{
    if (position == nullptr || (position->flags & CppModuleTimeInfo::hasBpmFlag) == 0
        || ! std::isfinite (position->bpm))
        return lastTempo;

    return std::clamp (position->bpm, 1.0, 999.0);
}

/** The nominal delay time C in milliseconds. Free times are limited to 18 s here; synced
    times are not (the sample target limits them).
*/
inline double nominalDelayMs (double syncValue, double delayTimeMs, double beatsValue, double tempo) noexcept
{
    const auto sync = (int) std::round (syncValue);

    if (sync == (int) SyncMode::time)
        return std::clamp (delayTimeMs, 0.0, maximumDelaySeconds * 1000.0);

    const auto wholeNoteMs = tempo < 1.0 ? 240000.0 : 4.0 * 60000.0 / std::min (tempo, 999.0);
    const auto note = noteFractions[std::clamp ((int) std::round (beatsValue), 0, numNoteValues - 1)];
    const auto modeFactor = sync == (int) SyncMode::triplets ? tripletFactor
                          : sync == (int) SyncMode::dotted   ? dottedFactor
                                                             : 1.0;
    return wholeNoteMs * note * modeFactor;
}

/** The tap delay D in samples for a nominal time in ms. One sample less than the time,
    because the write path adds one sample of its own; at most 18 s.
*/
inline double targetDelaySamples (double nominalMs, double sampleRate) noexcept
{
    return std::min (maximumDelaySeconds * sampleRate, std::max (nominalMs * sampleRate / 1000.0 - 1.0, 0.0));
}

/** Fraction of the loop gain kept at a delay time t (ms): (clamp(t, 0, 5) / 5)^0.25. */
inline double shortDelayFactor (double delayMs) noexcept
{
    const auto x = std::clamp (delayMs, 0.0, shortDelayMs) / shortDelayMs;

    // pow (1, y) is exactly 1: most delays are longer than the short range.
    return x == 1.0 ? 1.0 : std::pow (x, 0.25);
}

/** The feedback loop gain for a feedback in percent and a delay time in ms; at most 0.95. */
inline double feedbackGain (double feedbackPercent, double delayMs) noexcept
{
    return std::clamp (feedbackPercent / 100.0, 0.0, 1.0) * maximumLoopGain * shortDelayFactor (delayMs);
}

/** The tail for a delay of D samples: none without delay, else four delays but at least 10 s. */
inline double tailLengthSeconds (double delaySamples, double sampleRate) noexcept
{
    if (sampleRate <= 0.0)
        return 0.0;

    const auto seconds = delaySamples / sampleRate;
    return seconds <= 0.0 ? 0.0 : std::max (10.0, 4.0 * seconds);
}

/** The highest rate the echo modules take; 18 s of it still index with an int. */
constexpr double maximumSampleRate = 768000.0;

/** A rate <= 0 (or not finite) means 44100; absurdly high rates are limited. */
inline double sanitiseDelaySampleRate (double sampleRate) noexcept
{
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0)
        return 44100.0;

    return std::min (sampleRate, maximumSampleRate);
}

/** The Mix parameter (percent) as the fraction the mix ramp holds. */
inline double mixFraction (double percent) noexcept { return std::clamp (percent / 100.0, 0.0, 1.0); }

/** The equal-power dry/wet gains (cos, sin of mix x pi / 2) of an echo module's mix ramp
    through one block: they start at the ramp's target and are recomputed only while the
    mix moves. `Ramp` needs getTargetValue() and getNextValue().
*/
template <typename Ramp> class EchoMixGains
{
public:
    explicit EchoMixGains (Ramp& rampToFollow) noexcept
        : ramp (rampToFollow),
          mixUsed (rampToFollow.getTargetValue()),
          dry (std::cos (mixUsed * juce::MathConstants<double>::halfPi)),
          wet (std::sin (mixUsed * juce::MathConstants<double>::halfPi))
    {
    }

    /** Steps the ramp by one sample. */
    void next() noexcept
    {
        if (const auto m = ramp.getNextValue(); m != mixUsed)
        {
            mixUsed = m;
            dry = std::cos (m * juce::MathConstants<double>::halfPi);
            wet = std::sin (m * juce::MathConstants<double>::halfPi);
        }
    }

    double dryGain() const noexcept { return dry; }
    double wetGain() const noexcept { return wet; }

private:

    Ramp& ramp;
    double mixUsed, dry, wet;
};

} // namespace Quorvex::CppFx::DelayTiming
