#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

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

    void release() { lock.reset(); }

    /** How many threads wait in acquire() for the message thread to let them hold it off. */
    static int getNumThreadsWaiting() noexcept { return waiting.load(); }

private:
    std::unique_ptr<juce::MessageManagerLock> lock;
    inline static std::atomic<int> waiting { 0 };

    JUCE_DECLARE_NON_COPYABLE (MessageThreadGuard)
};

} // namespace Quorvex::Platform
