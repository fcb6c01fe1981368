/*
 * Runs the rack as a graph of rows, each in series with or parallel to its neighbours according to
 * its connectionFlow. A block goes through the input gain module, the wired rows and the output
 * gain module, with plot sources and meters fed before and after. The same flow values decide the
 * wiring, the latency and the tail, which the rack passes on to the Wrapper. Audio wiring and
 * latency are worked out only once prepareToPlay has raised the prepared flag, and latency updates
 * also stop during removal and destruction. The audio thread leaves a flag for parameter changes
 * it made, and pollPendingWork tells the listeners later.
 */
#include "rack/Processor.h"

#include "core/Identifiers.h"
#include "core/ModuleCatalogue.h"
#include "graph/ProcessorGraphPimpl.h"
#include "macros/InOutGainManager.h"
#include "macros/OversamplingManager.h"
#include "macros/RackNodeHelpers.h"
#include "macros/RowParameters.h"
#include "module-host/CppFxModuleProcessor.h"
#include "module-host/FxModuleProcessor.h"
#include "module-host/FxModuleProcessorWrapper.h"
#include "module-host/SidechainSource.h"
#include "rack/Wrapper.h"

namespace Quorvex::FxRack
{

namespace
{
    NubPresetMenu::Config makeRackPresetConfig()
    {
        NubPresetMenu::Config config;
        config.createCreatorPresetManager = true;

        // The rack's own manager applies the rack's states and keeps their current preset;
        // nobody browses its folder, so it is neither made nor listed for every instance.
        config.preparePresetFolder = false;
        return config;
    }

    /** The module nodes of a row, in node order. */
    juce::Array<FxModuleProcessor*> getModules (const ProcessorRow& row)
    {
        juce::Array<FxModuleProcessor*> modules;

        // Nodes that are not modules are left out, so an index in the result can differ from the
        // node index in the row.
        for (int i = 0; i < row.getNumNodes(); ++i)
            if (auto* module = dynamic_cast<FxModuleProcessor*> (row.getNodeProcessor (i)))
                modules.add (module);

        return modules;
    }

    /** A row's latency without its latency-compensation node. */
    int getOwnLatency (const ProcessorRow& row)
    {
        int latency = 0;

        for (int i = 0; i < row.getNumNodes(); ++i)
        {
            auto* processor = row.getNodeProcessor (i);

            if (processor == nullptr)
                continue;

            // The delay node must not count, or a row's own padding would feed the next
            // measurement. If a row with no latency was padded to 64 samples and its neighbour
            // then dropped to 0, the longest latency would still read 64 and the padding would
            // never go away.
            if (auto* module = dynamic_cast<FxModuleProcessor*> (processor))
                if (module->getModuleTypeId() == sampleDelayTypeId)
                    continue;

            latency += processor->getLatencySamples();
        }

        return latency;
    }
}

//==============================================================================
void removeChildrenMatching (juce::ValueTree& tree, const std::function<bool (juce::ValueTree)>& predicate)
{
    // Walks backwards so that removing a child does not shift the indexes still to visit. A child
    // that matches goes with its whole subtree; only children that stay are searched further down.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        auto child = tree.getChild (i);

        if (predicate (child))
            tree.removeChild (i, nullptr);
        else
            removeChildrenMatching (child, predicate);
    }
}

// Flow 0 opens a stage and flow 1 joins the stage before it, so the flows 0, 1, 1, 0 give the
// groups {row 0, row 1, row 2} and {row 3}. A flow of 1 with no stage before it opens one too.
// Null rows and rows with another flow value are in no group, and so count for neither latency nor
// tail.
juce::Array<juce::Array<ProcessorRow*>> groupRowsBySerialStage (const juce::Array<ProcessorRow*>& rows)
{
    juce::Array<juce::Array<ProcessorRow*>> groups;
    bool hasCurrentGroup = false;

    for (auto* row : rows)
    {
        if (row == nullptr)
            continue;

        if (row->connectionFlow == 1 && hasCurrentGroup)
        {
            groups.getReference (groups.size() - 1).add (row);
        }
        else if (row->connectionFlow == 0 || row->connectionFlow == 1)
        {
            groups.add ({ row });
            hasCurrentGroup = true;
        }
    }

    return groups;
}

//==============================================================================
Processor::Processor (Wrapper& wrapperToUse)
    : ProcessorRow (wrapperToUse, nullptr),
      presets (*this, "Quorvex", Ids::platformName, makeRackPresetConfig(), juce::String()),
      parameterManager (wrapperToUse, *this,
                        CanvasStateInterface::create (wrapperToUse.getSettings().createCanvasState, wrapperToUse,
                                                      [this] { return (unsigned long) getProcessedBlockCount(); }))
{
    // The rack's own rebuilds go to the message thread unless they start there or offline.
    getPimpl().rebuildSynchronously = false;
    presets.reloadAfterSave = false;
    presets.setAcceptedStateType (Ids::Rack::rackProcessorSaveTree);
    presets.setStateTreeReceiver ([this] (juce::ValueTree state) { setStateInformation (std::move (state)); });

    // The wrapper takes ownership of the parameter in addParameter, so the plain pointer is kept
    // before the release. When the parameter manager already has a bypass parameter, no second one
    // is added.
    if (parameterManager.bypassParameter == nullptr)
    {
        auto bypass = std::make_unique<BypassParameter>();
        parameterManager.bypassParameter = bypass.get();
        wrapper.addParameter (bypass.release());
        wrapper.bypassParameter = parameterManager.bypassParameter;
    }

    // JUCE's LV2 client sets the processor's bypass from the host's lv2:enabled port before
    // every block: there it sets the host switch, which moves the bypass only when the port
    // changes, so the editor's switch keeps what it was set to.
    if (wrapper.wrapperType == juce::AudioProcessor::wrapperType_LV2 && wrapper.hostBypassSwitch == nullptr)
        wrapper.hostBypassSwitch = &parameterManager.bypassParameter->getHostSwitch();

    inOutGainManager = std::make_unique<InOutGainManager> (*this);
    gainReductionManager = std::make_unique<GainReductionParameterManager> (*this);
    oversamplingManager = std::make_unique<OversamplingManager> (*this);

    // Until a state is applied the rack holds one empty row, as a state without "FxRack"
    // leaves it: the input reaches the output through a row that is there to be filled.
    addRow (getNumRows());

    auto* registry = &parameterManager.getCanvasState();
    inputSource = TheOrlith::PlotSourceRegistry::getOrCreateSendSource (
        registry, Ids::PlotSources::rackInput.toString(), "Main In");
    outputSource = TheOrlith::PlotSourceRegistry::getOrCreateSendSource (
        registry, Ids::PlotSources::rackOutput.toString(), "Main Out");
    sidechainSource = TheOrlith::PlotSourceRegistry::getOrCreateSendSource (
        registry, Ids::PlotSources::rackSidechain.toString(), "Sidechain");

    // Has to follow the creation of the three sources: it returns early while they are null, and
    // here it gives them their first channel counts.
    processorLayoutsChanged();

    if (auto* creatorPresets = wrapper.getCreatorPresets())
        registry->setPresets (creatorPresets);

    // Registering calls presetLoaded at once; with the rack not prepared yet, that call returns
    // without touching latency or tail.
    presets.addListener (this);
    pollTick.start();
}

Processor::~Processor()
{
    // Stopped first, so that no tick reaches the rows and managers while they are taken down.
    pollTick.stop();

    {
        // Waits for a state application running on the message thread to end.
        const std::lock_guard<std::mutex> lock (lifeToken->mutex);
        lifeToken->alive = false;
    }

    // Raised before the rows go, so that the latency update at the end of removeAllRows returns at
    // once instead of working on a rack that is being destroyed.
    destroying = true;
    cancelPendingNotifications();
    removeAllRows();
    presets.removeListener (this);

    inOutGainManager.reset();
    gainReductionManager.reset();
    oversamplingManager.reset();
    masterReference.clear();
    clearNodeRackReferences();
}

//==============================================================================
std::unique_ptr<juce::AudioProcessor> Processor::createFxNode (const juce::String&)
{
    // The callbacks hold the rack weakly: a row that reports a change after the rack has gone
    // finds a null reference and does nothing. While the rack lives, a change in one row makes it
    // work out its own totals again.
    auto row = std::make_unique<ProcessorRow> (wrapper, this);
    const juce::WeakReference<Processor> self (this);

    row->addLatencyCallback (
        [self] (const ProcessorRow&, int) {
            if (auto* rack = self.get())
                rack->updateLatency (true);
        },
        this);

    row->addTailLengthCallback (
        [self] (const ProcessorRow&, double) {
            if (auto* rack = self.get())
                rack->updateTailLength (true);
        },
        this);

    return row;
}

ProcessorRow* Processor::addRow (int index)
{
    // The row's node keeps the id it was made with: a fresh one for every row.
    auto node = insertFxNode (juce::Uuid().toString(), index);
    auto* row = node != nullptr ? dynamic_cast<ProcessorRow*> (node->getProcessor()) : nullptr;

    // Listeners hear only of a row that was really made; when the insertion fails or gives another
    // kind of processor, the method returns null and nobody is told.
    if (row != nullptr)
        rackListeners.call ([this, row] (Listener& l) { l.rowAdded (*this, *row); });

    return row;
}

juce::Array<ProcessorRow*> Processor::getRows() const
{
    juce::Array<ProcessorRow*> rows;

    // Null rows are skipped, so a position in the result matches the index for getRow only while
    // no row is null.
    for (int i = 0; i < getNumRows(); ++i)
        if (auto* row = getRow (i))
            rows.add (row);

    return rows;
}

void Processor::removeAllRows()
{
    // While this is set, updateLatency returns at once, so the removal of each row does not set
    // off a new calculation. It is cleared before the single update at the end, which would
    // otherwise be skipped as well.
    removingAllRows = true;

    // The macros let go of the rows' parameters before the rows go.
    for (auto* row : getRows())
    {
        parameterManager.removeParameterMappings (row->getMixParameter(), row);
        parameterManager.removeParameterMappings (row->getEnabledParameter(), row);

        for (auto* module : getFxModuleProcessors (*row))
            parameterManager.removeModuleMappings (module);
    }

    // The node list shrinks while rows are removed, so the loop below works on a copy. Its
    // references also keep each row alive while the listeners are told about it and it is taken
    // out of the graph.
    juce::ReferenceCountedArray<Node> snapshot;

    for (int i = 0; i < getNumNodes(); ++i)
        snapshot.add (getRowNode (i));

    for (int i = snapshot.size(); --i >= 0;)
    {
        auto* row = dynamic_cast<ProcessorRow*> (snapshot[i]->getProcessor());

        if (row == nullptr)
            continue;

        rackListeners.call ([this, row] (Listener& l) { l.rowRemoved (*this, *row); });
        removeFxNode (snapshot[i], true);
    }

    removingAllRows = false;
    updateLatency (true);
    updateTailLength (true);
}

bool Processor::isEnabled() const
{
    auto* bypass = parameterManager.bypassParameter;
    // A bypass value of exactly 0.5 still counts as enabled, and so does a rack without a bypass
    // parameter.
    return bypass == nullptr || bypass->getValue() <= 0.5f;
}

ProcessorGraph::NodeID Processor::getNextNodeId()
{
    // Row nodes and the nodes inside the rows share one range of ids, so both levels are searched.
    // With the counter at 7, a row node 12 and a module node 15, the next id is 16. Searching also
    // covers ids that did not come from this counter.
    auto highest = nodeIdCounter;

    for (int i = 0; i < getNumNodes(); ++i)
    {
        auto rowNode = getRowNode (i);

        if (rowNode == nullptr)
            continue;

        highest = juce::jmax (highest, rowNode->nodeID.uid);

        if (auto* row = dynamic_cast<ProcessorRow*> (rowNode->getProcessor()))
            for (int j = 0; j < row->getNumNodes(); ++j)
                if (auto node = row->getRowNode (j))
                    highest = juce::jmax (highest, node->nodeID.uid);
    }

    auto next = highest + 1;

    if (next == std::numeric_limits<juce::uint32>::max())
        next = 0;

    // Remembering the id keeps it from being handed out again when its node is removed: after 16
    // comes 17, even if 16 no longer exists.
    nodeIdCounter = next;
    return NodeID (next);
}

//==============================================================================
void Processor::prepareToPlay (double sampleRate, int blockSize)
{
    // The host waits for prepareToPlay and runs no audio meanwhile: every row and module
    // is prepared and the render sequence built here, on the calling thread, so that the
    // first block after it renders. (Left to the message thread, a rack prepared on a host
    // thread would stay silent until that thread got round to preparing every module.)
    auto& pimpl = getPimpl();
    processedStart.store (false, std::memory_order_relaxed);

    // Puts the flag back to what it was on each way out of the method, so rebuilds are synchronous
    // only during this preparation.
    struct SynchronousRebuilds
    {
        explicit SynchronousRebuilds (std::atomic<bool>& f) : flag (f), previous (f.exchange (true)) {}
        ~SynchronousRebuilds() { flag = previous; }
        std::atomic<bool>& flag;
        const bool previous;
    } synchronousRebuilds (pimpl.rebuildSynchronously);

    // The rows below build their own sequences; the rack's own is built once, at the end.
    std::optional<ProcessorGraph::Pimpl::SequenceBuildHold> oneSequence (std::in_place, pimpl);

    // While this is false, latency changes reported by the rows and requests to rewire the audio
    // return early. It is cleared again after the row's preparation and stays so until the gain
    // modules and plot sources are ready.
    prepared = false;
    transport.reset (sampleRate);
    ProcessorRow::prepareToPlay (sampleRate, blockSize);
    prepared = false;

    restoreSidechainSelections();

    const auto* mainIn = getBus (true, 0);
    const auto* mainOut = getBus (false, 0);

    // The input meter counts the host's input channels (one for a mono input feeding a
    // stereo rack), the output meter the rack's output channels.
    const auto* hostIn = wrapper.getBus (true, 0);
    inputMeter.setNumChannels (hostIn != nullptr ? hostIn->getNumberOfChannels() : 0);
    outputMeter.setNumChannels (mainOut != nullptr ? mainOut->getNumberOfChannels() : 0);

    for (auto* gainModule : { inOutGainManager->getInputGainModule(), inOutGainManager->getOutputGainModule() })
    {
        if (gainModule == nullptr)
            continue;

        if (auto* node = gainModule->getNode())
        {
            // The gain modules take the rack's current main layouts, and get them before their own
            // preparation, which then works with the right channel counts. A bus that the module
            // or the rack lacks is left as it is.
            auto layout = node->getBusesLayout();

            if (mainIn != nullptr && ! layout.inputBuses.isEmpty())
                layout.inputBuses.getReference (0) = mainIn->getCurrentLayout();

            if (mainOut != nullptr && ! layout.outputBuses.isEmpty())
                layout.outputBuses.getReference (0) = mainOut->getCurrentLayout();

            node->setBusesLayout (layout);
        }

        gainModule->prepareToPlay (sampleRate, blockSize);
    }

    // The plot sources are prepared here, before the first block.
    parameterManager.getCanvasState().preparePlotSources (sampleRate, blockSize);

    for (auto* source : { inputSource.get(), outputSource.get(), sidechainSource.get() })
        source->prepareToPlay (sampleRate, blockSize);

    // Must come before the wiring below, since updateAudioConnections does nothing on a rack that
    // is not prepared.
    prepared = true;

    {
        // Held over both calls so that audio and MIDI wiring change as one step. Each call takes
        // the lock again, which works because a JUCE CriticalSection can be entered repeatedly by
        // the same thread.
        const juce::ScopedLock sl (getPimpl().getTopologyLock());
        updateAudioConnections();
        updateMidiConnections();
    }

    topologyChanged();

    // Builds the sequence and grows the worker pool to the parallel rows it runs at once.
    oneSequence.reset();

    // Told again now that the rack is prepared and wired (the row's preparation told them
    // before the rack's own steps).
    callRowUpdatedCallbacks();

    updateLatency (true);
    updateTailLength (true);

    // The next processBlock that gets past its preparation check takes this flag and clears it, so
    // exactly one block is rendered as the first.
    firstBlockPending.store (true, std::memory_order_relaxed);

    // Rows at rest render the first block, which settles them where they stand.
    for (auto* row : getRows())
        row->wakeFromRest();
}

void Processor::runGainModule (FxModuleProcessorWrapper* gainModule, juce::AudioBuffer<double>& buffer,
                               juce::MidiBuffer& midi) noexcept
{
    if (gainModule == nullptr)
        return;

    if (auto* enable = gainModule->getEnabledParameter())
    {
        // The gain modules run outside ProcessorRow::processBlock, so the rack's bypass is passed
        // to them here, through their own enable parameters, before each block.
        const auto target = isEnabled() ? 1.0f : 0.0f;

        // The host hears of the switch from the message thread: notifying here would
        // take the parameter's listener lock on the audio thread.
        if (enable->getValue() != target)
        {
            enable->setValue (target);
            gainEnableChangePending = true;
        }
    }

    gainModule->processBlock (buffer, midi);
}

void Processor::pollPendingWork()
{
    updateTailsOfSwitchedRows();

    if (auto* bypass = parameterManager.bypassParameter)
        bypass->deliverHostSwitchChange();

    // The flag is cleared before the listeners are told. A switch made by the audio thread
    // meanwhile sets it again and is reported on the next tick instead of being lost.
    if (! gainEnableChangePending.exchange (false))
        return;

    // One flag serves both gain modules, so both report their current value, even if only one of
    // them changed.
    for (auto* gainModule : { inOutGainManager->getInputGainModule(), inOutGainManager->getOutputGainModule() })
        if (gainModule != nullptr)
            if (auto* enable = gainModule->getEnabledParameter())
                enable->sendValueChangedMessageToListeners (enable->getValue());
}

void Processor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    // Counted before the early return, so blocks that arrive during a preparation count as well,
    // although their audio is left untouched. The canvas state reads this count through the
    // function given to it in the constructor.
    processedBlocks.fetch_add (1, std::memory_order_relaxed);

    if (wrapper.insidePrepareToPlay.load())
        return;

    // The rows and nodes read it while they render this block (workers too: they are
    // handed the block after this store).
    setRenderingFirstBlock (firstBlockPending.exchange (false, std::memory_order_relaxed));

    runGainModule (inOutGainManager->getInputGainModule(), buffer, midi);

    // Views of the block, no copies: the main pair and the sidechain pair.
    const auto numSamples = buffer.getNumSamples();
    // The view points into the block's own memory, so the same object shows the input here and,
    // after the rows and the output gain have run, the finished output for the output source and
    // meter.
    const juce::AudioBuffer<double> mainPair (buffer.getArrayOfWritePointers(), juce::jmin (buffer.getNumChannels(), 2),
                                              numSamples);

    inputSource->pushBlock (mainPair);
    inputMeter.tryCallListeners (mainPair);

    // With a mono input and a stereo output only the first channel carries input, so it is copied
    // to the second before the rows render. The input source and meter have been fed by then,
    // before the copy.
    if (buffer.getNumChannels() >= 2 && isMonoInStereoOut())
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    if (buffer.getNumChannels() >= 4)
    {
        const juce::AudioBuffer<double> sidechainPair (buffer.getArrayOfWritePointers() + 2, 2, numSamples);
        sidechainSource->pushBlock (sidechainPair);
    }

    // Chosen before the rows render, since they read the position from this play head. A later
    // part of a host block must not ask the host again, which would give the position of the
    // block's start.
    if (continuesHostBlock)
        transport.continueBlock (numSamples);
    else
        transport.beginBlock (wrapper.getPlayHead(), numSamples);
    setPlayHead (transport.getPlayHead());
    ProcessorRow::processBlock (buffer, midi);

    runGainModule (inOutGainManager->getOutputGainModule(), buffer, midi);

    outputSource->pushBlock (mainPair);
    outputMeter.tryCallListeners (mainPair);

    if (isRenderingFirstBlock())
        processedStart.store (false, std::memory_order_relaxed);

    setRenderingFirstBlock (false);
}

// Renders a later part of a host block whose first part went through processBlock. With a host
// block of 1024 samples in two parts of 512 and the transport playing, the second part sees the
// host's position plus 512 samples. The flag is lowered afterwards, so that the next host block
// asks the host again.
void Processor::processNextPartOfBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    continuesHostBlock = true;
    processBlock (buffer, midi);
    continuesHostBlock = false;
}

bool Processor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    // Equal layouts of up to two channels pass, which includes a main input and output that are
    // both disabled. Apart from these only mono to stereo is taken; stereo to mono is refused.
    if (in == out && out.size() <= 2)
        return true;

    return in == juce::AudioChannelSet::mono() && out == juce::AudioChannelSet::stereo();
}

void Processor::processorLayoutsChanged()
{
    const auto channelsOf = [this] (bool isInput) {
        const auto* bus = getBus (isInput, 0);
        return bus != nullptr ? bus->getNumberOfChannels() : 0;
    };

    // A layout change that comes before the constructor has made the sources has nothing to
    // update; the constructor calls this method itself once they exist.
    if (inputSource == nullptr)
        return;

    inputSource->numChannels = channelsOf (true);
    sidechainSource->numChannels = channelsOf (true);
    outputSource->numChannels = channelsOf (false);
}

//==============================================================================
void Processor::wireRows (const Node& input, const Node& output, int channel, juce::Array<Connection>& made)
{
    // Only connections the graph accepted are recorded. The next rewiring removes exactly the
    // recorded ones, so connections made elsewhere are not taken for the rack's own.
    const auto connect = [this, channel, &made] (const Node& from, const Node& to) {
        const Connection connection { { from.nodeID, channel }, { to.nodeID, channel } };

        if (addConnection (connection))
        {
            sendChangeMessage();
            made.add (connection);
        }
    };

    juce::ReferenceCountedArray<Node> rows;

    for (int i = 0; i < getNumNodes(); ++i)
        if (auto node = getRowNode (i))
            rows.add (node);

    if (rows.isEmpty())
    {
        connect (input, output);
        return;
    }

    // A node that holds no row counts as serial.
    const auto flowOf = [&rows] (int index) {
        auto* row = dynamic_cast<ProcessorRow*> (rows[index]->getProcessor());
        return row != nullptr ? row->connectionFlow : 0;
    };

    // These start as the rack's input and -1. When a flow 0 row begins a new stage, they move to
    // the flow 0 row that opened the stage before it, so that parallel rows joining later can be
    // fed from that earlier stage.
    const Node* source = &input;
    int head = -1;

    for (int u = 0; u < rows.size(); ++u)
    {
        const auto& row = *rows[u];
        const auto flow = flowOf (u);

        if (u == 0)
        {
            connect (input, row);
        }
        else if (flow == 1)
        {
            connect (*source, row);

            // The source is only one row of the stage before; this loop adds its parallel rows and
            // stops at the row that opens the current stage. With the flows 0, 1, 0, 1, row 3 is
            // fed by row 0 as the source, then by row 1, and the loop ends at row 2.
            for (int j = head + 1; j < u; ++j)
            {
                const auto other = flowOf (j);

                if (other == 1)
                    connect (*rows[j], row);
                else if (other == 0)
                    break;
            }
        }
        else if (flow == 0)
        {
            if (flowOf (u - 1) == 0)
            {
                connect (*rows[u - 1], row);
                source = rows[u - 1];
                head = u - 1;
            }
            else
            {
                // The stage before has parallel rows, so all of them feed this row. Walking back
                // ends at the flow 0 row that opened that stage: with the flows 0, 1, 1, 0, row 3
                // is fed by rows 2, 1 and 0, and row 0 becomes the source.
                for (int i = u - 1; i >= 0; --i)
                {
                    connect (*rows[i], row);

                    if (flowOf (i) == 0)
                    {
                        source = rows[i];
                        head = i;
                        break;
                    }
                }
            }
        }
    }

    // The last stage feeds the output: the last row alone when it is serial, otherwise each row
    // back to the one that opened the stage. With the flows 0, 0, 1 these are rows 2 and 1, not
    // row 0.
    const auto last = rows.size() - 1;

    if (flowOf (last) == 0)
    {
        connect (*rows[last], output);
    }
    else
    {
        for (int i = last; i >= 0; --i)
        {
            connect (*rows[i], output);

            if (flowOf (i) == 0)
                break;
        }
    }
}

void Processor::updateAudioConnections()
{
    auto input = getAudioInputNode();
    auto output = getAudioOutputNode();

    if (! prepared.load() || input == nullptr || output == nullptr)
        return;

    const juce::ScopedLock sl (getPimpl().getTopologyLock());

    for (const auto& connection : rackAudioConnections)
        if (removeConnection (connection))
            sendChangeMessage();

    rackAudioConnections.clearQuick();

    const auto* mainOut = getBus (false, 0);
    const auto numChannels = mainOut != nullptr ? mainOut->getNumberOfChannels() : 0;

    // Each output channel is wired by a pass of its own, which connects a channel only to the same
    // channel of the next node.
    for (int channel = 0; channel < numChannels; ++channel)
        wireRows (*input, *output, channel, rackAudioConnections);
}

void Processor::updateMidiConnections()
{
    const juce::ScopedLock sl (getPimpl().getTopologyLock());

    for (const auto& connection : rackMidiConnections)
        if (removeConnection (connection))
            sendChangeMessage();

    rackMidiConnections.clearQuick();

    // Checked after the old connections are gone, so without a MIDI input or output node the rack
    // is left with no MIDI wiring of its own. Unlike the audio wiring, this does not wait for the
    // rack to be prepared.
    auto input = getMidiInputNode();
    auto output = getMidiOutputNode();

    if (input != nullptr && output != nullptr)
        wireRows (*input, *output, midiChannelIndex, rackMidiConnections);
}

//==============================================================================
void Processor::updateLatency (bool)
{
    if (destroying.load() || removingAllRows.load() || ! prepared.load())
        return;

    // Parallel rows must line up before their outputs are summed, and serial stages add up. With
    // rows of 64 and 128 samples in parallel, followed by one of 32, both parallel rows are
    // compensated to 128 and the rack's total is 160.
    const auto groups = groupRowsBySerialStage (getRows());

    {
        // Latency compensation adds and removes delay nodes: no preset is changed by it.
        const auto wasApplying = presets.isApplyingPreset.exchange (true);

        for (const auto& group : groups)
        {
            // A row alone in its stage has nothing to line up with; passing 0 drops what it was
            // given while it still had parallel neighbours.
            if (group.size() == 1)
            {
                group.getFirst()->setLatencyCompensation (0);
                continue;
            }

            int longest = 0;

            for (auto* row : group)
                longest = juce::jmax (longest, getOwnLatency (*row));

            for (auto* row : group)
                row->setLatencyCompensation (longest);
        }

        // The earlier value is put back rather than false, so a preset application that led here
        // still counts as running.
        presets.isApplyingPreset = wasApplying;
    }

    prepareSidechainDelayCompensation();

    int latency = 0;

    for (const auto& group : groups)
    {
        if (group.isEmpty())
            continue;

        // The first row stands for its whole stage, as the compensation above has brought the
        // stage's rows to one length. Its latency is refreshed without a notification, so that
        // reading it does not start another update.
        auto* first = group.getFirst();
        first->updateLatency (false);
        latency += first->getLatencySamples();
    }

    // The rack's bypass plays its input as late as the rows play it.
    setDryPathLatency (latency);

    // An unchanged total ends here without telling the host; the dry path above has been set in
    // either case.
    if (latency == getLatencySamples())
        return;

    setLatencySamples (latency);

    if (wrapper.getLatencySamples() != getLatencySamples())
        wrapper.setLatencySamples (getLatencySamples());

    notifyLatencyChanged();
}

double Processor::computeTailLengthSeconds()
{
    double tail = 0.0;

    for (const auto& stage : groupRowsBySerialStage (getRows()))
    {
        double longest = 0.0;

        // Parallel rows ring at the same time, so the longest counts, while stages add up: rows of
        // 2 and 0.5 seconds in parallel, followed by one of 1 second, give 3 seconds. An infinite
        // or undefined tail is passed over, which keeps the sum finite.
        for (auto* row : stage)
            if (const auto seconds = row->getTailLengthSeconds(); std::isfinite (seconds))
                longest = juce::jmax (longest, seconds);

        tail += longest;
    }

    return tail;
}

void Processor::updateTailsOfSwitchedRows()
{
    if (destroying.load() || removingAllRows.load())
        return;

    bool switched = isTailOutdated();

    // The update stands before the "or", so it runs for each outdated row even when an earlier one
    // has already changed. The rows do not notify; the rack recalculates and reports once at the
    // end.
    for (auto* row : getRows())
        if (row->isTailOutdated())
            switched = row->updateTailLength (false) || switched;

    if (switched)
        updateTailLength (true);
}

bool Processor::updateTailLength (bool notify)
{
    const auto changed = ProcessorRow::updateTailLength (notify);

    if (changed)
        wrapper.updateTailLength();

    return changed;
}

//==============================================================================
void Processor::presetLoaded (const juce::File&)
{
    // Nothing is lost by returning here, as prepareToPlay works out latency and tail itself at its
    // end.
    if (! prepared.load())
        return;

    updateLatency (true);
    updateTailLength (true);
}

void Processor::onBeforePresetSave (const juce::File&, juce::ValueTree& state)
{
    const auto fxRack = state.getChildWithName (Ids::Rack::fxRack);

    // Saved entries and live objects are matched by position: the i-th child belongs to row i and
    // its j-th node to the row's j-th module. Entries without a counterpart are left alone.
    // ValueTree handles share their data, so what the filter edits in fxNode changes the state
    // about to be written.
    for (int i = 0; i < fxRack.getNumChildren(); ++i)
    {
        auto fxNodes = fxRack.getChild (i).getChildWithName (Ids::Rack::fxNodes);
        auto* row = getRow (i);

        if (row == nullptr || ! fxNodes.isValid())
            continue;

        const auto modules = getModules (*row);

        for (int j = 0; j < fxNodes.getNumChildren() && j < modules.size(); ++j)
        {
            auto fxNode = fxNodes.getChild (j);
            modules[j]->applyPresetStateInformationFilter (fxNode);
        }
    }
}

//==============================================================================
void Processor::setAudioWorkgroup (const Platform::AudioWorkgroup& newWorkgroup)
{
    // The workers of parallel rows join the host's workgroup before their next job.
    getPimpl().getWorkerPool().setWorkgroup (newWorkgroup);
}

juce::Array<NodeRow*> Processor::getNodeRows() const
{
    juce::Array<NodeRow*> rows;

    for (auto* row : getRows())
        rows.add (row);

    return rows;
}

juce::Array<juce::Array<NodeRow*>> Processor::getNodeRowsBySerialStage() const
{
    juce::Array<juce::Array<NodeRow*>> stages;

    for (const auto& group : groupRowsBySerialStage (getRows()))
    {
        juce::Array<NodeRow*> stage;

        for (auto* row : group)
            stage.add (row);

        stages.add (stage);
    }

    return stages;
}

bool Processor::pluginRunsMono() const
{
    const auto inputs = wrapper.getMainBusNumInputChannels();
    // True for one input channel with one output channel or none; a mono input feeding a stereo
    // output does not count as mono.
    return inputs == 1 && juce::jmax (inputs, wrapper.getMainBusNumOutputChannels()) == 1;
}

bool Processor::isPluginNonRealtime() const noexcept { return wrapper.isNonRealtime(); }

bool Processor::isPluginPreparing() const noexcept { return wrapper.insidePrepareToPlay.load(); }

bool Processor::isPluginLoadingState() const noexcept { return wrapper.loadingState.load(); }

KT::SidechainInputBuffer* Processor::getExternalSidechain() const noexcept { return wrapper.getSidechainInput(); }

juce::AudioProcessor& Processor::getPluginProcessor() noexcept { return wrapper; }

TheOrlith::PlotSourceRegistry* Processor::getPlotSourceRegistry() const noexcept
{
    return &const_cast<ParameterManager&> (parameterManager).getCanvasState();
}

MappableNonModuleParameterBase* Processor::getRackOversamplingParameter() const noexcept
{
    // Null while the manager does not exist: early in the rack's construction and late in its
    // destruction, so callers have to check.
    return oversamplingManager != nullptr ? oversamplingManager->getParameter() : nullptr;
}

juce::Value Processor::getPropertyAsValue (const juce::String& path)
{
    // An empty path gives a fresh Value that is tied to no property, so changes to it do not reach
    // the canvas state.
    if (path.isEmpty())
        return {};

    return parameterManager.getCanvasState().getPropertyAsValue (path, true);
}

} // namespace Quorvex::FxRack
