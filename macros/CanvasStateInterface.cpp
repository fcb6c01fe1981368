/*
 * Picks the canvas state a rack runs with and supplies the fallback used without a canvas GUI.
 * create asks the factory first; the fallback keeps shared values in a ValueTree of its own, where
 * the tokens of a path become nested children and the last token a property.
 */
#include "macros/CanvasStateInterface.h"

namespace Quorvex::FxRack
{

CanvasStateInterface::~CanvasStateInterface() { masterReference.clear(); }

std::unique_ptr<CanvasStateInterface> CanvasStateInterface::create (const Factory& factory,
                                                                    juce::AudioProcessor& plugin,
                                                                    std::function<unsigned long()> blockCounter)
{
    if (factory != nullptr)
        if (auto state = factory (plugin, std::move (blockCounter)))
            return state;

    return std::make_unique<PlainCanvasState> (plugin);
}

//==============================================================================
PlainCanvasState::PlainCanvasState (juce::AudioProcessor& pluginToUse) : plugin (pluginToUse) {}

juce::Value PlainCanvasState::getPropertyAsValue (const juce::String& path, bool synchronous)
{
    // For "extern:comp:gain" this walks to child comp of child extern and binds its property gain;
    // "gain" alone binds a property of the root.
    auto tokens = juce::StringArray::fromTokens (path, ":", {});
    tokens.removeEmptyStrings();

    if (tokens.isEmpty() || (tokens[0] == "extern" && tokens.size() < 2))
        return {};

    // Reassigning node moves only this handle; properties stays on the root.
    auto node = properties;

    for (int i = 0; i < tokens.size() - 1; ++i)
        node = node.getOrCreateChildWithName (tokens[i], nullptr);

    const juce::Identifier property (tokens[tokens.size() - 1]);

    if (! node.hasProperty (property))
        node.setProperty (property, {}, nullptr);

    return node.getPropertyAsValue (property, nullptr, synchronous);
}

void PlainCanvasState::refreshParameters()
{
    plugin.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withParameterInfoChanged (true));
}

} // namespace Quorvex::FxRack
