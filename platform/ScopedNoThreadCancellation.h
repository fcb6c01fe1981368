#pragma once

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <pthread.h>
#endif

namespace Quorvex::Platform
{

/** Holds off the cancellation of the calling thread while it lives.

    Some hosts stop their audio thread with pthread_cancel (JACK does, when a client
    deactivates while a cycle is still running). Cancellation acts at the next
    cancellation point, and our render path can reach one (JUCE posts a message with a
    write() when an async update is triggered). Unwinding from there would cross
    noexcept frames and end the host with std::terminate. While this object lives a
    cancellation request only waits; it takes effect at the host's next cancellation
    point after the render returns.

    Setting the state is a flag in the thread's descriptor: no system call, no lock,
    safe on the audio thread.
*/
class ScopedNoThreadCancellation
{
public:
    ScopedNoThreadCancellation() noexcept
    {
       #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
        pthread_setcancelstate (PTHREAD_CANCEL_DISABLE, &previousState);
       #endif
    }

    ~ScopedNoThreadCancellation()
    {
       #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
        // Not a cancellation point: a pending request waits for the caller's next one.
        pthread_setcancelstate (previousState, nullptr);
       #endif
    }

    ScopedNoThreadCancellation (const ScopedNoThreadCancellation&) = delete;
    ScopedNoThreadCancellation& operator= (const ScopedNoThreadCancellation&) = delete;

private:
   #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    int previousState = 0;
   #endif
};

} // namespace Quorvex::Platform
