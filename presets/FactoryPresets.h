#pragma once

#include "presets/PresetFile.h"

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

/** The hidden file in "Factory Presets" that says every factory preset was unpacked into it. */
inline const char* const factoryPresetsWholeMarker = ".complete";

/** Whether the factory presets are to be unpacked into presetFolder: unless its "Factory
    Presets" was unpacked whole (it holds factoryPresetsWholeMarker, a file) and still holds
    a preset, or it is a tree larger than the check reads with no preset in it (plainly the
    user's own, see holdsFactoryPresets).

    So a folder an unpacking left part-way (a full disk, a start that ended early, or an
    older version, which marked nothing) is completed at the next start, and a folder whose
    presets the user all removed gets them again. A "Factory Presets" that is a link or no
    folder is left to the unpacking, which refuses to write through or over it.
*/
bool shouldUnpackFactoryPresets (const juce::File& presetFolder, const juce::String& fileExtension);

/** Unpacks a zip archive of factory presets, read in place, into the preset folder.

    Entries are taken in archive order, and unpacking stops at the first that fails: a
    name ending in "/" or "\" makes that folder; a file is written (atomically, through
    `openStream` when given) unless a file of that name is there already, which is left as
    it is, so a user's own file is never overwritten, and a missing one is all that is
    written. An entry whose path would leave the preset folder, or that passes through a
    symbolic link on the way, or that is itself a symbolic link, fails. Once every entry is
    there, a "Factory Presets" folder (not a link) gets factoryPresetsWholeMarker. Any
    "__MACOSX" folder in the preset folder is removed afterwards.

    A failure leaves whole files only (no part of one, no temporary) and no marker: the
    next unpacking writes what is missing.
*/
juce::Result extractFactoryPresets (const void* zipData, size_t zipSize, const juce::File& presetFolder,
                                    const OutputStreamFactory& openStream = {});

} // namespace NubPresetMenu
