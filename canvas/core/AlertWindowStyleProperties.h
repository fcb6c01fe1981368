#pragma once

#include "canvas/core/AlertWindowLookAndFeelBase.h"

#include <juce_data_structures/juce_data_structures.h>

namespace Quorvex::TheOrlith
{

class CanvasBuilder;

/** What a canvas node says about alert windows, turned into an alert style: either an alert
    template (the node's "AlertWindowTemplateXml", a whole canvas document drawing a sample
    dialog whose nodes carry "AlertWindowRole") or the node's flat alert properties.
    Nothing here reports errors: every problem falls back to the default style's value.
    Message thread only. */
namespace AlertWindowStyleProperties
{
    /** The complete style for a node; the default style for an invalid node. The warning
        icon function refers to the builder weakly and yields nothing once it is gone. */
    FxRack::AlertWindowStyle createAlertWindowStyle (CanvasBuilder& builder, const juce::ValueTree& componentNode);

    /** Brings a template tree into its canonical form, in place: a canvas root holding one
        alert root, role nodes named, button role nodes turned into alert buttons carrying
        all their colours, managed nodes freed of bindings, preview texts and bounds. Running
        it again changes nothing. */
    void completeAlertTemplate (juce::ValueTree templateTree);

    /** The first node depth first whose "AlertWindowRole" is the role; invalid when none. */
    juce::ValueTree findRoleNode (const juce::ValueTree& tree, const juce::Identifier& role);
    /** The first "View" child of a "magic" tree, a "View" tree itself, else invalid. */
    juce::ValueTree findViewNode (const juce::ValueTree& tree);

    /** A colour text of the node; the default when absent or when its alpha byte is zero. */
    juce::Colour readColourProperty (const juce::ValueTree& node, const juce::Identifier& key,
                                     juce::Colour defaultColour);
    /** A number of the node; the default when the node is invalid or lacks the key. */
    float readFloatProperty (const juce::ValueTree& node, const juce::Identifier& key, float defaultValue);
    /** The font asset named by the font key (else the default's typeface) at the size key's
        height (else the base font's). */
    juce::Font readFontProperty (CanvasBuilder& builder, const juce::ValueTree& node, const juce::Identifier& fontKey,
                                 const juce::Identifier& sizeKey, const juce::Font& defaultFont);
    /** The nine button colours of a node, each present key replacing its default as read. */
    FxRack::AlertButtonColours readButtonStyle (const juce::ValueTree& node,
                                                const FxRack::AlertButtonColours& defaults);

    // The completion steps; each answers whether it changed the tree.
    bool stripManagedBindings (juce::ValueTree tree);
    bool completeButtonNode (juce::ValueTree tree, const juce::Identifier& role);
    bool setRoleNodeName (juce::ValueTree node, const juce::Identifier& role);
    bool setPreviewBounds (juce::ValueTree node, int x, int y, int width, int height);
    bool setColourIfMissing (juce::ValueTree node, const juce::Identifier& key, juce::Colour colour);

    /** The node keys of the nine button colours, in the order of AlertButtonColours. */
    const juce::Identifier* const* buttonColourKeys();
}

} // namespace Quorvex::TheOrlith
