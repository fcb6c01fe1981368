#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace Quorvex::Platform
{

/** Keeps the message thread out while an object is built or torn down on another thread.

    Plug-in clients may create and delete a processor on a host thread while the plug-in's
    own message thread runs posted work, timers and async updates for it. While this guard
    is held the message thread dispatches nothing, so that work never meets a half-built
    or half-destroyed object. On the message thread itself the guard does nothing.
*/
class MessageThreadGuard
{
public:
    MessageThreadGuard() = default;
    ~MessageThreadGuard() { release(); }

    /** Takes the message manager's lock unless this thread already is, or holds, the message thread. */
    void acquire()
    {
        if (lock != nullptr)
            return;

        auto* manager = juce::MessageManager::getInstanceWithoutCreating();

        if (manager == nullptr || manager->currentThreadHasLockedMessageManager())
            return;

        ++waiting;
        lock = std::make_unique<juce::MessageManagerLock>();
        --waiting;
    }

    /** Like acquire(), but waits at most the given time for the message thread. Where the
        message thread may be a host's own, that thread can be waiting for the caller: the
        caller then goes on without holding it off rather than waiting forever. Returns
        whether the message thread is held off (or need not be). */
    bool acquireWithin (int milliseconds)
    {
        if (lock != nullptr || timedLock != nullptr)
            return true;

        auto* manager = juce::MessageManager::getInstanceWithoutCreating();

        if (manager == nullptr || manager->currentThreadHasLockedMessageManager())
            return true;

        auto attempt = std::make_unique<juce::MessageManager::Lock>();
        std::mutex mutex;
        std::condition_variable condition;
        bool finished = false;

        // Gives the attempt up once the time has passed without it.
        std::thread watchdog ([&] {
            std::unique_lock<std::mutex> held (mutex);

            if (! condition.wait_for (held, std::chrono::milliseconds (milliseconds), [&] { return finished; }))
                attempt->abort();
        });

        ++waiting;
        const auto entered = attempt->tryEnter();
        --waiting;

        {
            const std::lock_guard<std::mutex> held (mutex);
            finished = true;
        }

        condition.notify_one();
        watchdog.join();

        if (entered)
            timedLock = std::move (attempt);

        return entered;
    }

    void release()
    {
        lock.reset();

        if (timedLock != nullptr)
        {
            timedLock->exit();
            timedLock.reset();
        }
    }

    /** How many threads wait in acquire() for the message thread to let them hold it off. */
    static int getNumThreadsWaiting() noexcept { return waiting.load(); }

private:
    std::unique_ptr<juce::MessageManagerLock> lock;
    std::unique_ptr<juce::MessageManager::Lock> timedLock;
    inline static std::atomic<int> waiting { 0 };

    JUCE_DECLARE_NON_COPYABLE (MessageThreadGuard)
};

} // namespace Quorvex::Platform
