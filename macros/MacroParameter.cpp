#include "macros/MacroParameter.h"

#include <limits>

namespace Quorvex
{

juce::NormalisableRange<float> MacroParameter::getDefaultRange()
{
    return { 0.0f, 100.0f, 0.01f, 1.0f };
}

juce::String MacroParameter::makeDefaultName (int macroIndex)
{
    return "Macro " + juce::String (macroIndex + 1).paddedLeft ('0', 2);
}

MacroParameter::MacroParameter (juce::AudioProcessor& owner, FxRack::Processor& rackToUse, int macroIndex, const juce::ParameterID& id)
    : juce::RangedAudioParameter (id, makeDefaultName (macroIndex)),
      ownerProcessor (owner),
      rack (rackToUse),
      index (macroIndex),
      defaultName (makeDefaultName (macroIndex)),
      range (getDefaultRange()),
      knobRange (0.0, 100.0, 0.01, 1.0)
{
}

MacroParameter::~MacroParameter()
{
    masterReference.clear();
}

float MacroParameter::getDefaultValue() const
{
    double plain = 0.0;

    switch (type)
    {
        case knob:   plain = initialKnobValue; break;
        case list:   plain = initialListItemIndex; break;
        case button: plain = initialButtonValue ? 1.0 : 0.0; break;
        default:     break;
    }

    plain = juce::jlimit ((double) range.start, (double) range.end, plain);
    return range.convertTo0to1 ((float) plain);
}

juce::String MacroParameter::getName (int maximumStringLength) const
{
    return defaultName.substring (0, juce::jmax (0, maximumStringLength));
}

juce::String MacroParameter::getLabel() const
{
    return type == knob ? unit : juce::String();
}

int MacroParameter::getNumSteps() const
{
    if (type == button)
        return 2;

    if (type == list)
        return listItems.size();

    if (knobRange.interval > 0.0)
        return (int) ((knobRange.end - knobRange.start) / knobRange.interval) + 1;

    return std::numeric_limits<int>::max();
}

bool MacroParameter::isDiscrete() const
{
    return type == list || type == button;
}

juce::String MacroParameter::getText (float normalisedValue, int) const
{
    const auto plain = range.convertFrom0to1 (normalisedValue);

    switch (type)
    {
        case list:
            if (listItems.isEmpty())
                return {};
            return listItems[juce::jlimit (0, listItems.size() - 1, juce::roundToInt (plain))];

        case button:
            return plain >= 0.5f ? onText : offText;

        case knob:
            return numDecimals > 0 ? juce::String (plain, numDecimals) : juce::String (juce::roundToInt (plain));

        default:
            return juce::String (plain);
    }
}

float MacroParameter::getValueForText (const juce::String& text) const
{
    switch (type)
    {
        case knob:
            return range.convertTo0to1 (juce::jlimit (range.start, range.end, (float) text.getDoubleValue()));

        case list:
        {
            const auto item = listItems.indexOf (text);
            return item >= 0 ? range.convertTo0to1 ((float) item) : getValue();
        }

        case button:
            return text == onText ? 1.0f : 0.0f;

        default:
            return getValue();
    }
}

void MacroParameter::updateRange()
{
    switch (type)
    {
        case knob:
            range = juce::NormalisableRange<float> ((float) knobRange.start, (float) knobRange.end,
                                                    (float) knobRange.interval, (float) knobRange.skew, false);
            break;
        case list:
            range = juce::NormalisableRange<float> (0.0f, (float) (juce::jmax (listItems.size(), 2) - 1), 1.0f, 1.0f);
            break;
        case button:
            range = juce::NormalisableRange<float> (0.0f, 1.0f, 1.0f, 1.0f);
            break;
        default:
            range = getDefaultRange();
            break;
    }

    ownerProcessor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withParameterInfoChanged (true));
}

} // namespace Quorvex
