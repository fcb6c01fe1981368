#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace Quorvex::FxRack
{

class ProcessorRow;

/** A row's on/off switch. */
class RowEnabledParameter final : public juce::RangedAudioParameter
{
public:
    explicit RowEnabledParameter (ProcessorRow& row);

    float getValue() const override { return enabled.load() ? 1.0f : 0.0f; }
    void setValue (float newValue) override { enabled = newValue > 0.5f; }
    float getDefaultValue() const override { return 1.0f; }
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override { return {}; }
    int getNumSteps() const override { return 2; }
    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return true; }
    juce::String getText (float normalisedValue, int) const override { return normalisedValue > 0.5f ? "On" : "Off"; }
    float getValueForText (const juce::String& text) const override { return text == "On" ? 1.0f : 0.0f; }
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    bool isEnabled() const noexcept { return enabled.load(); }

    /** The macro driving this parameter, -1 when none. */
    int macroIndex = -1;

    /** The automation slot mapped to this parameter, -1 when none. */
    int automationIndex = -1;

private:
    ProcessorRow& row;
    std::atomic<bool> enabled { true };
    const juce::NormalisableRange<float> range { 0.0f, 1.0f, 1.0f, 1.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RowEnabledParameter)
};

} // namespace Quorvex::FxRack
