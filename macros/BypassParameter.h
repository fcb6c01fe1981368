#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace Quorvex::FxRack
{

/** The plug-in's one host-visible bypass switch; a value above 0.5 means bypassed.

    A host whose format keeps its own on/off switch apart from the plug-in's parameters (an
    LV2 host's lv2:enabled port, which JUCE's LV2 client writes into the processor's bypass
    parameter before every block, changed or not) drives it through the host switch
    instead: a change of the host's switch moves the bypass, a value restated moves
    nothing, so a bypass set from the editor (or a state) stays until either switch
    changes. The last change wins, as with a format whose host bypass is this parameter. */
class BypassParameter final : public juce::RangedAudioParameter
{
public:
    BypassParameter();
    ~BypassParameter() override;

    float getValue() const override { return value.load(); }
    void setValue (float newValue) override;
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override { return {}; }
    int getNumSteps() const override { return 2; }
    bool isDiscrete() const override { return true; }
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    Category getCategory() const override { return genericParameter; }
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

    bool isBypassed() const noexcept { return value.load() > 0.5f; }

    /** The host's switch: a parameter of its own that is in no processor's list. Setting it
        on any thread (the audio thread included) neither locks nor allocates: a change sets
        the bypass at once and leaves telling the bypass's listeners to
        deliverHostSwitchChange(). It starts at "not bypassed". (JUCE asserts, in a debug
        build only, that a parameter whose listeners it is asked to tell belongs to a
        processor: in a debug build JUCE's LV2 client's call asserts there every block.) */
    juce::AudioProcessorParameter& getHostSwitch() noexcept;

    /** Tells the bypass's listeners of a change the host switch made, once; message thread. */
    void deliverHostSwitchChange();

private:
    class HostSwitch;

    void hostSwitchChanged (bool bypassed) noexcept;

    std::atomic<float> value { 0.0f };
    std::atomic<bool> hostChangePending { false };
    std::unique_ptr<HostSwitch> hostSwitch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BypassParameter)
};

} // namespace Quorvex::FxRack
