#pragma once

#include "platform/SharedTimer.h"

namespace Quorvex::FxRack
{

namespace Detail
{
    /** Holds the common tick for as long as the notification timer rides on it. */
    struct CommonTickHolder
    {
        juce::SharedResourcePointer<Platform::CommonTick> commonTick;
    };
}

//==============================================================================
/**
    The message-thread tick that picks up, for every registered client, what its audio
    thread left to report. A rack of fifty nodes wakes the message thread once a tick
    instead of fifty times on fifty phases, and it rides on the common tick
    (Platform::CommonTick) with the meters and the parameter attachments.

    Each tick calls every client's deliverPendingNotifications() in the order they were
    added. It ticks only while at least one client is registered. Threads, and removal
    during a pass: as Platform::SharedTimer.

    Share the instance through a juce::SharedResourcePointer.
*/
class SharedNotificationTimer final : private Detail::CommonTickHolder, public Platform::SharedTimer
{
public:
    /** Something the timer polls: told on the message thread once a tick. */
    struct Client : Platform::SharedTimerClient
    {
        /** Reports what the audio thread found since the last tick, if anything. */
        virtual void deliverPendingNotifications() = 0;

    private:
        void sharedTimerTick() final { deliverPendingNotifications(); }
    };

    /** The period of the ticks, which bounds how late an audio-thread change is told. */
    static constexpr int intervalMs = Platform::CommonTick::intervalMs;

    SharedNotificationTimer() : Platform::SharedTimer (*commonTick) {}

    /** One tick: every registered client delivers. Runs on the message thread. */
    void deliverNow() { tickNow(); }

private:
    void tickFromTimer() override
    {
        // A delivery may destroy the last node that shares this timer.
        const juce::SharedResourcePointer<SharedNotificationTimer> keepAlive;
        tickNow();
    }
};

} // namespace Quorvex::FxRack
