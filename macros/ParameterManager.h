#pragma once

#include "macros/BypassParameter.h"
#include "macros/MacroParameter.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace Quorvex::FxRack
{

class Processor;

/** Owner of the rack's host-facing parameter set-up: the bypass parameter and the macros. */
class ParameterManager
{
public:
    explicit ParameterManager (Processor& rack);
    ~ParameterManager();

    Processor& getRack() noexcept { return rack; }

    /** The plug-in's bypass parameter (owned by the plug-in processor), or null. */
    BypassParameter* bypassParameter = nullptr;

    /** The macros in index order (owned by the processor they are registered with). */
    juce::Array<MacroParameter*> macros;

private:
    Processor& rack;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterManager)
    JUCE_DECLARE_NON_COPYABLE (ParameterManager)
};

} // namespace Quorvex::FxRack
