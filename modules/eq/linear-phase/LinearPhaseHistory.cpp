#include "modules/eq/linear-phase/LinearPhaseHistory.h"
#include "modules/dsp/CpuFeatures.h"
#include "modules/eq/linear-phase/LinearPhaseInputRing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Quorvex::CppFx
{

LinearPhaseHistory::LinearPhaseHistory() noexcept
{
    std::memset (forward, 0, sizeof (forward));
    std::memset (reversed, 0, sizeof (reversed));
    clear();
}

void LinearPhaseHistory::clear() noexcept
{
    for (auto& channel : forward)
        std::memset (channel, 0, sizeof (double) * (size_t) length);

    writeIndex = 0;
    copiesBehind = true;
}

void LinearPhaseHistory::writeBlock (const double* left, const double* right, int numFrames) noexcept
{
    // Into the first copy only, which is the whole ring on its own.
    double* const rings[numChannels] { forward[0], forward[1] };
    writeIndex = writeFramesIntoRings (rings, length, writeIndex, left, right, numFrames);

    if (numFrames > 0)
        copiesBehind = true;
}

void LinearPhaseHistory::catchUpCopies() const noexcept
{
    // The sample written at index w sits at forward[w], forward[w + length],
    // reversed[length - 1 - w] and reversed[2 length - 1 - w].
    for (int c = 0; c < numChannels; ++c)
    {
        std::memcpy (forward[c] + length, forward[c], sizeof (double) * (size_t) length);

        for (int j = 0; j < length; ++j)
            reversed[c][j] = forward[c][length - 1 - j];

        std::memcpy (reversed[c] + length, reversed[c], sizeof (double) * (size_t) length);
    }

    copiesBehind = false;
}

namespace
{
    // Four doubles per vector: one AVX register, or two SSE2/NEON registers where AVX is
    // missing. GCC and Clang both have these vectors.
    using Double4 = double __attribute__ ((vector_size (32)));

#if defined(__GNUC__)                    // GCC and Clang
#pragma GCC diagnostic ignored "-Wpsabi" // these vectors never cross a call boundary
#endif

    __attribute__ ((always_inline)) inline Double4 load4 (const double* p) noexcept
    {
        Double4 v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    /** sum over i < count of taps[i] × (a[i] + b[i]). */
    __attribute__ ((always_inline)) inline double foldedSumBody (const double* taps, const double* a, const double* b,
                                                                 int count) noexcept
    {
        // Two independent sums of four lanes each keep the multipliers busy.
        Double4 s0 {}, s1 {};
        int i = 0;

        for (; i + 8 <= count; i += 8)
        {
            s0 += load4 (taps + i) * (load4 (a + i) + load4 (b + i));
            s1 += load4 (taps + i + 4) * (load4 (a + i + 4) + load4 (b + i + 4));
        }

        const Double4 s = s0 + s1;
        double rest = 0.0;

        for (; i < count; ++i)
            rest += taps[i] * (a[i] + b[i]);

        return ((s[0] + s[1]) + (s[2] + s[3])) + rest;
    }

    using FoldedSum = double (*) (const double*, const double*, const double*, int) noexcept;

    double foldedSumPlain (const double* taps, const double* a, const double* b, int count) noexcept
    {
        return foldedSumBody (taps, a, b, count);
    }

#if defined(__x86_64__)
    // The same, built for AVX2, chosen once at start-up when the CPU has it.
    __attribute__ ((target ("avx2"))) double foldedSumAvx2 (const double* taps, const double* a, const double* b,
                                                            int count) noexcept
    {
        return foldedSumBody (taps, a, b, count);
    }
#endif

    FoldedSum chooseFoldedSum() noexcept
    {
#if defined(__x86_64__)
        if (Dsp::processorHasAvx2())
            return foldedSumAvx2;
#endif

        return foldedSumPlain;
    }

    const FoldedSum foldedSum = chooseFoldedSum();
}

double LinearPhaseHistory::directForm (int channel, const double* taps, int kernelLength) const noexcept
{
    kernelLength = std::clamp (kernelLength, 1, length);

    if (kernelLength % 2 == 0)
        --kernelLength;

    const int h = (kernelLength - 1) / 2;

    if (copiesBehind)
        catchUpCopies();

    // a[i] = x(latency - h + i), b[i] = x(latency + h - i): both run forwards.
    const double* a = reversed[channel] + (length - 1 - writeIndex) + latency - h;
    const double* b = forward[channel] + writeIndex + length - latency - h;

    const double y = foldedSum (taps, a, b, h) + taps[h] * a[h];
    return std::isfinite (y) ? y : 0.0;
}

} // namespace Quorvex::CppFx
