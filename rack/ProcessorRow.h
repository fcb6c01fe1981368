#pragma once

#include "graph/NodeRenderLock.h"
#include "graph/ProcessorGraph.h"
#include "module-host/BypassMixer.h"
#include "module-host/LatencyEpoch.h"
#include "module-host/ModulePosition.h"
#include "module-host/NodeHost.h"
#include "platform/MessageThread.h"
#include "rack/RowNodeRemover.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Quorvex::FxRack
{

class Wrapper;
class Processor;
class FxModuleProcessor;
class BypassParameter;
class RowEnabledParameter;
class RowMixParameter;
class MultibandGrMeterProcessor;
class RowParameterListener;
class ModuleParameterListener;
class LatencyListener;
class RowSwitchListener;

/** One row of effect nodes. The rack itself is a row whose nodes are rows.

    The row is a processor graph whose nodes are chained from the graph's audio input to
    its audio output, channel by channel, rendering in place in double precision. Around
    the graph it adds an enable switch and a dry/wet mix (rows of a rack only), a bypass
    cross-fade that suspends the row's modules once the row is fully bypassed, latency
    and tail bookkeeping with notifications upward, and an output gain for rows that run
    in a parallel group. Every change of the row rebuilds its render sequence at once,
    on the changing thread.

    Threads: nodes are created, inserted, removed and wired on the message thread (the
    rack's latency alignment may also create and remove delay nodes inside the host's
    prepareToPlay); processBlock runs on the audio thread or a worker of the rack's
    graph, and never allocates or blocks.

    Where each concern lives:
      - ProcessorRow.cpp:   construction, naming, preparation, callbacks, parameter listening;
      - RowNodes.cpp:       creating, inserting and removing nodes, their wiring;
      - RowSuspension.cpp:  the bypass cross-fade and the suspension of the row's modules;
      - RowWaking.cpp:      a row prepared while switched off, whose nodes wait unprepared
                            until it is first switched on;
      - RowLatency.cpp:     latency and tail, and the latency compensation of a parallel row;
      - RowRender.cpp:      the render callback: graph, dry/wet mix, parallel-group gain;
      - RowState.cpp:       the row's state tree.
*/
class ProcessorRow : public ProcessorGraph,
                     public NodeRenderLock,
                     public NodeRow,
                     public juce::AsyncUpdater,
                     public juce::AudioProcessorParameter::Listener
{
public:
    ProcessorRow (Wrapper& wrapper, Processor* rack);
    ~ProcessorRow() override;

    //==============================================================================
    /** Observer of a row (NodeRow::Listener). */
    using Listener = NodeRow::Listener;

    void addListener (Listener* listener) override { listeners.add (listener); }
    void removeListener (Listener* listener) override { listeners.remove (listener); }

    // The processor's own listeners stay reachable beside the row's.
    using ProcessorGraph::addListener;
    using ProcessorGraph::removeListener;

    //==============================================================================
    /** Makes the processor of a node of the given module type: only ids of the module
        registry, byte for byte, make one. */
    virtual std::unique_ptr<juce::AudioProcessor> createFxNode (const juce::String& typeId);

    /** Creates a node of the given type and inserts it at the index (an index at or past
        the end appends); null when the type makes no node. */
    Node::Ptr insertFxNode (const juce::String& typeId, int index);

    /** Takes a node out of the row: the row's clean-up runs at once; the node leaves the
        graph later on the message thread, and its processor goes only once no render
        sequence holds it any more. A node that is not in the row is ignored. */
    virtual void removeFxNode (const Node::Ptr& node, bool notify);

    /** Creates a node of the given type at the end of the row; null when the type makes none. */
    juce::AudioProcessor* appendFxNode (const juce::String& typeId);

    /** Adds a processor as the row's last node. */
    juce::AudioProcessor* appendNode (std::unique_ptr<juce::AudioProcessor> processor);

    /** Adds a processor as the row's node at the index (clamped to the row). */
    juce::AudioProcessor* insertNode (int index, std::unique_ptr<juce::AudioProcessor> processor);

    /** Removes every node, last first; on the message thread they leave the graph at once. */
    void removeAllNodes (bool notify = true);

    int getNumNodes() const noexcept override { return rowNodes.size(); }

    /** The band meters of a multiband module node of this row, or null. Message thread. */
    MultibandGrMeterProcessor* getBandMeterProcessor (const FxModuleProcessor& module) const;

    juce::AudioProcessor* getNodeProcessor (int index) const noexcept override
    {
        auto node = rowNodes[index];
        return node != nullptr ? node->getProcessor() : nullptr;
    }

    /** The graph node of the row's node at the index, or null. */
    Node::Ptr getRowNode (int index) const noexcept { return rowNodes[index]; }

    /** The row's nodes in chain order (a snapshot). */
    juce::ReferenceCountedArray<Node> getRowNodes() const override;

    /** The module type id of each node, in chain order. */
    const juce::StringArray& getNodeTypeIds() const noexcept { return nodeTypeIds; }

    /** The graph's own input and output nodes (made by the first prepareToPlay). */
    Node::Ptr getAudioInputNode() const noexcept { return audioInputNode; }
    Node::Ptr getAudioOutputNode() const noexcept { return audioOutputNode; }
    Node::Ptr getMidiInputNode() const noexcept { return midiInputNode; }
    Node::Ptr getMidiOutputNode() const noexcept { return midiOutputNode; }

    //==============================================================================
    /** True without an enable parameter, or when it is above 0.5. */
    bool isEnabled() const override;
    virtual bool isRackProcessor() const { return false; }

    /** The rack that holds the row (null for the rack itself and a row without rack). */
    NodeRow* getParentRow() const noexcept override;
    juce::AudioProcessor& getRowProcessor() noexcept override { return *this; }
    bool isRowLoading() const noexcept override { return loading.load(); }
    bool isRowPrepared() const noexcept override { return prepared.load(); }

    /** A row of a rack with connection flow 1 runs in parallel with the rows before it;
        a row that holds a send module renders on the audio thread. */
    ParallelRole getParallelRole() const override;

    /** Switched off, or muted at zero mix: the row only passes its input on. */
    bool isResting() const noexcept override { return isBypassRequested(); }

    /** A row's switch, its mix and its "ProcessingAtZeroMixDisabled" flag wake it whenever
        they change; the rack reads a bypass parameter that does not. */
    bool restingChangesOnlyWithWakes() const noexcept override { return ! isRackProcessor(); }

    /** Settled in its bypass with nothing pending and no dry delay: its next block would
        pass its input on untouched. */
    bool wouldPassBlockUnchanged() const noexcept override;

    /** As wouldPassBlockUnchanged(); a row that would pass its block on comes to rest
        (NodeRenderLock), and the rack hands its blocks on without asking again until
        something it reads changes: its switch, its mix and the "ProcessingAtZeroMixDisabled"
        flag, a preparation (the rack's too), a new render sequence, a latency
        (LatencyEpoch), its dry path or its real-time mode. A row settled in bypass whose
        dry path has a delay passes a silent block unchanged once the delay's line has held
        silence over its whole length: it then rests while its input stays silent. */
    bool passesBlockUnchanged (const BlockSilence& silence) noexcept override;

    /** What the row asks of its bypass mixer: bypass while disabled, and while its mix is
        at 0 or below with "ProcessingAtZeroMixDisabled" set. */
    bool isBypassRequested() const;

    /** Whether the row's graph has a render sequence for its current settings. While it
        has none the row plays its input, delayed by its latency, and fades to the
        processed signal once it renders. Audio thread. */
    bool isReadyToRender() noexcept;

    /** A row of a rack that is switched off (or muted at zero mix) when it is prepared
        prepares itself but not its nodes: they hold their preparation (see
        FxModuleProcessor::holdPreparation) and none of the memory processing needs until
        the row is first switched on. It is then prepared as it would have been, before it
        plays: at once where the switch is made on the message thread, and where the render
        runs offline, at the block that finds it switched on; otherwise the message thread
        prepares it shortly after, and the row plays its input meanwhile. The graph's
        reference renders (ProcessorGraph::isSkippingUnchangedBlocks off) prepare every
        row. */
    bool isWaitingToBePrepared() const noexcept { return waiting.load (std::memory_order_acquire); }

    /** Prepares the nodes of a row that waits for it and is switched on now. Not on a
        thread that renders in real time. */
    void prepareWaitingRow();

    /** Has the message thread call prepareWaitingRow shortly. Any thread; never locks,
        allocates or waits. */
    void requestPreparation() noexcept { pendingPreparation.request(); }

    /** See ProcessorGraph::aboutToRender: a waiting row that is switched on gets prepared
        (offline) or asks the message thread for it (in real time). */
    void aboutToRender() noexcept override;

    /** The id for the next node: the rack's, so that ids are unique across the rack; a
        row without rack counts itself, past every id its graph holds. */
    virtual NodeID getNextNodeId();

    /** The rack (or this row) is fully bypassed: the bypass has faded out completely. */
    bool isFullyBypassed() const override;

    /** See NodeRow::isInputMuted: what the row's bypass mixer says of the block it runs. */
    bool isInputMuted() const noexcept override { return bypassMixer.isInputMuted(); }

    /** See NodeRow::getBlockOffset: the part this row's mixer runs, in the part its rack runs. */
    int getBlockOffset() const noexcept override;

    //==============================================================================
    virtual void notifyNodesChanged();
    /** Tell the row's callbacks and listeners. On the message thread at once; asked on
        another thread (a host preparing the plug-in on a thread of its own, while the
        plug-in's message thread runs), on the message thread shortly after, with the
        values then current: observers are only ever called there. */
    virtual void notifyLatencyChanged();
    virtual void notifyTailLengthChanged();

    /** No notification asked for on another thread is delivered from here on (for a
        subclass's destructor, before its own parts go). */
    void cancelPendingNotifications() { pendingNotifications.cancel(); }

    /** The row's latency becomes the sum of its nodes' latencies. */
    virtual void updateLatency (bool notify);

    /** The row's tail: what computeTailLengthSeconds finds, 0 while the row or its rack is
        switched off. Returns whether it changed (by more than 1e-9 s). */
    virtual bool updateTailLength (bool notify);

    /** Switched off, muted at zero mix, or in a rack that is switched off (the plug-in's
        bypass): the row's tail counts as 0. */
    bool isSwitchedOff() const;

    /** Whether the tail was last computed for a switch state that has changed since. */
    bool isTailOutdated() const { return tailCountsSwitchedOff.load() != isSwitchedOff(); }

    /** Rewires and rebuilds the row after its node list changed. */
    void updateAfterNodesChanged (bool withLatency);

    /** Recomputes the output gain of a row in a parallel group, after the rows or their
        flows changed. Message thread. */
    void updateParallelGain();

    /** The latency a bypassed row's warm-up must cover: the sum of its nodes' totals. */
    int getTotalLatencySamples() const;

    /** The latency of the row's dry paths (bypass and mix), which line up with its
        processed signal: the delay lines grow to hold it. Not while processBlock runs
        (it takes the render lock). */
    void setDryPathLatency (int samples);

    /** Makes the row's latency equal to `samples` with a "qx_cppfx_sampleDelay" node at
        its end: inserted, set or removed as needed. Message thread. */
    void setLatencyCompensation (int samples);

    /** Rewires the row: every connection goes, then the audio and the MIDI wiring are
        made anew and the row is rebuilt. */
    void updateConnections();

    /** The name shown for the row: its own, else "Row " and its position in the rack. */
    const juce::String getName() const override;

    /** Renames the row; the listeners hear nameChanged when the name differs. */
    void setRowName (const juce::String& newName);

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void setNonRealtime (bool isNonRealtime) noexcept override;
    using ProcessorGraph::processBlock;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<double>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return tailLengthSeconds.load(); }
    bool supportsDoublePrecisionProcessing() const override { return true; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Writes the row's state into a "RackNode" tree. */
    virtual void getStateInformation (juce::ValueTree rackNode);

    /** The row's state as a new "RackNode" tree. */
    virtual juce::ValueTree getStateInformation();

    /** Rebuilds the row from a "RackNode" tree. */
    virtual void setStateInformation (juce::ValueTree rackNode);

    //==============================================================================
    void handleAsyncUpdate() override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    //==============================================================================
    using NodesChangedCallback = std::function<void (const juce::ReferenceCountedArray<Node>&)>;
    using RowUpdatedCallback = std::function<void (juce::WeakReference<ProcessorRow>)>;
    using LatencyCallback = std::function<void (const ProcessorRow&, int)>;
    using TailLengthCallback = std::function<void (const ProcessorRow&, double)>;

    /** Callbacks, each registered with the object that owns it (which removes its own
        with removeCallbacks). */
    void addNodesChangedCallback (NodesChangedCallback callback, const void* owner);
    void addRowUpdatedCallback (RowUpdatedCallback callback, const void* owner);
    void addLatencyCallback (LatencyCallback callback, const void* owner);
    void addTailLengthCallback (TailLengthCallback callback, const void* owner);
    void removeCallbacks (const void* owner);

    //==============================================================================
    Wrapper& getWrapper() const noexcept { return wrapper; }
    Processor* getRack() const noexcept { return rack; }
    RowEnabledParameter* getEnabledParameter() const noexcept { return enabledParameter; }
    RowMixParameter* getMixParameter() const noexcept { return mixParameter; }
    BypassMixer& getBypassMixer() noexcept { return bypassMixer; }
    const juce::Uuid& getRowUuid() const noexcept { return rowUuid; }

    /** The output gain the row ramps to (1 unless the row is in a parallel group while
        the plug-in is bypassed). */
    float getParallelGain() const noexcept { return parallelGain.load(); }

    bool isMonoInAndMonoOut() const noexcept { return monoInMonoOut.load(); }
    bool isMonoInStereoOut() const noexcept { return monoInStereoOut.load(); }

    /** 0: the row starts a serial stage; 1: it runs in parallel with the row before it. */
    int connectionFlow = 0;

    /** The row's own name; empty for the default "Row n". */
    juce::String name;

    /** Set while the row's state is being restored. */
    std::atomic<bool> loading { false };

    /** Set at the end of a prepareToPlay that found channels to process. */
    std::atomic<bool> prepared { false };

    /** Set when the row's destruction starts. */
    std::atomic<bool> destroying { false };

protected:
    /** Chains the graph's audio input through the nodes, in order, to its audio output. */
    virtual void updateAudioConnections();

    /** The same for MIDI, on the graph's MIDI channel. */
    virtual void updateMidiConnections();

    /** Prepares a node the row inserts, once the row is prepared. */
    void prepareNode (Node& node);

    /** Calls every row-updated callback with a weak reference to the row. */
    void callRowUpdatedCallbacks();

    /** Marks the rack's current preset modified for a change of the row's nodes, as the
        rack's rule allows (nothing loads, the rack and the row are prepared, the wrapper
        is not inside its prepareToPlay). */
    void markPresetModifiedByNodeChange();

    /** The tail of what the row plays: the sum of its nodes' tails (they run in series). */
    virtual double computeTailLengthSeconds();

    Wrapper& wrapper;
    Processor* const rack;

    /** The rack only: its first block since it was prepared plays the processed sound at
        once (Processor::startProcessedAtFirstBlock). */
    std::atomic<bool> processedStart { false };

private:
    friend class NodeRemover;

    using NodeListLock = juce::SpinLock::ScopedLockType;
    using NodeListTryLock = juce::SpinLock::ScopedTryLockType;

    // Nodes and wiring (RowNodes.cpp)
    void createIONodes();
    Node::Ptr insertProcessor (std::unique_ptr<juce::AudioProcessor> processor, int index,
                               const juce::String& requestedTypeId = {});

    /** Tells every module node from the index on that its position changed. */
    void notifyPositionsChangedFrom (int index);

    // Bypass and suspension (RowSuspension.cpp)
    void bypassStateChanged (const BypassMixer::ProcessState& state);
    void fullyBypassedChanged();
    bool applyFullyBypassedState();
    bool setModulesSuspended (bool shouldBeSuspended);

    // Latency and tail (RowLatency.cpp)
    bool computeTotalLatency (int& total) const
    {
        // Asked every block: the sum kept for the latency epoch, while it holds, read here.
        const auto epoch = LatencyEpoch::get();

        if (const auto cached = cachedLatency.load (std::memory_order_acquire);
            epoch != 0 && (std::uint32_t) (cached >> 32) == epoch)
        {
            total = (int) (std::uint32_t) cached;
            return true;
        }

        bool cacheable = true;
        return computeTotalLatency (total, cacheable);
    }
    bool ownerLatencyIsCurrent() const; // the mixer holds the latency computeTotalLatency gives

    // The rack in real time starts on its delayed input: its modules run from the first
    // block on and are heard once they have run for the mixer's warm-up.
    bool startsOnDelayedInput() const
    {
        return isRackProcessor() && ! isNonRealtime() && ! processedStart.load (std::memory_order_relaxed);
    }

    // The rack (this row's or this one) renders its first block since it was prepared.
    bool rackRendersFirstBlock() const noexcept;
    bool computeTotalLatency (int& total, bool& cacheable) const;

    // Settled in its bypass with nothing pending: only its mixer's dry path is left to ask.
    bool settledInBypass() const noexcept;

    // Rendering (RowRender.cpp)
    void render (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi);

    // Waiting to be prepared (RowWaking.cpp)
    bool startsWaiting() const;
    void holdNodePreparations();
    void dropHeldNodePreparations();

    juce::CriticalSection preparationLock; // the row's preparation and its late one; never the audio thread
    std::atomic<bool> waiting { false };
    double waitingSampleRate = 0.0; // under preparationLock
    int waitingBlockSize = 0;       // under preparationLock
    std::unique_ptr<RowSwitchListener> switchListener;

    ProcessorRow* getRackRow() const noexcept;

    juce::CriticalSection rowMutex;

    std::vector<std::pair<NodesChangedCallback, const void*>> nodesChangedCallbacks;
    std::vector<std::pair<RowUpdatedCallback, const void*>> rowUpdatedCallbacks;
    std::vector<std::pair<LatencyCallback, const void*>> latencyCallbacks;
    std::vector<std::pair<TailLengthCallback, const void*>> tailLengthCallbacks;

    std::atomic<double> tailLengthSeconds { 0.0 };
    std::atomic<bool> tailCountsSwitchedOff { false };
    std::atomic<int> rowLatency { 0 };
    bool insertingCompensation = false; // setLatencyCompensation's new delay is being taken in
    std::atomic<bool> monoInMonoOut { false }, monoInStereoOut { false };

    RowEnabledParameter* enabledParameter = nullptr;
    RowMixParameter* mixParameter = nullptr;

    juce::Uuid rowUuid;

    BypassMixer bypassMixer;
    BypassMixer::StateCallback fullyBypassedCallback;
    BypassMixer::ProcessStateCallback stateCallback;
    /** Whether the modules below the row are to carry the row's suspension: what a walk
        that found the node list busy (suspensionWalkPending) sets when it is done again. */
    bool modulesSuspended = false, bypassPending = false, lastBypassRequest = false;

    /** Set by processBlock in real time while its block runs, when the graph's sequence
        was found ready: the render then takes that sequence without asking again. */
    bool sequenceFoundReady = false;
    bool fullyBypassedWalkPending = false;
    bool suspensionWalkPending = false; // a suspension walk that found the node list busy

    Node::Ptr audioInputNode, audioOutputNode, midiInputNode, midiOutputNode;
    juce::ReferenceCountedArray<Node> ioNodes;
    juce::ReferenceCountedArray<Node> rowNodes; // written under nodeListLock, which the audio thread only tries

    /** Where a node's latency is read, found once when the node joins the row so that the
        per-block latency sum makes no type tests. Parallel to rowNodes, under the same lock. */
    struct LatencySource
    {
        ProcessorRow* nested = nullptr;
        FxModuleProcessor* module = nullptr;
        const std::atomic<int>* other = nullptr;
    };

    /** The latency of a node that is neither a module nor a row, kept where the render may
        read it: JUCE keeps a processor's latency in a plain int that its setter writes on
        any thread. Follows every change the processor announces; message thread. */
    class LatencyMirror final : private juce::AudioProcessorListener
    {
    public:
        explicit LatencyMirror (juce::AudioProcessor& p) : processor (p), latency (p.getLatencySamples())
        {
            processor.addListener (this);
        }

        ~LatencyMirror() override { processor.removeListener (this); }

        const juce::AudioProcessor& getProcessor() const noexcept { return processor; }
        const std::atomic<int>& getLatency() const noexcept { return latency; }

    private:
        // Called by setLatencySamples on the thread that set it, right after the write.
        void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
        {
            if (details.latencyChanged && p == &processor)
                latency.store (processor.getLatencySamples());
        }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

        juce::AudioProcessor& processor;
        std::atomic<int> latency;

        JUCE_DECLARE_NON_COPYABLE (LatencyMirror)
    };

    /** Makes the source for a node; a mirror it needs is handed out through the second
        argument (made here, outside the node list lock). */
    static LatencySource makeLatencySource (juce::AudioProcessor*, std::unique_ptr<LatencyMirror>&);
    juce::Array<LatencySource> latencySources;
    mutable std::atomic<std::uint64_t> cachedLatency { 0 };     // (latency epoch << 32) | sum
    std::vector<std::unique_ptr<LatencyMirror>> latencyMirrors; // under nodeListLock
    juce::SpinLock nodeListLock;
    juce::StringArray nodeTypeIds;
    std::vector<Connection> audioConnections, midiConnections;
    juce::uint32 lastHandedNodeId = 0;

    std::unique_ptr<LatencyListener> latencyListener;
    std::unique_ptr<RowParameterListener> rowParameterListener;
    juce::OwnedArray<ModuleParameterListener> moduleParameterListeners;
    // The band meters of its multiband module nodes: made and kept by the row rather than
    // by each node, as the module host sits below the layer that makes them; one goes
    // (and takes its band sources along) when its node leaves the row.
    juce::OwnedArray<MultibandGrMeterProcessor> bandMeterProcessors;
    NodeRemover nodeRemover { *this };

    juce::ListenerList<Listener> listeners; // message thread only

    std::atomic<bool> latencyNotificationPending { false }, tailNotificationPending { false };
    void deliverPendingNotifications();
    Platform::DeferredCall pendingNotifications { [this] { deliverPendingNotifications(); } };

    BypassParameter* bypassParameter = nullptr;

    /** The row's gain for the plug-in's bypass (its group's 1/n while bypassed, else 1),
        which the render ramps to. The render brings it up to date with the bypass every
        block (a host's switch reaches the bypass listener only later); the listener keeps it
        current between blocks for getParallelGain. */
    std::atomic<float> parallelGain { 1.0f };
    std::atomic<float> groupGainWhileBypassed { 1.0f }; // found by updateParallelGain
    void applyBypassToParallelGain() noexcept;
    juce::LinearSmoothedValue<double> parallelGainSmoother { 1.0 }; // stepped a sample at a time

    /** The play head of a part of a block that starts inside it (see render). */
    ModulePositionHead partPlayHead;
    int parallelGainRampSteps = 0;

    std::atomic<int> pendingUpdates { 0 };
    static constexpr int nodesChangedUpdate = 1 << 2;

    Platform::DeferredCall pendingPreparation { [this] { prepareWaitingRow(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ProcessorRow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessorRow)
};

} // namespace Quorvex::FxRack
