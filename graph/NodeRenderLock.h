#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace Quorvex
{

/** The spin lock a node's render is guarded by: taken with one compare-and-swap, given
    back with a plain release store. (juce::SpinLock gives it back with a sequentially
    consistent store, a locked exchange that waits for every store the render left
    behind to reach the cache: with a hundred nodes a block, that wait is a fair part of
    a short block.) Only ever waited for off the audio thread. */
class RenderSpinLock
{
public:
    using ScopedLockType = juce::GenericScopedLock<RenderSpinLock>;
    using ScopedTryLockType = juce::GenericScopedTryLock<RenderSpinLock>;

    bool tryEnter() const noexcept
    {
        auto expected = 0;
        return locked.compare_exchange_strong (expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
    }

    void enter() const noexcept
    {
        for (int attempt = 0;; ++attempt)
        {
            if (locked.load (std::memory_order_relaxed) == 0 && tryEnter())
                return;

            if (attempt >= 20)
                std::this_thread::yield();
        }
    }

    void exit() const noexcept { locked.store (0, std::memory_order_release); }

private:
    mutable std::atomic<int> locked { 0 };
};

/** A second base of a node processor that guards its render with a lock of its own in
    place of its callback lock, and that may tell the graph it is at rest.

    A graph renders every node holding a lock that whoever resizes what the render reads
    holds too, and a node whose lock is busy gives silence for the block rather than make
    the rendering thread wait. By default that lock is the processor's callback lock, a
    recursive mutex with priority inheritance; a node that renders every block (a module
    node, a row) has a spin lock here instead, whose try is a single exchange. The render then
    takes this lock alone: anything that changes what the node's render reads takes it
    (only ever waiting off the audio thread, and never while allocating).

    Rest: a node whose render would neither change the block nor anything else anyone can
    see (a module switched off and settled, with nobody watching its meters) says so at the
    end of a block, and the graph then does not call it at all, takes no lock and hands the
    block on untouched, until the node is woken. Whatever may change that (a parameter, a
    preparation, a listener attached to what the node publishes) wakes it, from any thread
    and without a lock or an allocation: the node renders again from the graph's next
    block on. A wake that comes while the node is deciding to rest is never lost: the
    decision only stands when no wake came since the block began. A node may rest only
    while its input is silent: the graph then looks at each block it would skip, and a
    block that is not silent wakes the node and is rendered.
*/
class NodeRenderLock
{
public:
    virtual ~NodeRenderLock() = default;

    /** Tried by the rendering thread around each block of the node. */
    RenderSpinLock& getRenderLock() noexcept { return renderLock; }

    /** Rendering thread: the node rests, and its next block may be skipped. */
    bool isAtRest() const noexcept
    {
        return (restState.load (std::memory_order_acquire) & restingBit) != 0
            && (wakingCount == nullptr
                || wakingCount->load (std::memory_order_acquire) == countAtRest.load (std::memory_order_relaxed));
    }

    /** Rendering thread, for a node at rest: whether it rests only while the block it is
        handed is silent (every sample +0.0). Such a node holds something that would sound
        on anything else (a delay line that has emptied, for one): the graph hands it a
        silent block untouched and renders it again, awake, for any other. */
    bool restsOnlyOnSilence() const noexcept { return restNeedsSilence.load (std::memory_order_relaxed); }

    /** Any thread: the node renders again from the next block on. Lock-free. */
    void wakeFromRest() noexcept
    {
        auto state = restState.load (std::memory_order_relaxed);

        // Each wake moves to a new even value, so that a rest decided across it fails.
        while (! restState.compare_exchange_weak (state, (state | restingBit) + 1, std::memory_order_acq_rel,
                                                  std::memory_order_relaxed))
        {
        }
    }

    /** Any thread: a value that moves with every wake (and with every rest decided). While
        it stays where it was, nothing that wakes the node has happened in between. */
    std::uint32_t getWakeMark() const noexcept { return restState.load (std::memory_order_acquire); }

protected:
    /** A count kept elsewhere whose every move wakes the node as wakeFromRest() would: for
        what changes too often, or in too many places, to wake each node it reaches. Null
        for none. Set before the node first renders. */
    void setWakingCount (const std::atomic<std::uint32_t>* count) noexcept { wakingCount = count; }

    /** Rendering thread, at the start of the node's block: the mark its end decides from. */
    std::uint32_t beginRestDecision() const noexcept
    {
        const auto mark = restState.load (std::memory_order_acquire);

        if (wakingCount != nullptr)
            countAtMark.store (wakingCount->load (std::memory_order_acquire), std::memory_order_relaxed);

        return mark;
    }

    /** Rendering thread, at the end of the node's block: rests from the next block on, or
        wakes; a wake since the mark was taken keeps the node awake. With `onlyOnSilence`
        the rest holds only for silent blocks (restsOnlyOnSilence). */
    void endRestDecision (std::uint32_t mark, bool rests, bool onlyOnSilence = false) noexcept
    {
        const auto decided = rests ? (mark | restingBit) : (mark & restingBit) != 0 ? mark + 1 : mark;

        // Goes out with the rest itself (the exchange below releases it); read only where
        // the rest is seen (isAtRest acquires it).
        if (rests)
            restNeedsSilence.store (onlyOnSilence, std::memory_order_relaxed);

        // The count the rest holds for goes out with the rest itself (the exchange releases it).
        if (rests && wakingCount != nullptr)
            countAtRest.store (countAtMark.load (std::memory_order_relaxed), std::memory_order_relaxed);

        if (decided != mark)
            restState.compare_exchange_strong (mark, decided, std::memory_order_acq_rel, std::memory_order_relaxed);
    }

private:
    static constexpr std::uint32_t restingBit = 1;

    RenderSpinLock renderLock;
    std::atomic<std::uint32_t> restState { 0 };
    std::atomic<bool> restNeedsSilence { false }; // of the last rest decided

    // The waking count, and its value where the last rest was decided (rendering threads
    // only: a node's blocks may render on the audio thread and on workers in turn).
    const std::atomic<std::uint32_t>* wakingCount = nullptr;
    mutable std::atomic<std::uint32_t> countAtMark { 0 };
    std::atomic<std::uint32_t> countAtRest { 0 };
};

} // namespace Quorvex
