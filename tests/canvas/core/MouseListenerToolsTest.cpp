#include "canvas/core/tools/MouseListenerTools.h"

#include "support/Display.h"
#include "support/MessageLoop.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

using namespace Quorvex::TheOrlith;
using namespace QeltaTest;

/*  The mouse listener tools, played through a window on screen as the window system plays
    the mouse: a listener whose events call function objects, the desktop-wide one, and the
    one that hears the window its owner lies in. */

namespace
{
    /** A window of two side-by-side panels, on screen while it lives. */
    struct TwoPanels : juce::Component
    {
        TwoPanels()
        {
            addAndMakeVisible (left);
            addAndMakeVisible (right);
            right.addAndMakeVisible (inner);
            setSize (200, 100);
        }

        void resized() override
        {
            left.setBounds (0, 0, 100, 100);
            right.setBounds (100, 0, 100, 100);
            inner.setBounds (20, 20, 60, 60);
        }

        bool show()
        {
            addToDesktop (juce::ComponentPeer::windowIsTemporary);
            setTopLeftPosition (40, 40);
            setVisible (true);
            return pumpMessagesUntil ([this] { return getPeer() != nullptr && isShowing(); });
        }

        juce::Component left, right, inner;
    };

    /** Counts the events a listener's function objects are called with, by kind. */
    struct Calls
    {
        juce::StringArray log;

        std::function<void (const juce::MouseEvent&)> record (const juce::String& kind)
        {
            return [this, kind] (const juce::MouseEvent& e) { log.add (kind + " " + e.eventComponent->getName()); };
        }
    };
}

TEST (MouseListenerTools, AListenerCallsOnlyTheFunctionsItHasAndTakesReplacementsAtTheNextEvent)
{
    if (! hasDisplay())
        GTEST_SKIP() << noDisplay;

    TwoPanels window;
    window.left.setName ("left");
    window.right.setName ("right");
    window.inner.setName ("inner");
    ASSERT_TRUE (window.show());

    // Without any function object every event is ignored.
    Tools::MouseListenerBase silent;
    silent.attachTo (window.left, false);

    Calls calls;
    Tools::MouseListenerBase listener;
    listener.onMouseDown = calls.record ("down");
    listener.attachTo (window.right, true);

    WindowMouse mouse (window);
    mouse.moveTo (window.left, { 50, 50 });
    mouse.press();
    mouse.release();
    EXPECT_TRUE (calls.log.isEmpty()) << "a plain listener hears only what it was added to";

    mouse.moveTo (window.inner, { 10, 10 });
    mouse.press();
    mouse.release();
    EXPECT_EQ (calls.log, juce::StringArray ({ "down inner" })) << "children included, no up function yet";

    listener.onMouseUp = calls.record ("up");
    mouse.press();
    mouse.release();
    EXPECT_EQ (calls.log, juce::StringArray ({ "down inner", "down inner", "up inner" }));
}

TEST (MouseListenerTools, TheGlobalListenerHearsEveryComponentWhileItLives)
{
    if (! hasDisplay())
        GTEST_SKIP() << noDisplay;

    TwoPanels window;
    window.left.setName ("left");
    window.inner.setName ("inner");
    ASSERT_TRUE (window.show());

    Calls calls;
    WindowMouse mouse (window);

    {
        Tools::GlobalMouseListener global;
        global.onMouseDown = calls.record ("down");
        global.onMouseUp = calls.record ("up");

        mouse.moveTo (window.left, { 50, 50 });
        mouse.press();
        mouse.release();
        mouse.moveTo (window.inner, { 5, 5 });
        mouse.press();
        EXPECT_EQ (calls.log, juce::StringArray ({ "down left", "up left", "down inner" }))
            << "a component it was never added to";

        global.onMouseUp = calls.record ("released");
        mouse.release();
        EXPECT_EQ (calls.log[3], "released inner");
    }

    // Gone from the desktop with the listener: nothing more is called.
    mouse.press();
    mouse.release();
    EXPECT_EQ (calls.log.size(), 4);
}

TEST (MouseListenerTools, TheWindowListenerHearsTheWindowItsOwnerLiesInAndFollowsTheOwner)
{
    if (! hasDisplay())
        GTEST_SKIP() << noDisplay;

    TwoPanels first, second;
    first.left.setName ("first left");
    second.left.setName ("second left");
    ASSERT_TRUE (first.show());
    ASSERT_TRUE (second.show());
    second.setTopLeftPosition (300, 40);
    pumpMessages (20);

    // The owner sits in the first window; the listener hears the whole of that window.
    juce::Component owner;
    first.inner.addAndMakeVisible (owner);

    Calls calls;
    auto listener = std::make_unique<Tools::WindowMouseListener> (owner);
    listener->onMouseDown = calls.record ("down");
    EXPECT_EQ (listener->getListenedComponent(), &first);

    WindowMouse inFirst (first), inSecond (second);
    inFirst.moveTo (first.left, { 50, 50 });
    inFirst.press();
    inFirst.release();
    inSecond.moveTo (second.left, { 50, 50 });
    inSecond.press();
    inSecond.release();
    EXPECT_EQ (calls.log, juce::StringArray ({ "down first left" })) << "another window is not heard";

    // Moved into the second window, it hears that one instead.
    second.inner.addAndMakeVisible (owner);
    EXPECT_EQ (listener->getListenedComponent(), &second);
    inFirst.press();
    inFirst.release();
    inSecond.press();
    inSecond.release();
    EXPECT_EQ (calls.log, juce::StringArray ({ "down first left", "down second left" }));

    listener.reset();
    inSecond.press();
    inSecond.release();
    EXPECT_EQ (calls.log.size(), 2) << "nothing is heard once the listener is gone";
}
