#pragma once

#include <juce_core/juce_core.h>

#if JUCE_MAC || JUCE_IOS
#include <dispatch/dispatch.h>
#elif JUCE_WINDOWS
// the handle is kept as a plain pointer; windows.h stays in the .cpp
#else
#include <semaphore.h>
#endif

namespace Quorvex::Platform
{

/** A counting semaphore whose signal neither locks nor allocates, so that an audio
    thread can wake a worker without risking priority inversion. The waiting side blocks
    in the kernel. */
class WakeUpSemaphore
{
public:
    WakeUpSemaphore();
    ~WakeUpSemaphore();

    /** Lets one wait() through (now or later). Real-time safe. */
    void signal() noexcept;

    /** Blocks until signalled. */
    void wait() noexcept;

private:
#if JUCE_MAC || JUCE_IOS
    dispatch_semaphore_t semaphore;
#elif JUCE_WINDOWS
    void* semaphore;
#else
    sem_t semaphore;
#endif

    JUCE_DECLARE_NON_COPYABLE (WakeUpSemaphore)
};

} // namespace Quorvex::Platform
