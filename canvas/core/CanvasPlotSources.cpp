// A canvas state's registry of named objects: the plot sources the audio side publishes
// and the items look up, and their preparation and background jobs.

#include "canvas/core/CanvasState.h"

#include "metering/TheVelmoraPlotSource.h"

namespace Quorvex::TheOrlith
{

//==============================================================================
bool CanvasState::addPlotSource (const juce::String& key, std::shared_ptr<TheVelmoraPlotSource> source)
{
    if (source == nullptr)
        return false;

    // Held from the duplicate check to the preparation, so two threads adding the same key cannot
    // both pass the check.
    const std::lock_guard<std::mutex> lock (registryMutex);

    // An entry that exists but has no object does not count as taken; it is filled in below.
    if (key.isEmpty() || hasObject (key))
        return false;

    auto& entry = registry[key];
    entry.object = source.get();
    // Through a reference, typeid gives the class of the actual object rather than the declared
    // pointer type.
    const auto& object = *source;
    entry.type = typeid (object);
    entry.owned = true;
    entry.source = source.get();
    // Moved last because the lines above still read the pointer; from here on it is empty, and the
    // code goes on through the entry.
    entry.holder = std::move (source);

    auto* added = static_cast<TheVelmoraPlotSource*> (entry.source);

    if (auto* job = added->getBackgroundJob())
    {
        visualiserThread.addTimeSliceClient (job);
        // Has no effect when the thread is already running, so it can be called for each source
        // with a job.
        visualiserThread.startThread();
    }

    // Uses the values of the latest preparePlotSources call, so a source added after it is
    // prepared as well.
    added->prepareToPlay (lastSampleRate, lastBlockSize);
    return true;
}

void CanvasState::removePlotSource (const juce::String& key)
{
    // Keeps the source alive while its entry is erased, so that its destructor does not run in the
    // middle of the registry change.
    std::shared_ptr<void> doomed;

    const std::lock_guard<std::mutex> lock (registryMutex);
    // An unknown key may get an empty entry here; the erase at the end removes it again.
    auto& entry = getOrCreateEntry (key);

    if (entry.object != nullptr)
    {
        // The job leaves the thread before the source can be deleted, or the thread could call
        // into a destroyed object.
        if (auto* plot = dynamic_cast<TheVelmoraPlotSource*> (entry.source))
            if (auto* job = plot->getBackgroundJob())
                visualiserThread.removeTimeSliceClient (job);

        if (entry.owned)
            doomed = std::move (entry.holder);
    }

    eraseEntry (key);

    // Deleted under the registry mutex: the source's destructor tells its registrars,
    // which take only their spin locks.
    doomed.reset();
}

std::shared_ptr<TheVelmoraPlotSource> CanvasState::findPlotSource (const juce::String& key)
{
    const std::lock_guard<std::mutex> lock (registryMutex);
    const auto found = registry.find (key);

    if (found == registry.end() || found->second.holder == nullptr)
        return {};

    // The result shares ownership with the registry's holder, so a caller can go on using the
    // source after removePlotSource has dropped the entry.
    if (auto* plot = dynamic_cast<TheVelmoraPlotSource*> (found->second.source))
        return std::shared_ptr<TheVelmoraPlotSource> (found->second.holder, plot);

    return {};
}

// The callback runs with the registry mutex held. It must not call back into methods that lock it,
// such as findPlotSource, because a std::mutex cannot be locked twice by one thread.
void CanvasState::forEachPlotSource (const std::function<void (const juce::String&, TheVelmoraPlotSource&)>& fn) const
{
    const std::lock_guard<std::mutex> lock (registryMutex);

    for (auto& [key, entry] : registry)
        if (auto* plot = dynamic_cast<TheVelmoraPlotSource*> (entry.source))
            fn (key, *plot);
}

void CanvasState::preparePlotSources (double sampleRate, int blockSize)
{
    // Storing the values and walking the registry under one lock means a source added concurrently
    // is either reached by this loop or prepared with the new values in addPlotSource.
    const std::lock_guard<std::mutex> lock (registryMutex);
    lastSampleRate = sampleRate;
    lastBlockSize = blockSize;

    for (auto& [key, entry] : registry)
        if (auto* plot = dynamic_cast<TheVelmoraPlotSource*> (entry.source))
            plot->prepareToPlay (sampleRate, blockSize);
}

//==============================================================================
bool CanvasState::hasObject (const juce::String& key) const
{
    // Takes no lock itself: addPlotSource calls it with the registry mutex already held. Other
    // callers have to hold it too.
    auto found = registry.find (key);
    return found != registry.end() && found->second.object != nullptr;
}

int CanvasState::getNumRegisteredObjects() const
{
    const std::lock_guard<std::mutex> lock (registryMutex);
    int count = 0;

    for (const auto& entry : registry)
        if (entry.second.object != nullptr)
            ++count;

    return count;
}

} // namespace Quorvex::TheOrlith
