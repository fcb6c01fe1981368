#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

namespace Quorvex::Platform
{

//==============================================================================
/**
    One message-thread timer that ticks every registered client. Many things that each
    poll for work another thread left behind (a meter's level, a parameter moved by
    automation, a report of the audio thread) wake the message thread once a tick between
    them instead of once each on phases of their own.

    Each tick calls every client's sharedTimerTick() in the order they were added. The
    timer runs only while at least one client is registered.

    A shared timer either runs a juce::Timer of its own or rides on the message thread's
    common tick (CommonTick, below), as one client of it: groups of clients with an
    interface of their own still share the one wake-up.

    Threads: add() and remove() may be called from any thread but the audio thread (they
    may allocate and take a lock); the ticks run on the message thread. A client may remove
    itself, or any other client, from inside its tick: the pass carries on with the clients
    still registered and never calls a removed one.
*/
class CommonTick;

struct SharedTimerClient
{
    virtual ~SharedTimerClient() = default;

    /** One tick, on the message thread. */
    virtual void sharedTimerTick() = 0;
};

class SharedTimer : private juce::Timer, private SharedTimerClient
{
public:
    /** Something the timer ticks, on the message thread. */
    using Client = SharedTimerClient;

    /** Ticks on a timer of its own, every intervalMilliseconds. */
    explicit SharedTimer (int intervalMilliseconds);
    /** Ticks as one client of the common tick, at its interval; the common tick must
        outlive this timer (hold it through a juce::SharedResourcePointer). */
    explicit SharedTimer (CommonTick& commonTickToRideOn);
    ~SharedTimer() override;

    /** Registers a client (a second call changes nothing) and starts the ticks. */
    void add (Client& client);

    /** Unregisters a client; the ticks stop with the last one. */
    void remove (Client& client);

    bool isRunning() const;
    int getNumClients() const;
    int getIntervalMs() const noexcept { return intervalMs; }

    /** One tick: every registered client is called. Runs on the message thread. */
    void tickNow();

protected:
    /** A tick from the timer (or from the timer ridden on). A timer shared through a
        juce::SharedResourcePointer holds a reference of its own here, so that a client
        that lets go of the last other one does not end it in the middle of its pass. */
    virtual void tickFromTimer() { tickNow(); }

private:
    void timerCallback() override { tickFromTimer(); }
    void sharedTimerTick() override { tickFromTimer(); }
    void startTicks();
    void stopTicks();

    SharedTimer* const carrier = nullptr;
    const int intervalMs;
    bool ridingCarrier = false;
    juce::CriticalSection lock;
    juce::Array<Client*> clients;
    bool passRunning = false;
    int passPosition = 0;

    JUCE_DECLARE_NON_COPYABLE (SharedTimer)
};

//==============================================================================
/**
    The message thread's common tick, 30 times a second: what polls for work on the
    message thread while an editor or a host is idle ticks on it. Share it through a
    juce::SharedResourcePointer (or hold a CommonTickClient).
*/
class CommonTick final : public SharedTimer
{
public:
    static constexpr int intervalMs = 33;
    CommonTick() : SharedTimer (intervalMs) {}

private:
    void tickFromTimer() override
    {
        const juce::SharedResourcePointer<CommonTick> keepAlive;
        tickNow();
    }
};

//==============================================================================
/**
    Calls a function on every common tick while started: a member that stands in for a
    juce::Timer of its owner. Starts stopped; create, start, stop and destroy it anywhere
    but on the audio thread.
*/
class CommonTickClient final : private SharedTimerClient
{
public:
    explicit CommonTickClient (std::function<void()> onTickToCall) : onTick (std::move (onTickToCall)) {}
    ~CommonTickClient() override { stop(); }

    void start()
    {
        tick->add (*this);
        running = true;
    }
    void stop()
    {
        tick->remove (*this);
        running = false;
    }
    bool isRunning() const noexcept { return running; }

    /** The shared timer itself (tests tick it by hand). */
    SharedTimer& getTimer() const noexcept { return *tick; }

private:
    void sharedTimerTick() override { onTick(); }

    std::function<void()> onTick;
    juce::SharedResourcePointer<CommonTick> tick;
    std::atomic<bool> running { false };

    JUCE_DECLARE_NON_COPYABLE (CommonTickClient)
};

} // namespace Quorvex::Platform
