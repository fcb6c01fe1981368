/*
 * Hands audio blocks, playback settings and the news of its own destruction to a list of
 * listeners. One spin lock guards the list, while an atomic copy of its size lets pushBlock return
 * early without locking. Apart from pushBlock, which only tries the lock, the methods that touch
 * the list wait for it.
 */
#include "metering/TheVelmoraPlotSource.h"

namespace Quorvex::TheOrlith
{

TheVelmoraPlotSource::~TheVelmoraPlotSource()
{
    {
        // The lock is not re-entrant, so a listener that calls removeListener from sourceDeleted
        // would hang here.
        const juce::SpinLock::ScopedLockType sl (listenerLock);

        for (auto* listener : listeners)
        {
            if (listener == nullptr)
                continue;

            // An exception leaving a destructor ends the program; swallowing it also lets the
            // remaining listeners be told.
            try
            {
                listener->sourceDeleted (*this);
            }
            catch (...)
            {
            }
        }
    }

    notifyDeletionCheckers();
    masterReference.clear();
}

void TheVelmoraPlotSource::setName (const juce::String& newName) { name.set (newName); }
juce::String TheVelmoraPlotSource::getName() const { return name.get(); }

void TheVelmoraPlotSource::addListener (Listener* listener)
{
    {
        const juce::SpinLock::ScopedLockType sl (listenerLock);
        listeners.addIfNotAlreadyThere (listener);
        numListeners.store (listeners.size(), std::memory_order_relaxed);
    }

    // Fires for a listener that was already in the list too.
    if (onListenerAdded)
        onListenerAdded();
}

void TheVelmoraPlotSource::removeListener (Listener* listener)
{
    const juce::SpinLock::ScopedLockType sl (listenerLock);
    listeners.removeFirstMatchingValue (listener);
    numListeners.store (listeners.size(), std::memory_order_relaxed);
}

bool TheVelmoraPlotSource::hasListener (Listener* listener) const
{
    const juce::SpinLock::ScopedLockType sl (listenerLock);
    return listeners.contains (listener);
}

int TheVelmoraPlotSource::getNumListeners() const
{
    const juce::SpinLock::ScopedLockType sl (listenerLock);
    return listeners.size();
}

void TheVelmoraPlotSource::pushBlock (const juce::AudioBuffer<double>& block)
{
    // Nobody listening (no editor open): nothing to lock for.
    if (numListeners.load (std::memory_order_relaxed) == 0)
        return;

    const juce::SpinLock::ScopedTryLockType tryLock (listenerLock);

    if (! tryLock.isLocked())
        return;

    for (auto* listener : listeners)
        listener->newBlock (*this, block);
}

void TheVelmoraPlotSource::prepareToPlay (double newSampleRate, int newBlockSize)
{
    // Stored before the walk, so a listener that asks the source for its settings inside prepare
    // gets the new ones.
    sampleRate = newSampleRate;
    blockSize = newBlockSize;

    const juce::SpinLock::ScopedLockType sl (listenerLock);

    for (auto* listener : listeners)
        listener->prepare (*this, newBlockSize, newSampleRate);
}

} // namespace Quorvex::TheOrlith
