#pragma once

#include "modules/api/CppModuleRecords.h"
#include "modules/dsp/Ramps.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

/** What the modulation modules (chorus, flanger, phaser, motion pan) share: the LFO
    shapes, the tempo-synced LFO rate, the equal-power dry/wet law and the length of their
    control ramps. Pure functions first, then the one piece of state.
*/
namespace Quorvex::CppFx::Modulation
{

/** The fractional part of a phase, in [0, 1). */
inline double wrapPhase (double phase) noexcept
{
    // The common case, a phase plus less than a cycle, takes at most one subtraction (the
    // same result as the general form: adding 0 turns a -0 into 0, as phase - floor does).
    if (phase >= 0.0 && phase < 2.0)
        return phase < 1.0 ? phase + 0.0 : phase - 1.0;

    const auto wrapped = phase - std::floor (phase);
    return wrapped < 1.0 ? wrapped : 0.0;
}

/** A triangle over one cycle: 0 at phase 0, 1 at phase 0.5, back to 0 at phase 1. */
constexpr double triangle (double phase) noexcept { return phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase; }

struct MixGains
{
    double dry, wet;
};

/** The equal-power cross-fade of a wet fraction m: dry cos(m pi / 2), wet sin(m pi / 2),
    the wet side written as cos((m - 1) pi / 2), so a mix of 0 leaves about 6.1e-17 of wet.
*/
inline MixGains equalPowerGains (double m) noexcept
{
    return { std::cos (std::clamp (m, 0.0, 1.0) * juce::MathConstants<double>::halfPi),
             m < 0.0 ? 0.0 : std::cos ((std::min (m, 1.0) - 1.0) * juce::MathConstants<double>::halfPi) };
}

/** LFO cycles per quarter note for the beat-value list "n1/32" .. "n1/1". */
inline double beatMultiplier (double beatValue) noexcept
{
    constexpr double multipliers[] { 8.0, 4.0, 2.0, 1.0, 0.5, 0.25 };
    return multipliers[std::clamp (std::lround (beatValue), 0L, 5L)];
}

/** The tempo of a host position: its bpm clamped to [1, 999] when it carries one, else 120. */
inline double tempoOf (const CppModuleTimeInfo& position) noexcept
{
    if ((position.flags & CppModuleTimeInfo::hasBpmFlag) != 0 && ! std::isnan (position.bpm))
        return std::clamp (position.bpm, 1.0, 999.0);

    return 120.0;
}

/** The host position a module was handed, or a default one (no flags) for none. */
inline const CppModuleTimeInfo& positionOrNone (const CppModuleTimeInfo* position) noexcept
{
    static constexpr CppModuleTimeInfo noPosition {};
    return position != nullptr ? *position : noPosition;
}

/** The ppq position of a host position: 0 without the flag or when it is not finite. */
inline double ppqOf (const CppModuleTimeInfo& position) noexcept
{
    if ((position.flags & CppModuleTimeInfo::hasPpqPositionFlag) != 0 && std::isfinite (position.ppqPosition))
        return position.ppqPosition;

    return 0.0;
}

/** The LFO phase locked to the host: the fractional part of ppq x cycles per quarter. */
inline double syncedPhase (double ppq, double multiplier) noexcept { return wrapPhase (ppq * multiplier); }

/** How far (in cycles) a locked LFO's running phase may lie from the host's before it
    takes the host's: far above what adding the phase up sample by sample drifts by in
    hours, far below what a jump of the transport by a sample moves it. */
constexpr double hostPhaseTolerance = 1.0e-6;

/** The phase a host-locked LFO goes on from at the start of a block: its running phase
    while that is where the host's position puts it, the host's where the two part (the
    start, a jump or a loop of the transport, a change of tempo). Taking the host's at
    every block would round differently at every block size: a bounce would depend on it. */
inline double followHostPhase (double runningPhase, double hostPhase) noexcept
{
    const auto apart = std::abs (runningPhase - hostPhase);
    return std::min (apart, 1.0 - apart) > hostPhaseTolerance ? hostPhase : runningPhase;
}

/** The frequency of a beat-synced LFO, in Hz. */
inline double syncedFrequency (double bpm, double beatValue) noexcept
{
    return std::max (bpm, 1.0) / 60.0 * beatMultiplier (beatValue);
}

//==============================================================================
/** The length of the control ramps, max(1, rate x 0.01) steps, not rounded. The ramps
    are `Dsp::LinearSegment`s read with `take` (a read returns the value before the step),
    every new target restarting them from the present value.
*/
inline double controlRampSteps (double sampleRate) noexcept { return std::max (1.0, sampleRate * 0.01); }

/** How long a delay line rings after its input stops: the longest delay once, then once
    more for every pass through a feedback of that gain until it is 80 dB down.
*/
inline double feedbackRingSeconds (double longestDelaySeconds, double feedbackGain) noexcept
{
    const auto gain = std::min (std::abs (feedbackGain), 0.999);
    const auto passes = gain > 1.0e-4 ? std::ceil (-4.0 / std::log10 (gain)) : 0.0;
    return std::max (longestDelaySeconds, 0.0) * (1.0 + passes);
}

/** Zeroes each ramp: value, target and step. */
inline void clearRamps (std::initializer_list<Dsp::LinearSegment*> ramps) noexcept
{
    for (auto* ramp : ramps)
        *ramp = {};
}

/** Whether none of the ramps moves: each then gives its target on every read, and a
    block may read them once.
*/
inline bool rampsAtRest (std::initializer_list<const Dsp::LinearSegment*> ramps) noexcept
{
    for (const auto* ramp : ramps)
        if (ramp->isMoving() || ramp->current != ramp->target)
            return false;

    return true;
}

//==============================================================================
/** The equal-power dry/wet gains of a mix ramp through one block: they start at the
    ramp's target and are recomputed only while the mix moves.
*/
class RampedMixGains
{
public:
    explicit RampedMixGains (Dsp::LinearSegment& rampToFollow) noexcept
        : ramp (rampToFollow),
          mix (rampToFollow.target),
          gains (equalPowerGains (mix))
    {
    }

    /** Steps the ramp by one sample and returns the gains of that sample. */
    const MixGains& next() noexcept
    {
        if (const auto nextMix = ramp.take(); nextMix != mix)
        {
            mix = nextMix;
            gains = equalPowerGains (nextMix);
        }

        return gains;
    }

private:
    Dsp::LinearSegment& ramp;
    double mix;
    MixGains gains;
};

} // namespace Quorvex::CppFx::Modulation
