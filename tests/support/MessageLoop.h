#pragma once

#include <juce_events/juce_events.h>
#include <functional>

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
}
