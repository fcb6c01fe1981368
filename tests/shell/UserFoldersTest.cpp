// What the plug-in does to a user's folders while a host creates it: it pays for no more
// of its folder than a short look, however the user has arranged it.

#include "shell/EditorTestSupport.h"

#include "presets/FactoryPresets.h"
#include "presets/PresetFolderScan.h"
#include "presets/Presets.h"
#include "support/DirectoryGate.h"

using namespace Quorvex;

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
