#include "canvas/core/CanvasState.h"
#include "metering/TheVelmoraPlotSource.h"
#include "platform/StopThreadWithoutKilling.h"

namespace Quorvex::TheOrlith
{

namespace
{
    const juce::Identifier guiRootType { "magic" };

    juce::ValueTree findDepthFirst (const juce::ValueTree& node, const juce::Identifier& property, const juce::var& value)
    {
        if (! node.isValid())
            return {};

        if (node.hasProperty (property) && node.getProperty (property) == value)
            return node;

        for (const auto& child : node)
            if (auto found = findDepthFirst (child, property, value); found.isValid())
                return found;

        return {};
    }
}

CanvasState::CanvasState (juce::AudioProcessor& processorToUse, std::function<unsigned long()> counter)
    : processor (processorToUse),
      blockCounter (std::move (counter)),
      guiTree (createDefaultGuiTree())
{
}

CanvasState::~CanvasState()
{
    Platform::stopThreadWithoutKilling (visualiserThread, 1000);
    masterReference.clear();
    clearCanvasStateReferences();

    // Owned objects go with their entries; a plot source tells its registrars as it goes.
    std::map<juce::String, RegistryEntry> entries;

    {
        const std::lock_guard<std::mutex> lock (registryMutex);
        std::swap (entries, registry);
    }

    entries.clear();
}

void CanvasState::setGuiTree (juce::ValueTree newTree)
{
    guiTree = newTree.isValid() ? newTree : createDefaultGuiTree();
}

juce::ValueTree CanvasState::createDefaultGuiTree()
{
    // The product's GUI definition joins the built-in data with the canvas; until then
    // the default GUI is an empty canvas that shows no macro.
    return juce::ValueTree (guiRootType);
}

juce::ValueTree CanvasState::findNodeWithProperty (const juce::Identifier& property, const juce::var& value) const
{
    return findDepthFirst (guiTree, property, value);
}

juce::Value CanvasState::getPropertyAsValue (const juce::String& path, bool synchronous)
{
    auto tokens = juce::StringArray::fromTokens (path, ":", {});
    tokens.removeEmptyStrings();

    if (tokens.isEmpty())
        return {};

    // "extern:..." names the external tree; any other path the canvas's own properties.
    const bool external = tokens[0] == "extern";

    if (external && tokens.size() < 2)
        return {};

    auto node = external ? externalProperties : properties;

    for (int i = external ? 1 : 0; i < tokens.size() - 1; ++i)
        node = node.getOrCreateChildWithName (tokens[i], nullptr);

    const juce::Identifier property (tokens[tokens.size() - 1]);

    if (! node.hasProperty (property))
        node.setProperty (property, {}, nullptr);

    return node.getPropertyAsValue (property, nullptr, synchronous);
}

bool CanvasState::guiTreeHasNodeWithProperty (const juce::Identifier& property, const juce::var& value) const
{
    return findNodeWithProperty (property, value).isValid();
}

void CanvasState::resetGuiTree()
{
    setGuiTree (createDefaultGuiTree());
}

bool CanvasState::addPlotSource (const juce::String& key, std::shared_ptr<TheVelmoraPlotSource> source)
{
    if (source == nullptr)
        return false;

    const std::lock_guard<std::mutex> lock (registryMutex);

    if (key.isEmpty() || hasObject (key))
        return false;

    auto& entry = registry[key];
    entry.object = source.get();
    entry.type = typeid (*source);
    entry.owned = true;
    entry.source = source.get();
    entry.holder = std::move (source);

    auto* added = static_cast<TheVelmoraPlotSource*> (entry.source);

    if (auto* job = added->getBackgroundJob())
    {
        visualiserThread.addTimeSliceClient (job);
        visualiserThread.startThread();
    }

    added->prepareToPlay (lastSampleRate, lastBlockSize);
    return true;
}

void CanvasState::removePlotSource (const juce::String& key)
{
    std::shared_ptr<void> doomed;

    const std::lock_guard<std::mutex> lock (registryMutex);
    auto& entry = getOrCreateEntry (key);

    if (entry.object != nullptr)
    {
        if (auto* plot = dynamic_cast<TheVelmoraPlotSource*> (entry.source))
            if (auto* job = plot->getBackgroundJob())
                visualiserThread.removeTimeSliceClient (job);

        if (entry.owned)
            doomed = std::move (entry.holder);
    }

    eraseEntry (key);

    // Deleted under the registry mutex, as the registry's own removal does: the source's
    // destructor tells its registrars, which take only their spin locks.
    doomed.reset();
}

void CanvasState::refreshParameters()
{
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withParameterInfoChanged (true));
}

bool CanvasState::hasObject (const juce::String& key) const
{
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
