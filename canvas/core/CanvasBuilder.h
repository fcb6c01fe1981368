#pragma once

#include "canvas/core/CanvasState.h"
#include "canvas/core/GuiItem.h"
#include "platform/gui-kit/MagicGUIBuilder.h"
#include "platform/gui-kit/Stylesheet.h"

#include <memory>

namespace Quorvex::TheOrlith
{

class TheVelmoraLookAndFeel;

/** The canvas's stylesheet: the kit's cascade, and the image of a node's own
    "background-image" when it names a registered bitmap asset. */
class Stylesheet : public foleys::Stylesheet
{
public:
    explicit Stylesheet (foleys::MagicGUIBuilder& builder) : foleys::Stylesheet (builder) {}
    juce::Image getStyleImage (const juce::ValueTree& node) const override;
};

/** Turns the GUI tree of a CanvasState into live items: one builder per open editor, made by
    createCanvasBuilder, which registers one item factory per node type.

    What it adds to the kit's builder:
    - every node gets a "Uuid" (32 hex digits) before its first item is made;
    - the root item keeps the View's design size ("width" x "height", written as 800 x 600
      when missing) and is scaled uniformly to the editor's width (updateLayout);
    - the undo history is the canvas state's, so it outlives the editor;
    - canvas defaults for "display", "lookAndFeel", the decoration colours and
      "VisibilityComparison";
    - clearGUI is one undoable step ("Clear GUI") that keeps the current assets alive;
    - a node dropped onto another in edit mode is placed by the canvas's position and index
      rules (draggedItemOnto).
    The builder owns the canvas look-and-feel; its items are gone before it. Message thread.
*/
class CanvasBuilder : public foleys::MagicGUIBuilder, public juce::AsyncUpdater
{
public:
    explicit CanvasBuilder (CanvasState& state);
    ~CanvasBuilder() override;

    CanvasState& getCanvasState() const noexcept { return canvasState; }

    //==============================================================================
    std::unique_ptr<foleys::GuiItem> createGuiItem (const juce::ValueTree& node) override;
    juce::ValueTree& getConfigTree() override;
    /** The tree the builder works on (the config tree). */
    juce::ValueTree& getGuiTree() { return getConfigTree(); }

    void updateComponents() override;
    void updateLayout (juce::Rectangle<int> bounds) override;
    /** The editor's bounds changed: lay the root out (updateLayout). */
    void resizeRootItem (juce::Rectangle<int> bounds) { updateLayout (bounds); }
    void clearGUI() override;
    std::unique_ptr<foleys::GuiItem> createRootContainer (const juce::ValueTree& node) override;
    std::unique_ptr<foleys::GuiItem> createContainer (const juce::ValueTree& node) override;
    juce::var getPropertyDefault (const juce::Identifier& property, const juce::Identifier& itemType) const override;
    juce::UndoManager& getUndoManager() override;
    void draggedItemOnto (juce::ValueTree dragged, juce::ValueTree target, juce::Point<int> position, int index,
                          bool beginTransaction) override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    void handleAsyncUpdate() override {}

    //==============================================================================
    TheVelmoraLookAndFeel& getLookAndFeel() const noexcept { return *lookAndFeel; }
    void setLookAndFeel (std::unique_ptr<TheVelmoraLookAndFeel> newLookAndFeel);

    /** The smallest editor scale: the View's "minSize" percentage (default 50) / 100. */
    float getMinimumScale();
    /** The largest editor scale: the View's "maxSize" percentage (default 150) / 100, at
        least the minimum. */
    float getMaximumScale();

    /** Posts one announcement of the selected node (several requests before it runs post one). */
    void updateSelectedNodeAsync();
    bool isSelectionUpdatePending() const noexcept { return selectionUpdatePending; }

    /** A menu filler that lists the GUI tree (sub-menus for nodes with children, items
        numbered depth first) and ticks the items whose "Uuid" the value's ";"-list holds;
        picking an item adds or removes its Uuid. Empty without a root item. */
    std::function<void (juce::ComboBox&)> createGuiItemMenuLambda (juce::Value value);

    /** The full path of a UI file dragged over an item (empty when none). */
    void setDraggedFileText (const juce::String& text);
    const juce::String& getDraggedFileText() const noexcept { return draggedFileText; }

    /** Copy style: while active, a click on an item copies the style of the source (the
        first item clicked) onto it. Nothing in the product starts it; the look-and-feel's
        override cursor shows it. */
    void startCopyStyle();
    bool isCopyStyleActive() const noexcept { return copyStyleActive; }
    juce::ValueTree getCopyStyleSource() const { return copyStyleSource; }
    void setCopyStyleSource (const juce::ValueTree& node) { copyStyleSource = node; }
    void endCopyStyle();

    /** Called for changes at or below an external tree (never set in the product). */
    std::function<void (juce::ValueTree&)> externalTreeCallback;

private:
    bool isBelowExternalTree (const juce::ValueTree& tree) const;

    CanvasState& canvasState;
    juce::String draggedFileText;
    bool selectionUpdatePending = false;
    bool copyStyleActive = false;
    juce::ValueTree copyStyleSource;
    std::unique_ptr<TheVelmoraLookAndFeel> lookAndFeel;
    juce::ValueTree externalTree;

    JUCE_DECLARE_NON_COPYABLE (CanvasBuilder)
};

/** Makes the editor's canvas builder for a canvas state: refreshes the state's parameter
    map, installs the default GUI tree when the state's has no "View", builds the builder
    with its stylesheet and look-and-feel, and registers the item factories. */
std::unique_ptr<CanvasBuilder> createCanvasBuilder (CanvasState& state);

/** Registers the factory of every canvas node type (CanvasItemFactories.cpp). */
void registerCanvasItemFactories (CanvasBuilder& builder);

} // namespace Quorvex::TheOrlith
