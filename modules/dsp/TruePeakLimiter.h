#pragma once

#include "modules/dsp/BiquadDesign.h"
#include "modules/dsp/BiquadFilter.h"
#include "modules/dsp/LookaheadGain.h"
#include "modules/dsp/SamplePair.h"
#include "modules/dsp/TruePeakDetector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

/** A look-ahead limiter on true peaks, for two channels linked. Only the reading is
    over-sampled: a `TruePeakDetector` estimates each sample's true peak from the samples
    around it, a `LookaheadGain` turns the gain each one needs into a smooth gain, and the
    gain is applied at the base rate to the audio, delayed so that the gain has faded down
    by the time a peak passes. The look-ahead is `lookaheadSeconds` (at least the
    detector's own latency and the flat stretch below), which is the limiter's latency; the
    attack fades over it, a hold of `holdSeconds` keeps the gain through the cycles of a low
    note, and the release follows with a time constant of `releaseSeconds`.

    What the samples around a peak stand for between them depends on their gains too: the
    gain a peak needs is already reached `flatSamples` before it (and held after it), so
    that near the crest the audio is only scaled and its true peak is the one that was read.

    A gain that changes at the pace of a drum's hits takes more off one half wave than off
    the next, which leaves an offset under the audio (a kick limited by 20 dB leaves one
    about 60 dB under full scale). The limiter gives that back: of what the gain's changes
    take off, beyond what its slow average would take, the slow part (under `givenBackHz`,
    both through the same fourth-order low pass) is added to what comes out. So what comes
    out carries the offset of what went in, scaled by the slow gain, and none of its own;
    the room it leaves under the limit is smaller by the offset it is giving back at the
    time. While the gain rests at 1 nothing is given back.

    Gains change smoothly, so what comes out reads within a few hundredths of a dB of the
    limit on a long-sinc meter, given audio with little right under half the rate (see
    `TruePeakDetector`); callers that must never pass a level band-limit what they pass in,
    limit a little under it and keep a sample-peak clamp behind.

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
    static constexpr int flatSamples = 2;
    static constexpr double givenBackHz = 2.0;

    TruePeakLimiter() { prepare (44100.0); }

    /** The look-ahead the limiter asks for at a rate (1 ms, rounded as the rack rounds a
        look-ahead in milliseconds); its latency is this or, at rates under 18 kHz, the
        least the detector and the flat stretch need. */
    static int nominalLookaheadSamples (double sampleRate) noexcept
    {
        return (int) std::nearbyint (sampleRate * lookaheadSeconds);
    }

    void prepare (double sampleRate)
    {
        const auto rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
        latency = std::max (nominalLookaheadSamples (rate), TruePeakDetector::latencySamples + flatSamples);
        gain.prepare (latency - TruePeakDetector::latencySamples - flatSamples + 1,
                      (int) std::lround (rate * holdSeconds), rate * releaseSeconds);

        // A fourth-order Butterworth low pass: two sections, Q 0.54 and 1.31.
        const auto w = 2.0 * 3.14159265358979323846 * givenBackHz / rate;
        slowSections[0] = Biquad::lowPass (w, 0.54119610014619701);
        slowSections[1] = Biquad::lowPass (w, 1.3065629648763766);
        givenBackSections[0] = Biquad::CoefficientsPair::both (slowSections[0]);
        givenBackSections[1] = Biquad::CoefficientsPair::both (slowSections[1]);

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
        readings.fill (0.0);
        readingPosition = 0;
        givenBack = {};
        slowReduction = {};
        offset = SamplePair {};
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

        const auto pairAt = [left, right] (int i) noexcept {
            return SamplePair { left[i], right != nullptr ? right[i] : 0.0 };
        };

        if (gain.isIdle() && ! canReach (left, right, numSamples, roomUnder (limit)))
        {
            const auto restoring = isGivingBack();

            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = pairAt (i);
                detector.skip (x);
                takeReading (0.0);
                const auto delayed = delay (x);
                write (left, right, i, restoring ? delayed + giveBack (delayed, 1.0) : delayed);
            }

            gain.skipIdle (numSamples);
            return 1.0;
        }

        auto smallest = 1.0;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = pairAt (i);
            const auto peak = takeReading (detector.push (x));
            const auto room = roomUnder (limit);
            const auto g = gain.next (peak > room ? room / peak : 1.0);
            const auto delayed = delay (x);
            write (left, right, i, delayed * g + giveBack (delayed, g));
            smallest = std::min (smallest, g);
        }

        return smallest;
    }

private:
    static constexpr int readingsKept = 2 * flatSamples + 1;

    /** The limit less the offset being given back (never under half the limit). */
    double roomUnder (double limit) const noexcept
    {
        const auto magnitude = absolute (offset);
        return std::max (limit - std::max (magnitude[0], magnitude[1]), 0.5 * limit);
    }

    /** Keeps a reading and returns the largest of the last 2 flatSamples + 1: the gain a
        sample needs, from flatSamples before it to flatSamples after it. */
    double takeReading (double reading) noexcept
    {
        readings[(size_t) readingPosition] = reading;

        if (++readingPosition == readingsKept)
            readingPosition = 0;

        auto largest = readings[0];

        for (int k = 1; k < readingsKept; ++k)
            largest = std::max (largest, readings[(size_t) k]);

        return largest;
    }

    /** For a sample and the gain it gets: the slow part of what the gain's changes take
        off it beyond what the slow gain would, to be added back. States that have died
        away to nothing stay at exactly nothing. */
    SamplePair giveBack (SamplePair delayed, double g) noexcept
    {
        constexpr double restLevel = 1.0e-12;
        const auto reduction = 1.0 - g; // exactly 0 while the gain rests
        const auto slow = slowReduction[1].processFlushingBelow (
            slowReduction[0].processFlushingBelow (reduction, slowSections[0], restLevel), slowSections[1], restLevel);
        const auto takenOff = delayed * (reduction - slow);
        const auto first = givenBack[0].processFlushingBelow (takenOff, givenBackSections[0], restLevel);
        offset = givenBack[1].processFlushingBelow (first, givenBackSections[1], restLevel);
        return offset;
    }

    bool isGivingBack() const noexcept
    {
        for (const auto& section : givenBack)
            for (const auto state : { section.x1, section.x2, section.y1, section.y2 })
                if (state[0] != 0.0 || state[1] != 0.0)
                    return true;

        for (const auto& section : slowReduction)
            for (const auto state : { section.x1, section.x2, section.y1, section.y2 })
                if (state != 0.0)
                    return true;

        return false;
    }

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
    std::array<double, readingsKept> readings {};
    int readingPosition = 0;
    std::array<Biquad::Coefficients, 2> slowSections {};
    std::array<Biquad::CoefficientsPair, 2> givenBackSections {};
    std::array<Biquad::DirectFormI, 2> slowReduction {};
    std::array<Biquad::DirectFormIPair, 2> givenBack {};
    SamplePair offset {};
};

} // namespace Quorvex::Dsp
