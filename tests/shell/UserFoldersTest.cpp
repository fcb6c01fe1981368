// What the plug-in does to a user's folders while a host creates it: it keeps to the
// product's own folder in the user's application data, and it pays for no more of that
// folder than a short look, however the user has arranged it.

#include "shell/EditorTestSupport.h"

#include "core/ProductInfo.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetTestSupport.h"
#include "presets/PresetFolderScan.h"
#include "presets/Presets.h"
#include "support/DirectoryGate.h"

using namespace Quorvex;

namespace
{
    /** Every file and folder below `root`, links not followed. */
    juce::Array<juce::File> everythingBelow (const juce::File& root)
    {
        juce::Array<juce::File> found;

        for (const auto& entry : juce::RangedDirectoryIterator (root, false, "*", juce::File::findFilesAndDirectories))
        {
            const auto file = entry.getFile();
            found.add (file);

            if (entry.isDirectory() && ! file.isSymbolicLink())
                found.addArray (everythingBelow (file));
        }

        return found;
    }

    /** The product's folder in the user's application data, as the plug-in names it. */
    juce::File productFolderOf (TheDrovaneProcessor& processor)
    {
        auto* presets = processor.getCreatorPresets();
        return presets != nullptr ? presets->getPresetFolder().getParentDirectory() : juce::File();
    }
}

TEST (PluginUserFolders, CreatingAndUsingThePluginLeavesNoFolderButTheProductsOwn)
{
    QeltaTest::ScopedTemporaryHome home;
    const auto userData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    ASSERT_TRUE (userData.isAChildOf (home.folder.folder)) << userData.getFullPathName();

    juce::File productFolder;

    {
        TheDrovaneProcessor processor;
        productFolder = productFolderOf (processor);
        ASSERT_TRUE (productFolder.isAChildOf (userData)) << productFolder.getFullPathName();

        // What a host does with it: play, save and restore the project.
        processor.prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> block (2, 256);
        block.clear();
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);

        juce::MemoryBlock chunk;
        processor.getStateInformation (chunk);
        processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
        QeltaTest::pumpMessages (20);

        TheDrovaneProcessor second;
        second.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_GT (second.getCreatorPresets()->getNumPresets(), 0); // the factory presets are there
        QeltaTest::pumpMessages (20);
    }

    for (const auto& file : everythingBelow (home.folder.folder))
        EXPECT_TRUE (file == productFolder || file.isAChildOf (productFolder) || productFolder.isAChildOf (file))
            << "left behind: " << file.getFullPathName();
}

TEST (PluginUserFolders, AFolderLeftByAnEarlierVersionIsNeitherListedNorTouched)
{
    QeltaTest::ScopedTemporaryHome home;

    // Where the rack kept presets of its own, beside the product's folder.
    juce::File rackFolder, left;

    {
        TheDrovaneProcessor processor;
        const auto& rackPresets = processor.getRack()->getPresets();
        rackFolder = rackPresets.getPresetFolder();
        left = rackFolder.getChildFile ("Old" + rackPresets.getFileExtension());
        ASSERT_FALSE (rackFolder.isAChildOf (productFolderOf (processor)));
    }

    ASSERT_TRUE (left.create().wasOk());
    ASSERT_TRUE (left.replaceWithText ("an earlier version's"));

    TheDrovaneProcessor processor;
    EXPECT_EQ (processor.getRack()->getPresets().getNumPresets(), 0);
    EXPECT_EQ (left.loadFileAsString(), "an earlier version's");
    EXPECT_EQ (everythingBelow (rackFolder), juce::Array<juce::File> { left });
}

// A first start on a full disk (here: the disk fills up after two presets) leaves the
// product's factory presets part-written; the next start, with room, writes the missing
// ones and leaves alone what the user did in the meantime.
TEST (PluginUserFolders, AStartAfterOneThatRanOutOfRoomWritesTheMissingFactoryPresets)
{
    QeltaTest::ScopedTemporaryHome home;
    const auto& config = TheDrovaneProcessor::getFactoryPresetData();
    const auto presetFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                  .getChildFile (ProductInfo::companyName)
                                  .getChildFile (ProductInfo::name)
                                  .getChildFile ("Presets");
    const auto factory = presetFolder.getChildFile (NubPresetMenu::factoryPresetsFolderName);
    const juce::String extension (".qeltapreset");

    int opened = 0;
    const auto fullDisk = [&opened] (const juce::File& file) -> std::unique_ptr<juce::OutputStream> {
        if (opened++ < 2)
            return std::make_unique<juce::FileOutputStream> (file);

        return std::make_unique<QeltaTest::PresetTests::FailingStream> (file, 16);
    };

    ASSERT_TRUE (NubPresetMenu::extractFactoryPresets (config.factoryPresetsZipData, (size_t) config.factoryPresetsZipSize,
                                                       presetFolder, fullDisk)
                     .failed());
    const auto firstStart = NubPresetMenu::PresetFolderScan::findPresetFiles (factory, extension);
    ASSERT_EQ (firstStart.size(), 2);

    // The user edits one and keeps a preset of a factory name in the folder itself.
    ASSERT_TRUE (firstStart[0].replaceWithText ("edited"));
    const auto usersOwn = presetFolder.getChildFile ("Pop Lead" + extension);
    ASSERT_TRUE (usersOwn.replaceWithText ("the user's Pop Lead"));

    TheDrovaneProcessor processor;
    auto* presets = processor.getCreatorPresets();
    ASSERT_NE (presets, nullptr);
    EXPECT_TRUE (presets->getFolderProblem().title.isEmpty()) << presets->getFolderProblem().message;

    const auto afterwards = NubPresetMenu::PresetFolderScan::findPresetFiles (factory, extension);
    EXPECT_EQ (afterwards.size(), 18);
    EXPECT_EQ (presets->getNumPresets(), 18 + 1);
    EXPECT_EQ (firstStart[0].loadFileAsString(), "edited");
    EXPECT_EQ (usersOwn.loadFileAsString(), "the user's Pop Lead");

    for (const auto& file : afterwards)
        if (file != firstStart[0])
            EXPECT_GT (file.getSize(), 1000) << file.getFullPathName();
}

// Every instance looks whether its factory presets are there. A "Factory Presets" that is a
// link to a big tree (a whole system folder) must not cost the host's thread a walk of it.
TEST (PluginUserFolders, ALinkedFactoryFolderCostsTheCreatingThreadOnlyAShortLook)
{
    if (! QeltaTest::ScopedDirectoryGate::hooksInstalled())
        GTEST_SKIP() << "opendir and readdir belong to the sanitizer in this build";

    QeltaTest::ScopedTemporaryHome home;
    QeltaTest::TemporaryFolder elsewhere;

    // A tree far bigger than the look may read, with no preset in it.
    for (int i = 0; i < 30; ++i)
        for (int j = 0; j < 25; ++j)
            ASSERT_TRUE (elsewhere.folder.getChildFile ("Share " + juce::String (i)).getChildFile ("Part " + juce::String (j)).createDirectory().wasOk());

    const auto factoryFolder = [] {
        TheDrovaneProcessor processor;
        return processor.getCreatorPresets()->getPresetFolder().getChildFile (NubPresetMenu::factoryPresetsFolderName);
    }();

    ASSERT_TRUE (factoryFolder.isDirectory());
    ASSERT_TRUE (factoryFolder.deleteRecursively());
    ASSERT_TRUE (juce::File::createSymbolicLink (factoryFolder, elsewhere.folder.getFullPathName(), false));

    for (int instance = 0; instance < 2; ++instance)
    {
        SCOPED_TRACE (instance);

        std::unique_ptr<TheDrovaneProcessor> processor;
        int foldersOpened = 0, entriesRead = 0;

        {
            QeltaTest::ScopedDirectoryReadCount count;
            processor = std::make_unique<TheDrovaneProcessor>();
            foldersOpened = count.foldersOpened();
            entriesRead = count.entriesRead();
        }

        EXPECT_LE (entriesRead, NubPresetMenu::factoryCheckEntryLimit + 1);
        EXPECT_LE (foldersOpened, NubPresetMenu::factoryCheckEntryLimit + 1);

        // The list does not enter the link either, and nothing was unpacked through it.
        EXPECT_EQ (processor->getCreatorPresets()->getNumPresets(), 0);
    }

    EXPECT_TRUE (NubPresetMenu::PresetFolderScan::findPresetFiles (elsewhere.folder, ".qeltapreset").isEmpty());
}
