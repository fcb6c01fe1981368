/*
 * Keeps an editable graph of processors apart from the sequence that renders it. Edits to the
 * nodes run under topologyLock and end in topologyChanged, which leads to rebuild at once or
 * later: it prepares the nodes for the requested settings, builds a sequence and hands it over
 * through renderSequenceExchange. The rendering side takes up the newest sequence at the start of
 * a block and performs it only when it was built for the settings last published; otherwise the
 * block is silent. Settings are kept under settingsMutex and published a second time in a form
 * that can be read without a lock.
 */
#include "graph/ProcessorGraph.h"

#include "graph/AudioGraphIOProcessor.h"
#include "graph/NodeRenderLock.h"
#include "graph/ProcessorGraphPimpl.h"
#include "graph/RenderScratch.h"
#include "platform/MessageThread.h"
#include "platform/ScopedFlushDenormals.h"

#include <atomic>

namespace Quorvex
{

//==============================================================================
ProcessorGraph::Node::Node (NodeID id, std::unique_ptr<juce::AudioProcessor> p) noexcept
    : nodeID (id),
      processor (std::move (p))
{
}

ProcessorGraph::Node::Ptr ProcessorGraph::makeNode (NodeID id, std::unique_ptr<juce::AudioProcessor> processor)
{
    return new Node (id, std::move (processor));
}

//==============================================================================
ProcessorGraph::ProcessorGraph()
    : ProcessorGraph (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

ProcessorGraph::ProcessorGraph (const BusesProperties& buses) : juce::AudioProcessor (buses)
{
    pimpl = std::make_unique<Pimpl> (*this);
}

// Reset by hand while the rest of the graph still stands: the Pimpl's destructor clears the graph,
// and that may call back into its owner.
ProcessorGraph::~ProcessorGraph() { pimpl.reset(); }

void ProcessorGraph::clearGraph() { pimpl->clear(); }

ProcessorGraph::Node::Ptr ProcessorGraph::addNode (std::unique_ptr<juce::AudioProcessor> processor, NodeID id)
{
    return pimpl->addNode (std::move (processor), id);
}

ProcessorGraph::Node::Ptr ProcessorGraph::removeNode (NodeID id) { return pimpl->removeNode (id); }
bool ProcessorGraph::addConnection (const Connection& connection) { return pimpl->addConnection (connection); }
bool ProcessorGraph::removeConnection (const Connection& connection) { return pimpl->removeConnection (connection); }
bool ProcessorGraph::isConnectionLegal (const Connection& connection) const
{
    return pimpl->isConnectionLegal (connection);
}
bool ProcessorGraph::isConnected (const Connection& connection) const { return pimpl->isConnected (connection); }
void ProcessorGraph::topologyChanged() { pimpl->topologyChanged(); }
juce::ReferenceCountedArray<ProcessorGraph::Node> ProcessorGraph::getNodes() const { return pimpl->getNodes(); }
ProcessorGraph::Node::Ptr ProcessorGraph::getNodeForId (NodeID id) const { return pimpl->getNodeForId (id); }
std::vector<ProcessorGraph::Connection> ProcessorGraph::getConnections() const { return pimpl->getConnections(); }

const juce::String ProcessorGraph::getName() const { return "Audio Graph"; }

void ProcessorGraph::prepareToPlay (double sampleRate, int blockSize) { pimpl->prepareToPlay (sampleRate, blockSize); }
void ProcessorGraph::releaseResources() { pimpl->releaseResources(); }

namespace
{
    std::atomic<bool> skippingUnchangedBlocks { true };
}

void ProcessorGraph::setSkippingUnchangedBlocks (bool shouldSkip) noexcept
{
    skippingUnchangedBlocks.store (shouldSkip, std::memory_order_relaxed);
}

bool ProcessorGraph::isSkippingUnchangedBlocks() noexcept
{
    return skippingUnchangedBlocks.load (std::memory_order_relaxed);
}

void ProcessorGraph::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    pimpl->processBlock (buffer, midi, getPlayHead());
}

void ProcessorGraph::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    pimpl->processBlock (buffer, midi, getPlayHead());
}

void ProcessorGraph::reset() { pimpl->reset(); }
void ProcessorGraph::settleLateRows() noexcept { pimpl->settleLateRows(); }

void ProcessorGraph::setNonRealtime (bool isNonRealtime) noexcept
{
    juce::AudioProcessor::setNonRealtime (isNonRealtime);

    // pimpl is null until the constructor has made it and again once the destructor has reset it.
    if (pimpl != nullptr)
        pimpl->setNonRealtime (isNonRealtime);
}

//==============================================================================
void ProcessorGraph::Pimpl::PublishedSettings::publish (const std::optional<PrepareSettings>& settings) noexcept
{
    // Readers take no lock and tell from this number whether a write is under way: from 4 it goes
    // to 5 while the fields change and to 6 when they are done. Two writers at once would spoil
    // the parity, so publish is called with settingsMutex held.
    ++sequence; // odd: being written

    present.store (settings.has_value());

    // Without settings the old field values stay behind; that is harmless because both readers
    // disregard them when present is false.
    if (settings)
    {
        precision.store ((int) settings->precision);
        sampleRate.store (settings->sampleRate);
        blockSize.store (settings->blockSize);
        offline.store (settings->offline);
    }

    ++sequence; // even: settled
}

// Runs readFields between two looks at the sequence and accepts the result only when both show the
// same even number. With 6 before and 8 after, a publish came in between and the fields may be a
// mix of two requests. It gives up after 16 attempts, so a rendering thread is not held up by a
// writer. readFields may run several times and has to overwrite what it captured; on false those
// captures must not be used.
template <typename ReadFields>
bool ProcessorGraph::Pimpl::PublishedSettings::readSettled (ReadFields&& readFields) const noexcept
{
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const auto before = sequence.load();

        if ((before & 1) != 0)
            continue;

        readFields();

        if (sequence.load() == before)
            return true;
    }

    return false;
}

std::optional<ProcessorGraph::PrepareSettings> ProcessorGraph::Pimpl::PublishedSettings::read() const noexcept
{
    auto isPresent = false;
    PrepareSettings settings;

    const auto settled = readSettled ([&] {
        isPresent = present.load();
        settings.precision = (ProcessingPrecision) precision.load();
        settings.sampleRate = sampleRate.load();
        settings.blockSize = blockSize.load();
        settings.offline = offline.load();
    });

    // A read that never settled looks the same to the caller as no request at all.
    if (! settled || ! isPresent)
        return std::nullopt;

    return settings;
}

bool ProcessorGraph::Pimpl::PublishedSettings::matches (const PrepareSettings& settings) const noexcept
{
    auto equal = false;

    const auto settled = readSettled ([&] {
        equal = present.load() && precision.load() == (int) settings.precision
             && sampleRate.load() == settings.sampleRate && blockSize.load() == settings.blockSize
             && offline.load() == settings.offline;
    });

    // A read that never settled counts as a mismatch, so a sequence is not taken as fitting on
    // doubtful values.
    return settled && equal;
}

//==============================================================================
ProcessorGraph::Pimpl::Pimpl (ProcessorGraph& ownerToUse) : owner (ownerToUse), workerPool (ownerToUse) {}

ProcessorGraph::Pimpl::~Pimpl() { clear(); }

void ProcessorGraph::Pimpl::clear()
{
    cancelPendingUpdate();

    {
        const juce::ScopedLock sl (topologyLock);

        if (nodes.size() > 0 || ! connections.empty())
        {
            nodes.clear();
            connections.clear();
            preparedNodes.clear();
            topologyChanged();
        }
    }

    // The workers stop before the exchange lets its sequences go: an operation must not be deleted
    // while a worker still holds it.
    workerPool.stopAll();
    renderSequenceExchange.clear();
}

bool ProcessorGraph::Pimpl::isMessageThread() const noexcept
{
    // Asked on the audio thread too (a graph without a sequence): JUCE's own answer locks.
    return Platform::isMessageThread();
}

//==============================================================================
ProcessorGraph::Node::Ptr ProcessorGraph::Pimpl::addNode (std::unique_ptr<juce::AudioProcessor> processor, NodeID id)
{
    if (processor.get() == &owner)
    {
        // The graph cannot be its own node, nor can it delete itself here.
        processor.release();
        return nullptr;
    }

    const juce::ScopedLock sl (topologyLock);

    // An id of 0 asks for the next free number: with the last one at 7 the node gets 8. Should the
    // counter wrap round to 0, the node is refused, because 0 stands for "none given".
    if (id.uid == 0)
    {
        ++lastNodeID.uid;
        id = lastNodeID;

        if (id.uid == 0)
            return nullptr;
    }

    if (processor == nullptr)
        return nullptr;

    if (nodes.findProcessor (processor.get()) != nullptr)
    {
        // Already a node here, which keeps owning it.
        processor.release();
        return nullptr;
    }

    if (nodes.find (id) != nullptr)
        return nullptr; // the handed processor is deleted

    auto node = ProcessorGraph::makeNode (id, std::move (processor));
    nodes.insert (node);
    // Keeps the counter at or above each id handed in: after an explicit 20 with the counter at 8,
    // the next automatic id is 21.
    lastNodeID.uid = juce::jmax (lastNodeID.uid, id.uid);

    // The node learns of its graph here, before topologyChanged, which may rebuild and prepare it
    // within this very call.
    if (auto* io = dynamic_cast<AudioGraphIOProcessor*> (node->getProcessor()))
        io->setParentGraph (&owner);

    if (auto* borrower = dynamic_cast<ScratchBorrower*> (node->getProcessor()))
        borrower->setLendingGraph (true);

    topologyChanged();
    return node;
}

// Disconnects the node before taking it out, and calls topologyChanged even for an unknown id,
// which gives back null. The returned pointer holds a reference, so the node outlives its place in
// the list for as long as the caller keeps it.
ProcessorGraph::Node::Ptr ProcessorGraph::Pimpl::removeNode (NodeID id)
{
    const juce::ScopedLock sl (topologyLock);

    Connections::disconnectNode (connections, id);
    auto node = nodes.remove (id);

    if (node != nullptr)
        if (auto* borrower = dynamic_cast<ScratchBorrower*> (node->getProcessor()))
            borrower->setLendingGraph (false);

    // A later node may get the same id; it must be prepared then.
    preparedNodes.erase (id);

    topologyChanged();
    return node;
}

// Sends a change message only when the connection was accepted. Unlike addNode it does not call
// topologyChanged, so the rendered sequence keeps its old wiring until a rebuild runs; a caller
// can thus make several connections and rebuild once.
bool ProcessorGraph::Pimpl::addConnection (const Connection& connection)
{
    const juce::ScopedLock sl (topologyLock);

    if (! Connections::addConnection (connections, nodes, connection))
        return false;

    owner.sendChangeMessage();
    return true;
}

bool ProcessorGraph::Pimpl::removeConnection (const Connection& connection)
{
    const juce::ScopedLock sl (topologyLock);

    if (! Connections::removeConnection (connections, connection))
        return false;

    owner.sendChangeMessage();
    return true;
}

bool ProcessorGraph::Pimpl::isConnectionLegal (const Connection& connection) const
{
    const juce::ScopedLock sl (topologyLock);
    return Connections::isLegal (nodes, connection);
}

bool ProcessorGraph::Pimpl::isConnected (const Connection& connection) const
{
    const juce::ScopedLock sl (topologyLock);
    return Connections::isConnected (connections, connection);
}

// The array is copied while the lock is held. Its references keep the nodes alive for a caller
// that goes on using them after the graph was edited.
juce::ReferenceCountedArray<ProcessorGraph::Node> ProcessorGraph::Pimpl::getNodes() const
{
    const juce::ScopedLock sl (topologyLock);
    return nodes.getArray();
}

ProcessorGraph::Node::Ptr ProcessorGraph::Pimpl::getNodeForId (NodeID id) const
{
    const juce::ScopedLock sl (topologyLock);
    return nodes.find (id);
}

std::vector<ProcessorGraph::Connection> ProcessorGraph::Pimpl::getConnections() const
{
    const juce::ScopedLock sl (topologyLock);
    return Connections::getConnections (connections);
}

// Rebuilds before returning when asked to, when offline or on the message thread; from other
// threads the rebuild is posted to the message thread, where several triggers may merge into one.
// Callers may already hold topologyLock, which the same thread can enter again.
void ProcessorGraph::Pimpl::topologyChanged()
{
    owner.sendChangeMessage();

    const juce::ScopedLock sl (topologyLock);

    if (rebuildSynchronously.load() || owner.isNonRealtime() || isMessageThread())
        handleAsyncUpdate();
    else
        triggerAsyncUpdate();
}

//==============================================================================
void ProcessorGraph::Pimpl::handleAsyncUpdate()
{
    // This rebuild covers whatever a queued update was meant for, so the queued one is dropped
    // rather than run a second time.
    cancelPendingUpdate();
    rebuild();
}

void ProcessorGraph::Pimpl::prepareNode (Node& node, const PrepareSettings& settings)
{
    auto& processor = *node.getProcessor();
    // A processor without double precision support is set to single even in a double precision
    // graph. Precision, rate and block size are set before prepareToPlay, so that the processor
    // can already read them there.
    processor.setProcessingPrecision (
        processor.supportsDoublePrecisionProcessing() ? settings.precision : juce::AudioProcessor::singlePrecision);
    processor.setRateAndBufferSizeDetails (settings.sampleRate, settings.blockSize);
    processor.prepareToPlay (settings.sampleRate, settings.blockSize);
}

void ProcessorGraph::Pimpl::rebuild()
{
    const juce::ScopedLock sl (topologyLock);

    std::optional<PrepareSettings> applied;
    bool settingsChanged = false;

    {
        // Compares and adopts the request in one step, then works from the copy, so that
        // settingsMutex is not held while nodes are released, prepared and built into a sequence.
        const std::lock_guard<std::mutex> lock (settingsMutex);
        settingsChanged = appliedSettings != requestedSettings;
        appliedSettings = requestedSettings;
        applied = appliedSettings;
    }

    // New settings make every node stale: all are released and forgotten here, and prepared again
    // below if there are settings to prepare them for. After a withdrawn request they stay
    // released.
    if (settingsChanged)
    {
        for (auto* node : nodes)
            node->getProcessor()->releaseResources();

        preparedNodes.clear();
    }

    // Stays null when no settings are applied, and is then handed over as null: there is nothing
    // to render with.
    std::unique_ptr<RenderSequence> sequence;

    if (applied)
    {
        // insert tells whether the id was new to the set, so only nodes not yet prepared for these
        // settings are prepared: with ten prepared and one added, just the eleventh. The others
        // keep their running state.
        for (auto* node : nodes)
            if (preparedNodes.insert (node->nodeID).second)
                prepareNode (*node, *applied);

        for (auto* node : nodes)
            if (auto* io = dynamic_cast<AudioGraphIOProcessor*> (node->getProcessor()))
                io->setParentGraph (&owner);

        // While a hold is alive the nodes are still prepared, but building the sequence is put off
        // and noted. The rendering side keeps the sequence it has until the last hold ends.
        if (sequenceBuildHolds > 0)
        {
            sequenceBuildPending = true;
            return;
        }

        sequence = RenderSequence::build (*applied, nodes, connections, this);
        // Only noted here, under topologyLock. requestSettings and the end of a hold read it
        // afterwards to grow the worker pool.
        wantedWorkers = sequence->floatSequence.maxParallelRun;
    }

    sequenceBuildPending = false;
    renderSequenceExchange.set (std::move (sequence));

    // A graph at rest renders again to take it.
    if (auto* restingOwner = dynamic_cast<NodeRenderLock*> (&owner))
        restingOwner->wakeFromRest();
}

ProcessorGraph::Pimpl::SequenceBuildHold::SequenceBuildHold (Pimpl& graphToHold) : graph (graphToHold)
{
    const juce::ScopedLock sl (graph.topologyLock);
    ++graph.sequenceBuildHolds;
}

ProcessorGraph::Pimpl::SequenceBuildHold::~SequenceBuildHold()
{
    std::optional<PrepareSettings> applied;

    {
        const juce::ScopedLock sl (graph.topologyLock);

        // Only the last hold builds, and only if a rebuild was put off meanwhile. With two holds
        // nested, the first to end takes the count from 2 to 1 and returns; the second takes it to
        // 0 and builds once for all the edits.
        if (--graph.sequenceBuildHolds > 0 || ! graph.sequenceBuildPending)
            return;

        graph.rebuild();
        applied = graph.getAppliedSettings();
    }

    // Done after the block above has given its lock back, so this scope does not hold topologyLock
    // while the pool grows.
    if (applied)
        graph.workerPool.grow (graph.wantedWorkers.load(), applied->sampleRate, applied->blockSize);
}

std::optional<ProcessorGraph::PrepareSettings> ProcessorGraph::Pimpl::getAppliedSettings() const
{
    const std::lock_guard<std::mutex> lock (settingsMutex);
    return appliedSettings;
}

//==============================================================================
void ProcessorGraph::Pimpl::prepareToPlay (double sampleRate, int blockSize)
{
    owner.setRateAndBufferSizeDetails (sampleRate, blockSize);
    requestSettings (sampleRate, blockSize);
}

// Takes on the rate and block size but withdraws the request, so the rebuild releases nodes
// prepared earlier and builds no sequence.
void ProcessorGraph::Pimpl::prepareWithoutNodes (double sampleRate, int blockSize)
{
    owner.setRateAndBufferSizeDetails (sampleRate, blockSize);

    {
        const std::lock_guard<std::mutex> lock (settingsMutex);
        requestedSettings.reset();
        publishedRequest.publish (requestedSettings);
    }

    topologyChanged();
}

void ProcessorGraph::Pimpl::requestSettings (double sampleRate, int blockSize)
{
    {
        const std::lock_guard<std::mutex> lock (settingsMutex);
        // Precision and the offline state belong to the request as well: a change in either makes
        // the present sequence a mismatch, just as a new rate would.
        requestedSettings =
            PrepareSettings { owner.getProcessingPrecision(), sampleRate, blockSize, owner.isNonRealtime() };
        // Published under the mutex so that the lock-free copy follows requestedSettings in the
        // same order. From here on a sequence built for other settings no longer matches, even
        // before the rebuild has run.
        publishedRequest.publish (requestedSettings);
    }

    // Comes before the pool grows: when the rebuild happens within this call, wantedWorkers
    // already holds the new sequence's need.
    topologyChanged();
    workerPool.grow (wantedWorkers.load(), sampleRate, blockSize);
}

// Only withdraws the request. The nodes' own resources are released in rebuild, once it sees that
// the settings changed, and that may be later when this is called off the message thread.
void ProcessorGraph::Pimpl::releaseResources()
{
    {
        const std::lock_guard<std::mutex> lock (settingsMutex);
        requestedSettings.reset();
        publishedRequest.publish (requestedSettings);
    }

    // The workers first: a row that came late on one ends before its nodes are released.
    workerPool.empty();
    topologyChanged();
}

void ProcessorGraph::Pimpl::reset()
{
    for (auto* node : nodes)
        node->getProcessor()->reset();
}

void ProcessorGraph::Pimpl::setNonRealtime (bool isNonRealtime) noexcept
{
    for (auto* node : nodes)
        node->getProcessor()->setNonRealtime (isNonRealtime);
}

//==============================================================================
inline bool ProcessorGraph::Pimpl::hasMatchingSequence() const noexcept
{
    auto* sequence = const_cast<RenderSequenceExchange&> (renderSequenceExchange).getAudioSequence();

    if (sequence == nullptr)
        return false;

    // Found matching before, and nothing published since: no need to read the settings.
    const auto version = publishedRequest.getVersion();

    // Saves comparing the fields in each block. A match found at version 6 holds while the version
    // is 6; a publish moves it to 8, and the settings are compared afresh.
    if (sequence->matchedAtVersion.load (std::memory_order_relaxed) == version)
        return true;

    if (! publishedRequest.matches (sequence->settings))
        return false;

    // Remembered only when no publish came between the two looks at the version.
    if ((version & 1) == 0 && publishedRequest.getVersion() == version)
        sequence->matchedAtVersion.store (version, std::memory_order_relaxed);

    return true;
}

// Takes up the newest sequence before judging it. A true answer is what renderReadySequence relies
// on, as that neither updates nor checks.
bool ProcessorGraph::Pimpl::isReadyToRender() noexcept
{
    renderSequenceExchange.updateAudioSide();
    return hasMatchingSequence();
}

// Offline, a block is not to be lost while a sequence is on its way; but a graph that
// nobody prepares, or whose sequence never comes, must not hold the render forever.
bool ProcessorGraph::Pimpl::waitForOfflineSequence()
{
    // Nearly always there, and then the clock is not read.
    if (hasMatchingSequence())
        return true;

    const auto start = juce::Time::getMillisecondCounterHiRes();

    // The wait ends when a fitting sequence arrives, when no request can be read any more, or at
    // the time limit. The audio side has to be updated in each round, or a sequence handed over
    // meanwhile would go unnoticed here.
    while (! hasMatchingSequence() && publishedRequest.read().has_value())
    {
        if (juce::Time::getMillisecondCounterHiRes() - start >= offlineWaitLimitMilliseconds)
            break;

        juce::Thread::sleep (1);
        renderSequenceExchange.updateAudioSide();
    }

    // Asked once more, because the loop may also have ended without a match.
    return hasMatchingSequence();
}

void ProcessorGraph::Pimpl::settleLateRows() noexcept
{
    if (auto* sequence = renderSequenceExchange.getAudioSequence())
        sequence->settleLateRows();
}

template <typename FloatType> void ProcessorGraph::Pimpl::processBlock (juce::AudioBuffer<FloatType>& buffer,
                                                                        juce::MidiBuffer& midi,
                                                                        juce::AudioPlayHead* playHead)
{
    const Platform::ScopedFlushDenormals noDenormals;

    renderSequenceExchange.updateAudioSide();

    // A rebuild takes locks and allocates, so a block that finds no sequence starts one itself
    // only on the message thread.
    if (renderSequenceExchange.getAudioSequence() == nullptr && isMessageThread())
        handleAsyncUpdate();

    // Only an offline render may sleep until its sequence comes; in real time the question is
    // answered at once and a mismatch costs the block.
    if (owner.isNonRealtime() ? waitForOfflineSequence() : hasMatchingSequence())
    {
        renderSequenceExchange.getAudioSequence()->get<FloatType>().perform (buffer, midi, playHead);
        return;
    }

    // No sequence fits, so the output is silence without MIDI and the input is not passed through.
    // A buffer already marked as cleared need not be written again.
    if (! buffer.hasBeenCleared())
        buffer.clear();

    midi.clear();
}

// Renders without looking for a newer sequence or checking the settings. Call it only after
// isReadyToRender gave true for this block: the sequence is used without a null test.
template <typename FloatType> void ProcessorGraph::Pimpl::renderReadySequence (juce::AudioBuffer<FloatType>& buffer,
                                                                               juce::MidiBuffer& midi,
                                                                               juce::AudioPlayHead* playHead)
{
    const Platform::ScopedFlushDenormals noDenormals;
    renderSequenceExchange.getAudioSequence()->get<FloatType>().perform (buffer, midi, playHead);
}

// The template bodies live in this source file, so the float and double versions are instantiated
// here for callers elsewhere to link against.
template void ProcessorGraph::Pimpl::renderReadySequence (juce::AudioBuffer<float>&, juce::MidiBuffer&,
                                                          juce::AudioPlayHead*);
template void ProcessorGraph::Pimpl::renderReadySequence (juce::AudioBuffer<double>&, juce::MidiBuffer&,
                                                          juce::AudioPlayHead*);
template void ProcessorGraph::Pimpl::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&, juce::AudioPlayHead*);
template void ProcessorGraph::Pimpl::processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&, juce::AudioPlayHead*);

} // namespace Quorvex
