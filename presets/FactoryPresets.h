#pragma once

#include <juce_core/juce_core.h>

namespace NubPresetMenu
{

/** The folder of the preset folder that factory presets are unpacked into. */
inline const char* const factoryPresetsFolderName = "Factory Presets";

/** How many entries the factory check reads at most: a folder the factory presets were
    unpacked into shows one of them within a few entries. */
constexpr int factoryCheckEntryLimit = 256;

/** Whether presetFolder/"Factory Presets" holds at least one file with the preset
    extension, in any of its sub-folders, walked as the preset list walks them
    (PresetFolderScan: no link is followed).

    It runs while a plug-in is created, so what it reads does not grow with the folder:
    a "Factory Presets" that is a symbolic link (or no folder at all) is not read and holds
    nothing, as the preset list never enters it either; a folder is read for at most
    factoryCheckEntryLimit entries, and one larger than that without a preset among them
    counts as holding presets, so that nothing is unpacked into a tree that is plainly the
    user's own.
*/
bool holdsFactoryPresets (const juce::File& presetFolder, const juce::String& fileExtension);

/** Unpacks a zip archive of factory presets, read in place, into the preset folder.

    Entries are taken in archive order, and unpacking stops at the first that fails: a
    name ending in "/" or "\" makes that folder; a file is written (atomically) unless a
    file of that name is there already, which is left as it is, so a user's own file is
    never overwritten. An entry whose path would leave the preset folder, or that passes
    through a symbolic link on the way, or that is itself a symbolic link, fails. Any
    "__MACOSX" folder in the preset folder is removed afterwards.
*/
juce::Result extractFactoryPresets (const void* zipData, size_t zipSize, const juce::File& presetFolder);

} // namespace NubPresetMenu
