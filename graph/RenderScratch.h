#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace Quorvex
{

/** Work memory that a render sequence lends the processors it calls, one set per
    sequence, sized when the sequence is prepared for the largest need of its processors
    and its block size.

    A sequence calls its processors one after another on one thread (a parallel row
    renders its own nested graph, whose sequence has a set of its own), so the processors
    of one sequence can share this memory as long as none keeps anything in it from one
    call to the next: what a call reads here, it wrote in the same call first.

    Two buffers, as a processor may need both at once: the dry copy of a bypass fade,
    which lives across the processing it fades, and the work channels of that processing.
*/
struct RenderScratch
{
    juce::AudioBuffer<double> dryCopy, work;
};

/** A second base of a node processor that borrows its work memory from the graph that
    renders it, instead of holding a set of its own.

    Threads: the graph marks the processor when it becomes or stops being one of its
    nodes (under the graph's topology lock, off the audio thread); the processor reads the
    mark when it is prepared. The rendering thread lends the sequence's set just before
    each call of processBlock and takes it back just after: only the call it is lent for
    may use it.
*/
class ScratchBorrower
{
public:
    virtual ~ScratchBorrower() = default;

    /** The channels of each lent buffer this processor uses. */
    struct Need
    {
        int dryCopyChannels = 0, workChannels = 0;
    };

    /** Asked when a sequence is prepared, off the audio thread. */
    virtual Need getScratchNeed() const noexcept = 0;

    /** Whether a graph holds this processor, and so lends it memory for every block it
        renders. */
    void setLendingGraph (bool lends) noexcept { lendingGraph.store (lends, std::memory_order_relaxed); }
    bool hasLendingGraph() const noexcept { return lendingGraph.load (std::memory_order_relaxed); }

    /** Rendering thread, around one call of processBlock; null after it. */
    void lendScratch (RenderScratch* scratch) noexcept { lent = scratch; }
    RenderScratch* getLentScratch() const noexcept { return lent; }

private:
    std::atomic<bool> lendingGraph { false };
    RenderScratch* lent = nullptr;
};

} // namespace Quorvex
