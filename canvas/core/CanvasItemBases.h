#pragma once

#include "canvas/core/FontInfo.h"
#include "canvas/core/GuiItem.h"

namespace Quorvex::TheOrlith
{

/*  Bases of the item families that the canvas core itself recognises: the look-and-feel
    draws widgets whose parent is one of them from the item's assets, and item groups
    forward their properties to button members. The widget items build on these.
*/

/** Base of the text items (Text, ValueBox, NameLabel): the parent of the JUCE label the
    look-and-feel draws from the item's main asset set. */
class TextItemComponent : public GuiItem
{
public:
    using GuiItem::GuiItem;
};

/** Base of the slider items: the parent of the JUCE slider (a foleys::AutoOrientationSlider)
    the look-and-feel draws from the item's current asset set (A roles: track or
    background; B roles: thumb or knob; "Mask"), with the style properties "FillType" and
    "FillValue". getAssetSet answers the set for the slider's current style. */
class SliderComponentBase : public GuiItem
{
public:
    SliderComponentBase (CanvasBuilder& builder, juce::ValueTree node) : GuiItem (builder, std::move (node))
    {
        setRequiredParameterKind (knobKind);
    }
};

/** Base of the button items: item groups pass the properties of their node to their
    button members' update(). */
class ButtonComponentBase : public GuiItem
{
public:
    ButtonComponentBase (CanvasBuilder& builder, juce::ValueTree node) : GuiItem (builder, std::move (node))
    {
        setRequiredParameterKind (buttonKind);
    }
};

/** What the look-and-feel reads of a List item, the parent of the combo box it draws: the
    List item implements it beside GuiItem. */
class ListItemStyle
{
public:
    virtual ~ListItemStyle() = default;

    virtual juce::Colour getPopupMenuBackgroundColour() const = 0;
    virtual juce::Colour getSelectedItemBackgroundColour() const = 0;
    virtual juce::Colour getPopupMenuTextColour() const = 0;
    /** The font settings of the box text and of the pop-up items. */
    virtual const FontInfo& getBoxFontInfo() const = 0;
    virtual const FontInfo& getPopupFontInfo() const = 0;
    /** The area the box's first image takes inside the item (fitted, centred). */
    virtual juce::Rectangle<int> getContentBounds() const = 0;
    /** "PreferredPopupDirection": 0 or less JUCE's choice, 1 upwards, 2 downwards. */
    virtual int getPreferredPopupDirection() const = 0;
};

} // namespace Quorvex::TheOrlith
