/*
 * Keeps the list of meter listeners and passes audio blocks and channel-count changes on to them.
 * Changing or notifying the list goes through a hand-made lock, which callListeners expects its
 * caller to hold already.
 */
#include "metering/MeterProcessor.h"

#include <thread>

namespace KT::Meters
{

Processor::~Processor() { masterReference.clear(); }

void Processor::lockBlocking() noexcept
{
    // Twenty immediate attempts cover a short hold; after that each failed try yields the thread.
    for (int i = 0; i < 20; ++i)
        if (tryLock())
            return;

    while (! tryLock())
        std::this_thread::yield();
}

void Processor::setNumChannels (int newNumChannels)
{
    numChannels = newNumChannels;

    // Runs before the lock is taken: the lock is not re-entrant, so a callback that adds a
    // listener would otherwise spin forever.
    if (onNumChannelsChanged)
        onNumChannelsChanged (newNumChannels);

    lockBlocking();

    for (auto* listener : listeners)
        listener->numChannelsChanged (newNumChannels);

    unlock();
}

void Processor::addListener (Listener* listener)
{
    lockBlocking();
    listeners.addIfNotAlreadyThere (listener);
    numListeners.store (listeners.size(), std::memory_order_relaxed);
    unlock();

    if (onListenerAdded)
        onListenerAdded();
}

void Processor::removeListener (Listener* listener)
{
    lockBlocking();
    listeners.removeFirstMatchingValue (listener);
    numListeners.store (listeners.size(), std::memory_order_relaxed);
    unlock();
}

int Processor::getNumListeners() const { return listeners.size(); }

void Processor::callListeners (const juce::AudioBuffer<double>& block)
{
    for (auto* listener : listeners)
        listener->newAudioBlock (block);
}

void Processor::callListeners (const juce::AudioBuffer<float>& block)
{
    for (auto* listener : listeners)
        listener->newAudioBlock (block);
}

} // namespace KT::Meters
