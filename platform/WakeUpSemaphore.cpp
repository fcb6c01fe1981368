/*
 * Gives each platform its own body for the same wake-up primitive: a libdispatch semaphore on
 * Apple systems, a kernel semaphore handle on Windows, a POSIX semaphore elsewhere. The count
 * starts at zero, so a wait() blocks until a signal() arrives, and signals sent earlier are kept.
 */
#include "platform/WakeUpSemaphore.h"

#if JUCE_WINDOWS
#include <windows.h>
#else
#include <cerrno>
#endif

namespace Quorvex::Platform
{

#if JUCE_MAC || JUCE_IOS

WakeUpSemaphore::WakeUpSemaphore() : semaphore (dispatch_semaphore_create (0)) {}
WakeUpSemaphore::~WakeUpSemaphore() { dispatch_release (semaphore); }
void WakeUpSemaphore::signal() noexcept { dispatch_semaphore_signal (semaphore); }
void WakeUpSemaphore::wait() noexcept { dispatch_semaphore_wait (semaphore, DISPATCH_TIME_FOREVER); }

#elif JUCE_WINDOWS

WakeUpSemaphore::WakeUpSemaphore() : semaphore (CreateSemaphoreW (nullptr, 0, LONG_MAX, nullptr)) {}
WakeUpSemaphore::~WakeUpSemaphore() { CloseHandle ((HANDLE) semaphore); }
void WakeUpSemaphore::signal() noexcept { ReleaseSemaphore ((HANDLE) semaphore, 1, nullptr); }
void WakeUpSemaphore::wait() noexcept { WaitForSingleObject ((HANDLE) semaphore, INFINITE); }

#else

WakeUpSemaphore::WakeUpSemaphore() { sem_init (&semaphore, 0, 0); }
WakeUpSemaphore::~WakeUpSemaphore() { sem_destroy (&semaphore); }
void WakeUpSemaphore::signal() noexcept { sem_post (&semaphore); }

void WakeUpSemaphore::wait() noexcept
{
    // A signal handler can interrupt sem_wait() before the count was taken; EINTR therefore means
    // waiting again.
    while (sem_wait (&semaphore) != 0 && errno == EINTR) {}
}

#endif

} // namespace Quorvex::Platform
