#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace Quorvex::FxRack
{

/** The plug-in's one host-visible bypass switch; a value above 0.5 means bypassed. */
class BypassParameter final : public juce::RangedAudioParameter
{
public:
    BypassParameter();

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

private:
    std::atomic<float> value { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BypassParameter)
};

} // namespace Quorvex::FxRack
