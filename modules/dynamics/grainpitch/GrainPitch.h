#pragma once

#include "modules/api/StoredValueModule.h"
#include "modules/dsp/Ramps.h"

#include <cmath>
#include <memory>
#include <vector>

namespace Quorvex::CppFx::GrainPitch
{

enum ParameterIndex
{
    pitchIndex,
    pitchWindowIndex,
    noteLockIndex,
    mixIndex,
    numParameters
};

extern const CppModuleParameterRow parameterRows[numParameters];

/** Glide times of the sweep rate, the sweep length and the mix. */
constexpr double rateRampMs = 50.0;
constexpr double windowRampMs = 750.0;
constexpr double mixRampMs = 10.0;


/** The sweep rate, in sweeps per second, that shifts by `semitones` with a sweep of
    `windowMs`: the tap's delay then changes by 1 - 2^(semitones / 12) samples per
    sample. A rising pitch gives a negative rate (a shrinking delay).
*/
inline double sweepRateForPitch (double semitones, double windowMs) noexcept
{
    return (1.0 - std::exp2 (semitones / 12.0)) * 1000.0 / std::max (windowMs, 1.0);
}

/** The longest delay a tap may read: one second, and at least 2 samples. */
inline int maximumDelayForRate (double sampleRate) noexcept
{
    const auto samples = (int) std::floor (sampleRate);
    return samples < 3 ? 2 : samples;
}

/** The smallest power of two holding `maximumDelay` samples. */
inline int bufferLengthForDelay (int maximumDelay) noexcept
{
    int length = 1;

    while (length < maximumDelay)
        length <<= 1;

    return length;
}

/** The parabolic grain window over a sweep position in [0, 1]: 0 at both ends, 1 in the
    middle.
*/
inline double grainWindow (double phase) noexcept
{
    const auto centred = 2.0 * (phase - 0.5);
    return std::clamp (1.0 - centred * centred, 0.0, 1.0);
}

/** Where a tap reads in a delay buffer: an index and the fraction towards the next one. */
struct TapPosition
{
    int index;
    double fraction;
};

/** The position `delay` samples behind `writeIndex` in a buffer of `bufferLength` samples,
    the delay clamped to [minimumDelay, maximumDelay] (at most the buffer length).
*/
inline TapPosition tapPosition (double delay, double minimumDelay, double maximumDelay, int writeIndex,
                                int bufferLength) noexcept
{
    delay = std::clamp (delay, minimumDelay, maximumDelay);

    // Never negative (the delay is at most the buffer length): truncation is the floor.
    const auto position = (double) (writeIndex + bufferLength) - delay;
    const auto index = (int) position;
    return { index, position - (double) index };
}

/** A buffer of a power-of-two length at a tap position, linearly interpolated. */
inline double readDelayed (const double* buffer, int mask, TapPosition tap) noexcept
{
    const auto a = buffer[tap.index & mask];
    const auto b = buffer[(tap.index + 1) & mask];
    return a + tap.fraction * (b - a);
}

/** Equal-power dry and wet gains of a mix fraction; exactly 0 dry at 1 and 0 wet at 0. */
struct MixGains
{
    double dry, wet;
};

inline MixGains mixGainsFor (double mix) noexcept
{
    const auto clamped = std::clamp (mix, 0.0, 1.0);
    return { mix >= 1.0 ? 0.0 : std::cos (clamped * juce::MathConstants<double>::halfPi),
             mix <= 0.0 ? 0.0 : std::sin (clamped * juce::MathConstants<double>::halfPi) };
}

/** The step count of a glide of `milliseconds` at a rate: ms x rate / 1000, not rounded,
    at least 1. The glides are `Dsp::LinearSegment`s read with `take` (a read gives the
    value before the step); the last step lands exactly on the target.
*/
inline double glideSteps (double milliseconds, double sampleRate) noexcept
{
    return std::max (milliseconds * sampleRate / 1000.0, 1.0);
}

//==============================================================================
/** A delay-line pitch shifter. The input runs into a one-second buffer; two taps sweep
    their delay across the pitch window at a rate set by the shift, half a sweep apart,
    each faded by a parabolic window, so one is near full level while the other jumps
    back. Pitch in semitones (±24), optionally locked to whole semitones; the mix blends
    at equal power.

    Unprepared, the module leaves the audio untouched. Parameter changes apply at once
    until the first block after prepare, then glide (rate 50 ms, window 750 ms, mix 10 ms).
*/
class Processor final : public StoredValueModule<numParameters>
{
public:
    Processor() noexcept;

    /** Allocates the buffers; a rate below 1 is taken as 1. */
    void prepare (double sampleRate, int maximumBlockSize) override;
    void process (double** channels, int numChannels, int numSamples) override;
    /** process's work, run in the build Dsp::runInChosenBuild chooses (plain or AVX2). */
    void processPlain (double** channels, int numChannels, int numSamples);

    double getLockedPitch() const noexcept { return lockedPitch; }
    double getPhase() const noexcept { return phase; }
    int getBufferLength() const noexcept { return bufferLength; }
    int getMaximumDelay() const noexcept { return maximumDelay; }
    const Dsp::LinearSegment& getRateRamp() const noexcept { return rateRamp; }
    const Dsp::LinearSegment& getWindowRamp() const noexcept { return windowRamp; }
    const Dsp::LinearSegment& getMixRamp() const noexcept { return mixRamp; }

    /** Pitch shift, in semitones, that the sweep is heading for. */
    double getEffectivePitch() const noexcept;

private:
    /** Processing never initialises by itself: unprepared, or after a reset, the audio
        passes untouched.
    */
    void initialise() override;
    void parameterChanged (int index, double value, double previous) override;

    double sweepRate() const noexcept { return sweepRateForPitch (getEffectivePitch(), values[pitchWindowIndex]); }
    double windowSamples() const noexcept { return values[pitchWindowIndex] * sampleRate / 1000.0; }
    void setRampTarget (Dsp::LinearSegment& ramp, double value, double rampMilliseconds) noexcept;

    double lockedPitch = 0.0;

    std::vector<double> leftBuffer, rightBuffer;
    int bufferLength = 0, mask = 0, maximumDelay = 0;
    int writeIndex = 0;
    bool hasWritten = false; // reads keep at least 1 sample behind from the first write on

    Dsp::LinearSegment rateRamp, windowRamp, mixRamp;
    double phase = 0.0;
    double previousDelay1 = -1.0, previousDelay2 = -1.0;
    bool running = false;
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::GrainPitch
