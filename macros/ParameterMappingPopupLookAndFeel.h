#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Quorvex::FxRack
{

/** The palette of the parameter-mapping popup menus (opaque RGB). */
namespace ParameterMappingPopupColours
{
    inline const juce::Colour popupTextBright { 0xffe5e1e1 };
    inline const juce::Colour popupTextHeader { 0xffccc4c4 };
    inline const juce::Colour popupText { 0xffb2a8a8 };
    inline const juce::Colour popupAccent { 0xff665a5a };
    inline const juce::Colour popupBackground { 0xff030509 };
}

/** The Roboto Regular typeface made once per process from the program's built-in font
    data (the one the canvas embeds), so it does not depend on the fonts a system has;
    later calls return the same typeface. Null only when the data holds no usable font. */
juce::Typeface::Ptr getRobotoRegularTypeface();

/** The strong face of the popup menus, made once per process from the built-in font data
    like the regular one. The Roboto fonts the program embeds (Debian's fonts-roboto-unhinted)
    have no SemiBold: the Medium face, the nearest weight they have, stands in for it. */
juce::Typeface::Ptr getRobotoSemiBoldTypeface();

/** Makes the look of the parameter-mapping popup menus: a dark rounded popup with a
    thin outline, compact rows in the built-in Roboto faces at font height 10, rounded highlight bars, a dot for
    ticked items and a chevron for sub-menus. */
std::unique_ptr<juce::LookAndFeel> createParameterMappingPopupLookAndFeel();

} // namespace Quorvex::FxRack
