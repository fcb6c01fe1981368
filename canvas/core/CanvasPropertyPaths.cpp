// A canvas state's property paths: the values items bind to by ':'-separated paths into
// the GUI tree, the "extern" tree of the state tree and the stand-alone properties tree.

#include "canvas/core/CanvasState.h"

#include "core/Identifiers.h"
#include "platform/gui-kit/KitIds.h"
#include "platform/gui-kit/TreeHelpers.h"

namespace Quorvex::TheOrlith
{

//==============================================================================
juce::ValueTree CanvasState::getExternTree()
{
    // Both levels are created when absent, so the result is valid even for a new state tree,
    // without an undo step.
    return stateTree.getOrCreateChildWithName (foleys::IDs::properties, nullptr)
        .getOrCreateChildWithName ("extern", nullptr);
}

juce::Value CanvasState::getPropertyAsValue (const juce::String& path, bool updateSynchronously)
{
    auto tokens = juce::StringArray::fromTokens (path, ":", {});
    // Empty parts are dropped, so "gui::a" and "gui:a" mean the same.
    tokens.removeEmptyStrings();

    if (tokens.isEmpty())
        return {};

    if (tokens[0] == "gui")
    {
        auto rest = juce::StringArray::fromTokens (path.fromFirstOccurrenceOf (":", false, false), ":", {});
        rest.removeEmptyStrings();

        if (rest.isEmpty())
            return {};

        auto node = guiTree;

        // The last part names the property, the ones before it are item uuids, each looked up
        // among direct children only. "gui:a:b:colour" goes to child a, then to its child b, and
        // binds "colour" there; "gui:colour" binds on the GUI tree's root.
        for (int i = 0; i < rest.size() - 1; ++i)
        {
            auto next = juce::ValueTree();

            for (const auto& child : node)
            {
                if (child.getProperty (Ids::Canvas::itemUuid).toString() == rest[i])
                {
                    next = child;
                    break;
                }
            }

            // A missing item gives a Value bound to nothing; no nodes are created in the GUI tree.
            if (! next.isValid())
                return {};

            node = next;
        }

        return node.getPropertyAsValue (rest[rest.size() - 1], nullptr, false);
    }

    // The "extern" part stays in the list, so the walk starts at its parent node and not at
    // getExternTree().
    return foleys::getValueBelow (
        tokens[0] == "extern" ? stateTree.getOrCreateChildWithName (foleys::IDs::properties, nullptr) : propertiesTree,
        tokens, 0, updateSynchronously);
}

// Finds the node a path leads to. With dropLast the final part is taken as a property name and
// ignored: "gui:a:colour" becomes "gui:a" and gives the child with uuid a. An item that is not
// found gives an invalid tree.
juce::ValueTree CanvasState::findTreeForPath (CanvasState& state, const juce::String& path, bool dropLast)
{
    auto tokens = juce::StringArray::fromTokens (path, ":", {});

    // Runs backwards so that a removal does not shift the parts still to be visited.
    for (int i = tokens.size(); --i >= 0;)
        if (tokens[i].trim().isEmpty())
            tokens.remove (i);

    if (dropLast)
    {
        if (tokens.isEmpty())
            return {};

        tokens.remove (tokens.size() - 1);
    }

    if (tokens.isEmpty())
        return {};

    if (tokens[0] == Ids::Binding::valueTreePathToken)
        tokens.remove (0);

    juce::ValueTree node;

    // The list can be empty here if it held only the prefix; StringArray then returns an empty
    // string, and the last branch is taken.
    if (tokens[0] == "gui")
    {
        node = state.getGuiTree();
        tokens.remove (0);
    }
    else if (tokens[0] == "extern")
    {
        node = state.getExternTree();
        tokens.remove (0);
    }
    else
    {
        // The first part is not removed here, since it is already the first uuid to look for.
        node = state.getStateTree().getOrCreateChildWithName (foleys::IDs::properties, nullptr);
    }

    for (const auto& token : tokens)
    {
        if (! node.isValid())
            break;

        auto next = juce::ValueTree();

        for (const auto& child : node)
        {
            if (child.getProperty (Ids::Canvas::itemUuid).toString() == token)
            {
                next = child;
                break;
            }
        }

        // Invalid when no child matched, which ends the walk on the next round instead of carrying
        // on from the wrong node.
        node = next;
    }

    return node;
}

} // namespace Quorvex::TheOrlith
