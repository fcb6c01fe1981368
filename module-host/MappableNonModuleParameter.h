#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace Quorvex::FxRack
{

/** What a macro or automation mapping needs of a parameter that is not a module parameter. */
class MappableNonModuleParameterBase
{
public:
    MappableNonModuleParameterBase() = default;
    virtual ~MappableNonModuleParameterBase();

    /** The macro driving the parameter, -1 when none. */
    int macroIndex = -1;

    /** The automation slot mapped to the parameter, -1 when none. */
    int automationIndex = -1;

    //==============================================================================
    /** Called with (index, isMacro) whenever the parameter's mappings change. */
    using MappingCallback = std::function<void (int index, bool isMacro)>;

    /** A mapping callback's registration: the callback is called until the registration
        is destroyed (or the parameter is). Keep it as a member of whatever the callback
        refers to, so that the callback never outlives its owner. Message thread. */
    class MappingListener
    {
    public:
        ~MappingListener();

    private:
        friend class MappableNonModuleParameterBase;
        MappingListener (MappableNonModuleParameterBase& parameter, MappingCallback callback);

        juce::WeakReference<MappableNonModuleParameterBase> parameter;
        const MappingCallback callback;

        JUCE_DECLARE_NON_COPYABLE (MappingListener)
    };

    /** Registers a mapping callback of a user-interface element. Message thread. */
    [[nodiscard]] std::unique_ptr<MappingListener> addMappingListener (MappingCallback callback);

    /** Calls every mapping callback with (macroIndex, true), then (automationIndex, false).
        A callback may end registrations (its own among them) while it runs. */
    void notifyMappingListeners();

    int getNumMappingListeners() const noexcept { return mappingListeners.size(); }

    bool isMapped() const noexcept { return macroIndex != -1 || automationIndex != -1; }

private:
    juce::ListenerList<MappingListener> mappingListeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MappableNonModuleParameterBase)
};

/** A ranged parameter that macros and automation slots can drive. */
class MappableNonModuleParameter : public juce::RangedAudioParameter, public MappableNonModuleParameterBase
{
public:
    using juce::RangedAudioParameter::RangedAudioParameter;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (MappableNonModuleParameter)
};

} // namespace Quorvex::FxRack
