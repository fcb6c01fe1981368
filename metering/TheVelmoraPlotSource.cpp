#include "metering/TheVelmoraPlotSource.h"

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

void TheVelmoraPlotSource::setName (const juce::String& newName)   { name.set (newName); }
juce::String TheVelmoraPlotSource::getName() const                 { return name.get(); }
void TheVelmoraPlotSource::addListener (Listener* listener)       { listeners.add (listener); }
void TheVelmoraPlotSource::removeListener (Listener* listener)    { listeners.remove (listener); }

void TheVelmoraPlotSource::pushBlock (const juce::AudioBuffer<double>& block)
{
    if (! listeners.callIfFree ([&block] (Listener& l) { l.plotBlockPushed (block); }))
    {
        ++numBlocksDropped;
        return;
    }

    lastValue = firstSampleOf (block);
    ++numBlocksDelivered;
}

void TheVelmoraPlotSource::prepareToPlay (double newSampleRate, int)
{
    sampleRate = newSampleRate;
}

} // namespace Quorvex::TheOrlith

namespace KT::Meters
{

void Processor::addListener (Listener* listener)     { listeners.add (listener); }
void Processor::removeListener (Listener* listener)  { listeners.remove (listener); }

void Processor::pushBlock (const juce::AudioBuffer<double>& block) noexcept
{
    if (! listeners.callIfFree ([&block] (Listener& l) { l.plotBlockPushed (block); }))
        return;

    if (block.getNumChannels() > 0 && block.getNumSamples() > 0)
        lastValue = block.getSample (0, 0);

    ++numBlocksDelivered;
}

} // namespace KT::Meters
