#pragma once

#include "data/BuiltInData.h"
#include "rack/Processor.h"

#include <juce_data_structures/juce_data_structures.h>

/*  The built-in rack definition as tests see it, and a one-gain rack for tests that need
    the plug-in processor but not the product's rack (a plain path through the wrapper).
*/
namespace QeltaTest
{
    /** The compiled built-in rack definition, "rackProcessorSaveTree". */
    inline juce::ValueTree builtInRackTree()
    {
        return juce::ValueTree::readFromData (Quorvex::BuiltInData::rackProcessorSaveTree,
                                              (size_t) Quorvex::BuiltInData::rackProcessorSaveTreeSize);
    }

    /** The row states of the built-in rack, in row order. */
    inline juce::Array<juce::ValueTree> builtInRows()
    {
        juce::Array<juce::ValueTree> rows;

        for (const auto& row : builtInRackTree().getChildWithName ("FxRack"))
            rows.add (row);

        return rows;
    }

    /** A rack state with one serial row "MAIN" holding one Gain module at 0 dB, and no macros. */
    inline juce::ValueTree singleGainRackState()
    {
        juce::ValueTree node ("FxNode");
        node.setProperty ("FxNodeType", "qx_cppfx_gain", nullptr);
        node.appendChild (juce::ValueTree ("FxNodeParams"), nullptr);

        juce::ValueTree nodes ("FxNodes");
        nodes.setProperty ("ConnectionFlow", 0, nullptr);
        nodes.setProperty ("NodeEnabled", 1.0, nullptr);
        nodes.setProperty ("NodeMix", 1.0, nullptr);
        nodes.setProperty ("ProcessingAtZeroMixDisabled", true, nullptr);
        nodes.setProperty ("NodeName", "MAIN", nullptr);
        nodes.appendChild (node, nullptr);

        juce::ValueTree row ("RackNode");
        row.appendChild (nodes, nullptr);

        juce::ValueTree rack ("FxRack");
        rack.appendChild (row, nullptr);

        juce::ValueTree state ("rackProcessorSaveTree");
        state.appendChild (rack, nullptr);
        return state;
    }

    /** Replaces the rack's rows by the one-gain rack (message thread, before preparing). */
    inline void loadSingleGainRack (Quorvex::FxRack::Processor& rack)
    {
        rack.setStateInformation (singleGainRackState());
    }
}
