/*
 * Runs the steep cut's filter cascade and designs the matching linear-phase kernel. A sample
 * passes the optional first-order section, then the biquads, then the resonance section; the block
 * version for two channels keeps that order and the same state layout, so both can work on the
 * same state arrays. Kernel design and normalisation branch on the cut type, since the low cut
 * needs a limited Q and a different reference frequency.
 */
#include "modules/eq/cutv2/EqCutV2Core.h"
#include "modules/dsp/BiquadFilter.h"
#include "modules/eq/linear-phase/LinearPhaseEqEngineImpl.h"
#include "modules/eq/linear-phase/PairBlock.h"

#include <algorithm>
#include <cmath>

namespace Quorvex::CppFx
{

double CutV2Shape::processSample (const Sections& set, double* state, double x) noexcept
{
    if (set.hasFirstOrder)
        x = Dsp::Biquad::firstOrderStep (x, set.firstOrder, state[0]);

    const auto runBiquad = [] (const CutV2::BiquadSection& s, double* st, double in) noexcept {
        return Dsp::Biquad::transposedDirectFormIIStep (in, s, st[0], st[1]);
    };

    // The clamp keeps both the section index and the state index inside their arrays, which are
    // sized for maxBiquads.
    const int count = std::min (set.biquadCount, CutV2::maxBiquads);

    // Slot 0 belongs to the first-order section and slots 1 and 2 to the resonance, so biquad k
    // starts at 3 + 2k: the third one (k = 2) uses slots 7 and 8.
    for (int k = 0; k < count; ++k)
        x = runBiquad (set.biquads[k], state + 3 + 2 * k, x);

    return runBiquad (set.resonance, state + 1, x);
}

namespace
{
    /** Both channels' states of a design of up to one biquad, in `processSample`'s order. */
    struct ShortCascade
    {
        FirstOrderRegister first;
        BiquadRegisters resonance, biquad;

        template <typename Function> void forEachState (Function&& f) noexcept
        {
            // The visits follow the state array, not the signal: slot 0, then 1 and 2 for the
            // resonance, then 3 and 4 for the biquad, although the resonance runs last.
            first.forEachState (f);
            resonance.forEachState (f);
            biquad.forEachState (f);
        }
    };

    // The design's form is fixed by the template flags, so the sample loop holds no test for
    // absent sections.
    template <bool firstOrder, bool oneBiquad> void runShortCascadePair (const CutV2::FilterSet& set, double* stateLeft,
                                                                         double* stateRight, double* left,
                                                                         double* right, int numSamples) noexcept
    {
        const auto firstPair = FirstOrderPairCoefficients::of (set.firstOrder);
        const auto biquadPair = BiquadPairCoefficients::of (set.biquads[0]);
        const auto resonancePair = BiquadPairCoefficients::of (set.resonance);

        runPairBlockInRegisters<CutV2Shape::statesPerChannel, ShortCascade> (
            stateLeft, stateRight, left, right, numSamples, [&] (ShortCascade& states, Dsp::SamplePair x) {
                if constexpr (firstOrder)
                    x = states.first.process (firstPair, x);

                if constexpr (oneBiquad)
                    x = states.biquad.process (biquadPair, x);

                return states.resonance.process (resonancePair, x);
            });
    }
}

bool CutV2Shape::processPairBlock (const Sections& set, double* stateLeft, double* stateRight, double* left,
                                   double* right, int numSamples) noexcept
{
    const int count = std::min (set.biquadCount, CutV2::maxBiquads);

    // This must come before any state is touched: a steeper design has to be run by
    // `processSample` from unchanged states.
    if (count > 1)
        return false;

    if (set.hasFirstOrder)
        (count == 1 ? runShortCascadePair<true, true> : runShortCascadePair<true, false>) (set, stateLeft, stateRight,
                                                                                           left, right, numSamples);
    else
        (count == 1 ? runShortCascadePair<false, true> : runShortCascadePair<false, false>) (set, stateLeft, stateRight,
                                                                                             left, right, numSamples);

    return true;
}

LinearPhaseKernelDesign<CutV2Shape::Sections> CutV2Shape::kernelDesign (const LinearPhaseEqSettings& s,
                                                                        int length) const noexcept
{
    const auto settings = cutSettings (s);
    const auto design = CutV2::kernelDesign (settings, length);

    if (type == CutV2::CutType::highCut)
        return { CutV2::designFilterSet (settings), design.windowBlend };

    // The low cut's kernel: the Q it can resolve at the cut-off.
    auto kernelSettings = settings;
    // Only this copy gets the limited Q; the cascade made by `design` keeps the Q of the settings.
    kernelSettings.q = design.q;
    return { CutV2::designFilterSet (kernelSettings, design.peakingQLimit), design.windowBlend };
}

// The reference has to lie in the passband. A high-pass has almost no gain at DC, so scaling the
// low cut's taps by it would blow them up.
void CutV2Shape::normaliseKernel (double* taps, int length) const noexcept
{
    if (type == CutV2::CutType::highCut)
        normaliseKernelAtDc (taps, length);
    else
        normaliseKernelAtNyquist (taps, length);
}

template struct LinearPhaseEqEngine<CutV2Shape, LinearPhaseHistory>;

} // namespace Quorvex::CppFx
