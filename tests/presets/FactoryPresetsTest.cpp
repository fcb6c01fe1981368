#include "presets/FactoryPresets.h"

#include "presets/PresetTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace QeltaTest::PresetTests;
using QeltaTest::TemporaryFolder;

const juce::String extension (".thevelmorapreset");

/** A zip archive made in the test. */
struct Archive
{
    Archive& add (const juce::String& path, const juce::String& content = {})
    {
        builder.addEntry (new juce::MemoryInputStream (content.toRawUTF8(), content.getNumBytesAsUTF8(), true),
                          0, path, juce::Time::getCurrentTime());
        return *this;
    }

    /** An entry that is a symbolic link to `target`. */
    Archive& addLink (const juce::String& path, const juce::File& target)
    {
        const auto link = links.folder.getChildFile ("link" + juce::String (++numLinks));
        EXPECT_TRUE (juce::File::createSymbolicLink (link, target.getFullPathName(), true));
        builder.addFile (link, 0, path);
        return *this;
    }

    juce::MemoryBlock build()
    {
        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return out.getMemoryBlock();
    }

    TemporaryFolder links;
    int numLinks = 0;
    juce::ZipFile::Builder builder;
};

/** A preset manager built with the archive, its folder below `folder`. */
struct BuiltWithArchive
{
    BuiltWithArchive (const TemporaryFolder& folder, const juce::MemoryBlock& zip)
    {
        NubPresetMenu::Config config;
        config.presetFolderOverride = folder.folder.getChildFile ("Presets").getFullPathName();
        config.factoryPresetsZipData = zip.getData();
        config.factoryPresetsZipSize = (int) zip.getSize();
        presets = std::make_unique<Presets> (processor, "Maker", "The Velmora", config, juce::String());
    }

    StateProcessor processor;
    std::unique_ptr<Presets> presets;
};

TEST (FactoryPresets, AreUnpackedUntilTheFactoryFolderHoldsAPresetAndNeverOverAUsersFile)
{
    TemporaryFolder folder;
    const auto zip = Archive()
                         .add ("Factory Presets/")
                         .add ("Factory Presets/Vocal/Bright" + extension, "bright")
                         .add ("Factory Presets\\Warm" + extension, "warm")
                         .add ("Factory Presets/Empty/")
                         .add ("__MACOSX/Factory Presets/._Warm" + extension, "resource fork")
                         .build();

    const auto presetsFolder = folder.folder.getChildFile ("Presets");
    const auto bright = presetsFolder.getChildFile ("Factory Presets/Vocal/Bright" + extension);
    const auto warm = presetsFolder.getChildFile ("Factory Presets/Warm" + extension);

    {
        BuiltWithArchive built (folder, zip);
        EXPECT_EQ (bright.loadFileAsString(), "bright");
        EXPECT_EQ (warm.loadFileAsString(), "warm");
        EXPECT_TRUE (presetsFolder.getChildFile ("Factory Presets/Empty").isDirectory());
        EXPECT_FALSE (presetsFolder.getChildFile ("__MACOSX").exists());
        EXPECT_EQ (built.presets->getNumPresets(), 2);
    }

    // A factory preset is still there: nothing is unpacked, what the user did stays.
    ASSERT_TRUE (bright.deleteFile());
    warm.replaceWithText ("edited by the user");
    presetsFolder.getChildFile ("__MACOSX").createDirectory();

    {
        BuiltWithArchive built (folder, zip);
        EXPECT_FALSE (bright.exists());
        EXPECT_EQ (warm.loadFileAsString(), "edited by the user");
        EXPECT_TRUE (presetsFolder.getChildFile ("__MACOSX").exists()); // removed only after unpacking
    }

    // No factory preset left: unpacked again, but a file of the same name is not overwritten.
    warm.moveFileTo (warm.withFileExtension (".kept"));
    ASSERT_FALSE (NubPresetMenu::holdsFactoryPresets (presetsFolder, extension));
    const auto usersOwn = presetsFolder.getChildFile ("Factory Presets/Warm" + extension);

    {
        BuiltWithArchive built (folder, zip);
        EXPECT_EQ (bright.loadFileAsString(), "bright");
        EXPECT_EQ (usersOwn.loadFileAsString(), "warm");
        EXPECT_FALSE (presetsFolder.getChildFile ("__MACOSX").exists());
    }

    // An archive without a "Factory Presets" folder is unpacked at every start, and still
    // never over the user's file of the same name.
    const auto flat = Archive().add ("Mine" + extension, "factory version").add ("Other" + extension, "other").build();
    TemporaryFolder second;
    const auto secondMine = second.folder.getChildFile ("Presets/Mine" + extension);

    {
        BuiltWithArchive built (second, flat);
        EXPECT_EQ (secondMine.loadFileAsString(), "factory version");
    }

    secondMine.replaceWithText ("the user's version");
    second.folder.getChildFile ("Presets/Other" + extension).deleteFile();

    {
        BuiltWithArchive built (second, flat);
        EXPECT_EQ (secondMine.loadFileAsString(), "the user's version");
        EXPECT_TRUE (second.folder.getChildFile ("Presets/Other" + extension).existsAsFile());
    }
}

TEST (FactoryPresets, EntriesThatWouldLeaveTheFolderAreRefusedAndUnpackingStops)
{
    const struct
    {
        const char* what;
        std::function<void (Archive&, const juce::File& presets, const juce::File& outside)> hostileEntry;
    } cases[] {
        { "parent path",              [] (Archive& a, const juce::File&, const juce::File&) { a.add ("../escaped" + extension, "x"); } },
        { "parent path further in",   [] (Archive& a, const juce::File&, const juce::File&) { a.add ("Factory Presets/../../escaped" + extension, "x"); } },
        { "backslashed parent path",  [] (Archive& a, const juce::File&, const juce::File&) { a.add ("..\\escaped" + extension, "x"); } },
        { "absolute path",            [] (Archive& a, const juce::File&, const juce::File& outside) { a.add (outside.getChildFile ("escaped" + extension).getFullPathName(), "x"); } },
        { "absolute path inside",     [] (Archive& a, const juce::File& presets, const juce::File&) { a.add (presets.getChildFile ("inside" + extension).getFullPathName(), "x"); } },
        { "a link entry",             [] (Archive& a, const juce::File&, const juce::File& outside) { a.addLink ("Factory Presets/link" + extension, outside); } },
        { "through a linked folder",  [] (Archive& a, const juce::File& presets, const juce::File& outside)
                                      {
                                          presets.createDirectory();
                                          juce::File::createSymbolicLink (presets.getChildFile ("Linked"), outside.getFullPathName(), true);
                                          a.add ("Linked/escaped" + extension, "x");
                                      } },
        { "folder in a linked folder", [] (Archive& a, const juce::File& presets, const juce::File& outside)
                                      {
                                          presets.createDirectory();
                                          juce::File::createSymbolicLink (presets.getChildFile ("Linked"), outside.getFullPathName(), true);
                                          a.add ("Linked/sub/");
                                      } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        TemporaryFolder folder;
        const auto presets = folder.folder.getChildFile ("Presets");
        const auto outside = folder.folder.getChildFile ("Outside");
        outside.createDirectory();

        Archive archive;
        archive.add ("Factory Presets/First" + extension, "first");
        c.hostileEntry (archive, presets, outside);
        archive.add ("Factory Presets/After" + extension, "after");
        const auto zip = archive.build();

        const auto result = NubPresetMenu::extractFactoryPresets (zip.getData(), zip.getSize(), presets);

        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().isNotEmpty());
        EXPECT_TRUE (presets.getChildFile ("Factory Presets/First" + extension).existsAsFile());
        EXPECT_FALSE (presets.getChildFile ("Factory Presets/After" + extension).exists());
        EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
        EXPECT_FALSE (folder.folder.getChildFile ("escaped" + extension).exists());
        EXPECT_FALSE (presets.getChildFile ("inside" + extension).exists());
        EXPECT_FALSE (presets.getChildFile ("Factory Presets/link" + extension).isSymbolicLink());
    }
}

} // namespace
