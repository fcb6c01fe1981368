// A row that runs in parallel: arming, the hand-over to a worker, collecting its result
// in time, and the ramps that take a late row out of the mix and back in.

#include "graph/GraphRenderSequence.h"

#include "graph/BackgroundAudioThread.h"
#include "graph/GraphRenderMidi.h"

#include <algorithm>
#include <cmath>

namespace Quorvex
{

using GraphRenderMidi::midiBufferReserveBytes;
using GraphRenderMidi::processorUsesMidi;

//==============================================================================
template <typename FloatType>
GraphRenderSequence<FloatType>::ParallelProcessingOp::ParallelProcessingOp (ProcessOp& ownerToUse, int capacity,
                                                                            int blockSize, double rate)
    : owner (ownerToUse),
      channelCapacity (capacity),
      usesMidi (processorUsesMidi (ownerToUse.getProcessor())),
      sampleRate (rate),
      privateChannels (juce::jmax (1, capacity), juce::jmax (1, blockSize)),
      bridgeLength (juce::jmax (1, (int) std::lround (bridgeSeconds * rate))),
      lastHeard ((size_t) juce::jmax (1, capacity), (FloatType) 0),
      leaveFrom ((size_t) juce::jmax (1, capacity), (FloatType) 0),
      leaveDone (bridgeLength)
{
    privateMidi.ensureSize (midiBufferReserveBytes);
}

template <typename FloatType> GraphRenderSequence<FloatType>::ParallelProcessingOp::~ParallelProcessingOp()
{
    // A worker that was late may still be on its way out of run().
    while (isHeldByWorker())
        juce::Thread::sleep (1);

    const juce::SpinLock::ScopedLockType sl (runLock);
}

template <typename FloatType>
double GraphRenderSequence<FloatType>::ParallelProcessingOp::getWaitMilliseconds (int blockLength, double rate) noexcept
{
    if (blockLength <= 0 || rate <= 0.0)
        return 0.0;

    return (double) blockLength / (0.001 * rate) * 4.0;
}

template <typename FloatType> double
GraphRenderSequence<FloatType>::ParallelProcessingOp::getBeginWaitMilliseconds (int blockLength, double rate) noexcept
{
    return getWaitMilliseconds (blockLength, rate) / 16.0;
}

template <typename FloatType>
bool GraphRenderSequence<FloatType>::ParallelProcessingOp::waitUntilDone (double timeoutMilliseconds) const noexcept
{
    return waitUntil (done, timeoutMilliseconds);
}

template <typename FloatType>
bool GraphRenderSequence<FloatType>::ParallelProcessingOp::waitUntil (const std::atomic<bool>& flag,
                                                                      double timeoutMilliseconds) const noexcept
{
    // A run that is over has begun too.
    const auto isSet = [&] { return flag.load() || done.load(); };

    if (isSet())
        return true;

    if (timeoutMilliseconds <= 0.0)
        return false;

    const auto ticksPerSecond = (double) juce::Time::getHighResolutionTicksPerSecond();
    const auto deadline =
        juce::Time::getHighResolutionTicks() + (juce::int64) std::ceil (timeoutMilliseconds * 0.001 * ticksPerSecond);

    for (int spins = 0;; ++spins)
    {
        if (isSet())
            return true;

        if (juce::Time::getHighResolutionTicks() >= deadline)
            return isSet();

        if (spins >= 64)
            juce::Thread::yield();
    }
}

template <typename FloatType>
void GraphRenderSequence<FloatType>::ParallelProcessingOp::arm (juce::AudioBuffer<FloatType>& block,
                                                                juce::MidiBuffer& midiBuffer,
                                                                FloatType* const* channelPointers) noexcept
{
    // The processor is not to be entered twice.
    settle();

    {
        const juce::SpinLock::ScopedLockType sl (runLock);
        channels = channelPointers;
        midi = &midiBuffer;
        numSamples.store (block.getNumSamples());
        numChannels.store (juce::jmin (block.getNumChannels(), channelCapacity));
        runPending = false;
        onWorker = false;
    }

    handedOut = false;
    done.store (false);
}

template <typename FloatType> void GraphRenderSequence<FloatType>::ParallelProcessingOp::settle() noexcept
{
    // A run that is still going gets four block durations, then it is waited for.
    waitUntilDone (getWaitMilliseconds (numSamples.load(), sampleRate.load()));
    const juce::SpinLock::ScopedLockType sl (runLock);

    // A worker that has not begun the run by now (woken, but not yet scheduled) would read
    // the rows before it while the next block writes them. Its block is over and its
    // result was dropped, but the row's own state must not skip the block: the run is
    // made here, before anything is rewritten, and the worker finds nothing left to do.
    if (runPending)
    {
        runPending = false;
        process (onWorker);
        done.store (true);
    }
}

template <typename FloatType> void GraphRenderSequence<FloatType>::ParallelProcessingOp::runHere() noexcept
{
    {
        const juce::SpinLock::ScopedLockType sl (runLock);
        runPending = true;
        onWorker = false;
    }

    late = false;
    handedOut = false;
    run();
}

template <typename FloatType>
void GraphRenderSequence<FloatType>::ParallelProcessingOp::handOver (BackgroundAudioThread& worker) noexcept
{
    const auto n = numSamples.load();
    const auto channelCount = numChannels.load();

    if (n > privateChannels.getNumSamples() || channelCount > privateChannels.getNumChannels())
    {
        runHere();
        return;
    }

    {
        const juce::SpinLock::ScopedLockType sl (runLock);

        for (int channel = 0; channel < channelCount; ++channel)
            juce::FloatVectorOperations::copy (privateChannels.getWritePointer (channel), channels[channel], n);

        privateMidi.clear();

        if (usesMidi)
            privateMidi.addEvents (*midi, 0, -1, 0);

        runPending = true;
        onWorker = true;
    }

    begun.store (false);
    late = false;
    handedOut = true;
    markHandedOver();
    worker.handOver (*this);
}

template <typename FloatType>
bool GraphRenderSequence<FloatType>::ParallelProcessingOp::collect (double timeoutMilliseconds) noexcept
{
    const auto n = numSamples.load();
    const auto channelCount = numChannels.load();

    if (! handedOut)
    {
        shapeOutput (channelCount, n, true);
        return true;
    }

    handedOut = false;

    // A worker is given a quarter of the block to begin; one the system has not woken by
    // then (a loaded machine, the first job of a fresh thread) would most likely miss the
    // block, so the audio thread, which has nothing left to do but wait, runs it itself.
    const auto waitStarted = juce::Time::getMillisecondCounterHiRes();

    if (! waitUntil (begun, juce::jmin (timeoutMilliseconds, getBeginWaitMilliseconds (n, sampleRate.load()))))
        takeBackIfNotBegun();

    // The whole wait, the worker's start included, keeps to the time given.
    if (! waitUntilDone (timeoutMilliseconds - (juce::Time::getMillisecondCounterHiRes() - waitStarted)))
    {
        // Too late: the row is left out of this block, and its worker keeps to its own copy.
        late = true;
        shapeOutput (channelCount, n, false);
        return false;
    }

    for (int channel = 0; channel < channelCount; ++channel)
        juce::FloatVectorOperations::copy (channels[channel], privateChannels.getReadPointer (channel), n);

    if (usesMidi)
    {
        midi->clear();
        midi->addEvents (privateMidi, 0, -1, 0);
    }

    shapeOutput (channelCount, n, true);
    return true;
}

template <typename FloatType> bool GraphRenderSequence<FloatType>::ParallelProcessingOp::takeBackIfNotBegun() noexcept
{
    // The worker holds the lock from the moment it begins until the run is over.
    const juce::SpinLock::ScopedTryLockType sl (runLock);

    if (! sl.isLocked() || ! runPending)
        return false;

    // Woken but not yet scheduled (a loaded machine, a worker's first job): the audio
    // thread, which has nothing left to do but wait, makes the run on the copy it handed
    // over, and the worker finds nothing left when it comes.
    runPending = false;
    process (onWorker);
    done.store (true);
    return true;
}

template <typename FloatType>
void GraphRenderSequence<FloatType>::ParallelProcessingOp::shapeOutput (int channelCount, int n, bool rowPlays) noexcept
{
    if (n < 1 || channelCount < 1)
        return;

    if (! rowPlays)
    {
        // Leaving: from the last sample the mix heard (ramps included) down to nothing.
        std::copy (lastHeard.begin(), lastHeard.begin() + channelCount, leaveFrom.begin());
        leaveDone = 0;
        returning = true;
        returnDone = 0;
    }

    if (rowPlays && ! returning && leaveDone >= bridgeLength)
    {
        for (int channel = 0; channel < channelCount; ++channel)
            lastHeard[(size_t) channel] = channels[channel][n - 1];

        return;
    }

    const auto length = (FloatType) bridgeLength;

    for (int channel = 0; channel < channelCount; ++channel)
    {
        auto* samples = channels[channel];
        const auto from = leaveFrom[(size_t) channel];
        auto left = leaveDone, faded = returnDone;

        for (int i = 0; i < n; ++i)
        {
            auto value = (FloatType) 0;

            if (rowPlays)
            {
                value = samples[i];

                if (returning && faded < bridgeLength)
                    value *= (FloatType) ++faded / length;
            }

            if (left < bridgeLength)
                value += from * (FloatType) (bridgeLength - ++left) / length;

            samples[i] = value;
        }

        lastHeard[(size_t) channel] = samples[n - 1];
    }

    leaveDone = juce::jmin (bridgeLength, leaveDone + n);

    if (rowPlays && returning)
    {
        returnDone = juce::jmin (bridgeLength, returnDone + n);
        returning = returnDone < bridgeLength;
    }
}

template <typename FloatType> void GraphRenderSequence<FloatType>::ParallelProcessingOp::run()
{
    const juce::SpinLock::ScopedLockType sl (runLock);

    if (channels == nullptr || midi == nullptr || ! runPending)
        return;

    runPending = false;
    begun.store (true);
    process (onWorker);
    done.store (true);
}

template <typename FloatType> void GraphRenderSequence<FloatType>::ParallelProcessingOp::process (bool usePrivateCopy)
{
    const auto n = numSamples.load();
    const auto channelCount = numChannels.load();

    juce::AudioBuffer<FloatType> buffer (usePrivateCopy ? privateChannels.getArrayOfWritePointers() : channels,
                                         channelCount, n);
    auto& midiToUse = usePrivateCopy ? privateMidi : *midi;

    if (! owner.tryProcess (buffer, midiToUse))
        buffer.clear();
}

template class GraphRenderSequence<float>::ParallelProcessingOp;
template class GraphRenderSequence<double>::ParallelProcessingOp;

} // namespace Quorvex
