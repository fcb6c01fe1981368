#pragma once

#include "modules/dsp/DcBlocker.h"
#include "modules/dsp/ReferenceRate.h"
#include "modules/space/delayline/DelayTiming.h"
#include "modules/space/delayline/StereoLineStorage.h"
#include "platform/MessageThread.h"
#include "platform/RealtimeHandoff.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace Quorvex::CppFx
{

/** A pair of sample values, left and right. */
struct StereoFrame
{
    double left = 0.0, right = 0.0;

    friend StereoFrame operator* (StereoFrame a, double g) noexcept { return { a.left * g, a.right * g }; }
    friend StereoFrame operator+ (StereoFrame a, StereoFrame b) noexcept
    {
        return { a.left + b.left, a.right + b.right };
    }
};

//==============================================================================
/** Two channels of delay memory with a linearly interpolated read, holding what the
    delays in use need.

    The line reads like one that holds the longest delay (ceil(18 x rate) + 4 samples
    per channel, `getLength`): delays are clamped to that line's maximum and its read
    positions are computed as that line computes them. It stores only the newest
    samples, as many as the delays it was asked to hold need (`heldLengthFor`: the
    delay with a margin, in whole steps); samples never written read 0, as in a cleared
    line.

    A longer delay grows the line off the audio thread: `holdDelay` (audio thread, at
    the start of a block) takes a grown line when one is ready, with the history the
    old one held, and asks for a longer one when the delay comes within the margin of
    what it holds; the message thread makes it. `reserve` makes it at once, off the
    audio thread. Until a grown line arrives, a read the line cannot give is clamped to
    the longest delay it holds: the only difference a grow makes. The margin lets a
    delay that lengthens gradually (a tempo ramp) grow before it needs to clamp.
    Offline (`setGrowsOnCallingThread`), holdDelay grows the line itself, so a render
    never depends on when the message thread runs.

    Unallocated, it ignores writes and reads 0.

    Per sample: `write` the new pair, read any taps (a delay of 0 gives the pair just
    written), then `advance`.

    Threads: allocate and clear on the preparation thread, never during processing;
    holdDelay, write, reads and advance on the audio thread (never allocating, locking
    or waiting, unless growing on the calling thread); reserve on any other thread,
    also while the audio thread runs.
*/
class StereoDelayLine
{
public:
    StereoDelayLine();
    ~StereoDelayLine();

    /** Sizes the line for a rate and for holding `delayToHold` samples, and clears it.
        Allocates only when the held length changes.
    */
    void allocate (double sampleRate, double delayToHold = 0.0);

    /** Zeroes the history and puts the write position at 0. */
    void clear() noexcept;

    /** Audio thread, before the block's samples: takes a grown line when one is ready
        and makes sure a line for `delay` is on its way when this one cannot hold it
        with the margin.
    */
    void holdDelay (double delay) noexcept;

    /** Any thread but the audio thread: a line for `delay` (with the margin) is made
        now when the line holds less; the audio thread takes it at its next holdDelay.
        Does nothing while unallocated.
    */
    void reserve (double delay);

    /** Offline: holdDelay grows the line on the calling thread. Any thread: a host may
        switch to offline rendering from its audio thread while the message thread prepares. */
    void setGrowsOnCallingThread (bool shouldGrowOnCallingThread) noexcept
    {
        growsOnCallingThread.store (shouldGrowOnCallingThread, std::memory_order_relaxed);
    }

    bool isAllocated() const noexcept { return length > 0; }

    /** The length of the line this one reads like, and the longest delay it reads. */
    int getLength() const noexcept { return length; }
    int getMaximumDelay() const noexcept { return maximumDelay; }

    /** Samples per channel stored now, and the longest delay read in full from them. */
    int getHeldLength() const noexcept { return held; }
    int getHeldDelay() const noexcept { return held - 1; }

    /** True while the audio thread's request (a longer line, or freeing the one it
        replaced) waits for the message thread. */
    bool isGrowRequested() const noexcept { return growCall != nullptr && growCall->isRequested(); }

    /** True while a grown line waits for holdDelay. */
    bool isGrowPending() const noexcept { return handoff.isOffered(); }

    /** Bytes held by both channels. */
    std::size_t getMemoryBytes() const noexcept { return storage != nullptr ? storage->getMemoryBytes() : 0u; }

    /** The samples per channel of a line that holds the longest delay at a rate. */
    static int lengthForRate (double sampleRate) noexcept;

    /** Lines are stored in whole steps of this many samples; the margin is one step. */
    static constexpr int heldStep = 16384;

    /** The samples stored to hold a delay: the delay, one sample, and the margin, in
        whole steps, at most `lineLength`.
    */
    static int heldLengthFor (double delay, int lineLength) noexcept;

    void write (double l, double r) noexcept
    {
        if (length == 0)
            return;

        leftData[writeIndex] = l;
        rightData[writeIndex] = r;
    }

    void advance() noexcept
    {
        if (length == 0)
            return;

        if (++writeIndex == held)
            writeIndex = 0;

        if (++virtualIndex == length)
        {
            virtualIndex = 0;
            wrapped = true;
        }
    }

    /** One channel (0 left, 1 right) read `delay` samples back, linearly interpolated.
        The delay is clamped to [0, maximum delay]; a delay strictly between 0 and 1
        reads at 1.
    */
    double readChannel (int channel, double delay) const noexcept
    {
        if (length == 0)
            return 0.0;

        const auto position = positionFor (clampDelay (delay));
        return interpolate (channel == 0 ? leftData : rightData, position);
    }

    StereoFrame readInterpolated (double delay) const noexcept { return readClamped (clampDelay (delay)); }

    /** The delay a read of `delay` uses: clamped to [0, maximum delay], a delay strictly
        between 0 and 1 raised to 1, not a number taken as 0. Reading the result with
        readClamped gives what readInterpolated gives for `delay`; a caller reading one
        delay for many samples clamps it once.
    */
    double clampDelay (double delay) const noexcept
    {
        auto clamped = std::clamp (delay, 0.0, (double) maximumDelay);

        if (clamped > 0.0 && clamped < 1.0)
            clamped = 1.0;
        else if (! (clamped >= 0.0)) // not a number
            clamped = 0.0;

        return clamped;
    }

    /** Both channels read a delay that clampDelay returned. */
    StereoFrame readClamped (double clampedDelay) const noexcept
    {
        if (length == 0)
            return {};

        const auto position = positionFor (clampedDelay);
        return { interpolate (leftData, position), interpolate (rightData, position) };
    }

    /** For each pair of a block in turn: write it, read both channels at a delay that
        clampDelay returned, then advance; the same values as those calls. */
    void writeReadBlock (const double* inLeft, const double* inRight, double* outLeft, double* outRight, int numSamples,
                         double clampedDelay) noexcept;

private:
    struct ReadPosition
    {
        int index0, index1;
        double fraction;
    };

    /** The stored samples: `held` per channel and one more that stays 0, which reads
        stand in for samples never written. */
    using Storage = StereoLineStorage;
    static constexpr int silentSamples = 1;

    /** Where a clamped delay reads. */
    ReadPosition positionFor (double delay) const noexcept
    {
        // The position the line of full length reads, and how many samples back it is:
        // with 0 <= d <= length - 2, the age lies in [0, length - 1) without wrapping.
        const auto position = (double) virtualIndex - delay;
        const auto whole = std::floor (position);
        const auto age = virtualIndex - (int) whole;
        const auto fraction = position - whole;

        if (age >= held)
            return positionBeyondHeld (age, fraction);

        auto index0 = writeIndex - age;

        if (index0 < 0)
            index0 += held;

        const auto index1 = index0 + 1 == held ? 0 : index0 + 1;
        return { index0, index1, fraction };
    }

    ReadPosition positionBeyondHeld (int age, double fraction) const noexcept;

    static double interpolate (const double* data, ReadPosition position) noexcept
    {
        const auto earlier = data[position.index0];

        if (position.fraction == 0.0)
            return earlier;

        return earlier + position.fraction * (data[position.index1] - earlier);
    }

    void install (std::unique_ptr<Storage>) noexcept;
    void refreshPointers() noexcept;
    void takeGrownLine() noexcept;
    void growTo (int heldLength);
    void growLocked (int heldLength);

    std::unique_ptr<Storage> storage; // the audio thread's
    double* leftData = nullptr;
    double* rightData = nullptr;
    int held = 0;
    int writeIndex = 0;
    int virtualIndex = 0;
    bool wrapped = false; // the full length written since clear
    int length = 0;
    int maximumDelay = 0;
    std::atomic<bool> growsOnCallingThread { false };

    // Growing: growers make lines under growMutex (never taken by the audio thread)
    // and hand them over through the handoff.
    Platform::RealtimeHandoff<Storage> handoff;
    std::mutex growMutex;
    int largestMade = 0;                 // under growMutex
    int growersLength = 0;               // the full length, under growMutex
    std::atomic<int> wantedLength { 0 }; // asked for by the audio thread
    std::unique_ptr<Platform::DeferredCall> growCall;
};

//==============================================================================
/** What the growers of an echo module's line know of its timing: the time, note and
    sync values last set off the audio thread, the tempo the audio thread last had and
    the prepared rate. A value set off the audio thread reserves the line for the delay
    they give before the value reaches the audio thread, so that it plays at once.

    Threads: setValues and setRate on the preparation thread; setTempo on the audio
    thread (never waits); reserve on any other thread.
*/
class EchoLineReservation
{
public:
    enum Value : int
    {
        time = 0,
        beats,
        sync
    };

    void setValues (double syncValue, double timeMs, double beatsValue) noexcept
    {
        values[sync] = syncValue;
        values[time] = timeMs;
        values[beats] = beatsValue;
    }

    void setRate (double sampleRate) noexcept { rate = sampleRate; }
    void setTempo (double bpm) noexcept { tempo.store (bpm, std::memory_order_relaxed); }

    /** The delay, in samples, of the values with one of them replaced. */
    double delayWith (Value which, double value) const noexcept
    {
        double v[3] { values[0].load(), values[1].load(), values[2].load() };
        v[which] = value;
        return DelayTiming::targetDelaySamples (DelayTiming::nominalDelayMs (v[sync], v[time], v[beats], tempo.load()),
                                                rate.load());
    }

    /** Takes a value set off the audio thread and has the line hold the delay it gives. */
    void reserve (StereoDelayLine& line, Value which, double value)
    {
        line.reserve (delayWith (which, value));
        values[which] = value;
    }

    /** reserve() for a module parameter, when its index is the time, beats or sync index
        of the module's table; any other parameter reserves nothing. */
    void reserveForParameter (StereoDelayLine& line, int index, double value, int timeIndex, int beatsIndex,
                              int syncIndex)
    {
        if (index == timeIndex)
            reserve (line, time, value);
        else if (index == beatsIndex)
            reserve (line, beats, value);
        else if (index == syncIndex)
            reserve (line, sync, value);
    }

private:
    std::atomic<double> values[3] {};
    std::atomic<double> tempo { DelayTiming::defaultTempo };
    std::atomic<double> rate { 44100.0 };
};

//==============================================================================
/** The DC blocker of the write path (its pole at 0.9997 at 44.1 kHz, about 2.1 Hz at
    every rate). Results below 1e-20 in magnitude are flushed to 0 so that a decaying loop
    never turns denormal.
*/
inline double blockWritePathDc (Dsp::DcBlocker& blocker, double x, double pole) noexcept
{
    return blocker.processFlushingOutput (x, 1.0e-20, pole);
}

/** What enters the line: the feedback pair computed on the previous sample, DC-blocked
    and clamped to +-20. The pair is one sample late, which the delay target accounts for.
*/
struct DelayWritePath
{
    StereoFrame feedback;
    Dsp::DcBlocker blockerLeft, blockerRight;
    double pole = Dsp::DcBlocker::defaultPole;

    /** The blockers' pole for a rate. */
    void setRate (double sampleRate) noexcept
    {
        pole = Dsp::ReferenceRate::pole (Dsp::DcBlocker::defaultPole, sampleRate);
    }

    void writeInto (StereoDelayLine& line) noexcept
    {
        const auto blockedLeft = blockWritePathDc (blockerLeft, feedback.left, pole);
        const auto blockedRight = blockWritePathDc (blockerRight, feedback.right, pole);
        line.write (std::clamp (blockedLeft, -DelayTiming::writeLimit, DelayTiming::writeLimit),
                    std::clamp (blockedRight, -DelayTiming::writeLimit, DelayTiming::writeLimit));
    }

    void clear() noexcept
    {
        feedback = {};
        blockerLeft.clear();
        blockerRight.clear();
    }
};

//==============================================================================
/** Moves a tap to a new delay without clicks: an equal-power cross-fade from the old
    delay to the new one, 2048 samples at 44.1 kHz (46 ms at every rate). A new target that
    arrives during a fade waits until the fade has ended.
*/
class DelayCleanSwitch
{
public:
    static constexpr int fadeSamplesAt44k = 2048;

    /** The fade's length for a rate (at least 1 sample). */
    void setRate (double sampleRate) noexcept
    {
        fadeSamples = std::max (1, Dsp::ReferenceRate::wholeSamples (fadeSamplesAt44k, sampleRate));
    }

    int getFadeSamples() const noexcept { return fadeSamples; }

    /** One sample's tap toward the target D. `read` maps a delay in samples to a tap
        value (a double or a StereoFrame).
    */
    template <typename Read> auto next (double target, Read&& read) noexcept
    {
        if (! switching)
        {
            if (currentDelay == target)
                return read (currentDelay);

            targetDelay = target;
            count = 0;
            switching = true;
        }

        const auto theta =
            std::clamp ((double) count / (double) fadeSamples, 0.0, 1.0) * juce::MathConstants<double>::halfPi;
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

    void clear() noexcept { setImmediately (0.0); }

    bool isSwitching() const noexcept { return switching; }
    double getCurrentDelay() const noexcept { return currentDelay; }
    double getTargetDelay() const noexcept { return targetDelay; }

private:

    double currentDelay = 0.0, targetDelay = 0.0;
    int count = 0, fadeSamples = fadeSamplesAt44k;
    bool switching = false;
};

} // namespace Quorvex::CppFx
