#pragma once

#include "modules/dsp/LookaheadGain.h"
#include "modules/dsp/SamplePair.h"
#include "modules/dsp/TruePeakDetector.h"

#include <algorithm>
#include <cmath>
#include <vector>

/** A look-ahead limiter on true peaks, for two channels linked. Only the reading is
    over-sampled: a `TruePeakDetector` estimates each sample's true peak from the samples
    around it, a `LookaheadGain` turns the gain each one needs into a smooth gain, and the
    gain is applied at the base rate to the audio, delayed so that the gain has faded down
    by the time a peak passes. The look-ahead is `lookaheadSeconds` (at least the
    detector's own latency), which is the limiter's latency; the attack fades over it, a
    hold of `holdSeconds` keeps the gain through the cycles of a low note, and the release
    follows with a time constant of `releaseSeconds`.

    Gains change smoothly, so what comes out reads within a few hundredths of a dB of the
    limit on a 4x over-sampled meter; callers that must never pass a level limit a little
    under it and keep a sample-peak clamp behind.

    `prepare` allocates when the rate changes the look-ahead's length (not on the audio
    thread); `reset` and `process` do not allocate.
*/
namespace Quorvex::Dsp
{

class TruePeakLimiter
{
public:
    static constexpr double lookaheadSeconds = 0.001;
    static constexpr double holdSeconds = 0.01;
    static constexpr double releaseSeconds = 0.08;

    TruePeakLimiter() { prepare (44100.0); }

    void prepare (double sampleRate)
    {
        const auto rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
        latency = std::max ((int) std::lround (rate * lookaheadSeconds), TruePeakDetector::latencySamples);
        gain.prepare (latency - TruePeakDetector::latencySamples + 1, (int) std::lround (rate * holdSeconds),
                      rate * releaseSeconds);

        if ((int) delayLine.size() != latency)
            delayLine.assign ((size_t) latency, SamplePair {});

        reset();
    }

    void reset() noexcept
    {
        detector.reset();
        gain.reset();
        std::fill (delayLine.begin(), delayLine.end(), SamplePair {});
        delayPosition = 0;
    }

    /** The delay the limiter puts on its audio, in samples. */
    int getLatencySamples() const noexcept { return latency; }

    /** Delays the channels by the latency and scales them so that their true peak stays at
        `limit` (the right channel may be null: it then reads as silence). Returns the
        smallest gain of the block.
    */
    double process (double* left, double* right, int numSamples, double limit) noexcept
    {
        if (left == nullptr || numSamples <= 0)
            return 1.0;

        const auto pairAt = [left, right] (int i) noexcept { return SamplePair { left[i], right != nullptr ? right[i] : 0.0 }; };

        if (gain.isIdle() && ! canReach (left, right, numSamples, limit))
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = pairAt (i);
                detector.skip (x);
                write (left, right, i, delay (x));
            }

            gain.skipIdle (numSamples);
            return 1.0;
        }

        auto smallest = 1.0;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = pairAt (i);
            const auto peak = detector.push (x);
            const auto g = gain.next (peak > limit ? limit / peak : 1.0);
            write (left, right, i, delay (x) * g);
            smallest = std::min (smallest, g);
        }

        return smallest;
    }

private:
    /** Whether any reading that this block completes may reach the limit. */
    bool canReach (const double* left, const double* right, int numSamples, double limit) const noexcept
    {
        auto peak = detector.recentPeak();

        for (const auto* channel : { left, right })
            if (channel != nullptr)
                for (int i = 0; i < numSamples; ++i)
                    peak = std::max (peak, std::abs (channel[i]));

        return ! (peak * TruePeakDetector::largestGain() < limit);
    }

    SamplePair delay (SamplePair x) noexcept
    {
        const auto out = delayLine[(size_t) delayPosition];
        delayLine[(size_t) delayPosition] = x;

        if (++delayPosition == latency)
            delayPosition = 0;

        return out;
    }

    static void write (double* left, double* right, int i, SamplePair y) noexcept
    {
        left[i] = y[0];

        if (right != nullptr)
            right[i] = y[1];
    }

    TruePeakDetector detector;
    LookaheadGain gain;
    std::vector<SamplePair> delayLine;
    int delayPosition = 0, latency = 1;
};

} // namespace Quorvex::Dsp
