// What a user types into the product's controls, and what a host shows of them: the texts a
// macro reads (numbers with or without units, "k" for thousands, the pan's side) and the
// texts it writes, which read back to the same value.

#include "macros/MacroParameter.h"
#include "shell/TheDrovaneProcessor.h"

#include <gtest/gtest.h>

#include <optional>

using Quorvex::MacroParameter;

namespace
{
MacroParameter* macroNamed (Quorvex::TheDrovaneProcessor& processor, const juce::String& name)
{
    for (auto* parameter : processor.getParameters())
        if (auto* macro = dynamic_cast<MacroParameter*> (parameter); macro != nullptr && macro->getName (100) == name)
            return macro;

    return nullptr;
}
}

/*  Each typed text gives the value a user means: out-of-range values go to the nearest end
    ("1k" Hz on Low Cut is its top, 300 Hz), the pan takes its side before or after the
    number, and a text that names no value is refused (none) rather than read as 0. */
TEST (BuiltInTypedValues, EachControlReadsWhatAUserTypes)
{
    struct Case
    {
        const char* macro;
        const char* typed;
        std::optional<double> value;   // plain units; a list's item index
    };

    const Case cases[] = {
        { "Low Cut", "1k", 300.0 },
        { "Low Cut", "1 kHz", 300.0 },
        { "Low Cut", "150", 150.0 },
        { "Low Cut", "150Hz", 150.0 },
        { "Low Cut", "0.15k", 150.0 },
        { "Low Cut", "0.1 khz", 100.0 },
        { "Low Cut", "5", 20.0 },
        { "Low Cut", " 95 hz ", 95.0 },
        { "Low Cut", "abc", std::nullopt },
        { "Low Cut", "12 apples", std::nullopt },
        { "Low Cut", "", std::nullopt },
        { "Low Cut", "k", std::nullopt },
        { "Pan", "L20", -20.0 },
        { "Pan", "l20", -20.0 },
        { "Pan", "R 35", 35.0 },
        { "Pan", "C", 0.0 },
        { "Pan", "-20", -20.0 },
        { "Pan", "20", 20.0 },
        { "Pan", "20 L", -20.0 },
        { "Pan", "L20 %", -20.0 },
        { "Pan", "R150", 100.0 },
        { "Pan", "L", std::nullopt },
        { "Pan", "C20", std::nullopt },
        { "Pan", "left-ish", std::nullopt },
        { "Volume", "-6", -6.0 },
        { "Volume", "-6 dB", -6.0 },
        { "Volume", "-6dB", -6.0 },
        { "Volume", "+30", 24.0 },
        { "Volume", "-100", -24.0 },
        { "Volume", "2,5", 2.5 },
        { "Volume", "- 3", -3.0 },
        { "Volume", "6 dB louder", std::nullopt },
        { "Volume", "--6", std::nullopt },
        { "Width", "150 %", 150.0 },
        { "Style", "Warm", 1.0 },
        { "Style", "radio", 7.0 },
        { "Style", " Tape ", 2.0 },
        { "Style", "Jazz", std::nullopt },
        { "Space", "Verb + Echo + Double", 7.0 },
        { "Dry", "off", 0.0 },
        { "Dry", "On", 1.0 },
        { "Dry", "maybe", std::nullopt },
    };

    Quorvex::TheDrovaneProcessor processor;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.macro) + " \"" + c.typed + "\"");
        auto* macro = macroNamed (processor, c.macro);
        ASSERT_NE (macro, nullptr);

        const auto typed = macro->typedValue (c.typed);
        ASSERT_EQ (typed.has_value(), c.value.has_value());

        if (! typed.has_value())
        {
            // A host that hands the text over keeps the value (a button reads it as off).
            const auto kept = macro->getType() == MacroParameter::button ? 0.0f : macro->getValue();
            EXPECT_EQ (macro->getValueForText (c.typed), kept);
            continue;
        }

        EXPECT_NEAR (macro->convertFrom0to1 (*typed), *c.value, 1.0e-3);
        EXPECT_EQ (macro->getValueForText (c.typed), *typed);

        // What the host shows of the value reads back to it.
        EXPECT_EQ (macro->getValueForText (macro->getText (*typed, 100)), *typed) << macro->getText (*typed, 100);
    }
}

/*  The pan shows its side: left and right with the amount and the unit, the centre as "C";
    the unit is part of these texts, so the host gets no separate unit for it. The other
    knobs show their number and carry their unit apart. */
TEST (BuiltInTypedValues, ThePanShowsItsSide)
{
    struct Case
    {
        const char* macro;
        double value;
        const char* text;
        const char* label;
    };

    const Case cases[] = {
        { "Pan", -20.0, "L20 %", "" }, { "Pan", 0.0, "C", "" },          { "Pan", 35.0, "R35 %", "" },      { "Pan", -100.0, "L100 %", "" },
        { "Pan", 0.4, "C", "" },       { "Low Cut", 80.0, "80", "Hz" }, { "Volume", -6.0, "-6.0", "dB" }, { "Body", 0.0, "0.0", "dB" },
    };

    Quorvex::TheDrovaneProcessor processor;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.macro) + " at " + juce::String (c.value));
        auto* macro = macroNamed (processor, c.macro);
        ASSERT_NE (macro, nullptr);
        EXPECT_EQ (macro->getText (macro->convertTo0to1 ((float) c.value), 100), c.text);
        EXPECT_EQ (macro->getLabel(), c.label);
    }
}
