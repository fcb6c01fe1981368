#include "platform/gui-kit/MagicGUIState.h"
#include "platform/gui-kit/KitIds.h"

namespace foleys
{

MagicGUIState::MagicGUIState()
    : guiTree (IDs::magic),
      stateTree (IDs::state),
      editorTree (IDs::editor)
{
}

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
    tokens.removeEmptyStrings();

    if (tokens.isEmpty())
        return {};

    auto node = stateTree.getOrCreateChildWithName (IDs::properties, nullptr);

    for (int i = 0; i < tokens.size() - 1; ++i)
        node = node.getOrCreateChildWithName (tokens[i], nullptr);

    const juce::Identifier property (tokens[tokens.size() - 1]);

    if (! node.hasProperty (property))
        node.setProperty (property, {}, nullptr);

    return node.getPropertyAsValue (property, nullptr, updateSynchronously);
}

} // namespace foleys
