/*
 * Calls the button's mouse handlers directly with made-up events, so no real pointer is involved.
 * The handlers are checked through the flags they set, read with load(), and through the
 * callbacks, which append words to one list so that their order counts too. The last part shows a
 * press and release where flag and callbacks part ways.
 */
#include "module-editor/widgets/ThreadSafeButton.h"

#include "support/MouseEvents.h"

#include <gtest/gtest.h>

namespace
{
juce::MouseEvent eventFor (juce::Component& component, juce::ModifierKeys mods)
{
    return QeltaTest::mouseEventFor (component, mods);
}

TEST (ThreadSafeButton, PublishesHoverAndPressAndCallsItsCallbacks)
{
    KT::ThreadSafeButton button ("Lock");
    button.setSize (20, 20);
    EXPECT_EQ (button.getButtonText(), juce::String ("Lock"));
    EXPECT_EQ (button.getComponentName(), juce::String ("Lock"));
    EXPECT_TRUE (button.hitTest (-5, 500)) << "the whole bounds, and more, take the mouse";

    juce::StringArray calls;
    button.mouseOverCallbacks.add ([&] (bool over) { calls.add (over ? "over" : "out"); });
    button.mouseDownCallbacks.add ([&] (bool down, juce::ModifierKeys) { calls.add (down ? "down" : "up"); });

    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    button.mouseEnter (eventFor (button, {}));
    EXPECT_TRUE (button.mouseOverFlag.load());
    button.mouseDown (eventFor (button, left));
    EXPECT_TRUE (button.mouseDownFlag.load());
    button.mouseUp (eventFor (button, {}));
    EXPECT_FALSE (button.mouseDownFlag.load());
    button.mouseExit (eventFor (button, {}));
    EXPECT_FALSE (button.mouseOverFlag.load());

    EXPECT_EQ (calls, juce::StringArray ({ "over", "down", "up", "out" }));

    // With Control and Command held the release does not reach the button.
    calls.clear();
    const auto both = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::commandModifier);
    // withFlags adds the left button to the held keys, so this press is recorded as down; the
    // release after it carries the keys alone.
    button.mouseDown (eventFor (button, both.withFlags (juce::ModifierKeys::leftButtonModifier)));
    button.mouseUp (eventFor (button, both));
    EXPECT_EQ (calls, juce::StringArray ({ "down" }));
    // The flag is cleared although no "up" was recorded.
    EXPECT_FALSE (button.mouseDownFlag.load());
}

} // namespace
