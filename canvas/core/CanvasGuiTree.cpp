// A canvas state's GUI tree: the default tree, the swap of the tree a view shows while a
// rack state is restored, and depth-first searches of the tree.

#include "canvas/core/CanvasState.h"
#include "canvas/core/CanvasStateInternals.h"

#include "platform/gui-kit/KitIds.h"

namespace Quorvex::TheOrlith
{

using namespace CanvasStateInternals;

namespace
{
    // Tests a node before its children and the children in order, so the first match in document
    // order wins and an outer node comes before those inside it. The result refers to the same
    // shared node, not a copy, so changing it changes the searched tree. An invalid tree means no
    // match.
    juce::ValueTree findDepthFirst (const juce::ValueTree& node,
                                    const std::function<bool (const juce::ValueTree&)>& matches)
    {
        if (! node.isValid())
            return {};

        if (matches (node))
            return node;

        for (const auto& child : node)
            if (auto found = findDepthFirst (child, matches); found.isValid())
                return found;

        return {};
    }
}

//==============================================================================
juce::ValueTree CanvasState::createDefaultGuiTree() const
{
    using namespace foleys;

    // Builds a fresh tree on each call and leaves guiTree alone; resetGuiTree does the assigning.
    // The magic node gets two children, the styles and then the root view. The null undo manager
    // keeps the construction out of any undo history.
    juce::ValueTree magicTree (IDs::magic);
    juce::ValueTree stylesNode (IDs::styles);
    juce::ValueTree styleNode (IDs::style, { { IDs::name, "default" } });
    juce::ValueTree classesNode (IDs::classes);

    classesNode.appendChild (juce::ValueTree ("plot-view", { { IDs::border, 2 },
                                                             { IDs::backgroundColour, "black" },
                                                             { IDs::borderColour, "silver" },
                                                             { IDs::display, IDs::contents } }),
                             nullptr);
    classesNode.appendChild (
        juce::ValueTree ("nomargin", { { IDs::margin, 0 }, { IDs::padding, 0 }, { IDs::border, 0 } }), nullptr);
    classesNode.appendChild (
        juce::ValueTree (
            "group",
            { { IDs::margin, 5 }, { IDs::padding, 5 }, { IDs::border, 2 }, { IDs::flexDirection, IDs::column } }),
        nullptr);
    classesNode.appendChild (juce::ValueTree ("transparent", { { IDs::backgroundColour, "transparentblack" } }),
                             nullptr);

    styleNode.appendChild (juce::ValueTree (IDs::nodes), nullptr);
    styleNode.appendChild (classesNode, nullptr);
    styleNode.appendChild (juce::ValueTree (IDs::types), nullptr);
    stylesNode.appendChild (styleNode, nullptr);
    magicTree.appendChild (stylesNode, nullptr);

    magicTree.appendChild (juce::ValueTree (IDs::view, { { IDs::id, IDs::root },
                                                         { IDs::backgroundColour, "ff808080" },
                                                         { IDs::posWidth, 800 },
                                                         { IDs::posHeight, 600 },
                                                         { IDs::resizable, true },
                                                         { IDs::resizeCorner, true } }),
                           nullptr);
    return magicTree;
}

juce::ValueTree CanvasState::findNodeWithType (const juce::Identifier& type) const
{
    return findDepthFirst (guiTree, [&type] (const juce::ValueTree& node) { return node.getType() == type; });
}

juce::ValueTree CanvasState::findNodeWithProperty (const juce::Identifier& property, const juce::var& value) const
{
    return findDepthFirst (guiTree, [&] (const juce::ValueTree& node) {
        // A missing property reads as a void value, so without hasProperty a search for a void
        // value would match nodes that lack the property.
        return node.hasProperty (property) && node.getProperty (property) == value;
    });
}

bool CanvasState::guiTreeHasNodeWithProperty (const juce::Identifier& property, const juce::var& value) const
{
    return findNodeWithProperty (property, value).isValid();
}

void CanvasState::resetGuiTree()
{
    // With no view open, or away from the message thread, the default tree simply takes over:
    // nothing is saved and no put-back is scheduled.
    if (numViews <= 0 || ! onMessageThread())
    {
        guiTree = createDefaultGuiTree();
        return;
    }

    // A view shows the current tree: the macros get the default tree for the restore, and
    // the view's tree comes back once the restore is over. A load in between (a new canvas)
    // replaces the tree for good and cancels the put-back.
    if (! treeOfViews.isValid())
        treeOfViews = guiTree;

    {
        // The flag is up only while guiTree is assigned and returns to its earlier value at the
        // end of the block, before the put-back is scheduled. The view's tree was saved above, and
        // only if none was waiting: a second reset before the put-back would otherwise save the
        // default tree in its place.
        const juce::ScopedValueSetter<bool> swapping (guiTreeSwapInProgress, true);
        guiTree = createDefaultGuiTree();
    }

    // The update runs later from the message loop, not inside this call, so the caller still finds
    // the default tree in guiTree when this returns. Several resets before it runs lead to one
    // put-back.
    viewTreeRestorer.triggerAsyncUpdate();
}

} // namespace Quorvex::TheOrlith
