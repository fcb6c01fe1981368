#include "modules/space/delayline/ModulationDelayLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Quorvex::CppFx::ModulationDelayLine;
using Quorvex::Dsp::SamplePair;

constexpr int length = 16;
const SamplePair longest { 12.0, 12.0 };

/** Runs `numSamples` through one block: each sample reads at `delay`, then writes the
    input pair (left i + 1, right -(i + 1), counted from `first`); returns what was read. */
std::vector<SamplePair> runBlock (ModulationDelayLine& line, int first, int numSamples, SamplePair delay, bool withRight = true)
{
    std::vector<SamplePair> reads;
    ModulationDelayLine::Block block (line);

    for (int i = first; i < first + numSamples; ++i)
    {
        reads.push_back (block.read (delay, longest));
        block.writeAndAdvance (SamplePair { i + 1.0, -(i + 1.0) }, withRight);
    }

    block.finish (withRight);
    return reads;
}

TEST (ModulationDelayLine, ReadsWholeAndFractionalDelaysAcrossTheWrap)
{
    // Sample i holds i + 1 (left) and -(i + 1) (right): a read d samples back at sample n
    // gives n - d + 1 on the left, interpolated between neighbours for a fraction.
    struct Case { double left, right; };

    for (const auto c : { Case { 3.0, 5.0 }, Case { 2.25, 7.5 }, Case { 1.0, 12.0 } })
    {
        ModulationDelayLine line;
        line.setLength (length);
        runBlock (line, 0, 13, SamplePair { 1.0, 1.0 });

        // Blocks of uneven sizes, far past the line's length: the positions wrap.
        for (int n = 13, size = 1; n < 100; n += size, size = size % 7 + 1)
        {
            const auto reads = runBlock (line, n, size, SamplePair { c.left, c.right });

            for (int i = 0; i < size; ++i)
            {
                EXPECT_DOUBLE_EQ (reads[(size_t) i][0], n + i - c.left + 1.0) << n + i;
                EXPECT_DOUBLE_EQ (reads[(size_t) i][1], -(n + i - c.right + 1.0)) << n + i;
            }
        }
    }
}

TEST (ModulationDelayLine, ReadsAreClampedToOneSampleOnceWrittenAndToTheLongestDelay)
{
    ModulationDelayLine line;
    line.setLength (length);

    // Unwritten, a delay of 0 reads the silent slot about to be written; from the first
    // write on, within the block too, shorter delays read one sample back.
    const auto first = runBlock (line, 0, 3, SamplePair { 0.0, -3.0 });
    EXPECT_EQ (first[0][0], 0.0);
    EXPECT_EQ (first[0][1], 0.0);
    EXPECT_EQ (first[1][0], 1.0);
    EXPECT_EQ (first[2][1], -2.0);

    // So does a later block; delays beyond the longest read the longest.
    const auto reads = runBlock (line, 3, 20, SamplePair { 0.25, 40.0 });
    EXPECT_EQ (reads[0][0], 3.0);
    EXPECT_EQ (reads[19][0], 22.0);
    EXPECT_EQ (reads[19][1], -(22.0 - 12.0 + 1.0));
    EXPECT_EQ (reads[5][1], 0.0); // 12 back from sample 8 was never written
}

TEST (ModulationDelayLine, ABlockWithoutTheRightChannelLeavesItAsItWas)
{
    ModulationDelayLine line;
    line.setLength (length);
    runBlock (line, 0, 5, SamplePair { 1.0, 1.0 });
    runBlock (line, 5, 3, SamplePair { 1.0, 1.0 }, false);

    // The left channel moved on by three samples, the right one still ends at sample 4.
    const auto reads = runBlock (line, 8, 1, SamplePair { 1.0, 1.0 });
    EXPECT_EQ (reads[0][0], 8.0);
    EXPECT_EQ (reads[0][1], -5.0);

    // Clearing silences both channels and starts them unwritten; the memory stays.
    line.clear();
    EXPECT_EQ (line.getMemoryBytes(), 2u * length * sizeof (double));
    const auto cleared = runBlock (line, 0, 1, SamplePair { 0.0, 0.0 });
    EXPECT_EQ (cleared[0][0], 0.0);
    EXPECT_EQ (cleared[0][1], 0.0);
}

} // namespace
