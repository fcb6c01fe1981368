#pragma once

#include <atomic>

namespace Quorvex
{

/** A piece of rendering that a graph's worker thread can run for the audio thread. */
class ProcessingOpBase
{
public:
    virtual ~ProcessingOpBase() = default;

    /** Does the work; on a worker thread or, when no worker is free, on the audio thread. */
    virtual void run() = 0;

    /** Counted up by the audio thread for every hand-over to a worker and down by the
        worker as the last thing it does with the operation. An operation must not be
        deleted while any worker still holds it. */
    void markHandedOver() noexcept { ++handOvers; }
    void markReturned() noexcept { --handOvers; }
    bool isHeldByWorker() const noexcept { return handOvers.load() > 0; }

private:
    std::atomic<int> handOvers { 0 };
};

} // namespace Quorvex
