#include "presets/FactoryPresets.h"

#include "presets/PresetFolderScan.h"
#include "presets/PresetTestSupport.h"
#include "support/DirectoryGate.h"

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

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

//==============================================================================
// A first start on a full disk writes some factory presets and then fails. Every file it left
// is whole, nothing temporary stays, and the folder is not marked whole: the next start writes
// the missing ones, and only those (an older version's folder left part-way, which marked
// nothing, is the same). What the user did meanwhile stays: a factory preset edited, a file of
// the user's own in the factory folder, a preset of a factory name elsewhere. Once whole, a
// preset the user removes stays removed.
TEST (FactoryPresets, AnUnpackingThatStopsPartWayIsCompletedByTheNextStartWithoutReplacingTheUsersFiles)
{
    const juce::StringArray names { "Lead/Pop", "Lead/Ballad", "Lead/Rock", "Radio/Phone", "Radio/Old", "Warm" };
    Archive archive;
    archive.add ("Factory Presets/");

    for (const auto& name : names)
        archive.add ("Factory Presets/" + name + extension, "factory " + name);

    const auto zip = archive.build();

    // The disk fills up once this many files were written: at once, after two, after every
    // preset (then only the mark of a whole folder is missing).
    for (const int filesThatFit : { 0, 2, names.size() })
    {
        SCOPED_TRACE (filesThatFit);

        TemporaryFolder folder;
        const auto presetFolder = folder.folder.getChildFile ("Presets");
        const auto factory = presetFolder.getChildFile (NubPresetMenu::factoryPresetsFolderName);
        const auto marker = factory.getChildFile (NubPresetMenu::factoryPresetsWholeMarker);

        int opened = 0;
        const auto fullDisk = [&] (const juce::File& file) -> std::unique_ptr<juce::OutputStream> {
            if (opened++ < filesThatFit)
                return std::make_unique<juce::FileOutputStream> (file);

            return std::make_unique<FailingStream> (file, 3); // a few bytes, then no room
        };

        EXPECT_TRUE (NubPresetMenu::extractFactoryPresets (zip.getData(), zip.getSize(), presetFolder, fullDisk).failed());

        // Whole files only: each preset written holds all of its text; nothing else is left.
        const auto written = NubPresetMenu::PresetFolderScan::findPresetFiles (factory, extension);
        EXPECT_EQ (written.size(), filesThatFit);

        for (const auto& file : written)
            EXPECT_EQ (file.loadFileAsString(), "factory " + file.getRelativePathFrom (factory).upToLastOccurrenceOf (".", false, false));

        for (const auto& entry : juce::RangedDirectoryIterator (folder.folder, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::no))
            EXPECT_TRUE (entry.getFile().hasFileExtension (extension)) << "left: " << entry.getFile().getFullPathName();

        EXPECT_FALSE (marker.exists());
        EXPECT_TRUE (NubPresetMenu::shouldUnpackFactoryPresets (presetFolder, extension));

        // Meanwhile the user edits a preset, keeps one in the factory folder and one of a
        // factory name beside it.
        if (! written.isEmpty())
            ASSERT_TRUE (written.getFirst().replaceWithText ("edited by the user"));

        const auto own = folder.file ("Presets/Factory Presets/Mine" + extension, "the user's own");
        const auto elsewhere = folder.file ("Presets/Warm" + extension, "the user's Warm");

        {
            BuiltWithArchive built (folder, zip);
            EXPECT_TRUE (built.presets->getFolderProblem().title.isEmpty()) << built.presets->getFolderProblem().message;
            EXPECT_EQ (built.presets->getNumPresets(), names.size() + 2);
        }

        for (const auto& name : names)
        {
            const auto file = factory.getChildFile (name + extension);
            const auto edited = ! written.isEmpty() && file == written.getFirst();
            EXPECT_EQ (file.loadFileAsString(), edited ? "edited by the user" : "factory " + name) << name;
        }

        EXPECT_EQ (own.loadFileAsString(), "the user's own");
        EXPECT_EQ (elsewhere.loadFileAsString(), "the user's Warm");
        EXPECT_TRUE (marker.existsAsFile());

        // Whole now: what the user removes stays removed.
        const auto removed = factory.getChildFile ("Radio/Old" + extension);
        ASSERT_TRUE (removed.deleteFile());
        EXPECT_FALSE (NubPresetMenu::shouldUnpackFactoryPresets (presetFolder, extension));

        {
            BuiltWithArchive built (folder, zip);
        }

        EXPECT_FALSE (removed.exists());
    }
}

//==============================================================================
// The check whether the factory presets are there runs while the plug-in is created, on the
// host's thread: a "Factory Presets" that is a link to a big tree (a whole system folder),
// a loop, a pipe, a huge file or an unreadable folder must cost that thread no more than a
// short look, must not hang it, and must never lead the unpacking through a link.
TEST (FactoryPresets, CreationTakesOnlyAShortLookAtAHostileFactoryFolder)
{
    if (! QeltaTest::ScopedDirectoryGate::hooksInstalled())
        GTEST_SKIP() << "opendir and readdir belong to the sanitizer in this build";

    // Far more folders than the look may read: a walk of it would show in the count.
    constexpr int branches = 30, leaves = 25;
    static_assert (branches * leaves > 2 * NubPresetMenu::factoryCheckEntryLimit);

    const auto makeBigTree = [] (const juce::File& root)
    {
        for (int i = 0; i < branches; ++i)
            for (int j = 0; j < leaves; ++j)
                ASSERT_TRUE (root.getChildFile ("Branch " + juce::String (i)).getChildFile ("Leaf " + juce::String (j)).createDirectory().wasOk());
    };

    const auto link = [] (const juce::File& file, const juce::File& target)
    {
        ASSERT_TRUE (juce::File::createSymbolicLink (file, target.getFullPathName(), false)) << file.getFullPathName();
    };

    const struct
    {
        const char* what;
        std::function<void (const juce::File& factory, const juce::File& outside)> build;
        bool unpacked;
    } cases[] {
        { "a link to a big tree",        [&] (const juce::File& factory, const juce::File& outside) { makeBigTree (outside); link (factory, outside); }, false },
        { "a link to the preset folder", [&] (const juce::File& factory, const juce::File&) { link (factory, factory.getParentDirectory()); }, false },
        { "a loop of two links",         [&] (const juce::File& factory, const juce::File&)
                                         {
                                             link (factory, factory.getSiblingFile ("Loop"));
                                             link (factory.getSiblingFile ("Loop"), factory);
                                         }, false },
        { "a pipe",                      [] (const juce::File& factory, const juce::File&) { ASSERT_EQ (::mkfifo (factory.getFullPathName().toRawUTF8(), 0600), 0); }, false },
        { "a huge file",                 [] (const juce::File& factory, const juce::File&)
                                         {
                                             ASSERT_TRUE (factory.create().wasOk());
                                             ASSERT_EQ (::truncate (factory.getFullPathName().toRawUTF8(), 200 * 1024 * 1024), 0);
                                         }, false },
        { "a big tree without presets",  [&] (const juce::File& factory, const juce::File&) { makeBigTree (factory); }, false },
        { "an unreadable folder",        [] (const juce::File& factory, const juce::File&) { ASSERT_TRUE (factory.createDirectory().wasOk()); }, false },
        // What a first start must still do: a folder missing, or left without a preset, is unpacked.
        { "no folder",                   [] (const juce::File&, const juce::File&) {}, true },
        { "folders without presets",     [] (const juce::File& factory, const juce::File&)
                                         {
                                             for (const auto* name : { "Vocal/Old", "Vocal/Older", "Other" })
                                                 ASSERT_TRUE (factory.getChildFile (name).createDirectory().wasOk());
                                         }, true },
    };

    const auto zip = Archive()
                         .add ("Factory Presets/")
                         .add ("Factory Presets/Vocal/Bright" + extension, "bright")
                         .add ("Factory Presets/Warm" + extension, "warm")
                         .build();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        TemporaryFolder sandbox;
        const auto presetFolder = sandbox.folder.getChildFile ("Presets");
        const auto factory = presetFolder.getChildFile ("Factory Presets");
        const auto outside = sandbox.folder.getChildFile ("Outside");
        ASSERT_TRUE (presetFolder.createDirectory().wasOk());
        ASSERT_TRUE (outside.createDirectory().wasOk());
        c.build (factory, outside);

        if (testing::Test::HasFatalFailure())
            return;

        const bool unreadable = juce::String (c.what) == "an unreadable folder";
        std::optional<ScopedReadOnlyFolder> readOnly; // also keeps root's privileges off this thread

        if (unreadable)
        {
            readOnly.emplace (factory);
            ASSERT_EQ (::chmod (factory.getFullPathName().toRawUTF8(), 0), 0);
        }

        NubPresetMenu::Config config;
        config.presetFolderOverride = presetFolder.getFullPathName();
        config.factoryPresetsZipData = zip.getData();
        config.factoryPresetsZipSize = (int) zip.getSize();
        StateProcessor processor;

        std::unique_ptr<Presets> presets;
        int foldersOpened = 0, entriesRead = 0;

        {
            QeltaTest::ScopedDirectoryReadCount count;
            presets = std::make_unique<Presets> (processor, "Maker", "The Velmora", config, juce::String());
            foldersOpened = count.foldersOpened();
            entriesRead = count.entriesRead();
        }

        if (unreadable)
        {
            ::chmod (factory.getFullPathName().toRawUTF8(), 0700);
            readOnly.reset();
        }

        // Each entry the look reads is one it may stop at; it stops one past its limit.
        EXPECT_LE (entriesRead, NubPresetMenu::factoryCheckEntryLimit + 1);
        EXPECT_LE (foldersOpened, NubPresetMenu::factoryCheckEntryLimit + 1);

        // The list, read on its own thread, comes whole and holds nothing behind a link.
        const auto listed = presets->getPresetFiles();
        presets.reset();

        // Unpacked into the preset folder's own tree, or nowhere: nothing through a link (the
        // sandbox is walked without following one, so a file written through it shows).
        const auto everyPreset = NubPresetMenu::PresetFolderScan::findPresetFiles (sandbox.folder, extension);
        const juce::Array<juce::File> expected { factory.getChildFile ("Vocal/Bright" + extension), factory.getChildFile ("Warm" + extension) };

        EXPECT_EQ (everyPreset.size(), c.unpacked ? 2 : 0);
        EXPECT_EQ (listed.size(), c.unpacked ? 2 : 0);

        if (c.unpacked)
            for (const auto& file : expected)
                EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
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
