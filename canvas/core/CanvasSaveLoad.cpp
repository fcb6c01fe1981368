// A canvas state's stored form: the host's state calls, the check of a canvas from outside,
// loading a stored canvas with its assets, and writing the stored form with the snapshot
// other threads are served.

#include "canvas/core/CanvasState.h"
#include "canvas/core/CanvasStateInternals.h"

#include "canvas/core/CanvasDataSafety.h"
#include "canvas/core/CanvasIds.h"
#include "canvas/core/CanvasMessages.h"
#include "core/TreeStreams.h"
#include "platform/gui-kit/KitIds.h"

/*  The stored form of a canvas: one tree "CanvasState".

        CanvasState         RevealedProperties = the revealed paths joined with ";"
          magic             a copy of the GUI tree ("Styles", "View")
          state             a copy of the state tree ("Properties" holds GUI-state values)
          Editor            a copy of the editor settings
          Assets            Counted = the assetsCounted flag
                            ZippedAssets = the asset tree below as a binary tree stream,
                                           compressed as a zlib stream at level 5

    The asset tree: "Assets" {Counted}, then one child per asset in ascending key order,
    whose type is the asset's key, with "Data" (the file's bytes), "Name", "Layout" and
    "Default". The reader finds the children by type and also accepts an "Assets" node
    that holds the asset children itself instead of "ZippedAssets".

    Which registered assets a save writes: those that something holds besides the storage's
    own entry and the undo history (an item's asset set, a font setting, a filmstrip ...),
    that have content and their bytes.
*/

namespace Quorvex::TheOrlith
{

using namespace CanvasStateInternals;

namespace
{
    namespace Assets = Ids::Assets;

    bool isPositiveNumberWithin (const juce::var& value, double low, double high)
    {
        if (value.isVoid())
            return true;

        const auto number = value.isString() ? value.toString().getDoubleValue() : (double) value;
        return std::isfinite (number) && number >= low && number <= high;
    }

    /** The problem that makes a stored canvas from outside unusable; empty when it is fine. */
    juce::String findDamage (const juce::ValueTree& tree)
    {
        if (CanvasDataSafety::countNodes (tree, CanvasDataSafety::maxGuiNodes) > CanvasDataSafety::maxGuiNodes)
            return "too many nodes";

        auto view = tree.getChildWithName (foleys::IDs::magic).getChildWithName (foleys::IDs::view);

        if (view.isValid())
        {
            for (auto key : { foleys::IDs::width, foleys::IDs::height, foleys::IDs::posWidth, foleys::IDs::posHeight })
                if (! isPositiveNumberWithin (view.getProperty (key), 0.0, CanvasDataSafety::maxImageSide))
                    return "the view's size is out of range";

            for (auto key : { Ids::Canvas::defaultPluginScale, Ids::Canvas::minSize, Ids::Canvas::maxSize })
                if (! isPositiveNumberWithin (view.getProperty (key), 0.0, 1000.0))
                    return "the view's scale is out of range";
        }

        auto assets = tree.getChildWithName (Assets::assets);
        const auto zipped = assets.getProperty (Assets::zippedAssets);

        if (! zipped.isVoid())
        {
            auto* block = zipped.getBinaryData();

            if (block == nullptr)
                return "the assets are not binary";

            juce::MemoryBlock unzipped;

            if (! CanvasDataSafety::inflateZlib (block->getData(), block->getSize(), unzipped))
                return "the assets do not unpack";

            if (! Quorvex::isReadableTreeStream (unzipped.getData(), unzipped.getSize(), TreeStreamCheck::wholeTree))
                return "the unpacked assets are damaged";
        }

        return {};
    }

    /** The asset tree of a stored canvas: unpacked from "ZippedAssets", or the "Assets" node
        itself when it has none; invalid when the block cannot be read. */
    juce::ValueTree readAssetTree (const juce::ValueTree& assets)
    {
        if (! assets.isValid())
            return {};

        const auto zipped = assets.getProperty (Assets::zippedAssets);

        if (zipped.isVoid())
            return assets;

        auto* block = zipped.getBinaryData();

        if (block == nullptr)
            return {};

        juce::MemoryBlock unzipped;

        if (! CanvasDataSafety::inflateZlib (block->getData(), block->getSize(), unzipped))
            return {};

        return Quorvex::readTreeFromUntrustedBytes (unzipped.getData(), (int) unzipped.getSize(),
                                                    TreeStreamCheck::wholeTree);
    }
}

//==============================================================================
juce::String CanvasState::findDamageFromOutside (const juce::ValueTree& tree) { return findDamage (tree); }

void CanvasState::getStateInformation (juce::MemoryBlock& destination)
{
    appendTreeToBlock (createCanvasStateTree(), destination);
}

void CanvasState::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    if (! onMessageThread())
    {
        juce::MemoryBlock copy (data, (size_t) sizeInBytes);
        juce::WeakReference<CanvasState> weak (this);

        juce::MessageManager::callAsync ([weak, copy] {
            if (auto* state = weak.get())
                state->setStateInformation (copy.getData(), (int) copy.getSize());
        });
        return;
    }

    const auto tree = Quorvex::readTreeFromUntrustedBytes (data, sizeInBytes, TreeStreamCheck::wholeTree);

    if (! tree.isValid() || ! tree.hasType (Ids::Rack::canvasState))
        return;

    LoadOptions options;
    options.loadAssets = true;
    options.clearAssetStorage = true;
    options.fromOutside = true;

    const auto result = loadCanvasState (tree, options);

    if (! result.accepted)
        showCanvasMessage (CanvasIds::errorTitle, CanvasIds::damagedCanvasData);
}

//==============================================================================
CanvasState::LoadResult CanvasState::loadCanvasState (const juce::ValueTree& tree, LoadOptions options)
{
    LoadResult result;
    auto source = tree;

    if (options.fromOutside && source.isValid())
    {
        result.problem = findDamage (source);

        if (result.problem.isNotEmpty())
        {
            result.accepted = false;
            source = juce::ValueTree();
            options.loadAssets = false;
        }
    }

    // Readers on other threads keep the revealed values of before until the new trees are
    // whole (the extern values move over in steps).
    ++revealedValuesHeld;

    // A new canvas replaces the tree a view had kept through a restore.
    treeOfViews = {};
    viewTreeRestorer.cancelPendingUpdate();

    guiTree = createDefaultGuiTree();

    const auto assetsNode = source.getChildWithName (Assets::assets);
    assetsCounted = (bool) assetsNode.getProperty (Assets::counted, false);
    const auto assetTree = options.loadAssets ? readAssetTree (assetsNode) : juce::ValueTree();

    // The storage is emptied and filled again in one go for every thread. Nothing is called
    // out of here while its lock is held (tree assignments tell listeners, and those look
    // assets up under locks of their own): the trees are replaced after it.
    bool assetsAdded = false;

    {
        const juce::ScopedLock sl (storage->lock);

        if (options.clearAssetStorage)
        {
            storage->assets.clear();
            storage->fontAssets.clear();
            storage->totalBytes = 0;
        }

        for (const auto& child : assetTree)
        {
            const auto key = child.getType().toString();

            if (key.isNotEmpty())
            {
                auto found = storage->assets.find (key);

                if (found != storage->assets.end() && found->second != nullptr && found->second->hasContent())
                    continue;
            }

            auto* bytes = child.getProperty (Assets::data).getBinaryData();

            if (bytes == nullptr || ! child.hasProperty (Assets::name))
                continue;

            // A block that does not hash to its stored key is dropped before it is decoded.
            if (Asset::computeKey (bytes->getData(), bytes->getSize()) != key)
                continue;

            AssetPtr asset = new Asset (bytes->getData(), bytes->getSize(), child.getProperty (Assets::name).toString(),
                                        (int) child.getProperty (Assets::layout, 0),
                                        (bool) child.getProperty (Assets::defaultAsset, false), key);

            if (! asset->hasContent())
                continue;

            assetsAdded = storeAsset (*storage, asset).isNew || assetsAdded;
        }
    }

    if (assetsAdded)
        assetChangeNotifier.triggerAsyncUpdate();

    auto magicNode = source.getChildWithName (foleys::IDs::magic);

    // A GUI without "View" would show nothing: it gets the default GUI tree, as it would when
    // an editor's builder is made for it.
    if (magicNode.isValid() && magicNode.getChildWithName (foleys::IDs::view).isValid())
    {
        auto assetsInMagic = magicNode.getChildWithName (Assets::assets);

        if (assetsInMagic.isValid())
            magicNode.removeChild (assetsInMagic, nullptr);

        guiTree = magicNode;
    }
    else
    {
        guiTree = createDefaultGuiTree();
    }

    auto previousStateTree = stateTree;
    auto stateNode = source.getChildWithName (Ids::Rack::state);
    stateTree = stateNode.isValid() ? stateNode : juce::ValueTree (foleys::IDs::state);
    carryExternOver (previousStateTree);

    auto editorNode = source.getChildWithName (foleys::IDs::editor);
    editorTree = editorNode.isValid() ? editorNode : juce::ValueTree (foleys::IDs::editor);

    // Unloading (an invalid tree) keeps the paths: the plug-in state carries the values
    // with the editor closed, too.
    --revealedValuesHeld;

    if (source.isValid())
        setRevealedProperties (
            juce::StringArray::fromTokens (source.getProperty (Ids::Rack::revealedProperties).toString(), ";", " "));
    else
        refreshRevealedValues();

    invalidateSnapshot();
    return result;
}

void CanvasState::carryExternOver (juce::ValueTree& previousStateTree)
{
    // Values the audio side binds to (the in/out gain link) live below "extern": the node
    // itself moves into the new state tree, so every value bound to it stays bound.
    auto previousProperties = previousStateTree.getChildWithName (foleys::IDs::properties);
    auto externNode = previousProperties.getChildWithName ("extern");

    if (! externNode.isValid() || previousStateTree == stateTree)
        return;

    previousProperties.removeChild (externNode, nullptr);

    auto properties = stateTree.getOrCreateChildWithName (foleys::IDs::properties, nullptr);
    auto replaced = properties.getChildWithName ("extern");

    if (replaced.isValid())
        properties.removeChild (replaced, nullptr);

    properties.appendChild (externNode, nullptr);
}

juce::ValueTree CanvasState::createCanvasStateTree() const
{
    if (! onMessageThread())
    {
        const juce::ScopedLock sl (snapshotLock);
        return snapshot;
    }

    return writeCanvasStateTree();
}

juce::ValueTree CanvasState::writeCanvasStateTree() const
{
    juce::ValueTree root (Ids::Rack::canvasState);

    for (const auto* tree : { &guiTree, &stateTree, &editorTree })
        if (tree->isValid())
            root.appendChild (tree->createCopy(), nullptr);

    juce::ValueTree assets (Assets::assets);
    const bool counted = assetsCounted.load();
    assets.setProperty (Assets::counted, counted, nullptr);

    {
        const juce::ScopedLock sl (storage->lock);

        // The written assets, in key order: those something holds besides the storage's
        // own entry and the undo history.
        juce::StringArray keys;
        juce::Array<const Asset*> written;

        for (const auto& entry : storage->assets)
        {
            const auto* asset = entry.second.get();

            if (asset == nullptr || asset->getReferenceCount() - asset->getNumUndoHolders() < 2 || ! asset->hasContent()
                || asset->getRawData() == nullptr || keys.contains (asset->getKey()))
                continue;

            keys.add (asset->getKey());
            written.add (asset);
        }

        if (keys != zippedAssetKeys || counted != zippedAssetsCounted || zippedAssets.isEmpty())
        {
            juce::ValueTree assetTree (Assets::assets);
            assetTree.setProperty (Assets::counted, counted, nullptr);

            for (const auto* asset : written)
            {
                juce::ValueTree child (asset->getKey());
                child.setProperty (Assets::data, *asset->getRawData(), nullptr);
                child.setProperty (Assets::name, asset->getName(), nullptr);
                child.setProperty (Assets::layout, asset->getLayout(), nullptr);
                child.setProperty (Assets::defaultAsset, asset->isDefaultAsset(), nullptr);
                assetTree.appendChild (child, nullptr);
            }

            juce::MemoryBlock block;

            {
                juce::MemoryOutputStream out (block, false);
                juce::GZIPCompressorOutputStream zip (out, 5);
                assetTree.writeToStream (zip);
                zip.flush();
            }

            zippedAssets = std::move (block);
            zippedAssetKeys = keys;
            zippedAssetsCounted = counted;
        }

        assets.setProperty (Assets::zippedAssets, zippedAssets, nullptr);
    }

    root.appendChild (assets, nullptr);
    root.setProperty (Ids::Rack::revealedProperties, getRevealedProperties().joinIntoString (";"), nullptr);
    return root;
}

void CanvasState::invalidateSnapshot() { snapshotRefresher.triggerAsyncUpdate(); }

void CanvasState::refreshSnapshot()
{
    auto fresh = writeCanvasStateTree();
    const juce::ScopedLock sl (snapshotLock);
    snapshot = fresh;
}

} // namespace Quorvex::TheOrlith
