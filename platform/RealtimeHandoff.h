#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>

namespace Quorvex::Platform
{

/**
    Hands storage made off the audio thread to the audio thread, which takes it without
    waiting, and has the storage it replaces freed off the audio thread.

    A grower makes a storage (allocating, on any thread but the audio thread) and
    offer()s it. At the start of a block the audio thread calls take(), which swaps the
    offered storage in for its own after letting the owner move what it must keep from
    the old one into the new one; the old one goes to a retired slot. The next offer(),
    collect() or the destructor frees retired storages.

    The audio thread never allocates, frees or waits here: while every retired slot is
    still full, take() leaves the offered storage waiting for a later block.

    Threads: take() on the audio thread only; offer() and collect() on any other thread,
    also while take() runs; several growers may offer at once (the last offer wins, an
    offer not yet taken is freed when another replaces it).
*/
template <typename Storage> class RealtimeHandoff
{
public:
    RealtimeHandoff() = default;

    ~RealtimeHandoff()
    {
        delete offered.exchange (nullptr);
        collect();
    }

    /** Any thread but the audio thread: offers a storage for the audio thread's next
        take(); one offered before and not taken yet is freed. Frees retired storages. */
    void offer (std::unique_ptr<Storage> storage)
    {
        collect();
        delete offered.exchange (storage.release());
    }

    /** Any thread but the audio thread, while take() cannot run: frees an offered
        storage and the retired ones. */
    void withdraw()
    {
        delete offered.exchange (nullptr);
        collect();
    }

    /** Any thread but the audio thread: frees the storages the audio thread retired. */
    void collect()
    {
        for (auto& slot : retired)
            delete slot.exchange (nullptr);
    }

    /** Audio thread: when a storage is on offer, calls moveContents (old, new) and puts
        the offered storage in `current` in place of the old one, which is retired. Does
        nothing (and returns false) when nothing is on offer or no retired slot is free.
        Never allocates, frees or waits. */
    template <typename MoveContents> bool take (std::unique_ptr<Storage>& current, MoveContents&& moveContents) noexcept
    {
        if (offered.load (std::memory_order_relaxed) == nullptr)
            return false;

        std::atomic<Storage*>* freeSlot = nullptr;

        for (auto& slot : retired)
            if (slot.load() == nullptr)
                freeSlot = &slot;

        if (freeSlot == nullptr)
            return false;

        std::unique_ptr<Storage> incoming (offered.exchange (nullptr));

        if (incoming == nullptr)
            return false;

        if (current != nullptr)
            moveContents (*current, *incoming);

        // Only this thread fills slots, so the slot found free is still free.
        freeSlot->store (current.release());
        current = std::move (incoming);
        return true;
    }

    /** True while an offered storage waits for the audio thread. */
    bool isOffered() const noexcept { return offered.load() != nullptr; }

private:
    std::atomic<Storage*> offered { nullptr };
    std::array<std::atomic<Storage*>, 4> retired {};

    JUCE_DECLARE_NON_COPYABLE (RealtimeHandoff)
};

} // namespace Quorvex::Platform
