/*
 * Finds a canvas resource by name through an index built once, on the first call; its entries
 * point into canvasResources.
 */
#include "data/BuiltInData.h"

#include <map>

namespace Quorvex::BuiltInData
{

const CanvasResource* findCanvasResource (const juce::String& name)
{
    static const std::map<juce::String, const CanvasResource*> byName = []
    {
        std::map<juce::String, const CanvasResource*> map;

        // Of two resources with the same name, the later one is kept.
        for (int i = 0; i < numCanvasResources; ++i)
            if (canvasResources[i].name != nullptr)
                map[canvasResources[i].name] = &canvasResources[i];

        return map;
    }();

    auto found = byName.find (name);
    return found != byName.end() ? found->second : nullptr;
}

} // namespace Quorvex::BuiltInData
