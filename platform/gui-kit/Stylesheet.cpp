/*
 * Resolves style properties by climbing from a node towards the root, with lookUpOn checking the
 * node itself and then the active style's entries at each step. The active style is fetched again
 * from the builder's tree for every lookup, so nothing is cached and a changed tree shows in the
 * next call. parseColour needs none of this and only turns text into a colour.
 */
#include "platform/gui-kit/Stylesheet.h"
#include "platform/gui-kit/KitIds.h"
#include "platform/gui-kit/MagicGUIBuilder.h"

namespace foleys
{

Stylesheet::Stylesheet (MagicGUIBuilder& builderToUse) : builder (builderToUse) {}

Stylesheet::~Stylesheet() = default;

juce::ValueTree Stylesheet::getCurrentStyle() const
{
    // Searching an invalid tree gives another invalid tree, so a missing "Styles" node needs no
    // check between the calls.
    return builder.getConfigTree().getChildWithName (IDs::styles).getChildWithName (IDs::style);
}

juce::var Stylesheet::lookUpOn (const juce::ValueTree& node, const juce::Identifier& name, const juce::ValueTree& style,
                                juce::ValueTree* definedHere) const
{
    auto found = [&] (const juce::ValueTree& holder) -> bool {
        // Presence decides, not content: a property set to an empty string counts as found and
        // hides the entries that come later in the order.
        if (! holder.isValid() || ! holder.hasProperty (name))
            return false;

        if (definedHere != nullptr)
            *definedHere = holder;

        return true;
    };

    if (found (node))
        return node.getProperty (name);

    if (! style.isValid())
        return {};

    const auto id = node.getProperty (IDs::id).toString();

    if (id.isNotEmpty())
    {
        auto entry = style.getChildWithName (IDs::nodes).getChildWithName (id);

        if (found (entry))
            return entry.getProperty (name);
    }

    const auto classNames = juce::StringArray::fromTokens (node.getProperty (IDs::styleClass).toString(), " ", {});

    if (! classNames.isEmpty())
    {
        auto classesNode = style.getChildWithName (IDs::classes);

        for (const auto& className : classNames)
        {
            // Two spaces in a row produce an empty token, which cannot serve as the Identifier the
            // child lookup needs.
            if (className.isEmpty())
                continue;

            auto entry = classesNode.getChildWithName (className);

            if (found (entry))
                return entry.getProperty (name);
        }
    }

    auto typeEntry = style.getChildWithName (IDs::types).getChildWithName (node.getType());

    if (found (typeEntry))
        return typeEntry.getProperty (name);

    return {};
}

juce::var Stylesheet::getStyleProperty (const juce::Identifier& name, const juce::ValueTree& node, bool inherit,
                                        juce::ValueTree* definedHere) const
{
    const auto style = getCurrentStyle();

    for (auto current = node; current.isValid() && current.getType() != IDs::magic; current = current.getParent())
    {
        auto value = lookUpOn (current, name, style, definedHere);

        // Only void lets the climb go on; 0, false or an empty string is a real value and ends it.
        if (! value.isVoid())
            return value;

        if (! inherit)
            break;
    }

    return {};
}

juce::Image Stylesheet::getStyleImage (const juce::ValueTree&) const { return {}; }

juce::Colour Stylesheet::parseColour (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.equalsIgnoreCase ("transparentblack"))
        return juce::Colours::transparentBlack;

    if (trimmed.equalsIgnoreCase ("transparentwhite"))
        return juce::Colours::transparentWhite;

    if (trimmed.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"))
    {
        // A name; two different defaults tell "not a name" apart from a real colour.
        const auto first = juce::Colours::findColourForName (trimmed, juce::Colour (0x00000001));
        const auto second = juce::Colours::findColourForName (trimmed, juce::Colour (0x00000002));

        // A known name gives the same colour twice. "ff" is all letters but no name, so the
        // defaults 1 and 2 come back, differ, and the text goes on to be read as hexadecimal
        // 0x000000ff.
        if (first == second)
            return first;
    }

    return juce::Colour ((juce::uint32) trimmed.getHexValue32());
}

} // namespace foleys
