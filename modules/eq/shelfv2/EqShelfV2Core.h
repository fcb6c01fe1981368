#pragma once

#include "modules/eq/linear-phase/LinearPhaseBlockHistory.h"
#include "modules/eq/linear-phase/LinearPhaseEqEngine.h"
#include "modules/eq/linear-phase/LinearPhaseFirDesigner.h"
#include "modules/eq/shelfv2/ShelfFilterDesign.h"

namespace Quorvex::CppFx
{

/** The shelf as the linear-phase engine's filter: a shelf cascade of order 1 to 16, a
    kernel whose length follows the corner, the slope and the rate, and a kernel normalised
    where the shelf is at 0 dB. High shelf or low shelf by `isHighShelf`. A change during a
    running fade waits for it to end.
*/
struct ShelfV2Shape
{
    using Sections = ShelfV2::SectionSet;
    static constexpr int statesPerChannel = ShelfV2::statesPerChannel;
    static constexpr bool changesWaitForRunningFades = true;

    int isHighShelf = 1; // 1 high shelf, 0 low shelf

    int getFlavour() const noexcept { return isHighShelf; }
    void setFlavour (int flavour) noexcept { isHighShelf = flavour != 0 ? 1 : 0; }

    Sections design (const LinearPhaseEqSettings& s) const noexcept
    {
        return ShelfV2::designSections (isHighShelf != 0, s.slopeIndex, s.frequency, s.gainDb, s.q, s.sampleRate);
    }

    static double processSample (const Sections& sections, double* state, double x) noexcept
    {
        return ShelfV2::processSample (sections, state, x);
    }

    static bool processPairBlock (const Sections& sections, double* stateLeft, double* stateRight, double* left,
                                  double* right, int numSamples) noexcept
    {
        return ShelfV2::processShortPair (sections, stateLeft, stateRight, left, right, numSamples);
    }

    static double magnitudeAt (const Sections& sections, double w) noexcept
    {
        return ShelfV2::magnitudeAt (sections, w);
    }

    int kernelLength (const LinearPhaseEqSettings& s) const noexcept
    {
        return ShelfV2::kernelLength (s.frequency, s.slopeIndex, s.sampleRate);
    }

    LinearPhaseKernelDesign<Sections> kernelDesign (const LinearPhaseEqSettings& s, int) const noexcept
    {
        return { design (s), ShelfV2::windowBlend (s.q, s.slopeIndex) };
    }

    void normaliseKernel (double* taps, int length) const noexcept
    {
        ShelfV2::normaliseKernel (taps, length, isHighShelf != 0);
    }
};

extern template struct LinearPhaseEqEngine<ShelfV2Shape, LinearPhaseBlockHistory>;

/** The engine of the high-shelf V2 module: a shelf from 20 Hz to 20 kHz with up to ±24 dB,
    nine slopes and an optional linear-phase path of 2,752 samples' latency.
*/
struct EqShelfV2Core : LinearPhaseEqEngine<ShelfV2Shape, LinearPhaseBlockHistory>
{
    using SectionSet = ShelfV2::SectionSet;
    using LinearPhaseFirDesigner = CppFx::LinearPhaseFirDesigner<EqShelfV2Core>;

    static constexpr double defaultFrequency = 4000.0;
    static constexpr int defaultSlopeIndex = 1;

    EqShelfV2Core() noexcept : LinearPhaseEqEngine (defaultFrequency, defaultSlopeIndex) {}
};

} // namespace Quorvex::CppFx
