#include "module-editor/look-and-feels/DynamicSvg.h"

namespace Quorvex
{

namespace
{
    const juce::String prefix = "var(--dynamic-color-";

    juce::String colourText (juce::Colour c)
    {
        return "#" + juce::String::toHexString ((int) c.getRed()).paddedLeft ('0', 2)
             + juce::String::toHexString ((int) c.getGreen()).paddedLeft ('0', 2)
             + juce::String::toHexString ((int) c.getBlue()).paddedLeft ('0', 2)
             + juce::String::toHexString ((int) c.getAlpha()).paddedLeft ('0', 2);
    }

    /** The text with every placeholder resolved to its colour, for the parser. */
    juce::String resolved (juce::String text, const std::vector<DynamicSvg::Binding>& bindings)
    {
        for (const auto& b : bindings)
            text = text.replace (b.placeholder, colourText (b.colour).substring (0, 7));

        return text;
    }
}

juce::Colour DynamicSvg::parseColour (const juce::String& t)
{
    auto s = t.trim();

    if (s.length() <= 2)
        return juce::Colour ((juce::uint32) s.getHexValue32());

    s = s.trimCharactersAtStart ("#");

    if (s.length() == 8)
    {
        const auto rgba = (juce::uint32) s.getHexValue64();
        return juce::Colour ((juce::uint8) (rgba >> 24), (juce::uint8) (rgba >> 16), (juce::uint8) (rgba >> 8),
                             (juce::uint8) rgba);
    }

    return juce::Colour ((juce::uint32) s.getHexValue32()).withAlpha ((juce::uint8) 0xff);
}

DynamicSvg::DynamicSvg (const juce::String& svgText) : text (svgText)
{
    for (int start = text.indexOf (prefix); start >= 0; start = text.indexOf (start + 1, prefix))
    {
        const auto nameStart = start + prefix.length();
        const auto comma = text.indexOf (nameStart, ",");
        const auto close = text.indexOf (nameStart, ")");

        if (comma < 0 || close < 0)
            continue;

        const auto name = text.substring (nameStart, comma).trim();
        const auto placeholder = text.substring (start, juce::jmax (close, comma) + 1);
        const auto colour = parseColour (text.substring (comma + 1, juce::jmax (close, comma + 1)));

        const auto known = std::any_of (bindings.begin(), bindings.end(),
                                        [&] (const Binding& b) { return b.placeholder == placeholder; });

        if (! known)
            bindings.push_back ({ name, colour, placeholder });
    }

    parse();
}

void DynamicSvg::setDynamicColour (Binding& binding)
{
    if (! text.contains (binding.placeholder))
        return;

    // The placeholder stays in the text, with the new colour as its value.
    const auto updated = prefix + binding.name + ", " + colourText (binding.colour) + ")";
    text = text.replace (binding.placeholder, updated);

    for (auto& other : bindings)
        if (other.placeholder == binding.placeholder)
            other.placeholder = updated, other.colour = binding.colour;

    parse();
}

void DynamicSvg::setAllColours (juce::Colour colour)
{
    for (size_t i = 0; i < bindings.size(); ++i)
    {
        bindings[i].colour = colour;
        setDynamicColour (bindings[i]);
    }
}

void DynamicSvg::parse()
{
    drawable.reset();

    if (auto xml = juce::parseXML (resolved (text, bindings)))
        drawable = juce::Drawable::createFromSVG (*xml);
}

} // namespace Quorvex
