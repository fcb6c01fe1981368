#pragma once

#include <atomic>
#include <cstdint>

namespace Quorvex::FxRack
{

/** A count that moves on whenever a module node's reported latency changes, or a row's
    list of what it sums changes (rows call noteLatencyChanged() after changing it): a
    latency sum made while it held one value holds for as long as it keeps it.
    Any thread; real-time safe. */
struct LatencyEpoch
{
    static std::uint32_t get() noexcept { return counter().load (std::memory_order_acquire); }
    static void noteChanged() noexcept { counter().fetch_add (1, std::memory_order_acq_rel); }

    /** The count itself, for whoever waits on its moves (see NodeRenderLock::setWakingCount). */
    static const std::atomic<std::uint32_t>& getCount() noexcept { return counter(); }

private:
    static std::atomic<std::uint32_t>& counter() noexcept
    {
        static std::atomic<std::uint32_t> epoch { 1 };
        return epoch;
    }
};

} // namespace Quorvex::FxRack
