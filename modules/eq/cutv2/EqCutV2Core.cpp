#include "modules/eq/cutv2/EqCutV2Core.h"
#include "modules/eq/linear-phase/LinearPhaseEqEngineImpl.h"

namespace Quorvex::CppFx
{

double CutV2Shape::processSample (const Sections& set, double* state, double x) noexcept
{
    if (set.hasFirstOrder)
    {
        const auto& s = set.firstOrder;
        const double y = s.b0 * x + state[0];
        state[0] = s.b1 * x - s.a1 * y;
        x = y;
    }

    const auto runBiquad = [] (const CutV2::BiquadSection& s, double* st, double in) noexcept
    {
        const double y = s.b0 * in + st[0];
        st[0] = s.b1 * in - s.a1 * y + st[1];
        st[1] = s.b2 * in - s.a2 * y;
        return y;
    };

    const int count = std::min (set.biquadCount, CutV2::maxBiquads);

    for (int k = 0; k < count; ++k)
        x = runBiquad (set.biquads[k], state + 3 + 2 * k, x);

    return runBiquad (set.resonance, state + 1, x);
}

LinearPhaseKernelDesign<CutV2Shape::Sections> CutV2Shape::kernelDesign (const LinearPhaseEqSettings& s, int length) const noexcept
{
    const auto settings = cutSettings (s);
    const auto design = CutV2::kernelDesign (settings, length);

    if (type == CutV2::CutType::highCut)
        return { CutV2::designFilterSet (settings), design.windowBlend };

    // The low cut's kernel: the Q it can resolve at the cut-off.
    auto kernelSettings = settings;
    kernelSettings.q = design.q;
    return { CutV2::designFilterSet (kernelSettings, design.peakingQLimit), design.windowBlend };
}

void CutV2Shape::normaliseKernel (double* taps, int length) const noexcept
{
    if (type == CutV2::CutType::highCut)
        normaliseKernelAtDc (taps, length);
    else
        normaliseKernelAtNyquist (taps, length);
}

template struct LinearPhaseEqEngine<CutV2Shape, LinearPhaseHistory>;

} // namespace Quorvex::CppFx
