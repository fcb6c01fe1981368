#pragma once

#include "canvas/core/Asset.h"
#include "macros/CanvasStateInterface.h"
#include "module-editor/widgets/AsyncHelper.h"
#include "platform/gui-kit/MagicProcessorState.h"
#include "presets/Presets.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace Quorvex::TheOrlith
{

class DspSource;

/** The model of the canvas GUI of one rack: a member of the rack's parameter manager,
    made with the rack, long before any editor opens, and alive as long as the rack.

    - It holds the kit's three trees: the GUI tree "magic" (styles and the view tree), the
      state tree "state" (GUI-state values below "Properties") and the "Editor" tree, and
      replaces them as a whole when a canvas is loaded (loadCanvasState).
    - It tells its Listeners (the canvas items) about changes of those trees and of the
      processor.
    - It resolves the property paths items bind to (getPropertyAsValue).
    - Its parameter map holds what the GUI may bind: every macro in use, and "bypass".
    - It reaches the process-wide asset storage (SharedAssetStorage), shared by every canvas
      state of the process, in which all assets live under their keys.

    - It is the canvas state the rack's parameter code works with (CanvasStateInterface,
      made by the factory the plug-in's shell hands down) and the registry the audio side
      publishes its plot sources in.

    Threads: the trees, the listeners and the property paths belong to the message thread.
    Assets may be looked up and registered on any thread. createCanvasStateTree and
    setStateInformation may be called on any thread: off the message thread, the first
    answers from a snapshot that the message thread keeps up to date, and the second posts
    the load to the message thread.

    Where each concern lives:
      - CanvasState.cpp:              construction, listeners, presets, the parameter map, and
                                      what the trees and the processor report to the items;
      - CanvasGuiTree.cpp:            the default GUI tree, its swap during a restore, searches;
      - CanvasPropertyPaths.cpp:      the property paths items bind to;
      - CanvasRevealedProperties.cpp: the revealed paths and the copy of their values;
      - CanvasSaveLoad.cpp:           the stored form: the host's state calls, loading, writing,
                                      the snapshot other threads are served;
      - CanvasAssets.cpp:             registering and looking up assets;
      - CanvasPlotSources.cpp:        the registry of named objects and its plot sources;
      - CanvasStateInternals.h:       what these files share.
*/
class CanvasState : public FxRack::CanvasStateInterface,
                    public foleys::MagicProcessorState,
                    public juce::ValueTree::Listener,
                    public juce::AudioProcessorListener
{
public:
    /** What a canvas state tells the items. All bodies are empty by default. */
    struct Listener
    {
        virtual ~Listener() = default;

        /** A property of the Editor tree's root changed. */
        virtual void editorPropertyChanged (const juce::Identifier& property, const juce::var& newValue)
        {
            juce::ignoreUnused (property, newValue);
        }
        /** The Editor tree was replaced. */
        virtual void editorTreeRedirected() {}
        /** The GUI tree was replaced. */
        virtual void guiTreeRedirected() {}
        /** A property changed in the trees (not on the Editor root, not in "Properties"). */
        virtual void guiTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
        {
            juce::ignoreUnused (node, property);
        }
        /** A child was added to or removed from a node of the GUI tree. */
        virtual void guiTreeStructureChanged() {}
        /** The processor reported a change other than of its latency (message thread). */
        virtual void audioProcessorChanged (const juce::AudioProcessorListener::ChangeDetails& details)
        {
            juce::ignoreUnused (details);
        }
        /** Assets were registered (asynchronous, message thread). */
        virtual void assetsChanged() {}
        /** The state was given the preset manager the preset items drive (null for none). */
        virtual void presetsChanged (NubPresetMenu::Presets* presets) { juce::ignoreUnused (presets); }
    };

    /** The process-wide registry of assets, shared by every canvas state of the process. */
    struct SharedAssetStorage
    {
        /** The registered assets by key, in key order. */
        std::map<juce::String, AssetPtr> assets;
        /** (display name, key) of every registered font, in registration order, each once. */
        juce::Array<std::pair<juce::String, juce::String>> fontAssets;
        /** How many bytes the registered assets hold, counted as each is registered. */
        juce::int64 totalBytes = 0;
        /** Guards the map, the font list and the total; recursive. */
        juce::CriticalSection lock;
    };

    /** The options of loadCanvasState. */
    struct LoadOptions
    {
        /** Read the stored assets and register them. */
        bool loadAssets = false;
        /** Empty the process-wide asset storage first. */
        bool clearAssetStorage = false;
        /** The tree comes from outside the program (a host project, a dropped file): it is
            checked first, and a damaged one gives the default canvas instead. */
        bool fromOutside = false;
    };

    /** Why a stored canvas from outside the program (a host project, a dropped file) cannot
        be shown; empty when it can. loadCanvasState runs the same check for fromOutside. */
    static juce::String findDamageFromOutside (const juce::ValueTree& tree);

    /** What a load found. */
    struct LoadResult
    {
        /** False when the tree was refused as damaged; the default canvas is then in place. */
        bool accepted = true;
        /** Why it was refused. */
        juce::String problem;
    };

    /** callback is kept for the owner (an empty one answers 0); the canvas never calls it. */
    CanvasState (juce::AudioProcessor& processor, std::function<unsigned long()> callback = {});
    ~CanvasState() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    //==============================================================================
    /** The fallback GUI tree: the "default" style with its classes and an 800 x 600 "View". */
    juce::ValueTree createDefaultGuiTree() const override;

    /** A value for a property path of ':'-separated tokens:
        - "gui:<Uuid>:...:<property>": a property of the node reached from the GUI tree's
          root by the children's "Uuid"s; an empty value when a step is missing;
        - "extern:...:<property>": below the state tree's "Properties" node, by child types
          (created when missing);
        - any other first token: below a stand-alone properties tree, by child types.
        An empty path gives an empty value. */
    juce::Value getPropertyAsValue (const juce::String& path, bool updateSynchronously = false) override;

    /** Appends the stored canvas (createCanvasStateTree) as a binary tree stream. */
    void getStateInformation (juce::MemoryBlock& destination) override;

    /** Loads a stored canvas from a binary tree stream of type "CanvasState", with its
        assets and after emptying the storage. Bytes from outside are checked first: damaged
        ones give the default canvas and a message. Off the message thread the load is
        posted there. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Rebuilds the parameter map (macros in use, "bypass") and tells the host that the
        parameter information changed. */
    void refreshParameterMap() override;
    void refreshParameters() override { refreshParameterMap(); }

    /** Whether a node of the GUI tree has the property with this value (findNodeWithProperty). */
    bool guiTreeHasNodeWithProperty (const juce::Identifier& property, const juce::var& value) const override;

    /** Makes the default GUI tree the GUI tree: a rack state is about to be restored, and
        its macros look themselves up in the default tree. While a view shows this state
        (addView), the view's tree is put back on the message thread once the restore is
        over, without the view being told of either change. */
    void resetGuiTree() override;

    /** A plug-in view counts itself while it shows this state (see resetGuiTree). */
    void addView() noexcept { ++numViews; }
    void removeView() noexcept { --numViews; }

    /** True while resetGuiTree swaps the GUI tree behind a view's back: whoever listens to
        the GUI tree itself ignores that redirection. */
    bool isSwappingGuiTree() const noexcept { return guiTreeSwapInProgress; }

    //==============================================================================
    /** Replaces the trees with those of a stored canvas (see the stored form in
        CanvasSaveLoad.cpp), registering its assets when asked. An invalid tree gives the
        default GUI tree and empty "state" and "Editor" trees. The values below
        "state"/"Properties"/"extern" (settings the audio side shares) live on across loads.
        Message thread. */
    LoadResult loadCanvasState (const juce::ValueTree& tree, LoadOptions options);

    /** The stored form of the current canvas. On the message thread it is made afresh;
        elsewhere it is the snapshot the message thread last made. */
    juce::ValueTree createCanvasStateTree() const override;

    /** Makes the snapshot that other threads get from createCanvasStateTree again soon
        (coalesced, on the message thread). Called after every change that reaches a save. */
    void invalidateSnapshot();

    //==============================================================================
    /** Registers an asset with content under its key; an asset registered before under
        the key stays and is returned instead. Null for null or empty assets. Any thread. */
    AssetPtr addAsset (AssetPtr asset);

    /** The same, keeping a reference for the duration of the call. */
    AssetPtr registerAsset (AssetPtr asset) { return addAsset (asset); }

    /** The registered asset of a key; with createIfMissing, a new empty (unregistered) asset
        when none is; else null. Any thread. */
    AssetPtr getAsset (const juce::String& name, bool createIfMissing);

    /** The registered asset named by a value's text; null for a void value. */
    AssetPtr findAsset (const juce::var& nameValue);

    /** The asset of one of the program's built-in resources ("RobotoRegular_ttf",
        "Rotary_Default_Handle_svg" ...), registered in the storage; null for an unknown
        name. Any thread. */
    AssetPtr getDefaultAsset (const juce::String& resourceName, int layout);

    SharedAssetStorage& getAssetStorage() const noexcept { return *storage; }
    std::shared_ptr<SharedAssetStorage> getSharedAssetStorage() const noexcept { return storage; }

    //==============================================================================
    /** Depth-first (pre-order) searches of the GUI tree. */
    juce::ValueTree findNodeWithType (const juce::Identifier& type) const;
    juce::ValueTree findNodeWithProperty (const juce::Identifier& property, const juce::var& value) const;

    /** A node named by a path of ':'-separated tokens: an optional leading
        "__value_tree_path_identifier__", then "gui" (the GUI tree), "extern" (the extern tree
        below "Properties") or a token to look up in "Properties", then one "Uuid" per level.
        With dropLast the last token (a property name) is left out. Invalid when a step is
        missing. */
    static juce::ValueTree findTreeForPath (CanvasState& state, const juce::String& path, bool dropLast);

    /** The tree "extern" paths start from: "Properties"/"extern" of the state tree. */
    juce::ValueTree getExternTree();

    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

    /** The revealed property paths: those of the last canvas loaded from a valid tree;
        before any such load, those of the built-in canvas. Unloading (an invalid tree) keeps
        them, so that the plug-in state carries them whether or not an editor is open. */
    juce::StringArray getRevealedProperties() const;
    void setRevealedProperties (const juce::StringArray& paths);

    juce::StringArray getRevealedPropertyPaths() const override { return getRevealedProperties(); }

    /** From a copy kept up to date whenever a value of the trees changes. */
    juce::NamedValueSet getRevealedPropertyValues() const override;

    /** The revealed paths of the built-in canvas (read once from its root). */
    static juce::StringArray getBuiltInRevealedProperties();

    /** The stored "Counted" flag; the builder sets it once it has built the items. */
    bool areAssetsCounted() const noexcept { return assetsCounted.load(); }
    bool exchangeAssetsCounted (bool newValue) noexcept { return assetsCounted.exchange (newValue); }

    /** The stand-alone tree of plain property paths. */
    juce::ValueTree getPropertiesTree() const { return propertiesTree; }

    unsigned long callCallback() const { return callback(); }

    /** How many audio blocks the plug-in has processed (the owner's callback). */
    unsigned long getBlockCount() const { return callback(); }

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;

    void audioProcessorChanged (juce::AudioProcessor* processor, const ChangeDetails& details) override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    //==============================================================================
    // The registry of named objects (plot sources) the items look up; guarded by its own
    // mutex, never taken on the audio thread.

    struct RegistryEntry
    {
        std::shared_ptr<void> holder;
        void* object = nullptr;
        std::type_index type = typeid (void);
        bool owned = false;
        DspSource* source = nullptr;
    };

    std::mutex& getRegistryMutex() noexcept { return registryMutex; }
    bool hasObject (const juce::String& key) const;
    RegistryEntry& getOrCreateEntry (const juce::String& key) { return registry[key]; }
    void eraseEntry (const juce::String& key) { registry.erase (key); }

    template <typename ObjectType> ObjectType* getObject (const juce::String& key) const
    {
        auto found = registry.find (key);
        return found != registry.end() && found->second.type == std::type_index (typeid (ObjectType))
                 ? static_cast<ObjectType*> (found->second.object)
                 : nullptr;
    }

    template <typename ObjectType, typename... Args>
    ObjectType* createOwnedObject (const juce::String& key, Args&&... args)
    {
        if (key.isEmpty() || hasObject (key))
            return nullptr;

        auto object = std::make_shared<ObjectType> (std::forward<Args> (args)...);
        auto& entry = registry[key];
        entry.holder = object;
        entry.object = object.get();
        entry.type = typeid (ObjectType);
        entry.owned = true;

        if constexpr (std::is_base_of_v<DspSource, ObjectType>)
            entry.source = object.get();

        return object.get();
    }

    int getNumRegisteredObjects() const;

    /** Publishes a plot source (owned from then on) under the key, prepares it at the last
        playback settings and starts its background job on the visualiser thread; false
        when the key is empty or taken. */
    bool addPlotSource (const juce::String& key, std::shared_ptr<TheVelmoraPlotSource> source) override;

    /** Erases the key's entry, stopping its background job; an owned object is deleted
        under the registry mutex. */
    void removePlotSource (const juce::String& key) override;
    std::shared_ptr<TheVelmoraPlotSource> findPlotSource (const juce::String& key) override;
    /** Stores the settings and prepares every registered plot source under the registry
        mutex. */
    void preparePlotSources (double sampleRate, int blockSize) override;

    /** Calls fn with the key and the source of every registered plot source, in registry
        order, under the registry mutex (fn must not use the registry). */
    void
    forEachPlotSource (const std::function<void (const juce::String& key, TheVelmoraPlotSource& source)>& fn) const;

    /** Keeps a weak reference to the preset manager and tells every listener. */
    void setPresets (NubPresetMenu::Presets* presets) override;
    /** The preset manager the canvas works with; null when there is none or it is gone. */
    NubPresetMenu::Presets* getPresets() const noexcept { return presets.get(); }

    juce::TimeSliceThread& getVisualiserThread() noexcept { return visualiserThread; }
    void setLastPlaybackSettings (double sampleRate, int blockSize) noexcept
    {
        lastSampleRate = sampleRate;
        lastBlockSize = blockSize;
    }
    double getLastSampleRate() const noexcept { return lastSampleRate; }
    int getLastBlockSize() const noexcept { return lastBlockSize; }

private:
    juce::ValueTree writeCanvasStateTree() const;
    void refreshSnapshot();
    void carryExternOver (juce::ValueTree& previousStateTree);
    bool isBelowProperties (const juce::ValueTree& node);

    std::function<unsigned long()> callback;

    // resetGuiTree while a view shows the state: the view's tree, put back afterwards.
    int numViews = 0;
    bool guiTreeSwapInProgress = false;
    juce::ValueTree treeOfViews;
    KT::AsyncHelper viewTreeRestorer;
    juce::ValueTree propertiesTree;
    std::atomic<bool> assetsCounted { false };
    juce::var readPropertyWithoutCreating (const juce::String& path);
    void refreshRevealedValues();

    juce::StringArray revealedProperties;
    juce::NamedValueSet revealedValues;
    mutable juce::CriticalSection revealedLock;
    std::atomic<int> revealedValuesHeld { 0 };
    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> listeners;
    std::shared_ptr<SharedAssetStorage> storage;
    KT::AsyncHelper assetChangeNotifier;
    juce::UndoManager undoManager;

    // The stored form other threads are served, and the compressed asset tree behind it.
    mutable juce::CriticalSection snapshotLock;
    juce::ValueTree snapshot;
    KT::AsyncHelper snapshotRefresher;
    mutable juce::StringArray zippedAssetKeys;
    mutable juce::MemoryBlock zippedAssets;
    mutable bool zippedAssetsCounted = false;

    mutable std::mutex registryMutex;
    std::map<juce::String, RegistryEntry> registry;
    juce::TimeSliceThread visualiserThread { "Visualiser Thread" };
    std::atomic<double> lastSampleRate { 48000.0 };
    std::atomic<int> lastBlockSize { 512 };
    juce::WeakReference<NubPresetMenu::Presets> presets;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CanvasState)
    JUCE_DECLARE_NON_COPYABLE (CanvasState)
};

} // namespace Quorvex::TheOrlith
