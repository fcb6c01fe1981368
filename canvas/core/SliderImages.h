#pragma once

#include "canvas/core/Asset.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Quorvex::TheOrlith
{

/*  The images of a JUCE slider inside a canvas slider item (its parent is a
    SliderComponentBase), read from the item's asset set for the slider's state (mouse over,
    mouse down, disabled) and turned to the slider's orientation: rotary styles keep the
    asset, horizontal ones take its horizontal layout, all others its vertical layout.
    Null (an empty path) for a slider outside a canvas slider item. Message thread.
*/

/** The background or track (A roles). */
AssetPtr getSliderImageA (const juce::Slider& slider);

/** The thumb or knob (B roles). */
AssetPtr getSliderImageB (const juce::Slider& slider);

/** The outline of the item's "Mask" asset, with the asset's rectangle added unless its
    corners are transparent, fitted centred into the area. */
juce::Path getSliderMaskPath (const juce::Slider& slider, juce::Rectangle<float> area);

/** How a slider style orients the slider images. */
enum class SliderOrientation
{
    rotary,
    horizontal,
    vertical
};
SliderOrientation getSliderOrientation (juce::Slider::SliderStyle style);

} // namespace Quorvex::TheOrlith
