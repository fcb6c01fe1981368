/*
 * A canvas builder is run over small GUI trees, and the tests compare the items it makes, the
 * layout and the tree itself afterwards. The fixture first puts a tree into the state, then build
 * creates the builder that turns its nodes into items. Later edits go through the builder or
 * straight into the nodes, and the tests keep handles to those nodes to see the effect. The undo
 * manager belongs to the state and is shared with the builder, so steps made by one can be undone
 * through the other.
 */
#include "canvas/core/CanvasBuilder.h"
#include "canvas/core/Container.h"
#include "canvas/core/ItemGroupHelper.h"
#include "canvas/core/RootContainer.h"
#include "canvas/core/TheVelmoraLookAndFeel.h"

#include "support/CanvasTestSupport.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace Quorvex::TheOrlith;
using namespace QeltaTest;

namespace
{
    // The order counts, since the names are compared index by index with the builder's
    // registration order. A new node type has to be added here at its place, together with the two
    // counts of 31 in the first test.
    const char* const nodeTypes[] =
    {
        "View", "Slider", "Button", "AlertButton", "List", "Image", "ToolTipBar", "Meter", "Text", "GainReductionMeter",
        "BypassButton", "ManualButton", "QuorvexUrlButton", "MappableImage", "GuiButtonComponent", "Oscilloscope",
        "PresetMenu", "PresetMenuV2", "PresetMenuManage", "PresetMenuSave", "PresetMenuNext", "PresetMenuPrevious",
        "ListButton", "CycleListButton", "SliderListButton", "SliderListSlider", "MeterValueBoxDisplay", "NameLabel",
        "ValueBox", "ItemGroup", "InOutGainLinkButton"
    };

    struct BuilderFixture : CanvasFixtureBase, ::testing::Test
    {
        // Called before build, so that the builder finds this tree. A ValueTree is a handle to a
        // shared node, so the caller's variables still refer to the nodes inside the tree
        // afterwards. The properties are written without an undo manager and leave no undo step.
        juce::ValueTree guiWith (std::initializer_list<juce::ValueTree> children, int width = 800, int height = 600)
        {
            auto tree = state.createDefaultGuiTree();
            auto view = tree.getChildWithName ("View");
            view.setProperty ("width", width, nullptr);
            view.setProperty ("height", height, nullptr);
            view.setProperty ("display", "contents", nullptr);
            view.setProperty ("pos-x", 0, nullptr);
            view.setProperty ("pos-y", 0, nullptr);

            // The loop copies each handle because the elements of an initializer list are const;
            // the copy still refers to the same node.
            for (auto child : children)
                view.appendChild (child, nullptr);

            state.getGuiTree() = tree;
            return tree;
        }
    };
}

TEST_F (BuilderFixture, RegistersEveryNodeTypeInOrderAndMakesItsItem)
{
    auto& builder = build();
    const auto names = builder.getFactoryNames();
    // The size is asserted first, because the loop below indexes both lists up to 31.
    ASSERT_EQ (names.size(), 31);

    for (int i = 0; i < 31; ++i)
        EXPECT_EQ (names[i], nodeTypes[i]);

    EXPECT_EQ (builder.getTypeDescription ("ToolTipBar")->caption, "Tooltip Bar");
    EXPECT_EQ (builder.getTypeDescription ("Image")->flag, 1);
    EXPECT_FALSE (builder.hasFactory ("ImpulseResponseLoader"));

    for (const auto* type : nodeTypes)
    {
        // View is left out here because it makes different items as root and as nested node, which
        // is checked separately below.
        if (juce::String (type) == "View")
            continue;

        auto item = builder.createGuiItem (juce::ValueTree (type));
        ASSERT_NE (item, nullptr) << type;
        EXPECT_NE (dynamic_cast<GuiItem*> (item.get()), nullptr) << type;
    }

    EXPECT_EQ (builder.createGuiItem (juce::ValueTree ("ImpulseResponseLoader")), nullptr);
    EXPECT_EQ (builder.createGuiItem (juce::ValueTree ("NoSuchType")), nullptr);
    EXPECT_NE (dynamic_cast<ItemGroupHelper*> (builder.createGuiItem (juce::ValueTree ("ItemGroup")).get()), nullptr);

    // The root View makes the root container, a nested one a container.
    EXPECT_NE (dynamic_cast<RootContainer*> (builder.getRootItem()), nullptr);
    auto nested = builder.createGuiItem (juce::ValueTree ("View"));
    EXPECT_NE (dynamic_cast<Container*> (nested.get()), nullptr);
    EXPECT_EQ (dynamic_cast<RootContainer*> (nested.get()), nullptr);

    // A second registration of a type keeps the first factory.
    int calls = 0;
    // This factory returns null. A Slider that is still created afterwards can therefore only come
    // from the factory registered first.
    builder.registerFactory ("Slider", [&] (foleys::MagicGUIBuilder&, const juce::ValueTree&) { ++calls; return std::unique_ptr<foleys::GuiItem>(); });
    EXPECT_EQ (calls, 0);
    EXPECT_NE (builder.createGuiItem (juce::ValueTree ("Slider")), nullptr);
}

TEST_F (BuilderFixture, DefaultGuiTreeWhenThereIsNoViewAndNodesGetUuids)
{
    // The tree has the right root type but no View child, which is the condition that makes the
    // builder put the default tree in place.
    state.getGuiTree() = juce::ValueTree ("magic");
    auto& builder = build();
    // The explicit this is needed: the local variable has the same name as the fixture's method
    // and hides it from here on, even within its own initialiser.
    auto view = this->view();
    ASSERT_TRUE (view.isValid()) << "the default GUI tree is put in place";
    EXPECT_EQ ((int) view.getProperty ("width"), 800);
    EXPECT_EQ ((int) view.getProperty ("height"), 600);

    const auto uuid = view.getProperty ("Uuid").toString();
    EXPECT_EQ (uuid.length(), 32);
    EXPECT_TRUE (uuid.containsOnly ("0123456789abcdef"));

    builder.updateComponents();
    EXPECT_EQ (this->view().getProperty ("Uuid").toString(), uuid) << "a second build keeps the Uuid";

    // Defaults the canvas answers itself.
    EXPECT_EQ (builder.getPropertyDefault ("display", "View").toString(), "contents");
    EXPECT_EQ (builder.getPropertyDefault ("lookAndFeel", "Slider").toString(), "Quorvex 1");
    EXPECT_EQ (builder.getPropertyDefault ("border-color", "Slider").toString(), "0");
    EXPECT_EQ (builder.getPropertyDefault ("VisibilityComparison", "Slider").toString(), "Greater than");
    // The addresses are compared, so it must be the very same undo manager and not just an equal
    // one.
    EXPECT_EQ (&builder.getUndoManager(), &state.getUndoManager());
    EXPECT_TRUE (state.areAssetsCounted());
}

TEST_F (BuilderFixture, RootKeepsItsDesignSizeAndScalesWithTheWindowWidth)
{
    guiWith ({}, 800, 600);
    auto& builder = build();
    auto* root = builder.getRootItem();
    ASSERT_NE (root, nullptr);

    // The scale is the window width over the design width of 800: 1600 gives 2 and 400 gives 0.5.
    // The heights 300 and 900 have no influence, and the size of the root itself never changes.
    struct Case { juce::Rectangle<int> bounds; float scale; };
    const Case cases[] = { { { 0, 0, 1600, 300 }, 2.0f }, { { 0, 0, 400, 900 }, 0.5f } };

    for (const auto& c : cases)
    {
        builder.updateLayout (c.bounds);
        EXPECT_EQ (root->getWidth(), 800);
        EXPECT_EQ (root->getHeight(), 600);
        EXPECT_FLOAT_EQ (root->getTransform().mat00, c.scale);
        EXPECT_FLOAT_EQ (root->getTransform().mat11, c.scale);
    }

    builder.updateLayout ({ 0, 0, 0, 300 });
    // 0.5 is what the last row above left behind. A scale computed from the zero width would have
    // been 0.
    EXPECT_FLOAT_EQ (root->getTransform().mat00, 0.5f) << "a zero-width window leaves the layout";

    // The root writes its size back into the View; an unchanged size writes nothing.
    EXPECT_EQ ((int) view().getProperty ("pos-width"), 800);
    // The fixture wrote the sizes without the undo manager, so an undo step found here could only
    // come from the build or the layout calls.
    EXPECT_FALSE (state.getUndoManager().canUndo());
}

TEST_F (BuilderFixture, ClearGuiIsOneUndoableStepThatKeepsItsTree)
{
    juce::ValueTree slider ("Slider");
    guiWith ({ slider });
    auto& builder = build();
    // Comparing two ValueTrees asks whether they are the same node, not whether their contents
    // match. The undo must therefore bring back this very tree and not a copy of it.
    const auto before = state.getGuiTree();
    // The asset is in the state so that the clear step has something to hold. Its holder count
    // stays 1 through undo and redo, and falls to 0 only when the history is cleared.
    auto asset = state.addAsset (assetFrom (pngData (5, 5)));

    // The selection is part of the step: clearing empties it, and the undo must restore it along
    // with the tree.
    builder.setSelectedNodes ({ slider });
    builder.clearGUI();
    EXPECT_NE (state.getGuiTree(), before);
    EXPECT_EQ (state.getGuiTree().getChildWithName ("View").getNumChildren(), 0);
    EXPECT_TRUE (builder.getSelectedNodes().isEmpty());
    EXPECT_EQ (asset->getNumUndoHolders(), 1);
    const auto cleared = state.getGuiTree();

    state.getUndoManager().undo();
    EXPECT_EQ (state.getGuiTree(), before);
    EXPECT_EQ (builder.getSelectedNodes(), juce::Array<juce::ValueTree> ({ slider }));

    state.getUndoManager().redo();
    EXPECT_EQ (state.getGuiTree(), cleared) << "the redo brings back the same cleared tree";
    EXPECT_EQ (asset->getNumUndoHolders(), 1);

    state.getUndoManager().clearUndoHistory();
    EXPECT_EQ (asset->getNumUndoHolders(), 0);
}

TEST_F (BuilderFixture, DraggedNodesAreMovedAndPlaced)
{
    juce::ValueTree a ("Slider"), b ("Slider"), c ("Slider"), d ("Slider");
    guiWith ({ a, b, c, d });
    auto& builder = build();
    auto v = view();

    // The index is counted before the node is taken out. From a, b, c, d, moving b to 3 first
    // removes it from 1, so it lands at 2 and the order becomes a, c, b, d. Moving a to the end
    // then gives c, b, d, a.
    builder.draggedItemOnto (b, v, {}, 3, true);
    EXPECT_EQ (v.indexOf (b), 2) << "index 3 from index 1 moves it to 2";
    builder.draggedItemOnto (a, v, {}, -1, true);
    EXPECT_EQ (v.indexOf (a), 3) << "index -1 moves it to the end";

    juce::ValueTree other ("View");
    v.appendChild (other, nullptr);
    // c still has the first View as its parent while other is the target. An existing node is
    // moved only within its own parent, so its index must not change.
    const auto index = v.indexOf (c);
    builder.draggedItemOnto (c, other, { 5, 5 }, 0, true);
    EXPECT_EQ (v.indexOf (c), index) << "a node with another parent is not taken";

    // A new node dropped on an item goes in front of it, offset by the item's position.
    d.setProperty ("pos-x", 100, nullptr);
    d.setProperty ("pos-y", 50, nullptr);
    // This node has no parent yet, so it counts as new and not as moved. Its position becomes 100
    // + 10 = 110 and 50 + 20 = 70, and its parent is the View that holds d, not d itself.
    juce::ValueTree fresh ("Slider", { { "pos-x", 10 }, { "pos-y", 20 } });
    builder.draggedItemOnto (fresh, d, {}, -1, true);
    EXPECT_EQ (fresh.getParent(), v);
    EXPECT_EQ (v.indexOf (fresh), v.indexOf (d) - 1);
    EXPECT_EQ ((int) fresh.getProperty ("pos-x"), 110);
    EXPECT_EQ ((int) fresh.getProperty ("pos-y"), 70);

    juce::ValueTree onView ("Slider", { { "pos-x", 10 }, { "pos-y", 20 } });
    builder.draggedItemOnto (onView, v, {}, -1, true);
    EXPECT_EQ (onView.getParent(), v);
    EXPECT_EQ ((int) onView.getProperty ("pos-x"), 10);
    EXPECT_TRUE (builder.isEditModeOn());
}

TEST_F (BuilderFixture, ItemChooserMenuTicksAndTogglesUuids)
{
    juce::ValueTree group ("ItemGroup", { { "Uuid", "G" } });
    group.appendChild (juce::ValueTree ("Slider", { { "Uuid", "A" } }), nullptr);
    group.appendChild (juce::ValueTree ("Button", { { "Uuid", "B" } }), nullptr);
    guiWith ({ group, juce::ValueTree ("ToolTipBar", { { "Uuid", "C" } }) });
    auto& builder = build();

    // The value is a list of Uuids separated by semicolons. A is in it twice to show that one pick
    // takes out both copies.
    juce::Value value (juce::var ("A;B;A"));
    auto fill = builder.createGuiItemMenuLambda (value);
    ASSERT_NE (fill, nullptr);

    juce::ComboBox combo;
    fill (combo);
    auto* menu = combo.getRootMenu();
    ASSERT_EQ (menu->getNumItems(), 2);

    // This iterator stays on the top level and does not enter submenus, so the group needs an
    // iterator of its own. Item numbers run on across the levels: A has 1, B has 2, and C, outside
    // the group, has 3.
    juce::PopupMenu::MenuItemIterator top (*menu);
    ASSERT_TRUE (top.next());
    EXPECT_EQ (top.getItem().text, "ItemGroup");
    ASSERT_NE (top.getItem().subMenu, nullptr);

    juce::PopupMenu::MenuItemIterator inGroup (*top.getItem().subMenu);
    ASSERT_TRUE (inGroup.next());
    EXPECT_EQ (inGroup.getItem().text, "Slider");
    EXPECT_EQ (inGroup.getItem().itemID, 1);
    EXPECT_TRUE (inGroup.getItem().isTicked);
    // The action is copied out because the iterator's current item changes with the next step.
    auto pickA = inGroup.getItem().action;
    ASSERT_TRUE (inGroup.next());
    EXPECT_EQ (inGroup.getItem().itemID, 2);

    ASSERT_TRUE (top.next());
    EXPECT_EQ (top.getItem().text, "ToolTipBar");
    EXPECT_EQ (top.getItem().itemID, 3);
    EXPECT_FALSE (top.getItem().isTicked);
    auto pickC = top.getItem().action;

    // The actions work on the value as it is when they run. "A;B;A" becomes "B", and the second
    // pick adds to that and not to the text the menu was filled from.
    pickA();
    EXPECT_EQ (value.toString(), "B") << "a ticked pick removes every copy";
    pickC();
    EXPECT_EQ (value.toString(), "B;C");
}

TEST_F (BuilderFixture, BindingWarningsByParameterKind)
{
    juce::ValueTree slider ("Slider"), button ("Button"), image ("Image");
    guiWith ({ slider, button, image });
    build();

    struct Case { juce::ValueTree node; juce::String parameter; juce::String warning; };
    // The rows run in order on the same three nodes, so a row without a warning also shows that
    // the warning of an earlier row goes away, as the last row does after "Item missing".
    const Case cases[] =
    {
        { slider, "gain", {} },
        { slider, "steps", {} },
        { slider, "mode", "Parameter type mismatch" },
        { slider, "bypass", "Parameter type mismatch" },
        { button, "bypass", {} },
        { button, "gain", "Parameter type mismatch" },
        { image, "mode", {} },                                   // an item that needs no kind
        { slider, "missing", "Parameter missing" },
        { slider, "__value_tree_path_identifier__:gui:nowhere", "Item missing" },
        { slider, "", {} },
    };

    for (const auto& c : cases)
    {
        // The row is const, so a temporary handle is made to call setProperty. It writes into the
        // shared node, and the existing item has to react without another build call.
        juce::ValueTree (c.node).setProperty ("parameter", c.parameter, nullptr);
        auto* item = itemFor (c.node);
        ASSERT_NE (item, nullptr);
        auto* overlay = item->getWarningOverlay();
        // An item without a warning has no overlay at all, which is compared here as an empty
        // text.
        EXPECT_EQ (overlay != nullptr ? overlay->getText() : juce::String(), c.warning) << c.parameter;

        if (overlay != nullptr)
        {
            EXPECT_EQ (overlay->getBounds(), item->getLocalBounds());
        }
    }

    // A path that resolves: no warning, and the item follows that node.
    auto target = view();
    target.setProperty ("Uuid", "root-uuid", nullptr);
    slider.setProperty ("parameter", "__value_tree_path_identifier__:gui:root-uuid", nullptr);
    EXPECT_EQ (itemFor (slider)->getWarningOverlay(), nullptr);
    EXPECT_EQ (itemFor (slider)->getConnectedNode(), target);

    // Going from a path to a parameter and then to nothing checks both kinds of connection. An
    // empty parameter must leave neither a node nor an index, hence the -1.
    slider.setProperty ("parameter", "gain", nullptr);
    EXPECT_EQ (itemFor (slider)->getParameterIndex(), 0);
    slider.setProperty ("parameter", "", nullptr);
    EXPECT_FALSE (itemFor (slider)->getConnectedNode().isValid());
    EXPECT_EQ (itemFor (slider)->getParameterIndex(), -1);
}

TEST_F (BuilderFixture, ItemTypeNames)
{
    auto& builder = build();
    struct Case { const char* type; const char* name; };
    // Two types may share a name, and a type without a display name of its own answers with the
    // type itself, as BypassButton does. ImpulseResponseLoader has a name although no factory is
    // registered for it, which works because the probe is built directly.
    const Case cases[] = { { "PresetMenu", "Preset Menu" }, { "PresetMenuV2", "Preset Menu" }, { "ValueBox", "Value Box" },
                           { "InOutGainLinkButton", "I/O Gain Link Button" }, { "ImpulseResponseLoader", "IR Loader" },
                           { "BypassButton", "BypassButton" } };

    for (const auto& c : cases)
    {
        PlaceholderProbe probe (builder, juce::ValueTree (c.type));
        EXPECT_EQ (probe.getItemTypeName(), c.name) << c.type;
    }
}
