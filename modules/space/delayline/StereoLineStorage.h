#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Quorvex::CppFx
{

/** The memory of a stereo delay line that grows off the audio thread: `held` samples per
    channel, and after them `silent` more that stay 0 (a line that reads samples never
    written from them). A longer storage is made off the audio thread and handed over
    (Platform::RealtimeHandoff); the audio thread moves the history into it
    (moveHistoryInto) as it takes it.

    Threads: made and freed off the audio thread; moveHistoryInto on the audio thread.
*/
struct StereoLineStorage
{
    explicit StereoLineStorage (int heldLength, int silentLength = 0)
        : left ((std::size_t) (heldLength + silentLength), 0.0),
          right ((std::size_t) (heldLength + silentLength), 0.0),
          held (heldLength)
    {
    }

    /** Bytes held by both channels. */
    std::size_t getMemoryBytes() const noexcept { return (left.capacity() + right.capacity()) * sizeof (double); }

    /** Copies the history of this line, whose next write goes to `writeIndex`, into a
        longer one: the newest samples keep their distance from the write position and the
        part the longer line adds stays silent. Returns the write position in the longer
        line (this line's held length). */
    int moveHistoryInto (StereoLineStorage& longer, int writeIndex) const noexcept
    {
        const auto tail = held - writeIndex;

        std::copy_n (left.data() + writeIndex, tail, longer.left.data());
        std::copy_n (left.data(), writeIndex, longer.left.data() + tail);
        std::copy_n (right.data() + writeIndex, tail, longer.right.data());
        std::copy_n (right.data(), writeIndex, longer.right.data() + tail);
        return held;
    }

    std::vector<double> left, right;
    int held;
};

} // namespace Quorvex::CppFx
