#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace NubPresetMenu
{

/** The preset folder as the preset browser lists it: a tree of folders and preset files.

    Only folders that hold a preset somewhere below them appear. Each level lists its
    folders first, then its presets, each group in natural order of the names without
    extension (digit runs by value, case ignored; equal names keep the order of the list).
    Folders know whether they are open. Message thread; the browser's rows mirror it.
*/
struct PresetTree
{
    struct Entry
    {
        juce::File file;
        bool isFolder = false;
        bool open = false;

        /** 1 for what lies right in the preset folder, 2 one folder down, and so on. */
        int depth = 0;

        std::vector<Entry> children;

        /** What a row shows: a folder's name, or a preset's file name without extension. */
        juce::String getName() const { return isFolder ? file.getFileName() : file.getFileNameWithoutExtension(); }
    };

    /** Builds the tree of `presetFiles` (the manager's list) below `presetFolder`; the
        folders whose full paths are in `openFolders` start open. When that list is empty
        (a browser that opens) and the preset folder holds exactly one entry that is not
        hidden (a lone "Factory Presets" folder, say), the first entry opens. */
    static PresetTree build (const juce::File& presetFolder, const juce::Array<juce::File>& presetFiles,
                             const juce::StringArray& openFolders);

    /** The full paths of the open folders, to build the next tree with. */
    juce::StringArray getOpenFolders() const;

    /** The entries from the top down to the one of `file` (depth first), the entry last;
        empty when no entry has the file. */
    std::vector<Entry*> findPath (const juce::File& file);

    /** Opens every folder on the way to the entry of `file` (a folder entry itself too).
        Returns whether a folder was opened. */
    bool reveal (const juce::File& file);

    /** The rows shown: the top-level entries and those inside open folders. */
    int countVisibleRows() const;

    /** The rows shown, in order. */
    std::vector<const Entry*> getVisibleEntries() const;

    /** The preset folder itself; its children are the top-level entries. */
    Entry root;
};

} // namespace NubPresetMenu
