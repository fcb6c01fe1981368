/*
 * Builds and lays out the child items that belong to one node of the canvas tree.
 * createSubComponents turns child nodes into items through addChildItem and insertChildItem, which
 * keep the children vector in node order, with the members of an item group flattened into it.
 * updateSettings reads the style properties into the layout, scroll, tab and repaint fields, and
 * updateLayout then places the children inside content, which the scroller shows. The tab bar, the
 * tabSelected value and child visibility follow each other through the change and value callbacks.
 * A change to the set of children needs updateLayout and updatePlotRefresh afterwards, as tabs and
 * plot children are derived from that set.
 */
#include "canvas/core/Container.h"
#include "canvas/core/CanvasBuilder.h"
#include "canvas/core/ItemGroupHelper.h"
#include "platform/gui-kit/KitIds.h"
#include "platform/gui-kit/PlotComponent.h"

namespace Quorvex::TheOrlith
{

namespace
{
    using namespace foleys;

    /** The integer of a text's leading digits (its sign included); 0 without digits. */
    int leadingInteger (const juce::String& text) { return text.trimStart().getIntValue(); }
}

//==============================================================================
Container::Scroller::Scroller (Container& ownerToUse) : owner (ownerToUse) {}

void Container::Scroller::paint (juce::Graphics& g)
{
    // The scroller sits at the client area's position inside the container, so the origin is moved
    // back by that much before the decoration is drawn in the container's own bounds. With a
    // client area at (5, 20), the origin moves by (-5, -20) and the border and caption line up
    // with the container.
    g.setOrigin (-owner.getClientBounds().getPosition());
    owner.drawDecorator (g, owner.getLocalBounds());
}

//==============================================================================
Container::Container (CanvasBuilder& builderToUse, juce::ValueTree nodeToUse)
    : GuiItem (builderToUse, std::move (nodeToUse)),
      tabSelected (juce::var (0))
{
    tabSelected.addListener (this);
    scroller.setViewedComponent (&content, false);
    addAndMakeVisible (scroller);
}

Container::~Container()
{
    // The listener goes first so that no value change can reach a container that is half taken
    // down. The children are then destroyed while content, their parent component, is still alive,
    // and the viewport lets go of content without deleting it, because content is a member.
    tabSelected.removeListener (this);
    plotChildren.clear();

    for (auto i = children.size(); i > 0; --i)
        children.erase (children.begin() + (std::ptrdiff_t) (i - 1));

    tabBar.reset();
    scroller.setViewedComponent (nullptr, false);

    for (auto i = itemGroups.size(); i > 0; --i)
        itemGroups.erase (itemGroups.begin() + (std::ptrdiff_t) (i - 1));

    stopTimer();
}

GuiItem* Container::getChildItem (int index) const
{
    // An index below 0 or past the last child gives null instead of reading outside the vector.
    return juce::isPositiveAndBelow (index, (int) children.size()) ? children[(size_t) index].get() : nullptr;
}

//==============================================================================
void Container::updateSettings()
{
    // Starting from a fresh FlexBox drops old settings and items. Each text below that matches
    // none of its names falls to the last branch: row, no wrap, stretch, stretch and flex start.
    flexBox = juce::FlexBox();

    const auto direction = getStyleProperty (IDs::flexDirection).toString();
    flexBox.flexDirection = direction == IDs::rowReverse    ? juce::FlexBox::Direction::rowReverse
                          : direction == IDs::column        ? juce::FlexBox::Direction::column
                          : direction == IDs::columnReverse ? juce::FlexBox::Direction::columnReverse
                                                            : juce::FlexBox::Direction::row;

    const auto wrap = getStyleProperty (IDs::flexWrap).toString();
    flexBox.flexWrap = wrap == IDs::wrap        ? juce::FlexBox::Wrap::wrap
                     : wrap == IDs::wrapReverse ? juce::FlexBox::Wrap::wrapReverse
                                                : juce::FlexBox::Wrap::noWrap;

    const auto alignContent = getStyleProperty (IDs::flexAlignContent).toString();
    flexBox.alignContent = alignContent == IDs::start        ? juce::FlexBox::AlignContent::flexStart
                         : alignContent == IDs::end          ? juce::FlexBox::AlignContent::flexEnd
                         : alignContent == IDs::center       ? juce::FlexBox::AlignContent::center
                         : alignContent == IDs::spaceBetween ? juce::FlexBox::AlignContent::spaceBetween
                         : alignContent == IDs::spaceAround  ? juce::FlexBox::AlignContent::spaceAround
                                                             : juce::FlexBox::AlignContent::stretch;

    const auto alignItems = getStyleProperty (IDs::flexAlignItems).toString();
    flexBox.alignItems = alignItems == IDs::start  ? juce::FlexBox::AlignItems::flexStart
                       : alignItems == IDs::end    ? juce::FlexBox::AlignItems::flexEnd
                       : alignItems == IDs::center ? juce::FlexBox::AlignItems::center
                                                   : juce::FlexBox::AlignItems::stretch;

    const auto justify = getStyleProperty (IDs::flexJustifyContent).toString();
    flexBox.justifyContent = justify == IDs::end          ? juce::FlexBox::JustifyContent::flexEnd
                           : justify == IDs::center       ? juce::FlexBox::JustifyContent::center
                           : justify == IDs::spaceBetween ? juce::FlexBox::JustifyContent::spaceBetween
                           : justify == IDs::spaceAround  ? juce::FlexBox::JustifyContent::spaceAround
                                                          : juce::FlexBox::JustifyContent::flexStart;

    const auto focus = getStyleProperty (IDs::focusContainer).toString();
    setFocusContainerType (focus == IDs::focusContainerText ? juce::Component::FocusContainerType::focusContainer
                           : focus == IDs::focusKeyboardContainer
                               ? juce::Component::FocusContainerType::keyboardFocusContainer
                               : juce::Component::FocusContainerType::none);

    // Children are brought up to date before the layout below is computed, since that layout reads
    // their positions, flex settings and tab captions.
    for (auto& child : children)
    {
        child->applyAllProperties();
        child->updateSettings();
        child->refreshItem();
    }

    setTitle (getStyleProperty (IDs::title).toString());

    const auto display = getStyleProperty (IDs::display).toString();
    const auto newLayout = display == IDs::flexbox ? Layout::flexBox
                         : display == IDs::tabbed  ? Layout::tabbed
                                                   : Layout::contents;

    // While the builder is saving a position, an unchanged display mode leaves the layout as it
    // is. In other cases the mode is applied again even if it is the same, which rebuilds the tab
    // bar and places the children anew.
    if (! (newLayout == layout && builder.isSavingPosition()))
    {
        layout = newLayout;

        if (layout == Layout::tabbed)
        {
            // The first tab bar has to be made here: updateLayout rebuilds a bar that exists but
            // does not make one where there is none.
            createTabBar();
        }
        else
        {
            tabBar.reset();

            for (auto& child : children)
                child->refreshItem();
        }

        updateLayout();
    }

    const auto tabHeightText = getStyleProperty (IDs::tabHeight).toString();
    // An empty text brings back 30, so removing the property restores the default height. "24px"
    // gives 24, and a text without leading digits gives 0, a bar without height.
    tabHeight = tabHeightText.isEmpty() ? 30 : leadingInteger (tabHeightText);

    const auto tabSelectedPath = getStyleProperty (IDs::tabSelected).toString();

    if (tabSelectedPath.isNotEmpty())
    {
        // Each reading binds a new source, which JUCE announces as a change at once.
        const juce::ScopedValueSetter<bool> rebinding (rebindingTabSelected, true);
        tabSelected.referTo (getCanvasState().getPropertyAsValue (tabSelectedPath));
    }

    const auto repaintText = getStyleProperty (IDs::repaintHz).toString();

    if (repaintText.isNotEmpty())
    {
        // An empty text keeps the current rate, unlike the tab height above. A rate of 0 or less
        // stops the refresh, because updatePlotRefresh starts the timer only for a positive one.
        repaintHz = leadingInteger (repaintText);
        updatePlotRefresh();
    }

    const auto scroll = getStyleProperty (IDs::scrollMode).toString();

    if (scroll.isNotEmpty())
    {
        // A text that matches no mode keeps the current one, as an empty text does.
        scrollMode = scroll == IDs::noScroll         ? (int) noScroll
                   : scroll == IDs::scrollHorizontal ? (int) scrollHorizontal
                   : scroll == IDs::scrollVertical   ? (int) scrollVertical
                   : scroll == IDs::scroll           ? (int) scrollBoth
                                                     : scrollMode;
        updateLayout();
    }
}

void Container::updateColours()
{
    GuiItem::updateColours();

    for (auto& child : children)
        child->updateColours();
}

//==============================================================================
void Container::createSubComponents()
{
    // The old groups and items are dropped first, so calling this again rebuilds the children
    // instead of doubling them.
    for (auto i = itemGroups.size(); i > 0; --i)
        itemGroups.erase (itemGroups.begin() + (std::ptrdiff_t) (i - 1));

    for (auto i = children.size(); i > 0; --i)
        children.erase (children.begin() + (std::ptrdiff_t) (i - 1));

    for (const auto& child : configNode)
        addChildItem (child);

    updateLayout();
    updatePlotRefresh();
}

int Container::insertionIndexFor (const juce::ValueTree& directChild) const
{
    // The item index differs from the node index because a group takes as many places as it has
    // child nodes. With the child nodes Label, ItemGroup of 3 and Slider, the Slider is node 2 but
    // item 1 + 3 = 4. A node that is not a direct child has position -1, skips the loop and gives
    // 0.
    const auto position = configNode.indexOf (directChild);
    int index = 0;

    for (int i = 0; i < position; ++i)
    {
        const auto sibling = configNode.getChild (i);
        index += sibling.hasType (IDs::itemGroup) ? sibling.getNumChildren() : 1;
    }

    // The count comes from the nodes, while children holds just the items made so far, so the
    // result is limited to the end of the vector.
    return juce::jmin (index, (int) children.size());
}

GuiItem* Container::insertChildItem (const juce::ValueTree& node, int index)
{
    auto created = builder.createGuiItem (node);
    auto* item = dynamic_cast<GuiItem*> (created.get());

    if (item == nullptr)
        return nullptr;

    // Ownership passes from the builder's pointer to a GuiItem pointer without a gap. When the
    // cast above fails, the object is still owned by created and is deleted on return.
    created.release();
    std::unique_ptr<GuiItem> owned (item);

    content.addAndMakeVisible (item);
    // The item is set up and builds its own subtree before it joins children, so the layout below
    // works on a complete item.
    item->refreshItem();
    item->createSubComponents();

    index = juce::jlimit (0, (int) children.size(), index);
    children.insert (children.begin() + index, std::move (owned));

    updateLayout();
    updatePlotRefresh();
    return item;
}

void Container::addChildItem (const juce::ValueTree& child)
{
    const auto parent = child.getParent();

    if (parent == configNode)
    {
        const auto index = insertionIndexFor (child);

        if (! child.hasType (IDs::itemGroup))
        {
            insertChildItem (child, index);
            return;
        }

        // The helper is stored before the members are made. The raw pointer stays valid when the
        // vector grows, because only the unique_ptr moves and not the helper. The group's
        // properties are applied last, when it has adopted its members.
        auto group = std::make_unique<ItemGroupHelper> (builder, child);
        auto* helper = group.get();
        helper->setOwnerContainer (this);
        itemGroups.push_back (std::move (group));

        for (int i = 0; i < child.getNumChildren(); ++i)
            if (auto* item = insertChildItem (child.getChild (i), index + i))
                helper->adoptItem (*item);

        helper->applyAllProperties();
        return;
    }

    // This handles a node added later to a group that already exists. If the group starts at item
    // 2 and the node is its second child, the item goes to 2 + 1 = 3. A node that is neither a
    // direct child nor a member of a direct group is ignored.
    if (parent.hasType (IDs::itemGroup) && parent.getParent() == configNode)
    {
        const auto index = insertionIndexFor (parent) + parent.indexOf (child);

        if (auto* item = insertChildItem (child, index))
            for (auto& group : itemGroups)
                if (group->getNode() == parent)
                    group->adoptItem (*item);
    }
}

void Container::removeChildItemOf (const juce::ValueTree& node)
{
    for (auto i = children.size(); i > 0; --i)
    {
        // ValueTree's comparison is true only for handles to the same underlying node, so two
        // nodes with equal contents are not confused.
        if (children[i - 1]->getNode() == node)
        {
            children.erase (children.begin() + (std::ptrdiff_t) (i - 1));
            return;
        }
    }
}

void Container::removeChildItem (const juce::ValueTree& child)
{
    if (child.hasType (IDs::itemGroup))
    {
        // The helper is destroyed before the members it ties together. The member nodes are read
        // from the group node itself, so this works even if the group has already been taken out
        // of its parent.
        for (auto i = itemGroups.size(); i > 0; --i)
        {
            if (itemGroups[i - 1]->getNode() == child)
            {
                itemGroups.erase (itemGroups.begin() + (std::ptrdiff_t) (i - 1));
                break;
            }
        }

        for (const auto& member : child)
            removeChildItemOf (member);
    }
    else
    {
        removeChildItemOf (child);
    }

    updateLayout();
    updatePlotRefresh();
}

//==============================================================================
void Container::updateLayout()
{
    // Without children there is nothing to place, so the scroller is hidden and its bounds and the
    // tab bar stay as they were.
    if (children.empty())
    {
        scroller.setVisible (false);
        return;
    }

    // Bringing each child to the front in turn makes the stacking order match the node order, with
    // the last child on top. The argument false keeps the keyboard focus where it is.
    for (auto& child : children)
        child->toFront (false);

    scroller.setVisible (true);
    scroller.backgroundColour = getDecoratorBackgroundColour();
    // JUCE does not paint what lies behind an opaque component, so the scroller may claim this
    // only when its background has full alpha.
    scroller.setOpaque (scroller.backgroundColour.getAlpha() == 0xff);

    if (layout != Layout::tabbed)
        tabBar.reset();

    const auto client = getClientBounds();
    scroller.setBounds (client);

    const bool vertical = scrollMode == scrollVertical || scrollMode == scrollBoth;
    const bool horizontal = scrollMode == scrollHorizontal || scrollMode == scrollBoth;

    if (scroller.isVerticalScrollBarShown() != vertical || scroller.isHorizontalScrollBarShown() != horizontal)
        scroller.setScrollBarsShown (vertical, horizontal);

    // Children live in content's coordinates, so the area starts at (0, 0) and not at the client
    // area's position.
    const juce::Rectangle<int> area (0, 0, client.getWidth(), client.getHeight());

    // Children without width or height are left out, so they cannot stretch the scrollable area.
    // The result is empty when no child has a size.
    auto unionOfChildren = [this] {
        juce::Rectangle<int> all;

        for (auto& child : children)
            if (child->getWidth() > 0 && child->getHeight() > 0)
                all = all.isEmpty() ? child->getBounds() : all.getUnion (child->getBounds());

        return all;
    };

    if (layout == Layout::tabbed)
    {
        content.setBounds (area);
        auto pages = area;

        if (tabBar != nullptr)
        {
            // The bar is rebuilt at each layout, so tabs follow children that were added, removed
            // or renamed. In an area of 400 by 300 with a tab height of 30, the bar takes the top
            // 30 pixels and the pages get the 270 below. The minimum keeps the bar from being
            // taller than the area.
            createTabBar();
            tabBar->setBounds (pages.removeFromTop (juce::jmin (area.getHeight(), tabHeight)));
        }

        for (auto& child : children)
            child->setBounds (pages);
    }
    else if (layout == Layout::flexBox)
    {
        flexBox.items.clear();

        for (auto& child : children)
            flexBox.items.add (child->makeFlexItem());

        // The first pass fits the children to the client area. With scrolling on, the bounds they
        // actually took become the area of a second pass.
        flexBox.performLayout (area.toFloat());

        if (scrollMode != noScroll)
        {
            auto all = unionOfChildren();
            const auto thickness = scroller.getScrollBarThickness();

            // This asks whether the bar is enabled, not whether it is on screen, so its width is
            // set aside even when the content would fit. A union 300 wide with a bar 8 thick
            // leaves 292.
            if (scrollMode == scrollVertical && scroller.isVerticalScrollBarShown())
                all.setWidth (juce::jmax (0, all.getWidth() - thickness));

            if (scrollMode == scrollHorizontal && scroller.isHorizontalScrollBarShown())
                all.setHeight (juce::jmax (0, all.getHeight() - thickness));

            flexBox.performLayout (all.toFloat());
            content.setBounds (all);
        }
        else
        {
            content.setBounds (area);
        }
    }
    else
    {
        for (auto& child : children)
            child->setBounds (child->getPositionIn (area));

        content.setBounds (scrollMode != noScroll ? unionOfChildren() : area);
    }

    // The children have their final bounds only now, so nested containers lay out their own
    // children last.
    for (auto& child : children)
        child->updateLayout();
}

void Container::createTabBar()
{
    tabBar = std::make_unique<juce::TabbedButtonBar> (juce::TabbedButtonBar::TabsAtTop);
    content.addAndMakeVisible (tabBar.get());

    for (int i = 0; i < (int) children.size(); ++i)
    {
        auto& child = children[(size_t) i];
        auto caption = child->getStyleProperty (IDs::tabCaption).toString();

        if (caption.isEmpty())
            caption = child->getStyleProperty (IDs::caption).toString();

        // The number counts from 0, so the first child without a caption is named "Tab 0".
        if (caption.isEmpty())
            caption = "Tab " + juce::String (i);

        const auto colourText = child->getStyleProperty (IDs::tabColour).toString();
        const auto colour =
            colourText.isEmpty() ? juce::Colours::darkgrey : foleys::Stylesheet::parseColour (colourText);
        // The index -1 appends the tab, which keeps tab indices equal to child indices. The
        // selection and the visibility update rely on that.
        tabBar->addTab (caption, colour, -1);
    }

    // The listener joins after the tabs are in, since adding the first tab already selects it. The
    // stored index is then set without a notification, so rebuilding the bar does not count as a
    // choice by the user.
    tabBar->addChangeListener (this);
    tabBar->setCurrentTabIndex ((int) tabSelected.getValue(), false);
    updateTabVisibility();
}

void Container::updateTabVisibility()
{
    const auto selected = (int) tabSelected.getValue();

    // An index outside the children, such as -1, hides all of them.
    for (int i = 0; i < (int) children.size(); ++i)
        children[(size_t) i]->setVisible (i == selected);
}

void Container::updatePlotRefresh()
{
    // The list is rebuilt from the direct children, so plots inside a nested container are left to
    // that container's own timer. The timer runs only while there is a plot to watch.
    stopTimer();
    plotChildren.clear();

    for (auto& child : children)
        if (dynamic_cast<foleys::PlotComponent*> (child->getWrappedComponent()) != nullptr)
            plotChildren.add (child.get());

    if (! plotChildren.isEmpty() && repaintHz > 0)
        startTimerHz (repaintHz);
}

void Container::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Writing the value also writes the property it is bound to. The visibility is updated here as
    // well, because JUCE may deliver a value's change to its listeners later.
    tabSelected = tabBar != nullptr ? tabBar->getCurrentTabIndex() : 0;
    updateTabVisibility();
}

void Container::valueChanged (juce::Value& value)
{
    if (! value.refersToSameSourceAs (tabSelected))
        return;

    // A change of the selected tab shows its child in every display mode: a flex box or a
    // free layout bound to a "tab-selected" property shows one child at a time as well.
    // Binding the property again is no change: outside tabs, the children keep what the
    // display mode gave them.
    if (rebindingTabSelected && layout != Layout::tabbed)
        return;

    updateTabVisibility();
}

void Container::timerCallback()
{
    for (auto& child : plotChildren)
    {
        // The references are weak, so a child deleted since the list was made reads as null and is
        // skipped. One plot with new data is enough to repaint the whole content, hence the early
        // return.
        if (auto* item = child.get())
        {
            if (auto* plot = dynamic_cast<foleys::PlotComponent*> (item->getWrappedComponent());
                plot != nullptr && plot->needsUpdate())
            {
                content.repaint();
                return;
            }
        }
    }
}

//==============================================================================
foleys::GuiItem* Container::findGuiItemWithId (const juce::String& id)
{
    if (configNode.getProperty (IDs::id).toString() == id)
        return this;

    // Children are searched in depth before this container's own groups, so an item nested in a
    // child wins over a group with the same id.
    for (auto& child : children)
        if (auto* found = child->findGuiItemWithId (id))
            return found;

    for (auto& group : itemGroups)
        if (group->getNode().getProperty (IDs::id).toString() == id)
            return group.get();

    return nullptr;
}

foleys::GuiItem* Container::findGuiItemOfType (const juce::Identifier& type)
{
    if (configNode.getType() == type)
        return this;

    // Groups are not searched here, unlike in the other find methods, so the result is this
    // container or an item below it.
    for (auto& child : children)
        if (auto* found = child->findGuiItemOfType (type))
            return found;

    return nullptr;
}

foleys::GuiItem* Container::findGuiItem (const juce::ValueTree& node)
{
    if (configNode == node)
        return this;

    for (auto& child : children)
        if (auto* found = child->findGuiItem (node))
            return found;

    for (auto& group : itemGroups)
        if (group->getNode() == node)
            return group.get();

    return nullptr;
}

foleys::GuiItem* Container::findGuiItemWithProperty (const juce::Identifier& property, const juce::var& value)
{
    // The property has to be present: a missing one reads as void and would otherwise match a
    // search for a void value.
    if (configNode.hasProperty (property) && configNode.getProperty (property) == value)
        return this;

    for (auto& child : children)
        if (auto* found = child->findGuiItemWithProperty (property, value))
            return found;

    for (auto& group : itemGroups)
        if (group->getNode().hasProperty (property) && group->getNode().getProperty (property) == value)
            return group.get();

    return nullptr;
}

void Container::setEditMode (bool shouldEdit)
{
    for (auto& child : children)
        child->setEditMode (shouldEdit);

    // The argument false limits the listener to mouse events on content itself, so clicks on the
    // children do not arrive here through it.
    if (shouldEdit)
        content.addMouseListener (this, false);
    else
        content.removeMouseListener (this);

    GuiItem::setEditMode (shouldEdit);
}

// The root item has no container around it to be dragged in.
bool Container::isDraggable() const { return configNode != builder.getGuiRootNode(); }

void Container::prepareForRemoval()
{
    GuiItem::prepareForRemoval();

    for (auto& child : children)
        child->prepareForRemoval();
}

juce::Array<AssetPtr> Container::getAssets (bool includeChildren) const
{
    auto assets = GuiItem::getAssets (includeChildren);

    if (includeChildren)
        for (auto& child : children)
            assets.addArray (child->getAssets (true));

    return assets;
}

void Container::resized()
{
    GuiItem::resized();
    updateLayout();
}

} // namespace Quorvex::TheOrlith
