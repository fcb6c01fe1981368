#pragma once

#include "core/SavedStateUiComponent.h"
#include "graph/NodeRenderLock.h"
#include "graph/RenderScratch.h"
#include "metering/MeterProcessor.h"
#include "module-host/BypassMixer.h"
#include "module-host/NodeHost.h"
#include "module-host/SharedNotificationTimer.h"
#include "module-host/sidechain/SendBus.h"
#include "platform/MessageThread.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>

namespace Quorvex::TheOrlith
{
class PlotSourceRegistry;
}

namespace Quorvex::FxRack
{

class SidechainInput;

//==============================================================================
/**
    The part of a rack node that hosts one effect module, as the rack sees it through
    a dynamic cast of the node's processor: bypass with its cross-fades, latency and
    tail bookkeeping with listener notification, the state tree, the host callbacks and
    the handling of a node that sits idle in bypass.

    CppFxModuleProcessor adds the juce::AudioProcessor and the module itself.

    Threads: the node is built, saved, restored and destroyed on the message thread;
    prepared on the host's preparation thread; processed on the audio thread (or a
    worker of the graph). Latency and tail reports always reach the callbacks and the
    listeners on the message thread: at once when the change is found there, posted
    (through a weak reference) from any other thread, and picked up by the timer all
    nodes share when the audio thread found it, so that processing never allocates or
    waits for them.
*/
class alignas (64) FxModuleProcessor : public juce::AudioProcessorParameter::Listener,
                                       public extdsp_Send::Listener,
                                       public NodeRenderLock,
                                       public ScratchBorrower,
                                       private SharedNotificationTimer::Client
{
public:
    /** What a node learns from, or tells, whoever created it. Every member may be empty
        and then falls back to the node's own rule. */
    struct ModuleHostCallbacks
    {
        /** The node counts as bypassed beside its own switch and its row chain. */
        std::function<bool()> isBypassed;
        /** The node's surroundings are silent and bypassed: its processing may be skipped. */
        std::function<bool()> canSkipProcessing;
        /** Told the node's latency in samples whenever it is reported. */
        std::function<void (int)> latencyChanged;
        /** Told the node's tail in seconds whenever it changes. */
        std::function<void (double)> tailLengthChanged;
        /** The registry (the canvas state's) that keeps the node's plot sources; may
            return null. */
        std::function<TheOrlith::PlotSourceRegistry*()> getCanvasState;
        /** Whether the node runs its main path in mono; asked at every preparation. */
        std::function<bool()> isMono;
    };

    /** Observer of a node. Every operation has an empty default. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void onLatencyChanged (FxModuleProcessor&, int /*samples*/) {}
        virtual void onTailLengthChanged (FxModuleProcessor&, double /*seconds*/) {}
        virtual void onPrepared (FxModuleProcessor&, double /*sampleRate*/, int /*maximumBlockSize*/) {}
        virtual void onUuidChanged (FxModuleProcessor&, const juce::Uuid& /*oldId*/, const juce::Uuid& /*newId*/) {}
        /** Sent by the row when the node's position in it changed. */
        virtual void positionChanged (FxModuleProcessor&) {}
        virtual void onStateRestored (const juce::ValueTree& /*appliedState*/) {}
    };

    /** A node in the given row of the given rack (either may be null). */
    FxModuleProcessor (const juce::String& typeId, NodeRack* rack, NodeRow* row, ModuleHostCallbacks callbacks);
    ~FxModuleProcessor() override;

    //==============================================================================
    /** The node as a processor (the module node returns itself). */
    virtual juce::AudioProcessor& getAudioProcessor() = 0;
    virtual const juce::AudioProcessor& getAudioProcessor() const = 0;

    const juce::String& getModuleTypeId() const noexcept { return moduleTypeId; }
    NodeRack* getRack() const noexcept { return rack; }
    /** The row the node plays in; null once the row has let go of the node (a node kept
        alive elsewhere, e.g. by a sidechain list, never reaches a row that is gone). */
    NodeRow* getRow() const noexcept { return row.load (std::memory_order_acquire); }

    /** Where the part of the block this node renders now starts in the block the plug-in
        renders: the part its own mixer runs, in the part its row runs (NodeRow::getBlockOffset).
        A send's bus and a sidechain are written and read there. While the node renders. */
    int getBlockOffset() const noexcept;

    /** Called by the row as the node leaves it (removed, or the row destroyed). */
    void leaveRow() noexcept { row.store (nullptr, std::memory_order_release); }
    const ModuleHostCallbacks& getHostCallbacks() const noexcept { return hostCallbacks; }

    /** The rack's mono state: its main input has one channel and neither main bus more
        than one. False without a rack. */
    static bool rackRunsMono (const NodeRack* rack);

    /** True for the nested latency-compensation node ("qx_cppfx_sampleDelay"). */
    bool isSampleDelayNode() const noexcept { return sampleDelayNode; }

    /** True when the catalogue offers a newer version of this node's module. */
    bool isOutdated() const noexcept { return outdated; }

    /** The "device/enabled" switch (above 0.5 = enabled); null for a node without module. */
    juce::RangedAudioParameter* getEnabledParameter() const noexcept { return enabledParameter; }

    /** The node's host parameter with the given id, or null. */
    juce::RangedAudioParameter* getParameterById (const juce::String& id) const;

    //==============================================================================
    /** Runs one block: the bypass mixer decides whether the module runs, aligns the dry
        path with the node's latency and cross-fades on every switch. Audio thread. */
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi);

    /** The switch is above 0.5 (or the node has none). */
    bool isSwitchedOn() const noexcept;

    /** Idle: bypassed and settled (no fade, no warm-up), or skippable by the row chain or
        the canSkipProcessing callback. Any thread. */
    bool isIdle() const;

    /** True when the node counts as bypassed for the rack's gain-reduction sums: its row
        chain is disabled, the isBypassed callback says so, or its switch is at 0.5 or below. */
    bool countsAsBypassed() const;

    /** Bypass bookkeeping: switched off and faded out completely (idle since). */
    bool isFullyBypassed() const noexcept { return fullyBypassed.load(); }

    /** Set by the row for all its nodes while the row itself is bypassed. */
    std::atomic<bool> rowBypassed { false };

    BypassMixer& getBypassMixer() noexcept { return bypassMixer; }
    const BypassMixer& getBypassMixer() const noexcept { return bypassMixer; }

    //==============================================================================
    /** The latency the node reports, in samples (what the rows add up). */
    int getReportedLatencySamples() const noexcept { return totalLatency.load(); }

    /** The latency a switched-on node's warm-up must cover: the reported latency, or the
        back end's floor (bypassLatencyFloor) where that is longer. Any thread; asked
        every block, so kept to two loads. */
    int getBypassLatencySamples() const noexcept { return juce::jmax (totalLatency.load(), bypassLatencyFloor.load()); }

    /** Recomputes the node's latency, sizes the dry path for it and reports it. Any thread. */
    void updateLatency();

    /** Recomputes the node's total latency; updates the processor's latency when it changed. */
    virtual void refreshLatency();

    /** The node's tail in seconds: the back end's (backendTailSeconds), 0 while idle.
        Asked after every block: a back end without a tail has none whether or not the
        node is idle, and is spared the walk through its row and rack that isIdle makes. */
    double computeTailLengthSeconds() const
    {
        const auto tail = backendTailSeconds.load();
        return tail == 0.0 || isIdle() ? 0.0 : tail;
    }

    /** The cached tail in seconds. */
    double getTailSeconds() const noexcept { return tailSeconds.load(); }

    /** Recomputes the tail and reports it when it changed by more than 1e-9 s. Any thread. */
    void updateTailLength();

    /** Report the current latency, respectively tail, to the callbacks and listeners
        (on the message thread; see the class notes). */
    void notifyLatencyListeners();
    void notifyTailLengthListeners();

    /** Adds a listener (message thread) and at once tells it the current latency and tail. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Tells the listeners that the node's position in its row changed. The row calls it
        for every node from the place of an insertion or a removal on. Message thread. */
    void notifyPositionChanged();

    //==============================================================================
    /** The parameter that adds latency (a lookahead or a delay), or null. */
    virtual juce::RangedAudioParameter* getLatencyParameter() const { return nullptr; }

    /** 0 none, 1 milliseconds, 2 samples. */
    virtual int getLatencyParameterUnit() const;

    enum LatencyUnit
    {
        noLatencyUnit = 0,
        millisecondsLatencyUnit = 1,
        samplesLatencyUnit = 2
    };

    //==============================================================================
    /** The node's state tree ("NubboParamTree"): identity, saved UI values and parameters. */
    virtual juce::ValueTree writeStateTree();

    /** Applies a state tree; anything of another type only refreshes latency and tail. */
    virtual void readStateTree (juce::ValueTree state);

    /** writeStateTree with the parts the node's byte state adds; what getStateInformation streams. */
    juce::ValueTree getStateTree();

    /** Applies a tree as setStateInformation does: readStateTree, then the node settles
        without a fade and refreshes its tail. */
    void setStateTree (juce::ValueTree state);

    /** Whether a saved parameter belongs in a preset: not "oversampling" or
        "gainReduction"; the module node also asks its module. */
    virtual bool isSavedParameter (const juce::String& parameterId) const;

    /** Whether a parameter is kept in the node's own state: every parameter but
        "oversampling" and "gainReduction". */
    static bool isStateParameter (const juce::String& parameterId);

    /** Strips a node's state before it goes into a preset: custom module state, and the
        parameters presets do not keep (a parameter with a macro mapping keeps the
        mapping, without its value). Edits the tree in place. */
    void applyPresetStateInformationFilter (juce::ValueTree& state) const;

    /** Set while readStateTree (or setStateTree) runs. */
    bool isLoadingState() const noexcept { return loadingState.load(); }

    /** Set while prepareToPlay prepares the module. */
    bool isPreparing() const noexcept { return preparing.load(); }

    //==============================================================================
    /** A row that is switched off when it is prepared leaves its nodes unprepared until
        it is first switched on: each node then holds what its preparation would have
        started from (the node's switch here; the module node adds its parameter values),
        takes the rate and block size (so that it reports its latency as if prepared) and
        gets its send bus ready. The next prepareToPlay prepares the node as it would have
        been prepared at this moment; what changed since reaches the module afterwards, as
        it would have reached a node that waited, prepared, for its row to play. Message
        thread or the preparing thread, never while the node processes. */
    virtual void holdPreparation (double sampleRate, int maximumBlockSize);

    /** Forgets a held preparation: the next prepareToPlay starts from the present. */
    virtual void dropHeldPreparation();

    /** Between holdPreparation and the next prepareToPlay (or dropHeldPreparation). */
    bool isHoldingPreparation() const noexcept { return holdingPreparation.load(); }

    bool isMonoInput() const noexcept { return monoInput.load(); }

    const juce::OwnedArray<SavedStateUiComponent>& getSavedUiComponents() const noexcept { return savedUiComponents; }
    juce::OwnedArray<SavedStateUiComponent>& getSavedUiComponents() noexcept { return savedUiComponents; }

    /** Randomly seeded when the node is built; the editor's randomizer draws from it.
        Message thread. */
    juce::Random& getRandom() noexcept { return random; }

    //==============================================================================
    const juce::Uuid& getUuid() const noexcept { return uuid; }

    /** Stores the node's identity and tells the listeners when it changed. */
    virtual void setUuid (const juce::Uuid& newUuid);

    //==============================================================================
    // Sidechain input and send bus (FxModuleProcessorRouting.cpp)

    /** The input that fills the module's sidechain channels; null when the module has none. */
    SidechainInput* getSidechainInput() const noexcept { return sidechain; }

    /** The send bus of a "qx_cppfx_send" node; null for every other node. */
    extdsp_Send* getSend() const noexcept { return send; }

    /** The meter hub of the node's output, fed at the end of every block (also the idle
        bypassed one, unless the node rests, which it only does while the hub has no
        listener); its channel count follows the node's main output. */
    KT::Meters::Processor& getOutputMeter() noexcept { return outputMeter; }

    /** The sidechain selection kept from the last state that carried one (invalid when
        none did); the rack hands it back to the input when it prepares. */
    juce::ValueTree getStoredSidechainState() const { return storedSidechainState; }

    /** The kept selection follows a source the user picked, so that a later preparation
        restores that choice and not the one loaded before it. */
    void rememberSidechainSelection (const juce::Uuid& id);

    /** Mutes the send while the node is fully bypassed or its row is bypassed or disabled. */
    void updateSendMute() noexcept;

    /** The canvas shows a send through a plot source registered under the send's id. */
    virtual void registerSendPlotSource (const juce::Uuid& sendId);
    virtual void unregisterSendPlotSource (const juce::Uuid& sendId);

    /** Withdraws the plot source of the node's send (kept under the send's current id). */
    void releaseSendPlotSource();

    void sendIdChanged (const juce::Uuid& id) override { registerSendPlotSource (id); }
    void sendIdAboutToChange (const juce::Uuid& id) override { unregisterSendPlotSource (id); }

    /** Whether the node hands its band values to the GUI through its output parameters. */
    virtual bool handlesBandMetering() const { return false; }

    /** The module's editor, or null while the node has none. */
    virtual juce::AudioProcessorEditor* createModuleEditor() = 0;

    /** Makes the editor of a module node, or null. */
    using EditorFactory = juce::AudioProcessorEditor* (*) (FxModuleProcessor& node);

    /** The module editor layer installs the factory of the module nodes' editors (once,
        on the message thread, before any node is asked for one); without one no module
        node has an editor. */
    static void setEditorFactory (EditorFactory factory) noexcept;
    static EditorFactory getEditorFactory() noexcept;

    /** A node in a graph borrows the dry copy of its bypass fade (its main bus's
        channels) and its work channels from the graph's render sequence. */
    Need getScratchNeed() const noexcept override;

    //==============================================================================
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

protected:
    //==============================================================================
    /** The channels of work memory the node's processing uses (0: none). */
    virtual int getWorkChannels() const noexcept { return 0; }

    /** The bypass mixer's processing function; the module node adds its work buffer. */
    virtual void processWithWorkBuffer (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi);

    /** Runs the back end (the module) on the block. */
    virtual void processBackendBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) = 0;

    /** Prepares the back end. */
    virtual void prepareBackend (int maximumBlockSize, double sampleRate) = 0;

    virtual void afterBackendBlock (juce::AudioBuffer<double>&) {}

    /** Asked at the end of an idle bypassed block that would leave the node at rest: true
        when the node's own per-block work publishes nothing anyone sees (nothing attached
        to its read-outs, no watch running). Whatever changes that must wake the node
        (NodeRenderLock::wakeFromRest). Audio thread. */
    virtual bool publishesNothingAtRest() const noexcept { return true; }

    /** Asked at the end of a block the node played switched on and settled, in which the
        back end set backendPassedBlock: true when nothing else the node does around its
        back end changes the block or is read elsewhere, so that every later block would
        pass as it came too, changing nothing later output or a read-out depends on, until
        something wakes the node (a parameter, a state, a preparation, a listener). The
        node then rests while it plays. Audio thread. */
    virtual bool playsBlocksUnchanged() const noexcept { return false; }

    /** Told whether the node must process whenever the mixer's idle state changes. */
    virtual void processingStateChanged (bool /*mustProcess*/) {}

    /** Called after every block in which the node sat idle in bypass. The base runs the
        end of block on the bypassed block itself, so that anything fed from the node's
        output sees the bypassed signal; that end of block only reads it (no ceiling, no
        read-outs), and the block is not touched. */
    virtual void processIdleBypassed (juce::AudioBuffer<double>& buffer);

    /** What follows every back-end block: afterBackendBlock, then finishBlock. */
    void endOfBlock (juce::AudioBuffer<double>& buffer);

    /** The part of endOfBlock after afterBackendBlock: the output meter and the tail
        update. For a node that has run its own afterBackendBlock. Audio thread. Inline:
        most blocks find neither a meter listening nor a tail to follow. */
    void finishBlock (juce::AudioBuffer<double>& buffer)
    {
        // The output meter sees the node's main channels; a busy hub skips the block, and a
        // hub nobody listens to is not handed one.
        if (outputMeter.hasListeners())
            feedOutputMeter (buffer);

        // With no tail from the back end and none reported, updateTailLength would find 0
        // and keep it: the common case asks nothing more.
        if (backendTailSeconds.load (std::memory_order_relaxed) != 0.0
            || tailSeconds.load (std::memory_order_relaxed) != 0.0)
            updateTailLength();
    }

    /** The part of prepareToPlay that the base does: buffers, mixer, backend, mono flag,
        tail and the listeners' onPrepared. */
    void prepareNode (double sampleRate, int maximumBlockSize);

    /** True on the thread that is inside this node's processBlock. */
    bool isProcessingThread() const noexcept;

    /** True inside this node's block and on every thread but the message thread and the
        one preparing the plug-in: a host's audio thread may call at any time. Nothing
        there may allocate, lock or post: what it leaves to report, the message thread
        picks up. */
    bool isRealtimeContext() const noexcept;

    void setEnabledParameter (juce::RangedAudioParameter* parameter) noexcept { enabledParameter = parameter; }

    /** Gives a "qx_cppfx_send" node its send and listens to it. */
    void createSend();

    /** Gives the node a sidechain input on the module's sidechain channels. */
    void createSidechainInput (int leftChannel, int rightChannel);

    /** The node's state tree with the sidechain selection and the send's state added. */
    juce::ValueTree addRoutingState (juce::ValueTree state) const;

    /** Restores the sidechain selection and the send from a node state tree. */
    void restoreRoutingState (const juce::ValueTree& state);

private:
    //==============================================================================
    // What every block reads or writes, kept together right after the bases (whose render
    // lock state and lent scratch are read every block too) and right before the bypass
    // mixer, whose own per-block state comes first in it: a block touches three cache
    // lines of the node for all of these instead of one or two each.
    std::atomic<juce::Thread::ThreadID> processingThread { nullptr };
    juce::RangedAudioParameter* enabledParameter = nullptr;
    extdsp_Send* send = nullptr;
    SidechainInput* sidechain = nullptr; // sidechainInput's, asked by every block

protected:
    NodeRack* const rack;
    std::atomic<NodeRow*> row;

    /** The back end's tail in seconds, finite and never negative; stored (only when it
        changes) wherever the back end is asked (the processing thread after a block, the
        preparing or message thread otherwise), read by computeTailLengthSeconds on any. */
    std::atomic<double> backendTailSeconds { 0.0 };

private:
    std::atomic<double> tailSeconds { 0.0 };
    std::atomic<int> totalLatency { 0 };

protected:
    /** The least latency the warm-up must cover whatever the node reports (the module's
        own); stored wherever the back end's latency is read (any thread), read by the
        audio thread every block. */
    std::atomic<int> bypassLatencyFloor { 0 };

    /** While set on the idle copy the module's own end-of-block stages are skipped. */
    bool endOfBlockOnBypassedCopy = false;

    /** Set by the back end in a block it processed whose module handed the block on as it
        came and would hand on every later one so (the cheap first test of a rest while
        playing; playsBlocksUnchanged asks the rest). Cleared before each played block.
        Audio thread. */
    bool backendPassedBlock = false;

private:
    std::atomic<bool> fullyBypassed { false }, waitingForIdle { false }, lastBypassed { false };
    std::atomic<bool> snapPending { false };
    std::atomic<bool> monoInput { false };

    BypassMixer bypassMixer;
    KT::Meters::Processor outputMeter;

protected:
    /** The map of parameter ids to the node's ranged parameters. */
    std::map<juce::String, juce::RangedAudioParameter*> parameterMap;

    /** The module latency the node last read (the total adds the latency parameter). */
    std::atomic<int> moduleLatency { 0 };

    const juce::String moduleTypeId;

private:
    //==============================================================================
    void bypassStateChanged (const BypassMixer::ProcessState& state);

    /** Audio thread: switched off, and so settled that running the bypass mixer on the
        next block would change neither the block nor the node. */
    bool restsSettled() const noexcept;

    /** Audio thread, after a block that leaves the node settled (restsSettled, or
        restsPlaying): no send, no snap pending and nobody listening to what it publishes,
        so that the graph may skip the node's blocks. */
    bool restsUnseen() const noexcept;

    /** Audio thread, after a block played settled on: the node would hand the next block
        on untouched and change nothing by it (playsBlocksUnchanged, no latency, no dry
        delay). */
    bool restsPlaying() const noexcept;
    void deliverPendingNotifications() override;
    void callLatencyListeners();
    void callTailLengthListeners();

    /** Calls the host callback, then the listeners, each without the listener lock held,
        and stops as soon as one of them has destroyed the node. Message thread. */
    template <typename CallbackCall, typename ListenerCall>
    void callReportListeners (CallbackCall&& callCallback, ListenerCall&& callListener);
    void growDryDelayForLatency();

    /** Hands the output meter the block's first channels (as many as it has). */
    [[gnu::noinline]] void feedOutputMeter (juce::AudioBuffer<double>& buffer);

    static bool rowChainIsDisabled (const NodeRow* row);
    static bool rowChainCanSkipProcessing (const NodeRow* row);

    const bool sampleDelayNode;
    const bool outdated;

    std::atomic<bool> preparing { false }, loadingState { false };
    std::atomic<bool> holdingPreparation { false };
    bool heldSwitchedOn = true; // the switch when the preparation was held

    BypassMixer::StateCallback mixerStateCallback;
    BypassMixer::ProcessStateCallback mixerProcessStateCallback;

    ModuleHostCallbacks hostCallbacks;

    juce::OwnedArray<SavedStateUiComponent> savedUiComponents;
    juce::Uuid uuid;
    juce::Random random;

    juce::CriticalSection listenerLock;
    juce::Array<Listener*> listeners;

    std::unique_ptr<extdsp_Send> ownedSend;
    juce::String sendPlotSourceKey;
    juce::ValueTree storedSidechainState;
    std::unique_ptr<SidechainInput> sidechainInput;

    std::atomic<bool> latencyPending { false }, tailPending { false }, hostLatencyPending { false };
    juce::SharedResourcePointer<SharedNotificationTimer> notificationTimer;

    // Reports left by any thread but the message thread, whether or not the node is
    // prepared (the shared timer only serves prepared nodes): asked for without a lock or
    // an allocation, made on the message thread.
    Platform::DeferredCall pendingDelivery { [this] { deliverPendingNotifications(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (FxModuleProcessor)
    JUCE_DECLARE_NON_COPYABLE (FxModuleProcessor)
};

} // namespace Quorvex::FxRack
