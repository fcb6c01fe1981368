#include "shell/EditorTestSupport.h"

#include "canvas/widgets/DisplayItems.h"
#include "canvas/widgets/SliderComponent.h"
#include "canvas/widgets/TextItems.h"

#include "support/CanvasTestSupport.h"
#include "support/Display.h"
#include "support/MouseEvents.h"

using namespace Quorvex;
using QeltaTest::EditorFixture;
using QeltaTest::pixelsChanged;
using QeltaTest::pumpMessages;

/*  The open editor follows the mouse through listeners on its own components: it adds no
    mouse listener of its own to the desktop (a desktop listener makes JUCE poll the mouse
    position ten times a second for as long as it exists, and JUCE 7 gives every
    juce::TextEditor one, so the editor holds no text editor), and the tooltip bar and the
    value boxes still answer the mouse played through the window (under Xvfb). */

namespace
{
    // The desktop's list of global mouse listeners is private; an explicit instantiation may
    // name a private member, which lets the test count the list.
    struct DesktopMouseListeners
    {
        using Getter = juce::ListenerList<juce::MouseListener>& (juce::Desktop::*)();
        friend Getter getterOf (DesktopMouseListeners);
    };

    template <typename Tag, typename Tag::Getter member>
    struct PrivateGetter
    {
        friend typename Tag::Getter getterOf (Tag) { return member; }
    };

    template struct PrivateGetter<DesktopMouseListeners, &juce::Desktop::getMouseListeners>;

    int numDesktopMouseListeners()
    {
        auto& desktop = juce::Desktop::getInstance();
        return (desktop.*getterOf (DesktopMouseListeners {})) ().size();
    }

    int numTextEditorsIn (juce::Component& c)
    {
        int n = dynamic_cast<juce::TextEditor*> (&c) != nullptr ? 1 : 0;

        for (auto* child : c.getChildren())
            n += numTextEditorsIn (*child);

        return n;
    }
}

TEST_F (EditorFixture, AnOpenEditorAddsNoDesktopMouseListenerAndItsControlsStillFollowTheMouse)
{
    if (! QeltaTest::hasDisplay())
        GTEST_SKIP() << QeltaTest::noDisplay;

    TheDrovaneProcessor processor;
    const auto listenersBefore = numDesktopMouseListeners();
    auto editor = open (processor);
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (showOnScreen (*editor));

    EXPECT_EQ (numTextEditorsIn (*editor), 0) << "JUCE's text editors each keep a desktop listener";
    EXPECT_EQ (numDesktopMouseListeners(), listenersBefore) << "the editor follows the mouse on its own components";

    auto* bar = findItem<TheOrlith::ToolTipComponent> (*editor, "toolTips");
    auto* knob = findItem<TheOrlith::SliderComponentBase> (*editor, "deEss");
    auto* valueBox = findItem<TheOrlith::TextItemComponent> (*editor, "deEssValue");
    auto* otherKnob = findItem<TheOrlith::SliderComponentBase> (*editor, "lowCut");
    ASSERT_TRUE (bar != nullptr && knob != nullptr && valueBox != nullptr && otherKnob != nullptr);

    QeltaTest::WindowMouse mouse (*editor);
    const auto barArea = editor->getLocalArea (bar, bar->getLocalBounds()).reduced (4);
    const auto shot = [&] { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); };

    // The bar in the corner of the window first: nothing under the mouse has a tip.
    mouse.moveTo (*editor, { 2, 2 });
    const auto empty = shot();
    ASSERT_TRUE (bar->getText().isEmpty());

    // Entering a knob shows its tip in the bar, on screen; leaving it clears the bar again.
    mouse.moveTo (mouse.centreOf (knob->getSlider()));
    EXPECT_EQ (bar->getText(), "De-ess: tames harsh S and T sounds");
    EXPECT_GT (pixelsChanged (empty, shot(), barArea), 100) << "the tip is drawn";

    mouse.moveTo (mouse.centreOf (otherKnob->getSlider()));
    EXPECT_EQ (bar->getText(), "Low Cut: removes rumble and boom below this frequency");

    mouse.moveTo (*editor, { 2, 2 });
    EXPECT_TRUE (bar->getText().isEmpty());
    EXPECT_EQ (pixelsChanged (empty, shot(), barArea), 0);

    // Dragging up on a value box turns its macro up, in one gesture; dragging down turns it
    // back down.
    auto* macro = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[0]);
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == "MacroParameter_10")
            macro = ranged;

    ASSERT_EQ (macro->getParameterID(), "MacroParameter_10");
    const auto start = macro->getValue();
    const auto centre = mouse.centreOf (valueBox->getContainer());

    mouse.moveTo (centre);
    mouse.press();
    mouse.dragTo (centre.translated (0.0f, -20.0f));
    mouse.dragTo (centre.translated (0.0f, -60.0f));
    mouse.release();
    pumpMessages (5);

    const auto raised = macro->getValue();
    EXPECT_GT (raised, start + 0.01f) << "a drag up on the value box";

    mouse.press();
    mouse.dragTo (centre.translated (0.0f, -20.0f));
    mouse.dragTo (centre.translated (0.0f, 40.0f));
    mouse.release();
    pumpMessages (5);

    EXPECT_LT (macro->getValue(), raised - 0.01f) << "a drag down on the value box";
    EXPECT_FALSE (valueBox->getContainer().valueLabel.isBeingEdited()) << "a drag is no click that opens the text editor";

    editor.reset();
    EXPECT_EQ (numDesktopMouseListeners(), listenersBefore);
}
