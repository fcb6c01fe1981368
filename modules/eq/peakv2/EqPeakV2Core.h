#pragma once

#include "modules/eq/linear-phase/LinearPhaseBlockHistory.h"
#include "modules/eq/linear-phase/LinearPhaseEqEngine.h"
#include "modules/eq/linear-phase/LinearPhaseFirDesigner.h"
#include "modules/eq/peakv2/PeakFilterDesign.h"

namespace Quorvex::CppFx
{

/** The peak as the linear-phase engine's filter: one bell biquad, a kernel whose length
    follows the distance of the centre from the band edges, the bandwidth and the rate,
    and a kernel normalised at 0 Hz and half the rate, where a bell is at 0 dB. A change
    during a running fade waits for it to end.
*/
struct PeakV2Shape
{
    using Sections = PeakV2::PeakSections;
    static constexpr int statesPerChannel = PeakV2::statesPerChannel;
    static constexpr bool changesWaitForRunningFades = true;

    int getFlavour() const noexcept { return 0; }
    void setFlavour (int) noexcept {}

    Sections design (const LinearPhaseEqSettings& s) const noexcept
    {
        return PeakV2::designPeakSections (s.frequency, s.gainDb, s.q, s.sampleRate);
    }

    static double processSample (const Sections& sections, double* state, double x) noexcept
    {
        return PeakV2::processSample (sections, state, x);
    }

    static bool processPairBlock (const Sections& sections, double* stateLeft, double* stateRight, double* left,
                                  double* right, int numSamples) noexcept
    {
        return PeakV2::processOneSectionPair (sections, stateLeft, stateRight, left, right, numSamples);
    }

    static double magnitudeAt (const Sections& sections, double w) noexcept
    {
        return PeakV2::magnitudeAt (sections, w);
    }

    int kernelLength (const LinearPhaseEqSettings& s) const noexcept
    {
        return PeakV2::kernelLength (s.frequency, s.q, s.slopeIndex, s.sampleRate);
    }

    LinearPhaseKernelDesign<Sections> kernelDesign (const LinearPhaseEqSettings& s, int) const noexcept
    {
        return { design (s), PeakV2::windowBlend (s.q, s.slopeIndex) };
    }

    void normaliseKernel (double* taps, int length) const noexcept { PeakV2::normaliseKernel (taps, length); }
};

extern template struct LinearPhaseEqEngine<PeakV2Shape, LinearPhaseBlockHistory>;

/** The engine of the peak V2 module: one bell band, ±24 dB, Q 0.1 to 20, with an optional
    linear-phase path of 2,752 samples' latency.
*/
struct EqPeakV2Core : LinearPhaseEqEngine<PeakV2Shape, LinearPhaseBlockHistory>
{
    using PeakSections = PeakV2::PeakSections;
    using LinearPhaseFirDesigner = CppFx::LinearPhaseFirDesigner<EqPeakV2Core>;

    static constexpr double defaultFrequency = 700.0;
    static constexpr int defaultSlopeIndex = PeakV2::peakSlopeIndex;

    EqPeakV2Core() noexcept : LinearPhaseEqEngine (defaultFrequency, defaultSlopeIndex) {}
};

} // namespace Quorvex::CppFx
