/*
 * Loads canvas trees into a state, opens a view on it and checks what the view derives from the
 * tree. The state is loaded before the view is made and outlives it, so views are local to a test
 * or an inner block. Tree handles share their nodes: a property set on the root node reaches the
 * open view, and == asks for the same node. The last test also depends on message order, as the
 * state swaps its tree at once and gets it back when messages are pumped.
 */
#include "canvas/core/PluginView.h"
#include "canvas/core/RootContainer.h"
#include "support/TestCanvas.h"

#include "support/CanvasTestSupport.h"
#include "support/Display.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace Quorvex::TheOrlith;
using namespace QeltaTest;

/*  The editor base on screen (the tests run under Xvfb): size and scale from the View, the
    resize settings, and a screenshot of the test canvas checked pixel by pixel. */

namespace
{
    struct ViewFixture : ::testing::Test
    {
        void load (const juce::ValueTree& tree)
        {
            CanvasState::LoadOptions options;
            options.loadAssets = true;
            state.loadCanvasState (tree, options);
        }

        juce::ValueTree viewWith (const juce::NamedValueSet& properties)
        {
            auto tree = state.createDefaultGuiTree();
            auto v = tree.getChildWithName ("View");

            // Set over the default View, so a property the test does not name keeps its default.
            for (const auto& p : properties)
                v.setProperty (p.name, p.value, nullptr);

            // The GUI tree goes in as a child of a wrapper node, which leaves room for an "Editor"
            // sibling such as the presentation mode test adds.
            juce::ValueTree stored ("CanvasState");
            stored.appendChild (tree, nullptr);
            return stored;
        }

        CanvasTestProcessor processor;
        // Declared after the processor it refers to, and so destroyed before it.
        CanvasState state { processor };
    };

    juce::ValueTree testCanvas()
    {
        return juce::ValueTree::readFromData (Quorvex::BuiltInData::testCanvasStateTree, (size_t) Quorvex::BuiltInData::testCanvasStateTreeSize);
    }
}

TEST_F (ViewFixture, OpensAtTheViewsSizeAndScale)
{
    struct Case { juce::var width, height, scale; int expectedWidth, expectedHeight; };
    // The scale is a percentage and may be text or a number: 2327 * 0.5 = 1163.5 is rounded to
    // 1164, and 1000 * 0.8 gives 800. Without a scale the View's size is used as it is.
    const Case cases[] = { { 2327, 1200, "50", 1164, 600 }, { 640, 480, {}, 640, 480 }, { "1000", "500", 80, 800, 400 } };

    for (const auto& c : cases)
    {
        juce::NamedValueSet properties { { "width", c.width }, { "height", c.height } };

        if (! c.scale.isVoid())
            properties.set ("defaultPluginScale", c.scale);

        load (viewWith (properties));
        PluginView view (state);
        EXPECT_EQ (view.getWidth(), c.expectedWidth);
        EXPECT_EQ (view.getHeight(), c.expectedHeight);
        EXPECT_EQ (view.getPresentationModeWidget(), nullptr);

        auto* root = view.getBuilder()->getRootItem();
        ASSERT_NE (root, nullptr);
        // The root is scaled by the rounded width over the View's width, 1164 / 2327, slightly
        // more than the 0.5 asked for, so that it fills the view exactly.
        EXPECT_FLOAT_EQ (root->getTransform().mat00, (float) c.expectedWidth / (float) (int) c.width);
    }
}

TEST_F (ViewFixture, ResizeSettingsFollowTheView)
{
    load (viewWith ({ { "resizable", true }, { "resize-corner", false } }));
    PluginView view (state);
    EXPECT_TRUE (view.isResizable());
    EXPECT_EQ (view.resizableCorner, nullptr);

    auto root = view.getBuilder()->getGuiRootNode();
    // The open view follows the property at once, with no message pumping before the check.
    root.setProperty ("resize-corner", true, nullptr);
    EXPECT_NE (view.resizableCorner, nullptr);
    root.setProperty ("resize-corner", false, nullptr);
    EXPECT_EQ (view.resizableCorner, nullptr);

    EXPECT_FLOAT_EQ (PluginView::getMinimumScale (*view.getBuilder()), 0.5f);
    // "minSize" is a percentage, so 30 gives 0.3 in place of the 0.5 that holds without it.
    root.setProperty ("minSize", 30, nullptr);
    EXPECT_FLOAT_EQ (PluginView::getMinimumScale (*view.getBuilder()), 0.3f);
    EXPECT_FLOAT_EQ (view.getBuilder()->getMaximumScale(), 1.5f);

    juce::ValueTree slider ("Slider", { { "parameter", "bypass" } });
    root.appendChild (slider, nullptr);
    state.setParameterFilter ({});
    state.foleys::MagicProcessorState::refreshParameterMap();
    // Changed after the slider joined the tree, so the index below has to come from "mode" and not
    // from the "bypass" it started with.
    slider.setProperty ("parameter", "mode", nullptr);
    auto* item = dynamic_cast<GuiItem*> (view.getBuilder()->findGuiItem (slider));
    ASSERT_NE (item, nullptr);
    juce::Component inside;
    item->addAndMakeVisible (inside);
    // A component is matched to a parameter through the item it lies in; outside such an item the
    // answer is -1, JUCE's value for no parameter.
    EXPECT_EQ (view.getControlParameterIndex (inside), 2);
    juce::Component outside;
    EXPECT_EQ (view.getControlParameterIndex (outside), -1);
    // `inside` belongs to the test; removeChildComponent() detaches it without deleting it.
    item->removeChildComponent (&inside);
}

TEST_F (ViewFixture, PresentationModeWidget)
{
    auto tree = viewWith ({});
    tree.appendChild (juce::ValueTree ("Editor", { { "presentationMode", true } }), nullptr);
    load (tree);

    {
        PluginView view (state);
        auto* widget = view.getPresentationModeWidget();
        ASSERT_NE (widget, nullptr);
        EXPECT_EQ (widget->getBounds(), juce::Rectangle<int> (10, 10, 50, 50));
        EXPECT_NEAR (widget->getAlpha(), 0.2f, 0.01f);
    }

    auto finalTree = viewWith ({});
    // Set on the root of the GUI tree, "final" wins over the presentationMode that is still
    // switched on below.
    finalTree.getChildWithName ("magic").setProperty ("final", true, nullptr);
    finalTree.appendChild (juce::ValueTree ("Editor", { { "presentationMode", true } }), nullptr);
    load (finalTree);
    PluginView finalView (state);
    EXPECT_EQ (finalView.getPresentationModeWidget(), nullptr);
}

TEST (PluginViewOnScreen, TheTestCanvas)
{
    if (! QeltaTest::hasDisplay())
        GTEST_SKIP() << QeltaTest::noDisplay;

    // The test canvas binds its slider to the first macro: a stand-in of that id.
    struct WithMacro : CanvasTestProcessor
    {
        WithMacro()
        {
            // addParameter() takes ownership. Adding it in the constructor means it exists before
            // the state is made from the processor.
            addParameter (new juce::AudioParameterFloat (juce::ParameterID ("MacroParameter_00", 1), "Volume",
                                                         juce::NormalisableRange<float> (-24.0f, 24.0f), 0.0f));
        }
    };

    WithMacro processor;
    CanvasState state (processor);
    state.setParameterFilter ({});

    const auto tree = testCanvas();
    CanvasState::LoadOptions options;
    options.loadAssets = true;
    // A copy is loaded, so `tree` stays as stored and can supply the expected size below.
    state.loadCanvasState (tree.createCopy(), options);

    PluginView view (state);
    const auto magicView = tree.getChildWithName ("magic").getChildWithName ("View");
    const auto scale = (float) (double) magicView.getProperty ("defaultPluginScale") / 100.0f;
    EXPECT_EQ (view.getWidth(), juce::roundToInt ((int) magicView.getProperty ("width") * scale));
    EXPECT_EQ (view.getHeight(), juce::roundToInt ((int) magicView.getProperty ("height") * scale));

    view.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    view.setTopLeftPosition (40, 40);
    view.setVisible (true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return view.getPeer() != nullptr && view.isShowing(); }));
    pumpMessages (50);

    // Scale 1.0 keeps one image pixel per view unit, so view coordinates can be used on the image
    // directly.
    const auto shot = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    ASSERT_EQ (shot.getWidth(), view.getWidth());

    // Each item shows its own colour at its centre, wherever the flex layout put it; no
    // binding warning lies over any of them.
    auto* root = view.getBuilder()->getRootItem();

    for (auto [id, colour] : { std::pair<const char*, juce::uint32> { "title", 0xff3b8699 }, { "bypass", 0xffd8a13a },
                                { "volume", 0xff2e6b7a }, { "mark", 0xff4a3f6b }, { "header", 0xff262b36 } })
    {
        auto* item = dynamic_cast<GuiItem*> (root->findGuiItemWithId (id));
        ASSERT_NE (item, nullptr) << id;
        EXPECT_EQ (item->getWarningOverlay(), nullptr) << id;

        // The sample lies a sixth of the way in from the top left, (10, 5) for a 60 x 30 item;
        // getLocalPoint() carries it through the root's scale into view coordinates.
        const auto centre = view.getLocalPoint (item, juce::Point<int> (item->getWidth() / 6, item->getHeight() / 6));
        const auto pixel = shot.getPixelAt (centre.x, centre.y);
        EXPECT_EQ (pixel.getARGB(), colour) << id << " at " << centre.toString();
    }

    // The root's own background shows in its padding.
    const auto corner = view.getLocalPoint (root, juce::Point<int> (4, 4));
    EXPECT_EQ (shot.getPixelAt (corner.x, corner.y).getARGB(), 0xff181b22u);

    // Nothing repaints without a change.
    view.removeFromDesktop();
}

TEST_F (ViewFixture, ARestoreWhileAViewShowsTheStateGivesTheMacrosTheDefaultTreeAndTheViewKeepsItsOwn)
{
    load (testCanvas());
    // Another handle to the same tree, not a copy, so the comparison further down tells whether
    // this very tree returns.
    const auto shown = state.getGuiTree();
    // The macro's node must be there to begin with, or its absence after the reset would prove
    // nothing.
    ASSERT_TRUE (state.guiTreeHasNodeWithProperty ("parameter", "MacroParameter_00"));

    {
        PluginView view (state);
        auto* root = view.getBuilder()->getRootItem();
        ASSERT_NE (root, nullptr);

        // The restore's macros look themselves up in the default tree; the view is not told.
        state.resetGuiTree();
        EXPECT_FALSE (state.guiTreeHasNodeWithProperty ("parameter", "MacroParameter_00"));
        EXPECT_EQ (view.getBuilder()->getRootItem(), root) << "nothing was rebuilt";

        // Once the restore is over, the view's tree is the state's again.
        pumpMessages();
        EXPECT_EQ (state.getGuiTree(), shown);
        EXPECT_TRUE (state.guiTreeHasNodeWithProperty ("parameter", "MacroParameter_00"));
        EXPECT_EQ (view.getBuilder()->getRootItem(), root);

        // A canvas loaded in between replaces the tree for good.
        state.resetGuiTree();
        // Loaded before messages are pumped, while the old tree's return is still due; the pump
        // then gives it the chance to run, and it must not replace the newer canvas.
        load (viewWith ({ { "id", "newer" } }));
        pumpMessages();
        EXPECT_EQ (state.getGuiTree().getChildWithName ("View").getProperty ("id").toString(), "newer");
    }

    // Without a view the default tree stays.
    load (testCanvas());
    // The block above has ended and its view is gone, so pumping brings no earlier tree back.
    state.resetGuiTree();
    pumpMessages();
    EXPECT_FALSE (state.guiTreeHasNodeWithProperty ("parameter", "MacroParameter_00"));
}
