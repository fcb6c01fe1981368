/*
 * Keeps the items of one canvas group together: it holds pointers to the member items, gives their
 * nodes a shared group identifier, and passes state changes on to them. Members are adopted with a
 * component listener, so a deleted item drops out of the list. Applying all properties first
 * settles the identifiers and then links members that can connect to each other. Property changes
 * are split in update(): list layout keys schedule a rebuild of the child nodes, and other keys go
 * to the group's asset set and are queued for the button members. Both kinds of work run later
 * through async helpers. Changes to the group's child nodes are handed to the owning container.
 */
#include "canvas/core/ItemGroupHelper.h"
#include "canvas/core/CanvasBuilder.h"
#include "canvas/core/CanvasIds.h"
#include "canvas/core/CanvasItemBases.h"
#include "canvas/core/Container.h"
#include "canvas/core/FontInfo.h"
#include "canvas/core/VisibilityController.h"
#include "platform/gui-kit/KitIds.h"

namespace Quorvex::TheOrlith
{

namespace
{
    namespace ItemIds = Ids::Item;
    const juce::Identifier& groupIdKey = Ids::Canvas::itemGroupIdentifier;

    juce::String newIdentifier() { return juce::Uuid().toString(); }
}

//==============================================================================
juce::String ItemGroups::getItemGroupIdentifier (const juce::ValueTree& node)
{
    // A node without the property gives an empty text, which the callers treat as "no identifier".
    return node.getProperty (groupIdKey).toString();
}

// Walks the whole GUI tree, depth first, and returns the nodes carrying the identifier. Item group
// nodes are left out of the result, but their children are still visited.
juce::Array<juce::ValueTree> ItemGroups::findGroupNodes (CanvasState& state, const juce::String& identifier)
{
    juce::Array<juce::ValueTree> nodes;

    // Nodes without an identifier read as empty text, so an empty search text would match all of
    // them.
    if (identifier.isEmpty())
        return nodes;

    std::function<void (const juce::ValueTree&)> visit = [&] (const juce::ValueTree& node) {
        if (! node.hasType (foleys::IDs::itemGroup) && node.getProperty (groupIdKey).toString() == identifier)
            nodes.addIfNotAlreadyThere (node);

        for (const auto& child : node)
            visit (child);
    };

    visit (state.getGuiTree());
    return nodes;
}

// ValueTree equality means the same underlying node, so two separate nodes with equal content do
// not count as a match.
bool ItemGroups::containsAnyNode (const juce::Array<juce::ValueTree>& list, const juce::Array<juce::ValueTree>& nodes)
{
    for (const auto& node : nodes)
        if (list.contains (node))
            return true;

    return false;
}

// Makes the toggle that adds or removes the link button node. The button is looked up in the
// canvas state and not just beside this group, so an existing one is found wherever the lookup
// reaches.
foleys::SettableProperty InOutGainLinkHelper::createLinkingSettings (CanvasBuilder& builder,
                                                                     const juce::ValueTree& groupNode)
{
    auto link = foleys::SettableProperty::make (groupNode, CanvasIds::inputGainLink, foleys::SettableProperty::Toggle,
                                                false, "In/Out Link", "Show Button");

    // The callback is stored in the returned property and may run after the builder is gone; the
    // weak reference then gives null and the callback does nothing.
    juce::WeakReference<foleys::MagicGUIBuilder> weakBuilder (&builder);

    link.onChange = [weakBuilder, groupNode] (const juce::var& value) {
        auto* b = dynamic_cast<CanvasBuilder*> (weakBuilder.get());

        if (b == nullptr)
            return;

        auto& canvasState = b->getCanvasState();
        auto existing = canvasState.findNodeWithType (Ids::ItemTypes::inOutGainLinkButton);

        // Both branches also test for an existing button, so setting the same value twice neither
        // adds a second button nor removes an invalid node. The new node becomes a sibling of the
        // group, not its child.
        if ((bool) value && ! existing.isValid())
        {
            auto parent = groupNode.getParent();
            parent.appendChild (juce::ValueTree (Ids::ItemTypes::inOutGainLinkButton), &canvasState.getUndoManager());
        }
        else if (! (bool) value && existing.isValid())
        {
            existing.getParent().removeChild (existing, &canvasState.getUndoManager());
        }
    };

    return link;
}

// Item IDs start at 1 because a ComboBox uses 0 for "nothing selected". The property "ID_<id>"
// holds the list type, one lower: "Cycle Button" has ID 3 and "ID_3" holds "2". The order of the
// names therefore defines the stored types and must not change.
std::function<void (juce::ComboBox&)> ListHelper::createListTypeMenuLambda()
{
    return [] (juce::ComboBox& combo) {
        const char* names[] = { "Dropdown Menu", "Radio Group", "Cycle Button", "Stepped Knob / Slider" };

        for (int i = 0; i < 4; ++i)
        {
            combo.addItem (names[i], i + 1);
            combo.getProperties().set ("ID_" + juce::String (i + 1), juce::String (i));
        }
    };
}

// Writes without an undo manager, so the bounds are no undo step of their own. rebuildChildren
// calls it before the new node joins the tree, and the undoable append then carries the bounds
// along.
void setNodeBounds (juce::ValueTree node, juce::Rectangle<int> bounds)
{
    if (! node.isValid())
        return;

    node.setProperty (foleys::IDs::posX, bounds.getX(), nullptr);
    node.setProperty (foleys::IDs::posY, bounds.getY(), nullptr);
    node.setProperty (foleys::IDs::posWidth, bounds.getWidth(), nullptr);
    node.setProperty (foleys::IDs::posHeight, bounds.getHeight(), nullptr);
}

//==============================================================================
ItemGroupHelper::ItemGroupHelper (CanvasBuilder& builderToUse, juce::ValueTree nodeToUse)
    : GuiItem (builderToUse, nodeToUse),
      groupNode (nodeToUse)
{
    memberKeyUpdater.setCallback ([this] { forwardPendingKeys(); });
    rebuildUpdater.setCallback ([this] { rebuildChildren(); });
}

ItemGroupHelper::~ItemGroupHelper()
{
    // The group pointer is cleared before updateEnablement, so the member works out its state
    // without a group that is going away.
    for (auto* member : members)
    {
        member->removeComponentListener (this);
        member->setItemGroup (nullptr);
        member->updateEnablement();
    }

    members.clear();
    groupAssetSet = nullptr;
    pendingKeys.clear();
    // Both callbacks capture this, so they are emptied before the object goes.
    memberKeyUpdater.setCallback ({});
    rebuildUpdater.setCallback ({});
}

// Adopting a member twice does nothing. The group pointer must be set before updateEnablement so
// the item's rule can see its group; the listener lets componentBeingDeleted drop the item later.
void ItemGroupHelper::adoptItem (GuiItem& item)
{
    if (members.contains (&item))
        return;

    members.add (&item);
    item.setItemGroup (this);
    item.updateEnablement();
    item.addComponentListener (this);
}

void ItemGroupHelper::forgetMember (GuiItem& item)
{
    item.removeComponentListener (this);
    members.removeFirstMatchingValue (&item);
}

void ItemGroupHelper::componentBeingDeleted (juce::Component& component)
{
    // By now only the juce::Component part is left: the member is matched by address.
    component.removeComponentListener (this);

    // Counting down keeps the remaining indices valid when an entry is removed.
    for (int i = members.size(); --i >= 0;)
        if (static_cast<juce::Component*> (members.getUnchecked (i)) == &component)
            members.remove (i);
}

void ItemGroupHelper::enablementChanged()
{
    GuiItem::enablementChanged();

    for (auto* member : members)
    {
        const bool wasEnabled = member->isEnabled();
        member->updateEnablement();

        // A member whose state did not flip, for example one disabled both before and after, is
        // refreshed explicitly so that it still follows the group's change.
        if (member->isEnabled() == wasEnabled)
            member->refreshItem();
    }
}

//==============================================================================
bool ItemGroupHelper::isGroupIdentifierUsedOutside (const juce::String& identifier) const
{
    bool used = false;

    std::function<void (const juce::ValueTree&)> visit = [&] (const juce::ValueTree& node) {
        // The lambda returns no result, so this flag ends the rest of the recursion once a match
        // is found.
        if (used)
            return;

        if (node == groupNode)
            return; // the group and its descendants are never compared

        if (node.getProperty (groupIdKey).toString() == identifier)
        {
            used = true;
            return;
        }

        for (const auto& child : node)
            visit (child);
    };

    visit (getCanvasState().getGuiTree());
    return used;
}

// A list group is told by its custom node name; its node type is that of other item groups.
// Rebuilding and the list settings depend on this test.
bool ItemGroupHelper::isListGroup() const
{
    return groupNode.getProperty (foleys::IDs::customNodeName).toString() == CanvasIds::listGroupNodeName;
}

// Picks the identifier the group should use: its own, then for a list group without one the name
// label's, then the first usable one among its direct children that are not groups. Empty when
// none qualifies. If the group has "A" but a node outside it has "A" too, and a child has an
// unused "B", the result is "B".
juce::String ItemGroupHelper::getGroupIdentifier() const
{
    auto qualifies = [this] (const juce::String& identifier) {
        return identifier.isNotEmpty() && ! isGroupIdentifierUsedOutside (identifier);
    };

    const auto own = ItemGroups::getItemGroupIdentifier (groupNode);

    if (qualifies (own))
        return own;

    if (isListGroup() && own.isEmpty())
    {
        const auto label = groupNode.getChildWithName (Ids::ItemTypes::nameLabel);

        if (const auto identifier = ItemGroups::getItemGroupIdentifier (label); qualifies (identifier))
            return identifier;
    }

    for (const auto& child : groupNode)
        if (! child.hasType (foleys::IDs::itemGroup))
            if (const auto identifier = ItemGroups::getItemGroupIdentifier (child); qualifies (identifier))
                return identifier;

    return {};
}

// Gives the group and its direct children one identifier, making a new one when none is usable.
// With force false, a group that has none and whose children all share "B" is left untouched; with
// force true "B" is written to it. With children "B" and "C", the group and the second child both
// get "B".
void ItemGroupHelper::ensureGroupIdentifier (juce::UndoManager* undoManager, bool force)
{
    if (! groupNode.hasType (foleys::IDs::itemGroup))
        return;

    auto identifier = getGroupIdentifier();

    if (identifier.isEmpty())
        identifier = newIdentifier();

    const auto own = ItemGroups::getItemGroupIdentifier (groupNode);
    bool childDiffers = false;

    for (const auto& child : groupNode)
        if (! child.hasType (foleys::IDs::itemGroup) && ItemGroups::getItemGroupIdentifier (child) != identifier)
            childDiffers = true;

    if (own != identifier && (force || childDiffers || own.isNotEmpty()))
    {
        groupNode.setProperty (groupIdKey, identifier, undoManager);

        // An item UUID that is already there is kept; an empty one is filled with the group
        // identifier.
        if (groupNode.getProperty (Ids::Canvas::itemUuid).toString().isEmpty())
            groupNode.setProperty (Ids::Canvas::itemUuid, identifier, undoManager);
    }

    // Nested groups are skipped, so they keep identifiers of their own.
    for (auto child : groupNode)
        if (! child.hasType (foleys::IDs::itemGroup) && ItemGroups::getItemGroupIdentifier (child) != identifier)
            child.setProperty (groupIdKey, identifier, undoManager);
}

//==============================================================================
void ItemGroupHelper::applyAllProperties()
{
    // No undo manager is passed, so settling the identifiers while loading leaves no step in the
    // undo history.
    ensureGroupIdentifier (nullptr, false);

    for (auto* a : members)
    {
        // Each pair is tried in both directions, because canConnectTo may hold from one side only,
        // such as a value box to a slider.
        for (auto* b : members)
        {
            if (a == b || ! a->canConnectTo (b))
                continue;

            a->addLinkedComponent (*b);
            a->getMouseLambdas().attachTo (*b, true);
            a->connectTo (*b);
            a->repaint();
        }
    }

    GuiItem::applyAllProperties();
}

void ItemGroupHelper::update (const juce::Identifier& property)
{
    if (property == ItemIds::showAsButtonList || property == CanvasIds::showSliderListButtons
        || property == CanvasIds::showSliderListValueBox)
    {
        // A rebuild removes child nodes, so it must not start while stored properties are merely
        // being applied, nor during undo or redo, which restores the children itself.
        if (! builder.getUndoManager().isPerformingUndoRedo() && ! isApplyingAllProperties())
            rebuildUpdater.triggerAsyncUpdate();

        return;
    }

    // The set is made on first need. The A roles take the "off" images and the B roles the "on"
    // images.
    if (groupAssetSet == nullptr)
    {
        groupAssetSet = createAssetSet (AssetSet::roleA | AssetSet::roleB);
        groupAssetSet->roleCaptions.addArray (Ids::Assets::offRoles);
        groupAssetSet->roleCaptions.addArray (Ids::Assets::onRoles);

        auto& state = getCanvasState();
        groupAssetSet->defaultAssets.set (Ids::Assets::normalImageA.toString(),
                                          state.getDefaultAsset ("ListButton_Default_Off_Normal_svg", 0));
        groupAssetSet->defaultAssets.set (Ids::Assets::overImageA.toString(),
                                          state.getDefaultAsset ("ListButton_Default_Off_Hover_svg", 0));
        groupAssetSet->defaultAssets.set (Ids::Assets::downImageA.toString(),
                                          state.getDefaultAsset ("ListButton_Default_Off_Click_svg", 0));
        groupAssetSet->defaultAssets.set (Ids::Assets::normalImageB.toString(),
                                          state.getDefaultAsset ("ListButton_Default_On_Normal_svg", 0));
        groupAssetSet->defaultAssets.set (Ids::Assets::overImageB.toString(),
                                          state.getDefaultAsset ("ListButton_Default_On_Hover_svg", 0));
        groupAssetSet->defaultAssets.set (Ids::Assets::downImageB.toString(),
                                          state.getDefaultAsset ("ListButton_Default_On_Click_svg", 0));
    }

    updateAssetProperty (groupAssetSet, property, getStyleProperty (property));
    // A key that changes several times before the helper runs is queued once.
    pendingKeys.addIfNotAlreadyThere (property);
    memberKeyUpdater.triggerAsyncUpdate();
}

// Hands on the keys only, without values, and only to button members. The queue is emptied even
// when the group has no buttons.
void ItemGroupHelper::forwardPendingKeys()
{
    for (auto* member : members)
        if (auto* button = dynamic_cast<ButtonComponentBase*> (member))
            for (const auto& key : pendingKeys)
                button->update (key);

    pendingKeys.clear();
}

void ItemGroupHelper::rebuildChildren()
{
    // Tested again because this runs later than the trigger in update(), and the state may have
    // changed since.
    if (isApplyingAllProperties() || ! isListGroup() || builder.getUndoManager().isPerformingUndoRedo())
        return;

    auto* undo = &builder.getUndoManager();
    // Forced, so that the group node itself holds the identifier before the children that carry it
    // are removed.
    ensureGroupIdentifier (undo, true);

    const auto label = groupNode.getChildWithName (Ids::ItemTypes::nameLabel);

    // Only the name label survives. Counting down keeps the indices valid while children are
    // removed.
    for (int i = groupNode.getNumChildren(); --i >= 0;)
        if (groupNode.getChild (i) != label)
            groupNode.removeChild (i, undo);

    groupAssetSet = nullptr;

    const auto mode = (int) groupNode.getProperty (ItemIds::showAsButtonList, 0);

    // Type 0, and any value outside 1 to 3, gets a single list node. For types 1 to 3 nothing is
    // appended here.
    if (mode != 1 && mode != 2 && mode != 3)
    {
        juce::ValueTree list (Ids::ItemTypes::list);
        // The node is not in the tree yet, so its properties need no undo; appending it is the
        // undoable step.
        list.setProperty (foleys::IDs::parameter, getParameterId(), nullptr);

        if (const auto identifier = getGroupIdentifier(); identifier.isNotEmpty())
            list.setProperty (groupIdKey, identifier, nullptr);

        const auto x = (int) label.getProperty (foleys::IDs::posX, 0);
        const auto y = (int) label.getProperty (foleys::IDs::posY, 0);
        const auto w = (int) label.getProperty (foleys::IDs::posWidth, 0);
        const auto h = (int) label.getProperty (foleys::IDs::posHeight, 0);
        // Places the list 5 below the label at the same size: a label at (10, 20) sized 100 by 24
        // puts the list at (10, 49), also 100 by 24.
        setNodeBounds (list, { x, y + h + 5, w, h });
        groupNode.appendChild (list, undo);
    }

    builder.updateSelectedNodeAsync();
}

//==============================================================================
std::vector<foleys::SettableProperty> ItemGroupHelper::getSettableProperties() const
{
    std::vector<foleys::SettableProperty> properties;

    if (auto* controller = getVisibilityController())
        controller->addSettableProperties (properties, "Group Settings");

    auto& state = getCanvasState();

    // The link toggle is offered only on the input gain group, and only while some node is bound
    // to the output gain.
    if (getParameterId() == Ids::Rack::inputGain.toString()
        && state.findNodeWithProperty (foleys::IDs::parameter, Ids::Rack::outputGain.toString()).isValid())
        properties.push_back (InOutGainLinkHelper::createLinkingSettings (builder, groupNode));

    // While all properties are applied the conditions are bypassed, so the list keys are included
    // whatever the group's current type is.
    if (isApplyingAllProperties() || (getParameterId().isNotEmpty() && isListGroup()))
    {
        auto listType = foleys::SettableProperty::make (
            configNode, ItemIds::showAsButtonList, foleys::SettableProperty::Choice, 0, "Group Settings", "List Type");
        listType.menuCreator = ListHelper::createListTypeMenuLambda();
        properties.push_back (listType);

        // Otherwise these two appear only for type 3, "Stepped Knob / Slider".
        if (isApplyingAllProperties() || (int) groupNode.getProperty (ItemIds::showAsButtonList, 0) == 3)
        {
            properties.push_back (foleys::SettableProperty::make (configNode, CanvasIds::showSliderListButtons,
                                                                  foleys::SettableProperty::Toggle, false,
                                                                  "Slider List", "Show Buttons"));
            properties.push_back (foleys::SettableProperty::make (configNode, CanvasIds::showSliderListValueBox,
                                                                  foleys::SettableProperty::Toggle, true, "Slider List",
                                                                  "Show Value Box"));
        }
    }

    if (isPresetMenuGroup (groupNode))
    {
        properties.push_back (foleys::SettableProperty::make (
            configNode, Ids::Alert::showLoadPresetWarning, foleys::SettableProperty::Toggle,
            getDefaultShowLoadPresetWarning(), "Alert Window", "Show \"Load Preset\" Warning"));
    }

    return properties;
}

void ItemGroupHelper::prepareForRemoval()
{
    GuiItem::prepareForRemoval();

    for (auto* member : members)
        member->prepareForRemoval();
}

void ItemGroupHelper::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // Tree listeners also hear about changes deeper in the tree, so only direct children of the
    // group node are passed on. The container handles the child, which is how nodes appended by
    // rebuildChildren reach it.
    if (ownerContainer != nullptr && parent == groupNode)
        ownerContainer->addChildItem (child);
}

void ItemGroupHelper::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    // The same filter as for added children: a node removed from inside a child is ignored here.
    if (ownerContainer != nullptr && parent == groupNode)
        ownerContainer->removeChildItem (child);
}

// Members are always asked with their own children included. Duplicates are kept, so an asset used
// by two members can appear twice.
juce::Array<AssetPtr> ItemGroupHelper::getAssets (bool includeChildren) const
{
    auto assets = GuiItem::getAssets (includeChildren);

    if (includeChildren)
        for (auto* member : members)
            assets.addArray (member->getAssets (true));

    return assets;
}

} // namespace Quorvex::TheOrlith
