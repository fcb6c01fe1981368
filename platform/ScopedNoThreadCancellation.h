#pragma once

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
#include <pthread.h>
#endif

namespace Quorvex::Platform
{

/** Holds off the cancellation of the calling thread while it lives.

    Some hosts stop their audio thread with pthread_cancel: JACK does when a client
    deactivates, and its client threads use asynchronous cancellation, so the request
    acts at whatever instruction the thread is running. Unwinding from inside C++ code
    (a noexcept function, or any instruction outside a call) ends the process with
    std::terminate. While this object lives a cancellation request only waits.

    When it ends, the previous state comes back and a request that arrived meanwhile acts
    right there, at a call in the function that owns the guard: the destructor may
    therefore unwind (noexcept (false)), so the owner must be a function that may. The
    render entry points are: above them lie only the host's frames.

    Setting the state is a flag in the thread's descriptor: no lock, no allocation, safe
    on the audio thread.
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

    ~ScopedNoThreadCancellation() noexcept (false)
    {
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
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
