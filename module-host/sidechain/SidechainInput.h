#pragma once

#include "module-host/sidechain/SendBus.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>
#include <memory>
#include <utility>

namespace Quorvex::FxRack
{

class FxModuleProcessor;
class FxModuleProcessorWrapper;
class NodeRack;

/**
    The sidechain input of a module node whose module listens to a second signal.

    It lists what the module may listen to: no source ("No Input", the null id), the
    host's external sidechain, and the sends of the modules before it in rack order. It
    remembers the selected source and, at every block, copies that source's latest block
    into the module's sidechain channels, fading a muted send out (and back in) over
    20 ms and delaying the copy so that it lines up with the module's main input (through
    a sample-delay node made only once there is a delay).

    A requested id that is not available stays pending, also across rebuilds of the
    list, and is selected as soon as a source with that id shows up.

    Threads: selection, rebuilds and the send callbacks on the message thread; the getters
    on any thread but the audio thread; fillSidechainChannels on the audio thread (or a
    worker of the graph), which only tries the input's lock and never waits. Everything
    but the audio thread reads under a lock of its own (getters, the delay compensation,
    which runs at every latency update), so reading never makes the audio thread miss a
    block; what the audio thread reads changes under both locks. Sources are held through
    weak references; a source that goes first tells the input (SidechainSource::Reader),
    which lets go of it under both locks, so the audio thread never reads a source that
    is being deleted.
*/
class SidechainInput : public extdsp_Send::Listener, private KT::SidechainSource::Reader
{
public:
    using SourceMap = std::map<juce::Uuid, juce::WeakReference<KT::SidechainSource>>;

    struct SourceEntry
    {
        juce::Uuid id = juce::Uuid::null();
        juce::WeakReference<KT::SidechainSource> source;
    };

    /** Hears the selection and the list of sources change (module editor). */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void selectedSourceChanged (const SourceEntry&) {}
        virtual void availableSourcesChanged (const SourceMap&) {}
    };

    SidechainInput (FxModuleProcessor& owner, std::pair<int, int> sidechainChannels);
    ~SidechainInput() override;

    //==============================================================================
    /** A copy of the available sources. */
    SourceMap getAvailableSources() const;

    /** Selects a source by id (a user's choice): an id that is not available becomes
        pending. The owner's stored selection follows, so that a later preparation
        restores this choice. Message thread. */
    void selectSource (const juce::Uuid& id);

    /** Rebuilds the list from the rack: "No Input", the external sidechain when the
        wrapper has one, and the sends of the modules before the owner in rack order;
        then selects the pending id, or else the selected one, again. Message thread. */
    void updateAvailableSources();

    /** Rebuilds the list, then selects the "currentSidechainInputId" of a node state
        when it has one. */
    void restoreSelectedSource (const juce::ValueTree& state);

    /** Recomputes the delay that aligns the selected source with the owner's input. */
    void prepareDelayCompensation();

    /** Done by the owner's preparation. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Fills the block's sidechain channels from the selected source, or clears them.
        Audio thread: no allocation, no wait. */
    void fillSidechainChannels (juce::AudioBuffer<double>& block) noexcept;

    //==============================================================================
    juce::Uuid getSelectedSourceId() const;
    juce::Uuid getPendingSourceId() const;

    /** The id the input means to listen to: the pending one when there is one, else the
        selected one. This is what the owner's state keeps. */
    juce::Uuid getRequestedSourceId() const;

    int getCurrentDelay() const noexcept { return currentDelay.load(); }
    bool isPrepared() const noexcept { return prepared.load(); }
    std::pair<int, int> getSidechainChannels() const noexcept { return { firstChannel, secondChannel }; }
    /** The sample-delay node that lines the source up, made once there is a delay to
        make (null until then). */
    FxModuleProcessorWrapper* getDelayCompensation() const noexcept { return nestedDelay.get(); }

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    //==============================================================================
    void sendNameChanged (const juce::String& displayName) override;
    void sendIdChanged (const juce::Uuid& id) override;

private:
    void sidechainSourceGoing (KT::SidechainSource& source) override;

    /** Selects without touching the owner's stored selection. */
    void applySelection (const juce::Uuid& id);
    void setDelay (int samples);
    void makeDelayCompensation (int initialDelay);
    static void setDelayParameter (FxModuleProcessorWrapper& delay, int samples);
    int computeDelay (KT::SidechainSource* selected) const;
    void detachFrom (const SourceMap& sources, const SourceMap& keep);
    bool wrapperIsPreparing() const noexcept;

    /** The owner's row takes no input now (NodeRow::isInputMuted): what the node receives
        fades with the row's own input. */
    bool rowMutesInput() const noexcept;

    // The rarer steps of a block, kept out of the path every block takes (whose frame and
    // code then stay small): a gain ramp after the source was muted or unmuted, the delay
    // that lines the source up, and the silence of a block without a source.
    [[gnu::noinline]] void rampSidechainGain (juce::AudioBuffer<double>& block) noexcept;
    [[gnu::noinline]] void delaySidechainChannels (juce::AudioBuffer<double>& block) noexcept;
    [[gnu::noinline]] void clearSidechainChannels (juce::AudioBuffer<double>& block, bool firstInBlock,
                                                   bool secondInBlock) noexcept;

    FxModuleProcessor& owner;
    const int firstChannel, secondChannel;

    // stateLock, then lock: the sources and ids are read under either and changed under
    // both; the audio thread only tries lock. Every side holds lock briefly (a block's copy,
    // a swap or assignment of members), so it is a spin lock: the audio thread's try is a
    // single exchange, and the others' waits are short.
    mutable juce::CriticalSection stateLock;
    mutable juce::SpinLock lock;
    SourceMap sources;
    juce::Uuid selectedId { juce::Uuid::null() }, pendingSourceId { juce::Uuid::null() };

    // The entry of sources that selectedId names (or null), found again under both locks
    // whenever either changes: the audio thread reads it rather than search the map.
    const SourceMap::mapped_type* selectedEntry = nullptr;
    void findSelectedEntry() noexcept;
    juce::ListenerList<Listener> listeners;

    std::atomic<int> currentDelay { 0 };
    std::unique_ptr<FxModuleProcessorWrapper> nestedDelay; // replaced under the lock
    double preparedRate = 0.0;
    int preparedBlockSize = 0;
    std::atomic<bool> prepared { false };
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> gain { 1.0 }; // stepped a sample at a time
    juce::WeakReference<NodeRack> rack;
    juce::MidiBuffer emptyMidi;

    bool rebuilding = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SidechainInput)
    JUCE_DECLARE_NON_COPYABLE (SidechainInput)
};

} // namespace Quorvex::FxRack
