// Factory preset sources: their text, the plug-in states they become against a rack's
// macros, the archive that holds them and the errors the compiler reports.

#include "tools/rackc/PresetArchive.h"
#include "tools/rackc/PresetSource.h"
#include "tools/datac/TreeText.h"

#include <gtest/gtest.h>

namespace
{
using namespace Quorvex::RackCompiler;

/** The macros of a rack as the rack builder writes them: a skewed knob, a list and a button. */
juce::ValueTree rackWithMacros()
{
    // The type property selects the kind: 0 is a knob with a range and skew, 1 a list, 2 a button.
    // The macros are not in numeric order, so code that takes their position for their number
    // would fail. The empty last argument is the folder for file(...) values, which this text
    // doesn't use.
    const auto result = Quorvex::DataCompiler::parseTreeText (
        "rackProcessorSaveTree\n"
        "  MacroSettings\n"
        "    MacroParameter_00\n"
        "      name = \"Volume\"\n"
        "      type = 0\n"
        "      min = -24.0\n"
        "      max = 24.0\n"
        "      step = 0.1\n"
        "      unit = \"dB\"\n"
        "      initialKnobValue = 0.0\n"
        "      knobSkew = 1.0\n"
        "    MacroParameter_07\n"
        "      name = \"Low Cut\"\n"
        "      type = 0\n"
        "      min = 20.0\n"
        "      max = 300.0\n"
        "      step = 1.0\n"
        "      unit = \"Hz\"\n"
        "      initialKnobValue = 80.0\n"
        "      knobSkew = 0.5\n"
        "    MacroParameter_01\n"
        "      name = \"Style\"\n"
        "      type = 1\n"
        "      listItems = \"Natural,Warm,Tape,Verb + Echo\"\n"
        "      initialListItemIndex = 1\n"
        "    MacroParameter_14\n"
        "      name = \"Plate\"\n"
        "      type = 2\n"
        "      buttonTexts = \"On,Off\"\n"
        "      initialButtonValue = false\n"
        "    UIState\n",
        "rack.qtree", {});

    // ASSERT_TRUE can't be used in a function that returns a value. After a failure the caller
    // gets an invalid tree.
    EXPECT_TRUE (result.ok()) << result.error;
    return result.tree;
}

/** The "value" of a parameter of a preset state, by id; -1 when it is missing. */
double valueOf (const juce::ValueTree& state, const juce::String& id)
{
    // A state without PARAMS gives an invalid tree here, whose loop runs zero times, so that case
    // returns -1 as well.
    for (const auto& param : state.getChildWithName ("PARAMS"))
        if (param.getProperty ("paramId").toString() == id)
            return (double) param.getProperty ("value");

    // Stored values lie between 0 and 1, so -1 can't be mistaken for one.
    return -1.0;
}

// Parses the text and builds the state of its first preset against the test rack. A fault in
// either step leaves its message in error, so callers needn't tell the two apart.
juce::ValueTree stateOf (const std::string& text, juce::String& error)
{
    const auto source = parsePresetSource (text, "p.qpresets", error);

    if (error.isNotEmpty())
        return {};

    // front() needs at least one preset; a source without any is already a parse error and has
    // returned above. sourceName goes along so that errors found here start with the same file
    // name.
    return buildPresetState (rackWithMacros(), source.presets.front(), source.sourceName, error);
}
}

//==============================================================================
TEST (PresetSource, ReadsFoldersPresetsAndSettingsInOrder)
{
    juce::String error;
    const auto source = parsePresetSource ("# factory\n"
                                           "folder \"Lead\"\n"
                                           "preset \"Pop Lead\"   # bright\n"
                                           "  Style: Verb + Echo\n"
                                           "  Low Cut: 120 Hz\n"
                                           "\n"
                                           "folder \"Spoken\"\n"
                                           "preset \"Podcast\"\n",
                                           "p.qpresets", error);

    ASSERT_TRUE (error.isEmpty()) << error;
    ASSERT_EQ (source.presets.size(), 2u);
    EXPECT_EQ (source.presets[0].folder, "Lead");
    EXPECT_EQ (source.presets[0].name, "Pop Lead");
    ASSERT_EQ (source.presets[0].settings.size(), 2u);
    EXPECT_EQ (source.presets[0].settings[0].macro, "Style");
    // Spaces and "+" inside a value belong to it; just the ends are trimmed.
    EXPECT_EQ (source.presets[0].settings[0].value, "Verb + Echo");
    EXPECT_EQ (source.presets[0].settings[1].line, 5);
    EXPECT_EQ (source.presets[1].folder, "Spoken");
    // A preset without settings is valid; its macros take their initial values.
    EXPECT_TRUE (source.presets[1].settings.empty());
}

TEST (PresetSource, ShapeErrorsNameTheirLine)
{
    // Folder and preset names become paths in the archive, so "a/b" and ".." are refused. "A" and
    // "a" count as the same preset, since their files would clash where file names ignore case.
    const struct { const char* text; int line; const char* message; } cases[] = {
        { "preset \"A\"\n", 1, "folder statement" },
        { "folder \"F\"\n  Style: Warm\n", 2, "outside a preset" },
        { "folder \"F\"\npreset \"A\"\n  Style Warm\n", 3, "<macro name>: <value>" },
        { "folder \"F\"\npreset \"A\"\n  Style:\n", 3, "no value" },
        { "folder \"F\"\npreset \"A\"\n  Style: Warm\n  Style: Tape\n", 4, "set twice" },
        { "folder \"F\"\npreset \"A\"\n  Style: Warm\n   Air: 1\n", 4, "line up" },
        { "folder \"F\"\npreset \"A\"\npreset \"a\"\n", 3, "a second preset" },
        { "folder \"F\"\npreset \"a/b\"\n", 2, "file name" },
        { "folder \"..\"\n", 1, "file name" },
        { "folder \"F\"\npreset A\n", 2, "preset \"<name>\"" },
        { "folder \"F\"\nthing \"A\"\n", 2, "expected folder or preset" },
        { "folder \"F\"\n", 1, "no preset" },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        parsePresetSource (c.text, "p.qpresets", error);
        EXPECT_TRUE (error.startsWith ("p.qpresets:" + juce::String (c.line) + ": error: ")) << c.text << " -> " << error;
        EXPECT_TRUE (error.contains (c.message)) << error;
    }
}

//==============================================================================
TEST (PresetArchive, APresetSetsEveryMacroAndTheBypassTheWayTheMacrosStoreThem)
{
    juce::String error;
    const auto state = stateOf ("folder \"F\"\npreset \"A\"\n  Volume: -6 dB\n  Style: Verb + Echo\n  Plate: On\n", error);

    ASSERT_TRUE (state.isValid()) << error;
    EXPECT_EQ (state.getType().toString(), "NubboParamTree");
    // The four macros of the rack plus the bypass, though the preset sets just three of them.
    EXPECT_EQ (state.getChildWithName ("PARAMS").getNumChildren(), 5);
    EXPECT_DOUBLE_EQ (valueOf (state, "bypass"), 0.0);
    // The knob is linear here, as its skew is 1: (-6 + 24) / 48 = 0.375.
    EXPECT_NEAR (valueOf (state, "MacroParameter_00"), 0.375, 1.0e-6);
    // A list stores its index over the last index: "Verb + Echo" is item 3 of 0 to 3, so 3 / 3 =
    // 1.
    EXPECT_DOUBLE_EQ (valueOf (state, "MacroParameter_01"), 1.0);
    // "On" gives 1 although it comes first in buttonTexts, so the button value is not the position
    // of its text.
    EXPECT_DOUBLE_EQ (valueOf (state, "MacroParameter_14"), 1.0);

    // Left out: the initial value, through the knob's own skew.
    const juce::NormalisableRange<float> lowCut (20.0f, 300.0f, 1.0f, 0.5f);
    // (80 - 20) / 280 is about 0.214; raised to the skew 0.5 it becomes about 0.463. A linear
    // conversion would miss this.
    EXPECT_NEAR (valueOf (state, "MacroParameter_07"), lowCut.convertTo0to1 (80.0f), 1.0e-6);
}

TEST (PresetArchive, KnobValuesMayCarryTheirUnit)
{
    const juce::NormalisableRange<float> lowCut (20.0f, 300.0f, 1.0f, 0.5f);

    // The unit may be left out, written without a space or in another case. Each form must store
    // the same value, about 0.598.
    for (const auto* text : { "120", "120 Hz", "120Hz", "120 hz" })
    {
        juce::String error;
        const auto state = stateOf (std::string ("folder \"F\"\npreset \"A\"\n  Low Cut: ") + text + "\n", error);
        ASSERT_TRUE (state.isValid()) << text << ": " << error;
        EXPECT_NEAR (valueOf (state, "MacroParameter_07"), lowCut.convertTo0to1 (120.0f), 1.0e-6) << text;
    }
}

TEST (PresetArchive, SettingsThatDoNotFitTheRackNameTheirLine)
{
    // Values are refused rather than adjusted: 30 dB isn't clamped to 24, and 1.25 isn't rounded
    // to a step of 0.1. List items must match in case, unlike units.
    const struct { const char* setting; const char* message; } cases[] = {
        { "Reverb: 20 %", "no macro named \"Reverb\"" },
        { "Volume: 30 dB", "runs from -24 to 24" },
        { "Volume: 1.25", "steps of 0.1" },
        { "Volume: 3 %", "takes a number in dB" },
        { "Volume: loud", "takes a number" },
        { "Style: warm", "is one of Natural, Warm, Tape, Verb + Echo" },
        { "Plate: Yes", "is one of On, Off" },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        const auto state = stateOf (std::string ("folder \"F\"\npreset \"A\"\n  ") + c.setting + "\n", error);
        EXPECT_FALSE (state.isValid()) << c.setting;
        EXPECT_TRUE (error.startsWith ("p.qpresets:3: error: ")) << error;
        EXPECT_TRUE (error.contains (c.message)) << c.setting << " -> " << error;
    }
}

TEST (PresetArchive, TheArchiveHoldsOnePresetFileEachBelowFactoryPresetsAndRepeatsByteForByte)
{
    juce::String error;
    const auto source = parsePresetSource ("folder \"Lead\"\npreset \"Pop\"\n  Style: Tape\n"
                                           "folder \"Spoken\"\npreset \"Pod\"\n  Volume: 2 dB\n",
                                           "p.qpresets", error);
    ASSERT_TRUE (error.isEmpty()) << error;

    const auto rack = rackWithMacros();
    const auto archive = buildPresetArchive (rack, source, ".qeltapreset");
    ASSERT_TRUE (archive.ok()) << archive.error;
    // A second build from the same input must match byte for byte, so nothing that varies between
    // runs, such as the current time, may enter the zip.
    EXPECT_EQ (buildPresetArchive (rack, source, ".qeltapreset").zip, archive.zip);

    // false means the stream reads the block in place without a copy, so archive has to outlive
    // both stream and zip.
    juce::MemoryInputStream stream (archive.zip, false);
    juce::ZipFile zip (stream);
    ASSERT_EQ (zip.getNumEntries(), 2);
    EXPECT_EQ (zip.getEntry (0)->filename, "Factory Presets/Lead/Pop.qeltapreset");
    EXPECT_EQ (zip.getEntry (1)->filename, "Factory Presets/Spoken/Pod.qeltapreset");

    std::unique_ptr<juce::InputStream> entry (zip.createStreamForEntry (0));
    ASSERT_NE (entry, nullptr);
    // Each entry is a preset state in ValueTree's binary form, readable without the rack.
    const auto state = juce::ValueTree::readFromStream (*entry);
    // "Tape" is item 2 of 0 to 3.
    EXPECT_NEAR (valueOf (state, "MacroParameter_01"), 2.0 / 3.0, 1.0e-6);

    // A bad preset fails the whole archive.
    const auto bad = parsePresetSource ("folder \"F\"\npreset \"X\"\n  Style: Disco\n", "p.qpresets", error);
    EXPECT_FALSE (buildPresetArchive (rack, bad, ".qeltapreset").ok());

    // ValueTree copies share their data, so attaching to a plain copy would change rack too.
    auto withArchive = rack.createCopy();
    attachPresetArchive (withArchive, archive.zip);
    const auto stored = withArchive.getChildWithName ("CreatorPresetManager").getChildWithName ("FactoryPresets").getProperty ("FactoryPresets");
    // getBinaryData returns null for a value of another type, so this has to hold before the
    // pointer is used.
    ASSERT_NE (stored.getBinaryData(), nullptr);
    EXPECT_EQ (*stored.getBinaryData(), archive.zip);
}
