#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <map>
#include <memory>

namespace Quorvex
{

/**
    SVG art whose colours are written as named placeholders,
    "var(--dynamic-color-<name>, #RRGGBBAA)", that can be changed after construction.

    Each distinct placeholder text is one binding, which starts from the placeholder's
    default colour (the same name with two default colours gives two bindings). Setting a
    binding's colour renders the art again with every occurrence of its placeholder
    replaced by the colour as "#rrggbbaa". A DynamicSvg can follow juce::ColourSelectors:
    a selector whose component id is a placeholder text of the art edits that colour live
    (register the DynamicSvg as the selector's change listener).

    Message thread only; no locks.
*/
class DynamicSvg : public juce::ChangeListener
{
public:
    /** One dynamic colour: its name, its colour, and the whole placeholder text (its key). */
    struct ColourBinding
    {
        juce::String name;
        juce::Colour colour;
        juce::String placeholder;
    };

    /** Told of every colour set through setDynamicColour, with the binding as given. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void dynamicColourChanged (DynamicSvg& svg, const ColourBinding& binding) = 0;
    };

    /** The SVG text is read as UTF-8, up to the size or the first zero byte. */
    DynamicSvg (const void* svgData, size_t sizeInBytes);
    ~DynamicSvg() override;

    /** The bindings in the order their placeholders first appear. To change colours, copy
        the list, change the copies and hand each one to setDynamicColour. */
    const juce::Array<ColourBinding>& getBindings() const noexcept { return bindings; }

    /** The binding whose placeholder equals the given one takes its name, colour and
        placeholder; the art is rendered again and the listeners are told. A placeholder
        without a binding changes nothing. */
    void setDynamicColour (const ColourBinding& binding);

    /** The current rendering, owned by this object (null when the text does not parse);
        callers that keep it take a copy (juce::Drawable::createCopy). */
    juce::Drawable* getDrawable() const noexcept { return drawable.get(); }

    /** The text as it was given, with its placeholders. */
    const juce::String& getSvgText() const noexcept { return svgText; }

    /** Follows a juce::ColourSelector: its component id names the placeholder, its
        component name the binding's name; its colour is made opaque unless the selector
        offers an alpha channel. Other broadcasters are ignored. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void addListener (Listener* listener) { listeners.addIfNotAlreadyThere (listener); }
    void removeListener (Listener* listener) { listeners.removeFirstMatchingValue (listener); }

    /** The colour that a placeholder's colour text stands for: "RRGGBBAA" (read in any
        letter case) with its alpha moved to the front; a text of two characters or fewer
        is read unchanged. Characters that are not hexadecimal digits are skipped. */
    static juce::Colour colourFromPlaceholderText (const juce::String& colourText);

    /** A colour as a placeholder is replaced by: "#" and eight lower-case hexadecimal
        digits, red, green, blue, then alpha. */
    static juce::String svgColourText (juce::Colour colour);

private:
    void findPlaceholders();
    void render();

    juce::String svgText;
    std::unique_ptr<juce::Drawable> drawable;
    juce::Array<ColourBinding> bindings;
    std::map<juce::String, int> bindingsByPlaceholder; // placeholder -> index in bindings
    juce::Array<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE (DynamicSvg)
};

} // namespace Quorvex
