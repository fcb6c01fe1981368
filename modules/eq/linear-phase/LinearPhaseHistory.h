#pragma once

namespace Quorvex::CppFx
{

/** The input history of a stereo linear-phase filter, and its direct-form FIR.

    Holds the last 5,505 samples of each channel, which is what a symmetric kernel of up to
    5,505 taps with its centre tap 2,752 samples back reads. Each sample is kept twice in
    time order and twice in reverse time order, so that both halves of a folded symmetric
    FIR read forwards through contiguous memory, with no wrap inside the sum.

    Usage per sample frame: `write` each channel, compute `directForm` outputs, `advance`.
    A block that is only kept (`writeBlock`, while nothing reads the history) goes into the
    first time-ordered copy alone; the other three are brought up to date from it when the
    history is next written frame by frame or read.
*/
class LinearPhaseHistory
{
public:
    static constexpr int length = 5505;
    static constexpr int latency = (length - 1) / 2; // where the centre tap reads
    static constexpr int numChannels = 2;
    static constexpr bool computesBlocks = false; // outputs one frame at a time

    /** Writes all four copies, so that every page of the history is resident from here on
        (it is made away from the audio thread), and clears it. */
    LinearPhaseHistory() noexcept;

    /** Silence before the next frame. Only the first copy is cleared: the other three
        follow it when they are next needed, so that a history written a block at a time
        (its filter in minimum phase) copies nothing. */
    void clear() noexcept;

    /** Stores the current input sample of a channel (0 or 1). */
    void write (int channel, double sample) noexcept
    {
        if (copiesBehind)
            catchUpCopies();

        const int reversedIndex = length - 1 - writeIndex;
        forward[channel][writeIndex] = forward[channel][writeIndex + length] = sample;
        reversed[channel][reversedIndex] = reversed[channel][reversedIndex + length] = sample;
    }

    /** Moves on to the next sample frame. */
    void advance() noexcept { writeIndex = writeIndex == length - 1 ? 0 : writeIndex + 1; }

    /** Writes and advances over `numFrames` frames at once, as `write` and `advance` frame
        by frame would; a null channel writes silence.
    */
    void writeBlock (const double* left, const double* right, int numFrames) noexcept;

    int getWriteIndex() const noexcept { return writeIndex; }

    /** The input `age` samples before the current one (0 to 5,504). */
    double getPast (int channel, int age) const noexcept
    {
        if (copiesBehind)
            catchUpCopies();

        return reversed[channel][length - 1 - writeIndex + age];
    }

    /** One output sample of a symmetric kernel of odd length L (clamped to 1 to 5,505; an
        even length is lowered by one), its centre tap on the input 2,752 samples back:
        y = sum over i < h of taps[i] × (x(2,752 - h + i) + x(2,752 + h - i)) + taps[h] × x(2,752),
        h = (L - 1)/2, x(d) the input d samples back. Only taps 0 to h are read. A result
        that is not finite gives 0.
    */
    double directForm (int channel, const double* taps, int kernelLength) const noexcept;

private:
    /** Rebuilds the second time-ordered copy and both reversed ones from the first. */
    void catchUpCopies() const noexcept;

    // The copies besides the first of `forward` only repeat what it holds: they are brought
    // up to date from it on demand, readers included.
    alignas (64) mutable double forward[numChannels][2 * length];  // oldest first, the newest at writeIndex (+ length)
    alignas (64) mutable double reversed[numChannels][2 * length]; // newest first, from length - 1 - writeIndex
    int writeIndex = 0;
    mutable bool copiesBehind = false; // only forward[c][0, length) holds the latest blocks
};

} // namespace Quorvex::CppFx
