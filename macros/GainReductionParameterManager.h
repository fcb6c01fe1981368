#pragma once

#include "macros/GainReductionPlotSource.h"
#include "macros/RackContext.h"
#include "module-host/FxModuleProcessor.h"
#include "module-host/GainReductionParameter.h"
#include "platform/SharedTimer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <climits>
#include <map>
#include <memory>
#include <thread>

namespace Quorvex::FxRack
{

class AggregateGainReductionParameter;
class GainReductionParameterManager;

//==============================================================================
/** Follows one module's gain-reduction read-out for the manager: tells the manager's
    observers of every value change and keeps the name and sort keys under which the
    module's gain-reduction plot source is shown.

    gainReductionChanged runs on whichever thread set the read-out (normally the audio
    thread) and neither allocates nor blocks; everything else runs on the message thread.
*/
class GRParameterListener : public KT::GainReductionParameter::RealtimeListener,
                            public FxModuleProcessor::Listener,
                            public GainReductionSourceHolder
{
public:
    /** Becomes the read-out's realtime listener until it is destroyed. */
    GRParameterListener (GainReductionParameterManager& manager, KT::GainReductionParameter& parameter,
                         FxModuleProcessor& module);
    ~GRParameterListener() override;

    //==============================================================================
    void gainReductionChanged (KT::GainReductionParameter&, float newValue) noexcept override;

    void onUuidChanged (FxModuleProcessor&, const juce::Uuid& oldId, const juce::Uuid& newId) override;
    void positionChanged (FxModuleProcessor&) override { updateSource(); }

    /** Recomputes the source's name and sort keys from the module's place in the rack. */
    void updateSource() override;

    //==============================================================================
    KT::GainReductionParameter& getParameter() const noexcept { return parameter; }
    FxModuleProcessor& getModule() const noexcept { return module; }

    /** The plot-source key: the module's uuid (32 lowercase hex digits) and "_GR". */
    const juce::String& getSourceKey() const noexcept { return sourceKey; }

    /** "<module> (<row>, Slot <n>)", n counted from 1 (0 when the module is in no row). */
    const juce::String& getSourceName() const noexcept { return sourceName; }

    /** The row's index in its rack and the module's index in its row; INT_MAX when unknown. */
    int getRowKey() const noexcept { return rowKey; }
    int getSlotKey() const noexcept { return slotKey; }

    /** Set when a value change could not reach the observers at once. */
    std::atomic<bool> notificationMissed { false };

private:
    GainReductionParameterManager& manager;
    KT::GainReductionParameter& parameter;
    FxModuleProcessor& module;

    juce::String sourceKey, sourceName;
    int rowKey = INT_MAX, slotKey = INT_MAX;

    JUCE_DECLARE_NON_COPYABLE (GRParameterListener)
};

//==============================================================================
/**
    The rack-wide list of module gain-reduction read-outs.

    It listens to the rack and its rows and keeps one GRParameterListener per module
    read-out, the module of each read-out, the read-outs left out of the aggregate and
    the observers of the set (the aggregate among them).

    Observers hear of added and removed read-outs on the message thread. Value changes
    reach them on the thread that changed the read-out, normally the audio thread: that
    path tries the observer list's lock once (one compare-and-swap), so it never blocks;
    when the list is busy the change is remembered and handed to the observers from the
    message thread shortly after (deliverMissedNotifications).

    The message thread holds the list's lock while it adds or removes an observer and
    while it tells the observers of anything; it may take it again while holding it, so
    an observer may add or remove observers (itself included) from inside a callback
    there. A value change told on another thread holds the lock too: removeListener
    returns only once such a call has ended, so the observer may go right after.
*/
class GainReductionParameterManager : public NodeRack::Listener, public NodeRow::Listener, public juce::AsyncUpdater
{
public:
    /** Registers with the rack and learns the rows it already has. Message thread. */
    explicit GainReductionParameterManager (RackContext& rack);
    ~GainReductionParameterManager() override;

    //==============================================================================
    /** Observer of the set of read-outs. Every operation has an empty default. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void gainReductionParameterAdded (KT::GainReductionParameter&) {}
        virtual void gainReductionParameterRemoved (KT::GainReductionParameter&) {}

        /** Any thread, normally the audio thread: must neither allocate nor block (so it
            must not add or remove observers either, unless on the message thread). */
        virtual void gainReductionValueChanged (KT::GainReductionParameter&, FxModuleProcessor*) {}
    };

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    //==============================================================================
    void rowAdded (NodeRack&, NodeRow&) override;
    void rowRemoved (NodeRack&, NodeRow&) override;
    void stateRestored (const juce::ValueTree&) override {}

    void moduleAdded (NodeRow&, FxModuleProcessor&) override;
    void moduleRemoved (NodeRow&, FxModuleProcessor&) override;
    void nameChanged (NodeRow&) override { triggerAsyncUpdate(); }

    /** The naming pass: every listener recomputes its source's name and keys. */
    void handleAsyncUpdate() override;

    //==============================================================================
    /** The rack's aggregate read-out. The first call builds it (owned by the manager
        until a host processor takes it over, see ownsAggregateParameter); every later
        call keeps that one and makes it learn the current read-outs again. Message thread. */
    AggregateGainReductionParameter& getOrCreateAggregateParameter();

    bool isExcludedFromAggregation (const KT::GainReductionParameter* parameter) const noexcept
    {
        return excludedFromAggregation.contains (const_cast<KT::GainReductionParameter*> (parameter));
    }

    /** Writes "GainReductionParameterManager" / "excludedFromAggregation" / "module" {uuid}
        under the rack state root, one child per excluded read-out whose module is known. */
    void writeExclusions (juce::ValueTree rackState) const;

    /** Adds to excludedFromAggregation (without duplicates) every known read-out whose
        module's uuid is listed under the rack state root. */
    void readExclusions (const juce::ValueTree& rackState);

    /** Hands value changes that found the observer list busy to the observers. Message
        thread; a timer calls it regularly. */
    void deliverMissedNotifications();

    /** Tells the observers of a value change without blocking (see the class notes). */
    void notifyValueChanged (GRParameterListener& listener) noexcept;

    //==============================================================================
    RackContext& rack;

    std::map<KT::GainReductionParameter*, std::unique_ptr<GRParameterListener>> listenersByParameter;
    std::map<KT::GainReductionParameter*, FxModuleProcessor*> modulesByParameter;

    /** Null until getOrCreateAggregateParameter is first called. The manager deletes it
        only while ownsAggregateParameter is set; whoever hands it to a host processor
        clears the flag. */
    AggregateGainReductionParameter* aggregateParameter = nullptr;
    bool ownsAggregateParameter = false;

    juce::Array<KT::GainReductionParameter*> excludedFromAggregation;

private:
    void pollPendingWork() { deliverMissedNotifications(); }

    template <typename Callback> void callObservers (Callback&& callback);

    /** The lock of the observer list, re-entrant for the thread that holds it. Whoever
        changes the list acquires it with enter(), waiting; a value change only tries it
        with tryEnter(), which never waits: one compare-and-swap when another thread may
        hold it. Every enter and successful tryEnter is matched by an exit. */
    class ObserverLock
    {
    public:
        void enter() noexcept;
        bool tryEnter() noexcept;
        void exit() noexcept;

    private:
        std::atomic<int> state { 0 };
        std::atomic<std::thread::id> owner {};
        int depth = 0; // the holder's nested acquisitions; touched only by the holder
    };

    struct ScopedObserverLock
    {
        explicit ScopedObserverLock (ObserverLock& l) noexcept : lock (l) { lock.enter(); }
        ~ScopedObserverLock() { lock.exit(); }
        ObserverLock& lock;
    };

    ObserverLock observerLock;
    juce::Array<Listener*> observers;
    std::atomic<bool> notificationsMissed { false };

    /** Polls, on the message thread's common tick, for work other threads left. */
    Quorvex::Platform::CommonTickClient pollTick { [this] { pollPendingWork(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (GainReductionParameterManager)
    JUCE_DECLARE_NON_COPYABLE (GainReductionParameterManager)
};

} // namespace Quorvex::FxRack

#include "macros/AggregateGainReductionParameter.h"
