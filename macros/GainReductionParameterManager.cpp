/*
 * Tracks the gain-reduction read-outs of the modules in a rack and passes their changes on to
 * observers and plot sources. Row and module callbacks fill two maps keyed by read-out, one owning
 * a listener per read-out and one naming its module. A changed value goes from the read-out to its
 * listener, then to the observers under a re-entrant lock and to the plot source as a gain. When
 * that lock is busy, flags carry the change over to the polling tick. Changes in the rack's layout
 * also schedule an asynchronous pass that renames the sources and recomputes their sort keys.
 */
#include "macros/GainReductionParameterManager.h"
#include "macros/ParameterManager.h"
#include "macros/RackNodeHelpers.h"

#include "core/Identifiers.h"
#include "module-host/CppFxModuleProcessor.h"
#include "module-host/GainReductionParameter.h"

namespace Quorvex::FxRack
{

namespace
{
    const juce::Identifier excludedFromAggregationId { "excludedFromAggregation" };
    const juce::Identifier moduleId { "module" };
    const juce::Identifier& uuidId = Ids::ModuleState::uuid;

    KT::GainReductionParameter* gainReductionParameterOf (FxModuleProcessor& module)
    {
        if (auto* node = dynamic_cast<CppFxModuleProcessor*> (&module))
            return node->getGainReductionParameter();

        return nullptr;
    }

    int indexInRow (const NodeRow& row, const FxModuleProcessor& module)
    {
        for (int i = 0; i < row.getNumNodes(); ++i)
            if (row.getNodeProcessor (i) == &module.getAudioProcessor())
                return i;

        return -1;
    }
}

//==============================================================================
GRParameterListener::GRParameterListener (GainReductionParameterManager& m, KT::GainReductionParameter& p,
                                          FxModuleProcessor& fx)
    : GainReductionSourceHolder (&m.rack.getParameterManager().getCanvasState(), &fx),
      manager (m),
      parameter (p),
      module (fx)
{
    parameter.setRealtimeListener (this);
}

GRParameterListener::~GRParameterListener()
{
    module.removeListener (this);

    // A read-out holds one realtime listener, and a newer one may have taken the slot by now;
    // clearing it unconditionally would silence that one.
    if (parameter.getRealtimeListener() == this)
        parameter.setRealtimeListener (nullptr);
}

void GRParameterListener::gainReductionChanged (KT::GainReductionParameter&, float newValue) noexcept
{
    manager.notifyValueChanged (*this);
    // The plot source gets the remaining gain rather than the reduction: a read-out of 0.25 is
    // pushed as 0.75, and 0 as unity.
    pushGain (1.0 - (double) newValue);
}

void GRParameterListener::onUuidChanged (FxModuleProcessor&, const juce::Uuid&, const juce::Uuid& newId)
{
    sourceKey = newId.toString() + "_GR";

    // registerSource itself ends in the virtual updateSource when there is a canvas state, so the
    // name and sort keys are refreshed along with the key.
    if (juce::MessageManager::existsAndIsCurrentThread())
        registerSource (sourceKey);
    else
        updateSource();
}

void GRParameterListener::updateSource()
{
    auto* row = module.getRow();
    const auto slot = row != nullptr ? indexInRow (*row, module) : -1;

    // The third module, Comp, of row Drums becomes "Comp (Drums, Slot 3)"; without a row slot is
    // -1, which gives "Comp (, Slot 0)".
    sourceName = module.getAudioProcessor().getName() + " (" + (row != nullptr ? row->getName() : juce::String())
               + ", Slot " + juce::String (slot + 1) + ")";

    rowKey = slotKey = INT_MAX;

    if (row != nullptr)
    {
        if (auto* parent = row->getParentRow(); parent != nullptr && parent != row)
            if (const auto index = indexOfRow (*parent, row); index >= 0)
                rowKey = index;

        if (slot >= 0)
            slotKey = slot;
    }

    setSourceName (sourceName);
    GainReductionSourceHolder::updateSource();

    if (auto* plot = getPlotSource())
    {
        plot->rowKey = rowKey;
        plot->slotKey = slotKey;
    }
}

//==============================================================================
GainReductionParameterManager::GainReductionParameterManager (RackContext& rackToUse) : rack (rackToUse)
{
    rack.addRackListener (this);

    // Rows already in the rack are fed through rowAdded here, which also picks up their modules,
    // so both maps are filled before the polling starts.
    for (auto* row : rack.getNodeRows())
        if (row != nullptr)
            rowAdded (rack, *row);

    pollTick.start();
}

GainReductionParameterManager::~GainReductionParameterManager()
{
    // Polling and the pending naming pass walk the maps, so both stop before anything is taken
    // apart.
    pollTick.stop();
    cancelPendingUpdate();

    for (auto* row : rack.getNodeRows())
        if (row != nullptr)
            row->removeListener (this);

    rack.removeRackListener (this);

    if (ownsAggregateParameter)
        delete aggregateParameter;

    aggregateParameter = nullptr;
    masterReference.clear();
    excludedFromAggregation.clear();

    {
        const ScopedObserverLock sl (observerLock);
        observers.clear();
    }

    // Destroying the listeners detaches them from their modules and read-outs, so those must still
    // exist here.
    listenersByParameter.clear();
    modulesByParameter.clear();
}

//==============================================================================
void GainReductionParameterManager::ObserverLock::enter() noexcept
{
    // A short wait at most: the holder walks the observers and lets go.
    while (! tryEnter())
        std::this_thread::yield();
}

bool GainReductionParameterManager::ObserverLock::tryEnter() noexcept
{
    const auto self = std::this_thread::get_id();

    // Only the holder ever finds its own id here: it clears it before it lets go.
    if (owner.load (std::memory_order_relaxed) == self)
    {
        // Nested entry: the compare-and-swap below would fail on a lock this thread already holds,
        // and enter would then spin forever.
        ++depth;
        return true;
    }

    int expected = 0;

    if (! state.compare_exchange_strong (expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
        return false;

    owner.store (self, std::memory_order_relaxed);
    depth = 1;
    return true;
}

void GainReductionParameterManager::ObserverLock::exit() noexcept
{
    // After two nested entries the first exit brings depth from 2 to 1 and keeps the lock; the
    // second lets go.
    if (--depth > 0)
        return;

    // The id is cleared while the lock is still held; done after the release, it could wipe out
    // the id of the next holder.
    owner.store (std::thread::id(), std::memory_order_relaxed);
    state.store (0, std::memory_order_release);
}

//==============================================================================
void GainReductionParameterManager::addListener (Listener* listener)
{
    const ScopedObserverLock sl (observerLock);
    observers.addIfNotAlreadyThere (listener);
}

void GainReductionParameterManager::removeListener (Listener* listener)
{
    const ScopedObserverLock sl (observerLock);
    observers.removeAllInstancesOf (listener);
}

template <typename Callback> void GainReductionParameterManager::callObservers (Callback&& callback)
{
    // Called with observerLock held. Index-based and re-checked, so an observer may
    // remove itself (or another) from inside its callback.
    for (int i = observers.size(); --i >= 0;)
    {
        callback (*observers.getUnchecked (i));
        i = juce::jmin (i, observers.size());
    }
}

void GainReductionParameterManager::notifyValueChanged (GRParameterListener& listener) noexcept
{
    // Busy (the message thread changing or telling the observers, or another thread
    // telling a change): remembered for the message thread, never waited for.
    if (! observerLock.tryEnter())
    {
        // The listener's flag is raised before the shared one, and deliverMissedNotifications
        // clears them in the opposite order; a change arriving during its walk thus leaves the
        // shared flag up for another pass. Only the fact is kept: several missed changes become
        // one call, in which observers can read the current value from the read-out.
        listener.notificationMissed = true;
        notificationsMissed = true;
        return;
    }

    auto* module = &listener.getModule();
    callObservers ([&] (Listener& l) { l.gainReductionValueChanged (listener.getParameter(), module); });
    observerLock.exit();
}

void GainReductionParameterManager::deliverMissedNotifications()
{
    if (! notificationsMissed.exchange (false))
        return;

    const ScopedObserverLock sl (observerLock);

    for (auto& entry : listenersByParameter)
    {
        auto* parameter = entry.first;

        if (entry.second != nullptr && entry.second->notificationMissed.exchange (false))
        {
            auto* module = modulesByParameter[parameter];
            callObservers ([parameter, module] (Listener& l) { l.gainReductionValueChanged (*parameter, module); });
        }
    }
}

//==============================================================================
void GainReductionParameterManager::rowAdded (NodeRack&, NodeRow& row)
{
    row.removeListener (this);
    row.addListener (this);

    for (int i = 0; i < row.getNumNodes(); ++i)
        if (auto* module = dynamic_cast<FxModuleProcessor*> (row.getNodeProcessor (i)))
            moduleAdded (row, *module);
}

void GainReductionParameterManager::rowRemoved (NodeRack&, NodeRow& row)
{
    for (int i = 0; i < row.getNumNodes(); ++i)
        if (auto* module = dynamic_cast<FxModuleProcessor*> (row.getNodeProcessor (i)))
            moduleRemoved (row, *module);

    row.removeListener (this);
}

void GainReductionParameterManager::moduleAdded (NodeRow&, FxModuleProcessor& module)
{
    if (auto* parameter = gainReductionParameterOf (module))
    {
        auto listener = std::make_unique<GRParameterListener> (*this, *parameter, module);
        module.addListener (listener.get());
        // The listener hears only later changes, so the present value and uuid are fed in by hand;
        // the null old uuid is ignored, and the new one lets it register the plot source under its
        // key.
        listener->gainReductionChanged (*parameter, parameter->getValue());
        listener->onUuidChanged (module, juce::Uuid::null(), module.getUuid());

        listenersByParameter[parameter] = std::move (listener);
        modulesByParameter[parameter] = &module;

        const ScopedObserverLock sl (observerLock);
        callObservers ([parameter] (Listener& l) { l.gainReductionParameterAdded (*parameter); });
    }

    // Runs even for a module without a read-out: inserting one in front of others shifts their
    // slots, so a source named Slot 3 may now be Slot 4.
    triggerAsyncUpdate();
}

void GainReductionParameterManager::moduleRemoved (NodeRow&, FxModuleProcessor& module)
{
    if (auto* parameter = gainReductionParameterOf (module))
    {
        // Erasing the entry destroys the listener, which withdraws its plot source and detaches
        // from the read-out. Observers are told last and find the maps and exclusions already
        // without it.
        listenersByParameter.erase (parameter);
        modulesByParameter.erase (parameter);
        excludedFromAggregation.removeAllInstancesOf (parameter);

        const ScopedObserverLock sl (observerLock);
        callObservers ([parameter] (Listener& l) { l.gainReductionParameterRemoved (*parameter); });
    }

    triggerAsyncUpdate();
}

void GainReductionParameterManager::handleAsyncUpdate()
{
    for (auto& entry : listenersByParameter)
        if (entry.second != nullptr)
            entry.second->updateSource();
}

//==============================================================================
AggregateGainReductionParameter& GainReductionParameterManager::getOrCreateAggregateParameter()
{
    if (aggregateParameter == nullptr)
    {
        aggregateParameter = new AggregateGainReductionParameter (*this);
        ownsAggregateParameter = true;
    }
    else
    {
        aggregateParameter->learnFrom (*this);
    }

    return *aggregateParameter;
}

void GainReductionParameterManager::writeExclusions (juce::ValueTree rackState) const
{
    auto list = rackState.getOrCreateChildWithName (Ids::Rack::gainReductionParameterManager, nullptr)
                    .getOrCreateChildWithName (excludedFromAggregationId, nullptr);
    // A ValueTree copy shares its data, so the writes land in the caller's state. Emptying the
    // list first drops modules that are no longer excluded.
    list.removeAllChildren (nullptr);

    for (auto* parameter : excludedFromAggregation)
    {
        const auto found = modulesByParameter.find (parameter);

        if (found != modulesByParameter.end() && found->second != nullptr)
        {
            juce::ValueTree child (moduleId);
            child.setProperty (uuidId, found->second->getUuid().toString(), nullptr);
            list.appendChild (child, nullptr);
        }
    }
}

void GainReductionParameterManager::readExclusions (const juce::ValueTree& rackState)
{
    const auto list = rackState.getChildWithName (Ids::Rack::gainReductionParameterManager)
                          .getChildWithName (excludedFromAggregationId);

    // Missing children give an invalid tree with nothing to walk, so a state without the list
    // changes nothing.
    for (const auto& child : list)
    {
        if (! child.hasType (moduleId) || ! child.hasProperty (uuidId))
            continue;

        const juce::Uuid uuid (child[uuidId].toString());

        // The pass only adds: exclusions made earlier stay even if the list does not name them.
        for (auto& [parameter, module] : modulesByParameter)
            if (module != nullptr && module->getUuid() == uuid)
                excludedFromAggregation.addIfNotAlreadyThere (parameter);
    }

    if (aggregateParameter != nullptr)
        aggregateParameter->triggerAsyncUpdate();
}

} // namespace Quorvex::FxRack
