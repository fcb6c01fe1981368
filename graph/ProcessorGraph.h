#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace Quorvex
{

/** A processor that hosts other processors as nodes, connects them channel by channel
    and renders them through compiled render sequences.

    Every rack row is one of these, and so is the rack (whose nodes are rows). Nodes and
    connections change on the message thread; each change (or topologyChanged()) builds
    new render sequences, which reach the audio thread without it ever waiting.

    What differs from juce::AudioProcessorGraph:
    - a recursive topology lock guards every change and every rebuild;
    - a change rebuilds at once where it can (message thread, offline, or when
      rebuildSynchronously is set), else asynchronously on the message thread;
    - adding or removing a connection does not rebuild: call topologyChanged() when the
      rewiring is done;
    - no latency is compensated between nodes and none is reported;
    - nodes are always processed with processBlock; bypass is each node's own business;
    - rows that run in parallel are rendered on a pool of worker threads.
*/
class ProcessorGraph : public juce::AudioProcessor, public juce::ChangeBroadcaster
{
public:
    /** Stereo in, stereo out. */
    ProcessorGraph();
    explicit ProcessorGraph (const BusesProperties& buses);
    ~ProcessorGraph() override;

    //==============================================================================
    /** A node's id. 0 is never a node's id: handed to addNode it asks for the next one. */
    struct NodeID
    {
        constexpr NodeID() noexcept : uid (0) {}
        constexpr explicit NodeID (juce::uint32 id) noexcept : uid (id) {}

        constexpr bool operator== (const NodeID& other) const noexcept { return uid == other.uid; }
        constexpr bool operator!= (const NodeID& other) const noexcept { return uid != other.uid; }
        constexpr bool operator<(const NodeID& other) const noexcept { return uid < other.uid; }

        juce::uint32 uid;
    };

    /** The pseudo channel that carries a node's MIDI. */
    static constexpr int midiChannelIndex = 0x1000;

    /** One end of a connection: a node and one of its channels. */
    struct NodeAndChannel
    {
        NodeID nodeID;
        int channelIndex = 0;

        constexpr bool isMIDI() const noexcept { return channelIndex == midiChannelIndex; }

        constexpr bool operator== (const NodeAndChannel& other) const noexcept
        {
            return nodeID == other.nodeID && channelIndex == other.channelIndex;
        }

        constexpr bool operator!= (const NodeAndChannel& other) const noexcept { return ! operator== (other); }

        constexpr bool operator<(const NodeAndChannel& other) const noexcept
        {
            if (nodeID != other.nodeID)
                return nodeID < other.nodeID;

            return channelIndex < other.channelIndex;
        }
    };

    /** A connection from one node's output channel to another node's input channel. */
    struct Connection
    {
        NodeAndChannel source, destination;

        constexpr bool operator== (const Connection& other) const noexcept
        {
            return source == other.source && destination == other.destination;
        }

        constexpr bool operator!= (const Connection& other) const noexcept { return ! operator== (other); }

        constexpr bool operator<(const Connection& other) const noexcept
        {
            if (source != other.source)
                return source < other.source;

            return destination < other.destination;
        }
    };

    /** A node: its id and the processor it owns. Render sequences hold references, so a
        removed node's processor lives until the last sequence that uses it is gone. */
    class Node : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<Node>;

        const NodeID nodeID;

        juce::AudioProcessor* getProcessor() const noexcept { return processor.get(); }

    private:
        friend class ProcessorGraph;
        Node (NodeID id, std::unique_ptr<juce::AudioProcessor> p) noexcept;

        const std::unique_ptr<juce::AudioProcessor> processor;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Node)
    };

    /** What a render sequence is built for. Two settings are equal when all four are. */
    struct PrepareSettings
    {
        ProcessingPrecision precision = singlePrecision;
        double sampleRate = 0.0;
        int blockSize = 0;
        bool offline = false;

        bool operator== (const PrepareSettings& other) const noexcept
        {
            return precision == other.precision && sampleRate == other.sampleRate && blockSize == other.blockSize
                && offline == other.offline;
        }

        bool operator!= (const PrepareSettings& other) const noexcept { return ! operator== (other); }
    };

    class Pimpl;
    class Nodes;
    struct Connections;
    class AudioGraphIOProcessor;

    //==============================================================================
    /** Adds a processor as a node; the graph owns it from now on. Returns the node, or
        null when refused: the graph itself, an empty processor, a processor that is
        already a node here, or an id already in use (the processor is then deleted).
        An id of 0 takes the next free one; that number is spent even when refused.
    */
    Node::Ptr addNode (std::unique_ptr<juce::AudioProcessor> processor, NodeID id = {});

    /** Removes a node and every connection to or from it; returns it (null when there
        was none). */
    Node::Ptr removeNode (NodeID id);

    /** Adds a connection when it is legal and new. Does not rebuild. */
    bool addConnection (const Connection& connection);

    /** Removes a connection when present. Does not rebuild. */
    bool removeConnection (const Connection& connection);

    /** Whether a connection could be added: both ends exist, the channels fit. */
    bool isConnectionLegal (const Connection& connection) const;

    bool isConnected (const Connection& connection) const;

    /** Announces a change of the nodes or connections and rebuilds. */
    void topologyChanged();

    /** The nodes, in ascending id order (a snapshot). */
    juce::ReferenceCountedArray<Node> getNodes() const;

    /** The node with the given id, or null. */
    Node::Ptr getNodeForId (NodeID id) const;

    /** Every connection (a snapshot), ordered by source then destination. */
    std::vector<Connection> getConnections() const;

    Pimpl& getPimpl() noexcept { return *pimpl; }
    const Pimpl& getPimpl() const noexcept { return *pimpl; }

    //==============================================================================
    /** How a graph that is itself a node of another graph takes part in that graph's
        render. */
    struct ParallelRole
    {
        /** Rendered as a parallel operation of the outer graph's render sequence: on a
            worker of its pool when one is idle, at the same time as its neighbours. */
        bool runsInParallel = false;

        /** Always rendered on the audio thread, in order: never handed to a worker and
            never deferred. */
        bool mustRunOnAudioThread = false;
    };

    /** Asked by the outer graph's rebuild for every nested graph; by default a nested
        graph renders like any other node. */
    virtual ParallelRole getParallelRole() const { return {}; }

    /** Called by the graph that holds this one as a node, on the thread that renders it,
        before each block of it, outside every lock of this graph: a nested graph may get
        ready to render here. Must not block or allocate while rendering in real time. */
    virtual void aboutToRender() noexcept {}

    /** Whether the graph just now only passes its input on (switched off, muted), so that
        handing it to a worker would cost more than rendering it in place. Audio thread:
        must neither block nor allocate. */
    virtual bool isResting() const noexcept { return false; }

    /** True where the graph is a NodeRenderLock that is woken (wakeFromRest) whenever the
        answer of isResting() may change: the outer graph then keeps an answer until the
        graph's wake mark moves. Asked when the outer graph prepares its sequence. */
    virtual bool restingChangesOnlyWithWakes() const noexcept { return false; }

    /** Whether rendering the next block would leave the block as it is and change nothing
        else, so that the outer graph may skip the render. Asked on the rendering thread
        while the graph's render lock is held and it is not suspended; must neither
        block nor allocate. */
    virtual bool wouldPassBlockUnchanged() const noexcept { return false; }

    /** Whether the block about to be rendered is silent (every sample +0.0), asked of the
        outer graph at most once and only when wanted: it may have to look at the samples. */
    class BlockSilence
    {
    public:
        /** `test` answers the question; it must outlive this object. */
        template <typename Test> explicit BlockSilence (const Test& test) noexcept
            : object (&test),
              ask ([] (const void* t) { return (*static_cast<const Test*> (t))(); })
        {
        }

        bool operator()() const noexcept
        {
            if (! known)
            {
                silent = ask (object);
                known = true;
            }

            return silent;
        }

    private:
        const void* object;
        bool (*ask) (const void*);
        mutable bool known = false, silent = false;
    };

    /** Asked as wouldPassBlockUnchanged(), by the outer graph that is about to skip the
        render; a graph that would pass a silent block unchanged (and only such a one) may
        ask whether this one is. A graph that is a NodeRenderLock may come to rest here, so
        that the outer graph passes its next blocks on without asking, until it is woken (or,
        resting only on silence, until a block is not silent). */
    virtual bool passesBlockUnchanged (const BlockSilence&) noexcept { return wouldPassBlockUnchanged(); }

    /** Whether rendering skips the work that would change nothing (the default): nested
        graphs that would pass their block unchanged, silence copied or added between
        render channels, the bypass mixer of a module node that rests settled. Switched
        off, all of it runs: the reference a comparison renders against. Any thread; takes
        effect from the next block. */
    static void setSkippingUnchangedBlocks (bool shouldSkip) noexcept;
    static bool isSkippingUnchangedBlocks() noexcept;

    /** Audio thread: waits until no row of the last block is still rendering on a worker
        (a row that came late goes on in the background). Call it before rewriting anything
        outside the graph that rows read, such as a host's sidechain input; the graph's own
        buffers need no call, as every block settles those first. Never allocates. */
    void settleLateRows() noexcept;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    bool supportsDoublePrecisionProcessing() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    void reset() override;
    void setNonRealtime (bool isNonRealtime) noexcept override;

    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

protected:
    /** Removes every node and connection, stops the worker pool and lets go of every
        render sequence. For a derived class's destructor, before its own members go. */
    void clearGraph();

private:
    friend class Pimpl;
    static Node::Ptr makeNode (NodeID id, std::unique_ptr<juce::AudioProcessor> processor);

    std::unique_ptr<Pimpl> pimpl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessorGraph)
};

} // namespace Quorvex
