#pragma once

#include "canvas/core/GuiItem.h"

#include <memory>
#include <vector>

namespace Quorvex::TheOrlith
{

class ItemGroupHelper;

/** The item that holds other items: one child item per child node of its node, kept in
    node order, where an "ItemGroup" child contributes the items of its own children at its
    place (and an ItemGroupHelper that ties them together).

    Layout by "display":
    - "contents" (the default for any other text): each child at its "pos-x", "pos-y",
      "pos-width", "pos-height" inside the client area (numbers, or percentages of the
      client's width or height);
    - "flexbox": a juce::FlexBox from "flex-direction", "flex-wrap", "flex-align-content",
      "flex-align-items", "flex-justify-content" and the children's flex settings;
    - "tabbed": one tab per child (named by "tab-caption", "caption" or "Tab <n>"); the tab
      bar of "tab-height" pixels shows the child whose index "tab-selected" (a property
      path) holds.
    "scroll-mode" ("no-scroll", "scroll-horizontal", "scroll-vertical", "scroll") lets the
    content scroll. Children that wrap a plot component are repainted "repaint-hz" times a
    second while one of them has new data. Message thread only.
*/
class Container : public GuiItem,
                  private juce::Value::Listener,
                  private juce::ChangeListener,
                  private juce::Timer,
                  private juce::ComponentListener
{
public:
    enum class Layout
    {
        contents = 0,
        flexBox = 1,
        tabbed = 2
    };
    enum ScrollMode
    {
        noScroll = 0,
        scrollHorizontal = 1,
        scrollVertical = 2,
        scrollBoth = 3
    };

    /** The viewport that shows the container's content; it paints the container's
        decoration lined up with the container. */
    class Scroller : public juce::Viewport
    {
    public:
        explicit Scroller (Container& owner);
        void paint (juce::Graphics& g) override;

        juce::Colour backgroundColour;

    private:
        Container& owner;
    };

    Container (CanvasBuilder& builder, juce::ValueTree node);
    ~Container() override;

    juce::Component* getWrappedComponent() override { return nullptr; }
    void updateSettings() override;
    void updateColours() override;
    foleys::GuiItem* findGuiItemWithId (const juce::String& id) override;
    foleys::GuiItem* findGuiItemOfType (const juce::Identifier& type) override;
    bool isContainer() const override { return true; }
    void createSubComponents() override;
    void addChildItem (const juce::ValueTree& child) override;
    void removeChildItem (const juce::ValueTree& child) override;
    void updateLayout() override;
    foleys::GuiItem* findGuiItem (const juce::ValueTree& node) override;
    foleys::GuiItem* findGuiItemWithProperty (const juce::Identifier& property, const juce::var& value) override;
    void setEditMode (bool shouldEdit) override;
    bool isDraggable() const override;
    void prepareForRemoval() override;
    juce::Array<AssetPtr> getAssets (bool includeChildren) const override;
    void resized() override;

    /** Makes the item of a node and inserts it at the index (clamped); null when the
        builder makes none. */
    GuiItem* insertChildItem (const juce::ValueTree& node, int index);

    Layout getLayout() const noexcept { return layout; }
    int getScrollMode() const noexcept { return scrollMode; }
    int getTabHeight() const noexcept { return tabHeight; }
    int getRepaintHz() const noexcept { return repaintHz; }
    int getNumChildItems() const noexcept { return (int) children.size(); }
    GuiItem* getChildItem (int index) const;
    juce::TabbedButtonBar* getTabBar() const noexcept { return tabBar.get(); }
    juce::Value& getTabSelectedValue() noexcept { return tabSelected; }
    const std::vector<std::unique_ptr<ItemGroupHelper>>& getItemGroups() const noexcept { return itemGroups; }
    juce::Component& getContent() noexcept { return content; }
    Scroller& getScroller() noexcept { return scroller; }
    bool isPlotRefreshRunning() const { return isTimerRunning(); }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void valueChanged (juce::Value& value) override;
    void timerCallback() override;

    int insertionIndexFor (const juce::ValueTree& directChild) const;
    void createTabBar();
    void updateTabVisibility();
    void updatePlotRefresh();
    void removeChildItemOf (const juce::ValueTree& node);

    std::vector<std::unique_ptr<ItemGroupHelper>> itemGroups;
    juce::Value tabSelected;
    bool rebindingTabSelected = false;
    int tabHeight = 30;
    int repaintHz = 30;
    Layout layout = Layout::flexBox;
    juce::FlexBox flexBox;
    int scrollMode = noScroll;
    juce::Component content;
    Scroller scroller { *this };
    std::unique_ptr<juce::TabbedButtonBar> tabBar;
    std::vector<std::unique_ptr<GuiItem>> children;
    juce::Array<juce::WeakReference<foleys::GuiItem>> plotChildren;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Container)
};

} // namespace Quorvex::TheOrlith
