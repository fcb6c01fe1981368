#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

namespace Quorvex::Platform
{

/** A pointer that the message thread sets and the audio thread uses, without locks.

    set() returns only once the audio thread has finished any use of the previous
    target, so the caller may destroy that target right afterwards. The audio thread
    never waits.
*/
template <typename Target> class RealtimeAttachment
{
public:
    RealtimeAttachment() = default;

    /** Message thread: replaces the target (null detaches). */
    void set (Target* newTarget) noexcept
    {
        target.store (newTarget);

        while (users.load() != 0)
            std::this_thread::yield();
    }

    Target* get() const noexcept { return target.load(); }

    /** Audio thread: calls fn with the target when there is one. Without one it touches
        nothing shared (a use that finds none has nothing for set() to wait for). */
    template <typename Fn> void use (Fn&& fn) noexcept
    {
        if (target.load (std::memory_order_relaxed) == nullptr)
            return;

        users.fetch_add (1);

        if (auto* t = target.load())
            fn (*t);

        users.fetch_sub (1);
    }

private:
    std::atomic<Target*> target { nullptr };
    std::atomic<int> users { 0 };

    JUCE_DECLARE_NON_COPYABLE (RealtimeAttachment)
};

} // namespace Quorvex::Platform
