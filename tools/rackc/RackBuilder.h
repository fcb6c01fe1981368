#pragma once

#include "tools/rackc/RackSource.h"

#include <juce_data_structures/juce_data_structures.h>

/*  Builds the rack state tree "rackProcessorSaveTree" from rack source text.

    The frame (tree text) gives everything but the rows and the macros: the builder puts
    the rows into its "FxRack" (which must be there and empty), the macro nodes into its
    "MacroSettings" (before "UIState"), and the gain-reduction exclusions into its
    "GainReductionParameterManager"/"excludedFromAggregation".

    Rows:    flow=serial|parallel|<int>, enabled=on|off, mix=0..100 (%), zeroMixBypass=on|off.
    Nodes:   every node is made by the plug-in's own module node of its type and writes its
             own state ("FxNodeParams"), so unset parameters keep their defaults. A setting
             names a parameter by its id or by the last segment of its id, with a value in
             the parameter's plain units ("-3", "-3dB", "6.5kHz", "120ms"), a choice name or
             index, or on/off. Values must lie in range and on the parameter's grid.
             Further settings:
               sendName="..."   a send's name (default: the label)
               from=<label>     the send a receive, compressor or multiband4 listens to;
                                it must come earlier in the rack
               filter=fir|iir   the oversampling filter of a module that oversamples
               aggregate=off    leave the module's gain reduction out of the aggregate
             Node ids are derived from the labels, so they stay the same from build to build.
    Macros:  <NN> 00..63, a name, a type and its settings, as the macro writes them:
               knob    min, max, step, unit, decimals, initial, midpoint (a skewed knob whose
                       centre shows this value; without it the knob is linear), sides="L,C,R"
                       (a knob around 0 shown and typed with its side: "L20 %", "C", "R35 %")
               list    items="A,B,C", initial=<index>
               button  texts="On,Off", initial=on|off, holdOnly=on|off
             Mappings: "-> <label> <parameter>" or "-> row:<name> enabled|mix", with
               range=<a>..<b>  the part of the target's range the macro sweeps (plain units;
                               default the whole range; a > b runs backwards)
               curve=0..3, slope=-100..100, mirror=on|off
               direct=on|off   default: on exactly when the range equals the macro's range
               map=[...]       list and button macros: one target value per item (plain
                               values, choice names or on/off); default the product's own
    Every PARAMS written gets "macroName_<i>" for each macro defined, as the rack writes it.
*/
namespace Quorvex::RackCompiler
{
    struct BuildResult
    {
        juce::ValueTree tree;
        juce::String error;

        bool ok() const { return error.isEmpty(); }
    };

    BuildResult buildRack (const RackSource& source);

    /** The node id the builder gives a label (32 lowercase hex digits). */
    juce::String nodeUuidForLabel (const juce::String& label);

    /** The send id the builder gives the send of a label. */
    juce::String sendUuidForLabel (const juce::String& label);
}
