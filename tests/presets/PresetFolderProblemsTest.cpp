#include "presets/FactoryPresets.h"
#include "presets/PresetFolderScan.h"
#include "presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

/*  A preset manager whose folder it cannot have: no usable home folder, a home that refuses
    the folder, factory presets that do not all fit. It writes nothing where it should not,
    it keeps working for what needs no folder, and it tells the user why presets are missing
    where they are offered: once when the browser opens, and at each save or reveal that
    cannot be done. (Each HOME is also tried on the built plug-in in a process of its own:
    tests/hosts/unusable-home.sh.) */

namespace
{
using namespace QeltaTest::PresetTests;
using QeltaTest::TemporaryFolder;

/** Sets HOME to a text (empty, relative or a path) while it lives. */
struct ScopedHomeVariable
{
    explicit ScopedHomeVariable (const juce::String& value)
    {
        if (const char* old = std::getenv ("HOME"))
            previous = old;

        ::setenv ("HOME", value.toRawUTF8(), 1);
    }

    ~ScopedHomeVariable()
    {
        if (previous.has_value())
            ::setenv ("HOME", previous->toRawUTF8(), 1);
        else
            ::unsetenv ("HOME");
    }

    std::optional<juce::String> previous;
};

/** A small archive of two factory presets. */
juce::MemoryBlock makeArchive (const juce::String& extension)
{
    juce::ZipFile::Builder builder;

    for (const auto* name : { "Factory Presets/Vocal/Bright", "Factory Presets/Warm" })
    {
        const juce::String content ("factory");
        builder.addEntry (new juce::MemoryInputStream (content.toRawUTF8(), content.getNumBytesAsUTF8(), true), 0,
                          name + extension, juce::Time::getCurrentTime());
    }

    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

/** A manager a user browses, with the archive, in the default folder of whatever HOME is. */
struct DefaultFolderPresets
{
    DefaultFolderPresets()
    {
        config.factoryPresetsZipData = zip.getData();
        config.factoryPresetsZipSize = (int) zip.getSize();
        presets = std::make_unique<Presets> (processor, "Maker", "The Velmora", config, juce::String());
        presets->setAcceptedStateType (stateType);
        presets->setUi (&ui);
        processor.presets = presets.get();
    }

    ~DefaultFolderPresets() { processor.presets = nullptr; }

    const juce::String extension { NubPresetMenu::makePresetFileExtension ("The Velmora") };
    const juce::MemoryBlock zip { makeArchive (extension) };
    NubPresetMenu::Config config;
    StateProcessor processor;
    ScriptedUi ui;
    std::unique_ptr<Presets> presets;
};

/** Every file and folder below `root` with its content, links not followed. */
juce::StringArray describeTree (const juce::File& root)
{
    juce::StringArray lines;

    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto file = entry.getFile();
        lines.add (file.getRelativePathFrom (root) + (entry.isDirectory() ? "/" : " = " + file.loadFileAsString()));
    }

    lines.sort (false);
    return lines;
}
}

TEST (PresetFolderProblems, WithoutAUsableHomeNothingIsWrittenAndTheUserIsToldWhy)
{
    TemporaryFolder sandbox;
    const auto aFile = sandbox.file ("a file", "not a folder");
    const auto relative = "qelta-relative-home-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());

    // A preset of the user's kept elsewhere still loads: reading one needs no preset folder.
    juce::ValueTree kept (stateType);
    kept.setProperty ("setting", "kept elsewhere", nullptr);
    const auto elsewhere = sandbox.folder.getChildFile ("USB stick/Kept.thevelmorapreset");
    ASSERT_TRUE (NubPresetMenu::writePresetFile (elsewhere, kept).wasOk());

    const auto before = describeTree (sandbox.folder);
    const auto rootConfigExisted = juce::File ("/.config/Maker").exists();

    for (const auto& home : { juce::String(), relative, sandbox.folder.getChildFile ("missing/home").getFullPathName(),
                              aFile.getFullPathName(), juce::String ("~") })
    {
        SCOPED_TRACE ("HOME=\"" + home + "\"");
        ScopedHomeVariable useHome (home);
        DefaultFolderPresets setup;
        auto& presets = *setup.presets;
        auto& ui = setup.ui;

        EXPECT_EQ (presets.getPresetFolder(), juce::File());
        EXPECT_EQ (presets.getNumPresets(), 0);
        EXPECT_EQ (presets.getFolderProblem().title, "Presets Not Available");

        // Told once, where presets are offered.
        presets.showPresetBrowser (true);
        presets.showPresetBrowser (false);
        presets.showPresetBrowser (true);
        EXPECT_EQ (ui.log.joinIntoString (","),
                   "showBrowser:1,failure:Presets Not Available,showBrowser:0,showBrowser:1");
        ASSERT_EQ (ui.failures.size(), 1);
        EXPECT_TRUE (ui.failures[0].contains ("home folder")) << ui.failures[0];

        // A save has nowhere to go, and says so without opening a chooser; so does the reveal.
        ui.log.clear();
        Outcomes outcomes;
        presets.saveOverCurrentPreset (outcomes.callback());
        presets.revealPresetFolder();
        EXPECT_EQ (ui.log.joinIntoString (","), "failure:Preset Not Saved,failure:Presets Not Available");
        EXPECT_EQ (outcomes.results.joinIntoString (","), "failed:");

        bool loaded = false;
        presets.processLoadCurrentStateFromPreset (elsewhere, true, [&] (bool ok, juce::File) { loaded = ok; });
        EXPECT_TRUE (loaded);
        EXPECT_EQ (setup.processor.getSetting(), "kept elsewhere");
    }

    EXPECT_EQ (describeTree (sandbox.folder), before);
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile (relative).exists());

    if (! rootConfigExisted && juce::File ("/.config/Maker").exists())
    {
        ADD_FAILURE() << "presets were written under /.config";
        juce::File ("/.config/Maker").deleteRecursively();
    }
}

TEST (PresetFolderProblems, AHomeThatRefusesThePresetFolderIsToldAndLeftAsItWas)
{
    TemporaryFolder home;
    ScopedHomeVariable useHome (home.folder.getFullPathName());
    ScopedReadOnlyFolder readOnly (home.folder);

    if (! readOnly.holds())
        GTEST_SKIP() << "this process writes into read-only folders";

    DefaultFolderPresets setup;

    EXPECT_TRUE (setup.presets->getPresetFolder().isAChildOf (home.folder));
    EXPECT_EQ (setup.presets->getNumPresets(), 0);
    EXPECT_EQ (setup.presets->getFolderProblem().title, "Presets Not Available");
    EXPECT_TRUE (setup.presets->getFolderProblem().message.contains ("could not be made"))
        << setup.presets->getFolderProblem().message;
    EXPECT_TRUE (describeTree (home.folder).isEmpty()) << describeTree (home.folder).joinIntoString ("\n");

    setup.presets->showPresetBrowser (true);
    EXPECT_EQ (setup.ui.log.joinIntoString (","), "showBrowser:1,failure:Presets Not Available");
}

// Factory presets that could not all be written (here: a factory folder that refuses them)
// are told the first time the browser opens; the presets that are there are listed.
TEST (PresetFolderProblems, FactoryPresetsNotAllWrittenAreToldOnceWhenTheBrowserOpens)
{
    TemporaryFolder home;
    ScopedHomeVariable useHome (home.folder.getFullPathName());

    const auto factory = [] {
        DefaultFolderPresets first;
        return first.presets->getPresetFolder().getChildFile (NubPresetMenu::factoryPresetsFolderName);
    }();

    ASSERT_TRUE (factory.deleteRecursively());
    ASSERT_TRUE (factory.createDirectory().wasOk());
    ScopedReadOnlyFolder readOnly (factory);

    if (! readOnly.holds())
        GTEST_SKIP() << "this process writes into read-only folders";

    DefaultFolderPresets setup;
    EXPECT_EQ (setup.presets->getFolderProblem().title, "Factory Presets Incomplete");
    EXPECT_TRUE (setup.presets->getFolderProblem().message.contains ("next time")) << setup.presets->getFolderProblem().message;

    setup.presets->showPresetBrowser (true);
    setup.presets->showPresetBrowser (true);
    EXPECT_EQ (setup.ui.log.joinIntoString (","), "showBrowser:1,failure:Factory Presets Incomplete,showBrowser:1");
    EXPECT_EQ (NubPresetMenu::PresetFolderScan::findPresetFiles (factory, setup.extension).size(), 0);
}
