/*
 * Feeds a slider synthetic mouse events and compares its flags with the words its callbacks append
 * to one list: the flag follows each press tried, the callbacks only some. A second test triggers
 * an async helper from another thread. Its callback runs only once this thread pumps the message
 * loop, so the call count is checked both before and after pumping.
 */
#include "module-editor/widgets/AsyncHelper.h"
#include "module-editor/widgets/ThreadSafeSlider.h"

#include "support/MessageLoop.h"

#include "support/MouseEvents.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
juce::MouseEvent eventFor (juce::Component& component, juce::ModifierKeys mods)
{
    return QeltaTest::mouseEventFor (component, mods);
}

TEST (ThreadSafeSlider, FlagsCallbacksAndWhichPressesReachTheSlider)
{
    KT::ThreadSafeSlider slider ("Drive");
    slider.setSize (100, 20);
    EXPECT_EQ (slider.getComponentName(), juce::String ("Drive"));
    EXPECT_TRUE (slider.isScrollWheelEnabled());
    EXPECT_TRUE (slider.hitTest (-5, 500));

    juce::WeakReference<KT::ThreadSafeSlider> weak (&slider);
    EXPECT_EQ (weak.get(), &slider);

    juce::StringArray calls;
    slider.mouseOverCallbacks.add ([&] (bool over) { calls.add (over ? "over" : "out"); });
    slider.mouseDownCallbacks.add ([&] (bool down, juce::ModifierKeys) { calls.add (down ? "down" : "up"); });
    slider.mouseWheelCallbacks.add ([&] (juce::MouseWheelDetails, bool before) { calls.add (before ? "wheel-before" : "wheel-after"); });

    struct Case { int mods; bool reachesSlider; };
    // Only the plain left press is passed on. The right button turns the flag on and off again but
    // leaves the list empty, and so does left with Control and Command.
    const Case cases[] =
    {
        { juce::ModifierKeys::leftButtonModifier, true },
        { juce::ModifierKeys::rightButtonModifier, false },
        { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::commandModifier, false },
    };

    for (const auto& c : cases)
    {
        calls.clear();
        slider.mouseDown (eventFor (slider, juce::ModifierKeys (c.mods)));
        EXPECT_TRUE (slider.mouseDownFlag.load()) << "every press shows";
        slider.mouseUp (eventFor (slider, juce::ModifierKeys (c.mods)));
        EXPECT_FALSE (slider.mouseDownFlag.load());
        EXPECT_EQ (calls, c.reachesSlider ? juce::StringArray ({ "down", "up" }) : juce::StringArray()) << c.mods;
    }

    calls.clear();
    slider.mouseEnter (eventFor (slider, {}));
    EXPECT_TRUE (slider.mouseOverFlag.load());
    // One wheel move calls the callback twice, first with before true, then with false.
    slider.mouseWheelMove (eventFor (slider, {}), juce::MouseWheelDetails { 0.0f, 0.5f, false, false, false });
    slider.mouseExit (eventFor (slider, {}));
    EXPECT_FALSE (slider.mouseOverFlag.load());
    EXPECT_EQ (calls, juce::StringArray ({ "over", "wheel-before", "wheel-after", "out" }));

    // A widget that takes no clicks still gets them.
    slider.setInterceptsMouseClicks (false, false);
    EXPECT_TRUE (slider.hitTest (10, 10));
}

TEST (AsyncHelper, TriggersFromAnyThreadCoalesceIntoOneCall)
{
    int calls = 0;
    KT::AsyncHelper helper ([&] { ++calls; });

    std::thread audio ([&]
    {
        for (int i = 0; i < 3; ++i)
            helper.triggerAsyncUpdate();
    });

    // Joining first puts all three triggers ahead of the check, so a count of zero shows that
    // triggering does not run the callback itself.
    audio.join();
    EXPECT_EQ (calls, 0);
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return calls > 0; }));
    // The wait above ends at the first call; pumping on gives a second one the chance to show up.
    QeltaTest::pumpMessages (20);
    EXPECT_EQ (calls, 1);

    KT::AsyncHelper empty;
    // This helper has no callback to run; the test only asks that pumping gets through its update.
    empty.triggerAsyncUpdate();
    QeltaTest::pumpMessages (10);

    // A pending update of a helper that goes is dropped.
    auto pending = std::make_unique<KT::AsyncHelper> ([&] { ++calls; });
    pending->triggerAsyncUpdate();
    pending.reset();
    QeltaTest::pumpMessages (20);
    EXPECT_EQ (calls, 1);
}
}
