#pragma once

#include "modules/dsp/Decibels.h"
#include "modules/dsp/Flush.h"
#include "modules/dsp/SamplePair.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <vector>

/** The level detector of a dynamics processor, in its two modes: a peak envelope and a
    windowed RMS level (each per channel; the caller combines channels and takes the level
    in dB with `levelDecibels`). The gain computer that reads the level is GainComputer.h.
*/
namespace Quorvex::Dsp
{

/** The next value of a peak envelope: an instant attack and a release by a fixed share of
    the distance per sample,
        e = m                    when m > e,
        e = e + (m - e) r        otherwise (a subnormal result as 0),
    with m the magnitude of the input and r = 1 / (release time in samples).
*/
inline double followPeak (double envelope, double magnitude, double releasePerSample) noexcept
{
    return magnitude > envelope ? magnitude : flushSubnormal (envelope + (magnitude - envelope) * releasePerSample);
}

/** Where the RMS window's running sum takes each new square: before the oldest one leaves
    it, or after. The two round differently; a module keeps the order its level has always
    been computed in, so that its output stays the same to the bit.
*/
enum class RunningSumOrder
{
    dropOldestThenAddNewest,
    addNewestThenDropOldest
};

/** The RMS level over the last `length` samples: a ring of squares with a running sum;
    each push drops the oldest square from the sum and adds the new one, and the level is
    sqrt(max(sum / max(n, 1), 0)), n the squares held so far (up to the length, so the
    level is right from the first sample on).

    The ring holds exactly `length` squares. Its length follows the rate a module runs at
    (a window as long in time at every rate): the module clears it to that length when it
    prepares, which allocates, and again at the same length on the audio thread, which
    does not.
*/
template <RunningSumOrder order = RunningSumOrder::dropOldestThenAddNewest> struct RmsWindow
{
    std::vector<double> squares;
    double sum = 0.0;
    int position = 0, count = 0, length = 0;

    /** Empties the window and sets its length (at least 1). Allocates only when the length
        differs from the last one. */
    void clear (int newLength)
    {
        length = std::max (newLength, 1);

        if ((int) squares.size() != length)
            std::vector<double> ((size_t) length, 0.0).swap (squares);
        else
            std::fill (squares.begin(), squares.end(), 0.0);

        sum = 0.0;
        position = count = 0;
    }

    void push (double x) noexcept
    {
        // The new square and the sum stay in registers: written once each, never read back.
        const auto square = x * x;
        auto& slot = squares[(size_t) position];
        const auto oldest = slot;
        slot = square;

        if constexpr (order == RunningSumOrder::dropOldestThenAddNewest)
            sum = (sum - oldest) + square;
        else
            sum = (sum + square) - oldest;

        if (++position >= length)
            position = 0;

        if (count < length)
            ++count;
    }

    double level() const noexcept { return std::sqrt (std::max (sum / (double) std::max (count, 1), 0.0)); }
};

/** Pushes a run of samples into two windows and writes each sample's two levels, as
    `push` then `level` on each window would: the same arithmetic, with the running sums
    held in registers over the run and the two levels' division and square root done as
    the two lanes of one vector. Windows of different lengths or positions take one
    sample at a time.
*/
template <RunningSumOrder order> void pushRunAndLevels (RmsWindow<order>& a, RmsWindow<order>& b, const double* inputA,
                                                        const double* inputB, double* levelsA, double* levelsB,
                                                        int numSamples) noexcept
{
    if (a.length != b.length || a.position != b.position || a.count != b.count)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            a.push (inputA[i]);
            b.push (inputB[i]);
            levelsA[i] = a.level();
            levelsB[i] = b.level();
        }

        return;
    }

    auto sumA = a.sum, sumB = b.sum;
    auto position = a.position, count = a.count;
    const auto length = a.length;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto squareA = inputA[i] * inputA[i];
        const auto squareB = inputB[i] * inputB[i];
        auto& slotA = a.squares[(size_t) position];
        auto& slotB = b.squares[(size_t) position];
        const auto oldestA = slotA, oldestB = slotB;
        slotA = squareA;
        slotB = squareB;

        if constexpr (order == RunningSumOrder::dropOldestThenAddNewest)
        {
            sumA = (sumA - oldestA) + squareA;
            sumB = (sumB - oldestB) + squareB;
        }
        else
        {
            sumA = (sumA + squareA) - oldestA;
            sumB = (sumB + squareB) - oldestB;
        }

        if (++position >= length)
            position = 0;

        if (count < length)
            ++count;

        const auto mean = SamplePair { sumA, sumB } / (double) std::max (count, 1);
        const SamplePair level = _mm_sqrt_pd (select (mean < 0.0, SamplePair {}, mean));
        levelsA[i] = level[0];
        levelsB[i] = level[1];
    }

    a.sum = sumA;
    b.sum = sumB;
    a.position = b.position = position;
    a.count = b.count = count;
}

} // namespace Quorvex::Dsp
