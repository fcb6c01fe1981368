// A canvas state's assets: registering them in the process-wide storage and looking them
// up, built-in resources included.

#include "canvas/core/CanvasState.h"
#include "canvas/core/CanvasStateInternals.h"

#include "data/BuiltInData.h"

namespace Quorvex::TheOrlith
{

namespace CanvasStateInternals
{
    // The caller must hold the storage's lock and pass a non-null asset, since nothing here checks
    // either.
    StoredAsset storeAsset (CanvasState::SharedAssetStorage& storage, const AssetPtr& asset)
    {
        auto& entry = storage.assets[asset->getKey()];

        // The first asset with content under a key wins. A second one with the same key is dropped
        // in favour of the registered object, while a null or empty entry is filled, which counts
        // as new.
        if (entry != nullptr && entry->hasContent())
            return { entry, false };

        entry = asset;
        storage.totalBytes += (juce::int64) asset->getRawSize();

        if (asset->isFontAsset())
        {
            const std::pair<juce::String, juce::String> pair { asset->getName(), asset->getKey() };

            // Filling an empty entry can meet a name and key pair that is already listed, so the
            // check keeps the font list free of duplicates.
            if (! storage.fontAssets.contains (pair))
                storage.fontAssets.add (pair);
        }

        return { entry, true };
    }
}

using namespace CanvasStateInternals;

//==============================================================================
AssetPtr CanvasState::addAsset (AssetPtr asset)
{
    if (asset == nullptr || ! asset->hasContent())
        return {};

    StoredAsset stored;

    {
        const juce::ScopedLock sl (storage->lock);
        stored = storeAsset (*storage, asset);
    }

    // Listeners are told only about a new entry, and only after the lock has been released.
    if (stored.isNew)
        assetChangeNotifier.triggerAsyncUpdate();

    return stored.asset;
}

AssetPtr CanvasState::getAsset (const juce::String& name, bool createIfMissing)
{
    if (name.isEmpty())
        return {};

    {
        const juce::ScopedLock sl (storage->lock);
        auto found = storage->assets.find (name);

        if (found != storage->assets.end())
            return found->second;
    }

    // The empty asset made here is not registered, so a later lookup of the same name misses
    // again.
    return createIfMissing ? Asset::createEmpty() : AssetPtr();
}

AssetPtr CanvasState::findAsset (const juce::var& nameValue)
{
    if (nameValue.isVoid())
        return {};

    return getAsset (nameValue.toString(), false);
}

AssetPtr CanvasState::getDefaultAsset (const juce::String& resourceName, int layout)
{
    if (resourceName.isEmpty())
        return {};

    const auto* resource = BuiltInData::findCanvasResource (resourceName);

    if (resource == nullptr)
        return {};

    const juce::String key (resource->key);

    {
        const juce::ScopedLock sl (storage->lock);
        auto found = storage->assets.find (key);

        if (found != storage->assets.end() && found->second != nullptr && found->second->hasContent())
            return found->second;
    }

    // addAsset takes the lock again. If another thread registered the key since the lookup above,
    // that asset is returned and this one is dropped.
    return addAsset (Asset::createBuiltIn (resource->data, (size_t) resource->size, resourceName, layout, key));
}
} // namespace Quorvex::TheOrlith
