#pragma once

#include "core/Identifiers.h"

/*  Keys and texts of the canvas alone. The keys the canvas shares with the rest of the
    program (tree types, item types, asset roles, visibility keys ...) are in the shared
    vocabulary, Quorvex::Ids; the kit's own keys are foleys::IDs.
*/
// clang-format off
namespace Quorvex::TheOrlith::CanvasIds
{
    // Item groups
    inline const juce::Identifier showSliderListValueBox { "ShowSliderListValueBox" };
    inline const juce::Identifier showSliderListButtons  { "ShowSliderListButtons" };
    inline const juce::Identifier inputGainLink          { "InputGainLink" };
    inline const juce::String listGroupNodeName          { Ids::ItemTypes::list.toString() };

    // Button items
    /** Whether a button draws its text (its value, its state or its caption). */
    inline const juce::Identifier drawText       { "DrawText" };
    /** A button's text colours: on, off, and under the mouse. */
    inline const juce::Identifier textColourOn   { "text-colour-on" };
    inline const juce::Identifier textColourOff  { "text-colour-off" };
    inline const juce::Identifier textColourOver { "text-colour-over" };

    // Mappable images
    /** How many pictures a mappable image bound to a continuous parameter has. */
    inline const juce::Identifier numAssets { "NumAssets" };

    /** The stored list of chosen items of the item chooser ("SelectedItems"). */
    inline const juce::Identifier selectedItems { "SelectedItems" };

    /** Warning texts an item lays over itself. */
    inline const juce::String itemMissing { "Item missing" };

    /** The file a user drops on the canvas to replace it. */
    inline const juce::String uiFileName { "ui.bin" };

    // Message boxes
    inline const juce::String errorTitle                { "Error" };
    inline const juce::String warningTitle              { "Warning" };
    inline const juce::String okButton                  { "OK" };
    inline const juce::String couldNotOpenFile          { "Could not open file" };
    inline const juce::String invalidUiFile             { "Invalid UI file" };
    inline const juce::String cannotCopyStyle           { "Cannot copy style from different type" };
    inline const juce::String couldNotFindComponents    { "Could not find components to copy style from" };
    inline const juce::String damagedCanvasData         { "The stored canvas is damaged and cannot be shown. The default canvas is shown instead." };

    /** The undo transaction names of the canvas. */
    inline const juce::String clearGuiTransaction { "Clear GUI" };
    inline const juce::String copyStyleTransaction { "Copy Style" };

    /** Default of "display" and the other canvas defaults the builder answers. */
    inline const juce::String defaultLookAndFeel { "Quorvex 1" };
}
// clang-format on
