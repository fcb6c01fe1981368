#pragma once

#include "modules/api/ModuleSkeleton.h"
#include "modules/api/TableModule.h"
#include "modules/dsp/OnePole.h"
#include "modules/space/delayline/StereoDelayLine.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace Quorvex::CppFx::Trevane
{

enum ParameterIndex
{
    decayIndex,
    mixIndex,
    dampingIndex,
    preDelayTimeIndex,
    preDelayBeatsIndex,
    sizeIndex,
    diffusionIndex,
    preDelaySyncIndex,
    numParameters
};

extern const CppModuleParameterRow trevaneParameters[numParameters];

//==============================================================================
// Design functions.

/** Decay % -> loop gain 0.05..0.99. */
inline double loopGainForDecay (double decay) noexcept
{
    return std::clamp (std::clamp (decay / 100.0, 0.0, 1.0) * 0.94 + 0.05, 0.05, 0.99);
}

/** Damping % -> the cut-off of every low-pass: 12 kHz at 0 %, 300 Hz at 100 %. */
inline double cutoffForDamping (double damping) noexcept
{
    return 12000.0 - 11700.0 * std::pow (std::clamp (damping / 100.0, 0.0, 1.0), 0.333333);
}

/** Size % -> the factor of every tank delay, 0.147..0.547. */
inline double sizeFactorForSize (double size) noexcept { return std::clamp (size / 100.0, 0.0, 1.0) * 0.4 + 0.147; }

/** Pre-delay in ms: the free time, or with sync on a fraction of a bar. */
double preDelayMilliseconds (double timeMs, double beats, double sync, double tempo, int numerator,
                             int denominator) noexcept;

/** Tank delays in ms at size factor 1: delay A, delay B, all-pass, delay E; per half. */
constexpr double tankMilliseconds[2][4] { { 22.58, 149.6, 60.48, 125.0 }, { 30.51, 141.7, 89.24, 125.0 } };

/** One output tap: which half, which of its signals, the sign and the multiple of the tap unit. */
enum class TankSignal
{
    aTap,
    bTap,
    allpass,
    output
};
struct OutputTap
{
    int half;
    TankSignal signal;
    double sign;
    double multiple;
};

constexpr std::array<OutputTap, 14> outputTaps { {
    { 0, TankSignal::aTap, 1, 160 },
    { 0, TankSignal::output, 1, 25 },
    { 0, TankSignal::aTap, 1, 110 },
    { 1, TankSignal::output, -1, 75 },
    { 1, TankSignal::allpass, -1, 80 },
    { 1, TankSignal::bTap, -1, 69 },
    { 0, TankSignal::allpass, -1, 50 },
    { 1, TankSignal::aTap, 1, 135 },
    { 1, TankSignal::aTap, 1, 110 },
    { 1, TankSignal::output, 1, 3 },
    { 1, TankSignal::allpass, -1, 55 },
    { 0, TankSignal::bTap, -1, 35 },
    { 0, TankSignal::allpass, -1, 27 },
    { 0, TankSignal::output, -1, 52 },
} };

/** The longest pre-delay, in samples at 44.1 kHz (2.18 s, as long at every rate). */
constexpr double preDelayMaximumSamples = 96000.0;

/** The samples each tank loop's feedback ring holds at a rate: 512 at 48 kHz, in
    proportion at other rates (at least 1). The loops' recirculation time, and so the
    plate's sound, is the same whatever block size the host processes with. */
inline int feedbackLengthForRate (double sampleRate) noexcept
{
    return std::max (1, (int) std::lround (512.0 * sampleRate / 48000.0));
}

//==============================================================================
/** A power-of-two ring with an interpolated read at a fractional delay.

    Positions run through `size` samples and reads are clamped to `maximumDelay`; the ring
    in memory may be shorter, a power of two that holds the delays actually read. */
class DelayLine
{
public:
    /** Sized for a number of milliseconds at a rate; the ring holds `heldMilliseconds`
        when that is shorter. */
    void prepare (double milliseconds, double sampleRate, double heldMilliseconds = -1.0);
    void prepareFixed (int size, int maximumDelay, int ringSize = 0);
    void clear() noexcept;

    /** Linear interpolation at a delay clamped to [1, maximum] (to [0, maximum] before the
        first write). The read position never goes below 0 (the maximum fits the ring), so
        truncating it is its floor. */
    double read (double delay) const noexcept
    {
        if (size == 0)
            return 0.0;

        delay = std::clamp (delay, written ? 1.0 : 0.0, (double) maximumDelay);
        const auto position = (double) (writeIndex + size) - delay;
        const auto whole = (int) position;
        const auto* data = buffer.data();
        const auto a = data[whole & ringMask];
        return a + (position - (double) whole) * (data[(whole + 1) & ringMask] - a);
    }

    void write (double x) noexcept
    {
        if (size == 0)
            return;

        buffer[(size_t) (writeIndex & ringMask)] = x;
        writeIndex = (writeIndex + 1) & mask;
        written = true;
    }

    /** Reads of consecutive samples at one delay that fall on consecutive slots of the
        ring, all at one fraction: the first read's slot, the fraction and how many. */
    struct Run
    {
        int slot = 0, length = 0;
        double fraction = 0.0;
    };

    /** For each sample in turn, read (delay) into the output, then write the input: the
        same values as those calls. */
    void readThenWriteBlock (double delay, const double* input, double* output, int numSamples) noexcept
    {
        readThenWrite<false> (delay, input, output, numSamples, 1.0);
    }

    /** readThenWriteBlock, adding each value read times `sign` to the sums instead. */
    void readThenWriteAddingBlock (double delay, double sign, const double* input, double* sums,
                                   int numSamples) noexcept
    {
        readThenWrite<true> (delay, input, sums, numSamples, sign);
    }

    /** The delay the reads of a written line use. */
    double clampWrittenDelay (double delay) const noexcept
    {
        return std::clamp (delay, 1.0, (double) std::max (maximumDelay, 1));
    }

    /** The longest run (of at most `numSamples`) the reads of the next samples form at `d`
        (a delay clampWrittenDelay returned) when each sample's read comes before its write:
        the reads lie before the writes of those samples and off the slots they write, the
        write position does not wrap, the second read of the last sample lies before the
        ring's end, and the read positions share one binade. Positions a whole number of
        samples apart in one binade round alike, so each reads at the first one's fraction,
        one slot further on, as read finds. A length of 0 when the next sample must be read
        on its own. Lines of one size written in step read from the same slots. */
    Run locateRun (double delay, int numSamples) const noexcept
    {
        Run run;

        if (! written || size == 0)
            return run;

        auto length = std::min ({ numSamples, (int) delay - 1, mask + 1 - writeIndex });

        while (length > 0 && ! (delay <= (double) (ringMask - length)))
            length = std::min (length - 1, (int) ((double) ringMask - delay));

        if (length <= 0)
            return run;

        const auto first = (double) (writeIndex + size) - delay;
        const auto k = (int) first;
        run.slot = k & ringMask;
        length = std::min (length, ringMask - run.slot);

        while (length > 1 && exponentBits (first) != exponentBits ((double) (writeIndex + length - 1 + size) - delay))
            length /= 2;

        run.length = length;
        run.fraction = first - (double) k;
        return run;
    }

    /** The interpolated reads of a run, into the output or (adding) added times `sign` to it. */
    template <bool adding = false> void readRun (const Run& run, double* output, double sign = 1.0) const noexcept
    {
        const auto* data = buffer.data() + run.slot;
        const auto fraction = run.fraction;
        const auto fractions = _mm_set1_pd (fraction), signs = _mm_set1_pd (sign);
        const auto numSamples = run.length;
        int n = 0;

        for (; n + 2 <= numSamples; n += 2)
        {
            const auto a = _mm_loadu_pd (data + n);
            const auto value = _mm_add_pd (a, _mm_mul_pd (fractions, _mm_sub_pd (_mm_loadu_pd (data + n + 1), a)));

            if constexpr (adding)
                _mm_storeu_pd (output + n, _mm_add_pd (_mm_loadu_pd (output + n), _mm_mul_pd (signs, value)));
            else
                _mm_storeu_pd (output + n, value);
        }

        for (; n < numSamples; ++n)
        {
            const auto a = data[n];
            const auto value = a + fraction * (data[n + 1] - a);

            if constexpr (adding)
                output[n] += sign * value;
            else
                output[n] = value;
        }
    }

    void writeBlock (const double* input, int numSamples) noexcept
    {
        if (size == 0)
            return;

        auto writePosition = writeIndex;

        for (int n = 0; n < numSamples;)
        {
            const auto at = writePosition & ringMask;
            const auto length = std::min (numSamples - n, ringMask + 1 - at);
            std::copy (input + n, input + n + length, buffer.data() + at);
            n += length;
            writePosition = (writePosition + length) & mask;
        }

        writeIndex = writePosition;
        written = written || numSamples > 0;
    }

    /** True when this line and `other` have one size and write position. */
    bool isInStepWith (const DelayLine& other) const noexcept
    {
        return size == other.size && ringMask == other.ringMask && writeIndex == other.writeIndex
            && written == other.written && maximumDelay == other.maximumDelay;
    }

    int getMaximumDelay() const noexcept { return maximumDelay; }
    std::size_t getBytes() const noexcept { return buffer.capacity() * sizeof (double); }

private:
    template <bool adding>
    void readThenWrite (double delay, const double* input, double* output, int numSamples, double sign) noexcept
    {
        const auto clampedDelay = clampWrittenDelay (delay);

        for (int n = 0; n < numSamples;)
        {
            const auto run = locateRun (clampedDelay, numSamples - n);

            if (run.length > 0)
            {
                readRun<adding> (run, output + n, sign);
                writeBlock (input + n, run.length);
                n += run.length;
                continue;
            }

            const auto value = read (delay);
            write (input[n]);

            if constexpr (adding)
                output[n] += sign * value;
            else
                output[n] = value;

            ++n;
        }
    }

    /** The sign and exponent of a double: equal for two positions in one binade. */
    static std::uint64_t exponentBits (double x) noexcept
    {
        std::uint64_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits >> 52;
    }

    std::vector<double> buffer;
    int writeIndex = 0, size = 0, mask = 0, ringMask = 0, maximumDelay = 0;
    bool written = false;
};

/** A line whose delay changes cross-fade linearly from the old tap to the new one. */
class FadingDelayLine
{
public:
    void prepareFixed (int size, int maximumDelay, int fadeSamples);
    void prepare (double milliseconds, double sampleRate, int fadeSamples);
    void clear() noexcept;

    double read (double delay) noexcept;
    void write (double x) noexcept { line.write (x); }

    /** For each sample in turn, read (delay) into the output, then write the input. */
    void readThenWriteBlock (double delay, const double* input, double* output, int numSamples) noexcept;

    std::size_t getBytes() const noexcept { return line.getBytes(); }

private:
    DelayLine line;
    int fadeLength = 0, fadeCount = 0;
    double currentDelay = -1.0, previousDelay = 0.0;
};

/** The stereo pre-delay: a line that holds what the pre-delay needs and grows off the
    audio thread for a longer one (reading clamped to what it holds until the grown line
    arrives), and whose delay changes cross-fade linearly from the old tap to the new one.
    Delays are clamped to [0, preDelayMaximumSamples at the rate]; a delay below one sample
    reads one sample back (the sample before the first write reads 0).

    Threads: prepare and release on the preparation thread; holdDelay and process on the
    audio thread (never allocating, locking or waiting, unless growing on the calling
    thread); reserve on any other thread. */
class PreDelay
{
public:
    /** Makes the line (the first time) for the rate and for holding `delayToHold`, and
        clears it. */
    void prepare (double sampleRate, double delayToHold, int fadeSamples);

    /** Frees the line: process does nothing until the next prepare. */
    void release() noexcept { line.reset(); }

    void clear() noexcept;

    /** Audio thread, before a block: takes a grown line when one is ready and asks for a
        longer one when this one cannot hold `delay`. */
    void holdDelay (double delay) noexcept;

    /** Any thread but the audio thread: has a line that holds `delay` made now. */
    void reserve (double delay);

    /** Any thread: offline, holdDelay grows the line on the calling thread (from the next
        holdDelay on). */
    void setGrowsOnCallingThread (bool shouldGrow) noexcept;

    /** Writes the pair and returns it delayed. */
    StereoFrame process (double left, double right, double delay) noexcept;

    /** process for each pair of a block, from the inputs into the outputs. */
    void processBlock (const double* inLeft, const double* inRight, double* outLeft, double* outRight, int numSamples,
                       double delay) noexcept;

    std::size_t getBytes() const noexcept { return line != nullptr ? line->getMemoryBytes() : 0u; }
    int getHeldDelay() const noexcept { return line != nullptr ? line->getHeldDelay() : 0; }
    bool isGrowRequested() const noexcept { return line != nullptr && line->isGrowRequested(); }
    bool isGrowPending() const noexcept { return line != nullptr && line->isGrowPending(); }

private:
    double clampDelay (double delay) const noexcept
    {
        return std::clamp (delay, 0.0, maximumDelay.load (std::memory_order_relaxed));
    }
    StereoFrame readAt (double delay) const noexcept { return line->readInterpolated (std::max (delay, 1.0)); }

    std::unique_ptr<StereoDelayLine> line;
    std::atomic<bool> growsOnCallingThread { false }; // handed to the line by holdDelay
    int fadeLength = 0, fadeCount = 0;
    double currentDelay = -1.0, previousDelay = 0.0;
    std::atomic<double> maximumDelay { preDelayMaximumSamples }; // at the prepared rate (read by reserve too)
};

/** What the pre-delay's grower knows of its settings: the time, note and sync values last
    set off the audio thread, the tempo and time signature the audio thread last had and
    the prepared rate. Threads: set on the preparation and audio threads (never waiting),
    read on any. */
class PreDelayReservation
{
public:
    void setValues (double timeMs, double beats, double sync) noexcept;
    void setTiming (double tempo, int numerator, int denominator) noexcept;
    void setRate (double sampleRate) noexcept { rate.store (sampleRate, std::memory_order_relaxed); }

    /** The pre-delay in samples with the value of parameter `index` (time, beats or sync)
        replaced, and takes the value; another index gives a negative value. */
    double takeValue (int index, double value) noexcept;

private:
    std::atomic<double> values[numParameters] {};
    std::atomic<double> tempo { 120.0 }, rate { 44100.0 };
    std::atomic<int> numerator { 4 }, denominator { 4 };
};

struct Allpass
{
    DelayLine inputHistory, outputHistory;

    void prepare (double milliseconds, double sampleRate);
    void clear() noexcept;
    double process (double x, double gain, double delay) noexcept;

    /** process for each sample of a block, in place. */
    void processBlock (double* samples, int numSamples, double gain, double delay) noexcept;

    /** processBlock on two all-passes of one design, one block each. */
    static void processBlockPair (Allpass& first, Allpass& second, double* firstSamples, double* secondSamples,
                                  int numSamples, double gain, double delay) noexcept;
};

struct TankHalf
{
    DelayLine a, b;
    double dampingState = 0.0;
    Allpass allpass;
    FadingDelayLine e;
    std::vector<double> feedback;

    struct Signals
    {
        double aTap, bTap, allpass, output;
    };

    void prepare (double sampleRate);
    void clear() noexcept;
    Signals process (double input, double gain, double damping, const double* delays, int ringIndex) noexcept;

    /** process for each sample of a block of at most 64 samples that runs from
        `ringIndex` to at most the ring's end (so every sample reads what the ring held
        before the block); each signal goes to its own array. */
    void processBlock (const double* input, double gain, double damping, const double* delays, int ringIndex,
                       int numSamples, double* aTap, double* bTap, double* allpassOut, double* output) noexcept;
};

/** All the plate's processing state; reset replaces it as a whole. */
struct PlateState
{
    double inputStateLeft = 0.0, inputStateRight = 0.0;
    std::array<Allpass, 4> diffusersLeft, diffusersRight;
    std::array<double, 4> diffuserDelays {};
    std::array<TankHalf, 2> tank;
    std::array<DelayLine, 14> tapLines;
    std::array<double, 14> tapDelays {};
    int ringIndex = 0;

    Dsp::ParameterRamp decay, damping, diffusion, size, mix;
    std::array<double, numParameters> parameters {};

    double tempo = 120.0;
    int numerator = 4, denominator = 4;
    double sampleRate = defaultModuleSampleRate;

    // Coefficients and the values they were computed from.
    struct Cache
    {
        double decay = -1, damping = -1, diffusion = -1, size = -1, mix = -1;
    } cache;
    bool cacheValid = false, prepared = false;
    double loopGain = 0.0, cutoff = -1.0, coefficient = 0.0, cosMix = 1.0, sinMix = 0.0;
    double tankDelays[2][4] {};

    PlateState() noexcept;
};

//==============================================================================
/** "Trevane": a plate reverb. Pre-delay -> a one-pole low-pass and four all-pass
    diffusers per channel -> two independent tank loops (one per input channel) ->
    seven signed output taps per side -> an equal-power dry/wet blend.

    Each loop closes through a feedback ring of a fixed duration (feedbackLengthForRate),
    whatever the block size: a bounce at any block size sounds as it played.

    Unprepared (before the first prepare, or after reset) the module passes audio through
    untouched: its lines are sized only in prepare.
*/
class Processor final : public TableModule
{
public:
    Processor() noexcept;

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    void setParameter (int index, float value) override;

    /** A longer pre-delay set off the audio thread grows the pre-delay line here, before
        the value reaches the audio thread. */
    void reserveForParameter (int index, float value) override;

    /** Offline, a line the pre-delay outgrows grows on the processing thread. */
    void setNonRealtime (bool isNonRealtime) override { preDelay.setGrowsOnCallingThread (isNonRealtime); }

    bool getParameterInfo (int index, CppModuleParameterInfo* info) const override;
    void process (double** channels, int numChannels, int numSamples) override;
    void processWithPosition (double** channels, int numChannels, int numSamples,
                              const CppModuleTimeInfo* position) override;

    /** How long the plate rings after its input stops, down by 60 dB: the pre-delay and
        the reverberation time of the longer tank loop (its delays, its feedback ring, the
        loop gain once per pass; a tenth more for the damping's slower low
        end), plus a little for the diffusers and taps. 0 at 0 % mix. */
    double getTailLengthSeconds() const override;

    double getParameterValue (int index) const noexcept
    {
        return index >= 0 && index < numParameters ? state.parameters[(size_t) index] : 0.0;
    }
    bool isPrepared() const noexcept { return state.prepared; }
    double getTempo() const noexcept { return state.tempo; }
    double getLoopGain() const noexcept { return state.loopGain; }
    const Dsp::ParameterRamp& getDecayRamp() const noexcept { return state.decay; }

    /** The pre-delay in samples the next block will use (given no position). */
    double getPreDelaySamples() const noexcept;

    /** Bytes held by all lines and buffers. */
    std::size_t getMemoryBytes() const noexcept;

    /** The longest pre-delay the pre-delay line holds now, in samples. */
    int getPreDelayHeld() const noexcept { return preDelay.getHeldDelay(); }
    bool isPreDelayGrowRequested() const noexcept { return preDelay.isGrowRequested(); }

private:
    void preparePlate (double sampleRate);
    void processPlate (double** channels, int numChannels, int numSamples, const CppModuleTimeInfo* position) noexcept;

    /** Takes the host's tempo and time signature while the pre-delay is synced. */
    void followTransport (const CppModuleTimeInfo* position) noexcept;

    /** Whether any control glides (its coefficients then move from sample to sample). */
    bool controlsGlide() const noexcept;

    /** One sample while the controls glide: the pre-delay, the controls a step on, the
        input low-pass, the diffusers and the tanks; the taps' sum for each channel into
        `wet` (zeroed by the caller). */
    void processGlidingSample (double xL, double xR, double preDelaySamples, int ringLength, double* wet) noexcept;
    void processSteadyChunk (double* left, double* right, int numSamples, double preDelaySamples) noexcept;
    void updateCoefficients (bool force) noexcept;
    void computeOutputTaps() noexcept;

    PlateState state;
    PreDelay preDelay;
    PreDelayReservation reservation;
};

std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::Trevane
