#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
    // JUCE's own step of the message loop: dispatches what is pending and answers whether
    // there was anything (it never waits when asked to return).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace QeltaTest
{
    /** Runs the message loop on this (the message) thread until nothing is pending: every
        call posted so far, and every call those post in turn, has run. Timers that are not
        yet due and calls that other threads post later are not waited for. Returns the
        number of dispatch rounds that found work. */
    inline int runMessagesUntilIdle()
    {
        juce::MessageManager::getInstance();
        int rounds = 0;

        while (juce::dispatchNextMessageOnSystemQueue (true))
            ++rounds;

        return rounds;
    }
}
