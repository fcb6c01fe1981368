#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace foleys
{

/** Whether a node is the ancestor itself or lies below it. */
inline bool isAtOrBelow (const juce::ValueTree& node, const juce::ValueTree& ancestor)
{
    if (! ancestor.isValid())
        return false;

    for (auto current = node; current.isValid(); current = current.getParent())
        if (current == ancestor)
            return true;

    return false;
}

/** A value for the property named by the last token, on the node reached from start by
    the children typed as the tokens before it (from firstToken on); missing nodes and the
    property are created without undo. */
inline juce::Value getValueBelow (juce::ValueTree start, const juce::StringArray& tokens, int firstToken,
                                  bool updateSynchronously)
{
    if (tokens.isEmpty())
        return {};

    auto node = start;

    for (int i = firstToken; i < tokens.size() - 1; ++i)
        node = node.getOrCreateChildWithName (tokens[i], nullptr);

    const juce::Identifier property (tokens[tokens.size() - 1]);

    if (! node.hasProperty (property))
        node.setProperty (property, {}, nullptr);

    return node.getPropertyAsValue (property, nullptr, updateSynchronously);
}

} // namespace foleys
