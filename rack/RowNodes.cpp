// A row's nodes and their wiring: creating, inserting and removing nodes, chaining them
// from the graph's input to its output, and telling whoever follows the row.

#include "module-host/LatencyEpoch.h"
#include "rack/ProcessorRow.h"

#include "core/ModuleCatalogue.h"
#include "graph/AudioGraphIOProcessor.h"
#include "graph/ProcessorGraphPimpl.h"
#include "macros/GainReductionPlotSource.h"
#include "macros/RowParameters.h"
#include "module-host/CppFxModuleProcessor.h"
#include "module-host/ModuleRegistry.h"
#include "rack/Processor.h"
#include "rack/RowLatencyListener.h"
#include "rack/Wrapper.h"

namespace Quorvex::FxRack
{

//==============================================================================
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

    // Both look at the rack each time they are asked, so they follow the rack's later state:
    // the registry its canvas state keeps the node's plot sources in (none without a rack),
    // and whether it runs mono.
    callbacks.getCanvasState = [this]() -> TheOrlith::PlotSourceRegistry* {
        return rack != nullptr ? rack->getPlotSourceRegistry() : nullptr;
    };
    callbacks.isMono = [this] { return rack != nullptr && rack->isMonoInAndMonoOut(); };

    auto node = std::make_unique<CppFxModuleProcessor> (typeId, rack, this, std::move (callbacks));
    auto* module = static_cast<FxModuleProcessor*> (node.get());

    module->addListener (latencyListener.get());
    moduleParameterListeners.add (
        new ModuleParameterListener (*module, rack != nullptr ? &rack->getPresets() : nullptr));

    // A multiband module shows each band's reduction on the canvas.
    if (rack != nullptr && rack != this)
        if (auto bands = MultibandGrMeterProcessor::createFor (*node, &rack->getParameterManager().getCanvasState()))
            bandMeterProcessors.add (bands.release());

    // A new send becomes selectable once the message thread gets round to it, also when
    // the node was made while a state loads (when rows do not update their inputs).
    if (module->getSend() != nullptr)
        juce::MessageManager::callAsync ([weakRow = juce::WeakReference<ProcessorRow> (this)] {
            if (auto* r = weakRow.get())
                if (auto* rackToRefresh = r->getRack())
                    rackToRefresh->refreshSidechainInputs();
        });

    return node;
}

MultibandGrMeterProcessor* ProcessorRow::getBandMeterProcessor (const FxModuleProcessor& module) const
{
    for (auto* bands : bandMeterProcessors)
        if (bands->getModule() == &module)
            return bands;

    return nullptr;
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
    return insertProcessor (createFxNode (typeId), index, typeId);
}

ProcessorGraph::Node::Ptr ProcessorRow::insertProcessor (std::unique_ptr<juce::AudioProcessor> processor, int index,
                                                         const juce::String& requestedTypeId)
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

    // A module node is known by its module's type id (a legacy id asked for is read as
    // the current one); another node made for a type id keeps that id (the rack's rows
    // keep the random one they are made with); any other processor is looked up by name.
    juce::String typeId;

    if (module != nullptr)
        typeId = module->getModuleTypeId();
    else if (requestedTypeId.isNotEmpty())
        typeId = requestedTypeId;
    else
        typeId = getModuleTypeIdForName (node->getProcessor()->getName());

    int position = 0;

    {
        // The lists change together under the lock: a removal may run on another thread.
        std::unique_ptr<LatencyMirror> mirror;
        const auto latencySource = makeLatencySource (node->getProcessor(), mirror);
        const NodeListLock sl (nodeListLock);
        position = juce::jlimit (0, rowNodes.size(), index);
        rowNodes.insert (position, node.get());
        latencySources.insert (position, latencySource);
        LatencyEpoch::noteChanged();
        nodeTypeIds.insert (position, typeId);

        if (mirror != nullptr)
            latencyMirrors.push_back (std::move (mirror));
    }

    notifyPositionsChangedFrom (position);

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

    {
        const NodeListLock sl (nodeListLock);

        if (! rowNodes.contains (node.get()))
            return;
    }

    const Node::Ptr keepAlive (node);
    auto* module = dynamic_cast<FxModuleProcessor*> (node->getProcessor());

    // The macros let go of the node's parameters before it leaves the row.
    if (module != nullptr && rack != nullptr && rack != this)
        rack->getParameterManager().removeModuleMappings (module);

    int removedAt = 0;
    std::unique_ptr<LatencyMirror> mirror; // let go of after the lock

    {
        // Found again under the lock: a removal on another thread may have moved the node.
        const NodeListLock sl (nodeListLock);
        removedAt = rowNodes.indexOf (node.get());

        if (removedAt < 0)
            return;

        rowNodes.remove (removedAt);
        latencySources.remove (removedAt);
        LatencyEpoch::noteChanged();

        if (removedAt < nodeTypeIds.size())
            nodeTypeIds.remove (removedAt);

        for (auto it = latencyMirrors.begin(); it != latencyMirrors.end(); ++it)
        {
            if (&(*it)->getProcessor() == node->getProcessor())
            {
                mirror = std::move (*it);
                latencyMirrors.erase (it);
                break;
            }
        }
    }

    mirror.reset();

    // A node kept alive elsewhere (a sidechain list) must not reach this row once it is gone.
    if (module != nullptr)
        module->leaveRow();

    notifyPositionsChangedFrom (removedAt);

    if (notify)
        notifyNodesChanged();

    if (! destroying.load())
    {
        updateLatency (true);
        updateTailLength (true);
    }

    // Inputs stop listening to a send that goes, and a receive that goes lets go of its sources.
    if (module != nullptr && (module->getSend() != nullptr || module->getSidechainInput() != nullptr)
        && rack != nullptr)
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
        // The macros let go of the row's mix and switch as it leaves the rack, not when the
        // row is deleted: by then (the rack's own teardown) the rack's macros may be gone.
        if (auto* self = dynamic_cast<Processor*> (this))
        {
            self->getParameterManager().removeParameterMappings (nested->getMixParameter(), nested);
            self->getParameterManager().removeParameterMappings (nested->getEnabledParameter(), nested);
        }

        for (int i = nested->getNumNodes(); --i >= 0;)
            nested->removeFxNode (nested->getRowNode (i), false);
    }

    if (notify)
        markPresetModifiedByNodeChange();

    nodeRemover.add (keepAlive);
}

void ProcessorRow::notifyPositionsChangedFrom (int index)
{
    // While the row is destroyed its nodes go last first: none of them moves.
    if (destroying.load())
        return;

    for (auto* node : getRowNodes())
        if (index-- <= 0)
            if (auto* module = dynamic_cast<FxModuleProcessor*> (node->getProcessor()))
                module->notifyPositionChanged();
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

    const auto connect = [this] (NodeID from, NodeID to, int channel) {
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

    const auto connect = [this] (NodeID from, NodeID to) {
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
    callRowUpdatedCallbacks();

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

void ProcessorRow::prepareNode (Node& node)
{
    if (! prepared.load())
        return;

    auto* processor = node.getProcessor();

    if (processor == nullptr)
        return;

    processor->setNonRealtime (wrapper.isNonRealtime());
    processor->setPlayConfigDetails (getMainBusNumInputChannels(), getMainBusNumOutputChannels(), getSampleRate(),
                                     getBlockSize());

    // A graph that is prepared has prepared the node when it took it in, and its audio
    // thread may already run it: preparing it again here would race with that. A row that
    // waits to be prepared has its new node wait with the others.
    if ((rack == nullptr || rack->prepared.load()) && ! getPimpl().getAppliedSettings().has_value())
    {
        const juce::ScopedLock preparation (preparationLock);
        auto* module = dynamic_cast<FxModuleProcessor*> (processor);

        if (waiting.load() && module != nullptr)
            module->holdPreparation (getSampleRate(), getBlockSize());
        else
            processor->prepareToPlay (getSampleRate(), getBlockSize());
    }

    if (auto* module = dynamic_cast<FxModuleProcessor*> (processor))
    {
        module->notifyLatencyListeners();
        module->updateTailLength();
        module->notifyTailLengthListeners();
    }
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

} // namespace Quorvex::FxRack
