#include "modules/eq/linear-phase/ZeroPhaseKernelBuilder.h"

namespace Quorvex::CppFx
{

void ZeroPhaseKernelBuilder::windowImpulseResponse (double* taps, int length, int clearUpTo,
                                                    double windowBlend) noexcept
{
    // The zero-phase impulse response, circular around time 0 (negative times at the end).
    fft->inverseInPlace (spectrum);
    const double* response = spectrum;

    const int centre = (length - 1) / 2;

    // The response of a real, even spectrum is even: design one half and mirror it, so
    // the kernel is exactly symmetric.
    for (int i = 0; i <= centre; ++i)
    {
        const double w = hammingWeight (i, length);
        const int time = (i - centre) & (fftSize - 1);
        taps[i] = taps[length - 1 - i] = response[time] * (w + (1.0 - w) * windowBlend);
    }

    std::fill (taps + length, taps + std::max (length, clearUpTo), 0.0);
}

void normaliseKernelAtDc (double* taps, int length) noexcept
{
    double sum = 0.0;

    for (int i = 0; i < length; ++i)
        sum += taps[i];

    if (std::abs (sum) > 1.0e-9)
    {
        const double scale = 1.0 / sum;

        for (int i = 0; i < length; ++i)
            taps[i] *= scale;
    }
}

void normaliseKernelAtNyquist (double* taps, int length) noexcept
{
    double sum = 0.0;

    for (int i = 0; i < length; ++i)
        sum += (i % 2 == 0 ? taps[i] : -taps[i]);

    if (std::abs (sum) > 1.0e-9)
    {
        const double scale = 1.0 / std::abs (sum);

        for (int i = 0; i < length; ++i)
            taps[i] *= scale;
    }
}

} // namespace Quorvex::CppFx
