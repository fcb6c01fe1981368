#include "rack/ProcessorRow.h"

#include "rack/Processor.h"
#include "macros/GainReductionPlotSource.h"
#include "rack/RowLatencyListener.h"
#include "rack/Wrapper.h"
#include "macros/BypassParameter.h"
#include "macros/RowParameters.h"
#include "modules/host/CppFxModuleProcessor.h"
#include "modules/host/ModuleRegistry.h"
#include "graph/AudioGraphIOProcessor.h"
#include "graph/ProcessorGraphPimpl.h"
#include "core/ModuleCatalogue.h"

#include <cmath>
#include <optional>

namespace Quorvex::FxRack
{

namespace
{
    using NodeListTryLock = juce::SpinLock::ScopedTryLockType;
    using NodeListLock = juce::SpinLock::ScopedLockType;

    double sanitiseTail (double seconds) noexcept
    {
        return std::isfinite (seconds) && seconds > 0.0 ? seconds : 0.0;
    }

    bool approximatelyEqual (float a, float b) noexcept
    {
        if (! (std::isfinite (a) && std::isfinite (b)))
            return a == b;

        const auto difference = std::abs (a - b);
        return difference <= std::numeric_limits<float>::min()
            || difference <= std::numeric_limits<float>::epsilon() * juce::jmax (std::abs (a), std::abs (b));
    }

    /** Whether the row holds a send module (by type id, or by the send's display name). */
    bool holdsSendModule (const ProcessorRow& row)
    {
        const auto index = moduleTypeIndexMaps.indexOfTypeId (ModuleTypeId::send);
        const auto sendName = index >= 0 ? moduleDisplayNames[index] : juce::String();

        for (int i = 0; i < row.getNumNodes(); ++i)
        {
            if (auto* module = dynamic_cast<FxModuleProcessor*> (row.getNodeProcessor (i)))
            {
                if (module->getModuleTypeId() == ModuleTypeId::send)
                    return true;

                if (sendName.isNotEmpty() && module->getAudioProcessor().getName() == sendName)
                    return true;
            }
        }

        return false;
    }

    void applyRamp (juce::AudioBuffer<double>& buffer, double start, double end) noexcept
    {
        const auto numSamples = buffer.getNumSamples();

        if (numSamples < 1 || buffer.hasBeenCleared() || (start == 1.0 && end == 1.0))
            return;

        const auto step = (end - start) / numSamples;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            auto* data = buffer.getWritePointer (c);

            for (int k = 0; k < numSamples; ++k)
                data[k] *= start + (double) k * step;
        }
    }
}

//==============================================================================
ProcessorRow::ProcessorRow (Wrapper& wrapperToUse, Processor* rackToUse)
    : ProcessorGraph (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      wrapper (wrapperToUse),
      rack (rackToUse),
      bypassMixer ([this] (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) { render (buffer, midi); })
{
    getPimpl().rebuildSynchronously = true;
    setProcessingPrecision (doublePrecision);

    // Kept as members so that handing them to the mixer never allocates.
    fullyBypassedCallback = [this] (bool) { fullyBypassedChanged(); };
    stateCallback = [this] (const BypassMixer::ProcessState& state) { bypassStateChanged (state); };

    latencyListener = std::make_unique<LatencyListener> (*this);

    if (rack != nullptr)
    {
        auto enabled = std::make_unique<RowEnabledParameter> (*this);
        enabledParameter = enabled.get();
        addParameter (enabled.release());

        auto mix = std::make_unique<RowMixParameter> (*this);
        mixParameter = mix.get();
        addParameter (mix.release());

        rowParameterListener = std::make_unique<RowParameterListener> (*this, rack);
    }
}

ProcessorRow::~ProcessorRow()
{
    destroying = true;

    if (bypassParameter != nullptr)
        bypassParameter->removeListener (this);

    cancelPendingUpdate();

    for (int i = rowNodes.size(); --i >= 0;)
        removeFxNode (rowNodes[i], false);

    masterReference.clear();
    listeners.clear();
    rowParameterListener.reset();
    moduleParameterListeners.clear();
    bandMeterProcessors.clear();
    nodeRemover.cancelPendingUpdate();

    {
        const NodeListLock sl (nodeListLock);
        rowNodes.clear();
        latencySources.clear();
    }

    audioInputNode = audioOutputNode = midiInputNode = midiOutputNode = nullptr;
    ioNodes.clear();
    clearGraph();
}

//==============================================================================
const juce::String ProcessorRow::getName() const
{
    if (name.isNotEmpty())
        return name;

    int number = 0;

    if (auto* parent = getRackRow())
        for (int i = 0; i < parent->getNumNodes(); ++i)
            if (parent->getNodeProcessor (i) == this)
                number = i + 1;

    return "Row " + juce::String (number);
}

void ProcessorRow::setRowName (const juce::String& newName)
{
    if (newName == name)
        return;

    name = newName;
    listeners.call ([this] (Listener& l) { l.nameChanged (*this); });
}

ProcessorRow* ProcessorRow::getRackRow() const noexcept
{
    return rack;
}

NodeRow* ProcessorRow::getParentRow() const noexcept
{
    return getRackRow();
}

ProcessorGraph::ParallelRole ProcessorRow::getParallelRole() const
{
    ParallelRole role;
    role.runsInParallel = connectionFlow == 1 && rack != nullptr;
    role.mustRunOnAudioThread = holdsSendModule (*this);
    return role;
}

bool ProcessorRow::isEnabled() const
{
    return enabledParameter == nullptr || enabledParameter->getValue() > 0.5f;
}

ProcessorGraph::NodeID ProcessorRow::getNextNodeId()
{
    if (auto* parent = getRackRow())
        return parent->getNextNodeId();

    juce::uint32 highest = lastHandedNodeId;

    for (auto* node : getNodes())
        highest = juce::jmax (highest, node->nodeID.uid);

    lastHandedNodeId = highest + 1;
    return NodeID (lastHandedNodeId);
}

bool ProcessorRow::isFullyBypassed() const
{
    if (auto* parent = getRackRow(); parent != nullptr && parent->isFullyBypassed())
        return true;

    return bypassMixer.isIdle();
}

juce::ReferenceCountedArray<ProcessorGraph::Node> ProcessorRow::getRowNodes() const
{
    const NodeListLock sl (nodeListLock);
    return rowNodes;
}

//==============================================================================
std::unique_ptr<juce::AudioProcessor> ProcessorRow::createFxNode (const juce::String& requestedTypeId)
{
    // Ids saved with the legacy prefix name the same modules.
    const auto typeId = normaliseModuleTypeId (requestedTypeId);

    if (! typeId.startsWith (ModuleTypeId::prefix) || ! CppFx::isRegistryTypeId (typeId.toRawUTF8()))
        return nullptr;

    FxModuleProcessor::ModuleHostCallbacks callbacks;

    // Looks at the rack each time it is asked, so it follows the rack's later state. The
    // canvas state callback stays empty until the rack keeps a canvas state.
    callbacks.isMono = [this] { return rack != nullptr && rack->isMonoInAndMonoOut(); };

    auto node = std::make_unique<CppFxModuleProcessor> (typeId, rack, this, std::move (callbacks));
    auto* module = static_cast<FxModuleProcessor*> (node.get());

    module->addListener (latencyListener.get());
    moduleParameterListeners.add (new ModuleParameterListener (*module, rack != nullptr ? &rack->getPresets() : nullptr));

    // A multiband module shows each band's reduction on the canvas.
    if (rack != nullptr && rack != this)
        if (auto bands = MultibandGrMeterProcessor::createFor (*node, &rack->getParameterManager().getCanvasState()))
            bandMeterProcessors.add (bands.release());

    // A new send becomes selectable once the message thread gets round to it, also when
    // the node was made while a state loads (when rows do not update their inputs).
    if (module->getSend() != nullptr)
        juce::MessageManager::callAsync ([weakRow = juce::WeakReference<ProcessorRow> (this)]
        {
            if (auto* r = weakRow.get())
                if (auto* rackToRefresh = r->getRack())
                    rackToRefresh->refreshSidechainInputs();
        });

    return node;
}

juce::AudioProcessor* ProcessorRow::appendFxNode (const juce::String& typeId)
{
    auto node = insertFxNode (typeId, getNumNodes());
    return node != nullptr ? node->getProcessor() : nullptr;
}

juce::AudioProcessor* ProcessorRow::appendNode (std::unique_ptr<juce::AudioProcessor> processor)
{
    return insertNode (getNumNodes(), std::move (processor));
}

juce::AudioProcessor* ProcessorRow::insertNode (int index, std::unique_ptr<juce::AudioProcessor> processor)
{
    auto node = insertProcessor (std::move (processor), index);
    return node != nullptr ? node->getProcessor() : nullptr;
}

ProcessorGraph::Node::Ptr ProcessorRow::insertFxNode (const juce::String& typeId, int index)
{
    return insertProcessor (createFxNode (typeId), index);
}

ProcessorGraph::Node::Ptr ProcessorRow::insertProcessor (std::unique_ptr<juce::AudioProcessor> processor, int index)
{
    if (processor == nullptr)
        return nullptr;

    processor->setNonRealtime (isNonRealtime());

    auto node = addNode (std::move (processor), getNextNodeId());

    if (node == nullptr)
        return nullptr;

    auto* module = dynamic_cast<FxModuleProcessor*> (node->getProcessor());

    if (module != nullptr)
        listeners.call ([this, module] (Listener& l) { l.moduleAdded (*this, *module); });

    juce::String typeId;

    if (module != nullptr)
        typeId = module->getModuleTypeId();
    else
        typeId = getModuleTypeIdForName (node->getProcessor()->getName());

    {
        // The lists change together under the lock: a removal may run on another thread.
        const auto latencySource = makeLatencySource (node->getProcessor());
        const NodeListLock sl (nodeListLock);
        const auto position = juce::jlimit (0, rowNodes.size(), index);
        rowNodes.insert (position, node.get());
        latencySources.insert (position, latencySource);
        nodeTypeIds.insert (position, typeId);
    }

    prepareNode (*node);
    updateAfterNodesChanged (false);
    updateLatency (true);
    updateTailLength (true);

    pendingUpdates |= nodesChangedUpdate;
    handleAsyncUpdate();

    markPresetModifiedByNodeChange();

    return node;
}

void ProcessorRow::removeFxNode (const Node::Ptr& node, bool notify)
{
    if (node == nullptr)
        return;

    const auto position = rowNodes.indexOf (node.get());

    if (position < 0)
        return;

    const Node::Ptr keepAlive (node);
    auto* module = dynamic_cast<FxModuleProcessor*> (node->getProcessor());

    // The macros let go of the node's parameters before it leaves the row.
    if (module != nullptr && rack != nullptr && rack != this)
        rack->getParameterManager().removeModuleMappings (module);

    {
        // Found again under the lock: a removal on another thread may have moved the node.
        const NodeListLock sl (nodeListLock);
        const auto current = rowNodes.indexOf (node.get());

        if (current < 0)
            return;

        rowNodes.remove (current);
        latencySources.remove (current);

        if (current < nodeTypeIds.size())
            nodeTypeIds.remove (current);
    }

    if (notify)
        notifyNodesChanged();

    if (! destroying.load())
    {
        updateLatency (true);
        updateTailLength (true);
    }

    // Inputs stop listening to a send that goes, and a receive that goes lets go of its sources.
    if (module != nullptr && (module->getSend() != nullptr || module->getSidechainInput() != nullptr) && rack != nullptr)
        rack->refreshSidechainInputs();

    if (module != nullptr)
    {
        listeners.call ([this, module] (Listener& l) { l.moduleRemoved (*this, *module); });

        module->removeListener (latencyListener.get());

        for (int i = moduleParameterListeners.size(); --i >= 0;)
            if (moduleParameterListeners.getUnchecked (i)->getModule() == module)
                moduleParameterListeners.remove (i);

        for (int i = bandMeterProcessors.size(); --i >= 0;)
            if (bandMeterProcessors.getUnchecked (i)->getModule() == module)
                bandMeterProcessors.remove (i);

        // The send's plot source is withdrawn now; the send itself goes with the module,
        // once the last render sequence that may still run the node has let go of it.
        module->releaseSendPlotSource();
    }
    else if (auto* nested = dynamic_cast<ProcessorRow*> (node->getProcessor()))
    {
        for (int i = nested->getNumNodes(); --i >= 0;)
            nested->removeFxNode (nested->getRowNode (i), false);
    }

    if (notify)
        markPresetModifiedByNodeChange();

    nodeRemover.add (keepAlive);
}

void ProcessorRow::removeAllNodes (bool notify)
{
    for (int i = rowNodes.size(); --i >= 0;)
        removeFxNode (rowNodes[i], notify);

    if (juce::MessageManager::existsAndIsCurrentThread())
        nodeRemover.handleUpdateNowIfNeeded();
}

void ProcessorRow::markPresetModifiedByNodeChange()
{
    if (rack != nullptr)
        rack->markPresetModified (RackContext::Settled::prepared, this);
    else if (auto* self = dynamic_cast<Processor*> (this))
        self->markPresetModified (RackContext::Settled::prepared, this);
}

//==============================================================================
void ProcessorRow::updateConnections()
{
    updateAudioConnections();
    updateMidiConnections();
    topologyChanged();
}

void ProcessorRow::updateAudioConnections()
{
    if (loading.load() || audioInputNode == nullptr || audioOutputNode == nullptr)
        return;

    const auto channels = getMainBusNumOutputChannels();
    const juce::ScopedLock sl (getPimpl().getTopologyLock());

    for (const auto& connection : audioConnections)
        removeConnection (connection);

    audioConnections.clear();

    const auto connect = [this] (NodeID from, NodeID to, int channel)
    {
        const Connection connection { { from, channel }, { to, channel } };

        if (addConnection (connection))
            audioConnections.push_back (connection);
    };

    for (int c = 0; c < channels; ++c)
    {
        auto previous = audioInputNode->nodeID;

        for (auto* node : rowNodes)
        {
            connect (previous, node->nodeID, c);
            previous = node->nodeID;
        }

        connect (previous, audioOutputNode->nodeID, c);
    }
}

void ProcessorRow::updateMidiConnections()
{
    if (midiInputNode == nullptr || midiOutputNode == nullptr)
        return;

    const juce::ScopedLock sl (getPimpl().getTopologyLock());

    for (const auto& connection : midiConnections)
        removeConnection (connection);

    midiConnections.clear();

    auto previous = midiInputNode->nodeID;

    const auto connect = [this] (NodeID from, NodeID to)
    {
        const Connection connection { { from, midiChannelIndex }, { to, midiChannelIndex } };

        if (addConnection (connection))
            midiConnections.push_back (connection);
    };

    for (auto* node : rowNodes)
    {
        connect (previous, node->nodeID);
        previous = node->nodeID;
    }

    connect (previous, midiOutputNode->nodeID);
}

void ProcessorRow::updateAfterNodesChanged (bool withLatency)
{
    if (loading.load())
        return;

    updateConnections();

    for (auto& [callback, owner] : rowUpdatedCallbacks)
        callback (juce::WeakReference<ProcessorRow> (this));

    if (withLatency)
        updateLatency (true);

    updateTailLength (true);

    for (auto* node : rowNodes)
        if (auto* nested = dynamic_cast<ProcessorRow*> (node->getProcessor()))
            nested->updateParallelGain();

    if (! wrapper.insidePrepareToPlay.load())
        if (auto* rackToRefresh = rack != nullptr ? rack : dynamic_cast<Processor*> (this))
            rackToRefresh->refreshSidechainInputs();
}

//==============================================================================
void ProcessorRow::createIONodes()
{
    using IO = AudioGraphIOProcessor;

    for (auto type : { IO::audioInputNode, IO::audioOutputNode, IO::midiInputNode, IO::midiOutputNode })
        ioNodes.add (addNode (std::make_unique<IO> (type), getNextNodeId()));

    audioInputNode = ioNodes[0];
    audioOutputNode = ioNodes[1];
    midiInputNode = ioNodes[2];
    midiOutputNode = ioNodes[3];
}

void ProcessorRow::prepareToPlay (double sampleRate, int blockSize)
{
    prepared = false;

    const auto inputs = wrapper.getMainBusNumInputChannels();
    const auto numChannels = juce::jmax (inputs, wrapper.getMainBusNumOutputChannels());

    // The mixer settles on the row's present state: a row that is prepared while disabled
    // (or muted at zero mix) starts bypassed, instead of playing and fading out.
    bypassMixer.setBypassed (isBypassRequested());
    bypassMixer.prepare ({ sampleRate, (juce::uint32) juce::jmax (0, blockSize), (juce::uint32) numChannels });

    setPlayHead (nullptr);

    for (auto* node : ioNodes)
        node->getProcessor()->setPlayHead (nullptr);

    for (auto* node : rowNodes)
    {
        node->getProcessor()->setPlayHead (nullptr);
        node->getProcessor()->setNonRealtime (isNonRealtime());
    }

    monoInMonoOut = inputs == 1 && numChannels == 1;
    monoInStereoOut = inputs == 1 && numChannels == 2;

    if (numChannels > 0)
        setPlayConfigDetails (numChannels, numChannels, sampleRate, blockSize);

    getPimpl().prepareToPlay (sampleRate, blockSize);

    if (numChannels < 1)
        return;

    if (ioNodes.isEmpty())
        createIONodes();

    if (mixParameter != nullptr)
        mixParameter->prepare (sampleRate, blockSize, numChannels, rowLatency.load());

    updateAudioConnections();
    updateMidiConnections();
    topologyChanged();

    for (auto& [callback, owner] : rowUpdatedCallbacks)
        callback (juce::WeakReference<ProcessorRow> (this));

    updateLatency (true);
    updateTailLength (true);

    if (rack != nullptr && bypassParameter == nullptr)
    {
        bypassParameter = rack->getParameterManager().bypassParameter;

        if (bypassParameter != nullptr)
            bypassParameter->addListener (this);
    }

    parallelGainRampSteps = (int) std::floor (0.02 * sampleRate);
    parallelGainSmoother.reset (parallelGainRampSteps);
    updateParallelGain();
    parallelGainSmoother.setCurrentAndTargetValue (parallelGain.load());

    pendingSuspension = -1;
    fullyBypassedWalkPending = false;

    prepared = true;
}

void ProcessorRow::releaseResources()
{
    prepared = false;
    ProcessorGraph::releaseResources();
}

void ProcessorRow::prepareNode (Node& node)
{
    if (! prepared.load())
        return;

    auto* processor = node.getProcessor();

    if (processor == nullptr)
        return;

    processor->setNonRealtime (wrapper.isNonRealtime());
    processor->setPlayConfigDetails (getMainBusNumInputChannels(), getMainBusNumOutputChannels(),
                                     getSampleRate(), getBlockSize());

    // A graph that is prepared has prepared the node when it took it in, and its audio
    // thread may already run it: preparing it again here would race with that.
    if ((rack == nullptr || rack->prepared.load()) && ! getPimpl().getAppliedSettings().has_value())
        processor->prepareToPlay (getSampleRate(), getBlockSize());

    if (auto* module = dynamic_cast<FxModuleProcessor*> (processor))
    {
        module->notifyLatencyListeners();
        module->updateTailLength();
        module->notifyTailLengthListeners();
    }
}

//==============================================================================
bool ProcessorRow::isBypassRequested() const
{
    if (! isEnabled())
        return true;

    return mixParameter != nullptr && mixParameter->processingAtZeroMixDisabled.load() && mixParameter->getValue() <= 0.0f;
}

void ProcessorRow::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    if (wrapper.insidePrepareToPlay.load())
        return;

    bypassMixer.setBypassed (isBypassRequested());
    bypassMixer.setDryDelay (juce::jmax (0, rowLatency.load()));

    if (int total = 0; computeTotalLatency (total) && total != bypassMixer.getOwnerLatency())
        bypassMixer.setOwnerLatency (total);

    // Walks that found the node list busy in an earlier block are done now.
    if (fullyBypassedWalkPending)
        fullyBypassedWalkPending = ! applyFullyBypassedState();

    if (pendingSuspension >= 0 && setModulesSuspended (pendingSuspension == 1))
        pendingSuspension = -1;

    bypassMixer.process (buffer, midi, fullyBypassedCallback, stateCallback);
}

void ProcessorRow::render (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    if (mixParameter != nullptr)
        mixParameter->writeDry (buffer);

    {
        const NodeListTryLock sl (nodeListLock);

        if (sl.isLocked())
            for (auto* node : rowNodes)
                if (auto* processor = node->getProcessor())
                    processor->setPlayHead (getPlayHead());
    }

    getPimpl().processBlock (buffer, midi, getPlayHead());

    if (mixParameter != nullptr)
        mixParameter->mixDry (buffer, rowLatency.load());

    const auto gain = parallelGain.load();

    if (! approximatelyEqual (gain, parallelGainSmoother.getTargetValue()))
    {
        if (parallelGainRampSteps <= 0)
            parallelGainSmoother.setCurrentAndTargetValue (gain);
        else
            parallelGainSmoother.setTargetValue (gain);
    }

    const auto start = (double) parallelGainSmoother.getCurrentValue();
    const auto end = (double) parallelGainSmoother.skip (buffer.getNumSamples());
    applyRamp (buffer, start, end);
}

void ProcessorRow::bypassStateChanged (const BypassMixer::ProcessState& state)
{
    const auto suspend = [this] (bool shouldBeSuspended)
    {
        modulesSuspended = shouldBeSuspended;
        pendingSuspension = setModulesSuspended (shouldBeSuspended) ? -1 : (shouldBeSuspended ? 1 : 0);
    };

    if (state.bypassed && ! lastBypassRequest)
    {
        bypassPending = true;
        suspend (false);
    }

    if (! state.bypassed && lastBypassRequest)
    {
        bypassPending = false;
        suspend (false);
    }

    if (bypassPending && state.idle)
    {
        bypassPending = false;
        suspend (true);
    }

    lastBypassRequest = state.bypassed;
}

bool ProcessorRow::setModulesSuspended (bool shouldBeSuspended)
{
    const NodeListTryLock sl (nodeListLock);

    if (! sl.isLocked())
        return false;

    bool complete = true;

    for (auto* node : rowNodes)
    {
        if (auto* module = dynamic_cast<FxModuleProcessor*> (node->getProcessor()))
        {
            module->rowBypassed = shouldBeSuspended;
            module->updateSendMute();
        }
        else if (auto* nested = dynamic_cast<ProcessorRow*> (node->getProcessor()))
            complete = nested->setModulesSuspended (shouldBeSuspended) && complete;
    }

    return complete;
}

void ProcessorRow::fullyBypassedChanged()
{
    fullyBypassedWalkPending = ! applyFullyBypassedState();
}

bool ProcessorRow::applyFullyBypassedState()
{
    // Only tried: a busy row takes the walk again at its next block.
    const juce::ScopedTryLock rowLock (rowMutex);

    if (! rowLock.isLocked())
        return false;

    const NodeListTryLock sl (nodeListLock);

    if (! sl.isLocked())
        return false;

    bool complete = true;

    for (auto* node : rowNodes)
    {
        if (auto* module = dynamic_cast<FxModuleProcessor*> (node->getProcessor()))
        {
            const auto& callbacks = module->getHostCallbacks();
            const auto switchedOn = module->isSwitchedOn();

            if (isFullyBypassed() || ! switchedOn || (callbacks.canSkipProcessing && callbacks.canSkipProcessing()))
                continue;

            auto& mixer = module->getBypassMixer();
            mixer.setBypassed (! switchedOn);
            mixer.setDryDelay (juce::jmin (module->getReportedLatencySamples(), mixer.getDryDelayCapacity()));
            mixer.snapToTarget();
        }
        else if (auto* nested = dynamic_cast<ProcessorRow*> (node->getProcessor()))
        {
            complete = nested->applyFullyBypassedState() && complete;
        }
    }

    return complete;
}

//==============================================================================
ProcessorRow::LatencySource ProcessorRow::makeLatencySource (juce::AudioProcessor* processor)
{
    if (auto* nested = dynamic_cast<ProcessorRow*> (processor))
        return { nested, nullptr, nullptr };

    if (auto* module = dynamic_cast<FxModuleProcessor*> (processor))
        return { nullptr, module, nullptr };

    return { nullptr, nullptr, processor };
}

bool ProcessorRow::computeTotalLatency (int& total) const
{
    const NodeListTryLock sl (nodeListLock);

    if (! sl.isLocked())
        return false;

    total = 0;

    for (const auto& source : latencySources)
    {
        int contribution = 0;

        if (source.nested != nullptr)
        {
            if (! source.nested->computeTotalLatency (contribution))
                return false;
        }
        else if (source.module != nullptr)
        {
            contribution = source.module->getReportedLatencySamples();
        }
        else if (source.other != nullptr)
        {
            contribution = source.other->getLatencySamples();
        }

        if (contribution > 0)
            total += contribution;
    }

    return true;
}

int ProcessorRow::getTotalLatencySamples() const
{
    int total = 0;

    while (! computeTotalLatency (total))
        juce::Thread::yield();

    return total;
}

void ProcessorRow::updateLatency (bool notify)
{
    int sum = 0;

    for (auto* node : getRowNodes())
        if (auto* processor = node->getProcessor())
            sum += processor->getLatencySamples();

    {
        const juce::ScopedLock sl (getCallbackLock());

        if (bypassMixer.hasDryDelayLine())
        {
            const auto wanted = juce::jmax (sum, (int) std::ceil (bypassMixer.getSampleRate()));

            if (bypassMixer.getDryDelayCapacity() < wanted)
                bypassMixer.growDryDelayCapacity (wanted);
        }

        bypassMixer.setDryDelay (juce::jmax (0, sum));

        if (mixParameter != nullptr)
            mixParameter->growDryLine (sum);

        rowLatency = sum;
    }

    if (sum != getLatencySamples())
    {
        setLatencySamples (sum);

        if (notify)
            notifyLatencyChanged();
    }
}

bool ProcessorRow::updateTailLength (bool notify)
{
    double tail = 0.0;

    if (! isFullyBypassed())
    {
        for (auto* node : getRowNodes())
        {
            const auto seconds = node->getProcessor() != nullptr ? sanitiseTail (node->getProcessor()->getTailLengthSeconds()) : 0.0;
            tail = connectionFlow == 1 ? juce::jmax (tail, seconds) : tail + seconds;
        }
    }

    if (std::abs (tail - tailLengthSeconds.load()) <= 1.0e-9)
        return false;

    tailLengthSeconds = tail;

    if (notify)
        notifyTailLengthChanged();

    return true;
}

void ProcessorRow::updateParallelGain()
{
    auto* parent = getRackRow();

    if (parent == nullptr || bypassParameter == nullptr)
    {
        groupGainWhileBypassed = 1.0f;
        parallelGain = 1.0f;
        return;
    }

    // Rows form groups: flow 0 starts one, flow 1 joins the current one.
    int groupSize = 1, currentSize = 0;
    bool inCurrentGroup = false;
    std::optional<int> found;

    for (int i = 0; i < parent->getNumNodes() && ! found; ++i)
    {
        auto* row = dynamic_cast<ProcessorRow*> (parent->getNodeProcessor (i));
        const auto flow = row != nullptr ? row->connectionFlow : -1;

        if (flow == 0 || (flow == 1 && currentSize == 0))
        {
            currentSize = 1;
            inCurrentGroup = row == this;
        }
        else if (flow == 1)
        {
            ++currentSize;
            inCurrentGroup = inCurrentGroup || row == this;
        }
        else
        {
            currentSize = 0;
            inCurrentGroup = false;
            continue;
        }

        // The group ends where the next row starts another one.
        auto* next = i + 1 < parent->getNumNodes() ? dynamic_cast<ProcessorRow*> (parent->getNodeProcessor (i + 1)) : nullptr;
        const auto groupEnds = next == nullptr || next->connectionFlow != 1;

        if (groupEnds && inCurrentGroup)
            found = currentSize;
    }

    if (found)
        groupSize = *found;

    const auto gain = juce::Decibels::decibelsToGain (-20.0f * std::log10 ((float) groupSize));
    groupGainWhileBypassed = groupSize >= 2 ? gain : 1.0f;
    applyBypassToParallelGain();
}

void ProcessorRow::applyBypassToParallelGain() noexcept
{
    parallelGain = bypassParameter != nullptr && bypassParameter->getValue() > 0.5f ? groupGainWhileBypassed.load() : 1.0f;
}

//==============================================================================
void ProcessorRow::setLatencyCompensation (int samples)
{
    auto* presets = rack != nullptr ? &rack->getPresets() : nullptr;
    const auto wasApplying = presets != nullptr && presets->isApplyingPreset.load();

    if (presets != nullptr)
        presets->isApplyingPreset = true;

    const auto isDelayNode = [] (const Node* node)
    {
        auto* module = node != nullptr ? dynamic_cast<FxModuleProcessor*> (node->getProcessor()) : nullptr;
        return module != nullptr && module->getModuleTypeId() == sampleDelayTypeId;
    };

    int ownLatency = 0;
    Node::Ptr delayNode;

    for (auto* node : getRowNodes())
    {
        if (isDelayNode (node))
            delayNode = node;
        else if (auto* processor = node->getProcessor())
            ownLatency += processor->getLatencySamples();
    }

    const auto finish = [&]
    {
        if (presets != nullptr)
            presets->isApplyingPreset = wasApplying;
    };

    if (delayNode == nullptr)
    {
        if (ownLatency >= samples)
            return finish();

        delayNode = insertFxNode (sampleDelayTypeId, getNumNodes());

        if (delayNode == nullptr || delayNode->getProcessor() == nullptr)
            return finish();
    }

    const auto difference = samples - ownLatency;

    if (samples > 0 && difference > 0)
    {
        if (samples != getLatencySamples())
        {
            auto* module = dynamic_cast<FxModuleProcessor*> (delayNode->getProcessor());
            juce::AudioProcessorParameter* parameter = module != nullptr ? module->getParameterById ("delaySamples") : nullptr;

            if (parameter == nullptr)
                parameter = delayNode->getProcessor()->getParameters()[0];

            if (parameter == nullptr)
                return finish();

            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost ((float) difference / 999999.0f);
            parameter->endChangeGesture();

            if (module != nullptr)
                module->updateLatency();

            updateAfterNodesChanged (false);
        }
    }
    else
    {
        removeFxNode (delayNode, true);
        updateAfterNodesChanged (false);
    }

    finish();
}

//==============================================================================
void ProcessorRow::notifyNodesChanged()
{
    const auto snapshot = getRowNodes();
    const juce::ScopedTryLock sl (rowMutex);

    if (! sl.isLocked())
        return;

    for (auto& [callback, owner] : nodesChangedCallbacks)
        callback (snapshot);
}

void ProcessorRow::notifyLatencyChanged()
{
    const auto latency = getLatencySamples();

    for (auto& [callback, owner] : latencyCallbacks)
        callback (*this, latency);

    listeners.call ([this, latency] (Listener& l) { l.latencyChanged (*this, latency); });
}

void ProcessorRow::notifyTailLengthChanged()
{
    const auto seconds = getTailLengthSeconds();

    for (auto& [callback, owner] : tailLengthCallbacks)
        callback (*this, seconds);

    listeners.call ([this, seconds] (Listener& l) { l.tailLengthChanged (*this, seconds); });
}

void ProcessorRow::handleAsyncUpdate()
{
    if ((pendingUpdates.load() & nodesChangedUpdate) != 0)
        notifyNodesChanged();

    pendingUpdates = 0;
}

void ProcessorRow::parameterValueChanged (int, float)
{
    // The bypass parameter, from any thread (a host may set it on the audio thread, and
    // JUCE's LV2 client restates it every block): no walk over the rack's rows here.
    applyBypassToParallelGain();
}

void ProcessorRow::addNodesChangedCallback (NodesChangedCallback callback, const void* owner)  { nodesChangedCallbacks.emplace_back (std::move (callback), owner); }
void ProcessorRow::addRowUpdatedCallback (RowUpdatedCallback callback, const void* owner)      { rowUpdatedCallbacks.emplace_back (std::move (callback), owner); }
void ProcessorRow::addLatencyCallback (LatencyCallback callback, const void* owner)            { latencyCallbacks.emplace_back (std::move (callback), owner); }
void ProcessorRow::addTailLengthCallback (TailLengthCallback callback, const void* owner)      { tailLengthCallbacks.emplace_back (std::move (callback), owner); }

void ProcessorRow::removeCallbacks (const void* owner)
{
    const auto removeFrom = [owner] (auto& list)
    {
        list.erase (std::remove_if (list.begin(), list.end(), [owner] (const auto& entry) { return entry.second == owner; }),
                    list.end());
    };

    removeFrom (nodesChangedCallbacks);
    removeFrom (rowUpdatedCallbacks);
    removeFrom (latencyCallbacks);
    removeFrom (tailLengthCallbacks);
}

} // namespace Quorvex::FxRack
