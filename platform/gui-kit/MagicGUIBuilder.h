#pragma once

#include "platform/gui-kit/GuiItem.h"
#include "platform/gui-kit/MagicProcessorState.h"
#include "platform/gui-kit/SettableProperty.h"
#include "platform/gui-kit/Stylesheet.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace foleys
{

/** The GUI kit's builder: turns the GUI tree of a MagicProcessorState into items.

    Item types are registered with a factory each (registerFactory). Registration makes
    one sample item of the type on a new, empty node, keeps its settable properties and
    colour names as the type's description, and destroys it again; so every item class
    must construct and destruct on an empty node without parameter, assets or editor.
    createGuiItem makes the item for a node: a "View" node gives the root container when it
    is the GUI's root node and a container otherwise; other types go to their factory; an
    unregistered type gives no item.

    The builder keeps the parent component the GUI is built into, the root item, the edit
    mode, the selection of nodes and an undo manager. It listens to the GUI tree and the
    Editor tree: a change below "Styles" refreshes every item, "edit-mode-enabled" on the
    Editor tree switches edit mode. updateComponents rebuilds the item tree; the items it
    replaces are deleted later (an item may be the one whose event led to the rebuild).

    Message thread only; a rebuild asked for on another thread is posted there.
*/
class MagicGUIBuilder : public juce::ChangeListener, public juce::ValueTree::Listener
{
public:
    using Factory = std::function<std::unique_ptr<GuiItem> (MagicGUIBuilder&, const juce::ValueTree&)>;

    /** What registration learnt of a type from its sample item. */
    struct TypeDescription
    {
        std::vector<SettableProperty> properties;
        juce::Array<juce::Identifier> colourNames;
        std::function<juce::ValueTree()> templateNode;
        int flag = 0;
        juce::String caption;
    };

    /** Hears when the builder announces its selected node again. */
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void selectedItem (const juce::ValueTree& node) = 0;
    };

    explicit MagicGUIBuilder (MagicProcessorState& magicState);
    ~MagicGUIBuilder() override;

    MagicProcessorState& getMagicState() const noexcept { return magicState; }

    Stylesheet& getStylesheet() const noexcept { return *stylesheet; }
    void setStylesheet (std::unique_ptr<Stylesheet> newStylesheet);

    /** A style property of a node through the stylesheet. */
    juce::var getStyleProperty (const juce::Identifier& property, const juce::ValueTree& node,
                                bool inherit = true) const;

    //==============================================================================
    /** Registers the factory of a node type; a type registered before keeps its first
        factory. An exception from the sample item passes to the caller. */
    void registerFactory (const juce::Identifier& type, Factory factory, int flag = 0,
                          const juce::String& caption = {});

    bool hasFactory (const juce::Identifier& type) const;
    const TypeDescription* getTypeDescription (const juce::Identifier& type) const;
    juce::StringArray getFactoryNames() const;

    /** True while registerFactory builds a sample item. */
    bool isRegisteringFactories() const noexcept { return registering; }

    /** The item for a node, configured (GuiItem::initialise); null for an unknown type. */
    virtual std::unique_ptr<GuiItem> createGuiItem (const juce::ValueTree& node);

    //==============================================================================
    /** The tree the GUI is built from: the state's GUI tree. */
    virtual juce::ValueTree& getConfigTree();
    /** The state's Editor tree. */
    juce::ValueTree& getEditorTree();
    /** The "View" child of the GUI tree; invalid when there is none. */
    juce::ValueTree getGuiRootNode();

    /** The component the GUI is built into (not owned). */
    void setParentComponent (juce::Component* parent);
    juce::Component* getParentComponent() const noexcept { return parent.getComponent(); }

    /** Builds the GUI into the parent (updateComponents) and sizes the parent to the
        root node's "width" by "height". */
    void createGUI();

    /** Rebuilds the item tree into the parent; nothing without a parent. */
    virtual void updateComponents();

    /** Fits the root item into the bounds; the kit gives it the bounds. */
    virtual void updateLayout (juce::Rectangle<int> bounds);

    /** Replaces the GUI's "View" by an empty one. */
    virtual void clearGUI();

    virtual std::unique_ptr<GuiItem> createRootContainer (const juce::ValueTree&) { return {}; }
    virtual std::unique_ptr<GuiItem> createContainer (const juce::ValueTree&) { return {}; }

    /** The default of a property for an item type: the type's settable-property default,
        else the kit's own default. */
    virtual juce::var getPropertyDefault (const juce::Identifier& property, const juce::Identifier& itemType) const;

    virtual juce::UndoManager& getUndoManager() { return undoManager; }

    /** A node dragged onto another in edit mode; the kit does nothing. */
    virtual void draggedItemOnto (juce::ValueTree dragged, juce::ValueTree target, juce::Point<int> position, int index,
                                  bool beginTransaction);

    GuiItem* getRootItem() const noexcept { return rootItem.get(); }
    GuiItem* findGuiItem (const juce::ValueTree& node) const;

    /** Applies every item's properties, colours, decoration and refresh again. */
    void refreshAllItems();

    /** Deletes the items replaced by earlier rebuilds now. */
    void deleteRetiredItems();

    //==============================================================================
    bool isEditModeOn() const noexcept { return editMode; }
    void setEditMode (bool shouldEdit);

    juce::Array<juce::ValueTree> getSelectedNodes() const { return selection; }
    void setSelectedNodes (const juce::Array<juce::ValueTree>& nodes);
    bool isSelected (const juce::ValueTree& node) const { return selection.contains (node); }

    /** Announces the (first) selected node to the listeners again. */
    void updateSelectedNode (bool unused = false);

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    /** True while an item writes its position into the tree. */
    bool isSavingPosition() const noexcept { return savingPosition; }

    struct ScopedSavingPosition
    {
        explicit ScopedSavingPosition (MagicGUIBuilder& b) : builder (b), previous (b.savingPosition)
        {
            b.savingPosition = true;
        }
        ~ScopedSavingPosition() { builder.savingPosition = previous; }
        MagicGUIBuilder& builder;
        bool previous;
    };

    /** A menu filler listing the parameter map's ids (item ids 1, 2, ... in map order). */
    std::function<void (juce::ComboBox&)> createParameterMenuLambda() const;

    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

protected:
    /** Takes the root item out of the parent and keeps it until it can be deleted. */
    void retireRootItem();
    void setRootItem (std::unique_ptr<GuiItem> item);

private:
    bool isBelowStyles (const juce::ValueTree& tree);

    struct RetiredItemsDeleter : juce::AsyncUpdater
    {
        explicit RetiredItemsDeleter (MagicGUIBuilder& b) : builder (b) {}
        void handleAsyncUpdate() override { builder.deleteRetiredItems(); }
        MagicGUIBuilder& builder;
    };

    MagicProcessorState& magicState;
    std::unique_ptr<Stylesheet> stylesheet;
    std::map<juce::Identifier, std::pair<Factory, TypeDescription>> factories;
    juce::StringArray factoryOrder;
    bool registering = false;

    juce::Component::SafePointer<juce::Component> parent;
    std::unique_ptr<GuiItem> rootItem;
    std::vector<std::unique_ptr<GuiItem>> retiredItems;
    RetiredItemsDeleter retiredItemsDeleter { *this };

    bool editMode = false;
    bool savingPosition = false;
    juce::Array<juce::ValueTree> selection;
    juce::ListenerList<Listener> listeners;
    juce::UndoManager undoManager { 30000, 30 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (MagicGUIBuilder)
    JUCE_DECLARE_NON_COPYABLE (MagicGUIBuilder)
};

} // namespace foleys
