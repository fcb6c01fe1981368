/*
 * Walks a folder tree with opendir, readdir and lstat and gathers the regular files whose names
 * end in a given extension. Folders still to be read wait on a stack instead of in recursion, so
 * one directory handle at most is open at a time. A set of device and inode pairs, shared by the
 * whole walk, keeps a folder from being queued twice. Files come back in the order the system
 * lists them; sorting is a separate call.
 */
#include "presets/PresetFolderScan.h"

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace NubPresetMenu::PresetFolderScan
{

namespace
{
    // One folder in two forms: `path` goes to the system calls, while `file` is the parent from
    // which the juce::File results are made.
    struct FolderToWalk
    {
        juce::File file;
        std::string path; // as the system reads it
        int depth = 0;
    };

    // Closes the handle on every way out of the loop body, including the returns in mid-folder; a
    // copy would close it twice.
    struct OpenFolder
    {
        explicit OpenFolder (const std::string& path) : dir (::opendir (path.c_str())) {}
        ~OpenFolder()
        {
            if (dir != nullptr)
                ::closedir (dir);
        }

        DIR* const dir;

        JUCE_DECLARE_NON_COPYABLE (OpenFolder)
    };

    bool isDotOrDotDot (const char* name)
    {
        return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
    }
}

juce::Array<juce::File> findPresetFiles (const juce::File& folder, const juce::String& extension,
                                         const ShouldStop& shouldStop, int maximumFiles)
{
    juce::Array<juce::File> found;

    if (folder == juce::File() || maximumFiles == 0)
        return found;

    const std::string rootPath (folder.getFullPathName().toRawUTF8());
    struct stat info
    {
    };

    // The folder itself may be a link (a preset library kept elsewhere): stat follows it.
    if (::stat (rootPath.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
        return found;

    std::set<std::pair<dev_t, ino_t>> entered { { info.st_dev, info.st_ino } };
    std::vector<FolderToWalk> toWalk { { folder, rootPath, 0 } };
    const bool ignoreCase = ! juce::File::areFileNamesCaseSensitive();

    while (! toWalk.empty())
    {
        // Moved out before the pop, because the push_back below may reallocate the vector while
        // this folder is still being read.
        const auto current = std::move (toWalk.back());
        toWalk.pop_back();

        const OpenFolder open (current.path);

        // A folder that cannot be opened is skipped, and the rest of the tree is still walked.
        if (open.dir == nullptr)
            continue;

        while (const auto* entry = ::readdir (open.dir))
        {
            if (shouldStop != nullptr && shouldStop())
                return found;

            const char* name = entry->d_name;

            if (isDotOrDotDot (name))
                continue;

            const auto length = (int) std::strlen (name);

            // A name that is not UTF-8 has no juce::File that names it.
            if (! juce::CharPointer_UTF8::isValidString (name, length))
                continue;

            // Only a root of "/" ends in a slash already.
            const auto path = current.path + (current.path.back() == '/' ? "" : "/") + name;

            // lstat: a link is seen as a link, never as what it points at.
            if (::lstat (path.c_str(), &info) != 0)
                continue;

            if (S_ISDIR (info.st_mode))
            {
                // The depth is tested first, so a folder that is too deep here is not marked as
                // entered and can still be walked when a shorter way leads to it. A folder at
                // depth 16 has its files listed but not its sub-folders.
                if (current.depth < maximumDepth && entered.insert ({ info.st_dev, info.st_ino }).second)
                    toWalk.push_back (
                        { current.file.getChildFile (juce::String::fromUTF8 (name, length)), path, current.depth + 1 });

                continue;
            }

            // Links, pipes, devices and sockets are no preset files.
            if (! S_ISREG (info.st_mode))
                continue;

            const auto fileName = juce::String::fromUTF8 (name, length);

            if (! (ignoreCase ? fileName.endsWithIgnoreCase (extension) : fileName.endsWith (extension)))
                continue;

            found.add (current.file.getChildFile (fileName));

            if (maximumFiles > 0 && found.size() >= maximumFiles)
                return found;
        }
    }

    return found;
}

void sortNaturally (juce::Array<juce::File>& files)
{
    struct NaturalPathOrder
    {
        static int compareElements (const juce::File& a, const juce::File& b)
        {
            return a.getFullPathName().compareNatural (b.getFullPathName(), false);
        }
    } order;

    files.sort (order, true);
}

} // namespace NubPresetMenu::PresetFolderScan
