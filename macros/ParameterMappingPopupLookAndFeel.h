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

/** Makes the look of the parameter-mapping popup menus: a dark rounded popup with a
    thin outline, compact rows at font height 10, rounded highlight bars, a dot for
    ticked items and a chevron for sub-menus. */
std::unique_ptr<juce::LookAndFeel> createParameterMappingPopupLookAndFeel();

} // namespace Quorvex::FxRack
