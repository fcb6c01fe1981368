#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The module editor's built-in SVG art. Every icon is drawn in the sizes and colours the
    editor's looks expect; where a look recolours an icon it replaces its white, or fills
    its named colour placeholders ("var(--dynamic-color-<name>, #rrggbbaa)"). */
namespace Quorvex::EditorArt
{
/** The art is drawn in the small units the sizes below name; each icon's root declares
        it this many times larger, so that looks which fit icons without enlarging them
        still scale them with the editor. */
constexpr int artScale = 8;

/** An SVG root of the given size in drawing units (declared artScale times larger)
        around the body. */
juce::String artRoot (float width, float height, const juce::String& body);

// 110 x 36 combo-box bodies: normal, over (0.5 outline), down (0.75 outline).
extern const char* const comboBodyNormal;
extern const char* const comboBodyOver;
extern const char* const comboBodyDown;

// 29 x 18 switch icons with the placeholders "mask-background" and "handle".
extern const char* const buttonOffNormal;
extern const char* const buttonOffOver;
extern const char* const buttonOffClick;
extern const char* const buttonOnNormal;
extern const char* const buttonOnOver;
extern const char* const buttonOnClick;

// 42 x 42 knob: background, track shape (placeholder "mask-background"), handle tick (placeholder "handle").
extern const char* const knobBackground;
extern const char* const knobMask;
extern const char* const knobHandle;

// Linear sliders: 198 x 26 horizontal track and fill shape, 26 x 198 vertical ones, 26 x 26 thumb.
// The fill shapes' corners are marked by points that add no area to the clip.
extern const char* const horizontalTrack;
extern const char* const horizontalFill;
extern const char* const verticalTrack;
extern const char* const verticalFill;
extern const char* const sliderThumb;

// Header controls: 86.01 ring of the strength knob, the 15 x 15 die in two greys,
// padlocks (open 10 x 12 and 18 x 18, closed 18 x 18).
extern const char* const strengthRing;
extern const char* const dieNormal;
extern const char* const dieOver;
juce::String openPadlock (bool large, juce::Colour colour);
juce::String closedPadlock (juce::Colour colour);

// The level meter bar, 1.5 x 74.5, filled (background) or empty (meter image).
extern const char* const meterBarFilled;
extern const char* const meterBarEmpty;

// 107 x 30 button-list capsules: position 2 to 4 (off) and 6 to 8 (on), white to be recoloured.
juce::String buttonListIcon (int position);

/** A drawable from SVG text; null when the text does not parse. */
std::unique_ptr<juce::Drawable> drawableFromSvg (const juce::String& svg);

/** The same with every pure white replaced by the colour. */
std::unique_ptr<juce::Drawable> drawableFromSvg (const juce::String& svg, juce::Colour whiteReplacement);
}
