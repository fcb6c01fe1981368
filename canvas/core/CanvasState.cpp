#include "canvas/core/CanvasState.h"
#include "canvas/core/CanvasDataSafety.h"
#include "canvas/core/CanvasIds.h"
#include "canvas/core/CanvasMessages.h"
#include "data/BuiltInData.h"
#include "macros/MacroParameter.h"
#include "metering/TheVelmoraPlotSource.h"
#include "platform/StopThreadWithoutKilling.h"
#include "platform/gui-kit/KitIds.h"
#include "platform/gui-kit/TreeHelpers.h"
#include "core/TreeStreams.h"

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

namespace
{
    namespace Assets = Ids::Assets;

    /** The one asset storage of the process, found through a weak pointer. */
    std::weak_ptr<CanvasState::SharedAssetStorage>& processStorage()
    {
        static std::weak_ptr<CanvasState::SharedAssetStorage> storage;
        return storage;
    }

    juce::SpinLock& processStorageLock()
    {
        static juce::SpinLock lock;
        return lock;
    }

    const char* const builtInFonts[] = { "RobotoMedium_ttf", "RobotoLight_ttf", "RobotoRegular_ttf", "RobotoItalic_ttf",
                                         "RobotoBold_ttf", "RobotoThin_ttf", "RobotoBlack_ttf" };

    bool onMessageThread()
    {
        auto* manager = juce::MessageManager::getInstanceWithoutCreating();
        return manager != nullptr && manager->currentThreadHasLockedMessageManager();
    }

    juce::ValueTree findDepthFirst (const juce::ValueTree& node, const std::function<bool (const juce::ValueTree&)>& matches)
    {
        if (! node.isValid())
            return {};

        if (matches (node))
            return node;

        for (const auto& child : node)
            if (auto found = findDepthFirst (child, matches); found.isValid())
                return found;

        return {};
    }

    bool isPositiveNumberWithin (const juce::var& value, double low, double high)
    {
        if (value.isVoid())
            return true;

        const auto number = value.isString() ? value.toString().getDoubleValue() : (double) value;
        return std::isfinite (number) && number >= low && number <= high;
    }

    /** What storeAsset left in the storage under an asset's key. */
    struct StoredAsset
    {
        AssetPtr asset;
        bool isNew = false;
    };

    /** Registers an asset with content under its key unless one with content is there
        already. The caller holds the storage's lock. */
    StoredAsset storeAsset (CanvasState::SharedAssetStorage& storage, const AssetPtr& asset)
    {
        auto& entry = storage.assets[asset->getKey()];

        if (entry != nullptr && entry->hasContent())
            return { entry, false };

        entry = asset;

        if (asset->isFontAsset())
        {
            const std::pair<juce::String, juce::String> pair { asset->getName(), asset->getKey() };

            if (! storage.fontAssets.contains (pair))
                storage.fontAssets.add (pair);
        }

        return { entry, true };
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

        return Quorvex::readTreeFromUntrustedBytes (unzipped.getData(), (int) unzipped.getSize(), TreeStreamCheck::wholeTree);
    }
}

//==============================================================================
CanvasState::CanvasState (juce::AudioProcessor& processorToUse, std::function<unsigned long()> callbackToUse)
    : foleys::MagicProcessorState (processorToUse),
      callback (callbackToUse != nullptr ? std::move (callbackToUse) : [] { return 0ul; }),
      propertiesTree (foleys::IDs::properties)
{
    {
        const juce::SpinLock::ScopedLockType sl (processStorageLock());
        storage = processStorage().lock();

        if (storage == nullptr)
        {
            storage = std::make_shared<SharedAssetStorage>();
            processStorage() = storage;
        }
    }

    setParameterFilter ([] (juce::RangedAudioParameter& parameter)
    {
        if (auto* macro = dynamic_cast<MacroParameter*> (&parameter))
            return macro->isInUse();

        return parameter.getParameterID() == "bypass";
    });

    for (auto* font : builtInFonts)
        getDefaultAsset (font, 0);

    guiTree.addListener (this);
    propertiesTree.addListener (this);
    stateTree.addListener (this);
    editorTree.addListener (this);
    processorToUse.addListener (this);

    juce::WeakReference<CanvasState> weak (this);

    assetChangeNotifier.setCallback ([weak]
    {
        if (auto* state = weak.get())
        {
            state->listeners.call ([] (Listener& l) { l.assetsChanged(); });
            state->invalidateSnapshot();
        }
    });

    snapshotRefresher.setCallback ([weak]
    {
        if (auto* state = weak.get())
            state->refreshSnapshot();
    });

    viewTreeRestorer.setCallback ([weak]
    {
        if (auto* state = weak.get())
        {
            if (state->treeOfViews.isValid() && state->numViews > 0)
            {
                const juce::ScopedValueSetter<bool> swapping (state->guiTreeSwapInProgress, true);
                state->guiTree = state->treeOfViews;
            }

            state->treeOfViews = {};
            state->invalidateSnapshot();
        }
    });

    setRevealedProperties (getBuiltInRevealedProperties());
    refreshSnapshot();
}

CanvasState::~CanvasState()
{
    getProcessor()->removeListener (this);
    guiTree.removeListener (this);
    stateTree.removeListener (this);
    propertiesTree.removeListener (this);
    editorTree.removeListener (this);
    masterReference.clear();
    clearCanvasStateReferences();

    viewTreeRestorer.setCallback ({});
    viewTreeRestorer.cancelPendingUpdate();
    snapshotRefresher.setCallback ({});
    snapshotRefresher.cancelPendingUpdate();
    assetChangeNotifier.setCallback ({});
    assetChangeNotifier.cancelPendingUpdate();
    undoManager.clearUndoHistory();

    Platform::stopThreadWithoutKilling (visualiserThread, 1000);

    // Owned objects go with their entries; a plot source tells its registrars as it goes.
    std::map<juce::String, RegistryEntry> entries;

    {
        const std::lock_guard<std::mutex> lock (registryMutex);
        std::swap (entries, registry);
    }

    entries.clear();

    storage.reset();
    listeners.clear();
}

void CanvasState::addListener (Listener* listener)
{
    listeners.add (listener);
}

void CanvasState::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void CanvasState::setPresets (NubPresetMenu::Presets* newPresets)
{
    presets = newPresets;
    listeners.call ([newPresets] (Listener& l) { l.presetsChanged (newPresets); });
}

//==============================================================================
juce::ValueTree CanvasState::createDefaultGuiTree() const
{
    using namespace foleys;

    juce::ValueTree magicTree (IDs::magic);
    juce::ValueTree stylesNode (IDs::styles);
    juce::ValueTree styleNode (IDs::style, { { IDs::name, "default" } });
    juce::ValueTree classesNode (IDs::classes);

    classesNode.appendChild (juce::ValueTree ("plot-view", { { IDs::border, 2 }, { IDs::backgroundColour, "black" },
                                                             { IDs::borderColour, "silver" }, { IDs::display, IDs::contents } }), nullptr);
    classesNode.appendChild (juce::ValueTree ("nomargin", { { IDs::margin, 0 }, { IDs::padding, 0 }, { IDs::border, 0 } }), nullptr);
    classesNode.appendChild (juce::ValueTree ("group", { { IDs::margin, 5 }, { IDs::padding, 5 }, { IDs::border, 2 },
                                                         { IDs::flexDirection, IDs::column } }), nullptr);
    classesNode.appendChild (juce::ValueTree ("transparent", { { IDs::backgroundColour, "transparentblack" } }), nullptr);

    styleNode.appendChild (juce::ValueTree (IDs::nodes), nullptr);
    styleNode.appendChild (classesNode, nullptr);
    styleNode.appendChild (juce::ValueTree (IDs::types), nullptr);
    stylesNode.appendChild (styleNode, nullptr);
    magicTree.appendChild (stylesNode, nullptr);

    magicTree.appendChild (juce::ValueTree (IDs::view, { { IDs::id, IDs::root },
                                                         { IDs::backgroundColour, "ff808080" },
                                                         { IDs::posWidth, 800 },
                                                         { IDs::posHeight, 600 },
                                                         { IDs::resizable, true },
                                                         { IDs::resizeCorner, true } }), nullptr);
    return magicTree;
}

juce::ValueTree CanvasState::getExternTree()
{
    return stateTree.getOrCreateChildWithName (foleys::IDs::properties, nullptr)
                    .getOrCreateChildWithName ("extern", nullptr);
}

juce::Value CanvasState::getPropertyAsValue (const juce::String& path, bool updateSynchronously)
{
    auto tokens = juce::StringArray::fromTokens (path, ":", {});
    tokens.removeEmptyStrings();

    if (tokens.isEmpty())
        return {};

    if (tokens[0] == "gui")
    {
        auto rest = juce::StringArray::fromTokens (path.fromFirstOccurrenceOf (":", false, false), ":", {});
        rest.removeEmptyStrings();

        if (rest.isEmpty())
            return {};

        auto node = guiTree;

        for (int i = 0; i < rest.size() - 1; ++i)
        {
            auto next = juce::ValueTree();

            for (const auto& child : node)
            {
                if (child.getProperty (Ids::Canvas::itemUuid).toString() == rest[i])
                {
                    next = child;
                    break;
                }
            }

            if (! next.isValid())
                return {};

            node = next;
        }

        return node.getPropertyAsValue (rest[rest.size() - 1], nullptr, false);
    }

    return foleys::getValueBelow (tokens[0] == "extern" ? stateTree.getOrCreateChildWithName (foleys::IDs::properties, nullptr)
                                                        : propertiesTree,
                                  tokens, 0, updateSynchronously);
}

juce::ValueTree CanvasState::findTreeForPath (CanvasState& state, const juce::String& path, bool dropLast)
{
    auto tokens = juce::StringArray::fromTokens (path, ":", {});

    for (int i = tokens.size(); --i >= 0;)
        if (tokens[i].trim().isEmpty())
            tokens.remove (i);

    if (dropLast)
    {
        if (tokens.isEmpty())
            return {};

        tokens.remove (tokens.size() - 1);
    }

    if (tokens.isEmpty())
        return {};

    if (tokens[0] == Ids::Binding::valueTreePathToken)
        tokens.remove (0);

    juce::ValueTree node;

    if (tokens[0] == "gui")
    {
        node = state.getGuiTree();
        tokens.remove (0);
    }
    else if (tokens[0] == "extern")
    {
        node = state.getExternTree();
        tokens.remove (0);
    }
    else
    {
        node = state.getStateTree().getOrCreateChildWithName (foleys::IDs::properties, nullptr);
    }

    for (const auto& token : tokens)
    {
        if (! node.isValid())
            break;

        auto next = juce::ValueTree();

        for (const auto& child : node)
        {
            if (child.getProperty (Ids::Canvas::itemUuid).toString() == token)
            {
                next = child;
                break;
            }
        }

        node = next;
    }

    return node;
}

juce::ValueTree CanvasState::findNodeWithType (const juce::Identifier& type) const
{
    return findDepthFirst (guiTree, [&type] (const juce::ValueTree& node) { return node.getType() == type; });
}

juce::ValueTree CanvasState::findNodeWithProperty (const juce::Identifier& property, const juce::var& value) const
{
    return findDepthFirst (guiTree, [&] (const juce::ValueTree& node)
    {
        return node.hasProperty (property) && node.getProperty (property) == value;
    });
}

//==============================================================================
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

        juce::MessageManager::callAsync ([weak, copy]
        {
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

void CanvasState::refreshParameterMap()
{
    foleys::MagicProcessorState::refreshParameterMap();

    if (auto* processor = getProcessor())
        processor->updateHostDisplay (juce::AudioProcessor::ChangeDetails().withParameterInfoChanged (true));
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
                                        (int) child.getProperty (Assets::layout, 0), (bool) child.getProperty (Assets::defaultAsset, false),
                                        key);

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
        setRevealedProperties (juce::StringArray::fromTokens (source.getProperty (Ids::Rack::revealedProperties).toString(), ";", " "));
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

            if (asset == nullptr || asset->getReferenceCount() - asset->getNumUndoHolders() < 2
                || ! asset->hasContent() || asset->getRawData() == nullptr || keys.contains (asset->getKey()))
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

void CanvasState::invalidateSnapshot()
{
    snapshotRefresher.triggerAsyncUpdate();
}

void CanvasState::refreshSnapshot()
{
    auto fresh = writeCanvasStateTree();
    const juce::ScopedLock sl (snapshotLock);
    snapshot = fresh;
}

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

    return addAsset (new Asset (resource->data, (size_t) resource->size, resourceName, layout, true, key));
}

//==============================================================================
bool CanvasState::isBelowProperties (const juce::ValueTree& node)
{
    return node == stateTree || foleys::isAtOrBelow (node, stateTree.getOrCreateChildWithName (foleys::IDs::properties, nullptr));
}

void CanvasState::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    refreshRevealedValues();

    if (foleys::isAtOrBelow (node, propertiesTree))
        return;

    invalidateSnapshot();

    if (node == editorTree)
    {
        const auto value = node.getProperty (property);
        listeners.call ([&] (Listener& l) { l.editorPropertyChanged (property, value); });
        return;
    }

    if (isBelowProperties (node))
        return;

    listeners.call ([&] (Listener& l) { l.guiTreePropertyChanged (node, property); });
}

void CanvasState::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    refreshRevealedValues();
    invalidateSnapshot();

    if (foleys::isAtOrBelow (parent, guiTree))
        listeners.call ([] (Listener& l) { l.guiTreeStructureChanged(); });
}

void CanvasState::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    valueTreeChildAdded (parent, child);
}

void CanvasState::valueTreeRedirected (juce::ValueTree& tree)
{
    refreshRevealedValues();
    invalidateSnapshot();

    if (guiTreeSwapInProgress && &tree == &guiTree)
        return;

    if (&tree == &editorTree)
        listeners.call ([] (Listener& l) { l.editorTreeRedirected(); });
    else if (&tree == &guiTree)
        listeners.call ([] (Listener& l) { l.guiTreeRedirected(); });
}

void CanvasState::audioProcessorChanged (juce::AudioProcessor* processor, const ChangeDetails& details)
{
    if (! onMessageThread())
    {
        auto* manager = juce::MessageManager::getInstanceWithoutCreating();

        if (manager == nullptr || manager->hasStopMessageBeenSent())
            return;

        juce::WeakReference<CanvasState> weak (this);
        juce::MessageManager::callAsync ([weak, processor, details]
        {
            if (auto* state = weak.get())
                if (processor != nullptr)
                    state->audioProcessorChanged (processor, details);
        });
        return;
    }

    if (details.parameterInfoChanged || details.programChanged || details.nonParameterStateChanged)
        listeners.call ([&details] (Listener& l) { l.audioProcessorChanged (details); });
}

//==============================================================================
juce::StringArray CanvasState::getBuiltInRevealedProperties()
{
    // Only the root's properties are read: the stream holds them before any child.
    static const juce::StringArray paths = []
    {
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

bool CanvasState::guiTreeHasNodeWithProperty (const juce::Identifier& property, const juce::var& value) const
{
    return findNodeWithProperty (property, value).isValid();
}

void CanvasState::resetGuiTree()
{
    if (numViews <= 0 || ! onMessageThread())
    {
        guiTree = createDefaultGuiTree();
        return;
    }

    // A view shows the current tree: the macros get the default tree for the restore, and
    // the view's tree comes back once the restore is over. A load in between (a new canvas)
    // replaces the tree for good and cancels the put-back.
    if (! treeOfViews.isValid())
        treeOfViews = guiTree;

    {
        const juce::ScopedValueSetter<bool> swapping (guiTreeSwapInProgress, true);
        guiTree = createDefaultGuiTree();
    }

    viewTreeRestorer.triggerAsyncUpdate();
}

//==============================================================================
bool CanvasState::addPlotSource (const juce::String& key, std::shared_ptr<TheVelmoraPlotSource> source)
{
    if (source == nullptr)
        return false;

    const std::lock_guard<std::mutex> lock (registryMutex);

    if (key.isEmpty() || hasObject (key))
        return false;

    auto& entry = registry[key];
    entry.object = source.get();
    const auto& object = *source;
    entry.type = typeid (object);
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

    if (auto* plot = dynamic_cast<TheVelmoraPlotSource*> (found->second.source))
        return std::shared_ptr<TheVelmoraPlotSource> (found->second.holder, plot);

    return {};
}

void CanvasState::forEachPlotSource (const std::function<void (const juce::String&, TheVelmoraPlotSource&)>& fn) const
{
    const std::lock_guard<std::mutex> lock (registryMutex);

    for (auto& [key, entry] : registry)
        if (auto* plot = dynamic_cast<TheVelmoraPlotSource*> (entry.source))
            fn (key, *plot);
}

void CanvasState::preparePlotSources (double sampleRate, int blockSize)
{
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
