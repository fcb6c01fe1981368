#pragma once

namespace Quorvex::CppFx
{

/** The input history of a stereo linear-phase filter, and its direct-form FIR, for a block
    at a time as well as for one frame.

    Each channel's samples are kept once, in time order, in a line long enough that the
    last 5,505 samples before every frame of a block of up to `maxBlock` frames are
    contiguous; when the line is full, its newest part moves back to the start. A
    symmetric kernel of up to 5,505 taps with its centre tap 2,752 samples back then reads
    plain runs of memory, and a block's outputs are computed several frames at a time,
    each tap loaded once for all of them.

    Per frame: `write` each channel, compute `directForm` outputs, `advance`. Per block:
    write and advance each frame (or `writeBlock` them at once), then `directFormBlock`
    gives the block's outputs.
*/
class LinearPhaseBlockHistory
{
public:
    static constexpr int length = 5505;
    static constexpr int latency = (length - 1) / 2; // where the centre tap reads
    static constexpr int numChannels = 2;
    static constexpr int maxBlock = 512;
    static constexpr bool computesBlocks = true; // outputs of a block of frames at once

    LinearPhaseBlockHistory() noexcept { clear(); }

    /** Silence before the next frame. */
    void clear() noexcept;

    /** Stores the current input sample of a channel (0 or 1). */
    void write (int channel, double sample) noexcept { lines[channel][end] = sample; }

    /** Moves on to the next sample frame. */
    void advance() noexcept
    {
        if (++end == capacity)
            compact();
    }

    /** Writes and advances over `numFrames` frames at once, as `write` and `advance` frame
        by frame would; a null channel writes silence.
    */
    void writeBlock (const double* left, const double* right, int numFrames) noexcept;

    /** One output sample of a symmetric kernel of odd length L (clamped to 1 to 5,505; an
        even length is lowered by one) for the frame just written, its centre tap on the
        input 2,752 samples back:
        y = sum over i < h of taps[i] × (x(2,752 - h + i) + x(2,752 + h - i)) + taps[h] × x(2,752),
        h = (L - 1)/2, x(d) the input d samples back. Only taps 0 to h are read. A result
        that is not finite gives 0.
    */
    double directForm (int channel, const double* taps, int kernelLength) const noexcept;

    /** The same outputs for each of the last `numFrames` frames written and advanced (1 to
        `maxBlock`), oldest first, into `out`.
    */
    void directFormBlock (int channel, const double* taps, int kernelLength, double* out, int numFrames) const noexcept;

private:
    /** Samples kept when the line is full: all that the frames of a block read. */
    static constexpr int kept = length - 1 + maxBlock;
    static constexpr int capacity = kept + 4096;

    void compact() noexcept;

    alignas (64) double lines[numChannels][capacity];
    int end = kept; // where the current frame is written
};

} // namespace Quorvex::CppFx
