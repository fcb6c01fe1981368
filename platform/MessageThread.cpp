#include "platform/MessageThread.h"

#include "platform/SharedTimer.h"

#include <mutex>
#include <vector>

namespace Quorvex::Platform
{

bool isMessageThread() noexcept
{
    // Reads the message thread's id without JUCE's mutex (and counts a thread that holds
    // the message manager's lock, which may do whatever the message thread may).
    return juce::MessageManager::existsAndIsLockedByCurrentThread();
}

//==============================================================================
struct DeferredCall::Core
{
    explicit Core (std::function<void()> callToMake) : call (std::move (callToMake)) {}

    void deliver()
    {
        // Held while the call is made: the owner's destructor waits for it. Recursive, so
        // that a call which ends up destroying another DeferredCall of this one's kind on
        // the message thread does not wait for itself.
        const std::lock_guard<std::recursive_mutex> lock (mutex);

        if (alive && requested.exchange (false))
            call();
    }

    const std::function<void()> call;
    std::atomic<bool> requested { false };
    std::recursive_mutex mutex;
    bool alive = true; // under mutex
};

static_assert (DeferredCall::intervalMilliseconds == CommonTick::intervalMs);

namespace
{
    /** What collects the requests of every DeferredCall on the message thread: a client of
        the common tick, so that it wakes the message thread together with the meters and
        the other polls instead of on a phase of its own.

        One for the process, never destroyed, and it keeps the common tick it rides on
        alive: JUCE's timers may only be deleted where no timer callback can run, which a
        DeferredCall destroyed on another thread could not promise. It is on the tick while
        any DeferredCall exists and a message manager does.
    */
    class DeferredCallCollector final : private SharedTimerClient
    {
    public:
        static DeferredCallCollector& get()
        {
            static auto* instance = new DeferredCallCollector();
            return *instance;
        }

        void add (std::shared_ptr<DeferredCall::Core> core)
        {
            const std::lock_guard<std::mutex> lock (listMutex);
            cores.push_back (std::move (core));

            if (! onTick && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            {
                if (tick == nullptr)
                    tick = std::make_unique<juce::SharedResourcePointer<CommonTick>>();

                (*tick)->add (*this);
                onTick = true;
            }
        }

        void remove (const DeferredCall::Core* core)
        {
            const std::lock_guard<std::mutex> lock (listMutex);

            for (auto i = cores.size(); i-- > 0;)
                if (cores[i].get() == core)
                    cores.erase (cores.begin() + (std::ptrdiff_t) i);

            if (cores.empty() && onTick)
            {
                (*tick)->remove (*this);
                onTick = false;
            }
        }

    private:
        DeferredCallCollector() = default;

        void sharedTimerTick() override
        {
            std::vector<std::shared_ptr<DeferredCall::Core>> due;

            {
                // Only the requested ones are copied; the calls are made without the list
                // lock, so that they may add or remove DeferredCalls.
                const std::lock_guard<std::mutex> lock (listMutex);

                for (auto& core : cores)
                    if (core->requested.load())
                        due.push_back (core);
            }

            for (auto& core : due)
                core->deliver();
        }

        std::mutex listMutex;
        std::vector<std::shared_ptr<DeferredCall::Core>> cores;
        std::unique_ptr<juce::SharedResourcePointer<CommonTick>> tick; // under listMutex
        bool onTick = false;                                           // under listMutex
    };

    thread_local int echoDepth = 0;
}

//==============================================================================
DeferredCall::DeferredCall (std::function<void()> callToMake) : core (std::make_shared<Core> (std::move (callToMake)))
{
    DeferredCallCollector::get().add (core);
}

DeferredCall::~DeferredCall()
{
    cancel();
    DeferredCallCollector::get().remove (core.get());
}

void DeferredCall::cancel()
{
    const std::lock_guard<std::recursive_mutex> lock (core->mutex);
    core->alive = false;
}

void DeferredCall::request() noexcept { core->requested.store (true); }

bool DeferredCall::isRequested() const noexcept { return core->requested.load(); }

void DeferredCall::deliverNow() { core->deliver(); }

//==============================================================================
ScopedParameterEcho::ScopedParameterEcho() noexcept { ++echoDepth; }
ScopedParameterEcho::~ScopedParameterEcho() { --echoDepth; }
bool ScopedParameterEcho::isActive() noexcept { return echoDepth > 0; }

} // namespace Quorvex::Platform
