/*
 * Turns SVG text with named colour placeholders into a drawable that is rebuilt whenever one of
 * those colours is set. Construction scans the text once into bindings; a later change overwrites
 * one binding, renders again from the untouched text and only then tells the listeners. The map
 * from placeholder text to list index stays valid because bindings are never removed or reordered.
 */
#include "module-editor/look-and-feels/DynamicSvg.h"

#include <cstring>

namespace Quorvex
{

namespace
{
    const char* const placeholderStart = "var(--dynamic-color-";

    juce::String readUtf8 (const void* data, size_t size)
    {
        if (data == nullptr || size == 0)
            return {};

        const auto* bytes = static_cast<const char*> (data);
        const auto* zero = static_cast<const char*> (std::memchr (bytes, 0, size));
        const auto length = zero != nullptr ? (size_t) (zero - bytes) : size;
        return juce::String::fromUTF8 (bytes, (int) length);
    }

    // toHexString() gives no leading zeros: 10 comes out as "a" and is padded to "0a". Without the
    // padding the later channels would shift within the eight digits.
    juce::String twoHexDigits (juce::uint8 value)
    {
        return juce::String::toHexString ((int) value).paddedLeft ('0', 2);
    }
}

//==============================================================================
DynamicSvg::DynamicSvg (const void* svgData, size_t sizeInBytes) : svgText (readUtf8 (svgData, sizeInBytes))
{
    // The bindings must exist before the first render, or the placeholders would reach the SVG
    // parser unreplaced.
    findPlaceholders();
    render();
}

DynamicSvg::~DynamicSvg() = default;

juce::Colour DynamicSvg::colourFromPlaceholderText (const juce::String& colourText)
{
    auto text = colourText;

    // Written red, green, blue, alpha; read as alpha, red, green, blue.
    if (text.length() > 2)
        text = text.getLastCharacters (2) + text.dropLastCharacters (2);

    // "3C3C44FF" has become "FF3C3C44" here, the alpha-first order that juce::Colour takes:
    // opaque, red 3c, green 3c, blue 44.
    return juce::Colour ((juce::uint32) text.getHexValue32());
}

juce::String DynamicSvg::svgColourText (juce::Colour c)
{
    return "#" + twoHexDigits (c.getRed()) + twoHexDigits (c.getGreen()) + twoHexDigits (c.getBlue())
         + twoHexDigits (c.getAlpha());
}

void DynamicSvg::findPlaceholders()
{
    auto remaining = svgText;

    while (remaining.contains (placeholderStart))
    {
        // The whole placeholder runs from its start to the first ")" after it.
        const auto fromStart = remaining.fromFirstOccurrenceOf (placeholderStart, true, false);
        const auto placeholder = fromStart.upToFirstOccurrenceOf (")", true, false);

        // For "var(--dynamic-color-handle, #fdfff9ff)" the name is "handle" and the colour text
        // "FDFFF9FF".
        remaining = remaining.fromFirstOccurrenceOf (placeholderStart, false, false);
        const auto name = remaining.upToFirstOccurrenceOf (",", false, false);
        remaining = remaining.fromFirstOccurrenceOf (",", false, false);

        const auto colourText =
            remaining.upToFirstOccurrenceOf (")", false, false).fromFirstOccurrenceOf ("#", false, false).toUpperCase();

        // A repeat needs no second binding, as render() replaces every occurrence. The scan has
        // already moved past it, so the loop still advances.
        if (bindingsByPlaceholder.count (placeholder) != 0)
            continue;

        bindingsByPlaceholder[placeholder] = bindings.size();
        bindings.add ({ name, colourFromPlaceholderText (colourText), placeholder });
    }
}

void DynamicSvg::render()
{
    // Starts from the original text because the placeholders are the search keys; text rendered
    // earlier has none left to replace.
    auto text = svgText;

    for (const auto& binding : bindings)
        text = text.replace (binding.placeholder, svgColourText (binding.colour));

    const auto utf8 = text.toUTF8();
    // Assigning deletes the previous drawable, so a pointer taken earlier from getDrawable() is
    // dead after this.
    drawable = juce::Drawable::createFromImageData (utf8.getAddress(), std::strlen (utf8.getAddress()));
}

void DynamicSvg::setDynamicColour (const ColourBinding& binding)
{
    const auto found = bindingsByPlaceholder.find (binding.placeholder);

    if (found == bindingsByPlaceholder.end())
        return;

    bindings.getReference (found->second) = binding;
    render();

    // A listener may remove itself while it is told.
    const auto toTell = listeners;

    // Walks the copy but checks the live list, so a listener removed by an earlier one in this
    // round is skipped.
    for (auto* listener : toTell)
        if (listeners.contains (listener))
            listener->dynamicColourChanged (*this, binding);
}

void DynamicSvg::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* selector = dynamic_cast<juce::ColourSelector*> (source);

    if (selector == nullptr)
        return;

    // The selector hands its colour out opaque unless it offers an alpha channel.
    setDynamicColour ({ selector->getName(), selector->getCurrentColour(), selector->getComponentID() });
}

} // namespace Quorvex
