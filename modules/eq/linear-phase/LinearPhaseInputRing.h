#pragma once

#include <algorithm>
#include <cstring>

namespace Quorvex::CppFx
{

/** `writeFramesIntoRings` piece by piece: any block, out of line. */
[[gnu::noinline]] inline int writeFramesIntoRingsInPieces (double* const (&rings)[2], int length, int writeIndex,
                                                           const double* left, const double* right,
                                                           int numFrames) noexcept
{
    const double* const inputs[2] { left, right };

    for (int offset = 0; offset < numFrames;)
    {
        const int piece = std::min (numFrames - offset, length - writeIndex);

        for (int c = 0; c < 2; ++c)
        {
            if (inputs[c] != nullptr)
                std::memcpy (rings[c] + writeIndex, inputs[c] + offset, sizeof (double) * (size_t) piece);
            else
                std::memset (rings[c] + writeIndex, 0, sizeof (double) * (size_t) piece);
        }

        offset += piece;
        writeIndex = writeIndex + piece == length ? 0 : writeIndex + piece;
    }

    return writeIndex;
}

/** Writes `numFrames` frames of two channels into rings of `length` samples from
    `writeIndex` on, wrapping at the end; a null input writes silence. Returns the write
    index after them. */
inline int writeFramesIntoRings (double* const (&rings)[2], int length, int writeIndex, const double* left,
                                 const double* right, int numFrames) noexcept
{
    // The usual block: both channels there and no wrap, two plain copies.
    if (left != nullptr && right != nullptr && numFrames > 0 && numFrames < length - writeIndex)
    {
        std::memcpy (rings[0] + writeIndex, left, sizeof (double) * (size_t) numFrames);
        std::memcpy (rings[1] + writeIndex, right, sizeof (double) * (size_t) numFrames);
        return writeIndex + numFrames;
    }

    return writeFramesIntoRingsInPieces (rings, length, writeIndex, left, right, numFrames);
}

//==============================================================================
/** The last 5,505 input frames of a stereo linear-phase filter that has no history of its
    own yet: what that history must hold from the moment linear phase is heard.

    One copy per channel in a ring, written a block at a time and read only once, into the
    history (`copyInto`), when the linear-phase buffers arrive. A third of what the history
    itself holds, so an equaliser whose linear phase is never switched on keeps no more
    than this. Allocates nothing; one thread uses it at a time.
*/
class LinearPhaseInputRing
{
public:
    static constexpr int length = 5505;
    static constexpr int numChannels = 2;

    LinearPhaseInputRing() noexcept { clear(); }

    /** Silence, as far back as the ring reaches. */
    void clear() noexcept
    {
        std::memset (lines, 0, sizeof (lines));
        writeIndex = 0;
    }

    /** Keeps `numFrames` frames, the oldest first; a null channel keeps silence. */
    void writeBlock (const double* left, const double* right, int numFrames) noexcept
    {
        double* const rings[numChannels] { lines[0], lines[1] };
        writeIndex = writeFramesIntoRings (rings, length, writeIndex, left, right, numFrames);
    }

    /** Clears `history` and writes the frames kept into it, the oldest first: it then reads
        as if it had been written all along. */
    template <typename History> void copyInto (History& history) const noexcept
    {
        static_assert (History::length <= length);

        history.clear();
        history.writeBlock (lines[0] + writeIndex, lines[1] + writeIndex, length - writeIndex);
        history.writeBlock (lines[0], lines[1], writeIndex);
    }

private:
    alignas (64) double lines[numChannels][length]; // oldest at writeIndex
    int writeIndex = 0;
};

} // namespace Quorvex::CppFx
