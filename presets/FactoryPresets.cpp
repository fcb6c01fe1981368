/*
 * Unpacks an in-memory zip archive of factory presets into a preset folder, and judges from that
 * folder whether unpacking is needed. shouldUnpackFactoryPresets looks for presets and a marker
 * file, while extractFactoryPresets writes entry by entry, stops at the first failure and adds the
 * marker only after full success. Files already present are kept, so a repeated run fills gaps
 * without overwriting a user's changes.
 */
#include "presets/FactoryPresets.h"

#include "presets/PresetFile.h"
#include "presets/PresetFolderScan.h"

namespace NubPresetMenu
{

namespace
{
    /** Whether a folder between `root` (not included) and `folder` (included) is a link. */
    bool passesThroughLink (const juce::File& root, juce::File folder)
    {
        // For root/A/B this tests B, then A. The isAChildOf condition ends the loop for a folder
        // outside the root, which would otherwise climb without ever meeting it.
        while (folder != root && folder.isAChildOf (root))
        {
            if (folder.isSymbolicLink())
                return true;

            folder = folder.getParentDirectory();
        }

        return false;
    }

    juce::Result extractEntry (juce::ZipFile& zip, int index, const juce::File& root,
                               const OutputStreamFactory& openStream)
    {
        const auto* entry = zip.getEntry (index);

        if (entry == nullptr)
            return juce::Result::fail ("The archive could not be read.");

        // With one kind of separator, the trailing-slash test below recognises a folder entry
        // written with a backslash too.
        const auto path = entry->filename.replaceCharacter ('\\', '/');

        if (path.isEmpty())
            return juce::Result::ok();

        if (juce::File::isAbsolutePath (path))
            return juce::Result::fail ("The entry \"" + path + "\" has an absolute path.");

        const auto target = root.getChildFile (path);

        // getChildFile resolves a leading "..", so "../x" lands beside the root and is refused.
        // The root is not its own child, so an entry that resolves to the root itself fails as
        // well.
        if (! target.isAChildOf (root))
            return juce::Result::fail ("The entry \"" + path + "\" lies outside the preset folder.");

        if (path.endsWithChar ('/'))
        {
            if (passesThroughLink (root, target))
                return juce::Result::fail ("The entry \"" + path + "\" passes through a symbolic link.");

            return target.createDirectory();
        }

        if (entry->isSymbolicLink)
            return juce::Result::fail ("The entry \"" + path + "\" is a symbolic link.");

        // Only the parent folders are tested here; a link at the target itself counts as already
        // present in the next step.
        if (passesThroughLink (root, target.getParentDirectory()))
            return juce::Result::fail ("The entry \"" + path + "\" passes through a symbolic link.");

        // exists() follows links and answers false for one whose destination is gone, so the
        // second test is needed to keep such a link.
        if (target.exists() || target.isSymbolicLink())
            return juce::Result::ok(); // never over what is there

        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));

        if (in == nullptr)
            return juce::Result::fail ("The entry \"" + path + "\" could not be read.");

        juce::MemoryBlock content;
        in->readIntoMemoryBlock (content);

        return replaceFileContentAtomically (target, content.getData(), content.getSize(), openStream);
    }

    /** What the factory check finds in "Factory Presets", reading at most
        factoryCheckEntryLimit entries. */
    struct FactoryFolderLook
    {
        bool isFolder = false, holdsPreset = false, tooLargeToRead = false;
    };

    FactoryFolderLook lookAtFactoryFolder (const juce::File& folder, const juce::String& fileExtension)
    {
        FactoryFolderLook look;

        // A link is not followed (unpacking would refuse to pass through it anyway); a pipe or
        // a file is not opened.
        if (folder.isSymbolicLink() || ! folder.isDirectory())
            return look;

        int entriesRead = 0;
        // The callback counts its own calls and first answers true on call factoryCheckEntryLimit
        // + 1. A counter above the limit therefore means that the scan was told to stop early.
        const auto found = PresetFolderScan::findPresetFiles (
            folder, fileExtension, [&entriesRead] { return ++entriesRead > factoryCheckEntryLimit; }, 1);

        look.isFolder = true;
        look.holdsPreset = ! found.isEmpty();
        look.tooLargeToRead = entriesRead > factoryCheckEntryLimit;
        return look;
    }

    juce::File wholeMarkerOf (const juce::File& presetFolder)
    {
        return presetFolder.getChildFile (factoryPresetsFolderName).getChildFile (factoryPresetsWholeMarker);
    }

    bool isMarkedWhole (const juce::File& presetFolder)
    {
        const auto marker = wholeMarkerOf (presetFolder);
        // A link under the marker's name does not count, even if it leads to a file.
        return ! marker.isSymbolicLink() && marker.existsAsFile();
    }
} // namespace

bool holdsFactoryPresets (const juce::File& presetFolder, const juce::String& fileExtension)
{
    const auto look = lookAtFactoryFolder (presetFolder.getChildFile (factoryPresetsFolderName), fileExtension);
    // A folder too large to finish counts as holding presets even when none was seen.
    return look.holdsPreset || look.tooLargeToRead;
}

bool shouldUnpackFactoryPresets (const juce::File& presetFolder, const juce::String& fileExtension)
{
    const auto look = lookAtFactoryFolder (presetFolder.getChildFile (factoryPresetsFolderName), fileExtension);

    if (! look.isFolder)
        return true;

    if (look.tooLargeToRead && ! look.holdsPreset)
        return false;

    // Presets without the marker mean unpacking again, which completes a folder left part-way. A
    // marker without any preset also leads to unpacking, so a folder emptied of its presets is
    // filled again.
    return ! (look.holdsPreset && isMarkedWhole (presetFolder));
}

juce::Result extractFactoryPresets (const void* zipData, size_t zipSize, const juce::File& presetFolder,
                                    const OutputStreamFactory& openStream)
{
    if (zipData == nullptr || zipSize == 0)
        return juce::Result::ok();

    // The false means no copy is made: the stream reads the caller's bytes directly, so they must
    // stay valid until this function returns.
    juce::MemoryInputStream stream (zipData, zipSize, false);
    juce::ZipFile zip (stream);

    auto result = juce::Result::ok();

    // A failure ends the loop, but entries written before it stay on disk.
    for (int i = 0; i < zip.getNumEntries() && result.wasOk(); ++i)
        result = extractEntry (zip, i, presetFolder, openStream);

    // Marked only once everything is there, so that a folder left part-way is completed later.
    const auto factoryFolder = presetFolder.getChildFile (factoryPresetsFolderName);

    // If there is no real factory folder after unpacking, no marker is written, and an existing
    // marker is left untouched.
    if (result.wasOk() && ! factoryFolder.isSymbolicLink() && factoryFolder.isDirectory()
        && ! isMarkedWhole (presetFolder))
    {
        const juce::String note ("Every factory preset was unpacked here. While this file is missing, the plug-in "
                                 "writes the factory presets that are not here when it starts.\n");
        // The marker's own result replaces the earlier one, so failing to write it makes the whole
        // call fail although every preset is in place.
        result = replaceFileContentAtomically (wholeMarkerOf (presetFolder), note.toRawUTF8(), note.getNumBytesAsUTF8(),
                                               openStream);
    }

    // Archives made on macOS can carry this metadata folder. It is removed after a failed run too,
    // because the result is returned only afterwards.
    const auto macosFolder = presetFolder.getChildFile ("__MACOSX");

    if (macosFolder.exists() || macosFolder.isSymbolicLink())
        macosFolder.deleteRecursively(); // a link goes, not what it points at

    return result;
}

} // namespace NubPresetMenu
