#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/*  Factory preset source text (".qpresets"): the presets the product ships, each written as
    the macro settings it makes, by macro name in the macros' own units.

        folder "Lead Vocals"                  # the presets below go into this folder

        preset "Pop Lead"
          Style: Bright                       # a list macro: one of its items
          Space: Verb + Echo
          Reverb: 35 %                        # a knob: a number, with or without its unit
          Plate: On                           # a button: its on or off text

    Lines
      - UTF-8; '#' starts a comment except inside a string; blank lines are ignored.
      - "folder" and "preset" start in column 1 with a quoted name; a preset's settings are
        indented under it, one "<macro name>: <value>" a line.
      - A preset lies in the folder named last above it (a folder is required).

    The meaning of each setting is checked against the built rack (PresetArchive.h); this
    file only reads the shape. Errors read "<file>:<line>: error: <message>".
*/
namespace Quorvex::RackCompiler
{
    struct PresetSetting
    {
        juce::String macro, value;
        int line = 0;
    };

    struct PresetDefinition
    {
        juce::String folder, name;
        std::vector<PresetSetting> settings;
        int line = 0;
    };

    struct PresetSource
    {
        juce::String sourceName;
        std::vector<PresetDefinition> presets;
    };

    /** Parses preset source text. On failure 'error' holds the first error and the result is empty. */
    PresetSource parsePresetSource (const std::string& utf8Text, const juce::String& sourceName, juce::String& error);
}
