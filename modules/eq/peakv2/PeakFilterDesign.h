#pragma once

#include "modules/dsp/BiquadDesign.h"
#include "modules/dsp/BiquadFilter.h"
#include "modules/eq/linear-phase/PairBlock.h"

#include <algorithm>
#include <cmath>
#include <complex>

/** The filter design of the second-generation peak equaliser, as pure functions: one
    peaking (bell) biquad of the audio EQ cookbook, its response, and the sizes of the
    linear-phase kernel made from it.
*/
namespace Quorvex::CppFx::PeakV2
{

constexpr int maxSections = 16;
constexpr int maxKernelLength = 5505;
constexpr double maxGainDb = 24.0;

/** The floor of a section's squared denominator magnitude in `magnitudeAt`: it only keeps
    a pole on the unit circle from dividing by zero. (A floor as high as 1e-12 would cut
    the top off narrow low-frequency sections, whose denominators at their own frequency
    are far smaller than that, and the linear-phase kernel sampled from them.)
*/
constexpr double smallestDenominatorNorm = 1.0e-300;
constexpr int numSlopes = 9;

/** The kernel-length tables, by slope index; the peak has no slope and reads entry 1. */
constexpr int baseKernelLength[numSlopes] { 384, 512, 640, 768, 896, 1024, 1152, 1408, 1664 };
constexpr int minKernelLength[numSlopes] { 129, 193, 257, 321, 385, 449, 513, 641, 769 };
constexpr int peakSlopeIndex = 1;

constexpr int clampSlope (int slope) noexcept { return slope < 0 ? 0 : (slope >= numSlopes ? numSlopes - 1 : slope); }

/** The rate used for a rate of 0 or less. */
constexpr double sanitiseRate (double sampleRate) noexcept { return sampleRate > 0.0 ? sampleRate : 44100.0; }

/** The centre a design uses: the setting, at most 0.48 × the rate, 1 Hz below 1 Hz. */
inline double designFrequency (double frequency, double sampleRate) noexcept
{
    return frequency < 1.0 ? 1.0 : std::min (frequency, 0.48 * sanitiseRate (sampleRate));
}

/** A biquad in transposed direct form II; a0 = 1. */
using BiquadSection = Dsp::Biquad::Coefficients;

/** The coefficients of one design: the peak uses section 0. A default design is flat. */
struct PeakSections
{
    BiquadSection biquads[maxSections];
    int numBiquads = 0;
    bool flat = true;
};

/** Filter state of one channel: two per section. */
constexpr int statesPerChannel = 2 * maxSections;

/** The bell of `gainDb` (clamped to ±24 dB) at `frequency` with quality `q` (0.1 to 20);
    flat for a gain within 1e-9 of 0 dB.
*/
PeakSections designPeakSections (double frequency, double gainDb, double q, double sampleRate) noexcept;

/** The complex response of a design at w radians per sample. */
std::complex<double> responseAt (const PeakSections&, double w) noexcept;

/** |response| at w. */
double magnitudeAt (const PeakSections&, double w) noexcept;

/** One sample through a design with one channel's states; a flat design passes it. */
inline double processSample (const PeakSections& sections, double* state, double x) noexcept
{
    if (sections.flat)
        return x;

    const int count = std::min (sections.numBiquads, maxSections);

    for (int k = 0; k < count; ++k)
    {
        double* st = state + 2 * k;
        x = Dsp::Biquad::transposedDirectFormIIStep (x, sections.biquads[k], st[0], st[1]);
    }

    return x;
}

/** The bell's states of both channels, for `processOneSectionPair`. */
struct BellPairStates
{
    BiquadRegisters bell;

    template <typename Function> void forEachState (Function&& f) noexcept { bell.forEachState (f); }
};

/** `processSample` over a block of two channels with their own states, for the usual
    design of one section: the states stay in registers and the two recursions overlap.
    Per sample and channel the same arithmetic as `processSample`; an output that is not
    finite comes out as 0 and clears the channel's states, as the engine does after
    `processSample`. Returns false, having done nothing, for any other design.
*/
inline bool processOneSectionPair (const PeakSections& sections, double* stateLeft, double* stateRight, double* left,
                                   double* right, int numSamples) noexcept
{
    if (sections.flat || sections.numBiquads != 1)
        return false;

    const auto bell = BiquadPairCoefficients::of (sections.biquads[0]);
    runPairBlockInRegisters<statesPerChannel, BellPairStates> (
        stateLeft, stateRight, left, right, numSamples,
        [&bell] (BellPairStates& states, Dsp::SamplePair x) { return states.bell.process (bell, x); });
    return true;
}

//==============================================================================
/** The odd number of taps (at least 193 at the peak's slope index, at most 5,505): longer
    the nearer the centre lies to 0 Hz or to half the rate, the narrower the bell (Q up
    to 12) and the higher the rate.
*/
int kernelLength (double frequency, double q, int slopeIndex, double sampleRate) noexcept;

/** How far the Hamming window is blended towards no taper (0 at the peak's slope index). */
double windowBlend (double q, int slopeIndex) noexcept;

/** Scales a kernel so that the mean of its absolute gains at 0 Hz and at half the rate,
    where a bell is at 0 dB, is 1; left alone when that mean is within 1e-9 of 0.
*/
void normaliseKernel (double* taps, int length) noexcept;

} // namespace Quorvex::CppFx::PeakV2
