#pragma once

#include "modules/eq/linear-phase/RealFft.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace Quorvex::CppFx
{

/** Turns a sampled magnitude response into a windowed, exactly symmetric FIR kernel: the
    kernel design shared by the linear-phase equalisers.

    The magnitude is sampled at 16,385 frequencies from 0 to the Nyquist frequency, taken as
    a zero-phase spectrum of 32,768 points and transformed back; the taps around time 0
    are weighted by a Hamming window blended towards a flat one. The 256 KB spectrum is a
    member, so the builder allocates nothing while it designs: an engine holds one and
    may design on the audio thread.
*/
class ZeroPhaseKernelBuilder
{
public:
    static constexpr int fftOrder = 15;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numBins = fftSize / 2 + 1; // 16,385, DC to Nyquist

    /** Gets the shared 32,768-point transform when there is none yet. */
    void prepare()
    {
        if (fft == nullptr)
            fft = RealFft::get (fftOrder);
    }

    bool isReady() const noexcept { return fft != nullptr; }

    /** Designs a kernel of odd `length` taps (centre tap at (length - 1)/2) into `taps`,
        clearing taps[length] to taps[clearUpTo - 1]. `magnitudeAt (w)` gives the magnitude
        at w radians per sample. The window of tap i is (W + (1 - W) × blend) with W the
        Hamming weight. Returns false, leaving a unit impulse at the centre, without a
        transform.
    */
    template <typename MagnitudeFunction>
    bool build (double* taps, int length, int clearUpTo, double windowBlend, MagnitudeFunction&& magnitudeAt) noexcept
    {
        if (fft == nullptr)
        {
            makeUnitImpulse (taps, length, clearUpTo);
            return false;
        }

        for (int k = 0; k < numBins; ++k)
        {
            const double m = magnitudeAt (juce::MathConstants<double>::pi * (double) k / (double) (numBins - 1));
            spectrum[2 * k] = std::isfinite (m) ? m : 0.0;
            spectrum[2 * k + 1] = 0.0;
        }

        windowImpulseResponse (taps, length, clearUpTo, windowBlend);
        return true;
    }

    /** The Hamming weight of tap i of a kernel of `length` taps (1 for a single tap). */
    static double hammingWeight (int i, int length) noexcept
    {
        return length > 1
                 ? 0.54 - 0.46 * std::cos (2.0 * juce::MathConstants<double>::pi * (double) i / (double) (length - 1))
                 : 1.0;
    }

    static void makeUnitImpulse (double* taps, int length, int clearUpTo) noexcept
    {
        std::fill (taps, taps + std::max (length, clearUpTo), 0.0);
        taps[(std::max (length, 1) - 1) / 2] = 1.0;
    }

private:
    void windowImpulseResponse (double* taps, int length, int clearUpTo, double windowBlend) noexcept;

    std::shared_ptr<const RealFft> fft;
    alignas (64) double spectrum[fftSize + 2] {};
};

/** Scales a kernel to unity gain at DC (by its sum); left alone when the sum is about 0. */
void normaliseKernelAtDc (double* taps, int length) noexcept;

/** Scales a kernel to unity gain at the Nyquist frequency (by the magnitude of its
    alternating sum); left alone when that is about 0.
*/
void normaliseKernelAtNyquist (double* taps, int length) noexcept;

} // namespace Quorvex::CppFx
