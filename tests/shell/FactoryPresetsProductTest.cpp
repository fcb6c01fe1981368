// The product's factory presets as a user meets them: unpacked into the preset folder on
// first start, listed by the preset manager, and each one, loaded, sets every macro to what
// its readable source (data/presets/factory.qpresets) says.

#include "shell/EditorTestSupport.h"

#include "macros/MacroParameter.h"
#include "presets/Presets.h"

#include <map>

using namespace Quorvex;
using QeltaTest::pumpMessages;

/** Each test with a home folder of its own, where the presets are unpacked. */
struct ProductFactoryPresets : QeltaTest::EditorFixture {};

namespace
{
    /** Preset name -> (macro name -> value text) as the source writes them. */
    using SourcePresets = std::map<juce::String, std::map<juce::String, juce::String>>;

    SourcePresets readSource()
    {
        SourcePresets presets;
        const auto file = juce::File (QELTA_SOURCE_DIR).getChildFile ("data/presets/factory.qpresets");
        juce::String current;

        for (auto line : juce::StringArray::fromLines (file.loadFileAsString()))
        {
            line = line.upToFirstOccurrenceOf ("#", false, false).trimEnd();

            if (line.startsWith ("preset "))
                presets[current = line.fromFirstOccurrenceOf ("\"", false, false).upToLastOccurrenceOf ("\"", false, false)];
            else if (line.startsWith (" ") && line.containsChar (':') && current.isNotEmpty())
                presets[current][line.upToFirstOccurrenceOf (":", false, false).trim()] = line.fromFirstOccurrenceOf (":", false, false).trim();
        }

        return presets;
    }

    std::map<juce::String, MacroParameter*> macrosByName (TheDrovaneProcessor& processor)
    {
        std::map<juce::String, MacroParameter*> macros;

        for (auto* parameter : processor.getParameters())
            if (auto* macro = dynamic_cast<MacroParameter*> (parameter))
                macros[macro->getName (100)] = macro;

        return macros;
    }

    /** Whether the macro shows the source's value: a list's or a button's text as written, a
        knob's number (its unit may follow in the source). */
    bool showsValue (const MacroParameter& macro, const juce::String& written)
    {
        const auto text = macro.getText (macro.getValue(), 100);

        if (macro.isDiscrete())
            return text == written;

        auto number = written;
        const auto unit = macro.getLabel();

        if (unit.isNotEmpty() && number.endsWithIgnoreCase (unit))
            number = number.dropLastCharacters (unit.length()).trimEnd();

        return std::abs (text.getDoubleValue() - number.getDoubleValue()) < 1.0e-6;
    }
}

TEST_F (ProductFactoryPresets, AreUnpackedListedAndEachSetsEveryMacroAsItsSourceSays)
{
    const auto source = readSource();
    ASSERT_GE (source.size(), 15u);
    ASSERT_LE (source.size(), 20u);

    TheDrovaneProcessor processor;
    auto* presets = processor.getCreatorPresets();
    ASSERT_NE (presets, nullptr);

    // Unpacked below "Factory Presets", one file per preset of the source, all listed.
    const auto files = presets->getPresetFiles();
    ASSERT_EQ ((size_t) files.size(), source.size());

    for (const auto& file : files)
    {
        EXPECT_TRUE (file.isAChildOf (presets->getPresetFolder().getChildFile ("Factory Presets"))) << file.getFullPathName();
        EXPECT_EQ (file.getFileExtension(), ".qeltapreset");
        EXPECT_EQ (source.count (file.getFileNameWithoutExtension()), 1u) << file.getFileName();
    }

    auto macros = macrosByName (processor);
    const std::map<juce::String, float> defaults = [&]
    {
        std::map<juce::String, float> values;

        for (auto& [name, macro] : macros)
            values[name] = macro->getDefaultValue();

        return values;
    }();

    for (const auto& file : files)
    {
        const auto& settings = source.at (file.getFileNameWithoutExtension());

        // From a state unlike the preset: every macro at its far end.
        for (auto& [name, macro] : macros)
            macro->setValueNotifyingHost (macro->getDefaultValue() < 0.5f ? 1.0f : 0.0f);

        bool loaded = false;
        presets->processLoadCurrentStateFromPreset (file, true, [&] (bool ok, juce::File) { loaded = ok; });
        pumpMessages (5);

        ASSERT_TRUE (loaded) << file.getFileName();
        EXPECT_EQ (presets->getCurrentPresetFile(), file);
        EXPECT_FALSE (presets->getCurrentPresetWasModified());

        for (auto& [name, macro] : macros)
        {
            if (const auto it = settings.find (name); it != settings.end())
                EXPECT_TRUE (showsValue (*macro, it->second))
                    << file.getFileName() << ": " << name << " shows " << macro->getText (macro->getValue(), 100) << ", the source says " << it->second;
            else
                EXPECT_NEAR (macro->getValue(), defaults.at (name), 1.0e-6) << file.getFileName() << ": " << name << " is not at its initial value";
        }

        for (const auto& [name, value] : settings)
            EXPECT_EQ (macros.count (name), 1u) << file.getFileName() << " sets " << name << ", which the product does not have";
    }
}

TEST_F (ProductFactoryPresets, AreUnpackedOnceAndAUsersEditOfOneIsKept)
{
    juce::File edited;

    {
        TheDrovaneProcessor first;
        auto* presets = first.getCreatorPresets();
        ASSERT_NE (presets, nullptr);
        ASSERT_GT (presets->getNumPresets(), 0);

        // The user saves over a factory preset and deletes another.
        edited = presets->getPresetFiles()[0];
        ASSERT_TRUE (edited.replaceWithText ("<NubboParamTree/>"));
        ASSERT_TRUE (presets->getPresetFiles()[1].deleteFile());
    }

    TheDrovaneProcessor second;
    EXPECT_EQ (edited.loadFileAsString(), "<NubboParamTree/>");
    EXPECT_EQ (second.getCreatorPresets()->getNumPresets(), (int) readSource().size() - 1);
}
