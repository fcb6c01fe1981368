#pragma once

#include "modules/eq/linear-phase/EqLinearPhasePartitionedFir.h"
#include "platform/StopThreadWithoutKilling.h"
#include "platform/WakeUpSemaphore.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

namespace Quorvex::CppFx
{

/** A value written by one thread and read by another without a lock: each 8-byte word is
    an atomic of its own, so a reader may see words of two writes mixed, never a torn word.
    Pair it with a counter that the writer bumps afterwards, so that a reader who caught
    a write half-way sees the counter move again.
*/
template <typename Value> class AtomicSnapshot
{
public:
    static_assert (std::is_trivially_copyable_v<Value> && std::is_default_constructible_v<Value>);

    void store (const Value& value) noexcept
    {
        std::uint64_t bits[numWords] {};
        std::memcpy (bits, &value, sizeof (Value));

        for (int i = 0; i < numWords; ++i)
            words[i].store (bits[i], std::memory_order_relaxed);
    }

    Value load() const noexcept
    {
        std::uint64_t bits[numWords];

        for (int i = 0; i < numWords; ++i)
            bits[i] = words[i].load (std::memory_order_relaxed);

        Value value;
        std::memcpy (&value, bits, sizeof (Value));
        return value;
    }

private:
    static constexpr int numWords = (int) ((sizeof (Value) + 7) / 8);
    std::atomic<std::uint64_t> words[numWords] {};
};

//==============================================================================
/** The background thread of a linear-phase equaliser that designs its kernels.

    Designing a kernel (16,385 magnitude evaluations, a 32,768-point transform and up to 11
    partition transforms) is too slow for the audio thread. The module asks for a design
    with `request`, which wakes the thread (a semaphore post: no lock, no allocation);
    between requests the thread sleeps and costs nothing. It waits 8 ms so that a burst of
    changes (a dragged knob) ends in one design, designs in a temporary engine of its own
    and leaves the kernel in its hand-over buffers. At the start of each block the audio
    thread calls `take`, which copies a waiting kernel into the live engine when linear
    phase is in use.

    No lock: a generation counter says that a request is new, the `kernelReady` flag says
    who owns the hand-over buffers (the designer writes them only while it is clear, the
    audio thread reads them only while it is set), and a comparison of settings catches a
    kernel that went stale while it was designed.

    The thread lives from the module's first `prepare` to its `reset` or its end: a later
    `prepare` (a host changing its rate) starts a new session instead of stopping the
    thread and waiting for it. A design of an earlier session that is under way then is
    finished and dropped: a kernel is only ever taken in the session that asked for it.

    Offline (setOffline), when the host renders faster or slower than real time and wants
    every render of the same input to come out the same, the thread designs nothing: the
    first `take` after a request designs the kernel on the processing thread itself, so a
    kernel is always heard from the same block on, whatever the machine's load.

    The Engine provides:
      - `DesignSettings`: trivially copyable settings of one design, default-constructed
        meaning "none", with `bool isSameDesign (const DesignSettings&) const`;
      - `void designFor (const DesignSettings&)`: on a new engine, sets the settings with
        linear phase on, prepares and designs;
      - `DesignSettings getDesignRequest() const`, `DesignSettings getDesignedSettings() const`;
      - `int getKernelLength() const`, `const double* getTaps() const` (5,505 values),
        `const EqLinearPhasePartitionedFir::Kernel& getLiveKernel() const`;
      - `bool isLinearPhaseOn() const`, `bool isLinearPhaseInUse() const`;
      - `void markKernelRequested()`;
      - `void acceptKernel (const double* taps, int length, const Kernel&, const DesignSettings&)`;
      - `Buffers`, `static std::unique_ptr<Buffers> makeBuffers()`, `bool hasBuffers() const`
        and `bool adoptBuffers (std::unique_ptr<Buffers>&)`: the linear-phase buffers,
        which an engine whose linear phase was off when it was prepared lacks. The thread
        makes them with the first kernel it designs for such an engine and hands them over
        with it; offline `take` makes them itself.
*/
template <typename Engine> class LinearPhaseFirDesigner : public juce::Thread
{
public:
    using DesignSettings = typename Engine::DesignSettings;
    using Buffers = typename Engine::Buffers;
    using Kernel = EqLinearPhasePartitionedFir::Kernel;

    static constexpr int maxKernelLength = EqLinearPhasePartitionedFir::maxKernelLength;
    static constexpr int settleMs = 8;
    static constexpr int stopTimeoutMs = 1000;

    explicit LinearPhaseFirDesigner (const juce::String& threadName) : juce::Thread (threadName) { resetRequest ({}); }

    ~LinearPhaseFirDesigner() override
    {
        stop();
        delete spareBuffers.exchange (nullptr);
    }

    /** Stops the thread (it answers within a second; it is never killed, a loaded
        machine is waited for) and drops a kernel waiting in the hand-over.
    */
    void stop()
    {
        if (isThreadRunning())
        {
            signalThreadShouldExit();
            wakeUp.signal();
            Platform::stopThreadWithoutKilling (*this, stopTimeoutMs);
        }

        kernelReady.store (false, std::memory_order_release);
    }

    /** While the thread is stopped: the request becomes `initialRequest`, the generation 0,
        and the hand-over is emptied.
    */
    void resetRequest (const DesignSettings& initialRequest) noexcept
    {
        jassert (! isThreadRunning());

        request.store (initialRequest);
        generation.store (0, std::memory_order_release);
        sessionStart.store (0, std::memory_order_release);
        designedHere = 0;
        kernelReady.store (false, std::memory_order_release);
        delivered = {};
        deliveredLength = maxKernelLength;

        if (handOver != nullptr)
        {
            std::fill (std::begin (handOver->taps), std::end (handOver->taps), 0.0);
            handOver->kernel.clear();
        }
    }

    /** Starts the thread at low priority. Requests made from here on are designed. */
    void start()
    {
        startGeneration = generation.load (std::memory_order_acquire);
        startThread (juce::Thread::Priority::low);
    }

    /** The module's preparation (never while it processes): a new session whose request is
        `initialRequest`, with nothing requested yet (the generation reads 0) and no kernel
        waiting. A stopped thread is reset and started; a running one goes on without being
        waited for, and whatever it designed for the session before is never taken.
    */
    void restart (const DesignSettings& initialRequest)
    {
        if (! isThreadRunning())
        {
            resetRequest (initialRequest);
            start();
            return;
        }

        request.store (initialRequest);
        const auto now = generation.load (std::memory_order_acquire);
        sessionStart.store (now, std::memory_order_release);
        designedHere = now;
        session.fetch_add (1, std::memory_order_acq_rel);

        // The hand-over is the thread's again (nothing processes during a preparation): a
        // kernel waiting there was designed for the session that ends.
        if (kernelReady.exchange (false, std::memory_order_acq_rel))
            wakeUp.signal();
    }

    /** Offline, requests are designed by `take`, on the processing thread; in real time by
        the thread. Any thread. */
    void setOffline (bool shouldDesignOnTheProcessingThread) noexcept
    {
        offline.store (shouldDesignOnTheProcessingThread, std::memory_order_release);
    }

    bool isOffline() const noexcept { return offline.load (std::memory_order_acquire); }

    //==============================================================================
    /** Module side (audio thread): asks for a design of the engine's current settings. */
    void requestDesign (Engine& engine) noexcept
    {
        if (! engine.hasBuffers())
            buffersWanted.store (true, std::memory_order_release);

        request.store (engine.getDesignRequest());
        engine.markKernelRequested();
        generation.fetch_add (1, std::memory_order_acq_rel);
        wakeUp.signal();
    }

    /** Module side (audio thread), at the start of every block: when a kernel waits and
        linear phase is or will be heard, hands it to the engine and frees the hand-over.
        A kernel designed for settings that have changed meanwhile is still used, and a
        new design is asked for at once. Returns whether a kernel was taken.
    */
    bool take (Engine& engine) noexcept { return mayTake() && takeOrDesignHere (engine); }

    /** False when `take` has nothing to do: no kernel waits and, offline, no request is
        new. The usual block; audio thread. */
    bool mayTake() const noexcept
    {
        return kernelReady.load (std::memory_order_acquire)
            || (offline.load (std::memory_order_acquire)
                && generation.load (std::memory_order_acquire) != designedHere);
    }

    bool isKernelWaiting() const noexcept { return kernelReady.load (std::memory_order_acquire); }

    /** Requests made since the last preparation. */
    std::int64_t getGeneration() const noexcept
    {
        return generation.load (std::memory_order_acquire) - sessionStart.load (std::memory_order_acquire);
    }

    /** Designs delivered since construction (for diagnostics and tests). */
    int getNumDesignsDelivered() const noexcept { return designsDelivered.load (std::memory_order_acquire); }

    /** The settings of the kernel waiting in the hand-over; read only while one waits. */
    const DesignSettings& getDeliveredSettings() const noexcept { return delivered; }

private:
    /** `take` once a kernel waits or requests are designed here. */
    [[gnu::noinline]] bool takeOrDesignHere (Engine& engine) noexcept
    {
        if (offline.load (std::memory_order_acquire))
            return designHere (engine);

        if (! kernelReady.load (std::memory_order_acquire) || ! engine.isLinearPhaseInUse())
            return false;

        if (deliveredSession != session.load (std::memory_order_acquire))
        {
            // Designed before the last preparation: not for this engine's rate or request.
            kernelReady.store (false, std::memory_order_release);
            wakeUp.signal();
            return false;
        }

        if (! engine.hasBuffers())
        {
            std::unique_ptr<Buffers> made (spareBuffers.exchange (nullptr, std::memory_order_acq_rel));

            if (made == nullptr)
            {
                // Designed before the engine was known to need them: the kernel goes, and
                // the next design brings them along.
                kernelReady.store (false, std::memory_order_release);
                requestDesign (engine);
                return false;
            }

            engine.adoptBuffers (made);
        }

        const auto designed = delivered;
        engine.acceptKernel (handOver->taps, deliveredLength, handOver->kernel, designed);
        kernelReady.store (false, std::memory_order_release);
        wakeUp.signal(); // a design waiting for the hand-over may go in now

        if (engine.isLinearPhaseOn() && ! designed.isSameDesign (engine.getDesignRequest()))
            requestDesign (engine);

        return true;
    }

    /** Offline `take`: designs the latest request here when one is new and linear phase
        is or will be heard. A kernel the thread delivered before is superseded. */
    bool designHere (Engine& engine) noexcept
    {
        kernelReady.store (false, std::memory_order_release);

        const auto requested = generation.load (std::memory_order_acquire);

        if (requested == designedHere || ! engine.isLinearPhaseInUse())
            return false;

        try
        {
            if (! engine.hasBuffers())
            {
                auto made = Engine::makeBuffers();
                engine.adoptBuffers (made);
            }

            auto scratch = std::make_unique<Engine>();
            scratch->designFor (request.load());
            engine.acceptKernel (scratch->getTaps(), scratch->getKernelLength(), scratch->getLiveKernel(),
                                 scratch->getDesignedSettings());
        }
        catch (...)
        {
            // Out of memory: the engine keeps its kernel; the next block tries again.
            return false;
        }

        designedHere = requested;
        designsDelivered.fetch_add (1, std::memory_order_acq_rel);
        return true;
    }

    void run() override
    {
        // The generation when the thread was started, not when it first runs: a request
        // made in between must not be lost.
        auto lastGeneration = startGeneration;

        while (! threadShouldExit())
        {
            // Offline, `take` designs every request itself.
            if (offline.load (std::memory_order_acquire))
            {
                lastGeneration = generation.load (std::memory_order_acquire);
                wakeUp.wait();
                continue;
            }

            if (generation.load (std::memory_order_acquire) == lastGeneration)
            {
                wakeUp.wait();
                continue;
            }

            // Let a burst of changes settle into one design.
            wait (settleMs);

            if (threadShouldExit())
                return;

            // The session first: a request read after it belongs to it or to a later one.
            const auto designSession = session.load (std::memory_order_acquire);
            const auto candidate = generation.load (std::memory_order_acquire);

            if (candidate == lastGeneration)
                continue;

            // Asked for before the last preparation, and nothing since.
            if (candidate <= sessionStart.load (std::memory_order_acquire))
            {
                lastGeneration = candidate;
                continue;
            }

            const auto settings = request.load();

            std::unique_ptr<Engine> engine;

            try
            {
                engine = std::make_unique<Engine>();
                engine->designFor (settings);

                // The first kernel makes the hand-over buffers: a module whose linear phase
                // is never switched on holds none.
                if (handOver == nullptr)
                    handOver = std::make_unique<HandOver>();

                // An engine prepared with linear phase off gets its buffers with the kernel.
                if (buffersWanted.exchange (false, std::memory_order_acq_rel)
                    && spareBuffers.load (std::memory_order_acquire) == nullptr)
                    spareBuffers.store (Engine::makeBuffers().release(), std::memory_order_release);
            }
            catch (...)
            {
                // Out of memory: the audio side keeps its kernel; the next request retries.
                lastGeneration = candidate;
                continue;
            }

            while (kernelReady.load (std::memory_order_acquire) && ! threadShouldExit())
                wakeUp.wait();

            if (threadShouldExit())
                return;

            // Gone offline meanwhile: the processing thread designs from now on.
            if (offline.load (std::memory_order_acquire))
                continue;

            // Prepared again meanwhile: the design is of no use any more.
            if (designSession != session.load (std::memory_order_acquire))
            {
                lastGeneration = candidate;
                continue;
            }

            deliveredSession = designSession;
            delivered = engine->getDesignedSettings();
            deliveredLength = engine->getKernelLength();
            std::copy (engine->getTaps(), engine->getTaps() + maxKernelLength, handOver->taps);
            handOver->kernel = engine->getLiveKernel();
            designsDelivered.fetch_add (1, std::memory_order_acq_rel);
            kernelReady.store (true, std::memory_order_release);

            lastGeneration = candidate;
        }
    }

    /** A designed kernel on its way to the audio thread; made by the thread with its first
        kernel, before `kernelReady` is first set (the audio thread reads it only then). */
    struct HandOver
    {
        alignas (64) double taps[maxKernelLength] {};
        Kernel kernel;
    };

    std::unique_ptr<HandOver> handOver;
    std::atomic<Buffers*> spareBuffers { nullptr }; // made by the thread, taken by `take`
    std::atomic<bool> buffersWanted { false };
    AtomicSnapshot<DesignSettings> request;
    std::atomic<std::int64_t> generation { 0 };

    // Counted up by each preparation that finds the thread running, with the generation
    // at that moment: requests up to it belong to an earlier session.
    std::atomic<std::int64_t> session { 0 }, sessionStart { 0 };

    // Posted by every request, by a kernel taken from the hand-over and by stop(): the
    // thread sleeps on it rather than polling.
    Platform::WakeUpSemaphore wakeUp;
    std::atomic<bool> kernelReady { false };
    DesignSettings delivered {};
    std::int64_t deliveredSession = 0; // the session of the kernel waiting (with `delivered`)
    int deliveredLength = maxKernelLength;
    std::atomic<int> designsDelivered { 0 };
    std::int64_t startGeneration = 0; // written before the thread starts, read by it
    std::atomic<bool> offline { false };
    std::int64_t designedHere = 0; // the processing thread's: the last request designed offline

    JUCE_DECLARE_NON_COPYABLE (LinearPhaseFirDesigner)
};

} // namespace Quorvex::CppFx
