/*
 * Keeps the bypass value in an atomic and pairs it with a second parameter that the host can
 * drive. A change on that second parameter reaches the bypass through hostSwitchChanged(), which
 * stores the value and raises a flag. Listeners hear of it when deliverHostSwitchChange() is next
 * called and finds the flag raised.
 */
#include "macros/BypassParameter.h"

#include "core/Identifiers.h"

namespace Quorvex::FxRack
{

class BypassParameter::HostSwitch final : public juce::AudioProcessorParameter
{
public:
    explicit HostSwitch (BypassParameter& ownerToUse) : owner (ownerToUse) {}

    float getValue() const override { return bypassed.load() ? 1.0f : 0.0f; }

    void setValue (float newValue) override
    {
        const auto nowBypassed = newValue > 0.5f;

        // Compared with the switch's own last state, not with the bypass: if the bypass was set to
        // 1 elsewhere while the switch stayed at 0, another 0 from the host changes nothing here.
        if (bypassed.exchange (nowBypassed) != nowBypassed)
            owner.hostSwitchChanged (nowBypassed);
    }

    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int maximumStringLength) const override { return owner.getName (maximumStringLength); }
    juce::String getLabel() const override { return {}; }
    int getNumSteps() const override { return 2; }
    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return true; }
    juce::String getText (float normalisedValue, int maximumStringLength) const override
    {
        return owner.getText (normalisedValue, maximumStringLength);
    }
    float getValueForText (const juce::String& text) const override { return owner.getValueForText (text); }

private:
    BypassParameter& owner;
    std::atomic<bool> bypassed { false };
};

BypassParameter::BypassParameter()
    : juce::RangedAudioParameter (Ids::Parameters::bypassId, Ids::Parameters::bypassName,
                                  juce::AudioProcessorParameterWithIDAttributes()
                                      .withLabel ({})
                                      .withCategory (genericParameter)
                                      .withMeta (false)
                                      .withAutomatable (true)
                                      .withInverted (false)),
      hostSwitch (std::make_unique<HostSwitch> (*this))
{
}

// Defined here because deleting hostSwitch needs the complete HostSwitch type, which the header
// only declares.
BypassParameter::~BypassParameter() = default;

juce::AudioProcessorParameter& BypassParameter::getHostSwitch() noexcept { return *hostSwitch; }

void BypassParameter::hostSwitchChanged (bool bypassed) noexcept
{
    // No listener is called here: the host may switch on the audio thread.
    value.store (bypassed ? 1.0f : 0.0f);
    // Raised after the value is stored, so whoever sees the flag also reads the new value.
    hostChangePending.store (true);
}

void BypassParameter::deliverHostSwitchChange()
{
    // Cleared before the listeners are called, so a change arriving meanwhile raises it again for
    // the next call. Several changes before one call merge into one message carrying the latest
    // value.
    if (hostChangePending.exchange (false))
        sendValueChangedMessageToListeners (getValue());
}

void BypassParameter::setValue (float newValue)
{
    if (newValue != value.load())
        value.exchange (newValue);
}

juce::String BypassParameter::getName (int maximumStringLength) const
{
    if (maximumStringLength < 1)
        return {};

    return juce::String (Ids::Parameters::bypassName).substring (0, maximumStringLength);
}

juce::String BypassParameter::getText (float normalisedValue, int) const
{
    return normalisedValue > 0.5f ? "On" : "Off";
}

// The match is exact and case-sensitive: "on" or "1" gives 0.
float BypassParameter::getValueForText (const juce::String& text) const { return text == "On" ? 1.0f : 0.0f; }

const juce::NormalisableRange<float>& BypassParameter::getNormalisableRange() const
{
    // Static because a reference to it is returned. The interval of 1 snaps 0.4 to 0 and 0.6 to 1.
    static const juce::NormalisableRange<float> range (0.0f, 1.0f, 1.0f, 1.0f, false);
    return range;
}

} // namespace Quorvex::FxRack
