#include "module-host/FxModuleProcessor.h"
#include "graph/ProcessorGraph.h"
#include "metering/TheVelmoraPlotSource.h"
#include "module-host/LatencyEpoch.h"

#include "core/ModuleCatalogue.h"
#include "module-host/sidechain/SidechainInput.h"
#include "platform/MessageThread.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace Quorvex::FxRack
{

namespace
{
    double sanitiseTail (double seconds) noexcept { return std::isfinite (seconds) && seconds > 0.0 ? seconds : 0.0; }

    std::atomic<FxModuleProcessor::EditorFactory> editorFactory { nullptr };
}

void FxModuleProcessor::setEditorFactory (EditorFactory factory) noexcept { editorFactory = factory; }

FxModuleProcessor::EditorFactory FxModuleProcessor::getEditorFactory() noexcept { return editorFactory.load(); }

//==============================================================================
FxModuleProcessor::FxModuleProcessor (const juce::String& typeId, NodeRack* rackToUse, NodeRow* rowToUse,
                                      ModuleHostCallbacks callbacks)
    : rack (rackToUse),
      row (rowToUse),
      bypassMixer (
          [this] (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) { processWithWorkBuffer (buffer, midi); }),
      moduleTypeId (typeId),
      sampleDelayNode (typeId == sampleDelayTypeId),
      outdated (isOutdatedModuleType (typeId)),
      hostCallbacks (std::move (callbacks))
{
    mixerStateCallback = [this] (bool) { processingStateChanged (! isIdle()); };
    mixerProcessStateCallback = [this] (const BypassMixer::ProcessState& state) { bypassStateChanged (state); };

    // Stereo until the node is prepared.
    outputMeter.setNumChannels (2);

    // A meter that starts listening sees the node's output from the next block on.
    outputMeter.onListenerAdded = [this] { wakeFromRest(); };
}

FxModuleProcessor::~FxModuleProcessor()
{
    pendingDelivery.cancel();
    notificationTimer->remove (*this);
    releaseSendPlotSource();

    {
        auto* going = ownedSend.release();
        send = nullptr;
        delete going;
    }

    masterReference.clear();
}

juce::RangedAudioParameter* FxModuleProcessor::getParameterById (const juce::String& id) const
{
    const auto found = parameterMap.find (id);
    return found != parameterMap.end() ? found->second : nullptr;
}

//==============================================================================
int FxModuleProcessor::getBlockOffset() const noexcept
{
    const auto* r = getRow();
    return bypassMixer.getPartOffset() + (r != nullptr ? r->getBlockOffset() : 0);
}

void FxModuleProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    // Only the thread that stored its own id ever finds it here (see isProcessingThread),
    // so the ids need no ordering with anything else: no fence per block.
    const auto thisThread = juce::Thread::getCurrentThreadId();
    processingThread.store (thisThread, std::memory_order_relaxed);

    // Taken before anything of the block is read: a wake from here on keeps the node awake.
    const auto restMark = beginRestDecision();
    auto idleBlock = false, passedUnchanged = false;

    bypassMixer.setBypassed (! isSwitchedOn());

    // The latency is read once for the dry delay and the warm-up (as getBypassLatencySamples).
    const auto latency = juce::jmax (0, totalLatency.load());
    bypassMixer.setDryDelay (latency);

    if (const auto bypassLatency = juce::jmax (latency, bypassLatencyFloor.load());
        bypassLatency != bypassMixer.getOwnerLatency())
        bypassMixer.setOwnerLatency (bypassLatency);

    // A loaded state, or the rack's first block since it was prepared: no fade starts. Only
    // a node in a row asks the rack: a node held outside the rows (a gain or sidechain
    // holder) may outlive the rack it was made for.
    if ((snapPending.load (std::memory_order_relaxed) && snapPending.exchange (false))
        || (rack != nullptr && row.load (std::memory_order_relaxed) != nullptr && rack->isRenderingFirstBlock()))
        bypassMixer.snapToTarget();

    const auto wasBypassed = lastBypassed.load (std::memory_order_relaxed);

    if (wasBypassed && restsSettled())
    {
        // Settled in bypass, and the mixer would only hand the block on: it is not run, and
        // the node's bypass bookkeeping has nothing to learn from it but the send's mute.
        updateSendMute();
        processIdleBypassed (buffer);
        idleBlock = true;
    }
    else if (! wasBypassed && ! waitingForIdle.load (std::memory_order_relaxed) && bypassMixer.isSettledOn())
    {
        // Playing, as the last block did: bypassStateChanged would only refresh the send's
        // mute, and the mixer would only keep its dry history before the processing runs.
        if (send != nullptr)
            updateSendMute();

        backendPassedBlock = false;
        bypassMixer.processSettledOn (buffer, midi,
                                      [this] (juce::AudioBuffer<double>& block, juce::MidiBuffer& blockMidi) {
                                          processWithWorkBuffer (block, blockMidi);
                                      });

        passedUnchanged = backendPassedBlock && restsPlaying();
    }
    else
    {
        auto* lent = getLentScratch();
        bypassMixer.lendDryCopy (lent != nullptr ? &lent->dryCopy : nullptr);
        bypassMixer.process (buffer, midi, mixerStateCallback, mixerProcessStateCallback);
        bypassMixer.lendDryCopy (nullptr);

        if (bypassMixer.isIdle())
        {
            processIdleBypassed (buffer);
            idleBlock = true;
        }
    }

    endRestDecision (restMark, (idleBlock ? restsSettled() : passedUnchanged) && restsUnseen());
    processingThread.store (nullptr, std::memory_order_relaxed);
}

ScratchBorrower::Need FxModuleProcessor::getScratchNeed() const noexcept
{
    const auto& processor = getAudioProcessor();
    const auto* mainInput = processor.getBus (true, 0);
    const auto* mainOutput = processor.getBus (false, 0);
    const auto inputChannels = mainInput != nullptr ? mainInput->getNumberOfChannels() : 0;
    const auto outputChannels = mainOutput != nullptr ? mainOutput->getNumberOfChannels() : 0;

    return { juce::jmax (inputChannels, outputChannels), getWorkChannels() };
}

bool FxModuleProcessor::restsUnseen() const noexcept
{
    // The block just run (idle, or played unchanged) left what it publishes (a gain
    // reduction of 0 dB, the tail) where it stays while nothing wakes the node; another
    // one would only hand the block on, and feed what nobody listens to. A send's bus is
    // read every block by its receivers, so a node with a send keeps rendering.
    return send == nullptr && ! snapPending.load (std::memory_order_relaxed) && ! outputMeter.hasListeners()
        && publishesNothingAtRest();
}

bool FxModuleProcessor::restsPlaying() const noexcept
{
    // Switched on and settled without a dry delay (the mixer only ran the processing,
    // which handed the block on as it came and would do so again): another such block
    // changes neither the block nor the node. No latency, which a wake would have to
    // line up. The graph's reference renders run the node as ever.
    return playsBlocksUnchanged() && totalLatency.load (std::memory_order_relaxed) == 0
        && getBypassLatencySamples() == 0 && bypassMixer.isSettledOnWithoutDelay()
        && ProcessorGraph::isSkippingUnchangedBlocks();
}

bool FxModuleProcessor::restsSettled() const noexcept
{
    // What bypassStateChanged would make of another idle block: nothing, once the node has
    // seen itself go idle in bypass. The graph's reference renders run the mixer as ever.
    return lastBypassed.load (std::memory_order_relaxed) && ! waitingForIdle.load (std::memory_order_relaxed)
        && fullyBypassed.load (std::memory_order_relaxed) && ProcessorGraph::isSkippingUnchangedBlocks()
        && bypassMixer.wouldPassBlockUnchanged();
}

void FxModuleProcessor::bypassStateChanged (const BypassMixer::ProcessState& state)
{
    // Audio thread. The flags are stored only when they change: an idle or a playing node
    // stores nothing (fullyBypassed is the one read elsewhere).
    constexpr auto relaxed = std::memory_order_relaxed;
    const auto setFullyBypassed = [this] (bool value) {
        if (fullyBypassed.load (std::memory_order_relaxed) != value)
            fullyBypassed = value;
    };

    const auto wasBypassed = lastBypassed.load (relaxed);
    auto waiting = waitingForIdle.load (relaxed);

    if (state.bypassed && ! wasBypassed)
    {
        setFullyBypassed (false);
        waiting = true;
    }
    else if (! state.bypassed && wasBypassed)
    {
        setFullyBypassed (false);
        waiting = false;
    }

    if (waiting && state.idle)
    {
        setFullyBypassed (true);
        waiting = false;
    }

    if (waiting != waitingForIdle.load (relaxed))
        waitingForIdle.store (waiting, relaxed);

    if (wasBypassed != state.bypassed)
        lastBypassed.store (state.bypassed, relaxed);

    updateSendMute();
}

void FxModuleProcessor::processWithWorkBuffer (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    processBackendBlock (buffer, midi);
}

void FxModuleProcessor::processIdleBypassed (juce::AudioBuffer<double>& buffer)
{
    // The end of a bypassed block only reads it (meters, send bus, tail): no copy.
    const juce::ScopedValueSetter<bool> onCopy (endOfBlockOnBypassedCopy, true);
    endOfBlock (buffer);
}

void FxModuleProcessor::endOfBlock (juce::AudioBuffer<double>& buffer)
{
    afterBackendBlock (buffer);
    finishBlock (buffer);
}

void FxModuleProcessor::feedOutputMeter (juce::AudioBuffer<double>& buffer)
{
    // A busy hub skips the block. Called only while the hub has listeners; the view's
    // frame stays out of the end of the block.
    const auto meterChannels = juce::jlimit (0, buffer.getNumChannels(), outputMeter.getNumChannels());

    if (meterChannels > 0)
    {
        const juce::AudioBuffer<double> view (buffer.getArrayOfWritePointers(), meterChannels, buffer.getNumSamples());
        outputMeter.tryCallListeners (view);
    }
}

bool FxModuleProcessor::isProcessingThread() const noexcept
{
    const auto id = processingThread.load();
    return id != nullptr && id == juce::Thread::getCurrentThreadId();
}

bool FxModuleProcessor::isRealtimeContext() const noexcept
{
    if (isProcessingThread())
        return true;

    if (Platform::isMessageThread())
        return false;

    // Any other thread may be a host's audio thread, also one this node has never
    // processed on (a macro reaching a row that has not rendered yet); only the thread
    // that prepares the plug-in (a host may prepare on a thread of its own) may allocate.
    return ! (rack != nullptr && rack->isPluginPreparing());
}

//==============================================================================
bool FxModuleProcessor::rowChainIsDisabled (const NodeRow* rowToTest)
{
    // The row, or any row around it up to the rack (whose switch is the plug-in's bypass).
    for (auto* row = rowToTest; row != nullptr; row = row->getParentRow() != row ? row->getParentRow() : nullptr)
        if (! row->isEnabled())
            return true;

    return false;
}

bool FxModuleProcessor::rowChainCanSkipProcessing (const NodeRow* rowToTest)
{
    // A row (or rack) that has faded out in bypass renders none of its nodes.
    return rowToTest != nullptr && rowToTest->isFullyBypassed();
}

bool FxModuleProcessor::rackRunsMono (const NodeRack* rackToTest)
{
    return rackToTest != nullptr && rackToTest->pluginRunsMono();
}

bool FxModuleProcessor::isIdle() const
{
    if (auto* r = getRow(); r != nullptr && rowChainCanSkipProcessing (r))
        return true;

    if (hostCallbacks.canSkipProcessing && hostCallbacks.canSkipProcessing())
        return true;

    return bypassMixer.isIdle();
}

bool FxModuleProcessor::isSwitchedOn() const noexcept
{
    // A value that is not a number counts as off.
    return enabledParameter == nullptr || enabledParameter->getValue() > 0.5f;
}

bool FxModuleProcessor::countsAsBypassed() const
{
    if (rowChainIsDisabled (getRow()))
        return true;

    if (hostCallbacks.isBypassed && hostCallbacks.isBypassed())
        return true;

    return ! isSwitchedOn();
}

//==============================================================================
void FxModuleProcessor::prepareNode (double sampleRate, int maximumBlockSize)
{
    auto& processor = getAudioProcessor();
    const auto* mainInput = processor.getBus (true, 0);
    const auto* mainOutput = processor.getBus (false, 0);
    const auto inputChannels = mainInput != nullptr ? mainInput->getNumberOfChannels() : 0;
    const auto outputChannels = mainOutput != nullptr ? mainOutput->getNumberOfChannels() : 0;

    processor.setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
    wakeFromRest();

    // A node prepared while switched off starts settled in bypass, not fading out.
    bypassMixer.setBypassed (! (isHoldingPreparation() ? heldSwitchedOn : isSwitchedOn()));
    bypassMixer.prepare ({ sampleRate, (juce::uint32) juce::jmax (0, maximumBlockSize),
                           (juce::uint32) juce::jmax (inputChannels, outputChannels) },
                         ! hasLendingGraph());

    if (sidechainInput != nullptr)
        sidechainInput->prepare (sampleRate, maximumBlockSize);

    preparing = true;

    if (rack != nullptr)
        processor.setNonRealtime (rack->isPluginNonRealtime());

    prepareBackend (maximumBlockSize, sampleRate);

    // prepareBackend sized the dry path for the module's latency; a node without a
    // back end still needs its delay line at its latency.
    growDryDelayForLatency();
    bypassMixer.setDryDelay (juce::jmax (0, totalLatency.load()));

    monoInput = hostCallbacks.isMono ? hostCallbacks.isMono() : (inputChannels == 1 && outputChannels == 1);

    const auto meterChannels = outputChannels > 0 ? outputChannels : 2;
    outputMeter.setNumChannels (meterChannels);

    if (send != nullptr)
        if (auto* source = dynamic_cast<TheOrlith::TheVelmoraPlotSource*> (send->getAttachedPlotSource()))
            source->numChannels = meterChannels;

    preparing = false;

    // From here on the audio thread may find changes the message thread must report.
    notificationTimer->add (*this);

    updateTailLength();

    const juce::ScopedLock sl (listenerLock);

    for (auto* listener : listeners)
        if (listener != nullptr)
            listener->onPrepared (*this, sampleRate, maximumBlockSize);
}

void FxModuleProcessor::holdPreparation (double sampleRate, int maximumBlockSize)
{
    heldSwitchedOn = isSwitchedOn();
    holdingPreparation = true;
    wakeFromRest();

    getAudioProcessor().setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);

    // Sources are read by other rows' inputs while this one waits: their buffers are
    // never resized once audio runs.
    if (send != nullptr)
        send->prepareToPlay (sampleRate, maximumBlockSize);

    updateLatency();
}

void FxModuleProcessor::dropHeldPreparation() { holdingPreparation = false; }

//==============================================================================
int FxModuleProcessor::getLatencyParameterUnit() const
{
    auto* parameter = getLatencyParameter();

    if (parameter == nullptr)
        return noLatencyUnit;

    return parameter->getName (255) == "Delay Samples" || parameter->getParameterID() == "delaySamples"
             ? samplesLatencyUnit
             : millisecondsLatencyUnit;
}

void FxModuleProcessor::refreshLatency()
{
    auto total = juce::jmax (0, moduleLatency.load());

    if (auto* parameter = getLatencyParameter())
    {
        const auto value = (double) parameter->convertFrom0to1 (parameter->getValue());
        const auto sampleRate = getAudioProcessor().getSampleRate();

        switch (getLatencyParameterUnit())
        {
            case millisecondsLatencyUnit: total += (int) std::nearbyint (value * sampleRate / 1000.0); break;
            case samplesLatencyUnit: total += (int) std::nearbyint (value); break;
            default: break;
        }
    }

    const auto changed = totalLatency.exchange (total) != total;

    // The dry path of a node at rest follows its latency, and a node that rests playing
    // has none: woken once the latency is stored, so that no rest is decided on the old one.
    wakeFromRest();

    if (changed)
        LatencyEpoch::noteChanged();

    // The processor's own setter tells its listeners: never from the audio thread. Off it,
    // a change the audio thread found and whose notice has not arrived yet is told here.
    if (isRealtimeContext())
    {
        if (changed)
            hostLatencyPending = true;
    }
    else if (hostLatencyPending.exchange (false) || changed)
    {
        getAudioProcessor().setLatencySamples (total);
    }
}

void FxModuleProcessor::growDryDelayForLatency()
{
    if (! bypassMixer.hasDryDelayLine())
        return;

    const auto latency = juce::jmax (0, totalLatency.load());

    if (bypassMixer.getDryDelayCapacity() >= latency)
        return;

    // Allocated before the lock and freed after it: the graph only ever tries the node's
    // render lock, so a block that finds it held plays silence.
    auto line = bypassMixer.makeGrownDryDelayLine (BypassMixer::dryDelayCapacityFor (latency));

    if (line != nullptr)
    {
        const RenderSpinLock::ScopedLockType sl (getRenderLock());
        line = bypassMixer.installDryDelayLine (std::move (line));
    }
}

void FxModuleProcessor::updateLatency()
{
    refreshLatency();

    // Growing the delay line allocates: on the audio thread the mixer cuts the delay to
    // what the line holds until the message thread has grown it.
    if (! isRealtimeContext())
        growDryDelayForLatency();

    bypassMixer.setDryDelay (juce::jmax (0, totalLatency.load()));
    notifyLatencyListeners();
}

void FxModuleProcessor::updateTailLength()
{
    // Asked after every block: a tail equal to the stored one (which is always sanitised)
    // changes nothing.
    auto tail = computeTailLengthSeconds();

    if (tail == tailSeconds.load (std::memory_order_relaxed))
        return;

    tail = sanitiseTail (tail);

    if (std::abs (tailSeconds.load() - tail) > 1.0e-9)
    {
        tailSeconds = tail;
        notifyTailLengthListeners();
    }
}

//==============================================================================
void FxModuleProcessor::notifyLatencyListeners()
{
    const auto realtime = isRealtimeContext();

    if (! realtime && juce::MessageManager::existsAndIsCurrentThread())
    {
        callLatencyListeners();
        return;
    }

    latencyPending = true;
    pendingDelivery.request();
}

void FxModuleProcessor::notifyTailLengthListeners()
{
    const auto realtime = isRealtimeContext();

    if (! realtime && juce::MessageManager::existsAndIsCurrentThread())
    {
        callTailLengthListeners();
        return;
    }

    tailPending = true;
    pendingDelivery.request();
}

void FxModuleProcessor::deliverPendingNotifications()
{
    if (hostLatencyPending.exchange (false))
        getAudioProcessor().setLatencySamples (totalLatency.load());

    if (latencyPending.exchange (false))
    {
        // A listener may destroy the node: nothing of it is touched once it is gone.
        const juce::WeakReference<FxModuleProcessor> self (this);
        growDryDelayForLatency();
        callLatencyListeners();

        if (self == nullptr)
            return;
    }

    if (tailPending.exchange (false))
        callTailLengthListeners();
}

void FxModuleProcessor::callLatencyListeners()
{
    const auto latency = totalLatency.load();
    callReportListeners (
        [latency] (FxModuleProcessor& node) {
            if (node.hostCallbacks.latencyChanged)
                node.hostCallbacks.latencyChanged (latency);
        },
        [latency] (Listener& listener, FxModuleProcessor& node) { listener.onLatencyChanged (node, latency); });
}

void FxModuleProcessor::callTailLengthListeners()
{
    const auto tail = tailSeconds.load();
    callReportListeners (
        [tail] (FxModuleProcessor& node) {
            if (node.hostCallbacks.tailLengthChanged)
                node.hostCallbacks.tailLengthChanged (tail);
        },
        [tail] (Listener& listener, FxModuleProcessor& node) { listener.onTailLengthChanged (node, tail); });
}

template <typename CallbackCall, typename ListenerCall>
void FxModuleProcessor::callReportListeners (CallbackCall&& callCallback, ListenerCall&& callListener)
{
    // Message thread, where listeners are added and removed. A callback or listener may
    // destroy the node (a row removing it, say): each is called without the node's lock
    // held, and nothing of the node is touched once it is gone.
    const juce::WeakReference<FxModuleProcessor> self (this);
    callCallback (*this);

    if (self == nullptr)
        return;

    for (int i = std::numeric_limits<int>::max();;)
    {
        Listener* listener = nullptr;

        {
            const juce::ScopedLock sl (listenerLock);
            i = juce::jmin (i, listeners.size()) - 1;

            if (i < 0)
                return;

            listener = listeners[i];
        }

        if (listener != nullptr)
            callListener (*listener, *this);

        if (self == nullptr)
            return;
    }
}

void FxModuleProcessor::addListener (Listener* listener)
{
    if (listener == nullptr)
        return;

    {
        const juce::ScopedLock sl (listenerLock);
        listeners.addIfNotAlreadyThere (listener);
    }

    listener->onLatencyChanged (*this, totalLatency.load());
    listener->onTailLengthChanged (*this, tailSeconds.load());
}

void FxModuleProcessor::removeListener (Listener* listener)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.removeAllInstancesOf (listener);
}

//==============================================================================
void FxModuleProcessor::parameterValueChanged (int, float)
{
    wakeFromRest();

    if (Platform::ScopedParameterEcho::isActive())
        return;

    updateTailLength();
}

void FxModuleProcessor::notifyPositionChanged()
{
    const juce::ScopedLock sl (listenerLock);

    for (int i = listeners.size(); --i >= 0;)
        if (auto* listener = listeners[i])
            listener->positionChanged (*this);
}

void FxModuleProcessor::setUuid (const juce::Uuid& newUuid)
{
    const auto previous = uuid;
    uuid = newUuid;

    if (previous == newUuid)
        return;

    const juce::ScopedLock sl (listenerLock);

    for (auto* listener : listeners)
        if (listener != nullptr)
            listener->onUuidChanged (*this, previous, newUuid);
}

} // namespace Quorvex::FxRack
