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
