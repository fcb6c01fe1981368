#pragma once

#include "modules/dsp/SamplePair.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Quorvex::CppFx
{

//==============================================================================
/** The short delay line of the modulation effects (chorus, flanger), whose delays sweep:
    two channels a power of two long, read at fractional delays with linear
    interpolation, the two channels as the two lanes of a Dsp::SamplePair.

    A read is clamped to [shortest, longest]: the longest delay is the owner's, the
    shortest is 0 until a channel has been written and one sample from then on. The read
    position is the write position plus the line's length less the delay, so that it is
    never negative and truncating it gives its floor.

    Per sample, through a Block: read, then write and advance. A block keeps the write
    positions in its own variables and hands them back to the line when it finishes.

    Threads: setLength off the audio thread (it allocates when the length changes);
    clear and blocks on the audio thread.
*/
class ModulationDelayLine
{
public:
    /** Both channels `length` samples long (a power of two), cleared. Allocates only
        when the length changes. */
    void setLength (int length)
    {
        if ((int) left.size() != length)
        {
            left.assign ((std::size_t) length, 0.0);
            right.assign ((std::size_t) length, 0.0);
        }

        clear();
    }

    /** Silence in both channels, both write positions at the start, neither channel
        written. */
    void clear() noexcept
    {
        std::fill (left.begin(), left.end(), 0.0);
        std::fill (right.begin(), right.end(), 0.0);
        writeLeft = writeRight = 0;
        leftWritten = rightWritten = false;
    }

    int getLength() const noexcept { return (int) left.size(); }

    /** Bytes held by both channels. */
    std::size_t getMemoryBytes() const noexcept { return (left.capacity() + right.capacity()) * sizeof (double); }

    /** One block's reads and writes. */
    class Block
    {
    public:
        explicit Block (ModulationDelayLine& lineToUse) noexcept
            : line (lineToUse),
              bufferLeft (lineToUse.left.data()),
              bufferRight (lineToUse.right.data()),
              mask (lineToUse.getLength() - 1),
              writeLeft (lineToUse.writeLeft),
              writeRight (lineToUse.writeRight),
              shortest { lineToUse.leftWritten ? 1.0 : 0.0, lineToUse.rightWritten ? 1.0 : 0.0 }
        {
        }

        /** Each channel read `delay` samples back (lane by lane), clamped to [shortest,
            longest], before this sample's write. */
        Dsp::SamplePair read (Dsp::SamplePair delay, Dsp::SamplePair longest) const noexcept
        {
            using Dsp::select;

            const auto d = select (delay < shortest, shortest, select (longest < delay, longest, delay));
            const auto position =
                Dsp::SamplePair { (double) (writeLeft + mask + 1), (double) (writeRight + mask + 1) } - d;
            const auto wholeLeft = (int) position[0], wholeRight = (int) position[1];
            const auto iLeft = wholeLeft & mask, iRight = wholeRight & mask;
            const Dsp::SamplePair a { bufferLeft[iLeft], bufferRight[iRight] };
            const Dsp::SamplePair b { bufferLeft[(iLeft + 1) & mask], bufferRight[(iRight + 1) & mask] };
            return a + (b - a) * (position - Dsp::SamplePair { (double) wholeLeft, (double) wholeRight });
        }

        /** Writes this sample's pair (the right lane only with `writeRight`) and moves both
            write positions on: from here on a read is at least one sample long. */
        void writeAndAdvance (Dsp::SamplePair values, bool writeRightLane) noexcept
        {
            bufferLeft[writeLeft] = values[0];

            if (writeRightLane)
                bufferRight[writeRight] = values[1];

            writeLeft = (writeLeft + 1) & mask;
            writeRight = (writeRight + 1) & mask;
            shortest = Dsp::SamplePair { 1.0, 1.0 };
        }

        /** Hands the write positions back to the line: the left channel's, and the right
            one's when the block wrote it; the channels handed back count as written. */
        void finish (bool rightWasWritten) noexcept
        {
            line.writeLeft = writeLeft;
            line.leftWritten = true;

            if (rightWasWritten)
            {
                line.writeRight = writeRight;
                line.rightWritten = true;
            }
        }

    private:
        ModulationDelayLine& line;
        double* const bufferLeft;
        double* const bufferRight;
        const int mask;
        int writeLeft, writeRight;
        Dsp::SamplePair shortest;
    };

private:
    std::vector<double> left, right;
    int writeLeft = 0, writeRight = 0;
    bool leftWritten = false, rightWritten = false;
};

} // namespace Quorvex::CppFx
