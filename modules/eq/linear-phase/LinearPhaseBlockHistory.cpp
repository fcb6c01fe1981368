/*
 * Keeps recent stereo input in straight lines of samples and filters it with symmetric kernels by
 * direct summation. `writeBlock` appends at `end`, which both channels share, and moves the newest
 * `kept` frames to the front when the lines are full, so reads never have to wrap. The two direct
 * forms look back from `end` and fold the kernel: samples at equal distances from the centre are
 * added first and multiplied by one tap, so only the first half of the taps and the centre are
 * read.
 */
#include "modules/eq/linear-phase/LinearPhaseBlockHistory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Quorvex::CppFx
{

namespace
{
    int oddLength (int kernelLength) noexcept
    {
        // An even length is rounded down, so 8 becomes 7: h is then 3, and taps[0] to taps[3] are
        // read.
        kernelLength = std::clamp (kernelLength, 1, LinearPhaseBlockHistory::length);
        return kernelLength % 2 == 0 ? kernelLength - 1 : kernelLength;
    }

    /** Two doubles in one register: GCC's and Clang's vector extension (SSE2 or NEON). */
    typedef double Pair __attribute__ ((vector_size (16)));

    // Going through memcpy allows any address; the block loop steps by one double, so its pointers
    // can't all be aligned to 16 bytes.
    inline Pair load (const double* p) noexcept
    {
        Pair v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    inline void store (double* p, Pair v) noexcept { std::memcpy (p, &v, sizeof (v)); }

    inline double finiteOrZero (double y) noexcept { return std::isfinite (y) ? y : 0.0; }
}

void LinearPhaseBlockHistory::clear() noexcept
{
    std::memset (lines, 0, sizeof (lines));
    // Starting at `kept` rather than 0 leaves that many zero frames behind `end`, so early reads
    // see silence instead of memory before the line.
    end = kept;
}

// Takes the frames from the very end of the lines, so it is right only when `end` equals
// `capacity`. memmove allows the two ranges to overlap.
void LinearPhaseBlockHistory::compact() noexcept
{
    for (auto& line : lines)
        std::memmove (line, line + capacity - kept, sizeof (double) * (size_t) kept);

    end = kept;
}

void LinearPhaseBlockHistory::writeBlock (const double* left, const double* right, int numFrames) noexcept
{
    const double* const inputs[numChannels] { left, right };

    for (int offset = 0; offset < numFrames;)
    {
        // Up to the end of the line, where it moves back.
        const int piece = std::min (numFrames - offset, capacity - end);

        for (int c = 0; c < numChannels; ++c)
        {
            // A null channel is written as silence, not skipped, because `end` moves on for both.
            if (inputs[c] != nullptr)
                std::memcpy (lines[c] + end, inputs[c] + offset, sizeof (double) * (size_t) piece);
            else
                std::memset (lines[c] + end, 0, sizeof (double) * (size_t) piece);
        }

        offset += piece;
        end += piece;

        // Moving back at once keeps `end` below `capacity`; otherwise the next piece could be 0
        // frames long and the loop would not finish.
        if (end == capacity)
            compact();
    }
}

double LinearPhaseBlockHistory::directForm (int channel, const double* taps, int kernelLength) const noexcept
{
    const int h = (oddLength (kernelLength) - 1) / 2;

    // a[i] = x(latency + h - i) runs forwards, b[-i] = x(latency - h + i) backwards.
    const double* a = lines[channel] + end - latency - h;
    const double* b = lines[channel] + end - latency + h;

    // Four separate sums let the additions overlap instead of each waiting for the one before.
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int i = 0;

    for (; i + 4 <= h; i += 4)
    {
        s0 += taps[i] * (a[i] + b[-i]);
        s1 += taps[i + 1] * (a[i + 1] + b[-i - 1]);
        s2 += taps[i + 2] * (a[i + 2] + b[-i - 2]);
        s3 += taps[i + 3] * (a[i + 3] + b[-i - 3]);
    }

    for (; i < h; ++i)
        s0 += taps[i] * (a[i] + b[-i]);

    return finiteOrZero ((s0 + s1) + (s2 + s3) + taps[h] * a[h]);
}

void LinearPhaseBlockHistory::directFormBlock (int channel, const double* taps, int kernelLength, double* out,
                                               int numFrames) const noexcept
{
    // At most maxBlock outputs are written, even if more are asked for.
    numFrames = std::clamp (numFrames, 0, maxBlock);
    const int h = (oddLength (kernelLength) - 1) / 2;

    // Frame f's outputs read x[f + i] and x[f + 2h - i] from here: both run forwards in f,
    // so eight frames are summed side by side.
    const double* x = lines[channel] + end - numFrames - latency - h;
    const double centreTap = taps[h];
    int f = 0;

    for (; f + 8 <= numFrames; f += 8)
    {
        const double* centre = x + f + h;
        Pair s0 = centreTap * load (centre), s1 = centreTap * load (centre + 2);
        Pair s2 = centreTap * load (centre + 4), s3 = centreTap * load (centre + 6);

        const double* a = x + f;
        const double* b = x + f + 2 * h;

        // With h = 3, frame f pairs x[f] with x[f + 6], x[f + 1] with x[f + 5] and x[f + 2] with
        // x[f + 4], around the centre x[f + 3].
        for (int i = 0; i < h; ++i, ++a, --b)
        {
            const double t = taps[i];
            s0 += t * (load (a) + load (b));
            s1 += t * (load (a + 2) + load (b + 2));
            s2 += t * (load (a + 4) + load (b + 4));
            s3 += t * (load (a + 6) + load (b + 6));
        }

        store (out + f, s0);
        store (out + f + 2, s1);
        store (out + f + 4, s2);
        store (out + f + 6, s3);
    }

    // Handles what is left after the groups of eight: of 20 frames, the last 4.
    for (; f < numFrames; ++f)
    {
        const double* a = x + f;
        const double* b = x + f + 2 * h;
        double s = centreTap * a[h];

        for (int i = 0; i < h; ++i)
            s += taps[i] * (a[i] + b[-i]);

        out[f] = s;
    }

    // Checked per output, after the sums, so one bad frame becomes 0 without silencing its
    // neighbours or putting a test in the inner loops.
    for (int k = 0; k < numFrames; ++k)
        out[k] = finiteOrZero (out[k]);
}

} // namespace Quorvex::CppFx
