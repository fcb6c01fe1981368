#include "modules/eq/cutv2/CutV2Module.h"

#include "modules/api/ModuleSkeleton.h"

#include <cmath>

namespace Quorvex::CppFx
{

template <typename Core>
CutV2Module<Core>::CutV2Module (const ModuleIdentity& identity, const CppModuleParameterRow (&rows)[numParameters],
                                const char* designerThreadName)
    : TableModule (identity, rows),
      rawValues { Core::defaultFrequency, 1.0, 3.0, 0.0 },
      designer (designerThreadName)
{
    // Make the process-wide FFT plans here, on the thread that builds the module, so that
    // an engine that prepares itself on the audio thread only has to pick them up.
    RealFft::get (EqLinearPhasePartitionedFir::fftOrder);
    RealFft::get (ZeroPhaseKernelBuilder::fftOrder);

    designer.resetRequest (getInitialRequest (engine.sampleRate));
}

template <typename Core>
CutV2Module<Core>::~CutV2Module()
{
    designer.stop();
}

template <typename Core>
typename Core::DesignSettings CutV2Module<Core>::getInitialRequest (double sampleRate) const noexcept
{
    typename Core::DesignSettings request;
    request.frequency = Core::defaultFrequency;
    request.q = 1.0;
    request.slope = 3;
    request.sampleRate = CutV2::sanitiseRate (sampleRate);
    request.blockSize = 1;
    return request;
}

template <typename Core>
bool CutV2Module<Core>::getParameterInfo (int index, CppModuleParameterInfo* info) const
{
    if (info != nullptr)
        clearModuleRecord (*info);

    if (! TableModule::getParameterInfo (index, info))
        return false;

    if (index == slopeIndex)
    {
        appendVisibilityEntry (info, "NONE");

        for (int choice = 1; choice < CutV2::numSlopes; ++choice)
            appendVisibilityEntry (info, getParameterRow (qIndex)->paramId);
    }

    return true;
}

template <typename Core>
void CutV2Module<Core>::prepare (double sampleRate, int maximumBlockSize)
{
    engine.prepare (sampleRate, maximumBlockSize);

    designer.stop();
    designer.resetRequest (getInitialRequest (sampleRate));
    designer.start();
}

template <typename Core>
void CutV2Module<Core>::reset()
{
    designer.stop();
    engine.clearForReset();
}

template <typename Core>
void CutV2Module<Core>::requestKernelIfNeeded() noexcept
{
    if (engine.isLinearPhaseOn() && engine.needsKernelDesign())
        designer.requestDesign (engine);
}

template <typename Core>
void CutV2Module<Core>::setParameter (int index, float value)
{
    if (index < 0 || index >= numParameters || ! std::isfinite (value))
        return;

    if ((double) value == rawValues[index])
        return;

    rawValues[index] = (double) value;
    const double v = clampAndSnapParameter (value, *getParameterRow (index));

    switch (index)
    {
        case frequencyIndex:   engine.setFrequency (v); break;
        case qIndex:           engine.setQ (v); break;
        case slopeIndex:       engine.setSlope (v); break;
        case linearPhaseIndex: engine.setLinearPhase (v); break;
        default:               break;
    }

    if (index != linearPhaseIndex || engine.isLinearPhaseOn())
        requestKernelIfNeeded();
}

template <typename Core>
void CutV2Module<Core>::process (double** channels, int numChannels, int numSamples)
{
    designer.take (engine);
    engine.process (channels, numChannels, numSamples);
}

template class CutV2Module<EqHighCutV2Core>;
template class CutV2Module<EqLowCutV2Core>;

} // namespace Quorvex::CppFx
