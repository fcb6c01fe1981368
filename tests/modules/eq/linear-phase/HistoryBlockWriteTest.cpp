#include "modules/eq/linear-phase/LinearPhaseBlockHistory.h"
#include "modules/eq/linear-phase/LinearPhaseHistory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

// A history written a block at a time holds exactly what it holds written frame by frame:
// across the points where the line moves back or the ring wraps, for blocks of any size,
// with a missing channel written as silence.

namespace
{
using Quorvex::CppFx::LinearPhaseBlockHistory;
using Quorvex::CppFx::LinearPhaseHistory;

template <typename History>
class HistoryBlockWrite : public ::testing::Test {};

using Histories = ::testing::Types<LinearPhaseBlockHistory, LinearPhaseHistory>;
TYPED_TEST_SUITE (HistoryBlockWrite, Histories);

TYPED_TEST (HistoryBlockWrite, HoldsWhatFrameByFrameWritingHolds)
{
    constexpr int longest = TypeParam::length;
    std::mt19937 random (11);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    std::uniform_int_distribution<int> blockSizes (1, 512);
    std::uniform_int_distribution<int> missing (0, 5);   // 0: no left, 1: no right, else both

    // Random taps over the whole length: every sample the kernel reads weighs in.
    std::vector<double> taps ((size_t) longest);

    for (auto& t : taps)
        t = uniform (random);

    auto framed = std::make_unique<TypeParam>();
    auto blocked = std::make_unique<TypeParam>();
    framed->clear();
    blocked->clear();

    std::vector<double> left (512), right (512);

    for (int written = 0; written < 40000;)
    {
        const int size = blockSizes (random);
        const int gap = missing (random);

        for (int i = 0; i < size; ++i)
        {
            left[(size_t) i] = uniform (random);
            right[(size_t) i] = uniform (random);
        }

        const double* l = gap == 0 ? nullptr : left.data();
        const double* r = gap == 1 ? nullptr : right.data();

        for (int i = 0; i < size; ++i)
        {
            framed->write (0, l != nullptr ? l[i] : 0.0);
            framed->write (1, r != nullptr ? r[i] : 0.0);
            framed->advance();
        }

        blocked->writeBlock (l, r, size);
        written += size;

        // Read straight after the block, and for the next frame, written as usual: the
        // outputs read the whole length back, both channels.
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (framed->directForm (c, taps.data(), longest), blocked->directForm (c, taps.data(), longest))
                << "channel " << c << " straight after " << written << " frames";

        for (int c = 0; c < 2; ++c)
        {
            framed->write (c, 0.25);
            blocked->write (c, 0.25);

            for (const int length : { 1, 515, longest })
                ASSERT_EQ (framed->directForm (c, taps.data(), length), blocked->directForm (c, taps.data(), length))
                    << "channel " << c << ", " << length << " taps, after " << written << " frames";
        }
    }
}
}
