/*
 * Checks the folder tree that the preset list is shown as, using real files in a temporary folder.
 * Each test writes presets to disk, builds a tree from a fresh scan and compares the visible rows
 * as text such as "Vocal/+@2". The fixture joins the test base with PresetsSetup, so each test
 * starts with an empty preset folder. Open state lives in the tree's entries, so tests change it
 * there and then read the rows again.
 */
#include "presets/PresetTree.h"

#include "presets/PresetTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace QeltaTest::PresetTests;
using NubPresetMenu::PresetTree;

struct PresetTreeFixture : ::testing::Test, PresetsSetup
{
    // The refresh comes first because writePreset touches the disk alone; without it the tree
    // would be built from the previous scan.
    PresetTree build (const juce::StringArray& openFolders = {})
    {
        presets->refreshPresetList();
        return PresetTree::build (presets->getPresetFolder(), presets->getPresetFiles(), openFolders);
    }

    /** The visible rows as "name@depth", folders marked with "/" and "+" when open. */
    static juce::StringArray rows (const PresetTree& tree)
    {
        juce::StringArray result;

        for (const auto* entry : tree.getVisibleEntries())
            result.add (entry->getName() + (entry->isFolder ? (entry->open ? "/+" : "/") : "") + "@" + juce::String (entry->depth));

        return result;
    }

    // Works from the given entry downwards; a preset file gets false, so the open mark stays with
    // folders.
    static void openAll (PresetTree::Entry& entry)
    {
        entry.open = entry.isFolder;

        for (auto& child : entry.children)
            openAll (child);
    }
};

TEST_F (PresetTreeFixture, FoldersComeFirstAndEachLevelIsInNaturalOrder)
{
    for (const auto* name : { "B/p", "a/p", "10 x/p", "9 x/p", "Song 10", "song 2", "Only Folders/Inner/p" })
        writePreset (name, "x");

    // Neither folder holds a preset, so neither appears in the rows expected below.
    presets->getPresetFolder().getChildFile ("Empty").createDirectory();
    presets->getPresetFolder().getChildFile ("Notes/readme.txt").create();

    auto tree = build();
    openAll (tree.root);

    // Numbers compare by value (9 before 10, 2 before 10) and case is ignored (a before B).
    EXPECT_EQ (rows (tree), juce::StringArray ("9 x/+@1", "p@2", "10 x/+@1", "p@2", "a/+@1", "p@2", "B/+@1", "p@2",
                                               "Only Folders/+@1", "Inner/+@2", "p@3", "song 2@1", "Song 10@1"));
}

TEST_F (PresetTreeFixture, OpenFoldersAreKeptAndALoneFolderOpensOnFirstShow)
{
    writePreset ("Factory Presets/Vocal/One", "x");
    writePreset ("Factory Presets/Two", "x");

    // A lone top-level folder opens when nothing was open before.
    auto first = build();
    EXPECT_EQ (rows (first), juce::StringArray ("Factory Presets/+@1", "Vocal/@2", "Two@2"));

    // Rebuilt with what was open: kept, nothing more.
    first.root.children[0].children[0].open = true;
    const auto open = first.getOpenFolders();
    EXPECT_EQ (open.size(), 2);
    EXPECT_EQ (rows (build (open)), juce::StringArray ("Factory Presets/+@1", "Vocal/+@2", "One@3", "Two@2"));

    // A second entry in the preset folder: nothing opens by itself.
    writePreset ("Mine", "x");
    EXPECT_EQ (rows (build()), juce::StringArray ("Factory Presets/@1", "Mine@1"));
}

TEST_F (PresetTreeFixture, RevealingAPresetOpensTheFoldersOnItsWay)
{
    const auto deep = writePreset ("Factory Presets/Vocal/Bright", "x");
    const auto top = writePreset ("Top", "x");

    auto tree = build();
    EXPECT_EQ (tree.countVisibleRows(), 2);

    // The path runs from the top-level folder to the preset and leaves out the root, hence three
    // entries.
    const auto path = tree.findPath (deep);
    ASSERT_EQ (path.size(), 3u);
    EXPECT_EQ (path[0]->getName(), "Factory Presets");
    EXPECT_EQ (path[1]->getName(), "Vocal");
    EXPECT_EQ (path[2]->file, deep);

    EXPECT_TRUE (tree.reveal (deep));
    EXPECT_FALSE (tree.reveal (deep)); // already open
    EXPECT_EQ (rows (tree), juce::StringArray ("Factory Presets/+@1", "Vocal/+@2", "Bright@3", "Top@1"));

    EXPECT_FALSE (tree.reveal (top));
    EXPECT_TRUE (tree.findPath (presetFile ("Missing")).empty());

    // A folder's own entry counts as found, and is opened.
    tree.root.children[0].open = false;
    tree.root.children[0].children[0].open = false;
    EXPECT_TRUE (tree.reveal (presets->getPresetFolder().getChildFile ("Factory Presets/Vocal")));
    // Both folders were closed by hand; now Factory Presets, Vocal, Bright and Top show.
    EXPECT_EQ (tree.countVisibleRows(), 4);
}

} // namespace
