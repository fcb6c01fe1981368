/*
 * Turns a flat list of preset files into nested entries and works out which of them show as rows.
 * Building makes folder entries from the relative paths, then sorts each level; the open folders'
 * paths can be taken from one tree and handed to the next, so that they stay open over a rebuild.
 * Entries live by value in their parent's vector, so the pointers handed out hold only while no
 * such vector changes.
 */
#include "presets/PresetTree.h"

#include <algorithm>

namespace NubPresetMenu
{

namespace
{
    using Entry = PresetTree::Entry;

    // Names are compared exactly, case included. The reference points into the parent's vector, so
    // adding another child to that same parent may invalidate it; build only goes downwards with
    // it and starts again from the root for each file.
    Entry& findOrAddFolder (Entry& parent, const juce::String& name, const juce::StringArray& openFolders)
    {
        for (auto& child : parent.children)
            if (child.isFolder && child.file.getFileName() == name)
                return child;

        Entry folder;
        folder.file = parent.file.getChildFile (name);
        folder.isFolder = true;
        folder.depth = parent.depth + 1;
        folder.open = openFolders.contains (folder.file.getFullPathName());
        parent.children.push_back (std::move (folder));
        return parent.children.back();
    }

    // Sorts by name first and then moves folders to the front. The partition must be stable to
    // keep the name order: preset "A", folder "B", preset "C", folder "D" becomes B, D, A, C.
    void sortEntries (Entry& entry)
    {
        std::stable_sort (entry.children.begin(), entry.children.end(), [] (const Entry& a, const Entry& b) {
            return a.file.getFileNameWithoutExtension().compareNatural (b.file.getFileNameWithoutExtension(), false)
                 < 0;
        });

        std::stable_partition (entry.children.begin(), entry.children.end(),
                               [] (const Entry& e) { return e.isFolder; });

        for (auto& child : entry.children)
            sortEntries (child);
    }

    // Goes into closed folders too, so an open folder inside a closed one is still recorded.
    void collectOpen (const Entry& entry, juce::StringArray& paths)
    {
        if (entry.isFolder && entry.open)
            paths.add (entry.file.getFullPathName());

        for (const auto& child : entry.children)
            collectOpen (child, paths);
    }

    // `path` serves as a stack: an entry is pushed before its children are searched and popped
    // when they do not hold the file, so on success exactly the way down is left.
    bool findPathTo (Entry& entry, const juce::File& file, std::vector<Entry*>& path)
    {
        for (auto& child : entry.children)
        {
            path.push_back (&child);

            if (child.file == file || findPathTo (child, file, path))
                return true;

            path.pop_back();
        }

        return false;
    }

    void collectVisible (const Entry& entry, std::vector<const Entry*>& rows)
    {
        for (const auto& child : entry.children)
        {
            rows.push_back (&child);

            if (child.isFolder && child.open)
                collectVisible (child, rows);
        }
    }

    /** Whether the folder holds exactly one entry that is not hidden. */
    bool holdsOneVisibleEntry (const juce::File& folder)
    {
        int count = 0;

        for (const auto& found : juce::RangedDirectoryIterator (
                 folder, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
        {
            juce::ignoreUnused (found);

            if (++count > 1)
                break;
        }

        return count == 1;
    }
}

PresetTree PresetTree::build (const juce::File& presetFolder, const juce::Array<juce::File>& presetFiles,
                              const juce::StringArray& openFolders)
{
    PresetTree tree;
    tree.root.file = presetFolder;
    tree.root.isFolder = true;
    tree.root.open = true;

    for (const auto& file : presetFiles)
    {
        if (! file.isAChildOf (presetFolder))
            continue;

        // "Factory Presets/Bass/Deep.x" gives three parts: the first two become folders at depths
        // 1 and 2, and the preset gets depth 3.
        const auto parts = juce::StringArray::fromTokens (file.getRelativePathFrom (presetFolder), "/", {});
        auto* parent = &tree.root;

        for (int i = 0; i < parts.size() - 1; ++i)
            parent = &findOrAddFolder (*parent, parts[i], openFolders);

        Entry preset;
        preset.file = file;
        preset.depth = parent->depth + 1;
        parent->children.push_back (std::move (preset));
    }

    sortEntries (tree.root);

    // Relies on the sort above for which entry is first. The count is taken from the disk, not the
    // tree, so a visible file that is no preset also keeps the folder closed. If the first entry
    // is a preset, the flag has no effect, as `open` is read only together with `isFolder`.
    if (openFolders.isEmpty() && ! tree.root.children.empty() && holdsOneVisibleEntry (presetFolder))
        tree.root.children.front().open = true;

    return tree;
}

juce::StringArray PresetTree::getOpenFolders() const
{
    juce::StringArray paths;

    // Starts below the root, which is always built open: its path would keep the list from ever
    // being empty, and build treats an empty list specially.
    for (const auto& child : root.children)
        collectOpen (child, paths);

    return paths;
}

std::vector<PresetTree::Entry*> PresetTree::findPath (const juce::File& file)
{
    std::vector<Entry*> path;

    if (! findPathTo (root, file, path))
        path.clear();

    return path;
}

bool PresetTree::reveal (const juce::File& file)
{
    bool opened = false;

    // A file that is not in the tree gives an empty path, so nothing opens and the result is
    // false, just as when every folder was open already.
    for (auto* entry : findPath (file))
    {
        if (entry->isFolder && ! entry->open)
        {
            entry->open = true;
            opened = true;
        }
    }

    return opened;
}

int PresetTree::countVisibleRows() const { return (int) getVisibleEntries().size(); }

std::vector<const PresetTree::Entry*> PresetTree::getVisibleEntries() const
{
    std::vector<const Entry*> rows;
    collectVisible (root, rows);
    return rows;
}

} // namespace NubPresetMenu
