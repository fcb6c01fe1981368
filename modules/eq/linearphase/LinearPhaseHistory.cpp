/*
 * Computes one output sample of a symmetric FIR kernel straight from the stored input history,
 * adding the two samples that share a tap before multiplying, which saves about half the
 * multiplications.
 */
#include "modules/eq/linearphase/LinearPhaseHistory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Quorvex::CppFx
{

void LinearPhaseHistory::clear() noexcept
{
    std::memset (forward, 0, sizeof (forward));
    std::memset (reversed, 0, sizeof (reversed));
    writeIndex = 0;
}

double LinearPhaseHistory::directForm (int channel, const double* taps, int kernelLength) const noexcept
{
    kernelLength = std::clamp (kernelLength, 1, length);

    // An even length has no centre tap, so it drops to the odd length below: 8 becomes 7, with h =
    // 3.
    if (kernelLength % 2 == 0)
        --kernelLength;

    const int h = (kernelLength - 1) / 2;

    // a[i] = x(latency - h + i), b[i] = x(latency + h - i): both run forwards.
    const double* a = reversed[channel] + (length - 1 - writeIndex) + latency - h;
    const double* b = forward[channel] + writeIndex + length - latency - h;

    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int i = 0;

    for (; i + 4 <= h; i += 4)
    {
        s0 += taps[i]     * (a[i]     + b[i]);
        s1 += taps[i + 1] * (a[i + 1] + b[i + 1]);
        s2 += taps[i + 2] * (a[i + 2] + b[i + 2]);
        s3 += taps[i + 3] * (a[i + 3] + b[i + 3]);
    }

    for (; i < h; ++i)
        s0 += taps[i] * (a[i] + b[i]);

    // The centre tap has no partner: a[h] is x(latency) and is counted once.
    const double y = (s0 + s1) + (s2 + s3) + taps[h] * a[h];
    return std::isfinite (y) ? y : 0.0;
}

} // namespace Quorvex::CppFx
