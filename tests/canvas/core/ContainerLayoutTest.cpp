/*
 * Checks how a root Container turns the properties of its View node into child bounds, visibility,
 * tabs, scrolling and a repaint rate. A test describes the tree with item() and root(), calls
 * build() to make the live items, then reads the result through rootContainer(), boundsOf() and
 * childOrder(). The juce::ValueTree handles share their nodes with the tree in the state, so a
 * test can keep one, find its item by it, and change it after build() to see the container follow.
 * Child bounds are relative to the container's content component, not to the outer edge of the
 * View.
 */
#include "canvas/core/Container.h"
#include "canvas/core/ItemGroupHelper.h"

#include "support/CanvasTestSupport.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace Quorvex::TheOrlith;
using namespace QeltaTest;

namespace
{
    // root() has to run before build(), because it puts the tree into the state; the helpers below
    // it look at built items and need build() to have run.
    struct LayoutFixture : CanvasFixtureBase, ::testing::Test
    {
        /** A GUI whose View (800 x 600, no decoration) holds the given children. */
        juce::ValueTree root (const juce::NamedValueSet& viewProperties, std::initializer_list<juce::ValueTree> children)
        {
            auto tree = state.createDefaultGuiTree();
            auto v = tree.getChildWithName ("View");
            v.setProperty ("width", 800, nullptr);
            v.setProperty ("height", 600, nullptr);

            // Applied after the default size, so a test can override width and height as well as
            // add settings.
            for (const auto& p : viewProperties)
                v.setProperty (p.name, p.value, nullptr);

            // The children must not have a parent yet: JUCE allows a node one parent, which is why
            // the looping tests make new items for each case.
            for (auto child : children)
                v.appendChild (child, nullptr);

            // Assigning a juce::ValueTree shares the node instead of copying it, so the returned v
            // is still the View inside the stored tree.
            state.getGuiTree() = tree;
            return v;
        }

        // The cast result is dereferenced unchecked, so the built root item must be a Container.
        Container& rootContainer() { return *dynamic_cast<Container*> (builder->getRootItem()); }

        juce::Rectangle<int> boundsOf (const juce::ValueTree& node) { return itemFor (node)->getBounds(); }

        // Reads the order from the live child items and not from the tree, so it shows where the
        // container really put them.
        juce::StringArray childOrder()
        {
            juce::StringArray ids;
            auto& container = rootContainer();

            for (int i = 0; i < container.getNumChildItems(); ++i)
                ids.add (container.getChildItem (i)->getNode().getProperty ("id").toString());

            return ids;
        }
    };

    // The extra properties are set after the id, so an "id" among them would replace the first
    // argument.
    juce::ValueTree item (const juce::String& id, const juce::NamedValueSet& properties = {})
    {
        juce::ValueTree node ("Image", { { "id", id } });

        for (const auto& p : properties)
            node.setProperty (p.name, p.value, nullptr);

        return node;
    }
}

TEST_F (LayoutFixture, FlexLayoutsByTheContainersSettings)
{
    struct Case { juce::NamedValueSet settings; juce::Rectangle<int> first, second; };

    // Two equal children share the 800 x 600 area: a row gives 800 / 2 = 400 wide each, a column
    // 600 / 2 = 300 high each. Padding 10 leaves 780 x 580, hence 390 x 580, and x still starts at
    // 0 because the padding lies outside the content.
    const Case cases[] =
    {
        { { { "display", "flexbox" } },                                   { 0, 0, 400, 600 }, { 400, 0, 400, 600 } },
        { { { "display", "flexbox" }, { "flex-direction", "column" } },   { 0, 0, 800, 300 }, { 0, 300, 800, 300 } },
        { { { "display", "flexbox" }, { "flex-direction", "row-reverse" } }, { 400, 0, 400, 600 }, { 0, 0, 400, 600 } },
        { { { "display", "flexbox" }, { "padding", 10 } },                { 0, 0, 390, 580 }, { 390, 0, 390, 580 } },
    };

    for (const auto& c : cases)
    {
        auto a = item ("a"), b = item ("b");
        root (c.settings, { a, b });
        build();
        EXPECT_EQ (boundsOf (a), c.first);
        EXPECT_EQ (boundsOf (b), c.second);
    }

    // Fixed sizes and growth.
    auto fixed = item ("fixed", { { "flex-grow", 0 }, { "min-width", 100 }, { "max-width", 100 } });
    // The fixed item is held at 100 by equal minimum and maximum, so this one takes the remaining
    // 800 - 100 = 700 and starts at x = 100. No free space is left for the "end" justification to
    // shift anything.
    auto grows = item ("grows", { { "flex-grow", 3 } });
    root ({ { "display", "flexbox" }, { "flex-justify-content", "end" } }, { fixed, grows });
    build();
    EXPECT_EQ (boundsOf (fixed).getWidth(), 100);
    EXPECT_EQ (boundsOf (grows), juce::Rectangle<int> (100, 0, 700, 600));
}

TEST_F (LayoutFixture, ContentsPlacesChildrenByPositionsAndPercentages)
{
    struct Case { juce::NamedValueSet position; juce::Rectangle<int> expected; };

    // Percentages refer to the 800 x 600 area: x is 50% of 800 = 400, y 25% of 600 = 150, width
    // 10% of 800 = 80, height 50% of 600 = 300. A number written as text counts as pixels, a
    // missing position is 0 and a missing size is 100.
    const Case cases[] =
    {
        { { { "pos-x", 10 }, { "pos-y", 20 }, { "pos-width", 30 }, { "pos-height", 40 } },   { 10, 20, 30, 40 } },
        { { { "pos-x", "50%" }, { "pos-y", "25%" }, { "pos-width", "10%" }, { "pos-height", "50%" } }, { 400, 150, 80, 300 } },
        { { { "pos-x", "5" } },                                                                { 5, 0, 100, 100 } },
        { {},                                                                                   { 0, 0, 100, 100 } },
    };

    for (const auto& c : cases)
    {
        auto node = item ("x", c.position);
        root ({ { "display", "contents" } }, { node });
        build();
        EXPECT_EQ (boundsOf (node), c.expected);
    }

    // The client area starts inside the decoration.
    auto node = item ("x", { { "pos-x", 10 }, { "pos-y", 10 }, { "pos-width", 50 }, { "pos-height", 50 } });
    // Padding and border add up to 20 + 5 = 25 on each side, so the scroller measures 800 - 50 =
    // 750 by 600 - 50 = 550.
    root ({ { "display", "contents" }, { "padding", 20 }, { "border", 5 } }, { node });
    build();
    EXPECT_EQ (rootContainer().getScroller().getBounds(), juce::Rectangle<int> (25, 25, 750, 550));
    EXPECT_EQ (boundsOf (node), juce::Rectangle<int> (10, 10, 50, 50)) << "inside the content component";
}

TEST_F (LayoutFixture, ItemGroupsFlattenIntoTheirContainer)
{
    auto a = item ("A"), b = item ("B"), g1 = item ("G1"), g2 = item ("G2");
    juce::ValueTree group ("ItemGroup", { { "id", "G" } });
    group.appendChild (g1, nullptr);
    group.appendChild (g2, nullptr);
    // The group stands between A and B in the tree, so its members must appear at that place, with
    // no entry for the group itself.
    root ({ { "display", "contents" } }, { a, group, b });
    build();

    EXPECT_EQ (childOrder(), juce::StringArray ({ "A", "G1", "G2", "B" }));
    ASSERT_EQ (rootContainer().getItemGroups().size(), 1u);
    // A plain pointer into the container's list, good as long as the group stays in the View.
    auto* helper = rootContainer().getItemGroups()[0].get();
    EXPECT_EQ (helper->getMembers().size(), 2);
    EXPECT_EQ (itemFor (g1)->getItemGroup(), helper);

    // A child added to the group lands right after the group's items.
    auto g3 = item ("G3");
    group.appendChild (g3, nullptr);
    EXPECT_EQ (childOrder(), juce::StringArray ({ "A", "G1", "G2", "G3", "B" }));
    EXPECT_EQ (itemFor (g3)->getItemGroup(), helper);

    // Removing B lays the rest out; removing the group removes its items and helper.
    view().removeChild (b, nullptr);
    EXPECT_EQ (childOrder(), juce::StringArray ({ "A", "G1", "G2", "G3" }));
    // The container drops the helper together with the group, so the helper pointer must not be
    // used from here on.
    view().removeChild (group, nullptr);
    EXPECT_EQ (childOrder(), juce::StringArray ({ "A" }));
    EXPECT_TRUE (rootContainer().getItemGroups().empty());

    // The group gave itself and its members one identifier.
    EXPECT_EQ (group.getProperty ("itemGroupIdentifier").toString().length(), 32);
    // The handles keep both nodes alive after their removal from the View, so the identifiers can
    // still be read.
    EXPECT_EQ (g1.getProperty ("itemGroupIdentifier"), group.getProperty ("itemGroupIdentifier"));
}

TEST_F (LayoutFixture, TabsShowTheSelectedChild)
{
    auto one = item ("one", { { "tab-caption", "First" } }), two = item ("two"), three = item ("three");
    root ({ { "display", "tabbed" }, { "tab-selected", "tabs:selected" }, { "tab-height", "" } }, { one, two, three });
    // Set before build(), so the first layout already finds a selection; index 1 is the second
    // child.
    state.getPropertyAsValue ("tabs:selected") = 1;
    build();

    auto& container = rootContainer();
    ASSERT_NE (container.getTabBar(), nullptr);
    EXPECT_EQ (container.getTabHeight(), 30);
    // A child without a caption is named after its zero-based index, so the second one becomes
    // "Tab 1".
    EXPECT_EQ (container.getTabBar()->getTabNames(), juce::StringArray ({ "First", "Tab 1", "Tab 2" }));
    EXPECT_FALSE (itemFor (one)->isVisible());
    EXPECT_TRUE (itemFor (two)->isVisible());
    EXPECT_FALSE (itemFor (three)->isVisible());
    // The page lies below the 30 pixel tab bar, which leaves 600 - 30 = 570 of the height.
    EXPECT_EQ (boundsOf (two), juce::Rectangle<int> (0, 30, 800, 570));

    container.getTabBar()->setCurrentTabIndex (2);
    // The new index may reach the property through the message loop, so the test waits for it; the
    // check after it reports a wait that ran out.
    pumpMessagesUntil ([&] { return (int) state.getPropertyAsValue ("tabs:selected").getValue() == 2; });
    EXPECT_EQ ((int) state.getPropertyAsValue ("tabs:selected").getValue(), 2) << "clicking a tab writes the property";
    EXPECT_TRUE (itemFor (three)->isVisible());

    // Back to a flex box: no tab bar, every page visible again.
    view().setProperty ("display", "flexbox", nullptr);
    EXPECT_EQ (container.getTabBar(), nullptr);
    EXPECT_TRUE (itemFor (one)->isVisible());
    EXPECT_TRUE (itemFor (two)->isVisible());

    // The selected tab still picks the one child shown, whatever the display mode.
    for (auto display : { "flexbox", "contents" })
    {
        view().setProperty ("display", display, nullptr);
        // On the second pass the property already holds 1. Going through 0 first makes the write
        // of 1 a real change.
        state.getPropertyAsValue ("tabs:selected") = 0;
        state.getPropertyAsValue ("tabs:selected") = 1;
        pumpMessagesUntil ([&] { return ! itemFor (one)->isVisible(); });
        EXPECT_FALSE (itemFor (one)->isVisible()) << display;
        EXPECT_TRUE (itemFor (two)->isVisible()) << display;
        EXPECT_FALSE (itemFor (three)->isVisible()) << display;
    }
}

TEST_F (LayoutFixture, ScrollingFlexContentShrinksByTheScrollBar)
{
    // Equal minimum and maximum keep the item at 900, taller than the 600 high View, so it has to
    // scroll instead of shrink.
    auto tall = item ("tall", { { "flex-grow", 0 }, { "min-height", 900 }, { "max-height", 900 } });
    root ({ { "display", "flexbox" }, { "flex-direction", "column" }, { "scroll-mode", "scroll-vertical" } }, { tall });
    build();

    auto& container = rootContainer();
    EXPECT_EQ (container.getScrollMode(), Container::scrollVertical);
    EXPECT_TRUE (container.getScroller().isVerticalScrollBarShown());
    EXPECT_EQ (boundsOf (tall).getHeight(), 900);
    // The thickness is read from the scroller, so the check holds for whatever width the look
    // gives the bar.
    EXPECT_EQ (boundsOf (tall).getWidth(), 800 - container.getScroller().getScrollBarThickness());
}

TEST_F (LayoutFixture, RepaintRateAndWrongTexts)
{
    // Unknown texts must fall back and not fail: the layout to contents, the rate to 0 and the
    // scroll mode to none.
    root ({ { "display", "nonsense" }, { "repaint-hz", "abc" }, { "scroll-mode", "sideways" } }, { item ("a") });
    build();
    auto& container = rootContainer();
    EXPECT_EQ (container.getLayout(), Container::Layout::contents);
    EXPECT_EQ (container.getRepaintHz(), 0);
    EXPECT_EQ (container.getScrollMode(), Container::noScroll);
    EXPECT_FALSE (container.isPlotRefreshRunning()) << "no plot children";

    // The rate is the number as written: no upper limit, and an empty text keeps it.
    for (auto [text, rate] : { std::pair<const char*, int> { "240", 240 }, { "60 Hz", 60 }, { "", 60 }, { "0", 0 } })
    {
        // The rows run on one container, so each starts from the rate the row before it left;
        // their order matters. "60 Hz" counts as its leading number, 60.
        view().setProperty ("repaint-hz", text, nullptr);
        EXPECT_EQ (container.getRepaintHz(), rate) << text;
    }
}
