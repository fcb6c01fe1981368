#pragma once

#include "modules/dsp/DcBlocker.h"
#include "modules/space/delayline/DelayTiming.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace Quorvex::CppFx
{

/** A pair of sample values, left and right. */
struct StereoFrame
{
    double left = 0.0, right = 0.0;

    friend StereoFrame operator* (StereoFrame a, double g) noexcept  { return { a.left * g, a.right * g }; }
    friend StereoFrame operator+ (StereoFrame a, StereoFrame b) noexcept { return { a.left + b.left, a.right + b.right }; }
};

//==============================================================================
/** Two channels of delay memory with a linearly interpolated read.

    The line holds exactly the history the longest delay needs (ceil(18 x rate) + 4
    samples per channel) and wraps its indices with a compare. Unallocated, it ignores
    writes and reads 0.

    Per sample: `write` the new pair, read any taps (a delay of 0 gives the pair just
    written), then `advance`.
*/
class StereoDelayLine
{
public:
    /** Sizes the line for the longest delay at a rate and clears it. Allocates only when
        the length changes.
    */
    void allocate (double sampleRate);

    /** Zeroes the history and puts the write index at 0. */
    void clear() noexcept;

    bool isAllocated() const noexcept      { return length > 0; }
    int getLength() const noexcept         { return length; }
    int getMaximumDelay() const noexcept   { return maximumDelay; }

    /** Bytes held by both channels. */
    std::size_t getMemoryBytes() const noexcept { return (left.capacity() + right.capacity()) * sizeof (double); }

    /** The samples per channel a line sized for a rate holds. */
    static int lengthForRate (double sampleRate) noexcept;

    void write (double l, double r) noexcept
    {
        if (length == 0)
            return;

        left[(size_t) writeIndex] = l;
        right[(size_t) writeIndex] = r;
    }

    void advance() noexcept
    {
        if (length != 0 && ++writeIndex == length)
            writeIndex = 0;
    }

    /** One channel (0 left, 1 right) read `delay` samples back, linearly interpolated.
        The delay is clamped to [0, maximum delay]; a delay strictly between 0 and 1
        reads at 1.
    */
    double readChannel (int channel, double delay) const noexcept
    {
        if (length == 0)
            return 0.0;

        const auto position = positionFor (delay);
        return interpolate (channel == 0 ? left.data() : right.data(), position);
    }

    StereoFrame readInterpolated (double delay) const noexcept
    {
        if (length == 0)
            return {};

        const auto position = positionFor (delay);
        return { interpolate (left.data(), position), interpolate (right.data(), position) };
    }

private:
    struct ReadPosition { int index0, index1; double fraction; };

    ReadPosition positionFor (double delay) const noexcept
    {
        auto d = std::clamp (delay, 0.0, (double) maximumDelay);

        if (d > 0.0 && d < 1.0)
            d = 1.0;
        else if (! (d >= 0.0))   // not a number
            d = 0.0;

        const auto p = (double) writeIndex - d;
        const auto k = std::floor (p);
        auto index0 = (int) k;

        if (index0 < 0)
            index0 += length;

        const auto index1 = index0 + 1 == length ? 0 : index0 + 1;
        return { index0, index1, p - k };
    }

    static double interpolate (const double* data, ReadPosition position) noexcept
    {
        const auto v = data[position.index0];

        if (position.fraction == 0.0)
            return v;

        return v + position.fraction * (data[position.index1] - v);
    }

    std::vector<double> left, right;
    int writeIndex = 0;
    int length = 0;
    int maximumDelay = 0;
};

//==============================================================================
/** The DC blocker of the write path (its pole at 0.9997). Results below 1e-20 in
    magnitude are flushed to 0 so that a decaying loop never turns denormal.
*/
inline double blockWritePathDc (Dsp::DcBlocker& blocker, double x) noexcept
{
    return blocker.processFlushingOutput (x, 1.0e-20);
}

/** What enters the line: the feedback pair computed on the previous sample, DC-blocked
    and clamped to +-20. The pair is one sample late, which the delay target accounts for.
*/
struct DelayWritePath
{
    StereoFrame feedback;
    Dsp::DcBlocker blockerLeft, blockerRight;

    void writeInto (StereoDelayLine& line) noexcept
    {
        const auto l = blockWritePathDc (blockerLeft, feedback.left);
        const auto r = blockWritePathDc (blockerRight, feedback.right);
        line.write (std::clamp (l, -DelayTiming::writeLimit, DelayTiming::writeLimit),
                    std::clamp (r, -DelayTiming::writeLimit, DelayTiming::writeLimit));
    }

    void clear() noexcept
    {
        feedback = {};
        blockerLeft.clear();
        blockerRight.clear();
    }
};

//==============================================================================
/** Moves a tap to a new delay without clicks: a 2048-sample equal-power cross-fade from
    the old delay to the new one. A new target that arrives during a fade waits until
    the fade has ended.
*/
class DelayCleanSwitch
{
public:
    static constexpr int fadeSamples = 2048;

    /** One sample's tap toward the target D. `read` maps a delay in samples to a tap
        value (a double or a StereoFrame).
    */
    template <typename Read>
    auto next (double target, Read&& read) noexcept
    {
        if (! switching)
        {
            if (currentDelay == target)
                return read (currentDelay);

            targetDelay = target;
            count = 0;
            switching = true;
        }

        const auto theta = std::clamp ((double) count / (double) fadeSamples, 0.0, 1.0) * juce::MathConstants<double>::halfPi;
        const auto tap = read (currentDelay) * std::cos (theta) + read (targetDelay) * std::sin (theta);

        if (count++ >= fadeSamples - 1)
        {
            currentDelay = targetDelay;
            switching = false;
            count = 0;
        }

        return tap;
    }

    /** Settles on a delay at once. */
    void setImmediately (double delay) noexcept
    {
        currentDelay = targetDelay = delay;
        switching = false;
        count = 0;
    }

    void clear() noexcept   { setImmediately (0.0); }

    bool isSwitching() const noexcept       { return switching; }
    double getCurrentDelay() const noexcept { return currentDelay; }
    double getTargetDelay() const noexcept  { return targetDelay; }

private:

    double currentDelay = 0.0, targetDelay = 0.0;
    int count = 0;
    bool switching = false;
};

} // namespace Quorvex::CppFx
