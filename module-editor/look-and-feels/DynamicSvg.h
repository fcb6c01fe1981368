#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace Quorvex
{

/**
    SVG art whose named colour placeholders, written "var(--dynamic-color-<name>, <colour>)",
    can be changed after construction. Each distinct placeholder text is one binding (the
    same name with two default colours gives two). Setting a binding's colour writes it
    as "#rrggbbaa" in place of every occurrence of its placeholder and parses the text
    again. Message thread only.
*/
class DynamicSvg
{
public:
    struct Binding
    {
        juce::String name;
        juce::Colour colour;
        juce::String placeholder; // the text currently standing in the SVG
    };

    explicit DynamicSvg (const juce::String& svgText);

    std::vector<Binding>& getBindings() noexcept { return bindings; }

    /** Writes the binding's colour into the text and re-parses it; ignored for a binding
        whose placeholder is not in the text. */
    void setDynamicColour (Binding& binding);

    /** Sets every binding to one colour. */
    void setAllColours (juce::Colour colour);

    /** The parsed art (null when the text does not parse). */
    juce::Drawable* getDrawable() const noexcept { return drawable.get(); }
    std::unique_ptr<juce::Drawable> createCopy() const
    {
        return drawable != nullptr ? drawable->createCopy() : nullptr;
    }

    const juce::String& getText() const noexcept { return text; }

    /** "#rrggbb" or "#rrggbbaa" (or a text of two characters or fewer, read unchanged). */
    static juce::Colour parseColour (const juce::String& colourText);

private:
    void parse();

    juce::String text;
    std::vector<Binding> bindings;
    std::unique_ptr<juce::Drawable> drawable;
};

} // namespace Quorvex
