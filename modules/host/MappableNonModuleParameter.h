#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>

namespace Quorvex::FxRack
{

/** What a macro or automation mapping needs of a parameter that is not a module parameter. */
class MappableNonModuleParameterBase
{
public:
    virtual ~MappableNonModuleParameterBase() = default;

    /** The macro driving the parameter, -1 when none. */
    int macroIndex = -1;

    /** The automation slot mapped to the parameter, -1 when none. */
    int automationIndex = -1;

    /** Mapping callbacks of user-interface elements, called with (index, isMacro). */
    std::map<const void*, std::function<void (int, bool)>> mappingListeners;

    /** Calls every mapping callback with (macroIndex, true), then (automationIndex, false). */
    void notifyMappingListeners() const;

    bool isMapped() const noexcept { return macroIndex != -1 || automationIndex != -1; }

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (MappableNonModuleParameterBase)
};

/** A ranged parameter that macros and automation slots can drive. */
class MappableNonModuleParameter : public juce::RangedAudioParameter,
                                   public MappableNonModuleParameterBase
{
public:
    using juce::RangedAudioParameter::RangedAudioParameter;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (MappableNonModuleParameter)
};

} // namespace Quorvex::FxRack
