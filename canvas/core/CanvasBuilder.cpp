/*
 * Builds live items from a canvas state's GUI tree and keeps them in step with it.
 * createCanvasBuilder first makes sure the tree has a View, then constructs the builder, which
 * listens to the state's GUI and editor trees, and only then adds look-and-feel and factories.
 * Replacing the whole tree arrives as a redirect, which drops the selection and runs
 * updateComponents; updateLayout then fits the root to the editor by a transform. Drops and
 * clearing record their steps in the state's undo manager. Work posted for later holds the builder
 * weakly, and teardown detaches the listeners before any item goes.
 */
#include "canvas/core/CanvasBuilder.h"
#include "canvas/core/CanvasIds.h"
#include "canvas/core/Container.h"
#include "canvas/core/RootContainer.h"
#include "canvas/core/TheVelmoraLookAndFeel.h"
#include "platform/gui-kit/KitIds.h"
#include "platform/gui-kit/TreeHelpers.h"

namespace Quorvex::TheOrlith
{

namespace
{
    using namespace foleys;

    /** Replaces the whole GUI tree by the default one as one undoable step, keeping the
        assets of the replaced GUI alive while the step is in the undo history. */
    class ClearGUI : public Asset::UndoableAction
    {
    public:
        ClearGUI (CanvasBuilder& b, CanvasState& s) : builder (b), state (s) {}

        // The first run captures what undo needs. A redo skips that and puts back the same cleared
        // tree instead of making another default one, because later steps in the history refer to
        // the nodes of that very tree.
        bool perform() override
        {
            if (! captured)
            {
                juce::Array<AssetPtr> registered;

                {
                    // The references are copied under the lock and passed to hold only after it is
                    // released, so the storage is not blocked meanwhile.
                    auto& storage = state.getAssetStorage();
                    const juce::ScopedLock sl (storage.lock);

                    for (const auto& entry : storage.assets)
                        if (entry.second != nullptr)
                            registered.add (entry.second);
                }

                for (const auto& asset : registered)
                    hold (asset);

                // This has to be read before the selection is emptied below, or undo would have
                // nothing to restore.
                savedSelection = builder.getSelectedNodes();
                // A ValueTree is a reference to shared data, so this keeps the replaced tree
                // itself and not a copy.
                savedTree = state.getGuiTree();
                captured = true;
            }

            builder.setSelectedNodes ({});

            if (! clearedTree.isValid())
            {
                // Assigning to the state's own tree object redirects it, so its listeners get
                // valueTreeRedirected rather than a series of child changes.
                state.getGuiTree() = state.createDefaultGuiTree();
                clearedTree = state.getGuiTree();
            }
            else
            {
                state.getGuiTree() = clearedTree;
            }

            return true;
        }

        bool undo() override
        {
            // The tree goes back first: the saved nodes belong to it, and the redirect clears the
            // selection, so restoring the selection earlier would be lost.
            state.getGuiTree() = savedTree;
            builder.setSelectedNodes (savedSelection);
            return true;
        }

    private:
        CanvasBuilder& builder;
        CanvasState& state;
        juce::Array<juce::ValueTree> savedSelection;
        juce::ValueTree savedTree, clearedTree;
        bool captured = false;
    };

    // The fallback stands in only for a missing property; a stored 0 stays 0.
    int intProperty (const juce::ValueTree& node, const juce::Identifier& key, int fallback = 0)
    {
        const auto value = node.getProperty (key);
        return value.isVoid() ? fallback : (int) value;
    }

    /** A design size read from the View: finite, within what the canvas accepts. */
    int designSize (const juce::ValueTree& node, const juce::Identifier& key, int fallback)
    {
        const auto value = node.getProperty (key, fallback);
        // Text is parsed as a decimal number and the fraction is cut off, so "640.5" gives 640. A
        // negative size becomes 0, which updateLayout treats as nothing to lay out.
        const auto number = value.isString() ? value.toString().getDoubleValue() : (double) value;
        return std::isfinite (number) ? juce::jlimit (0, 16384, (int) number) : fallback;
    }
}

//==============================================================================
juce::Image Stylesheet::getStyleImage (const juce::ValueTree& node) const
{
    const auto value = node.getProperty (IDs::backgroundImage);

    // Text and whole numbers are taken as asset keys, a number by its decimal text. Values of
    // other types are left to the kit.
    if (value.isString() || value.isInt() || value.isInt64())
    {
        if (auto* builder = dynamic_cast<CanvasBuilder*> (&getBuilder()))
            if (auto asset = builder->getCanvasState().findAsset (value.toString()))
                return asset->getImage();

        // A key that names no registered asset gives a null image and does not fall through to the
        // kit's lookup.
        return {};
    }

    return foleys::Stylesheet::getStyleImage (node);
}

//==============================================================================
CanvasBuilder::CanvasBuilder (CanvasState& state) : foleys::MagicGUIBuilder (state), canvasState (state)
{
    setStylesheet (std::make_unique<Stylesheet> (*this));
    // Listeners belong to one ValueTree object, not to the data it refers to. They are added to
    // the state's own objects here and must be removed from the same ones in the destructor.
    canvasState.getGuiTree().addListener (this);
    canvasState.getEditorTree().addListener (this);
}

CanvasBuilder::~CanvasBuilder()
{
    if (externalTree.isValid())
    {
        setSelectedNodes ({});
        externalTree.removeListener (this);
        externalTree = juce::ValueTree();
    }

    // The listeners go before the items, so that changes to the trees during teardown no longer
    // reach this builder.
    canvasState.getGuiTree().removeListener (this);
    canvasState.getEditorTree().removeListener (this);

    // The items go before the look-and-feel that draws them.
    setRootItem (nullptr);
    // Items the kit has set aside may still use the look-and-feel, so they have to be gone before
    // it is reset.
    deleteRetiredItems();

    lookAndFeel.reset();
    copyStyleSource = juce::ValueTree();
    cancelPendingUpdate();

    canvasState.invalidateSnapshot();
}

void CanvasBuilder::setLookAndFeel (std::unique_ptr<TheVelmoraLookAndFeel> newLookAndFeel)
{
    lookAndFeel = std::move (newLookAndFeel);
}

//==============================================================================
std::unique_ptr<foleys::GuiItem> CanvasBuilder::createGuiItem (const juce::ValueTree& node)
{
    // The temporary ValueTree shares the node's data, so the id is written to the node itself
    // although the parameter is const. It bypasses the undo history, and a node that already has
    // an id keeps it.
    if (node.isValid() && ! node.hasProperty (Ids::Canvas::itemUuid))
        juce::ValueTree (node).setProperty (Ids::Canvas::itemUuid, juce::Uuid().toString(), nullptr);

    return foleys::MagicGUIBuilder::createGuiItem (node);
}

// Returns a reference to the member or to the state's tree, never to a copy, because
// valueTreeRedirected compares addresses.
juce::ValueTree& CanvasBuilder::getConfigTree()
{
    return externalTree.isValid() ? externalTree : canvasState.getGuiTree();
}

void CanvasBuilder::updateComponents()
{
    if (getParentComponent() == nullptr)
        return;

    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        // Off the message thread the call only posts itself and returns before anything is
        // updated. The weak reference makes the posted call do nothing if the builder has been
        // deleted by then.
        juce::WeakReference<foleys::MagicGUIBuilder> weak (this);
        juce::MessageManager::callAsync ([weak] {
            if (auto* b = weak.get())
                b->updateComponents();
        });
        return;
    }

    auto root = getGuiRootNode();

    // Missing sizes are written into the tree without an undo step, so filling them in cannot be
    // undone by the user.
    if (! root.hasProperty (IDs::width))
        root.setProperty (IDs::width, 800, nullptr);

    if (! root.hasProperty (IDs::height))
        root.setProperty (IDs::height, 600, nullptr);

    foleys::MagicGUIBuilder::updateComponents();

    canvasState.exchangeAssetsCounted (true);
    canvasState.invalidateSnapshot();
}

void CanvasBuilder::updateLayout (juce::Rectangle<int> bounds)
{
    auto* parent = getParentComponent();

    if (parent == nullptr)
        return;

    if (auto* root = getRootItem())
    {
        const auto node = getGuiRootNode();
        const auto width = designSize (node, IDs::width, 800);
        const auto height = designSize (node, IDs::height, 600);

        // A zero design size or empty bounds would give a division by zero or a scale of zero, so
        // the previous layout stays.
        if (bounds.getWidth() <= 0 || bounds.getHeight() <= 0 || width <= 0 || height <= 0)
            return;

        root->setBounds (root->getX(), root->getY(), width, height);
        // Only the width sets the scale. With a design of 800 x 600 and bounds 1200 wide the scale
        // is 1.5, and the root covers 1200 x 900 whatever the height of the bounds.
        const auto scale = (float) bounds.getWidth() / (float) width;
        root->setTransform (juce::AffineTransform::scale (scale, scale));
    }

    parent->repaint();
}

void CanvasBuilder::clearGUI()
{
    auto& undo = getUndoManager();
    // A new transaction keeps the clearing apart from earlier edits, so one undo reverts just this
    // step. The undo manager takes ownership of the action.
    undo.beginNewTransaction (CanvasIds::clearGuiTransaction);
    undo.perform (new ClearGUI (*this, canvasState));
}

std::unique_ptr<foleys::GuiItem> CanvasBuilder::createRootContainer (const juce::ValueTree& node)
{
    auto root = std::make_unique<RootContainer> (*this, node);
    // This first size comes from the position properties and is 0 when they are missing;
    // updateLayout later sets the design size.
    root->setSize (designSize (node, IDs::posWidth, 0), designSize (node, IDs::posHeight, 0));
    return root;
}

std::unique_ptr<foleys::GuiItem> CanvasBuilder::createContainer (const juce::ValueTree& node)
{
    return std::make_unique<Container> (*this, node);
}

// These defaults hold for every item type; itemType matters only to the kit, which answers for the
// remaining properties.
juce::var CanvasBuilder::getPropertyDefault (const juce::Identifier& property, const juce::Identifier& itemType) const
{
    if (property == IDs::display)
        return IDs::contents;

    if (property == IDs::lookAndFeel)
        return CanvasIds::defaultLookAndFeel;

    if (property == IDs::backgroundColour || property == IDs::borderColour || property == IDs::captionColour)
        return "0";

    if (property == Ids::Visibility::visibilityComparison)
        return Ids::Visibility::greaterThan;

    return foleys::MagicGUIBuilder::getPropertyDefault (property, itemType);
}

juce::UndoManager& CanvasBuilder::getUndoManager() { return canvasState.getUndoManager(); }

float CanvasBuilder::getMinimumScale()
{
    const auto value = getGuiRootNode().getProperty (Ids::Canvas::minSize, 50.0);
    const auto percent = value.isString() ? value.toString().getDoubleValue() : (double) value;
    // A stored 75 or "75" gives 0.75, and 0 is raised to one percent, so the result is never zero.
    // A value that is not finite gives the default 0.5.
    return std::isfinite (percent) ? (float) juce::jlimit (1.0, 1000.0, percent) / 100.0f : 0.5f;
}

float CanvasBuilder::getMaximumScale()
{
    const auto value = getGuiRootNode().getProperty (Ids::Canvas::maxSize, 150.0);
    const auto percent = value.isString() ? value.toString().getDoubleValue() : (double) value;
    const auto scale = std::isfinite (percent) ? (float) juce::jlimit (1.0, 1000.0, percent) / 100.0f : 1.5f;
    // The minimum wins over a smaller maximum: with 200 and 150 percent both limits become 2.0.
    return juce::jmax (scale, getMinimumScale());
}

//==============================================================================
void CanvasBuilder::draggedItemOnto (juce::ValueTree dragged, juce::ValueTree target, juce::Point<int> position,
                                     int index, bool beginTransaction)
{
    if (dragged == target)
        return;

    auto* undo = &getUndoManager();

    if (dragged.hasType (IDs::itemGroup))
    {
        // A group's children take the drop position as an offset: a child at x 10 in a group
        // dropped at x 30 moves to 40.
        for (auto child : dragged)
        {
            child.setProperty (IDs::posX, intProperty (child, IDs::posX) + position.x, nullptr);
            child.setProperty (IDs::posY, intProperty (child, IDs::posY) + position.y, nullptr);
        }
    }

    auto parent = dragged.getParent();

    // A node that already has a parent can only be moved within it; a drop onto any other target
    // is ignored.
    if (parent.isValid() && parent != target)
        return;

    setEditMode (true);

    // Callers that pass false add this drop to the transaction already open, so both are undone
    // together.
    if (beginTransaction)
        undo->beginNewTransaction ({});

    // The position counts only when both coordinates are positive; with (0, 40) the node keeps
    // both of its old ones.
    if (position.x > 0 && position.y > 0)
    {
        dragged.setProperty (IDs::posX, position.x, undo);
        dragged.setProperty (IDs::posY, position.y, undo);
    }

    if (parent.isValid())
    {
        const auto i = target.indexOf (dragged);

        if (i < 0)
            return;

        const auto n = target.getNumChildren();
        // index is the gap to drop into, counted with the node still in place. Moving A in A B C D
        // to index 2 gives 1, because taking A out shifts the rest down, and the result is B A C
        // D. A negative index or one past the end means the last place.
        auto newIndex = i < index ? index - 1 : index;

        if (newIndex < 0 || newIndex >= n)
            newIndex = n - 1;

        if (newIndex != i)
            target.moveChild (i, newIndex, undo);

        return;
    }

    // From here on the node has no parent yet. A View takes it as a child, and a negative index
    // appends it.
    if (target.hasType (IDs::view))
    {
        target.addChild (dragged, index, undo);
        return;
    }

    auto targetParent = target.getParent();

    // Any other target gets the node as a sibling. Without an index it is inserted at the target's
    // own place, just before it.
    if (index < 0 && targetParent.isValid())
        index = targetParent.indexOf (target);

    // The node's position was relative to the target and becomes relative to the target's parent:
    // a target at x 100 and a node at x 20 give 120.
    dragged.setProperty (IDs::posX, intProperty (target, IDs::posX) + intProperty (dragged, IDs::posX), undo);
    dragged.setProperty (IDs::posY, intProperty (target, IDs::posY) + intProperty (dragged, IDs::posY), undo);

    if (targetParent.isValid())
        targetParent.addChild (dragged, index, undo);
}

//==============================================================================
bool CanvasBuilder::isBelowExternalTree (const juce::ValueTree& tree) const
{
    return foleys::isAtOrBelow (tree, externalTree);
}

void CanvasBuilder::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The kit handles the change first and the external callback runs after it; the two child
    // callbacks below keep the same order.
    foleys::MagicGUIBuilder::valueTreePropertyChanged (tree, property);

    if (isBelowExternalTree (tree) && externalTreeCallback != nullptr)
        externalTreeCallback (tree);
}

void CanvasBuilder::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    foleys::MagicGUIBuilder::valueTreeChildAdded (parent, child);

    if (isBelowExternalTree (parent) && externalTreeCallback != nullptr)
        externalTreeCallback (parent);
}

void CanvasBuilder::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index)
{
    foleys::MagicGUIBuilder::valueTreeChildRemoved (parent, child, index);

    // The parent is tested because the removed child is no longer attached to the tree.
    if (isBelowExternalTree (parent) && externalTreeCallback != nullptr)
        externalTreeCallback (parent);
}

void CanvasBuilder::valueTreeRedirected (juce::ValueTree& tree)
{
    if (canvasState.isSwappingGuiTree())
        return;

    // The editor tree's redirects arrive here too. Comparing addresses singles out the config tree
    // object, and the selection is dropped first because its nodes belong to the replaced tree.
    if (&tree == &getConfigTree())
    {
        setSelectedNodes ({});
        updateComponents();
    }
}

//==============================================================================
void CanvasBuilder::updateSelectedNodeAsync()
{
    if (selectionUpdatePending)
        return;

    selectionUpdatePending = true;
    juce::WeakReference<foleys::MagicGUIBuilder> weak (this);

    juce::MessageManager::callAsync ([weak] {
        if (auto* b = dynamic_cast<CanvasBuilder*> (weak.get()))
        {
            // The flag is cleared before the update, so a request made while it runs posts another
            // one instead of being swallowed.
            b->selectionUpdatePending = false;
            b->updateSelectedNode();
        }
    });
}

void CanvasBuilder::setDraggedFileText (const juce::String& text)
{
    draggedFileText = text;
    triggerAsyncUpdate();
}

void CanvasBuilder::startCopyStyle()
{
    copyStyleActive = true;
    copyStyleSource = juce::ValueTree();
}

void CanvasBuilder::endCopyStyle()
{
    if (lookAndFeel != nullptr)
        lookAndFeel->clearOverrideCursor();

    // The pointer would otherwise keep the override cursor until the mouse next moves, so this
    // comes after the override is cleared.
    juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
    copyStyleActive = false;
    copyStyleSource = juce::ValueTree();
}

std::function<void (juce::ComboBox&)> CanvasBuilder::createGuiItemMenuLambda (juce::Value value)
{
    auto* root = getRootItem();

    if (root == nullptr)
        return {};

    const auto rootNode = root->getNode();

    // The root node is fixed when the filler is made, but the value is read each time it runs, so
    // the ticks follow the current list.
    return [rootNode, value] (juce::ComboBox& combo) {
        const auto tokens = juce::StringArray::fromTokens (value.getValue().toString(), ";", {});
        auto* menu = combo.getRootMenu();
        menu->clear();
        // Ids start at 1 because JUCE menus use 0 for no choice.
        int itemId = 1;

        std::function<void (const juce::ValueTree&, juce::PopupMenu&)> addEntries = [&] (const juce::ValueTree& node,
                                                                                         juce::PopupMenu& target) {
            const auto key = node.getProperty (Ids::Canvas::itemUuid).toString();
            const bool ticked = tokens.contains (key);

            if (node.isValid() && node.getNumChildren() > 0)
            {
                // The root gets no sub-menu of its own; its children go straight into the top
                // level. A node with children only opens a sub-menu and cannot be picked itself.
                if (node == rootNode)
                {
                    for (const auto& child : node)
                        addEntries (child, target);
                }
                else
                {
                    juce::PopupMenu subMenu;

                    for (const auto& child : node)
                        addEntries (child, subMenu);

                    target.addSubMenu (node.getType().toString(), subMenu);
                }

                return;
            }

            juce::PopupMenu::Item item;
            item.text = node.isValid() ? node.getType().toString() : juce::String();
            item.itemID = itemId++;
            item.isTicked = ticked;

            auto valueCopy = value;
            // The action outlives this call, so it captures copies. The copied Value still refers
            // to the same source, which is how the pick reaches the caller's value.
            item.action = [key, ticked, valueCopy]() mutable {
                // The list is read again at the time of the pick, so changes made since the menu
                // was filled are kept.
                auto current = juce::StringArray::fromTokens (valueCopy.getValue().toString(), ";", {});

                if (ticked)
                {
                    // Counting down keeps the remaining indices valid while removing, and every
                    // duplicate goes: taking a out of "a;b;a" leaves "b".
                    for (int i = current.size(); --i >= 0;)
                        if (current[i] == key)
                            current.remove (i);
                }
                else
                {
                    current.add (key);
                }

                valueCopy = current.joinIntoString (";");
            };

            target.addItem (item);
        };

        addEntries (rootNode, *menu);
    };
}

//==============================================================================
std::unique_ptr<CanvasBuilder> createCanvasBuilder (CanvasState& state)
{
    state.refreshParameterMap();

    // The default tree goes in before the builder exists, so the builder does not see this as a
    // redirect.
    if (! state.getGuiTree().getChildWithName (IDs::view).isValid())
        state.getGuiTree() = state.createDefaultGuiTree();

    auto builder = std::make_unique<CanvasBuilder> (state);
    builder->setLookAndFeel (std::make_unique<TheVelmoraLookAndFeel> (*builder));
    registerCanvasItemFactories (*builder);
    return builder;
}

} // namespace Quorvex::TheOrlith
