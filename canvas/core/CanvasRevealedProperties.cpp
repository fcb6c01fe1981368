// A canvas state's revealed properties: the paths a plug-in state carries, and the copy of
// their values kept for readers on other threads.

#include "canvas/core/CanvasState.h"

#include "core/Identifiers.h"
#include "data/BuiltInData.h"
#include "platform/gui-kit/KitIds.h"

namespace Quorvex::TheOrlith
{

//==============================================================================
juce::StringArray CanvasState::getBuiltInRevealedProperties()
{
    // Only the root's properties are read: the stream holds them before any child.
    static const juce::StringArray paths = [] {
        juce::MemoryInputStream in (BuiltInData::canvasStateTree, (size_t) BuiltInData::canvasStateTreeSize, false);

        if (in.readString() != Ids::Rack::canvasState.toString())
            return juce::StringArray();

        const auto numProperties = in.readCompressedInt();

        for (int i = 0; i < numProperties && ! in.isExhausted(); ++i)
        {
            const auto name = in.readString();
            const auto value = juce::var::readFromStream (in);

            if (name == Ids::Rack::revealedProperties.toString())
                return juce::StringArray::fromTokens (value.toString(), ";", " ");
        }

        return juce::StringArray();
    }();

    return paths;
}

juce::StringArray CanvasState::getRevealedProperties() const
{
    const juce::ScopedLock sl (revealedLock);
    return revealedProperties;
}

void CanvasState::setRevealedProperties (const juce::StringArray& paths)
{
    auto cleaned = paths;
    cleaned.trim();
    cleaned.removeEmptyStrings();

    {
        const juce::ScopedLock sl (revealedLock);
        revealedProperties = cleaned;
    }

    refreshRevealedValues();
    invalidateSnapshot();
}

juce::NamedValueSet CanvasState::getRevealedPropertyValues() const
{
    const juce::ScopedLock sl (revealedLock);
    return revealedValues;
}

juce::var CanvasState::readPropertyWithoutCreating (const juce::String& path)
{
    auto tokens = juce::StringArray::fromTokens (path, ":", {});
    tokens.removeEmptyStrings();

    if (tokens.isEmpty())
        return {};

    if (tokens[0] == "gui")
        return findTreeForPath (*this, path, true).getProperty (tokens[tokens.size() - 1]);

    auto node = tokens[0] == "extern" ? stateTree.getChildWithName (foleys::IDs::properties) : propertiesTree;

    for (int i = 0; i < tokens.size() - 1 && node.isValid(); ++i)
        node = node.getChildWithName (tokens[i]);

    return node.getProperty (tokens[tokens.size() - 1]);
}

void CanvasState::refreshRevealedValues()
{
    // Runs on the thread that changes a value; the lock keeps the copy whole for readers
    // on other threads (a host saving its project).
    if (revealedValuesHeld.load() > 0)
        return;

    const juce::ScopedLock sl (revealedLock);
    juce::NamedValueSet values;

    for (const auto& path : revealedProperties)
        if (auto value = readPropertyWithoutCreating (path); ! value.isVoid())
            values.set (path, value);

    revealedValues = std::move (values);
}
} // namespace Quorvex::TheOrlith
