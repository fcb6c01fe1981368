#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    // Under Xvfb without a window manager the first native window of a process that is
    // not a JUCEApplication ends it with an X error: JUCE only installs its forgiving X
    // error handler when it believes it runs a standalone application. An application
    // factory that makes nothing is enough for that.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    ::testing::InitGoogleTest (&argc, argv);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
