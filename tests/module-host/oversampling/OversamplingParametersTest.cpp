/*
 * Pins down how the two oversampling parameters turn normalised host values and typed text into
 * settings. The factor parameter maps 0 to 1 evenly over a list of powers of two with Off in
 * front, and the enable parameter is a two-step switch. Both are driven directly, without a
 * processor or host, and unusable input has to end at Off.
 */
#include "module-host/oversampling/OversamplingParameters.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using Quorvex::FxRack::ModuleEnableOversamplingParameter;

TEST (OversamplingParameter, ShowsFactorsWithOffForOneTimes)
{
    // The array holds exponents, not factors: 1 to 4 stand for 2x to 16x. Off is added as exponent
    // 0, which makes five steps from four entries.
    KT::OversamplingParameter rackWide (juce::Array<int> { 1, 2, 3, 4 });

    EXPECT_EQ (rackWide.getParameterID(), juce::String ("oversampling"));
    EXPECT_EQ (rackWide.getName (100), juce::String ("Oversampling"));
    EXPECT_EQ (rackWide.getName (3), juce::String ("Ove"));
    EXPECT_EQ (rackWide.getLabel(), juce::String());
    EXPECT_EQ (rackWide.getNumSteps(), 5);
    EXPECT_TRUE (rackWide.isDiscrete());
    EXPECT_EQ (rackWide.getDefaultValue(), 0.0f);
    EXPECT_EQ (rackWide.getNormalisableRange().end, 4.0f);
    EXPECT_EQ (rackWide.getNormalisableRange().interval, 1.0f);
    EXPECT_EQ (rackWide.getAllValueStrings(), juce::StringArray ({ "Off", "2x", "4x", "8x", "16x" }));

    // The normalised value is scaled by the range end: 0.5 * 4 = 2, and 2 to the power 2 gives 4x.
    EXPECT_EQ (rackWide.getText (0.5f, 10), juce::String ("4x"));
    EXPECT_EQ (rackWide.getText (1.0f, 2), juce::String ("16"));
    EXPECT_EQ (rackWide.getText (1.0f, 0), juce::String());

    // The suffix is optional, and 3x lands on 4x (0.5). A factor above the largest choice gives
    // Off, not 16x.
    const std::pair<const char*, float> texts[] {
        { "Off", 0.0f }, { "2x", 0.25f }, { "8x", 0.75f }, { "16x", 1.0f }, { "3x", 0.5f }, { "2", 0.25f },
        { "1x", 0.0f }, { "32x", 0.0f }, { "x", 0.0f }, { "", 0.0f }, { "-4x", 0.0f }, { "off", 0.0f }, { "99999999999x", 0.0f },
    };

    for (const auto& [text, expected] : texts)
        EXPECT_EQ (rackWide.getValueForText (text), expected) << text;

    // Positions depend on the choice list: 2x is at 1.0 here but at 0.25 above.
    KT::OversamplingParameter twiceOnly (juce::Array<int> { 1 });
    EXPECT_EQ (twiceOnly.getAllValueStrings(), juce::StringArray ({ "Off", "2x" }));
    EXPECT_EQ (twiceOnly.getValueForText ("4x"), 0.0f) << "not a choice of this module";
    EXPECT_EQ (twiceOnly.getValueForText ("2x"), 1.0f);
}

TEST (OversamplingParameter, HostileValuesReadAsTheNearestChoiceOrOff)
{
    KT::OversamplingParameter factor (juce::Array<int> { 1, 2, 3, 4 });

    // Finite values are clamped, then rounded: 0.3 * 4 = 1.2 gives 1, 0.4 * 4 = 1.6 gives 2, and 7
    // gives 4. Infinity gives Off, not the top choice.
    const std::pair<float, int> values[] {
        { 0.0f, 0 }, { 0.25f, 1 }, { 0.3f, 1 }, { 0.4f, 2 }, { 1.0f, 4 }, { 7.0f, 4 }, { -1.0f, 0 },
        { std::numeric_limits<float>::quiet_NaN(), 0 }, { std::numeric_limits<float>::infinity(), 0 },
    };

    for (const auto& [value, exponent] : values)
    {
        factor.setValue (value);
        // Comparisons with NaN are false, so these bounds also fail if a NaN were stored.
        EXPECT_GE (factor.getValue(), 0.0f);
        EXPECT_LE (factor.getValue(), 1.0f);
        EXPECT_EQ (factor.getExponent(), exponent) << value;
    }
}

TEST (OversamplingParameter, TheModuleSwitchIsOnOnlyAboveOneHalf)
{
    ModuleEnableOversamplingParameter enable;

    EXPECT_EQ (enable.getParameterID(), juce::String ("enable_oversampling"));
    EXPECT_EQ (enable.getName (100), juce::String ("Enable Oversampling"));
    EXPECT_EQ (enable.getName (6), juce::String ("Enable"));
    EXPECT_EQ (enable.getNumSteps(), 2);
    EXPECT_EQ (enable.getDefaultValue(), 0.0f);
    EXPECT_EQ (enable.getValue(), 0.0f);
    EXPECT_EQ (enable.getNormalisableRange().interval, 1.0f);
    EXPECT_EQ (enable.macroIndex, -1) << "mappable, not mapped";

    for (const auto& [value, on] : { std::pair { 0.5f, false }, { 0.51f, true }, { 1.0f, true }, { 0.0f, false },
                                     { std::numeric_limits<float>::quiet_NaN(), false } })
    {
        enable.setValue (value);
        EXPECT_EQ (enable.isEnabled(), on) << value;
        // The value reads back snapped to a step: 0.51 comes back as 1.
        EXPECT_EQ (enable.getValue(), on ? 1.0f : 0.0f);
    }

    EXPECT_EQ (enable.getText (0.7f, 10), juce::String ("On"));
    EXPECT_EQ (enable.getText (0.5f, 10), juce::String ("Off"));
    EXPECT_EQ (enable.getValueForText ("On"), 1.0f);
    // Matching is case-sensitive.
    EXPECT_EQ (enable.getValueForText ("on"), 0.0f);
}

} // namespace
