/*
 * Checks the constants and helpers in Quorvex::Ids through the values a caller would see: tree
 * names, file extensions, macro parameter ids, the gain range and a fixed uuid. Each test builds
 * what it needs and shares no changing state with the others, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "core/Identifiers.h"

namespace Quorvex::Ids
{
namespace
{

TEST (IdentifiersTest, GroupsSharingATextAreInterchangeable)
{
    // A tree written with one group's constant is read back with another's.
    juce::ValueTree param (State::param);
    param.setProperty (State::name, "Mix", nullptr);
    param.setProperty (GainReductionMeter::backgroundColour, "ff000000", nullptr);

    EXPECT_EQ (State::name, Macro::name);
    EXPECT_EQ (State::name, ModuleState::name);
    EXPECT_EQ (State::uuid, Macro::uuid);
    EXPECT_EQ (Meter::backgroundColour, TextStyle::backgroundColour);
    EXPECT_EQ (Meter::smoothedPeaks, GainReductionMeter::smoothedPeaks);

    EXPECT_TRUE (param.hasType (ModuleState::param));
    EXPECT_EQ (param[Macro::name].toString(), "Mix");
    EXPECT_EQ (param[TextStyle::backgroundColour].toString(), "ff000000");

    // Identifiers built elsewhere from the same text are the same pooled name.
    EXPECT_EQ (Rack::fxRack, juce::Identifier ("FxRack"));
    // Compares addresses, not characters. The text is joined at run time, so equal addresses come
    // from the identifier pool and not from a shared literal.
    EXPECT_EQ (Rack::fxRack.getCharPointer().getAddress(),
               juce::Identifier (juce::String ("Fx") + "Rack").getCharPointer().getAddress());
}

TEST (IdentifiersTest, DroppedImageExtensionsMatchInOrder)
{
    const auto& extensions = Assets::imageFileExtensions;
    ASSERT_EQ (extensions.size(), 5);

    const auto dropped = juce::File::getCurrentWorkingDirectory().getChildFile ("Knob.gif");
    // The extension is taken from the path text with its dot, so Knob.gif need not exist; ".gif"
    // is the fourth entry, index 3.
    EXPECT_EQ (extensions.indexOf (dropped.getFileExtension(), true), 3);
    EXPECT_EQ (extensions.indexOf (".bmp", true), -1);
}

TEST (IdentifiersTest, MacroParameterIdsHaveAtLeastTwoDigits)
{
    struct Case { int index; const char* expected; };

    for (const auto& c : { Case { 0, "MacroParameter_00" },
                           Case { 3, "MacroParameter_03" },
                           Case { 42, "MacroParameter_42" },
                           Case { 123, "MacroParameter_123" } })
    {
        // Two digits is a minimum width: 3 is padded to 03, while 123 is not cut.
        EXPECT_EQ (Macro::macroParameterId (c.index), juce::String (c.expected)) << c.index;
    }
}

TEST (IdentifiersTest, ParameterIdsAndGainRange)
{
    EXPECT_EQ (Parameters::bypassId.getVersionHint(), 1);
    EXPECT_EQ (Parameters::rackOversamplingId.getParamID(), Rack::oversampling);

    // The gain range is skewed towards its top: the middle of the slider is well above -26 dB.
    const auto& range = Parameters::gainRange;
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (0.0f), -64.0f);
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (1.0f), 12.0f);
    // -26 is the midpoint of an unskewed range: (-64 + 12) / 2.
    EXPECT_GT (range.convertFrom0to1 (0.5f), -26.0f);
    // Without a step the value would come back as -6.0049 and fail.
    EXPECT_FLOAT_EQ (range.snapToLegalValue (-6.0049f), -6.0f);
}

TEST (IdentifiersTest, ExternalSidechainSourceIdIsAFixedValidUuid)
{
    // Checked first because a null uuid would also survive the round trip below.
    EXPECT_FALSE (externalSidechainSourceId.isNull());
    EXPECT_EQ (juce::Uuid (externalSidechainSourceId.toString()), externalSidechainSourceId);
}

} // namespace
} // namespace Quorvex::Ids
