#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace NubPresetMenu
{

/** How the preset folder is walked for preset files.

    The folder is the user's: it may hold symbolic links to anywhere (back into itself,
    in loops, to other disks, to nothing), folders nested without end, pipes and devices.
    The walk stays inside the folder's own tree: it follows no symbolic link found below
    the folder (a linked folder is not entered, a linked file is not listed), lists only
    regular files, enters no folder twice (a bind mount may loop without any link) and
    goes at most maximumDepth folders down. The folder itself may be a link.
*/
namespace PresetFolderScan
{
    /** Folders below the preset folder that are still walked: far more than any preset
        library sorts its presets into. */
    constexpr int maximumDepth = 16;

    /** Asked before each entry: returning true ends the walk early. */
    using ShouldStop = std::function<bool()>;

    /** The preset files below `folder` whose names end in `extension` (compared as the
        file system compares names), in the order the walk found them; at most
        `maximumFiles` of them when that is not negative. */
    juce::Array<juce::File> findPresetFiles (const juce::File& folder, const juce::String& extension,
                                             const ShouldStop& shouldStop = {}, int maximumFiles = -1);

    /** Sorts preset files by full path in natural order: digit runs by value, case ignored. */
    void sortNaturally (juce::Array<juce::File>& files);
}

} // namespace NubPresetMenu
