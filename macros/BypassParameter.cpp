#include "macros/BypassParameter.h"

#include "core/Identifiers.h"

namespace Quorvex::FxRack
{

BypassParameter::BypassParameter()
    : juce::RangedAudioParameter (Ids::Parameters::bypassId,
                                  Ids::Parameters::bypassName,
                                  juce::AudioProcessorParameterWithIDAttributes()
                                      .withLabel ({})
                                      .withCategory (genericParameter)
                                      .withMeta (false)
                                      .withAutomatable (true)
                                      .withInverted (false))
{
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

float BypassParameter::getValueForText (const juce::String& text) const
{
    return text == "On" ? 1.0f : 0.0f;
}

const juce::NormalisableRange<float>& BypassParameter::getNormalisableRange() const
{
    static const juce::NormalisableRange<float> range (0.0f, 1.0f, 1.0f, 1.0f, false);
    return range;
}

} // namespace Quorvex::FxRack
