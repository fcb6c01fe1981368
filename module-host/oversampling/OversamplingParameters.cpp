/*
 * Converts between the normalised value a host stores, the exponent the switchers act on and the
 * text shown to the user. The list of choices sets both the range and the texts, so text and value
 * conversions go through a choice's index. Anything that cannot be matched falls back to Off.
 */
#include "module-host/oversampling/OversamplingParameters.h"

#include "core/Identifiers.h"

#include <cmath>

namespace KT
{

namespace
{
    juce::String cut (const juce::String& text, int maximumStringLength)
    {
        return maximumStringLength < 1 ? juce::String() : text.substring (0, maximumStringLength);
    }

    juce::Array<int> choicesFor (const juce::Array<int>& exponents)
    {
        juce::Array<int> result { 0 };
        result.addArray (exponents);
        return result;
    }
}

// The range ends at the index of the last choice: exponents 1, 2, 3 give choices 0 to 3 and a
// range of 0 to 3.
OversamplingParameter::OversamplingParameter (const juce::Array<int>& exponents)
    : juce::RangedAudioParameter (Quorvex::Ids::Parameters::rackOversamplingId, "Oversampling"),
      choices (choicesFor (exponents)),
      range (0.0f, (float) exponents.size(), 1.0f, 1.0f, false)
{
}

void OversamplingParameter::setValue (float newValue)
{
    // Clamping alone would let a NaN through, as its comparisons all fail; infinities also become
    // 0.
    value = std::isfinite (newValue) ? juce::jlimit (0.0f, 1.0f, newValue) : 0.0f;
}

juce::String OversamplingParameter::getName (int maximumStringLength) const
{
    return cut ("Oversampling", maximumStringLength);
}

int OversamplingParameter::getExponent() const noexcept
{
    const auto plain = range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, getValue()));
    // Adding 0.5 before truncating rounds to nearest, as plain is never negative: with three
    // exponents, 0.5 gives 1.5, hence exponent 2.
    return (int) (plain + 0.5f);
}

juce::String OversamplingParameter::getText (float normalisedValue, int maximumStringLength) const
{
    const auto plain = (double) range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalisedValue));
    const auto factor = (int) std::lround (std::pow (2.0, plain));
    const auto text = factor == 1 ? juce::String ("Off") : juce::String (factor) + "x";
    return cut (text, maximumStringLength);
}

float OversamplingParameter::getValueForText (const juce::String& text) const
{
    if (text == "Off")
        return 0.0f;

    const auto number = text.getIntValue();

    if (number < 1)
        return 0.0f;

    // "8x" reads as 8, whose log2 is 3; "3x" gives 1.58 and rounds to exponent 2, the 4x choice.
    const auto exponent = (int) std::lround (std::log2 ((double) number));
    const auto index = choices.indexOf (exponent);

    if (index < 0)
        return 0.0f;

    return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 ((float) index));
}

juce::StringArray OversamplingParameter::getAllValueStrings() const
{
    juce::StringArray texts;

    for (int i = 0; i < choices.size(); ++i)
        texts.add (getText (range.convertTo0to1 ((float) i), 10));

    return texts;
}

} // namespace KT

namespace Quorvex::FxRack
{

ModuleEnableOversamplingParameter::ModuleEnableOversamplingParameter()
    : MappableNonModuleParameter (Ids::Parameters::enableOversamplingId, Ids::Parameters::enableOversamplingName)
{
}

juce::String ModuleEnableOversamplingParameter::getName (int maximumStringLength) const
{
    return KT::cut (Ids::Parameters::enableOversamplingName, maximumStringLength);
}

const juce::NormalisableRange<float>& ModuleEnableOversamplingParameter::getNormalisableRange() const
{
    // Static because a reference is returned; all instances share it.
    static const juce::NormalisableRange<float> range { 0.0f, 1.0f, 1.0f };
    return range;
}

} // namespace Quorvex::FxRack
