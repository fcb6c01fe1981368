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
        while (folder != root && folder.isAChildOf (root))
        {
            if (folder.isSymbolicLink())
                return true;

            folder = folder.getParentDirectory();
        }

        return false;
    }

    juce::Result extractEntry (juce::ZipFile& zip, int index, const juce::File& root)
    {
        const auto* entry = zip.getEntry (index);

        if (entry == nullptr)
            return juce::Result::fail ("The archive could not be read.");

        const auto path = entry->filename.replaceCharacter ('\\', '/');

        if (path.isEmpty())
            return juce::Result::ok();

        if (juce::File::isAbsolutePath (path))
            return juce::Result::fail ("The entry \"" + path + "\" has an absolute path.");

        const auto target = root.getChildFile (path);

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

        if (passesThroughLink (root, target.getParentDirectory()))
            return juce::Result::fail ("The entry \"" + path + "\" passes through a symbolic link.");

        if (target.exists() || target.isSymbolicLink())
            return juce::Result::ok(); // never over what is there

        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));

        if (in == nullptr)
            return juce::Result::fail ("The entry \"" + path + "\" could not be read.");

        juce::MemoryBlock content;
        in->readIntoMemoryBlock (content);

        return replaceFileContentAtomically (target, content.getData(), content.getSize());
    }
}

bool holdsFactoryPresets (const juce::File& presetFolder, const juce::String& fileExtension)
{
    const auto folder = presetFolder.getChildFile (factoryPresetsFolderName);

    // A link is not followed (unpacking would refuse to pass through it anyway); a pipe or
    // a file is not opened.
    if (folder.isSymbolicLink() || ! folder.isDirectory())
        return false;

    int entriesRead = 0;
    const auto found = PresetFolderScan::findPresetFiles (
        folder, fileExtension, [&entriesRead] { return ++entriesRead > factoryCheckEntryLimit; }, 1);

    return ! found.isEmpty() || entriesRead > factoryCheckEntryLimit;
}

juce::Result extractFactoryPresets (const void* zipData, size_t zipSize, const juce::File& presetFolder)
{
    if (zipData == nullptr || zipSize == 0)
        return juce::Result::ok();

    juce::MemoryInputStream stream (zipData, zipSize, false);
    juce::ZipFile zip (stream);

    auto result = juce::Result::ok();

    for (int i = 0; i < zip.getNumEntries() && result.wasOk(); ++i)
        result = extractEntry (zip, i, presetFolder);

    const auto macosFolder = presetFolder.getChildFile ("__MACOSX");

    if (macosFolder.exists() || macosFolder.isSymbolicLink())
        macosFolder.deleteRecursively(); // a link goes, not what it points at

    return result;
}

} // namespace NubPresetMenu
