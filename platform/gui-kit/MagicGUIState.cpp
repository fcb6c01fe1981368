/*
 * Sets up the three trees and turns a path into a live value of the state tree, leaving the walk
 * below "Properties" to getValueBelow.
 */
#include "platform/gui-kit/MagicGUIState.h"
#include "platform/gui-kit/KitIds.h"
#include "platform/gui-kit/TreeHelpers.h"

namespace foleys
{

MagicGUIState::MagicGUIState() : guiTree (IDs::magic), stateTree (IDs::state), editorTree (IDs::editor) {}

MagicGUIState::~MagicGUIState() = default;

juce::ValueTree MagicGUIState::createDefaultGuiTree() const
{
    juce::ValueTree tree (IDs::magic);
    tree.appendChild (juce::ValueTree (IDs::styles), nullptr);
    tree.appendChild (juce::ValueTree (IDs::view), nullptr);
    return tree;
}

juce::Value MagicGUIState::getPropertyAsValue (const juce::String& path, bool updateSynchronously)
{
    auto tokens = juce::StringArray::fromTokens (path, ":", {});
    // With empty tokens dropped, "a::b" reads like "a:b", and a path such as ":" leaves nothing
    // and gets an unbound value.
    tokens.removeEmptyStrings();

    if (tokens.isEmpty())
        return {};

    return getValueBelow (stateTree.getOrCreateChildWithName (IDs::properties, nullptr), tokens, 0,
                          updateSynchronously);
}

} // namespace foleys
