#pragma once

#include "module-host/oversampling/OversamplingProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace KT
{

class OversamplingParameter;

/**
    Oversampling whose factor and filter type may change while audio runs.

    The owner runs its audio through processBlock(). The processor it hears is the
    current one; a change of factor or filter type never builds anything on the audio
    thread. A new processor is built and prepared on the message thread (while the
    owner is idle or renders offline) or on the process-wide updater thread, handed to
    the audio thread through the pending slot, run in parallel with the current one
    until its own latency has passed, cross-faded in over 20 ms, and the old one is
    finally destroyed on the message thread.

    The pending and current slots, and the list of every processor built, are guarded
    by spin locks held only while a reference is copied or replaced. The incoming slot,
    the warm-up count and the cross-fade belong to the audio thread, and to prepare(),
    which never runs while a block does.

    A subclass supplies the processors and tells whether its owner renders offline or
    is inaudible. It calls attachToUpdates() at the end of its constructor and
    detachFromUpdates() at the start of its destructor, so that neither the updater
    thread nor a parameter change ever reaches a half-built or half-destroyed object.
*/
class OversamplingSwitcher : public juce::AsyncUpdater, public juce::AudioProcessorParameter::Listener
{
public:
    class UpdaterThread;

    using ProcessorPtr = OversamplingProcessor::Ptr;

    OversamplingSwitcher (int numChannels, OversamplingParameter& factorParameter);
    ~OversamplingSwitcher() override;

    //==============================================================================
    void handleAsyncUpdate() override;

    /** A new processor for the exponent and filter type, or null. */
    virtual ProcessorPtr createProcessor (int exponent, int filterType, int maximumBlockSize, double sampleRate) = 0;

    /** True while the owner renders offline. */
    virtual bool isNonRealtime() const = 0;

    /** True while the owner's output is not audible, so that a processor may be
        replaced without a cross-fade. */
    virtual bool canSwapImmediately() const = 0;

    /** Called after each new processor has been prepared. */
    virtual void processorCreated (OversamplingProcessor& processor) = 0;

    /** The owner re-reads the latency of the current processor. */
    virtual void latencyChanged() = 0;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    //==============================================================================
    /** The owner's preparation (not concurrent with processBlock). Builds a processor and
        makes it the current one before it returns, ending a switch under way: the latency
        is that of the processor heard from the first block on.

        `forLatencyOnly` serves an owner that processes nothing before it is prepared again
        (a node whose preparation is held): the processor is built for its latency alone,
        its stages sized for blocks of one sample and no work buffers made (a block that
        reached it anyway would be silent), and the next preparation builds the one heard. */
    void prepare (double sampleRate, int maximumBlockSize, bool forLatencyOnly = false);

    /** 0 = half-band FIR equiripple, 1 = half-band polyphase IIR. An unchanged type does
        nothing; offline the new filter is built at once, otherwise the updater builds it. */
    void setFilterType (int type);
    int getFilterType() const noexcept { return filterType.load(); }

    /** Builds, prepares and hands over a processor for the requested exponent and the
        filter type. The updater thread passes itself, every other caller null. */
    void rebuildProcessor (juce::Thread* callingThread);

    /** Runs the block in place through the oversampled path. Audio thread. */
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
    {
        // Settled at 1x with nothing changed since the last block, which went straight
        // through the module: this one does the same, with one load and compare.
        if (auto* const processor = unityProcessor;
            processor != nullptr && changes.load (std::memory_order_acquire) == unityChanges
            && buffer.getNumChannels() == processor->numChannels && buffer.getNumSamples() > 0
            && processor->processWholeAtUnity (buffer, midi))
            return;

        processBlockThroughSwitch (buffer, midi);
    }

    /** A counted reference to the processor that is heard, or null. Any thread. */
    ProcessorPtr getCurrentProcessor() const;

    /** The current processor's latency, 0 without one. Any thread. */
    int getCurrentLatencySamples() const;

    //==============================================================================
    int getNumChannels() const noexcept { return numChannels; }
    int getRequestedExponent() const noexcept { return requestedExponent.load(); }
    bool isRebuildRequested() const noexcept { return rebuildRequested.load(); }

    /** Reads and clears the rebuild request (what the updater thread does every poll). */
    bool takeRebuildRequest() noexcept { return rebuildRequested.exchange (false); }

    /** True while a processor is waiting in the pending slot. Any thread. */
    bool hasPendingProcessor() const;

    /** True while the audio thread warms up or fades in a new processor. */
    bool isSwitching() const noexcept { return switching.load(); }

    /** True while the switcher holds the work buffers of an oversampled path or a
        cross-fade (a switcher settled at 1x holds none). Any thread. */
    bool holdsWorkBuffers() const noexcept { return workBuffersReady.load(); }

    /** Processors built and not yet released. */
    int getNumProcessors() const;

    /** The processor the last block went through (it holds a reference until the next
        block), or null. Only on the thread that processes, after processBlock: it spares
        that thread the lock and the reference count of getCurrentProcessor. */
    OversamplingProcessor* getProcessorOfLastBlock() const noexcept { return blockProcessor.get(); }

    /** getProcessorOfLastBlock() while it is still the current processor, else null (the
        current one has been replaced since, or no block has run). Only on the thread that
        processes. */
    OversamplingProcessor* getCurrentProcessorOfLastBlock() const noexcept
    {
        return blockProcessorTaken && blockGeneration == currentGeneration.load() ? blockProcessor.get() : nullptr;
    }

    /** Increased whenever the current processor is replaced. */
    juce::uint32 getCurrentGeneration() const noexcept { return currentGeneration.load(); }

    /** The shared updater thread, while one runs in the process. */
    static std::shared_ptr<UpdaterThread> getUpdaterThread();

    /** Called by the updater thread after it served this switcher: releases processors
        that only the list still holds, and delivers what the audio thread left for it. */
    void serviceFromUpdaterThread (juce::Thread& thread);

    static constexpr double crossfadeSeconds = 0.02;

protected:
    /** Joins the updater thread and starts listening to the factor parameter. */
    void attachToUpdates();

    /** The two halves of attachToUpdates (a switcher served by its owner alone only listens). */
    void startListening();
    void joinUpdaterThread();

    /** Leaves the updater thread (waiting for a rebuild of this switcher it is running),
        stops listening and cancels a pending notification. Safe to call twice. */
    void detachFromUpdates();

    /** Hands processors that only the list still holds to the message thread, where
        they are destroyed. */
    void clearUnusedProcessors();

    OversamplingParameter& getFactorParameter() const noexcept { return factorParameter; }

private:
    //==============================================================================
    void processBlockThroughSwitch (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi);
    void rebuild (juce::Thread* callingThread, bool forPreparation, bool forLatencyOnly = false);
    void sizeWorkBuffers (int blockSize);
    void releaseWorkBuffers();
    bool makeWorkBuffersReady (int blockSize, juce::uint32 preparation);
    void installIncomingProcessor();
    void endSwitchForPreparation (bool keepWorkBuffers);
    void startCrossfade() noexcept;
    void notifyLatencyIfChanged (const OversamplingProcessor* before, const OversamplingProcessor* after,
                                 bool fromAudioThread);
    bool shouldAbort (juce::Thread* callingThread, juce::uint32 preparation) const;
    bool makeCurrent (ProcessorPtr processor, ProcessorPtr& previous, const juce::uint32* preparation = nullptr);

    std::shared_ptr<UpdaterThread> updaterThread;
    const int numChannels;
    const bool processorFlag = true;

    ProcessorPtr pendingProcessor, currentProcessor, incomingProcessor;

    // The audio thread's copy of the current processor and the generation it was taken
    // at: taken again (under the lock) only when the generation has moved.
    ProcessorPtr blockProcessor;
    juce::uint32 blockGeneration = 0;
    bool blockProcessorTaken = false;

    // Set with the pending slot (under its lock) while a processor waits there: the audio
    // thread takes the lock only then.
    std::atomic<bool> pendingWaiting { false };

    // Increased after anything the audio thread's settled 1x path depends on has changed:
    // a preparation, a processor put in the pending slot, a new current processor. The
    // audio thread's unityProcessor is the current processor it ran in place at 1x on a
    // block that found `changes` at unityChanges (null until then, or when that block
    // went another way); while `changes` stays there, nothing waits, no switch is under
    // way, and the processor is still the current one.
    std::atomic<juce::uint32> changes { 0 };
    OversamplingProcessor* unityProcessor = nullptr;
    juce::uint32 unityChanges = 0;

    // Asked by the owner after every block (getCurrentGeneration): next to what the settled
    // path reads, in the same cache line.
    std::atomic<juce::uint32> currentGeneration { 0 };
    juce::ReferenceCountedArray<OversamplingProcessor> allProcessors;
    juce::SpinLock pendingLock, currentLock;
    mutable juce::SpinLock listLock;

    // The two paths' outputs, for an oversampled path and a cross-fade: made off the audio
    // thread by the first rebuild that needs them, before the processor is handed over
    // (workBuffersReady tells the audio thread); a preparation drops them unless a switch
    // is under way. The lock is only ever taken off the audio thread.
    juce::AudioBuffer<double> currentOutput, incomingOutput;
    std::atomic<bool> workBuffersReady { false };
    juce::CriticalSection workBufferLock;
    int warmUpRemaining = 0;
    juce::uint32 lastRefreshedGeneration = 0;

    std::atomic<bool> prepared { false };

    // Increased as each preparation starts. A build remembers it when it starts, and hands
    // nothing over (pending slot, current processor, work buffers) once it has moved: what
    // a build that overlapped a preparation made is for the rate and size before it, and
    // the preparation has made the processor to hear.
    std::atomic<juce::uint32> preparations { 0 };
    OversamplingParameter& factorParameter;
    juce::LinearSmoothedValue<double> crossfadeGain { 1.0 };
    int crossfadeLength = 0;

    std::atomic<int> requestedExponent { 0 };
    std::atomic<int> filterType { 1 };
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> maximumBlockSize { 0 };
    std::atomic<bool> rebuildRequested { false };

    std::atomic<bool> switching { false };
    std::atomic<bool> latencyNotificationPending { false };
    bool attached = false, listening = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (OversamplingSwitcher)
    JUCE_DECLARE_NON_COPYABLE (OversamplingSwitcher)
};

//==============================================================================
/**
    The one background thread of the process that builds the processors switchers ask
    for and releases the ones nothing uses any more. It exists while at least one
    switcher exists; it wakes every 10 ms and serves the switchers in the order they
    joined.
*/
class OversamplingSwitcher::UpdaterThread final : public juce::Thread
{
public:
    UpdaterThread();
    ~UpdaterThread() override;

    void run() override;

    void add (OversamplingSwitcher& switcher);
    void remove (OversamplingSwitcher& switcher);

    int getNumSwitchers() const;

    static constexpr int pollIntervalMs = 10;
    static constexpr int stopTimeoutMs = 500;

private:
    juce::CriticalSection lock;
    juce::Array<OversamplingSwitcher*> switchers;

    JUCE_DECLARE_NON_COPYABLE (UpdaterThread)
};

} // namespace KT
