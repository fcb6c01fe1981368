#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  Whether the tests can put windows on screen. A test that shows a window, a menu or an
    alert, moves a window's mouse or reads what a window drew needs an X server: without one
    JUCE lists no screen, an alert window reads its screen and crashes, and a window shows
    nothing. Such a test skips without one, saying why:

        if (! QeltaTest::hasDisplay())
            GTEST_SKIP() << QeltaTest::noDisplay;
*/
namespace QeltaTest
{
    /** True when JUCE found a screen: DISPLAY names an X server that answered. Message thread. */
    inline bool hasDisplay() { return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr; }

    /** What a test that needs a screen says when it skips without one. */
    inline constexpr const char* noDisplay =
        "no display: this test puts windows on screen (DISPLAY is unset or its X server does not answer; "
        "run it under xvfb-run)";
}
