#pragma once

#include "canvas/core/FontInfo.h"
#include "canvas/core/GuiItem.h"
#include "canvas/widgets/ButtonComponent.h"
#include "canvas/widgets/SliderComponent.h"
#include "canvas/widgets/TextItems.h"

namespace Quorvex::TheOrlith
{

/*  The item families the canvas core itself recognises: the look-and-feel draws widgets
    whose parent is a slider item from the item's current asset set, and item groups pass
    the properties of their node to their button members. The classes live with the widgets.
*/

/** What the look-and-feel reads of a List item, the parent of the combo box it draws: the
    List item implements it beside GuiItem. */
class ListItemStyle
{
public:
    virtual ~ListItemStyle() = default;

    virtual juce::Colour getPopupMenuBackgroundColour() const = 0;
    virtual juce::Colour getSelectedItemBackgroundColour() const = 0;
    virtual juce::Colour getPopupMenuTextColour() const = 0;
    /** The frame around the pop-up menu; transparent for none. */
    virtual juce::Colour getPopupMenuBorderColour() const = 0;
    /** The font settings of the box text and of the pop-up items. */
    virtual const FontInfo& getBoxFontInfo() const = 0;
    virtual const FontInfo& getPopupFontInfo() const = 0;
    /** The area the box's first image takes inside the item (fitted, centred). */
    virtual juce::Rectangle<int> getContentBounds() const = 0;
    /** "PreferredPopupDirection": 0 or less JUCE's choice, 1 upwards, 2 downwards. */
    virtual int getPreferredPopupDirection() const = 0;
};

} // namespace Quorvex::TheOrlith
