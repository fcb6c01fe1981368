#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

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

    /** The LV2 unit of a parameter label: "units:db" for "dB", a blank-node unit of its own
        for a label the ontology does not name; empty for an empty label. */
    juce::String unitForLabel (const juce::String& label);
}
