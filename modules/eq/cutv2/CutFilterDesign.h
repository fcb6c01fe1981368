#pragma once

#include "modules/dsp/BiquadDesign.h"
#include "modules/eq/linear-phase/SlopeTable.h"

#include <complex>

/** The filter design of the second-generation cut equalisers, as pure functions: the
    minimum-phase cascade (Butterworth sections whose knee follows Q below 1, and a
    peaking section that tops the cascade up to the resonance of a single second-order
    section above 1, so the bump is as high on every slope), its response, and the sizes
    of the linear-phase kernel made from it.
*/
namespace Quorvex::CppFx::CutV2
{

enum class CutType
{
    highCut,
    lowCut
};

constexpr double butterworthQ = 0.7071067811865476;
constexpr int numSlopes = LinearPhaseSlopes::numSlopes;
constexpr int maxOrder = 16;
constexpr int maxBiquads = 8;
constexpr int maxKernelLength = 5505;

using LinearPhaseSlopes::SlopeRow;
using LinearPhaseSlopes::slopeTable;
using LinearPhaseSlopes::clampSlope;

/** Sections run in transposed direct form II; a1 and a2 are the denominator's, a0 = 1. */
using FirstOrderSection = Dsp::Biquad::FirstOrderCoefficients;
using BiquadSection = Dsp::Biquad::Coefficients;

/** One minimum-phase design: the first-order section (odd orders), up to eight biquads
    and the resonance (peaking) section, run in that order.
*/
struct FilterSet
{
    FirstOrderSection firstOrder;
    BiquadSection resonance;
    BiquadSection biquads[maxBiquads];
    int biquadCount = 0;
    int order = 1;
    bool hasFirstOrder = true;
};

/** The settings a design is made from. */
struct CutSettings
{
    CutType type = CutType::highCut;
    double frequency = 1000.0; // Hz
    double q = 1.0;            // 1 is neutral
    int slope = 3;
    double sampleRate = 44100.0;
};

/** The rate used for a rate of 0 or less. */
constexpr double sanitiseRate (double sampleRate) noexcept { return sampleRate > 0.0 ? sampleRate : 44100.0; }

/** The highest frequency a design places anything at: 0.48 × the rate. */
constexpr double highestFrequency (double sampleRate) noexcept { return 0.48 * sanitiseRate (sampleRate); }

/** The frequency designs use: the setting, at most 0.48 × the rate (1 Hz below 1 Hz). */
double designFrequency (double frequency, double sampleRate) noexcept;

/** The minimum-phase design. `peakingQLimit` caps the peaking section's Q (the low-cut
    kernel's design limits it to what the kernel can resolve).
*/
FilterSet designFilterSet (const CutSettings&, double peakingQLimit = 1.0e9) noexcept;

/** The complex response of a design at w radians per sample. */
std::complex<double> responseAt (const FilterSet&, double w) noexcept;

/** |response| at w. */
double magnitudeAt (const FilterSet&, double w) noexcept;

/** Coefficients of a peaking section of `gainDb` at w radians per sample (pass-through
    for |gain| < 1e-9).
*/
BiquadSection peakingSection (double w, double q, double gainDb) noexcept;

/** The height (linear) of the resonance of one second-order section of quality q. */
double resonanceHeight (double q) noexcept;

//==============================================================================
/** The odd number of taps (3 to 5,505) of the linear-phase kernel: longer for lower
    frequencies and steeper slopes.
*/
int kernelLength (double frequency, int slope, double sampleRate) noexcept;

/** The design behind the low-cut kernel: Q limited to what a kernel of `length` taps
    resolves at the cut-off, and the peaking Q limited alike. The high-cut kernel uses the
    minimum-phase design itself.
*/
struct KernelDesign
{
    double q;
    double peakingQLimit;
    double windowBlend; // 0: Hamming window, 1: no taper
};

KernelDesign kernelDesign (const CutSettings&, int length) noexcept;

} // namespace Quorvex::CppFx::CutV2
