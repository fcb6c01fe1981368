#pragma once

#include "modules/eq/bandv2/EqBandV2Core.h"
#include "modules/eq/linear-phase/LinearPhaseFirDesigner.h"
#include "modules/eq/peakv2/PeakFilterDesign.h"

namespace Quorvex::CppFx
{

/** The peak as the band engine's filter: one bell biquad, a kernel whose length follows
    the distance of the centre from the band edges, the bandwidth and the rate, and a
    kernel normalised at 0 Hz and half the rate, where a bell is at 0 dB.
*/
struct PeakV2Shape
{
    using Sections = PeakV2::PeakSections;
    static constexpr int statesPerChannel = PeakV2::statesPerChannel;

    int getFlavour() const noexcept   { return 0; }
    void setFlavour (int) noexcept    {}

    Sections design (const BandV2Settings& s) const noexcept
    {
        return PeakV2::designPeakSections (s.frequency, s.gainDb, s.q, s.sampleRate);
    }

    static double processSample (const Sections& sections, double* state, double x) noexcept
    {
        return PeakV2::processSample (sections, state, x);
    }

    static double magnitudeAt (const Sections& sections, double w) noexcept { return PeakV2::magnitudeAt (sections, w); }

    int kernelLength (const BandV2Settings& s) const noexcept   { return PeakV2::kernelLength (s.frequency, s.q, s.slopeIndex, s.sampleRate); }
    double windowBlend (const BandV2Settings& s) const noexcept { return PeakV2::windowBlend (s.q, s.slopeIndex); }
    void normaliseKernel (double* taps, int length) const noexcept { PeakV2::normaliseKernel (taps, length); }
};

extern template struct EqBandV2Core<PeakV2Shape>;

/** The engine of the peak V2 module: one bell band, ±24 dB, Q 0.1 to 20, with an optional
    linear-phase path of 2,752 samples' latency.
*/
struct EqPeakV2Core : EqBandV2Core<PeakV2Shape>
{
    using PeakSections = PeakV2::PeakSections;
    using LinearPhaseFirDesigner = CppFx::LinearPhaseFirDesigner<EqPeakV2Core>;

    static constexpr double defaultFrequency = 700.0;
    static constexpr int defaultSlopeIndex = PeakV2::peakSlopeIndex;

    EqPeakV2Core() noexcept : EqBandV2Core (defaultFrequency, defaultSlopeIndex) {}
};

} // namespace Quorvex::CppFx
