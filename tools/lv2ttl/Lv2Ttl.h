#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

namespace QeltaLv2Ttl
{
    /** The plug-in's dsp.ttl as JUCE's LV2 wrapper writes it, with the parameters as control
        ports (see shell/Lv2ControlPorts.h) instead of patch properties: each parameter but the
        bypass becomes an input control port behind the wrapper's own ports, with its name, its
        default, its range and unit, a skewed knob's scale (logarithmic), and a list's items as
        scale points at the values a host sets to choose them (in the parameter's own range,
        where the wrapper writes them normalised); the property descriptions, and the plug-in's
        patch:writable and patch:readable lists, go. The host's one bypass is then the
        wrapper's lv2:enabled port.
        Returns the new text; `problems` collects what did not match what the wrapper writes. */
    juce::String describeControlPorts (const juce::String& ttl, juce::AudioProcessor& processor,
                                       juce::StringArray& problems);

    /** The manifest without its presets that have no name. JUCE's LV2 wrapper describes one
        preset per program of the processor; a processor with one unnamed program (this one:
        its state is all there is) gets a preset with an empty label that would only select
        that program again, which changes nothing. */
    juce::String removeUnnamedPresets (const juce::String& manifest);

    /** A turtle string literal of the text. */
    juce::String quoted (const juce::String& text);

    /** The number as turtle reads it back exactly enough: integers plainly. */
    juce::String number (double value);

    /** The LV2 unit of a parameter label: "units:db" for "dB", a blank-node unit of its own
        for a label the ontology does not name; empty for an empty label. */
    juce::String unitForLabel (const juce::String& label);

    /** The units a dsp.ttl gives its parameters, as labels ("dB" for units:db, the symbol of a
        unit of its own), by the parameter's identifier in the description: a control port's
        symbol (or a property's IRI after "plug:"). Parameters without a unit are left out. The
        inverse of what describeControlPorts writes; hosts that do not read LV2 units use it. */
    std::map<juce::String, juce::String> readParameterUnits (const juce::String& ttl);
}
