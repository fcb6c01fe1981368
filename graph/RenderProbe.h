#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

namespace Quorvex
{

/** Watches what each processor of every graph costs to render.

    Benchmarks and profilers install one to see where a rack spends its time; without
    one, a render sequence pays one relaxed atomic load per processor and block. The
    probe is called on whichever thread rendered the processor (the audio thread or a
    worker), right after its block, with the wall time the block took; a nested graph's
    time includes that of its own processors.

    Install and remove a probe only while no graph renders.
*/
class RenderProbe
{
public:
    virtual ~RenderProbe() = default;

    /** One block of `processor` took `nanoseconds`. Must be real-time safe. */
    virtual void rendered (const juce::AudioProcessor& processor, int numSamples,
                           std::int64_t nanoseconds) noexcept = 0;

    /** Installs `probe` for every graph (null removes it). */
    static void install (RenderProbe* probe) noexcept { installed().store (probe, std::memory_order_release); }

    static RenderProbe* get() noexcept { return installed().load (std::memory_order_relaxed); }

private:
    static std::atomic<RenderProbe*>& installed() noexcept
    {
        static std::atomic<RenderProbe*> current { nullptr };
        return current;
    }
};

} // namespace Quorvex
