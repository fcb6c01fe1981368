#pragma once

#include "core/Identifiers.h"

#include <juce_graphics/juce_graphics.h>

namespace Quorvex
{

/** The colours of a module category: the module editor, its look-and-feels, button lists
    and step sequencer draw in them. Colour 1 is the main colour (normal and off states),
    colour 2 the second one (hover and on states). */
struct ModuleCategoryStyle
{
    juce::String name;
    juce::Colour colour1, colour2, colour3, colour4;
    juce::Colour colour5;
};

/** The styles of the module categories, in lookup order. Two rows carry names no module
    category uses ("Modulation UNUSED", "Time UNUSED"): they stay, so that a module of such
    a category keeps its colours. */
inline const ModuleCategoryStyle moduleCategoryStyles[] = {
    { "Delay & Reverb", juce::Colour (0xff3071d8), juce::Colour (0xff0e69fb), juce::Colour (0xff4a77bf),
      juce::Colour (0xff3071d8), juce::Colour (0xff0e69fb) },
    { "Saturation & Crunch", juce::Colour (0xffef6b22), juce::Colour (0xfffc5810), juce::Colour (0xffd07543),
      juce::Colour (0xffef6b22), juce::Colour (0xfffc5810) },
    { "Dynamics", juce::Colour (0xffd6b93e), juce::Colour (0xfffbd119), juce::Colour (0xffbfac54),
      juce::Colour (0xffd6b93e), juce::Colour (0xfffbd119) },
    { "Filters & EQ", juce::Colour (0xff387511), juce::Colour (0xff3a9300), juce::Colour (0xff3a651f),
      juce::Colour (0xff387511), juce::Colour (0xff3a9300) },
    { "EQ Kit", juce::Colour (0xff4a7c57), juce::Colour (0xff579e68), juce::Colour (0xff4a7c57),
      juce::Colour (0xff579e68), juce::Colour (0xff6dbf7f) },
    { "Modulation UNUSED", juce::Colour (0xffda76dd), juce::Colour (0xfff655fc), juce::Colour (0xffca84cd),
      juce::Colour (0xffda76dd), juce::Colour (0xfff655fc) },
    { "Move & Modulate", juce::Colour (0xffff7b7b), juce::Colour (0xffff6464), juce::Colour (0xffeb8e8e),
      juce::Colour (0xffff7b7b), juce::Colour (0xffff6464) },
    { "Texture", juce::Colour (0xff00cca7), juce::Colour (0xff00f7c8), juce::Colour (0xff1fad93),
      juce::Colour (0xff00cca7), juce::Colour (0xff00f7c8) },
    { "Pitch & Time", juce::Colour (0xff8fb5dd), juce::Colour (0xff6fb3fc), juce::Colour (0xff9ab4d0),
      juce::Colour (0xff8fb5dd), juce::Colour (0xff6fb3fc) },
    { "Routing", juce::Colour (0xffe28eb9), juce::Colour (0xfffc73ba), juce::Colour (0xffd59ab9),
      juce::Colour (0xffe28eb9), juce::Colour (0xfffc73ba) },
    { "Spatial & Stereo", juce::Colour (0xff4dac4c), juce::Colour (0xff32ce2e), juce::Colour (0xff619a60),
      juce::Colour (0xff4dac4c), juce::Colour (0xff32ce2e) },
    { "Time UNUSED", juce::Colour (0xff377eb0), juce::Colour (0xff0685e0), juce::Colour (0xff4a77bf),
      juce::Colour (0xff377eb0), juce::Colour (0xff0685e0) },
    { "Utility", juce::Colour (0xffe28eb9), juce::Colour (0xfffc73ba), juce::Colour (0xffd59ab9),
      juce::Colour (0xffe28eb9), juce::Colour (0xfffc73ba) },
    { "System", juce::Colour (0xffe28eb9), juce::Colour (0xfffc73ba), juce::Colour (0xffd59ab9),
      juce::Colour (0xffe28eb9), juce::Colour (0xfffc73ba) },
};

/** The style whose name equals the category exactly; the first style when none does. */
inline const ModuleCategoryStyle& findModuleCategoryStyle (const juce::String& category)
{
    for (const auto& style : moduleCategoryStyles)
        if (style.name == category)
            return style;

    return moduleCategoryStyles[0];
}

/** The module editor's names (the custom element of the step sequencer, the hold-only
    toggle property) are the product's own identifiers. */
namespace ModuleEditorIds = Ids::ModuleEditor;

} // namespace Quorvex
