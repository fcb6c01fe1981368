#pragma once

#include "canvas/core/GuiItem.h"

namespace Quorvex::TheOrlith
{

class Container;

/** Ties together the items that present one parameter (a name label, the control, a value
    box ...): the run-time side of an "ItemGroup" node.

    The group is an item without component of its own, kept by the container that made it;
    its members are ordinary items of that container. It
    - gives itself and every member one shared "itemGroupIdentifier" (edit-mode selection
      takes the whole group);
    - connects members that belong together (canConnectTo/connectTo);
    - disables all members while the group is disabled by its own visibility rule;
    - forwards changes of its node's properties to its button members and gives list
      buttons default images;
    - rebuilds the children of a list group ("customNodeName" "List") when its list type
      ("ShowAsButtonList") changes.
    Message thread only.
*/
class ItemGroupHelper : public GuiItem, private juce::ComponentListener
{
public:
    ItemGroupHelper (CanvasBuilder& builder, juce::ValueTree node);
    ~ItemGroupHelper() override;

    void setOwnerContainer (Container* container) noexcept { ownerContainer = container; }
    Container* getOwnerContainer() const noexcept { return ownerContainer; }

    /** Takes an item into the group (once). */
    void adoptItem (GuiItem& item);
    const juce::Array<GuiItem*>& getMembers() const noexcept { return members; }

    /** A member that is being deleted leaves the group (its destructor calls this). */
    void forgetMember (GuiItem& item);

    juce::Component* getWrappedComponent() override { return nullptr; }
    void enablementChanged() override;
    std::vector<foleys::SettableProperty> getSettableProperties() const override;
    void applyAllProperties() override;
    void update (const juce::Identifier& property) override;
    bool isDraggable() const override { return true; }
    void prepareForRemoval() override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    juce::Array<AssetPtr> getAssets (bool includeChildren) const override;

    /** The identifier the group should carry (see the Parts of item groups): its own when
        no node outside it carries it, else the first unique one among its children. */
    juce::String getGroupIdentifier() const;

    /** Gives the group and its members one identifier (a new one when none qualifies). */
    void ensureGroupIdentifier (juce::UndoManager* undoManager, bool force);

    bool isListGroup() const;

    /** The group's list-button asset set; null until a property needed it. */
    AssetSet::Ptr getGroupAssetSet() const noexcept { return groupAssetSet; }

private:
    void componentBeingDeleted (juce::Component& component) override;
    bool isGroupIdentifierUsedOutside (const juce::String& identifier) const;
    void forwardPendingKeys();
    void rebuildChildren();

    Container* ownerContainer = nullptr;
    juce::ValueTree groupNode;
    juce::Array<GuiItem*> members;
    AssetSet::Ptr groupAssetSet;
    KT::AsyncHelper memberKeyUpdater;
    KT::AsyncHelper rebuildUpdater;
    juce::Array<juce::Identifier> pendingKeys;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ItemGroupHelper)
};

/** The group operations of the items' edit-mode mouse handling. */
namespace ItemGroups
{
    /** The node's own "itemGroupIdentifier" (empty when absent). */
    juce::String getItemGroupIdentifier (const juce::ValueTree& node);

    /** Every node of the GUI tree but "ItemGroup" nodes that carries the identifier, depth
        first; none for an empty identifier. */
    juce::Array<juce::ValueTree> findGroupNodes (CanvasState& state, const juce::String& identifier);

    /** Whether any of the nodes is in the list. */
    bool containsAnyNode (const juce::Array<juce::ValueTree>& list, const juce::Array<juce::ValueTree>& nodes);
}

/** The in/out gain link entry of the input gain's item group. */
namespace InOutGainLinkHelper
{
    /** "InputGainLink" ("Show Button"): switched on, it adds an "InOutGainLinkButton" node
        beside the group (unless the GUI has one); switched off, it removes the GUI's link
        button; both through the canvas state's undo manager. */
    foleys::SettableProperty createLinkingSettings (CanvasBuilder& builder, const juce::ValueTree& groupNode);
}

namespace ListHelper
{
    /** The menu of "ShowAsButtonList": "Dropdown Menu", "Radio Group", "Cycle Button",
        "Stepped Knob / Slider" as item ids 1 to 4, each id's value (0 to 3) kept as text in
        the combo box's property "ID_<id>". */
    std::function<void (juce::ComboBox&)> createListTypeMenuLambda();
}

/** Sets "pos-x", "pos-y", "pos-width", "pos-height" of a node, without undo. */
void setNodeBounds (juce::ValueTree node, juce::Rectangle<int> bounds);

} // namespace Quorvex::TheOrlith
