/*
 * Turns the GUI tree into a tree of live items and updates them when the tree changes. Factories
 * are registered first; updateComponents then creates the root item from the "View" node, adds it
 * to the parent, lets it create its sub-components and lays it out. A replaced root moves to a
 * retired list that an async update empties. The tree callbacks choose the cheapest reaction:
 * switch edit mode, refresh existing items after a style change, or rebuild after the tree is
 * redirected. Without a parent component nothing is built.
 */
#include "platform/gui-kit/MagicGUIBuilder.h"
#include "platform/gui-kit/KitIds.h"

namespace foleys
{

namespace
{
    // Visits an item before its children and descends through plain components too, so items
    // nested inside them are found. The loop runs over the live child list, so a visit must not
    // add or remove siblings of the visited item.
    void forEachItem (juce::Component& component, const std::function<void (GuiItem&)>& visit)
    {
        if (auto* item = dynamic_cast<GuiItem*> (&component))
            visit (*item);

        for (auto* child : component.getChildren())
            forEachItem (*child, visit);
    }
}

MagicGUIBuilder::MagicGUIBuilder (MagicProcessorState& state)
    : magicState (state),
      stylesheet (std::make_unique<Stylesheet> (*this))
{
}

MagicGUIBuilder::~MagicGUIBuilder()
{
    // Clearing the weak references first makes a rebuild still waiting in the message queue find
    // no builder. The items are then destroyed while the stylesheet and factories still exist.
    masterReference.clear();
    retiredItemsDeleter.cancelPendingUpdate();
    rootItem.reset();
    retiredItems.clear();
}

void MagicGUIBuilder::setStylesheet (std::unique_ptr<Stylesheet> newStylesheet)
{
    // Null is ignored because getStylesheet dereferences the pointer. A replacement invalidates
    // references obtained earlier and does not refresh the items.
    if (newStylesheet != nullptr)
        stylesheet = std::move (newStylesheet);
}

juce::var MagicGUIBuilder::getStyleProperty (const juce::Identifier& property, const juce::ValueTree& node,
                                             bool inherit) const
{
    return stylesheet->getStyleProperty (property, node, inherit);
}

//==============================================================================
void MagicGUIBuilder::registerFactory (const juce::Identifier& type, Factory factory, int flag,
                                       const juce::String& caption)
{
    if (factories.find (type) != factories.end() || factory == nullptr)
        return;

    TypeDescription description;
    description.flag = flag;
    description.caption = caption;

    {
        // The sample is declared after this setter and so is destroyed before the flag is
        // restored. If the factory throws, the flag is restored as well and the type stays
        // unregistered.
        const juce::ScopedValueSetter<bool> listing (registering, true);
        auto sample = factory (*this, juce::ValueTree (type));

        // A factory that returns null here is still registered, with an empty property and colour
        // list.
        if (sample != nullptr)
        {
            description.properties = sample->getSettableProperties();
            description.colourNames = sample->getColourNames();
            // The stored function outlives the sample, so it must not refer to the item that made
            // it.
            description.templateNode = sample->createTemplateNodeLambda (type.toString());
        }
    }

    factories.emplace (type, std::make_pair (std::move (factory), std::move (description)));
    // The map sorts by key; this list keeps the order of registration for getFactoryNames.
    factoryOrder.add (type.toString());
}

bool MagicGUIBuilder::hasFactory (const juce::Identifier& type) const
{
    return factories.find (type) != factories.end();
}

const MagicGUIBuilder::TypeDescription* MagicGUIBuilder::getTypeDescription (const juce::Identifier& type) const
{
    auto found = factories.find (type);
    return found != factories.end() ? &found->second.second : nullptr;
}

juce::StringArray MagicGUIBuilder::getFactoryNames() const { return factoryOrder; }

std::unique_ptr<GuiItem> MagicGUIBuilder::createGuiItem (const juce::ValueTree& node)
{
    if (! node.isValid())
        return {};

    std::unique_ptr<GuiItem> item;

    if (node.getType() == IDs::view)
    {
        // Both container functions return null in this class, so "View" nodes give items only in a
        // subclass that overrides them.
        item = (node == getGuiRootNode()) ? createRootContainer (node) : createContainer (node);
    }
    else
    {
        auto found = factories.find (node.getType());

        if (found != factories.end())
            item = found->second.first (*this, node);
    }

    // Factories need not call initialise themselves; registration samples bypass this function and
    // are never initialised by the builder.
    if (item != nullptr)
        item->initialise();

    return item;
}

//==============================================================================
juce::ValueTree& MagicGUIBuilder::getConfigTree() { return magicState.getGuiTree(); }

juce::ValueTree& MagicGUIBuilder::getEditorTree() { return magicState.getEditorTree(); }

juce::ValueTree MagicGUIBuilder::getGuiRootNode() { return getConfigTree().getChildWithName (IDs::view); }

void MagicGUIBuilder::setParentComponent (juce::Component* newParent) { parent = newParent; }

void MagicGUIBuilder::createGUI()
{
    if (parent == nullptr)
        return;

    updateComponents();

    auto rootNode = getGuiRootNode();
    parent->setSize ((int) rootNode.getProperty (IDs::width, 800), (int) rootNode.getProperty (IDs::height, 600));
}

void MagicGUIBuilder::retireRootItem()
{
    if (rootItem == nullptr)
        return;

    if (auto* p = rootItem->getParentComponent())
        p->removeChildComponent (rootItem.get());

    rootItem->setVisible (false);
    retiredItems.push_back (std::move (rootItem));
    // Repeated triggers merge: two rebuilds before the message loop runs lead to one callback that
    // deletes both old roots.
    retiredItemsDeleter.triggerAsyncUpdate();
}

void MagicGUIBuilder::setRootItem (std::unique_ptr<GuiItem> item)
{
    retireRootItem();
    rootItem = std::move (item);
}

void MagicGUIBuilder::deleteRetiredItems()
{
    // Emptying the member first means that an item destructor which retires another item appends
    // to a fresh list, not to the one being destroyed.
    auto items = std::move (retiredItems);
    retiredItems.clear();
    items.clear();
}

void MagicGUIBuilder::updateComponents()
{
    if (parent == nullptr)
        return;

    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        juce::WeakReference<MagicGUIBuilder> weak (this);
        juce::MessageManager::callAsync ([weak] {
            if (auto* builder = weak.get())
                builder->updateComponents();
        });
        return;
    }

    // The new root is created before the old one is retired, so an exception from a factory leaves
    // the current GUI in place. A null result removes the old GUI and shows nothing.
    setRootItem (createGuiItem (getGuiRootNode()));

    if (rootItem != nullptr)
    {
        // Sub-components are created only once the root is stored and has a parent, so they can
        // already reach both.
        parent->addAndMakeVisible (rootItem.get());
        rootItem->createSubComponents();
    }

    updateLayout (parent->getLocalBounds());
}

void MagicGUIBuilder::updateLayout (juce::Rectangle<int> bounds)
{
    if (rootItem != nullptr)
        rootItem->setBounds (bounds);
}

void MagicGUIBuilder::clearGUI()
{
    auto& tree = getConfigTree();
    auto view = tree.getChildWithName (IDs::view);

    if (view.isValid())
        tree.removeChild (view, &getUndoManager());

    // Both steps join the undo manager's current transaction; a caller that wants clearing to be
    // its own undo step begins one beforehand. The child callbacks below react only to styles, so
    // the items stay until updateComponents runs.
    tree.appendChild (juce::ValueTree (IDs::view), &getUndoManager());
}

juce::var MagicGUIBuilder::getPropertyDefault (const juce::Identifier& property, const juce::Identifier& itemType) const
{
    if (auto* description = getTypeDescription (itemType))
        for (const auto& entry : description->properties)
            if (entry.name == property)
                return entry.defaultValue;

    // Consulted only if the type declares no such property. For example, "radius" then gives 0,
    // while "width" has no entry and gives a void var.
    static const std::map<juce::Identifier, juce::var> kitDefaults { { IDs::margin, 0 },
                                                                     { IDs::padding, 0 },
                                                                     { IDs::border, 0 },
                                                                     { IDs::radius, 0 },
                                                                     { IDs::backgroundAlpha, 1.0 },
                                                                     { IDs::captionSize, 20 },
                                                                     { IDs::captionPlacement, "centred-top" },
                                                                     { IDs::imagePlacement, IDs::centred },
                                                                     { IDs::display, IDs::contents } };

    auto found = kitDefaults.find (property);
    return found != kitDefaults.end() ? found->second : juce::var();
}

void MagicGUIBuilder::draggedItemOnto (juce::ValueTree, juce::ValueTree, juce::Point<int>, int, bool) {}

GuiItem* MagicGUIBuilder::findGuiItem (const juce::ValueTree& node) const
{
    return rootItem != nullptr ? rootItem->findGuiItem (node) : nullptr;
}

void MagicGUIBuilder::refreshAllItems()
{
    if (rootItem == nullptr)
        return;

    forEachItem (*rootItem, [] (GuiItem& item) {
        item.applyAllProperties();
        item.updateDecorator();
        item.updateColours();
        item.updateSettings();
        item.refreshItem();
        item.repaint();
    });

    if (parent != nullptr)
        updateLayout (parent->getLocalBounds());
}

//==============================================================================
void MagicGUIBuilder::setEditMode (bool shouldEdit)
{
    if (editMode == shouldEdit)
        return;

    editMode = shouldEdit;

    if (rootItem != nullptr)
        rootItem->setEditMode (editMode);

    if (parent != nullptr)
        parent->repaint();
}

void MagicGUIBuilder::setSelectedNodes (const juce::Array<juce::ValueTree>& nodes)
{
    // ValueTree equality means the same underlying node, not equal content. Order counts too,
    // because the first node is the one announced.
    if (selection == nodes)
        return;

    selection = nodes;

    if (rootItem != nullptr)
        rootItem->repaint();

    updateSelectedNode();
}

void MagicGUIBuilder::updateSelectedNode (bool)
{
    // An empty selection is announced as an invalid tree, so listeners must check isValid.
    const auto node = selection.isEmpty() ? juce::ValueTree() : selection.getFirst();
    listeners.call ([&node] (Listener& l) { l.selectedItem (node); });
}

std::function<void (juce::ComboBox&)> MagicGUIBuilder::createParameterMenuLambda() const
{
    // The names are copied into the function, which therefore lists the parameters as they were
    // when it was made. Ids start at 1 because a ComboBox reserves 0 for no selection.
    const auto names = magicState.getParameterNames();

    return [names] (juce::ComboBox& combo) {
        int id = 1;

        for (const auto& name : names)
            combo.addItem (name, id++);
    };
}

//==============================================================================
bool MagicGUIBuilder::isBelowStyles (const juce::ValueTree& tree)
{
    // The walk starts at the node itself, so "Styles" counts as below itself. For magic > Styles >
    // Classes it goes from Classes to Styles, whose parent is the GUI tree, and gives true; a
    // "Styles" node elsewhere ends the walk with false.
    for (auto node = tree; node.isValid(); node = node.getParent())
        if (node.getType() == IDs::styles)
            return node.getParent() == getConfigTree();

    return false;
}

void MagicGUIBuilder::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree == getEditorTree() && property == IDs::editModeEnabled)
    {
        // Removing the property also arrives here; it then reads as a void var, which converts to
        // false and ends edit mode.
        setEditMode ((bool) tree.getProperty (property));
        return;
    }

    if (isBelowStyles (tree))
        refreshAllItems();
}

void MagicGUIBuilder::valueTreeChildAdded (juce::ValueTree& parentNode, juce::ValueTree&)
{
    if (isBelowStyles (parentNode))
        refreshAllItems();
}

void MagicGUIBuilder::valueTreeChildRemoved (juce::ValueTree& parentNode, juce::ValueTree&, int)
{
    // The test uses the former parent because the removed child no longer has a path up to
    // "Styles".
    if (isBelowStyles (parentNode))
        refreshAllItems();
}

void MagicGUIBuilder::valueTreeRedirected (juce::ValueTree& tree)
{
    if (tree == getConfigTree())
    {
        // The selected nodes belong to the previous tree, so they are dropped before new items are
        // built.
        setSelectedNodes ({});
        updateComponents();
    }
}

} // namespace foleys
