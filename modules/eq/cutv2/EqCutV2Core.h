#pragma once

#include "modules/eq/cutv2/CutFilterDesign.h"
#include "modules/eq/linear-phase/LinearPhaseEqEngine.h"
#include "modules/eq/linear-phase/LinearPhaseHistory.h"

namespace Quorvex::CppFx
{

/** The cut as the linear-phase engine's filter: a steep minimum-phase cut whose resonance
    bump keeps its height on every slope (`CutV2::FilterSet`), a kernel whose length
    follows the cut-off, the slope and the rate, normalised where the cut passes (DC for
    the high cut, the Nyquist frequency for the low cut). The low cut's kernel is designed
    with the Q it can resolve. A change during a running fade restarts the filter fade from
    the cascade being faded in.
*/
struct CutV2Shape
{
    using Sections = CutV2::FilterSet;

    /** The first-order section's state, the resonance section's two, then two per biquad. */
    static constexpr int statesPerChannel = 3 + 2 * CutV2::maxBiquads;
    static constexpr bool changesWaitForRunningFades = false;

    CutV2::CutType type = CutV2::CutType::highCut;

    int getFlavour() const noexcept { return type == CutV2::CutType::lowCut ? 1 : 0; }
    void setFlavour (int flavour) noexcept { type = flavour != 0 ? CutV2::CutType::lowCut : CutV2::CutType::highCut; }

    CutV2::CutSettings cutSettings (const LinearPhaseEqSettings& s) const noexcept
    {
        return { type, s.frequency, s.q, s.slopeIndex, s.sampleRate };
    }

    Sections design (const LinearPhaseEqSettings& s) const noexcept { return CutV2::designFilterSet (cutSettings (s)); }

    /** One sample through a design, in transposed direct form II. */
    static double processSample (const Sections&, double* state, double x) noexcept;

    /** `processSample` over a block of two channels with their own states, for the
        designs of up to one biquad (the slopes of 6 to 18 dB per octave): the states stay
        in registers and the channels' recursions overlap. Per sample and channel the same
        arithmetic as `processSample`; an output that is not finite comes out as 0 and
        clears the channel's states, as the engine does. Returns false, having done
        nothing, for a steeper design.
    */
    static bool processPairBlock (const Sections&, double* stateLeft, double* stateRight, double* left, double* right,
                                  int numSamples) noexcept;

    static double magnitudeAt (const Sections& sections, double w) noexcept { return CutV2::magnitudeAt (sections, w); }

    int kernelLength (const LinearPhaseEqSettings& s) const noexcept
    {
        return CutV2::kernelLength (s.frequency, s.slopeIndex, s.sampleRate);
    }

    LinearPhaseKernelDesign<Sections> kernelDesign (const LinearPhaseEqSettings&, int length) const noexcept;
    void normaliseKernel (double* taps, int length) const noexcept;
};

/** The engine of the second-generation cuts, on the history that computes one frame at a
    time.
*/
using EqCutV2Core = LinearPhaseEqEngine<CutV2Shape, LinearPhaseHistory>;

extern template struct LinearPhaseEqEngine<CutV2Shape, LinearPhaseHistory>;

/** The high cut's engine: low-pass sections, kernel normalised at DC. */
struct EqHighCutV2Core : EqCutV2Core
{
    static constexpr double defaultFrequency = 4000.0;
    static constexpr int defaultSlopeIndex = 3;

    EqHighCutV2Core() noexcept : EqCutV2Core (defaultFrequency, defaultSlopeIndex, { CutV2::CutType::highCut }) {}
};

/** The low cut's engine: high-pass sections, kernel designed with the Q it can resolve
    and normalised at the Nyquist frequency.
*/
struct EqLowCutV2Core : EqCutV2Core
{
    static constexpr double defaultFrequency = 200.0;
    static constexpr int defaultSlopeIndex = 3;

    EqLowCutV2Core() noexcept : EqCutV2Core (defaultFrequency, defaultSlopeIndex, { CutV2::CutType::lowCut }) {}
};

} // namespace Quorvex::CppFx
