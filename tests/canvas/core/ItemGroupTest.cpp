/*
 * Checks how item groups act on the node tree: the identifiers they share out, the children they
 * build, the entries they offer for editing and the members they track. A test makes its nodes,
 * puts them under the View with view() and then calls build(), in that order. ValueTree handles
 * share their node, so what the builder or a helper writes shows in the test's own variables.
 */
#include "canvas/core/Container.h"
#include "canvas/core/FontInfo.h"
#include "canvas/core/ItemGroupHelper.h"

#include "support/CanvasTestSupport.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace Quorvex::TheOrlith;
using namespace QeltaTest;

namespace
{
    struct GroupFixture : CanvasFixtureBase, ::testing::Test
    {
        // The children are appended by handle, not copied, so a test can go on reading and
        // changing them after build(); the returned View is the node now in the state's tree.
        juce::ValueTree view (std::initializer_list<juce::ValueTree> children)
        {
            auto tree = state.createDefaultGuiTree();
            auto v = tree.getChildWithName ("View");

            for (auto child : children)
                v.appendChild (child, nullptr);

            state.getGuiTree() = tree;
            return v;
        }

        ItemGroupHelper* helperFor (const juce::ValueTree& group)
        {
            // The cast gives null for an item of another type as well as for a null result.
            return dynamic_cast<ItemGroupHelper*> (builder->findGuiItem (group));
        }
    };

    juce::ValueTree withId (const juce::String& type, const juce::String& identifier)
    {
        juce::ValueTree node (type);

        // Without an identifier the property is left out altogether, not set to an empty text.
        if (identifier.isNotEmpty())
            node.setProperty ("itemGroupIdentifier", identifier, nullptr);

        return node;
    }
}

TEST_F (GroupFixture, IdentifiersAreUniqueToTheGroup)
{
    // The group's own identifier is taken by an item outside: its first unique child's wins.
    auto outsider = withId ("Image", "taken");
    // `first` clashes with `outsider` and `second` does not, so "mine" is the first child
    // identifier that is free; `first` and the group are both rewritten to it.
    auto first = withId ("Image", "taken"), second = withId ("Image", "mine");
    juce::ValueTree group ("ItemGroup", { { "itemGroupIdentifier", "taken" } });
    group.appendChild (first, nullptr);
    group.appendChild (second, nullptr);

    // A fresh group: a new identifier everywhere, and as the group's Uuid.
    auto a = withId ("Image", {}), b = withId ("Image", {});
    juce::ValueTree fresh ("ItemGroup");
    fresh.appendChild (a, nullptr);
    fresh.appendChild (b, nullptr);

    juce::ValueTree empty ("ItemGroup");
    view ({ outsider, group, fresh, empty });
    build();

    EXPECT_EQ (group.getProperty ("itemGroupIdentifier").toString(), "mine");
    EXPECT_EQ (first.getProperty ("itemGroupIdentifier").toString(), "mine");
    EXPECT_EQ (outsider.getProperty ("itemGroupIdentifier").toString(), "taken");

    // A juce::Uuid written as text has 32 hex digits without dashes.
    const auto id = fresh.getProperty ("itemGroupIdentifier").toString();
    EXPECT_EQ (id.length(), 32);
    EXPECT_EQ (a.getProperty ("itemGroupIdentifier").toString(), id);
    EXPECT_EQ (b.getProperty ("itemGroupIdentifier").toString(), id);
    EXPECT_EQ (fresh.getProperty ("Uuid").toString().length(), 32);

    EXPECT_FALSE (empty.hasProperty ("itemGroupIdentifier")) << "an empty group without identifier keeps none";

    // ValueTree equality means the same node, so this fixes both the nodes and their order. The
    // group carries "mine" as well, yet is not in the result.
    EXPECT_EQ (ItemGroups::findGroupNodes (state, "mine"), juce::Array<juce::ValueTree> ({ first, second }));
    EXPECT_TRUE (ItemGroups::findGroupNodes (state, {}).isEmpty());
}

TEST_F (GroupFixture, ListGroupsRebuildTheirChildrenForTheListType)
{
    juce::ValueTree label ("NameLabel", { { "pos-x", 10 }, { "pos-y", 20 }, { "pos-width", 100 }, { "pos-height", 30 } });
    juce::ValueTree group ("ItemGroup", { { "customNodeName", "List" }, { "parameter", "mode" } });
    group.appendChild (label, nullptr);
    group.appendChild (juce::ValueTree ("Slider"), nullptr);
    view ({ group });
    build();

    // The children are rebuilt through the message loop, so the test pumps messages until the List
    // is there.
    group.setProperty ("ShowAsButtonList", 0, nullptr);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return group.getChildWithName ("List").isValid(); }));
    // The Slider gives way to the List while the label node itself stays first.
    EXPECT_EQ (group.getNumChildren(), 2);
    EXPECT_EQ (group.getChild (0), label);
    const auto list = group.getChildWithName ("List");
    EXPECT_EQ (list.getProperty ("parameter").toString(), "mode");
    // The list goes below the label and takes over its x, width and height: y = 20 + 30 + a gap of
    // 5 = 55.
    EXPECT_EQ (juce::Rectangle<int> ((int) list.getProperty ("pos-x"), (int) list.getProperty ("pos-y"),
                                     (int) list.getProperty ("pos-width"), (int) list.getProperty ("pos-height")),
               juce::Rectangle<int> (10, 55, 100, 30));
    EXPECT_NE (itemFor (list), nullptr) << "the container made the new child's item";

    // For value 1 neither a Slider nor a List child is left; the label alone survives the rebuild.
    group.setProperty ("ShowAsButtonList", 1, nullptr);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return group.getNumChildren() == 1; }));
    EXPECT_EQ (group.getChild (0), label);

    // The inspector's list type entry and its menu.
    auto entries = helperFor (group)->getSettableProperties();
    auto found = std::find_if (entries.begin(), entries.end(), [] (const auto& e) { return e.name.toString() == "ShowAsButtonList"; });
    ASSERT_NE (found, entries.end());
    juce::ComboBox combo;
    found->menuCreator (combo);
    EXPECT_EQ (combo.getNumItems(), 4);
    EXPECT_EQ (combo.getItemText (3), "Stepped Knob / Slider");
    // A ComboBox item id must not be 0, so it cannot equal a value that starts there: the fourth
    // item, index 3, has id 4, and "ID_4" leads back to the value 3.
    EXPECT_EQ (combo.getProperties()["ID_4"].toString(), "3");
}

TEST_F (GroupFixture, InOutLinkButtonAndPresetWarningEntries)
{
    juce::ValueTree input ("ItemGroup", { { "parameter", "InputGain" } });
    juce::ValueTree output ("Slider", { { "parameter", "OutputGain" } });
    juce::ValueTree presets ("ItemGroup");
    presets.appendChild (juce::ValueTree ("PresetMenuV2"), nullptr);
    auto v = view ({ input, output, presets });
    build();

    auto entries = helperFor (input)->getSettableProperties();
    auto link = std::find_if (entries.begin(), entries.end(), [] (const auto& e) { return e.name.toString() == "InputGainLink"; });
    ASSERT_NE (link, entries.end());

    link->onChange (true);
    link->onChange (true);
    int buttons = 0;

    // The button is expected among the View's direct children, beside the group it was switched on
    // from.
    for (const auto& child : v)
        buttons += child.hasType ("InOutGainLinkButton") ? 1 : 0;

    EXPECT_EQ (buttons, 1) << "switched on twice gives one button";
    link->onChange (false);
    EXPECT_FALSE (state.findNodeWithType ("InOutGainLinkButton").isValid());

    auto presetEntries = helperFor (presets)->getSettableProperties();
    EXPECT_TRUE (std::any_of (presetEntries.begin(), presetEntries.end(),
                              [] (const auto& e) { return e.name.toString() == "ShowLoadPresetWarning" && (bool) e.defaultValue; }));

    // The menu sits two levels down, group > View > menu, so a search through all descendants
    // would give the wrong answer.
    juce::ValueTree nested ("View");
    nested.appendChild (juce::ValueTree ("PresetMenuV2"), nullptr);
    juce::ValueTree grandparent ("ItemGroup");
    grandparent.appendChild (nested, nullptr);
    EXPECT_FALSE (isPresetMenuGroup (grandparent)) << "a grandchild does not count";
    EXPECT_FALSE (isPresetMenuGroup (juce::ValueTree ("PresetMenuV2")));
}

TEST_F (GroupFixture, DeletedMembersLeaveTheirGroup)
{
    juce::ValueTree member ("Image"), other ("Image");
    juce::ValueTree group ("ItemGroup", { { "EnableCtrlParam", "bypass" }, { "VisibleSettings", "On" } });
    group.appendChild (member, nullptr);
    group.appendChild (other, nullptr);
    auto v = view ({ group });
    build();

    auto* helper = helperFor (group);
    ASSERT_NE (helper, nullptr);
    EXPECT_EQ (helper->getMembers().size(), 2);
    EXPECT_FALSE (itemFor (member)->isEnabled()) << "bypass is off, so the group is disabled";

    // No rebuild or message pumping lies between the removal and the count, so the helper has to
    // drop the member as soon as the tree changes.
    group.removeChild (member, nullptr);
    EXPECT_EQ (helper->getMembers().size(), 1);
    // The remaining member keeps the group's disabled state when its neighbour goes.
    EXPECT_FALSE (itemFor (other)->isEnabled());
}

TEST (ItemGroups, ContainsAnyNodeTellsWhetherAListHoldsOneOfTheNodes)
{
    // createCopy() makes a separate node with equal content, so `copyOfA` is not equal to `a`
    // under ValueTree's ==.
    const juce::ValueTree a ("Slider"), b ("NameLabel"), c ("ValueBox"), copyOfA = a.createCopy();

    // Cases: (list, nodes, expected), nodes compared by identity, not by content.
    const struct
    {
        juce::Array<juce::ValueTree> list, nodes;
        bool expected;
    } cases[] = { { { a, b }, { c, b }, true },
                  { { a, b }, { c }, false },
                  { { a }, { copyOfA }, false },
                  { {}, { a }, false },
                  { { a }, {}, false } };

    for (const auto& entry : cases)
        EXPECT_EQ (ItemGroups::containsAnyNode (entry.list, entry.nodes), entry.expected);
}
