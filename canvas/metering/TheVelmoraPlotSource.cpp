/*
 * Hands audio blocks from a source to its listeners without making the pushing thread wait. Adding
 * and removing listeners takes listenerLock and may spin; pushing only tries it and gives the
 * block up when it is busy. The meter processor further down works in the same way.
 */
#include "canvas/metering/TheVelmoraPlotSource.h"

namespace Quorvex::TheOrlith
{

namespace
{
    double firstSampleOf (const juce::AudioBuffer<double>& block) noexcept
    {
        return block.getNumChannels() > 0 && block.getNumSamples() > 0 ? block.getSample (0, 0) : 0.0;
    }
}

TheVelmoraPlotSource::~TheVelmoraPlotSource()
{
    notifyDeletionCheckers();
}

void TheVelmoraPlotSource::setName (const juce::String& newName)
{
    // The old text ends up in the copy, which is destroyed after the lock is released, so no
    // string is freed while another thread spins on nameLock.
    auto copy = newName;
    const juce::SpinLock::ScopedLockType sl (nameLock);
    std::swap (name, copy);
}

juce::String TheVelmoraPlotSource::getName() const
{
    const juce::SpinLock::ScopedLockType sl (nameLock);
    return name;
}

void TheVelmoraPlotSource::addListener (Listener* listener)
{
    const juce::SpinLock::ScopedLockType sl (listenerLock);
    listeners.addIfNotAlreadyThere (listener);
}

void TheVelmoraPlotSource::removeListener (Listener* listener)
{
    const juce::SpinLock::ScopedLockType sl (listenerLock);
    listeners.removeAllInstancesOf (listener);
}

void TheVelmoraPlotSource::pushBlock (const juce::AudioBuffer<double>& block)
{
    const juce::SpinLock::ScopedTryLockType tryLock (listenerLock);

    if (! tryLock.isLocked())
    {
        ++numBlocksDropped;
        return;
    }

    lastValue = firstSampleOf (block);

    // The listeners run with listenerLock held. One that added or removed a listener from its
    // callback would spin for ever, as the lock is not re-entrant; in return, no callback is still
    // running once removeListener has returned.
    for (auto* listener : listeners)
        listener->plotBlockPushed (block);

    ++numBlocksDelivered;
}

void TheVelmoraPlotSource::prepareToPlay (double newSampleRate, int)
{
    sampleRate = newSampleRate;
}

} // namespace Quorvex::TheOrlith

namespace KT::Meters
{

void Processor::addListener (Listener* listener)
{
    const juce::SpinLock::ScopedLockType sl (listenerLock);
    listeners.addIfNotAlreadyThere (listener);
}

void Processor::removeListener (Listener* listener)
{
    const juce::SpinLock::ScopedLockType sl (listenerLock);
    listeners.removeAllInstancesOf (listener);
}

void Processor::pushBlock (const juce::AudioBuffer<double>& block) noexcept
{
    const juce::SpinLock::ScopedTryLockType tryLock (listenerLock);

    if (! tryLock.isLocked())
        return;

    // An empty block leaves the last value as it was, whereas TheVelmoraPlotSource sets it to 0.
    if (block.getNumChannels() > 0 && block.getNumSamples() > 0)
        lastValue = block.getSample (0, 0);

    for (auto* listener : listeners)
        listener->plotBlockPushed (block);

    ++numBlocksDelivered;
}

} // namespace KT::Meters
