#pragma once

#include "metering/TheVelmoraPlotSource.h"

#include <memory>

namespace Quorvex::TheOrlith
{

/**
    Where the audio side publishes its plot sources so that the GUI finds them by key.

    The canvas state implements it. Registration and removal run on the message thread;
    the audio thread never touches the registry and pushes into the sources directly.
*/
class PlotSourceRegistry
{
public:
    virtual ~PlotSourceRegistry() = default;

    /** Publishes a plot source under the key. The registry owns it from then on, prepares
        it at the last playback settings it was given and runs its background job, if it
        has one. Returns false, and publishes nothing, when the key is empty or taken. */
    virtual bool addPlotSource (const juce::String& key, std::shared_ptr<TheVelmoraPlotSource> source) = 0;

    /** Removes whatever is published under the key (stopping its background job); one the
        registry owns is deleted, and tells its registrars as it goes. */
    virtual void removePlotSource (const juce::String& key) = 0;

    /** The source published under the key, or null. Never on the audio thread. */
    virtual std::shared_ptr<TheVelmoraPlotSource> findPlotSource (const juce::String& key)
    {
        juce::ignoreUnused (key);
        return {};
    }

    /** Remembers the playback settings and prepares every published source with them. */
    virtual void preparePlotSources (double sampleRate, int blockSize) { juce::ignoreUnused (sampleRate, blockSize); }

    /** The send plot source under the key, named: the published one, or a new one,
        published. The caller may keep the pointer; when the registry publishes nothing
        (a rack without a canvas) the source lives only as long as the caller keeps it. */
    static std::shared_ptr<TheVelmoraPlotSource>
    getOrCreateSendSource (PlotSourceRegistry* registry, const juce::String& key, const juce::String& displayName)
    {
        if (registry != nullptr)
        {
            if (auto found = registry->findPlotSource (key))
            {
                found->setName (displayName);
                return found;
            }
        }

        std::shared_ptr<TheVelmoraPlotSource> source = std::make_shared<FxRack::SendPlotSource>();
        source->setName (displayName);

        if (registry != nullptr)
            registry->addPlotSource (key, source);

        return source;
    }
};

} // namespace Quorvex::TheOrlith
