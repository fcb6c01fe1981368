#pragma once

#include "tools/rackc/PresetSource.h"

#include <juce_data_structures/juce_data_structures.h>

/*  Turns factory preset sources into the archive the product unpacks into its preset folder.

    Each preset becomes a file "Factory Presets/<folder>/<name><extension>" holding the plug-in
    state a preset is: a "NubboParamTree" with the "PARAMS" list of every host parameter the
    built rack has (the bypass, off, and each macro), by "paramId" with its normalised "value"
    and its "name". A macro the preset does not name gets its initial value, so loading a
    preset always sets every macro.

    A setting names a macro of the rack by its name and gives a value in the macro's terms:
      knob    a number in its range and on its step, optionally followed by its unit
      list    one of its items, exactly
      button  its on or off text
    The archive is a zip with a fixed time stamp on every entry, so the same sources give
    the same bytes. The built rack keeps it as the binary property "FactoryPresets" of
    "CreatorPresetManager"/"FactoryPresets", where the product reads its factory presets.
*/
namespace Quorvex::RackCompiler
{
    /** The name of the folder the archive puts every preset below. */
    inline const char* const factoryPresetsFolder = "Factory Presets";

    struct PresetArchiveResult
    {
        juce::MemoryBlock zip;
        juce::String error;

        bool ok() const { return error.isEmpty(); }
    };

    /** The state tree of one preset, for the rack's macros; invalid with 'error' set when a
        setting does not fit the rack. */
    juce::ValueTree buildPresetState (const juce::ValueTree& rack, const PresetDefinition& preset,
                                      const juce::String& sourceName, juce::String& error);

    /** The zip of all presets of a source, each a file with the given extension (".qeltapreset"). */
    PresetArchiveResult buildPresetArchive (const juce::ValueTree& rack, const PresetSource& source,
                                            const juce::String& fileExtension);

    /** Puts the archive into the rack tree where the product looks for its factory presets. */
    void attachPresetArchive (juce::ValueTree& rack, const juce::MemoryBlock& zip);
}
