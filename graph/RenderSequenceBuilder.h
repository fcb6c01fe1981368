#pragma once

#include "graph/GraphConnections.h"
#include "graph/GraphRenderSequence.h"

#include <map>
#include <set>
#include <vector>

namespace Quorvex
{

/** Turns a graph's nodes and connections into the operations of a render sequence.

    Nodes are ordered so that each comes after everything that feeds it; render channels
    are shared and reused between nodes, so a sequence needs no more channels than are
    alive at one step (plus the silent channel 0). No latency is compensated: no delay
    is ever inserted.

    A temporary object of one rebuild; it runs on the rebuilding thread.
*/
template <typename FloatType>
class RenderSequenceBuilder
{
public:
    using Sequence = GraphRenderSequence<FloatType>;
    using Node = ProcessorGraph::Node;
    using NodeID = ProcessorGraph::NodeID;
    using NodeAndChannel = ProcessorGraph::NodeAndChannel;
    using Connections = ProcessorGraph::Connections;

    /** Fills the sequence's operations and buffer counts. */
    static void build (Sequence& sequence, const ProcessorGraph::Nodes& nodes,
                       const Connections::Map& connections, ProcessorGraph::Pimpl* graph);

    /** The order in which the nodes are processed. */
    static juce::ReferenceCountedArray<Node> orderNodes (const ProcessorGraph::Nodes& nodes,
                                                         const Connections::Map& connections);

private:
    /** What a render channel or MIDI buffer carries at one step of the build. */
    struct AssignedBuffer
    {
        enum class State { readOnlyEmpty, free, anonymous, nodeOutput };

        State state = State::free;
        NodeAndChannel channel;

        static AssignedBuffer readOnlyEmpty()  { return { State::readOnlyEmpty, {} }; }

        bool isReadOnlyEmpty() const noexcept  { return state == State::readOnlyEmpty; }
        bool isFree() const noexcept           { return state == State::free; }
        bool isAssigned() const noexcept       { return state == State::anonymous || state == State::nodeOutput; }
        bool carries (NodeAndChannel c) const noexcept  { return state == State::nodeOutput && channel == c; }

        void setFree()                          { state = State::free; channel = {}; }
        void setAnonymous()                     { state = State::anonymous; channel = {}; }
        void setOutput (NodeAndChannel c)       { state = State::nodeOutput; channel = c; }
    };

    RenderSequenceBuilder (Sequence&, const ProcessorGraph::Nodes&, const Connections::Map&, ProcessorGraph::Pimpl*);

    void createOpsForNode (Node& node, int step);
    int findBufferForInputAudioChannel (Node& node, int inputChannel, int step, int numOuts);
    int findBufferForInputMidiChannel (Node& node, int step);
    bool isBufferNeededLater (int step, int inputChannelToIgnore, NodeAndChannel output) const;
    void markUnusedBuffersAsFree (std::vector<AssignedBuffer>& buffers, int step);

    static int getFreeBuffer (std::vector<AssignedBuffer>& buffers);
    static int getBufferContaining (const std::vector<AssignedBuffer>& buffers, NodeAndChannel output) noexcept;

    Sequence& sequence;
    const Connections::Map& connections;
    ProcessorGraph::Pimpl* const graph;

    const juce::ReferenceCountedArray<Node> orderedNodes;
    std::vector<AssignedBuffer> audioBuffers, midiBuffers;
};

} // namespace Quorvex
