#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace Quorvex::Platform
{

/** True on the message thread, or on a thread that holds the message manager's lock.

    Safe to ask on the audio thread: JUCE 7's own answers (existsAndIsCurrentThread,
    isThisTheMessageThread) take a mutex, this one only compares thread ids.
*/
bool isMessageThread() noexcept;

//==============================================================================
/**
    A call that any thread may ask for and the message thread makes: the way the audio
    thread has the host or the GUI told of something without locking, allocating or
    posting a message.

    request() only raises an atomic flag. The message thread's common tick (CommonTick)
    collects the raised flags, about thirty times a second, and makes each requested call
    once, however often it was asked for in between.

    Construction and destruction may happen on any thread. Once the destructor has
    returned the call is never made again; a call the message thread is making meanwhile
    ends first. The call must not destroy its own DeferredCall's owner.
*/
class DeferredCall
{
public:
    explicit DeferredCall (std::function<void()> callToMake);
    ~DeferredCall();

    /** Any thread; never locks, allocates or waits. */
    void request() noexcept;

    bool isRequested() const noexcept;

    /** Message thread: makes the call now when it was asked for. */
    void deliverNow();

    /** The call is never made again; one the message thread is making meanwhile ends
        first. For an owner whose destructor tears down what the call uses: cancel first. */
    void cancel();

    /** How often the message thread collects the requests (the common tick's interval). */
    static constexpr int intervalMilliseconds = 33;

    struct Core;

private:
    std::shared_ptr<Core> core;

    JUCE_DECLARE_NON_COPYABLE (DeferredCall)
};

//==============================================================================
/**
    Marks, on the calling thread, the parameter notifications that repeat on the message
    thread a change whose owner already applied it on the thread that made it (a macro
    moving its targets on the audio thread tells the targets' processing at once, and
    everyone else from the message thread).

    Listeners that carry a change into audio processing ignore such a repetition (they
    had it first hand); editors and the host take it as any change.
*/
class ScopedParameterEcho
{
public:
    ScopedParameterEcho() noexcept;
    ~ScopedParameterEcho();

    /** True inside a ScopedParameterEcho on this thread. */
    static bool isActive() noexcept;

    JUCE_DECLARE_NON_COPYABLE (ScopedParameterEcho)
};

} // namespace Quorvex::Platform
