#pragma once

#include <juce_events/juce_events.h>
#include <atomic>
#include <functional>
#include <thread>

namespace QeltaTest
{
    /** Runs the message loop on this (the message) thread for about the given time,
        so that posted calls, async updaters and timers get their turn. */
    inline void pumpMessages (int milliseconds = 20)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** Runs the message loop until the condition holds or the bound passes.
        Returns the condition's last answer. Never depends on how fast the machine is:
        the bound is only a safety net against a hang. */
    inline bool pumpMessagesUntil (const std::function<bool()>& condition, int boundMilliseconds = 10000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) boundMilliseconds;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return condition();

            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    /** Runs the work on a thread of its own, as a host's thread, while this (the message)
        thread keeps turning as a plug-in's own does: work that holds the message thread off
        gets its turn. True once the work has ended within the bound. */
    inline bool runOnHostThread (const std::function<void()>& work, int boundMilliseconds = 600000)
    {
        std::atomic<bool> done { false };
        std::thread host ([&] {
            work();
            done = true;
        });

        const auto finished = pumpMessagesUntil ([&] { return done.load(); }, boundMilliseconds);
        host.join();
        return finished;
    }
}
