/*
 * The tests put items on a canvas and check whether they are enabled as the element they depend on
 * changes: a parameter, the state of another GUI node, the group around them, or the macro a
 * slider controls. A case hangs its nodes below the view, calls build(), then changes a parameter
 * or a node property and asks the item. The nodes are shared handles, so a property set after
 * build() reaches the item already made. Parameter changes are followed by pumpMessages() before
 * the item is asked, while node properties are checked straight away. One case looks at the
 * inspector entries instead.
 */
#include "canvas/core/ItemGroupHelper.h"
#include "canvas/core/VisibilityController.h"

#include "support/CanvasTestSupport.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace Quorvex::TheOrlith;
using namespace QeltaTest;

namespace
{
    struct VisibilityFixture : CanvasFixtureBase, ::testing::Test
    {
        // Fixes the view's Uuid as "view", hangs the node below it and makes the result the
        // state's tree. It has to run before build(), which makes the items from that tree. The
        // returned handle refers to the node inside the tree, so changes made through it later are
        // seen by the item.
        juce::ValueTree addToView (juce::ValueTree node)
        {
            auto tree = state.createDefaultGuiTree();
            auto v = tree.getChildWithName ("View");
            v.setProperty ("Uuid", "view", nullptr);
            v.appendChild (node, nullptr);
            state.getGuiTree() = tree;
            return node;
        }

        // Looks the item up afresh on each call, so no pointer is kept across a rebuild. The node
        // must already have its item, because the pointer is used directly.
        bool enabled (const juce::ValueTree& node) { return itemFor (node)->isEnabled(); }
    };
}

TEST_F (VisibilityFixture, DiscreteParametersCompareTheirTextExactly)
{
    auto node = addToView (juce::ValueTree ("Image", { { "EnableCtrlParam", "mode" }, { "VisibleSettings", "On,Auto" } }));
    build();

    struct Case { int choice; bool enabled; };
    const Case cases[] = { { 0, false }, { 1, true }, { 2, true } };

    for (const auto& c : cases)
    {
        // setValueNotifyingHost() takes a value from 0 to 1, so the choice index is converted
        // first.
        processor.mode->setValueNotifyingHost (processor.mode->convertTo0to1 ((float) c.choice));
        pumpMessages (10);
        EXPECT_EQ (enabled (node), c.enabled) << c.choice;
    }

    node.setProperty ("VisibleSettings", "on", nullptr);
    EXPECT_FALSE (enabled (node)) << "texts compare with their case";

    // A disabled item is drawn at its opacity when disabled: 0 when set nowhere.
    EXPECT_EQ (itemFor (node)->getAlpha(), 0.0f);
    node.setProperty ("alpha-when-disabled", 0.5, nullptr);
    // JUCE keeps a component's alpha in 8 bits, so 0.5 does not come back exactly and the
    // comparison needs a tolerance.
    EXPECT_NEAR (itemFor (node)->getAlpha(), 0.5f, 0.01f);
}

TEST_F (VisibilityFixture, GuiNodesCompareTheirStateIgnoringCase)
{
    juce::ValueTree toggle ("GuiButtonComponent", { { "Uuid", "toggle" }, { "GuiItemState", "On" }, { "GuiItemAvailableStates", "On;Off" } });
    auto tree = state.createDefaultGuiTree();
    auto v = tree.getChildWithName ("View");
    v.setProperty ("Uuid", "view", nullptr);
    v.appendChild (toggle, nullptr);
    // The path is "gui:", the Uuid of the view and the Uuid of the node whose GuiItemState is
    // read. "on" has to match the state "On" here, unlike the text of a parameter in the test
    // above.
    juce::ValueTree node ("Image", { { "EnableCtrlParam", "gui:view:toggle" }, { "VisibleSettings", "on" } });
    v.appendChild (node, nullptr);
    state.getGuiTree() = tree;
    build();

    EXPECT_TRUE (enabled (node));
    toggle.setProperty ("GuiItemState", "Off", nullptr);
    EXPECT_FALSE (enabled (node));

    // Tokens are not trimmed: " B" never matches "B".
    node.setProperty ("VisibleSettings", "A, B", nullptr);
    // "A, B" splits into "A" and " B". State "B" therefore matches neither, while "a" below
    // matches "A". Neither state is in GuiItemAvailableStates, and the comparison works all the
    // same.
    toggle.setProperty ("GuiItemState", "B", nullptr);
    EXPECT_FALSE (enabled (node));
    toggle.setProperty ("GuiItemState", "a", nullptr);
    EXPECT_TRUE (enabled (node));

    // A path that names nothing leaves the item enabled.
    node.setProperty ("EnableCtrlParam", "gui:view:nobody", nullptr);
    EXPECT_TRUE (enabled (node));
}

TEST_F (VisibilityFixture, ContinuousParametersCompareWithTheThreshold)
{
    EXPECT_FLOAT_EQ (VisibilityController::getDefaultThreshold (*processor.gain), 10010.0f);

    // The node starts with no threshold and no comparison, so the first two cases run on the
    // defaults: 12000 is greater than 10010 and enables the item, 8000 is not.
    auto node = addToView (juce::ValueTree ("Image", { { "EnableCtrlParam", "gain" } }));
    build();

    auto setGain = [this] (float hz)
    {
        processor.gain->setValueNotifyingHost (processor.gain->convertTo0to1 (hz));
        pumpMessages (10);
    };

    // A void comparison or threshold stands for a property that is absent from the node.
    struct Case { juce::var comparison; juce::var threshold; float value; bool enabled; };
    const Case cases[] =
    {
        { {}, {}, 12000.0f, true },
        { {}, {}, 8000.0f, false },
        { "Less than", 500, 400.0f, true },
        { "Less than", 500, 600.0f, false },
        { "less than", 500, 600.0f, true },        // not a comparison name: greater than
        { "Equals", 1000, 1000.0f, true },
        { "Equals", 1000, 1000.5f, false },
    };

    for (const auto& c : cases)
    {
        // One node serves all the cases, so a property the case leaves void must be removed, or
        // the value from the case before would still count.
        if (c.comparison.isVoid()) node.removeProperty ("VisibilityComparison", nullptr);
        else node.setProperty ("VisibilityComparison", c.comparison, nullptr);

        if (c.threshold.isVoid()) node.removeProperty ("VisibilityThreshold", nullptr);
        else node.setProperty ("VisibilityThreshold", c.threshold, nullptr);

        // The value is set after the node's properties, and passes through the 0 to 1 range on its
        // way. 1000 must still equal the threshold 1000 afterwards, while 1000.5 must already
        // differ from it.
        setGain (c.value);
        EXPECT_EQ (enabled (node), c.enabled) << c.comparison.toString() << " " << c.value;
    }
}

TEST_F (VisibilityFixture, MembersOfADisabledGroupAreDisabled)
{
    // The member has no EnableCtrlParam of its own, so what changes its state here is the group's
    // dependence on "bypass".
    juce::ValueTree member ("Image");
    juce::ValueTree group ("ItemGroup", { { "EnableCtrlParam", "bypass" }, { "VisibleSettings", "On" } });
    group.appendChild (member, nullptr);
    addToView (group);
    build();

    processor.bypass->setValueNotifyingHost (1.0f);
    pumpMessages (10);
    EXPECT_TRUE (enabled (member));

    processor.bypass->setValueNotifyingHost (0.0f);
    pumpMessages (10);
    EXPECT_FALSE (enabled (member));

    // Turning the parameter on again checks that the member recovers with its group and does not
    // stay disabled.
    processor.bypass->setValueNotifyingHost (1.0f);
    pumpMessages (10);
    EXPECT_TRUE (enabled (member));
}

TEST_F (VisibilityFixture, InspectorEntriesAndTheirWarnings)
{
    // Adds two choice parameters on either side of the limit for a state menu: 50 steps are still
    // listed, 51 are too many.
    struct StepsProcessor : CanvasTestProcessor
    {
        StepsProcessor()
        {
            addParameter (new juce::AudioParameterChoice (juce::ParameterID ("fifty", 1), "Fifty", choices (50), 0));
            addParameter (new juce::AudioParameterChoice (juce::ParameterID ("fiftyOne", 1), "Fifty One", choices (51), 0));
        }

        static juce::StringArray choices (int n)
        {
            juce::StringArray names;

            for (int i = 0; i < n; ++i)
                names.add ("Step " + juce::String (i));

            return names;
        }
    };

    CanvasMessageRecorder recorder;
    StepsProcessor stepsProcessor;
    CanvasState stepsState (stepsProcessor);
    stepsState.setParameterFilter ({});
    // The qualified call runs the foleys version of the method, even if the canvas state overrides
    // it.
    stepsState.foleys::MagicProcessorState::refreshParameterMap();
    stepsState.loadCanvasState ({}, {});
    auto builder = createCanvasBuilder (stepsState);
    stepsState.setParameterFilter ({});
    stepsState.foleys::MagicProcessorState::refreshParameterMap();

    auto entriesFor = [&] (const juce::String& element)
    {
        // The probe item lives only for this call. The entries are returned by value, so the
        // menuCreator used further down runs after its item has gone.
        PlaceholderProbe item (*builder, juce::ValueTree ("Image", { { "EnableCtrlParam", element } }));
        std::vector<foleys::SettableProperty> entries;
        item.getVisibilityController()->addSettableProperties (entries, "Visibility");
        return entries;
    };

    auto fifty = entriesFor ("fifty");
    ASSERT_EQ (fifty.size(), 3u);
    EXPECT_EQ (fifty[0].name.toString(), "EnableCtrlParam");
    EXPECT_EQ (fifty[0].extraValue.toString(), "SetEnableCtrlParamId");
    EXPECT_EQ (fifty[1].name.toString(), "alpha-when-disabled");
    EXPECT_EQ (fifty[2].name.toString(), "VisibleSettings");
    juce::ComboBox combo;
    fifty[2].menuCreator (combo);
    EXPECT_EQ (combo.getNumItems(), 50);
    EXPECT_TRUE (recorder.messages.isEmpty());

    // No message was recorded for 50 steps, so the single one found below comes from this
    // parameter.
    auto fiftyOne = entriesFor ("fiftyOne");
    EXPECT_EQ (fiftyOne.size(), 2u) << "no state entry for 51 steps";
    ASSERT_EQ (recorder.messages.size(), 1);
    EXPECT_TRUE (recorder.messages[0].contains ("Fifty One has too many steps"));

    // A continuous parameter gets a threshold and a comparison in place of the list of states,
    // which makes four entries. Their defaults are the ones the threshold test relies on.
    auto continuous = entriesFor ("gain");
    ASSERT_EQ (continuous.size(), 4u);
    EXPECT_EQ (continuous[2].name.toString(), "VisibilityThreshold");
    EXPECT_DOUBLE_EQ ((double) continuous[2].defaultValue, 10010.0);
    EXPECT_EQ (continuous[3].defaultValue.toString(), "Greater than");

    EXPECT_EQ (entriesFor ("").size(), 1u) << "no element: only the chooser";
}

TEST (Visibility, AMacroMappedOntoAnotherDisablesItsItems)
{
    MacroRack fixture;
    auto& canvas = fixture.canvas();
    canvas.loadCanvasState ({}, {});

    juce::ValueTree slider ("Slider", { { "parameter", "MacroParameter_02" } });
    canvas.getGuiTree().getChildWithName ("View").appendChild (slider, nullptr);

    // Declared before the builder, so that it is destroyed after it.
    juce::Component parent;
    parent.setSize (800, 600);
    auto builder = createCanvasBuilder (canvas);
    builder->setParentComponent (&parent);
    builder->updateComponents();

    auto* item = dynamic_cast<GuiItem*> (builder->findGuiItem (slider));
    ASSERT_NE (item, nullptr);
    EXPECT_EQ (item->getWarningOverlay(), nullptr);
    EXPECT_TRUE (item->isEnabled());

    auto* macro = fixture.macro ("MacroParameter_02");
    auto* other = fixture.macro ("MacroParameter_03");
    ASSERT_NE (macro, nullptr);
    ASSERT_NE (other, nullptr);

    // The slider controls MacroParameter_02. Once that macro is assigned to MacroParameter_03, its
    // item must turn disabled.
    other->addAssignment (macro, &fixture.wrapper);
    pumpMessages (10);
    EXPECT_FALSE (item->isEnabled()) << "mapped onto another macro";
}
