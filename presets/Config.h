#pragma once

#include <juce_core/juce_core.h>

namespace NubPresetMenu
{

/** The settings of a preset manager: a plain record its owner fills and the manager copies from. */
struct Config
{
    /** Read only by the plug-in shell: it builds its creator preset manager when this is set. */
    bool createCreatorPresetManager = false;

    /** Start of a zip archive of factory presets, or null. Not owned. */
    const void* factoryPresetsZipData = nullptr;

    /** Size of that archive in bytes; used only with a data pointer and a size above 0. */
    int factoryPresetsZipSize = 0;

    /** Taken as the manager's text when its constructor is given an empty one. */
    juce::String fallbackText;

    /** Full path of the preset folder; empty for the default folder. */
    juce::String presetFolderOverride;

    /** The preset file extension with its leading "."; empty for the default. */
    juce::String fileExtensionOverride;

    /** When set, a preset read from an XML file is not rewritten in the binary format. */
    bool keepXmlPresets = false;

    /** When set, the manager makes its preset folder, unpacks the factory presets into it
        and starts listing it while it is built: the manager a user browses. Cleared for a
        manager nobody browses (the rack's own, which applies and saves states): its folder
        is made only by a save and listed only when the list is refreshed. */
    bool preparePresetFolder = true;
};

} // namespace NubPresetMenu
