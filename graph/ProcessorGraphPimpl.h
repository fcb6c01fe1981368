#pragma once

#include "graph/GraphConnections.h"
#include "graph/GraphWorkerPool.h"
#include "graph/RenderSequenceExchange.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <set>

namespace Quorvex
{

/** Everything a ProcessorGraph holds: nodes, connections, the settings its nodes are
    prepared with, the sequence exchange and the worker pool.

    Rows reach it directly: they set rebuildSynchronously, prepare through
    prepareToPlay() and render through processBlock() with their own play head.
*/
class ProcessorGraph::Pimpl : public juce::AsyncUpdater
{
public:
    explicit Pimpl (ProcessorGraph& owner);
    ~Pimpl() override;

    /** When set, every topology change rebuilds at once on the calling thread. Rows set
        it; the rack leaves it clear, so that its rebuilds go to the message thread. */
    std::atomic<bool> rebuildSynchronously { false };

    /** How many workers the last built sequence can keep busy. */
    std::atomic<int> wantedWorkers { 0 };

    /** While one is alive, the graph builds no render sequence: prepares and topology
        changes meanwhile still prepare every new node at once, and the last one to go
        builds one sequence for all of them (and grows the worker pool for it). A row
        that is prepared adds its input and output nodes and connects them, each a
        change of its own; held together they cost one sequence instead of one each.
        Taken on the thread that prepares or changes the graph; they nest.
    */
    class SequenceBuildHold
    {
    public:
        explicit SequenceBuildHold (Pimpl& graph);
        ~SequenceBuildHold();

    private:
        Pimpl& graph;
        JUCE_DECLARE_NON_COPYABLE (SequenceBuildHold)
    };

    //==============================================================================
    Node::Ptr addNode (std::unique_ptr<juce::AudioProcessor> processor, NodeID id);
    Node::Ptr removeNode (NodeID id);
    bool addConnection (const Connection& connection);
    bool removeConnection (const Connection& connection);
    bool isConnectionLegal (const Connection& connection) const;
    bool isConnected (const Connection& connection) const;

    /** Announces the change and rebuilds: at once when rebuildSynchronously is set, the
        owner is non-realtime or this is the message thread; else asynchronously. */
    void topologyChanged();

    /** Removes every node and connection, stops the pool, deletes every sequence. */
    void clear();

    juce::ReferenceCountedArray<Node> getNodes() const;
    Node::Ptr getNodeForId (NodeID id) const;
    std::vector<Connection> getConnections() const;

    //==============================================================================
    /** Requests settings for the nodes, rebuilds, and grows the worker pool. */
    void prepareToPlay (double sampleRate, int blockSize);

    /** Takes the rate and block size as the graph's own but requests no settings for its
        nodes: they stay unprepared (or are released), and the graph renders nothing until
        requestSettings asks for them. */
    void prepareWithoutNodes (double sampleRate, int blockSize);

    /** The second half of prepareToPlay: requests settings for the nodes (prepared by the
        rebuild), and grows the worker pool. The graph's own rate and block size are left
        as they are, so that a render running meanwhile reads nothing that changes. */
    void requestSettings (double sampleRate, int blockSize);

    /** Drops the requested settings, rebuilds (releasing every node) and empties the pool. */
    void releaseResources();

    /** Renders one block in place with the current sequence of the sample type, or
        silence when there is none that matches the requested settings. */
    template <typename FloatType>
    void processBlock (juce::AudioBuffer<FloatType>& buffer, juce::MidiBuffer& midi, juce::AudioPlayHead* playHead);

    void reset();
    void setNonRealtime (bool isNonRealtime) noexcept;

    /** See ProcessorGraph::settleLateRows. Audio thread. */
    void settleLateRows() noexcept;

    /** Whether the next block renders: takes the newest sequence handed over, then tells
        whether it was built for the requested settings (otherwise processBlock gives
        silence). Audio thread; never waits. */
    bool isReadyToRender() noexcept;

    /** Renders one block in place with the sequence isReadyToRender() last found ready,
        taking no newer one and asking nothing again: what processBlock does in real time
        right after that answer (a newer sequence waits for the next block). Only on the
        thread that asked, in the same block, and only after a true answer. */
    template <typename FloatType> void renderReadySequence (juce::AudioBuffer<FloatType>& buffer,
                                                            juce::MidiBuffer& midi, juce::AudioPlayHead* playHead);

    /** The rebuild. */
    void handleAsyncUpdate() override;

    //==============================================================================
    /** How long an offline render waits in all for a sequence that matches the
        requested settings before it gives silence. */
    static constexpr int offlineWaitLimitMilliseconds = 2000;

    std::optional<PrepareSettings> getRequestedSettings() const noexcept { return publishedRequest.read(); }
    std::optional<PrepareSettings> getAppliedSettings() const;

    ProcessorGraph& getOwner() noexcept { return owner; }
    GraphWorkerPool& getWorkerPool() noexcept { return workerPool; }
    RenderSequenceExchange& getRenderSequenceExchange() noexcept { return renderSequenceExchange; }
    const RenderSequenceExchange& getRenderSequenceExchange() const noexcept { return renderSequenceExchange; }
    juce::CriticalSection& getTopologyLock() noexcept { return topologyLock; }
    std::mutex& getSettingsMutex() noexcept { return settingsMutex; }

private:
    /** The requested settings as the audio thread reads them: a sequence lock that the
        reader never waits for (an unsettled read counts as no settings). */
    class PublishedSettings
    {
    public:
        void publish (const std::optional<PrepareSettings>& settings) noexcept;
        std::optional<PrepareSettings> read() const noexcept;
        /** Whether the settings are published and equal these (read as read() does, with no
            copy through memory on the way). */
        bool matches (const PrepareSettings& settings) const noexcept;

        /** Moves on with every publish (even when settled): settings read as matching at one
            version match for as long as it stays. */
        juce::uint32 getVersion() const noexcept { return sequence.load(); }

    private:
        /** Calls readFields while no publish is under way, trying a few times; false when
            every try overlapped one (what it read then is to be ignored). */
        template <typename ReadFields> bool readSettled (ReadFields&& readFields) const noexcept;

        std::atomic<juce::uint32> sequence { 0 };
        std::atomic<bool> present { false }, offline { false };
        std::atomic<int> precision { 0 }, blockSize { 0 };
        std::atomic<double> sampleRate { 0.0 };
    };

    bool isMessageThread() const noexcept;
    void rebuild();
    void prepareNode (Node& node, const PrepareSettings& settings);
    /** Offline: waits (within bounds) for the sequence of the requested settings; returns
        whether it is there. */
    bool waitForOfflineSequence();
    bool hasMatchingSequence() const noexcept;

    ProcessorGraph& owner;
    Nodes nodes;
    Connections::Map connections;

    mutable std::mutex settingsMutex;
    std::set<NodeID> preparedNodes;
    std::optional<PrepareSettings> appliedSettings, requestedSettings;
    PublishedSettings publishedRequest;

    RenderSequenceExchange renderSequenceExchange;
    int sequenceBuildHolds = 0;        // under topologyLock
    bool sequenceBuildPending = false; // under topologyLock
    NodeID lastNodeID;
    GraphWorkerPool workerPool;
    juce::CriticalSection topologyLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Pimpl)
};

} // namespace Quorvex
