/*
 * Checks the direct-form outputs of the block history against a plain convolution sum worked out
 * from the whole input. Random samples are written frame by frame, with one output read between
 * each write and its advance. The same frames are then read again as one block, so both ways of
 * reading must agree with the sum. A second test covers results that are not finite and what a
 * clear leaves behind.
 */
#include "modules/eq/linear-phase/LinearPhaseBlockHistory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
using Quorvex::CppFx::LinearPhaseBlockHistory;

constexpr int latency = LinearPhaseBlockHistory::latency;

/** A symmetric kernel of `length` taps (random, fixed seed), zeros after it. */
std::vector<double> symmetricKernel (int length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    std::vector<double> taps ((size_t) LinearPhaseBlockHistory::length, 0.0);

    // The loop includes the centre, which is its own mirror: for 9 taps i runs from 0 to 4 and
    // taps[4] is set twice to one value. The length must be odd here, as the caller makes sure.
    for (int i = 0; i <= (length - 1) / 2; ++i)
        taps[(size_t) i] = taps[(size_t) (length - 1 - i)] = uniform (random);

    return taps;
}

/** y[n] = sum of taps[t] × x[n - 2,752 - (t - centre)]: the centre tap 2,752 samples back. */
double reference (const std::vector<double>& x, const std::vector<double>& taps, int length, int n)
{
    const int centre = (length - 1) / 2;
    double sum = 0.0;

    for (int t = 0; t < length; ++t)
    {
        // With 5,505 taps the centre is 2,752, so tap 0 reads x[n] itself and the last tap x[n -
        // 5,504]. A longer kernel would ask for samples not written yet.
        const int source = n - latency - (t - centre);

        // Samples before the start count as silence, as in a history nothing has been written to.
        if (source >= 0)
            sum += taps[(size_t) t] * x[(size_t) source];
    }

    return sum;
}

TEST (LinearPhaseBlockHistory, FrameAndBlockOutputsAreTheSymmetricFir)
{
    // Across several moves of the line (it holds about 10,000 samples), for blocks of every
    // size up to the largest, kernels from 1 to 5,505 taps; an even length is lowered by one.
    std::mt19937 random (5);
    std::uniform_real_distribution<double> uniform (-0.5, 0.5);
    std::uniform_int_distribution<int> blockSizes (1, LinearPhaseBlockHistory::maxBlock);

    for (const int length : { 1, 3, 9, 514, 1535, 5505 })
    {
        const int odd = length % 2 == 0 ? length - 1 : length;
        const auto taps = symmetricKernel (odd, (unsigned) length);
        const int total = 30000;
        std::vector<double> x ((size_t) total);

        for (auto& v : x)
            v = uniform (random);

        auto history = std::make_unique<LinearPhaseBlockHistory>();
        std::vector<double> block ((size_t) LinearPhaseBlockHistory::maxBlock);

        for (int n = 0; n < total;)
        {
            // The last block is cut to what remains, so n + k stays inside x.
            const int size = std::min (blockSizes (random), total - n);
            std::vector<double> perFrame ((size_t) size);

            for (int k = 0; k < size; ++k)
            {
                history->write (0, x[(size_t) (n + k)]);
                // The second channel carries the negated signal: its output must be the exact
                // opposite, and reading the wrong channel would show as a wrong sign.
                history->write (1, -x[(size_t) (n + k)]);
                // Read before advance(), while the frame just written is still the current one.
                perFrame[(size_t) k] = history->directForm (0, taps.data(), length);
                history->advance();
            }

            // Called after the last advance: the block's outputs belong to the `size` frames just
            // passed, so block[k] answers to perFrame[k].
            history->directFormBlock (0, taps.data(), length, block.data(), size);

            for (int k = 0; k < size; ++k)
            {
                const double expected = reference (x, taps, odd, n + k);
                ASSERT_NEAR (perFrame[(size_t) k], expected, 1e-12) << length << " taps, frame " << n + k;
                ASSERT_NEAR (block[(size_t) k], expected, 1e-12) << length << " taps, frame " << n + k << " of a block of " << size;
            }

            // The other channel is kept apart.
            history->directFormBlock (1, taps.data(), length, block.data(), size);
            ASSERT_NEAR (block[0], -reference (x, taps, odd, n), 1e-12);

            n += size;
        }
    }
}

TEST (LinearPhaseBlockHistory, NonFiniteResultsGiveZeroAndClearForgetsEverything)
{
    auto history = std::make_unique<LinearPhaseBlockHistory>();
    const double taps[] { 1.0 };

    history->write (0, std::numeric_limits<double>::quiet_NaN());
    history->advance();

    // With the advance above this makes 2,752 frames, which puts the NaN exactly where a single
    // tap reads.
    for (int i = 0; i < latency - 1; ++i)
        history->advance();

    history->write (0, 0.0);
    EXPECT_EQ (history->directForm (0, taps, 1), 0.0);
    history->advance();

    // Starts at 1 so that an output left unwritten would fail the check.
    double out[1] { 1.0 };
    history->directFormBlock (0, taps, 1, out, 1);
    EXPECT_EQ (out[0], 0.0);

    // A kernel reaching the sample 2,752 back reads it again after a clear: silence.
    for (int i = 0; i < latency + 1; ++i)
    {
        history->write (0, 1.0);
        history->advance();
    }

    history->clear();
    history->write (0, 0.0);
    EXPECT_EQ (history->directForm (0, taps, 1), 0.0);
}
}
