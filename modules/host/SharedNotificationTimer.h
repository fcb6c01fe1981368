#pragma once

#include <juce_events/juce_events.h>

namespace Quorvex::FxRack
{

//==============================================================================
/**
    One message-thread timer that picks up, for every registered client, what its
    audio thread left to report. A rack of fifty nodes wakes the message thread once
    a tick instead of fifty times on fifty phases.

    Each tick calls every client's deliverPendingNotifications() in the order they
    were added. The timer runs only while at least one client is registered.

    Threads: add() and remove() may be called from any thread but the audio thread
    (they may allocate and take a lock); the ticks run on the message thread. A client
    may remove itself, or any other client, from inside its own delivery: the pass
    carries on with the clients still registered and never calls a removed one.

    Share the instance through a juce::SharedResourcePointer.
*/
class SharedNotificationTimer final : private juce::Timer
{
public:
    /** Something the timer polls: told on the message thread once a tick. */
    struct Client
    {
        virtual ~Client() = default;

        /** Reports what the audio thread found since the last tick, if anything. */
        virtual void deliverPendingNotifications() = 0;
    };

    /** The period of the ticks, which bounds how late an audio-thread change is told. */
    static constexpr int intervalMs = 25;

    SharedNotificationTimer() = default;
    ~SharedNotificationTimer() override;

    /** Registers a client (a second call changes nothing) and starts the ticks. */
    void add (Client& client);

    /** Unregisters a client; the ticks stop with the last one. */
    void remove (Client& client);

    bool isRunning() const;
    int getNumClients() const;

    /** One tick: every registered client delivers. Runs on the message thread. */
    void deliverNow();

private:
    void timerCallback() override { deliverNow(); }

    juce::CriticalSection lock;
    juce::Array<Client*> clients;
    bool passRunning = false;
    int passPosition = 0;

    JUCE_DECLARE_NON_COPYABLE (SharedNotificationTimer)
};

} // namespace Quorvex::FxRack
