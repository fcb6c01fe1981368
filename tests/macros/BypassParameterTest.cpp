/*
 * Checks the rack's bypass parameter twice. The first test takes a free-standing object and reads
 * its identity, range, texts and on/off threshold. The second builds a whole plugin wrapper and
 * shows that writing the same parameter switches the rack the opposite way: bypassed means not
 * enabled.
 */
#include "macros/BypassParameter.h"
#include "rack/Processor.h"

#include "support/TestWrapper.h"

#include <gtest/gtest.h>

using namespace Quorvex::FxRack;
using QeltaTest::TestWrapper;

TEST (BypassParameter, IdentityTextsAndValues)
{
    BypassParameter bypass;

    EXPECT_EQ (bypass.getParameterID(), "bypass");
    EXPECT_EQ (bypass.getVersionHint(), 1);
    // The argument is the longest name the caller has room for: 100 leaves "Bypass" whole, 3 cuts
    // it to "Byp" and 0 leaves an empty string.
    EXPECT_EQ (bypass.getName (100), "Bypass");
    EXPECT_EQ (bypass.getName (3), "Byp");
    EXPECT_EQ (bypass.getName (0), "");
    EXPECT_EQ (bypass.getLabel(), "");
    EXPECT_EQ (bypass.getCategory(), juce::AudioProcessorParameter::genericParameter);
    EXPECT_EQ (bypass.getNumSteps(), 2);
    EXPECT_TRUE (bypass.isDiscrete());
    EXPECT_TRUE (bypass.isAutomatable());
    EXPECT_FALSE (bypass.isMetaParameter());
    EXPECT_FALSE (bypass.isOrientationInverted());
    EXPECT_EQ (bypass.getDefaultValue(), 0.0f);
    EXPECT_EQ (bypass.getValue(), 0.0f);

    const auto& range = bypass.getNormalisableRange();
    EXPECT_EQ (range.start, 0.0f);
    EXPECT_EQ (range.end, 1.0f);
    EXPECT_EQ (range.interval, 1.0f);
    EXPECT_EQ (range.skew, 1.0f);

    // Above 0.5 is bypassed: 0.5 itself is not.
    const struct { float value; const char* text; bool bypassed; } values[] {
        { 0.0f, "Off", false }, { 0.5f, "Off", false }, { 0.5001f, "On", true }, { 1.0f, "On", true },
    };

    for (const auto& v : values)
    {
        bypass.setValue (v.value);
        // The raw value is kept and not snapped to the range's step of 1: 0.5001 reads back as
        // 0.5001, and only isBypassed and the text turn it into on or off.
        EXPECT_EQ (bypass.getValue(), v.value);
        EXPECT_EQ (bypass.getText (v.value, 100), v.text) << v.value;
        EXPECT_EQ (bypass.isBypassed(), v.bypassed) << v.value;
    }

    // Only "On" exactly reads as bypassed.
    const struct { const char* text; float value; } texts[] {
        { "On", 1.0f }, { "Off", 0.0f }, { "on", 0.0f }, { "ON", 0.0f }, { " On", 0.0f }, { "1", 0.0f }, { "", 0.0f },
    };

    for (const auto& t : texts)
        EXPECT_EQ (bypass.getValueForText (t.text), t.value) << "'" << t.text << "'";
}

TEST (BypassParameter, IsThePluginsFirstParameterAndDecidesWhetherTheRackIsEnabled)
{
    TestWrapper wrapper { TestWrapper::stereoBuses() };
    auto& rack = *wrapper.getRack();
    auto* bypass = rack.getParameterManager().bypassParameter;

    ASSERT_NE (bypass, nullptr);
    // Compares addresses, so the wrapper, the manager and the plugin's parameter list must all
    // hold one and the same object.
    EXPECT_EQ (wrapper.getBypassParameter(), bypass);
    EXPECT_EQ (wrapper.getParameters()[0], bypass);

    for (const auto& [value, enabled] : { std::pair { 0.0f, true }, std::pair { 0.5f, true },
                                          std::pair { 0.5001f, false }, std::pair { 1.0f, false } })
    {
        // The rack is asked straight after the write, with no message loop run in between, so the
        // new state has to hold at once.
        bypass->setValueNotifyingHost (value);
        EXPECT_EQ (rack.isEnabled(), enabled) << value;
    }
}
