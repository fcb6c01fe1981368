/*
 * Drives the edit mode of canvas items with made-up mouse events and checks the selection,
 * outlines, drag behaviour, property lists and style copying that result. The fixture builds a
 * View with a group of three items and one single item and switches edit mode on; click() then
 * sends a press and a release straight to an item. The selection lives in the builder, so steps
 * within a test build on each other and their order matters. Nodes appended to the View after
 * build() get their items without another build.
 */
#include "canvas/core/ItemGroupHelper.h"
#include "canvas/core/TheVelmoraLookAndFeel.h"

#include "support/CanvasTestSupport.h"
#include "support/MessageLoop.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

using namespace Quorvex::TheOrlith;
using namespace QeltaTest;

namespace
{
    constexpr int shift = juce::ModifierKeys::shiftModifier;
    constexpr int command = juce::ModifierKeys::commandModifier;
    constexpr int left = juce::ModifierKeys::leftButtonModifier;

    // Takes the modifiers as an int, so tests can combine the constants above with a plain "or".
    juce::MouseEvent eventFor (juce::Component& component, int mods, bool dragged = false)
    {
        return QeltaTest::mouseEventFor (component, juce::ModifierKeys (mods), dragged);
    }

    /** Three grouped items and one ungrouped one, in edit mode. */
    struct EditingFixture : CanvasFixtureBase, ::testing::Test
    {
        EditingFixture()
        {
            auto tree = state.createDefaultGuiTree();
            auto v = tree.getChildWithName ("View");
            // The group and its members carry the same identifier from the start, so the tests
            // know which items belong together.
            group = juce::ValueTree ("ItemGroup", { { "itemGroupIdentifier", "grp" } });

            // Written through pointers, so the members a, b and c are handles to the very nodes
            // placed in the tree, and itemFor() can find their items.
            for (auto* node : { &a, &b, &c })
            {
                *node = juce::ValueTree ("Image", { { "itemGroupIdentifier", "grp" }, { "pos-width", 50 }, { "pos-height", 50 } });
                group.appendChild (*node, nullptr);
            }

            single = juce::ValueTree ("Image", { { "pos-x", 100 }, { "pos-width", 50 }, { "pos-height", 50 } });
            v.setProperty ("display", "contents", nullptr);
            v.appendChild (group, nullptr);
            v.appendChild (single, nullptr);
            state.getGuiTree() = tree;
            build();
            // Switched on after build(), once the items exist.
            builder->setEditMode (true);
        }

        // Adds the left button to both events. The drag flag goes to the release alone and no
        // mouseDrag() is sent, so it tests what mouseUp() does with it.
        void click (const juce::ValueTree& node, int mods, bool drag = false)
        {
            auto* item = itemFor (node);
            item->mouseDown (eventFor (*item, mods | left));
            item->mouseUp (eventFor (*item, mods | left, drag));
        }

        juce::Array<juce::ValueTree> selection() { return builder->getSelectedNodes(); }

        // Paints just the item's overlay into a cleared image and samples the left edge at half
        // height, for a 50 x 50 item the pixel (0, 25). A transparent result means no outline was
        // drawn there.
        juce::Colour outlineOf (const juce::ValueTree& node)
        {
            auto* item = itemFor (node);
            juce::Image image (juce::Image::ARGB, item->getWidth(), item->getHeight(), true);
            juce::Graphics g (image);
            item->paintOverChildren (g);
            return image.getPixelAt (0, item->getHeight() / 2);
        }

        juce::ValueTree group, a, b, c, single;
    };
}

TEST_F (EditingFixture, GroupAwareSelection)
{
    click (b, 0);
    EXPECT_EQ (selection(), juce::Array<juce::ValueTree> ({ a, b, c })) << "a click selects the whole group";
    EXPECT_TRUE (outlineOf (a).isTransparent()) << "no outline inside a fully selected group";

    // Command bypasses the group and narrows the selection to the clicked item, which then gets
    // its own outline and resize border.
    click (b, command);
    EXPECT_EQ (selection(), juce::Array<juce::ValueTree> ({ b }));
    EXPECT_EQ (outlineOf (b), juce::Colour (0xffadd8e6));
    EXPECT_TRUE (itemFor (b)->isResizable());

    // Starts from b alone: b keeps its place and the missing members a and c are appended.
    click (a, shift);
    EXPECT_EQ (selection(), juce::Array<juce::ValueTree> ({ b, a, c })) << "shift adds the rest of the group";

    // The click before completed the group, so the same click now takes all three out.
    click (a, shift);
    EXPECT_TRUE (selection().isEmpty()) << "shift again on a fully selected group removes it";

    // Selects the group node next to its member, to show that the first click clears both while
    // the second brings back a alone.
    builder->setSelectedNodes ({ a, group });
    click (a, shift | command);
    EXPECT_TRUE (selection().isEmpty()) << "shift and command remove the node and its ItemGroup parent";
    click (a, shift | command);
    EXPECT_EQ (selection(), juce::Array<juce::ValueTree> ({ a }));
}

TEST_F (EditingFixture, MultiSelectionClicksNarrowOnRelease)
{
    builder->setSelectedNodes ({ a, single, c });
    EXPECT_FALSE (itemFor (single)->isResizable()) << "a member of a multi-selection gets no resize border";

    // A press on an item that is already selected must leave the others selected, or several items
    // could not be dragged together. Narrowing waits for the release and is skipped if the mouse
    // has moved.
    click (single, 0, true);
    EXPECT_EQ (selection().size(), 3) << "a click that dragged keeps the selection";

    click (single, 0);
    EXPECT_EQ (selection(), juce::Array<juce::ValueTree> ({ single }));

    builder->setSelectedNodes ({ a, single });
    // Released without a drag, the click ends as it would from an empty selection: a stands for
    // its whole group, and single drops out.
    click (a, 0);
    EXPECT_EQ (selection(), juce::Array<juce::ValueTree> ({ a, b, c })) << "narrowed to the group";
}

TEST_F (EditingFixture, DragDescriptionsLockedItemsAndOutlines)
{
    auto* item = itemFor (single);
    // Shift and command together are tested first because shift alone has another meaning: one
    // copies the look, the other moves the selection.
    EXPECT_EQ (item->getDragDescription (eventFor (*item, left | shift | command)), "copyLook");
    EXPECT_EQ (item->getDragDescription (eventFor (*item, left | shift)), "selected");

    builder->setSelectedNodes ({ single });
    item->setEditMode (true);
    const auto before = item->getPosition();
    // Locked after it was selected, so it is the lock that stops the move; the outline check below
    // shows that a locked item can still be selected.
    single.setProperty ("locked", true, nullptr);
    item->mouseDown (eventFor (*item, left));
    item->mouseDrag (eventFor (*item, left, true));
    EXPECT_EQ (item->getPosition(), before) << "a locked item does not move";

    EXPECT_EQ (outlineOf (single), juce::Colour (0xffadd8e6));
    builder->setSelectedNodes ({});
    EXPECT_TRUE (outlineOf (single).isTransparent()) << "neither selected nor under the mouse";
}

TEST_F (EditingFixture, SettablePropertiesAndCopyStyle)
{
    // Released from the base class pointer and handed to owned on the next line, which deletes it
    // at the end; button and canvasButton merely point at it.
    auto* button = builder->createGuiItem (juce::ValueTree ("Button")).release();
    std::unique_ptr<foleys::GuiItem> owned (button);
    auto* canvasButton = dynamic_cast<GuiItem*> (button);

    // Keeps the order of the list, so the check of the first entry says something about the order.
    auto names = [] (const std::vector<foleys::SettableProperty>& list)
    {
        juce::StringArray result;

        for (const auto& e : list)
            result.add (e.name.toString());

        return result;
    };

    auto entries = names (canvasButton->getSettableProperties());
    EXPECT_EQ (entries[0], "EnableCtrlParam");
    EXPECT_TRUE (entries.contains ("tooltip"));
    EXPECT_TRUE (entries.contains ("Filmstrip")) << "a node without parent lists the filmstrip details";

    auto node = juce::ValueTree ("Button");
    view().appendChild (node, nullptr);
    auto listed = names (itemFor (node)->getSettableProperties());
    EXPECT_TRUE (listed.contains ("UseFilmstrips"));
    EXPECT_FALSE (listed.contains ("FlipFilmstrip")) << "a placed item lists the details only while filmstrips are on";
    // The names are a copy, so the list has to be fetched again to see the effect of the property.
    node.setProperty ("UseFilmstrips", true, nullptr);
    listed = names (itemFor (node)->getSettableProperties());
    EXPECT_TRUE (listed.contains ("FlipFilmstrip"));

    // Copy style: present keys are copied, missing ones removed, "parameter" never.
    juce::ValueTree source ("Image", { { "background-color", "ff112233" }, { "parameter", "gain" } });
    juce::ValueTree target ("Image", { { "border", 3 }, { "parameter", "mode" } });
    view().appendChild (source, nullptr);
    view().appendChild (target, nullptr);
    itemFor (target)->copyStyleFrom (*itemFor (source), &state.getUndoManager());
    EXPECT_EQ (target.getProperty ("background-color").toString(), "ff112233");
    EXPECT_FALSE (target.hasProperty ("border"));
    EXPECT_EQ (target.getProperty ("parameter").toString(), "mode");

    // The copy-style mode: a source click, then a target click of the same type.
    builder->startCopyStyle();
    // Set by the test itself, so that the check below can see the finished copy take the override
    // cursor away.
    builder->getLookAndFeel().setOverrideCursor (juce::MouseCursor::CopyingCursor);
    itemFor (source)->mouseDown (eventFor (*itemFor (source), left));
    EXPECT_EQ (builder->getCopyStyleSource(), source);
    // Changed after the source was picked: the target still gets 4, so the style is read at the
    // second click and not stored at the first.
    source.setProperty ("radius", 4, nullptr);
    itemFor (target)->mouseDown (eventFor (*itemFor (target), left));
    EXPECT_EQ ((int) target.getProperty ("radius"), 4);
    EXPECT_FALSE (builder->isCopyStyleActive());
    EXPECT_FALSE (builder->getLookAndFeel().hasOverrideCursor());
    EXPECT_EQ (state.getUndoManager().getUndoDescription(), "Copy Style");

    // Created just before the failing attempt to catch its message; the source is an Image and
    // node is a Button, so the types differ.
    CanvasMessageRecorder recorder;
    builder->startCopyStyle();
    itemFor (source)->mouseDown (eventFor (*itemFor (source), left));
    itemFor (node)->mouseDown (eventFor (*itemFor (node), left));
    EXPECT_EQ (recorder.messages, juce::StringArray ({ "Error: Cannot copy style from different type" }));
}
