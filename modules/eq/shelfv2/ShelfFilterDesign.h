#pragma once

#include "modules/dsp/BiquadDesign.h"
#include "modules/dsp/BiquadFilter.h"
#include "modules/eq/linear-phase/PairBlock.h"
#include "modules/eq/linear-phase/SlopeTable.h"
#include <algorithm>
#include <cmath>

#include <complex>
#include <type_traits>

/** The filter design of the second-generation shelf equaliser, as pure functions: a shelf
    cascade of order 1 to 16 (one first-order section for odd orders, then biquads whose
    poles sit where a Butterworth filter's do, their Q scaled by the user's Q), its
    response, and the sizes of the linear-phase kernel made from it.

    Every section is the bilinear transform, pre-warped to the corner frequency, of an
    analog low-shelf section that contributes the n-th root of the shelf gain per order:
    first order (s + g) / (s + 1), second order (s² + (g/Qk) s + g²) / (s² + s/Qk + 1).
    The high shelf is the mirrored low shelf times the shelf gain.
*/
namespace Quorvex::CppFx::ShelfV2
{

constexpr int numSlopes = LinearPhaseSlopes::numSlopes;
constexpr int maxBiquads = 8;
constexpr int maxKernelLength = 5505;
constexpr double maxGainDb = 24.0;

/** The floor of a section's squared denominator magnitude in `magnitudeAt`: it only keeps
    a pole on the unit circle from dividing by zero. (A floor as high as 1e-12 would cut
    the top off narrow low-frequency sections, whose denominators at their own frequency
    are far smaller than that, and the linear-phase kernel sampled from them.)
*/
constexpr double smallestDenominatorNorm = 1.0e-300;

using LinearPhaseSlopes::SlopeRow;
using LinearPhaseSlopes::slopeTable;
using LinearPhaseSlopes::clampSlope;

/** The rate used for a rate of 0 or less. */
constexpr double sanitiseRate (double sampleRate) noexcept { return sampleRate > 0.0 ? sampleRate : 44100.0; }

/** The corner a design uses: the setting, at most 0.48 × the rate, 1 Hz below 1 Hz. */
inline double designFrequency (double frequency, double sampleRate) noexcept
{
    return frequency < 1.0 ? 1.0 : std::min (frequency, 0.48 * sanitiseRate (sampleRate));
}

/** Sections run in transposed direct form II; a1 and a2 are the denominator's, a0 = 1. */
using FirstOrderSection = Dsp::Biquad::FirstOrderCoefficients;
using BiquadSection = Dsp::Biquad::Coefficients;

/** One cascade: the first-order section (when `hasFirstOrder`), then the first
    `numBiquads` biquads. A default set is the flat set.
*/
struct SectionSet
{
    FirstOrderSection firstOrder;
    BiquadSection biquads[maxBiquads];
    int numBiquads = 0;
    int order = 1;
    bool hasFirstOrder = true;
};

/** Filter state of one channel: the first-order section's, then two per biquad. */
constexpr int statesPerChannel = 1 + 2 * maxBiquads;

/** A low-shelf cascade: `gainDb` at 0 Hz, 0 dB at high frequencies. Degenerate sections
    (a denominator within 1e-12 of 0) stay pass-through.
*/
SectionSet designShelfSections (int slopeIndex, double frequency, double gainDb, double q, double sampleRate) noexcept;

/** The shelf of the engine's settings: flat for a gain within 1e-9 of 0 dB, else the low
    shelf of the gain clamped to ±24 dB or, for `highShelf`, the mirrored shelf that is
    0 dB at 0 Hz and the gain at high frequencies.
*/
SectionSet designSections (bool highShelf, int slopeIndex, double frequency, double gainDb, double q,
                           double sampleRate) noexcept;

/** The complex response of a cascade at w radians per sample. */
std::complex<double> responseAt (const SectionSet&, double w) noexcept;

/** |response| at w. */
double magnitudeAt (const SectionSet&, double w) noexcept;

/** One sample through a cascade with one channel's states. */
inline double processSample (const SectionSet& set, double* state, double x) noexcept
{
    if (set.hasFirstOrder)
        x = Dsp::Biquad::firstOrderStep (x, set.firstOrder, state[0]);

    const int count = std::min (set.numBiquads, maxBiquads);

    for (int k = 0; k < count; ++k)
    {
        double* st = state + 1 + 2 * k;
        x = Dsp::Biquad::transposedDirectFormIIStep (x, set.biquads[k], st[0], st[1]);
    }

    return x;
}

/** The states of both channels of a cascade of up to one biquad, for `processShortPair`. */
struct ShortPairStates
{
    FirstOrderRegister first;
    BiquadRegisters biquad;

    template <typename Function> void forEachState (Function&& f) noexcept
    {
        first.forEachState (f);
        biquad.forEachState (f);
    }
};

/** `processSample` over a block of two channels with their own states, for the
    cascades of up to one biquad (the slopes up to 18 dB per octave): the states stay in
    registers and the two recursions overlap. Per sample and channel the same arithmetic
    as `processSample`; an output that is not finite comes out as 0 and clears the
    channel's states, as the engine does. Returns false, having done nothing, for a
    steeper cascade.
*/
inline bool processShortPair (const SectionSet& set, double* stateLeft, double* stateRight, double* left, double* right,
                              int numSamples) noexcept
{
    const int count = std::min (set.numBiquads, maxBiquads);

    if (count > 1)
        return false;

    const auto run = [&] (auto firstOrder, auto oneBiquad) {
        const auto firstPair = FirstOrderPairCoefficients::of (set.firstOrder);
        const auto biquadPair = BiquadPairCoefficients::of (set.biquads[0]);

        runPairBlockInRegisters<statesPerChannel, ShortPairStates> (stateLeft, stateRight, left, right, numSamples,
                                                                    [&] (ShortPairStates& states, Dsp::SamplePair x) {
                                                                        if constexpr (decltype (firstOrder)::value)
                                                                            x = states.first.process (firstPair, x);

                                                                        if constexpr (decltype (oneBiquad)::value)
                                                                            x = states.biquad.process (biquadPair, x);

                                                                        return x;
                                                                    });
    };

    using Yes = std::true_type;
    using No = std::false_type;

    if (set.hasFirstOrder)
        count == 1 ? run (Yes {}, Yes {}) : run (Yes {}, No {});
    else
        count == 1 ? run (No {}, Yes {}) : run (No {}, No {});

    return true;
}

//==============================================================================
/** The odd number of taps (3 to 5,505) of the linear-phase kernel: longer for lower
    corners, steeper slopes and higher rates.
*/
int kernelLength (double frequency, int slopeIndex, double sampleRate) noexcept;

/** How far the kernel's Hamming window is blended towards no taper: 0 up to Q 1 or slope
    "dB24", 1 from Q 5 with slope "dB96" (a sharp bend needs the kernel's full length).
*/
double windowBlend (double q, int slopeIndex) noexcept;

/** Scales a kernel to unity gain at 0 Hz (high shelf) or at half the rate (low shelf),
    where the shelf is at 0 dB; left alone when that gain is within 1e-9 of 0.
*/
void normaliseKernel (double* taps, int length, bool highShelf) noexcept;

} // namespace Quorvex::CppFx::ShelfV2
