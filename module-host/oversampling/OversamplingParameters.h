#pragma once

#include "module-host/MappableNonModuleParameter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace KT
{

/**
    An oversampling factor ("oversampling", "Oversampling").

    Made with the exponents a module allows (factor = 2 to the power of the exponent);
    the choices are 0 (off) followed by them, and the plain value is the index of a
    choice. Every list in the product is 0 followed by consecutive exponents from 1,
    so the index is the exponent itself: whoever reads the factor takes the plain value,
    to the nearest integer, as the exponent.

    Texts are the factors ("2x", "4x", ...), with "Off" for 1x.
*/
class OversamplingParameter : public juce::RangedAudioParameter
{
public:
    explicit OversamplingParameter (const juce::Array<int>& exponents);

    float getValue() const override { return value.load(); }
    /** Stores the value; one that is not a number is read as 0 (Off), others are clamped to 0 to 1. */
    void setValue (float newValue) override;
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override { return {}; }
    int getNumSteps() const override { return choices.size(); }
    bool isDiscrete() const override { return true; }
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    juce::StringArray getAllValueStrings() const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    /** The exponent the value stands for (the plain value, rounded). */
    int getExponent() const noexcept;

    /** 0 followed by the allowed exponents. */
    const juce::Array<int>& getChoices() const noexcept { return choices; }

    /** The largest plain value, as an int. */
    int getMaximumIndex() const noexcept { return (int) range.end; }

private:
    std::atomic<float> value { 0.0f };
    juce::Array<int> choices;
    juce::NormalisableRange<float> range;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OversamplingParameter)
};

} // namespace KT

namespace Quorvex::FxRack
{

/**
    A module's oversampling switch ("enable_oversampling", "Enable Oversampling"):
    above 0.5 is On. The rack-wide factor reaches a module only while its switch is On;
    a module whose switch is Off runs at 1x.
*/
class ModuleEnableOversamplingParameter final : public MappableNonModuleParameter
{
public:
    ModuleEnableOversamplingParameter();

    float getValue() const override { return enabled.load() ? 1.0f : 0.0f; }
    void setValue (float newValue) override { enabled = newValue > 0.5f; }
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override { return {}; }
    int getNumSteps() const override { return 2; }
    bool isDiscrete() const override { return true; }
    juce::String getText (float normalisedValue, int) const override { return normalisedValue > 0.5f ? "On" : "Off"; }
    float getValueForText (const juce::String& text) const override { return text == "On" ? 1.0f : 0.0f; }
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

    bool isEnabled() const noexcept { return enabled.load(); }

private:
    std::atomic<bool> enabled { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModuleEnableOversamplingParameter)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModuleEnableOversamplingParameter)
};

} // namespace Quorvex::FxRack
