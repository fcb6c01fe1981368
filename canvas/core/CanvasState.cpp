// A canvas state's life: construction and destruction, its listeners, the preset manager,
// the parameter map, and what it tells the items when its trees or the processor change.

#include "canvas/core/CanvasState.h"
#include "canvas/core/CanvasStateInternals.h"
#include "core/Identifiers.h"

#include "macros/MacroParameter.h"
#include "platform/StopThreadWithoutKilling.h"
#include "platform/gui-kit/KitIds.h"
#include "platform/gui-kit/TreeHelpers.h"

namespace Quorvex::TheOrlith
{

namespace CanvasStateInternals
{
    // Also true for another thread that holds the message manager lock. False when no message
    // manager exists, so a caller must still allow for a null manager.
    bool onMessageThread()
    {
        auto* manager = juce::MessageManager::getInstanceWithoutCreating();
        return manager != nullptr && manager->currentThreadHasLockedMessageManager();
    }
}

using namespace CanvasStateInternals;

namespace
{
    /** The one asset storage of the process, found through a weak pointer. */
    std::weak_ptr<CanvasState::SharedAssetStorage>& processStorage()
    {
        // Built on the first call, so no static initialisation order matters. Being weak, it keeps
        // nothing alive: the last owner frees the storage, and the next canvas state makes a new
        // one.
        static std::weak_ptr<CanvasState::SharedAssetStorage> storage;
        return storage;
    }

    // Guards only the weak pointer above; the contents of the storage have their own lock.
    juce::SpinLock& processStorageLock()
    {
        static juce::SpinLock lock;
        return lock;
    }

    // Addresses, not copies: the strings live in another translation unit and may not be
    // constructed yet when this array is initialised.
    const juce::String* const builtInFonts[] = { &Ids::Fonts::robotoMedium,  &Ids::Fonts::robotoLight,
                                                 &Ids::Fonts::robotoRegular, &Ids::Fonts::robotoItalic,
                                                 &Ids::Fonts::robotoBold,    &Ids::Fonts::robotoThin,
                                                 &Ids::Fonts::robotoBlack };
}

//==============================================================================
CanvasState::CanvasState (juce::AudioProcessor& processorToUse, std::function<unsigned long()> callbackToUse)
    : foleys::MagicProcessorState (processorToUse),
      callback (callbackToUse != nullptr ? std::move (callbackToUse) : [] { return 0ul; }),
      propertiesTree (foleys::IDs::properties)
{
    {
        // Looking up and creating happen under one lock; otherwise two states constructed at the
        // same time could each make a storage.
        const juce::SpinLock::ScopedLockType sl (processStorageLock());
        storage = processStorage().lock();

        if (storage == nullptr)
        {
            storage = std::make_shared<SharedAssetStorage>();
            processStorage() = storage;
        }
    }

    setParameterFilter ([] (juce::RangedAudioParameter& parameter) {
        if (auto* macro = dynamic_cast<MacroParameter*> (&parameter))
            return macro->isInUse();

        return parameter.getParameterID() == Ids::Parameters::bypassId.getParamID();
    });

    // Needs the storage obtained above, since the fonts are registered in it.
    for (auto* font : builtInFonts)
        getDefaultAsset (*font, 0);

    // JUCE ties a listener to the ValueTree object, not to the node it refers to. Assigning
    // another tree to one of these members therefore keeps the listener and calls
    // valueTreeRedirected.
    guiTree.addListener (this);
    propertiesTree.addListener (this);
    stateTree.addListener (this);
    editorTree.addListener (this);
    processorToUse.addListener (this);

    juce::WeakReference<CanvasState> weak (this);

    assetChangeNotifier.setCallback ([weak] {
        if (auto* state = weak.get())
        {
            state->listeners.call ([] (Listener& l) { l.assetsChanged(); });
            state->invalidateSnapshot();
        }
    });

    snapshotRefresher.setCallback ([weak] {
        if (auto* state = weak.get())
            state->refreshSnapshot();
    });

    // Ends the swap begun by resetGuiTree. If the last view has gone meanwhile, the current GUI
    // tree stays.
    viewTreeRestorer.setCallback ([weak] {
        if (auto* state = weak.get())
        {
            if (state->treeOfViews.isValid() && state->numViews > 0)
            {
                // The assignment calls valueTreeRedirected before it returns, so the flag has to
                // cover just this scope.
                const juce::ScopedValueSetter<bool> swapping (state->guiTreeSwapInProgress, true);
                state->guiTree = state->treeOfViews;
            }

            state->treeOfViews = {};
            state->invalidateSnapshot();
        }
    });

    // The snapshot is made directly here, not through the refresher, so that other threads have
    // one to read from the start.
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
    // Weak references held by calls already posted to the message thread now give null, so those
    // calls do nothing.
    masterReference.clear();
    clearCanvasStateReferences();

    viewTreeRestorer.setCallback ({});
    viewTreeRestorer.cancelPendingUpdate();
    snapshotRefresher.setCallback ({});
    snapshotRefresher.cancelPendingUpdate();
    assetChangeNotifier.setCallback ({});
    assetChangeNotifier.cancelPendingUpdate();
    undoManager.clearUndoHistory();

    // Stopped before the registry is emptied, because the plot sources have background jobs on
    // this thread.
    Platform::stopThreadWithoutKilling (visualiserThread, 1000);

    // Owned objects go with their entries; a plot source tells its registrars as it goes.
    std::map<juce::String, RegistryEntry> entries;

    {
        // Only the swap is locked. The entries are destroyed after the mutex is released, because
        // a destructor that reached the registry would lock this non-recursive mutex again.
        const std::lock_guard<std::mutex> lock (registryMutex);
        std::swap (entries, registry);
    }

    entries.clear();

    storage.reset();
    listeners.clear();
}

void CanvasState::addListener (Listener* listener) { listeners.add (listener); }

void CanvasState::removeListener (Listener* listener) { listeners.remove (listener); }

void CanvasState::setPresets (NubPresetMenu::Presets* newPresets)
{
    // Stored before the listeners are told, so getPresets already answers with the new manager
    // inside presetsChanged.
    presets = newPresets;
    listeners.call ([newPresets] (Listener& l) { l.presetsChanged (newPresets); });
}

void CanvasState::refreshParameterMap()
{
    foleys::MagicProcessorState::refreshParameterMap();

    // This state listens to the processor, so the report comes back through audioProcessorChanged
    // and reaches the items too.
    if (auto* processor = getProcessor())
        processor->updateHostDisplay (juce::AudioProcessor::ChangeDetails().withParameterInfoChanged (true));
}

//==============================================================================
bool CanvasState::isBelowProperties (const juce::ValueTree& node)
{
    // The root itself counts as well. A missing "Properties" node is created here, outside the
    // undo history, and that reports an added child.
    return node == stateTree
        || foleys::isAtOrBelow (node, stateTree.getOrCreateChildWithName (foleys::IDs::properties, nullptr));
}

void CanvasState::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    // Comes before every early return, since a revealed path may lead into any of the trees, the
    // stand-alone one included.
    refreshRevealedValues();

    if (foleys::isAtOrBelow (node, propertiesTree))
        return;

    invalidateSnapshot();

    // Matches the root only; a change on a node deeper in the Editor tree goes on to
    // guiTreePropertyChanged.
    if (node == editorTree)
    {
        const auto value = node.getProperty (property);
        listeners.call ([&] (Listener& l) { l.editorPropertyChanged (property, value); });
        return;
    }

    // Such a change has already invalidated the snapshot, but is not passed to the items.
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
    // Only the parent is examined, and it is still in its tree after the removal, so both cases
    // share one path.
    valueTreeChildAdded (parent, child);
}

void CanvasState::valueTreeRedirected (juce::ValueTree& tree)
{
    refreshRevealedValues();
    invalidateSnapshot();

    // Compares addresses because == is true for any two ValueTree objects sharing a node. During a
    // swap the snapshot is still refreshed; only the listeners hear nothing.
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

        // With no message loop left to deliver it, the change is dropped.
        if (manager == nullptr || manager->hasStopMessageBeenSent())
            return;

        juce::WeakReference<CanvasState> weak (this);
        // The details are copied, as the reference ends with this call. The second pass runs on
        // the message thread and so goes straight to the listeners.
        juce::MessageManager::callAsync ([weak, processor, details] {
            if (auto* state = weak.get())
                if (processor != nullptr)
                    state->audioProcessorChanged (processor, details);
        });
        return;
    }

    // A change of latency alone sets none of these three flags and stops here.
    if (details.parameterInfoChanged || details.programChanged || details.nonParameterStateChanged)
        listeners.call ([&details] (Listener& l) { l.audioProcessorChanged (details); });
}

} // namespace Quorvex::TheOrlith
