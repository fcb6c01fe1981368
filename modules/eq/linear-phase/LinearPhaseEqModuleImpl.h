#pragma once

// The definitions of LinearPhaseEqModule, included only by the modules that instantiate it.

#include "modules/api/ModuleSkeleton.h"
#include "modules/eq/linear-phase/LinearPhaseEqModule.h"
#include "modules/eq/linear-phase/RealFft.h"
#include "modules/eq/linear-phase/ZeroPhaseKernelBuilder.h"

#include <cmath>

namespace Quorvex::CppFx
{

template <typename Core, int numParameters> LinearPhaseEqModule<Core, numParameters>::LinearPhaseEqModule (
    const ModuleIdentity& identity, const CppModuleParameterRow (&rows)[numParameters],
    const LinearPhaseEqParameter (&parameterRoles)[numParameters], const char* designerThreadName)
    : TableModule (identity, rows, {}, doubleRateOversampling),
      roles (parameterRoles),
      designer (designerThreadName)
{
    for (int i = 0; i < numParameters; ++i)
        rawValues[i] = rows[i].defaultValue;

    // Make the process-wide FFT plans here, on the thread that builds the module, so that
    // an engine that prepares itself on the audio thread only has to pick them up.
    RealFft::get (EqLinearPhasePartitionedFir::fftOrder);
    RealFft::get (ZeroPhaseKernelBuilder::fftOrder);

    designer.resetRequest (getInitialRequest());
}

template <typename Core, int numParameters> LinearPhaseEqModule<Core, numParameters>::~LinearPhaseEqModule()
{
    designer.stop();
}

template <typename Core, int numParameters>
typename Core::DesignSettings LinearPhaseEqModule<Core, numParameters>::getInitialRequest() const noexcept
{
    typename Core::DesignSettings request;
    request.frequency = Core::defaultFrequency;
    request.gainDb = 0.0;
    request.q = 1.0;
    request.slope = Core::defaultSlopeIndex;
    request.sampleRate = sanitiseSampleRate (engine.sampleRate);
    request.blockSize = 1;
    request.flavour = engine.shape.getFlavour();
    return request;
}

template <typename Core, int numParameters>
int LinearPhaseEqModule<Core, numParameters>::indexOfRole (LinearPhaseEqParameter role) const noexcept
{
    for (int i = 0; i < numParameters; ++i)
        if (roles[i] == role)
            return i;

    return -1;
}

template <typename Core, int numParameters>
bool LinearPhaseEqModule<Core, numParameters>::getParameterInfo (int index, CppModuleParameterInfo* info) const
{
    if (info != nullptr)
        clearModuleRecord (*info);

    if (! TableModule::getParameterInfo (index, info))
        return false;

    if (roles[index] == LinearPhaseEqParameter::slope)
    {
        appendVisibilityEntry (info, "NONE");

        if (const auto* qRow = getParameterRow (indexOfRole (LinearPhaseEqParameter::q)))
            for (int choice = 1; choice < info->numChoices; ++choice)
                appendVisibilityEntry (info, qRow->paramId);
    }

    return true;
}

template <typename Core, int numParameters>
void LinearPhaseEqModule<Core, numParameters>::prepare (double sampleRate, int maximumBlockSize)
{
    engine.prepare (sampleRate, maximumBlockSize);

    // A running designer is not waited for: a host that prepares again at a new rate
    // only starts a new session of it.
    designer.restart (getInitialRequest());
}

template <typename Core, int numParameters> void LinearPhaseEqModule<Core, numParameters>::reset()
{
    designer.stop();
    engine.clearForReset();
}

template <typename Core, int numParameters>
void LinearPhaseEqModule<Core, numParameters>::setParameter (int index, float value)
{
    // An infinite value is clamped like any other out-of-range value; one that is not a
    // number has no place in the range and is ignored.
    if (index < 0 || index >= numParameters || std::isnan (value))
        return;

    if ((double) value == rawValues[index])
        return;

    rawValues[index] = (double) value;
    const double snapped = clampAndSnapParameter (value, *getParameterRow (index));

    switch (roles[index])
    {
        case LinearPhaseEqParameter::frequency: engine.setFrequency (snapped); break;
        case LinearPhaseEqParameter::gain: engine.setGainDb (snapped); break;
        case LinearPhaseEqParameter::q: engine.setQ (snapped); break;
        case LinearPhaseEqParameter::slope: engine.setSlopeIndex (snapped); break;
        case LinearPhaseEqParameter::linearPhase: engine.setLinearPhase (snapped); break;
    }

    // Switching linear phase off asks for nothing; otherwise a kernel that does not match
    // the settings is asked for.
    if (engine.isLinearPhaseOn() && ! engine.kernelMatchesSettings())
        designer.requestDesign (engine);
}

template <typename Core, int numParameters>
void LinearPhaseEqModule<Core, numParameters>::process (double** channels, int numChannels, int numSamples)
{
    // Most blocks have nothing to take: those that do go out of line.
    if (engine.canTakeKernel() && designer.mayTake())
    {
        takeKernelAndProcess (channels, numChannels, numSamples);
        return;
    }

    engine.process (channels, numChannels, numSamples);
}

template <typename Core, int numParameters>
void LinearPhaseEqModule<Core, numParameters>::takeKernelAndProcess (double** channels, int numChannels,
                                                                     int numSamples) noexcept
{
    designer.take (engine);
    engine.process (channels, numChannels, numSamples);
}

} // namespace Quorvex::CppFx
