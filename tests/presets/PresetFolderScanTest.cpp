/*
 * Checks which files the preset scan finds and when a preset manager gets its list. HostileFolder
 * builds a tree of presets, links and pipes; the same tree is then walked directly by
 * findPresetFiles(), listed by a manager made on the folder and examined by holdsFactoryPresets(),
 * and the answers have to agree. The later tests turn to timing: a gate on the folder shows that
 * creating a manager does not wait for the disk, and a large library shows that its first reader
 * still gets the whole list.
 */
#include "presets/PresetFolderScan.h"

#include "presets/FactoryPresets.h"
#include "presets/PresetTestSupport.h"
#include "support/DirectoryGate.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include <sys/stat.h>

/*  The preset folder is the user's, and the list is read from it while the plug-in is
    created: hostile folders (links back into the tree, loops of links, links out of it,
    dangling links, pipes, endless nesting, many files) must neither hang the scan nor
    show up in the list, and a folder that is slow to read must not hold up the creation. */

namespace
{
using namespace QeltaTest::PresetTests;
using QeltaTest::TemporaryFolder;

// Has to be the extension the manager looks for under the product name used below, or its list
// would come out empty.
const juce::String extension (".thevelmorapreset");

/** Builds a case's folders: `tree` is the folder the scan looks at, `outside` a folder
    next to it. */
struct HostileFolder
{
    // Takes the path without its extension, relative to `tree`, and makes the folders on the way,
    // so a case can name a nested preset directly.
    juce::File preset (const juce::String& path) const
    {
        const auto file = tree.getChildFile (path + extension);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("preset");
        return file;
    }

    // Unlike preset(), this uses the path as it is: a link that should look like a preset needs
    // the extension in its name. The target may be missing. ASSERT leaves only this function, so
    // the calling test goes on after a failure.
    void link (const juce::String& path, const juce::File& target) const
    {
        const auto file = tree.getChildFile (path);
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (juce::File::createSymbolicLink (file, target.getFullPathName(), false)) << path;
    }

    // Has to stay the first member: the paths below are derived from it, and members are
    // initialised in the order of their declaration.
    TemporaryFolder sandbox;
    juce::File presetFolder = sandbox.folder.getChildFile ("Presets");

    // Built inside the factory folder, so that the factory check walks the same tree.
    juce::File tree = presetFolder.getChildFile ("Factory Presets");
    juce::File outside = sandbox.folder.getChildFile ("Outside");
};

juce::StringArray relativeNames (const juce::Array<juce::File>& files, const juce::File& root)
{
    // Keeps the order of the files, so comparing two lists checks the sorting too. A name without
    // the extension stays whole and would stand out.
    juce::StringArray names;

    for (const auto& f : files)
        names.add (f.getRelativePathFrom (root).upToLastOccurrenceOf (extension, false, false));

    return names;
}
}

//==============================================================================
TEST (PresetFolderScan, ListsOnlyRegularPresetFilesOfTheFoldersOwnTree)
{
    // Filled by the nesting case while it builds its folders, because its names depend on
    // maximumDepth. The table copies it while it is still empty, so that row's `expected` stays
    // empty and the loop reads this list instead.
    juce::StringArray deepExpected;

    const struct
    {
        const char* what;
        std::function<void (HostileFolder&)> build;
        juce::StringArray expected;
    } cases[] {
        { "a link to its own folder",
          [] (HostileFolder& f) { f.preset ("A"); f.link ("Self", f.tree); },
          { "A" } },
        { "two links to its own folder",
          [] (HostileFolder& f) { f.preset ("A"); f.link ("One", f.tree); f.link ("Two", f.tree); f.link ("Sub/Up", f.tree); },
          { "A" } },
        { "a loop of links",
          [] (HostileFolder& f)
          {
              f.preset ("One/B");
              f.preset ("Two/C");
              // Followed, these links would give One/ToTwo/ToOne/ToTwo and so on without end, and
              // B and C would be listed again on each turn.
              f.link ("One/ToTwo", f.tree.getChildFile ("Two"));
              f.link ("Two/ToOne", f.tree.getChildFile ("One"));
              f.link ("Two/Back", f.presetFolder);
          },
          { "One/B", "Two/C" } },
        { "links out of the tree",
          [] (HostileFolder& f)
          {
              f.preset ("A");
              f.outside.getChildFile ("D" + extension).replaceWithText ("preset");
              f.link ("Elsewhere", f.outside);
              f.link ("Root", juce::File ("/"));
              // This link has a preset's name and leads to a real preset, so neither the name nor
              // the target gives it away: only its being a link does.
              f.link ("Outside" + extension, f.outside.getChildFile ("D" + extension));
          },
          { "A" } },
        { "a link to a preset inside the tree",
          [] (HostileFolder& f) { const auto a = f.preset ("A"); f.link ("Again" + extension, a); },
          { "A" } },
        { "dangling links",
          [] (HostileFolder& f)
          {
              f.preset ("A");
              f.link ("Gone" + extension, f.sandbox.folder.getChildFile ("nothing"));
              f.link ("GoneFolder", f.sandbox.folder.getChildFile ("no folder"));
          },
          { "A" } },
        { "a pipe named like a preset",
          [] (HostileFolder& f)
          {
              f.preset ("A");
              // The name matches and no link is involved, so the scan has to look at the kind of
              // file as well.
              ASSERT_EQ (::mkfifo (f.tree.getChildFile ("Pipe" + extension).getFullPathName().toRawUTF8(), 0600), 0);
          },
          { "A" } },
        { "nesting deeper than any library",
          [&deepExpected] (HostileFolder& f)
          {
              juce::String path;

              // Puts one preset on each level: P0, then L1/P1, then L1/L2/P2. Those with up to
              // maximumDepth folders above them are expected; the four below must be left out.
              for (int depth = 0; depth <= NubPresetMenu::PresetFolderScan::maximumDepth + 4; ++depth)
              {
                  f.preset (path + "P" + juce::String (depth));

                  if (depth <= NubPresetMenu::PresetFolderScan::maximumDepth)
                      deepExpected.add (path + "P" + juce::String (depth));

                  path += "L" + juce::String (depth + 1) + "/";
              }

              // The names were added from the top down, but in natural order "L1/P1" comes before
              // "P0".
              deepExpected.sortNatural();
          },
          deepExpected },
        { "a preset folder that is itself a link",
          [] (HostileFolder& f)
          {
              // A library kept elsewhere: the link is where the scan starts, so it is followed.
              f.outside.getChildFile ("Library/Factory Presets/D" + extension).create();
              // Done without link(), which works inside `tree` and would first create the preset
              // folder as a real one, right where this link has to go.
              ASSERT_TRUE (juce::File::createSymbolicLink (f.presetFolder, f.outside.getChildFile ("Library").getFullPathName(), false));
          },
          { "D" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        deepExpected.clear();

        HostileFolder folder;
        folder.outside.createDirectory();
        c.build (folder);
        const auto& expected = c.expected.isEmpty() ? deepExpected : c.expected;

        // What the walk finds, in natural order.
        auto found = NubPresetMenu::PresetFolderScan::findPresetFiles (folder.tree, extension);
        // A directory is read in no particular order, so the result is sorted before it is
        // compared.
        NubPresetMenu::PresetFolderScan::sortNaturally (found);
        EXPECT_EQ (relativeNames (found, folder.tree), expected);

        // The list of a manager made on the folder, read right after its creation.
        StateProcessor processor;
        NubPresetMenu::Config config;
        config.presetFolderOverride = folder.presetFolder.getFullPathName();
        Presets presets (processor, "Maker", "The Velmora", config, {});

        // From the preset folder, the factory folder is one level down already.
        juce::StringArray expectedByTheManager;

        // The slashes in a name count the folders below the factory folder, and the manager starts
        // one level higher. A preset with exactly maximumDepth slashes is thus found by the direct
        // walk but is one level too deep for the manager.
        for (const auto& name : expected)
            if (name.retainCharacters ("/").length() < NubPresetMenu::PresetFolderScan::maximumDepth)
                expectedByTheManager.add (name);

        EXPECT_EQ (relativeNames (presets.getPresetFiles(), folder.tree), expectedByTheManager);

        // The factory check walks the same way.
        EXPECT_EQ (NubPresetMenu::holdsFactoryPresets (folder.presetFolder, extension), ! expected.isEmpty());
    }
}

TEST (PresetFolderScan, FactoryPresetsBehindLinksOnlyCountAsMissing)
{
    for (const bool dangling : { false, true })
    {
        SCOPED_TRACE (dangling ? "dangling link" : "link to presets elsewhere");

        HostileFolder folder;
        folder.tree.createDirectory();
        folder.outside.getChildFile ("D" + extension).create();
        folder.link ("Linked", dangling ? folder.sandbox.folder.getChildFile ("nothing") : folder.outside);
        // A second way in, present in both rounds: a link that itself carries a preset's name and
        // leads to an existing file.
        folder.link ("Linked" + extension, folder.outside.getChildFile ("D" + extension));

        EXPECT_FALSE (NubPresetMenu::holdsFactoryPresets (folder.presetFolder, extension));

        // The links are still there, so this also shows that they do not end the search before it
        // reaches a real file two folders down.
        folder.preset ("Deep/Down/Real");
        EXPECT_TRUE (NubPresetMenu::holdsFactoryPresets (folder.presetFolder, extension));
    }
}

TEST (PresetFolderScan, StopsWhenAskedAndAtTheNumberOfFilesWanted)
{
    HostileFolder folder;

    // Spreads 30 presets evenly over F0, F1 and F2, so a limit of 7 or an early stop has to end
    // the walk across folders.
    for (int i = 0; i < 30; ++i)
        folder.preset ("F" + juce::String (i % 3) + "/P" + juce::String (i));

    EXPECT_EQ (NubPresetMenu::PresetFolderScan::findPresetFiles (folder.tree, extension).size(), 30);
    EXPECT_EQ (NubPresetMenu::PresetFolderScan::findPresetFiles (folder.tree, extension, {}, 7).size(), 7);

    int asked = 0;
    // The callback says no five times and yes on the sixth call. A count of exactly 6 shows that
    // the walk does not ask again after a yes, and that it asks often enough to stop before a
    // sixth file.
    const auto stopAtOnce = NubPresetMenu::PresetFolderScan::findPresetFiles (folder.tree, extension, [&] { return ++asked > 5; });
    EXPECT_LT (stopAtOnce.size(), 6);
    EXPECT_EQ (asked, 6);

    EXPECT_TRUE (NubPresetMenu::PresetFolderScan::findPresetFiles (folder.sandbox.folder.getChildFile ("missing"), extension).isEmpty());
    EXPECT_TRUE (NubPresetMenu::PresetFolderScan::findPresetFiles (folder.preset ("AFile"), extension).isEmpty());
}

//==============================================================================
TEST (PresetListScan, CreationDoesNotWaitForTheFolderToBeRead)
{
    if (! QeltaTest::ScopedDirectoryGate::hooksInstalled())
        GTEST_SKIP() << "opendir belongs to the sanitizer in this build";

    TemporaryFolder sandbox;
    const auto presetFolder = sandbox.folder.getChildFile ("Presets");

    for (const auto* name : { "B", "A", "Sub/C" })
        sandbox.file ("Presets/" + juce::String (name) + extension);

    StateProcessor processor;
    NubPresetMenu::Config config;
    config.presetFolderOverride = presetFolder.getFullPathName();

    // The folder cannot be read until the gate opens. Should the creation wait for it
    // anyway, the watchdog opens the gate after a while so that the test can tell.
    QeltaTest::ScopedDirectoryGate gate (presetFolder);
    std::atomic<bool> created { false };

    // Waits at most 1000 times 10 ms, about ten seconds, and ends sooner once `created` is set.
    // Without it, a constructor that read the folder itself would hang the test for good.
    std::thread watchdog ([&]
    {
        for (int i = 0; i < 1000 && ! created.load(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        gate.open();
    });

    auto presets = std::make_unique<Presets> (processor, "Maker", "The Velmora", config, juce::String());
    // Read before `created` is set: after that the watchdog may open the gate at any moment, and
    // the answer would depend on which thread was faster.
    const bool createdWithTheGateClosed = ! gate.isOpen();
    created = true;

    EXPECT_TRUE (createdWithTheGateClosed);
    EXPECT_TRUE (gate.waitUntilReached (10000)) << "the folder is read on another thread";

    gate.open();
    // A std::thread that is still joinable ends the program when it is destroyed. The checks
    // before this line are therefore EXPECT, since an ASSERT would return past the join.
    watchdog.join();

    // A reader gets the whole list.
    EXPECT_EQ (relativeNames (presets->getPresetFiles(), presetFolder), juce::StringArray ("A", "B", "Sub/C"));
}

TEST (PresetListScan, ManyFilesAreListedWholeRightAfterCreationAndTheGuiHearsOfThem)
{
    TemporaryFolder sandbox;
    const auto presetFolder = sandbox.folder.getChildFile ("Presets");
    juce::StringArray expected;

    for (int i = 0; i < 2000; ++i)
    {
        const auto name = "Bank " + juce::String (i % 40) + "/Preset " + juce::String (i);
        expected.add (name);
        const auto file = presetFolder.getChildFile (name + extension);
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.create().wasOk());
    }

    // Natural order puts "Bank 2" before "Bank 10", which plain text order would not.
    expected.sortNatural();

    StateProcessor processor;
    NubPresetMenu::Config config;
    config.presetFolderOverride = presetFolder.getFullPathName();
    // Shared by both blocks, so its count of refreshes runs on: the first manager brings it to 1
    // and the second to 2. It outlives them both.
    ScriptedUi ui;

    {
        Presets presets (processor, "Maker", "The Velmora", config, {});
        presets.setUi (&ui);
        EXPECT_EQ (presets.getNumPresets(), 2000);
        EXPECT_EQ (relativeNames (presets.getPresetFiles(), presetFolder), expected);
        EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return ui.refreshes == 1; }));
    }

    {
        // Unasked, the list arrives by itself; a manager that goes first stops its scan.
        Presets presets (processor, "Maker", "The Velmora", config, {});
        presets.setUi (&ui);
        EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return ui.refreshes == 2; }));
        EXPECT_EQ (presets.getNextPresetIndex(), 1);

        // Declared last and so destroyed first, right after its creation, when its scan may still
        // be running. Its destructor has to cope with that.
        Presets goesAtOnce (processor, "Maker", "The Velmora", config, {});
    }
}
