#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace Quorvex
{

namespace FxRack { class Processor; }

/** One macro: a host-automatable parameter of the rack that drives other parameters.

    A macro is a knob, a list or a button; its type decides its range, its steps, its
    value texts and its default value.
*/
class MacroParameter : public juce::RangedAudioParameter
{
public:
    enum Type { knob = 0, list = 1, button = 2 };

    MacroParameter (juce::AudioProcessor& ownerProcessor, FxRack::Processor& rack, int index, const juce::ParameterID& id);
    ~MacroParameter() override;

    //==============================================================================
    float getValue() const override { return value.load(); }
    void setValue (float newValue) override { value = newValue; }
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isMetaParameter() const override { return true; }
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    //==============================================================================
    int getIndex() const noexcept { return index; }
    int getType() const noexcept { return type; }

    /** "Macro " followed by index + 1 in at least two digits. */
    static juce::String makeDefaultName (int index);

    /** Rebuilds the range from the type and its settings. */
    void updateRange();

protected:
    juce::AudioProcessor& ownerProcessor;
    FxRack::Processor& rack;

    const int index;
    const juce::String defaultName;
    std::atomic<float> value { 0.0f };

    juce::NormalisableRange<float> range;

    int type = knob;
    juce::NormalisableRange<double> knobRange;
    double initialKnobValue = 0.0;
    bool knobIsLinear = true;
    juce::String unit { "%" };
    int numDecimals = 2;
    juce::StringArray listItems { "", "" };
    int initialListItemIndex = 0;
    juce::String onText { "On" }, offText { "Off" };
    bool initialButtonValue = false;

private:
    static juce::NormalisableRange<float> getDefaultRange();

    JUCE_DECLARE_WEAK_REFERENCEABLE (MacroParameter)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MacroParameter)
};

} // namespace Quorvex
