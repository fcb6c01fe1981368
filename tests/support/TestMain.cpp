#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
 #define QELTA_TESTS_LEAK_CHECKED 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define QELTA_TESTS_LEAK_CHECKED 1
 #endif
#endif

#ifndef QELTA_TESTS_LEAK_CHECKED
 #define QELTA_TESTS_LEAK_CHECKED 0
#endif

#if QELTA_TESTS_LEAK_CHECKED
 #include <dlfcn.h>
#endif

int main (int argc, char** argv)
{
    // Run without a display (DISPLAY unset or empty), JUCE would open ":0" instead, which may
    // be an X server another test started for itself and ends while this one draws on it (the
    // looks tests get servers of their own, and the first free number is 0): JUCE then ends
    // this process. A display name that names no server leaves the tests without one, as they
    // were run, so those that need a screen skip (support/Display.h) and the others run.
    if (const char* display = std::getenv ("DISPLAY"); display == nullptr || *display == 0)
        ::setenv ("DISPLAY", ":", 1);

    // Under Xvfb without a window manager the first native window of a process that is
    // not a JUCEApplication ends it with an X error: JUCE only installs its forgiving X
    // error handler when it believes it runs a standalone application. An application
    // factory that makes nothing is enough for that.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    ::testing::InitGoogleTest (&argc, argv);

   #if QELTA_TESTS_LEAK_CHECKED
    // JUCE loads the X11 client library when it first opens a window and unloads it at
    // shutdown, before the leak check. The tables libX11 keeps for the life of the process
    // (built when a window gets its title) then lose the globals that point at them and
    // are reported as leaks from an unknown module. Held open here, they stay reachable.
    dlopen ("libX11.so.6", RTLD_LAZY);
   #endif

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
