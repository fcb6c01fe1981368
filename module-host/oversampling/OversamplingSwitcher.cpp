#include "module-host/oversampling/OversamplingSwitcher.h"

#include "module-host/oversampling/OversamplingParameters.h"
#include "modules/dsp/Ramps.h"
#include "platform/StopThreadWithoutKilling.h"

#include <cmath>

namespace KT
{

namespace
{
    /** The one updater thread of the process, while any switcher exists. */
    struct SharedUpdater
    {
        static juce::SpinLock& lock()
        {
            static juce::SpinLock spinLock;
            return spinLock;
        }

        static std::weak_ptr<OversamplingSwitcher::UpdaterThread>& instance()
        {
            static std::weak_ptr<OversamplingSwitcher::UpdaterThread> thread;
            return thread;
        }
    };

    /** The message thread, or a thread that holds its lock: never the audio thread. */
    bool isMessageThreadContext()
    {
        auto* manager = juce::MessageManager::getInstanceWithoutCreating();
        return manager != nullptr && manager->currentThreadHasLockedMessageManager();
    }

    void resizeWorkBuffer (juce::AudioBuffer<double>& buffer, int numChannels, int numSamples)
    {
        if (buffer.getNumChannels() == numChannels && buffer.getNumSamples() == numSamples)
            return;

        // Keeps the storage when it is large enough: only a longer block than prepared allocates.
        buffer.setSize (numChannels, numSamples, false, false, true);
        buffer.clear();
    }
}

//==============================================================================
OversamplingSwitcher::UpdaterThread::UpdaterThread() : juce::Thread ("OversamplingSwitcherUpdaterThread") {}

OversamplingSwitcher::UpdaterThread::~UpdaterThread()
{
    Quorvex::Platform::stopThreadWithoutKilling (*this, stopTimeoutMs);
}

void OversamplingSwitcher::UpdaterThread::add (OversamplingSwitcher& switcher)
{
    const juce::ScopedLock sl (lock);
    switchers.addIfNotAlreadyThere (&switcher);
}

void OversamplingSwitcher::UpdaterThread::remove (OversamplingSwitcher& switcher)
{
    const juce::ScopedLock sl (lock);
    switchers.removeAllInstancesOf (&switcher);
}

int OversamplingSwitcher::UpdaterThread::getNumSwitchers() const
{
    const juce::ScopedLock sl (lock);
    return switchers.size();
}

void OversamplingSwitcher::UpdaterThread::run()
{
    while (! threadShouldExit())
    {
        wait (pollIntervalMs);

        if (threadShouldExit())
            return;

        const juce::ScopedLock sl (lock);

        for (auto* switcher : switchers)
        {
            if (switcher->takeRebuildRequest())
                switcher->rebuildProcessor (this);

            if (threadShouldExit())
                return;

            switcher->serviceFromUpdaterThread (*this);
        }
    }
}

//==============================================================================
OversamplingSwitcher::OversamplingSwitcher (int numChannelsToUse, OversamplingParameter& factorParameterToUse)
    : numChannels (juce::jmax (1, numChannelsToUse)),
      factorParameter (factorParameterToUse)
{
}

OversamplingSwitcher::~OversamplingSwitcher()
{
    detachFromUpdates();
    masterReference.clear();

    releaseWorkBuffers();

    // Nothing else reaches the list any more; the processors are destroyed outside the lock.
    // Every processor kept elsewhere is in it (the list lets a processor go only once it
    // alone holds it), and learns here that it serves nobody any more.
    juce::ReferenceCountedArray<OversamplingProcessor> released;

    {
        const juce::SpinLock::ScopedLockType sl (listLock);
        released.swapWith (allProcessors);
    }

    for (auto* processor : released)
        processor->switcherGone.store (true, std::memory_order_release);

    while (! released.isEmpty())
        released.removeLast();

    incomingProcessor = nullptr;
    blockProcessor = nullptr;
    currentProcessor = nullptr;
    pendingProcessor = nullptr;

    updaterThread.reset();
}

void OversamplingSwitcher::attachToUpdates()
{
    joinUpdaterThread();
    startListening();
}

void OversamplingSwitcher::startListening()
{
    if (! listening)
        factorParameter.addListener (this);

    listening = true;
}

void OversamplingSwitcher::joinUpdaterThread()
{
    if (attached)
        return;

    {
        const juce::SpinLock::ScopedLockType sl (SharedUpdater::lock());
        updaterThread = SharedUpdater::instance().lock();

        if (updaterThread == nullptr)
        {
            updaterThread = std::make_shared<UpdaterThread>();
            updaterThread->startThread (juce::Thread::Priority::high);
            SharedUpdater::instance() = updaterThread;
        }
    }

    updaterThread->add (*this);
    attached = true;
}

void OversamplingSwitcher::detachFromUpdates()
{
    if (updaterThread != nullptr)
        updaterThread->remove (*this); // waits for a rebuild of this switcher that runs there

    if (listening)
        factorParameter.removeListener (this);

    listening = false;
    cancelPendingUpdate();
}

std::shared_ptr<OversamplingSwitcher::UpdaterThread> OversamplingSwitcher::getUpdaterThread()
{
    const juce::SpinLock::ScopedLockType sl (SharedUpdater::lock());
    return SharedUpdater::instance().lock();
}

//==============================================================================
void OversamplingSwitcher::handleAsyncUpdate() { latencyChanged(); }

void OversamplingSwitcher::parameterValueChanged (int, float)
{
    const auto exponent = factorParameter.getExponent();

    if (requestedExponent.exchange (exponent) == exponent)
        return;

    if (isNonRealtime())
    {
        // Offline the change must be heard from the next block on.
        rebuildProcessor (nullptr);
        return;
    }

    // An inaudible owner swaps at once, but building allocates and starts a module:
    // only where that is allowed. Any other thread (the audio thread among them) leaves
    // the build to the updater thread.
    if (canSwapImmediately() && isMessageThreadContext())
        rebuildProcessor (nullptr);
    else
        rebuildRequested = true;
}

void OversamplingSwitcher::setFilterType (int type)
{
    if (filterType.exchange (type) == type)
        return;

    if (isNonRealtime())
        rebuildProcessor (nullptr);
    else
        rebuildRequested = true;
}

void OversamplingSwitcher::prepare (double newSampleRate, int newMaximumBlockSize, bool forLatencyOnly)
{
    // First of all: a build under way on another thread hands nothing over from here on,
    // and what it may have put in the pending slot already goes.
    ++preparations;

    {
        const juce::SpinLock::ScopedLockType sl (pendingLock);
        pendingProcessor = nullptr;
        pendingWaiting = false;
    }

    prepared = true;
    unityProcessor = nullptr;
    ++changes;

    const auto blockSize = juce::jmax (0, newMaximumBlockSize);

    // The work buffers are kept (at the new size) only for a switch that is under way;
    // otherwise the next processor that needs them makes them.
    const auto switchUnderWay = incomingProcessor != nullptr || crossfadeGain.isSmoothing();

    {
        const juce::ScopedLock sl (workBufferLock);
        workBuffersReady = false;

        if (switchUnderWay)
            sizeWorkBuffers (blockSize);
        else
            releaseWorkBuffers();
    }

    // A ramp in progress goes on from where it is towards its target over the new length.
    const auto current = crossfadeGain.getCurrentValue();
    const auto target = crossfadeGain.getTargetValue();
    const auto ramping = crossfadeGain.isSmoothing();
    crossfadeLength = juce::jmax (0, (int) std::floor (crossfadeSeconds * newSampleRate));
    crossfadeGain.reset (crossfadeLength);
    crossfadeGain.setCurrentAndTargetValue (current);

    if (ramping)
        crossfadeGain.setTargetValue (target);

    sampleRate = newSampleRate;
    maximumBlockSize = blockSize;

    // A new processor also at the same rate and size: the one that played keeps its
    // module's tails and its filters' state, and a preparation starts afresh. The
    // rebuild here also serves a factor change that waits for the updater thread.
    takeRebuildRequest();
    rebuild (nullptr, true, forLatencyOnly);
}

//==============================================================================
bool OversamplingSwitcher::shouldAbort (juce::Thread* callingThread, juce::uint32 preparation) const
{
    return preparations.load() != preparation
        || (callingThread != nullptr && (isNonRealtime() || callingThread->threadShouldExit()));
}

bool OversamplingSwitcher::makeCurrent (ProcessorPtr processor, ProcessorPtr& previous, const juce::uint32* preparation)
{
    const juce::SpinLock::ScopedLockType sl (currentLock);

    if (preparation != nullptr && preparations.load() != *preparation)
        return false;

    previous = currentProcessor;
    currentProcessor = std::move (processor);
    ++currentGeneration;
    ++changes;
    return true;
}

void OversamplingSwitcher::sizeWorkBuffers (int blockSize)
{
    currentOutput.setSize (numChannels, blockSize);
    incomingOutput.setSize (numChannels, blockSize);
    currentOutput.clear();
    incomingOutput.clear();
    workBuffersReady.store (true, std::memory_order_release);
}

void OversamplingSwitcher::releaseWorkBuffers()
{
    currentOutput = {};
    incomingOutput = {};
}

bool OversamplingSwitcher::makeWorkBuffersReady (int blockSize, juce::uint32 preparation)
{
    const juce::ScopedLock sl (workBufferLock);

    if (preparations.load() != preparation)
        return false;

    if (! workBuffersReady.load())
        sizeWorkBuffers (blockSize);

    return true;
}

void OversamplingSwitcher::rebuildProcessor (juce::Thread* callingThread) { rebuild (callingThread, false); }

void OversamplingSwitcher::rebuild (juce::Thread* callingThread, bool forPreparation, bool forLatencyOnly)
{
    // Taken before anything the build reads (a preparation stores the rate and size after
    // it has increased the count).
    const auto preparation = preparations.load();

    if (shouldAbort (callingThread, preparation))
        return;

    const auto exponent = requestedExponent.load();
    const auto type = filterType.load();
    const auto rate = sampleRate.load();
    const auto blockSize = maximumBlockSize.load();

    if (rate <= 0.0 || blockSize <= 0)
        return;

    auto processor = createProcessor (exponent, type, blockSize, rate);

    if (processor == nullptr || shouldAbort (callingThread, preparation))
        return;

    // Built for its latency alone, the stages take blocks of one sample: what the latency
    // depends on (the filters and their delay compensation) is the same, the memory a
    // fraction of it.
    processor->initialiseOversampling (forLatencyOnly ? 1 : blockSize);

    const auto factor = processor->getFactor();
    processor->oversampledBlockSize = factor * blockSize;
    processor->prepare (factor * blockSize, factor * rate);
    processorCreated (*processor);

    processor->latencySamples = processor->getModuleLatency (factor) + processor->getOversamplingLatency();
    processor->refreshParametersAndLatency (true);
    processor->afterPrepare (processorFlag);

    if (shouldAbort (callingThread, preparation))
        return;

    {
        const juce::SpinLock::ScopedLockType sl (listLock);
        allProcessors.addIfNotAlreadyThere (processor.get());
    }

    // A preparation runs while no block does: its processor is heard from the first block,
    // and its latency is known when the preparation ends.
    const auto swapNow = forPreparation || (callingThread == nullptr && isNonRealtime()) || canSwapImmediately();

    // The work buffers serve an oversampled path and a cross-fade between two paths; they
    // are made here, before the audio thread can reach the processor that needs them.
    const auto needsWorkBuffers = (processor->getFactor() > 1 || ! swapNow) && ! forLatencyOnly;

    if (needsWorkBuffers && ! makeWorkBuffersReady (blockSize, preparation))
        return;

    if (forPreparation)
        endSwitchForPreparation (needsWorkBuffers);

    if (swapNow)
    {
        {
            const juce::SpinLock::ScopedLockType sl (pendingLock);

            if (preparations.load() != preparation)
                return;

            pendingProcessor = nullptr;
            pendingWaiting = false;
        }

        ProcessorPtr previous;

        if (! makeCurrent (processor, previous, &preparation))
            return;

        notifyLatencyIfChanged (previous.get(), processor.get(), false);
        return;
    }

    ProcessorPtr replaced;

    {
        const juce::SpinLock::ScopedLockType sl (pendingLock);

        if (preparations.load() != preparation)
            return;

        replaced = pendingProcessor;
        pendingProcessor = processor;
        pendingWaiting = true;
        ++changes;
    }
}

void OversamplingSwitcher::endSwitchForPreparation (bool keepWorkBuffers)
{
    // No block runs meanwhile: the audio thread's side of a switch under way is reset here,
    // as the processor the preparation made is heard, unfaded, from the first block.
    incomingProcessor = nullptr;
    warmUpRemaining = 0;
    crossfadeGain.setCurrentAndTargetValue (1.0);
    switching = false;

    if (! keepWorkBuffers)
    {
        const juce::ScopedLock sl (workBufferLock);
        workBuffersReady = false;
        releaseWorkBuffers();
    }
}

void OversamplingSwitcher::notifyLatencyIfChanged (const OversamplingProcessor* before,
                                                   const OversamplingProcessor* after, bool fromAudioThread)
{
    if (before != nullptr && after != nullptr && before->latencySamples.load() == after->latencySamples.load())
        return;

    if (isNonRealtime())
        latencyChanged();
    else if (fromAudioThread)
        latencyNotificationPending = true; // posting would lock: the updater thread posts it
    else
        triggerAsyncUpdate();
}

//==============================================================================
void OversamplingSwitcher::processBlockThroughSwitch (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    // Read first: a change from here on sends the next block this way again.
    const auto changesAtStart = changes.load (std::memory_order_acquire);
    unityProcessor = nullptr;

    // Read before it is cleared: a block after the first stores nothing.
    const auto wasPrepared = prepared.load (std::memory_order_relaxed) && prepared.exchange (false);
    const auto channels = juce::jmin (buffer.getNumChannels(), numChannels);
    const auto numSamples = buffer.getNumSamples();

    if (channels < 1 || numSamples < 1)
        return;

    // Taking over a processor that waits.
    if (! crossfadeGain.isSmoothing() && incomingProcessor == nullptr
        && pendingWaiting.load (std::memory_order_acquire))
    {
        {
            const juce::SpinLock::ScopedLockType sl (pendingLock);
            incomingProcessor = std::move (pendingProcessor);
            pendingProcessor = nullptr;
            pendingWaiting = false;
        }

        if (incomingProcessor != nullptr)
        {
            switching = true;

            if (wasPrepared)
            {
                installIncomingProcessor();
            }
            else
            {
                warmUpRemaining = juce::jmax (0, incomingProcessor->latencySamples.load());

                if (warmUpRemaining == 0)
                    startCrossfade();
            }
        }
    }

    // The current processor as the last block took it, unless it has been replaced since.
    if (const auto generation = currentGeneration.load (std::memory_order_acquire);
        ! blockProcessorTaken || generation != blockGeneration)
    {
        const juce::SpinLock::ScopedLockType sl (currentLock);
        blockProcessor = currentProcessor;
        blockGeneration = currentGeneration.load (std::memory_order_relaxed);
        blockProcessorTaken = true;
    }

    auto* const current = blockProcessor.get();

    // A processor made current by an immediate swap has not seen the values that
    // changed since it was built.
    if (const auto generation = currentGeneration.load(); generation != lastRefreshedGeneration)
    {
        lastRefreshedGeneration = generation;

        if (current != nullptr)
            current->refreshParametersAndLatency (true);
    }

    // Settled at 1x: the block goes straight through the module, as no switch is under way.
    if (current != nullptr && incomingProcessor == nullptr && ! crossfadeGain.isSmoothing()
        && channels == current->numChannels)
    {
        // The block itself when it has just the processor's channels and is not marked
        // clear; else a view of them, whose mark the processing may change.
        if (buffer.getNumChannels() == channels && ! buffer.hasBeenCleared())
        {
            if (current->processInPlaceAtUnity (buffer, midi))
            {
                // Its blocks go straight there until something changes.
                unityProcessor = current;
                unityChanges = changesAtStart;
                return;
            }
        }
        else
        {
            juce::AudioBuffer<double> block (buffer.getArrayOfWritePointers(), channels, numSamples);

            if (current->processInPlaceAtUnity (block, midi))
                return;
        }
    }

    // Without the work buffers no processor needs them yet: nothing to hear.
    if (! workBuffersReady.load (std::memory_order_acquire))
    {
        for (int ch = 0; ch < channels; ++ch)
            buffer.clear (ch, 0, numSamples);

        return;
    }

    resizeWorkBuffer (currentOutput, numChannels, numSamples);
    resizeWorkBuffer (incomingOutput, numChannels, numSamples);

    const juce::dsp::AudioBlock<const double> input (buffer.getArrayOfReadPointers(), (size_t) channels,
                                                     (size_t) numSamples);
    juce::dsp::AudioBlock<double> currentBlock (currentOutput.getArrayOfWritePointers(), (size_t) channels,
                                                (size_t) numSamples);
    juce::dsp::AudioBlock<double> incomingBlock (incomingOutput.getArrayOfWritePointers(), (size_t) channels,
                                                 (size_t) numSamples);

    if (current != nullptr)
        current->processBlock (input, currentBlock, midi);
    else
        currentBlock.clear();

    if (incomingProcessor != nullptr)
        incomingProcessor->processBlock (input, incomingBlock, midi);

    const auto copyCurrent = [&] {
        for (int ch = 0; ch < channels; ++ch)
            buffer.copyFrom (ch, 0, currentOutput, ch, 0, numSamples);
    };

    // Warm-up: the incoming processor runs unheard until its latency has passed.
    if (incomingProcessor != nullptr && warmUpRemaining > 0 && ! crossfadeGain.isSmoothing())
    {
        copyCurrent();
        warmUpRemaining = juce::jmax (0, warmUpRemaining - numSamples);
        incomingProcessor->refreshParametersAndLatency (true);

        if (warmUpRemaining <= 0)
            startCrossfade();

        return;
    }

    if (crossfadeGain.isSmoothing())
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            auto gain = crossfadeGain;
            const auto* a = currentOutput.getReadPointer (ch);
            const auto* b = incomingOutput.getReadPointer (ch);
            auto* out = buffer.getWritePointer (ch);

            for (int i = 0; i < numSamples; ++i)
            {
                const auto w = gain.getNextValue();
                out[i] = w * a[i] + (1.0 - w) * b[i];
            }
        }

        if (incomingProcessor != nullptr)
            incomingProcessor->refreshParametersAndLatency (true);
    }
    else
    {
        copyCurrent();
    }

    // Stepped once a sample, as the channels' copies were: the same values however the
    // stream is cut into blocks.
    Quorvex::Dsp::walkSmoothedBlock (crossfadeGain, numSamples, 0, [] (int, int, double) {});

    if (! crossfadeGain.isSmoothing() && incomingProcessor != nullptr && warmUpRemaining <= 0)
        installIncomingProcessor();
}

void OversamplingSwitcher::startCrossfade() noexcept
{
    crossfadeGain.setCurrentAndTargetValue (1.0);
    crossfadeGain.setTargetValue (0.0); // with a ramp of 0 steps this jumps to 0: no fade runs
}

void OversamplingSwitcher::installIncomingProcessor()
{
    ProcessorPtr previous;
    auto incoming = std::move (incomingProcessor);
    incomingProcessor = nullptr;

    if (incoming == nullptr)
        return;

    makeCurrent (incoming, previous);
    incoming->refreshParametersAndLatency (true);
    lastRefreshedGeneration = currentGeneration.load();
    warmUpRemaining = 0;
    crossfadeGain.setCurrentAndTargetValue (1.0);
    switching = false;

    notifyLatencyIfChanged (previous.get(), incoming.get(), true);
}

//==============================================================================
OversamplingSwitcher::ProcessorPtr OversamplingSwitcher::getCurrentProcessor() const
{
    const juce::SpinLock::ScopedLockType sl (currentLock);
    return currentProcessor;
}

int OversamplingSwitcher::getCurrentLatencySamples() const
{
    const auto current = getCurrentProcessor();
    return current != nullptr ? juce::jmax (0, current->latencySamples.load()) : 0;
}

bool OversamplingSwitcher::hasPendingProcessor() const
{
    const juce::SpinLock::ScopedLockType sl (pendingLock);
    return pendingProcessor != nullptr;
}

int OversamplingSwitcher::getNumProcessors() const
{
    const juce::SpinLock::ScopedLockType sl (listLock);
    return allProcessors.size();
}

void OversamplingSwitcher::serviceFromUpdaterThread (juce::Thread&)
{
    clearUnusedProcessors();

    if (latencyNotificationPending.exchange (false))
        triggerAsyncUpdate();
}

void OversamplingSwitcher::clearUnusedProcessors()
{
    juce::ReferenceCountedArray<OversamplingProcessor> unused;

    {
        const juce::SpinLock::ScopedLockType sl (listLock);

        for (int i = allProcessors.size(); --i >= 0;)
        {
            if (allProcessors.getObjectPointerUnchecked (i)->getReferenceCount() == 1)
            {
                unused.add (allProcessors.getObjectPointerUnchecked (i));
                allProcessors.remove (i);
            }
        }

        allProcessors.minimiseStorageOverheads();
    }

    if (unused.isEmpty())
        return;

    // Destroyed with the call on the message thread; when it cannot be posted, the
    // call and its processors go right here.
    juce::MessageManager::callAsync ([processors = std::move (unused)]() mutable { processors.clear(); });
}

} // namespace KT
