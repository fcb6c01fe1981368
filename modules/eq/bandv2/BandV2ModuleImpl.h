/*
 * Turns parameter changes into engine settings and, while linear phase is on, into requests for a
 * new kernel. setParameter routes each value by its role and asks the designer for the kernel;
 * process later takes the delivered kernel into the engine before running the block. The designer
 * is started by prepare alone and stopped by reset and the destructor.
 */
#pragma once

// The definitions of BandV2Module, included only by the modules that instantiate it.

#include "modules/eq/bandv2/BandV2Module.h"
#include "modules/eq/linear-phase/RealFft.h"
#include "modules/eq/linear-phase/ZeroPhaseKernelBuilder.h"
#include "modules/api/ModuleSkeleton.h"

#include <cmath>

namespace Quorvex::CppFx
{

template <typename Core, int numParameters>
BandV2Module<Core, numParameters>::BandV2Module (const ModuleIdentity& identity,
                                                 const CppModuleParameterRow (&rows)[numParameters],
                                                 const BandV2Parameter (&parameterRoles)[numParameters],
                                                 const char* designerThreadName)
    : TableModule (identity, rows),
      roles (parameterRoles),
      designer (designerThreadName)
{
    // The raw values start at the row defaults, so a first call that sends exactly a default
    // returns early in setParameter without reaching the engine.
    for (int i = 0; i < numParameters; ++i)
        rawValues[i] = rows[i].defaultValue;

    // Make the process-wide FFT plans here, on the thread that builds the module, so that
    // an engine that prepares itself on the audio thread only has to pick them up.
    RealFft::get (EqLinearPhasePartitionedFir::fftOrder);
    RealFft::get (ZeroPhaseKernelBuilder::fftOrder);

    designer.resetRequest (getInitialRequest());
}

template <typename Core, int numParameters>
BandV2Module<Core, numParameters>::~BandV2Module()
{
    designer.stop();
}

template <typename Core, int numParameters>
typename Core::DesignSettings BandV2Module<Core, numParameters>::getInitialRequest() const noexcept
{
    // Built from the core's defaults and not from the current settings; the rate and the flavour
    // come from the engine, so prepare has to set the engine's rate before calling this.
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
void BandV2Module<Core, numParameters>::prepare (double sampleRate, int maximumBlockSize)
{
    engine.prepare (maximumBlockSize, sampleRate);

    designer.stop();
    designer.resetRequest (getInitialRequest());
    designer.start();
}

template <typename Core, int numParameters>
void BandV2Module<Core, numParameters>::reset()
{
    designer.stop();
    engine.clearForReset();
}

template <typename Core, int numParameters>
void BandV2Module<Core, numParameters>::setParameter (int index, float value)
{
    if (index < 0 || index >= numParameters || ! std::isfinite (value))
        return;

    // Compared before clamping: two different values beyond the same end of a range both get past
    // this test and clamp to one setting, and the setter's result then decides whether a kernel is
    // requested.
    if ((double) value == rawValues[index])
        return;

    rawValues[index] = (double) value;
    const double v = clampAndSnapParameter (value, *getParameterRow (index));
    bool changed = false;

    switch (roles[index])
    {
        case BandV2Parameter::frequency:  changed = engine.setFrequency (v); break;
        case BandV2Parameter::gain:       changed = engine.setGainDb (v); break;
        case BandV2Parameter::q:          changed = engine.setQ (v); break;
        case BandV2Parameter::slope:      changed = engine.setSlopeIndex (v); break;

        case BandV2Parameter::linearPhase:
        {
            const bool wasOn = engine.setLinearPhase (v);

            // Filter changes made while linear phase was off requested no kernel, so switching it
            // on has to catch up. If it was already on, those changes made their own requests and
            // none is added here.
            if (engine.isLinearPhaseOn() && ! engine.kernelMatchesSettings())
            {
                engine.kernelStale = true;

                if (! wasOn)
                    requestKernelDesign();
            }

            return;
        }
    }

    // A new setting never matches the loaded kernel.
    if (changed && engine.isLinearPhaseOn())
        requestKernelDesign();
}

// The fade is checked once per block, so a kernel that arrives during a fade is taken at the start
// of the first block after the fade has ended.
template <typename Core, int numParameters>
void BandV2Module<Core, numParameters>::process (double** channels, int numChannels, int numSamples)
{
    // A delivered kernel waits while the last one is still being faded in.
    if (! engine.isKernelFadeActive())
        designer.take (engine);

    engine.process (channels, numChannels, numSamples);
}

} // namespace Quorvex::CppFx
