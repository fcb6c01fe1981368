#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

namespace QeltaLv2Ttl
{
    /** Completes the parameter descriptions of an LV2 plug-in's dsp.ttl as JUCE's LV2
        wrapper writes them, from the processor whose parameters they describe:

        - a list parameter's scale points get the values a host sets to choose them, in the
          parameter's own range (the wrapper writes them normalised, 0..1, while the range it
          gives is the parameter's: a host then offers a value of 0.14 for the second item of
          a list running from 0 to 7);
        - a parameter with a label gets its unit (dB, %, Hz and the like as the LV2 units
          ontology names them; any other label as a unit of its own).

        Parameters are found by their identifier, as the wrapper names them; descriptions of
        parameters the processor does not have, and everything else, stay as they are.
        Returns the new text; `problems` collects what could not be matched. */
    juce::String completeParameterDescriptions (const juce::String& ttl, juce::AudioProcessor& processor,
                                                juce::StringArray& problems);

    /** The manifest without its presets that have no name. JUCE's LV2 wrapper describes one
        preset per program of the processor; a processor with one unnamed program (this one:
        its state is all there is) gets a preset with an empty label that would only select
        that program again, which changes nothing. */
    juce::String removeUnnamedPresets (const juce::String& manifest);

    /** The LV2 unit of a parameter label: "units:db" for "dB", a blank-node unit of its own
        for a label the ontology does not name; empty for an empty label. */
    juce::String unitForLabel (const juce::String& label);

    /** The units a dsp.ttl gives its parameters, as labels ("dB" for units:db, the symbol of a
        unit of its own), by the parameter's identifier in the description (its IRI after
        "plug:"). Parameters without a unit are left out. The inverse of what
        completeParameterDescriptions writes; hosts that do not read LV2 units use it. */
    std::map<juce::String, juce::String> readParameterUnits (const juce::String& ttl);
}
