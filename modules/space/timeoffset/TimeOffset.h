#pragma once

#include "modules/api/ModuleSkeleton.h"
#include "modules/api/StoredValueModule.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace Quorvex::CppFx::TimeOffset
{

constexpr double maximumOffsetMs = 50.0;

/** The longest delay in samples: 50 ms at 192 kHz. Higher rates are cut to it. */
constexpr int maximumDelaySamples = 9600;

/** Left and right offset, 0 to 50 ms in steps of 0.01 ms. */
extern const CppModuleParameterRow offsetParameters[2];

/** An offset in ms as whole samples at a rate (half away from zero), before the line's
    limit of `maximumDelaySamples`.
*/
int delaySamplesForOffset (double offsetMs, double sampleRate) noexcept;

/** Length of the cross-fades and of the dry/wet ramps: 50 ms, at least 1 sample. */
int fadeSamplesForRate (double sampleRate) noexcept;

/** The line length a rate needs: a power of two above the longest delay the offset range
    reaches at that rate.
*/
int lineLengthForRate (double sampleRate) noexcept;

/** Dry/wet gain of one channel: rises from 0 to 1 over the ramp when the channel became
    delayed, falls from 1 to 0 when it became dry. `count` is the ramp steps still to go.
*/
inline double wetGainFor (bool active, int count, int rampLength) noexcept
{
    if (count <= 0)
        return active ? 1.0 : 0.0;

    const auto fraction = (double) count / (double) rampLength;
    return active ? 1.0 - fraction : fraction;
}

//==============================================================================
/** One channel's delay line with a linear cross-fade between old and new delays. */
class ChannelDelay
{
public:
    /** Sizes the line (a power of two); allocates, so not on the audio thread. */
    void setLength (int length);

    /** Clears the line and forgets the delay; allocates nothing. */
    void clear (int newFadeLength) noexcept;

    /** Reads the tap for a delay of `delaySamples`, then records `input`. */
    double process (double input, int delaySamples) noexcept;

    std::size_t getLineBytes() const noexcept { return line.capacity() * sizeof (double); }

    /** The line has been sized (setLength). */
    bool hasLine() const noexcept { return ! line.empty(); }

private:
    double read (int delaySamples) const noexcept;

    std::vector<double> line;
    int mask = 0;
    int writeIndex = 0;
    int fadeLength = 1;
    int fadeCount = 0;
    int currentDelay = -1; // -1 until the first sample
    int previousDelay = 0;
    bool written = false;
};

//==============================================================================
/** Delays the left and the right channel separately by 0 to 50 ms, in whole samples. */
class Processor final : public StoredValueModule<2>
{
public:
    Processor();

    /** Sizes the lines for the rate. */
    void prepare (double sampleRate, int maximumBlockSize) override;
    void process (double** channels, int numChannels, int numSamples) override;

    /** The longer of the two offsets. */
    double getTailLengthSeconds() const override;

    double getLeftOffsetMs() const noexcept { return values[0]; }
    double getRightOffsetMs() const noexcept { return values[1]; }

    /** Bytes held by the two delay lines. */
    std::size_t getLineBytes() const noexcept { return delays[0].getLineBytes() + delays[1].getLineBytes(); }

private:
    /** The lines already fit the rate: initialising only clears them. */
    void initialise() override;

    ChannelDelay delays[2];
    int wetRampLength = 1;
    int wetCounts[2] { 0, 0 };
    bool active[2] { false, false };
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::TimeOffset
