#include "graph/RenderSequenceBuilder.h"

#include "graph/AudioGraphIOProcessor.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace Quorvex
{

namespace
{
    using Graph = ProcessorGraph;
    using NodeID = Graph::NodeID;
    using ConnectionMap = Graph::Connections::Map;
    using SourceSet = Graph::Connections::SourceSet;

    /** One output of a node: an audio channel, or its MIDI (Graph::midiChannelIndex). */
    using Port = Graph::NodeAndChannel;

    //==============================================================================
    /** The render order: the nodes by ascending id, each inserted just before the first
        node already placed that lies downstream of it. */
    std::vector<Graph::Node*> renderOrder (const Graph::Nodes& nodes, const ConnectionMap& connections)
    {
        std::map<NodeID, std::set<NodeID>> feeds;

        for (const auto& [destination, sources] : connections)
            for (const auto& source : sources)
                feeds[source.nodeID].insert (destination.nodeID);

        std::vector<Graph::Node*> order;
        order.reserve ((size_t) nodes.size());

        for (auto* node : nodes)
        {
            std::set<NodeID> downstream;
            std::vector<NodeID> frontier { node->nodeID };

            while (! frontier.empty())
            {
                const auto from = frontier.back();
                frontier.pop_back();

                if (const auto found = feeds.find (from); found != feeds.end())
                    for (const auto to : found->second)
                        if (downstream.insert (to).second)
                            frontier.push_back (to);
            }

            const auto firstDownstream =
                std::find_if (order.begin(), order.end(), [&downstream] (const Graph::Node* placed) {
                    return downstream.count (placed->nodeID) != 0;
                });

            order.insert (firstDownstream, node);
        }

        return order;
    }

    //==============================================================================
    /** Where an output is read for the last time: the step, and how many inputs of that
        step's node read it. */
    struct LastRead
    {
        int step = -1;
        int readers = 0;
    };

    /** The last read of every output that a node later in the order reads. A read by a
        node that renders before the output's own node (a feedback loop) reads silence
        and is not one. */
    std::map<Port, LastRead> findLastReads (const std::vector<Graph::Node*>& order, const ConnectionMap& connections)
    {
        std::map<NodeID, int> stepOf;

        for (size_t step = 0; step < order.size(); ++step)
            stepOf[order[step]->nodeID] = (int) step;

        std::map<Port, LastRead> lastReads;

        const auto readAt = [&] (const SourceSet& sources, int step) {
            for (const auto& source : sources)
            {
                const auto producer = stepOf.find (source.nodeID);

                if (producer == stepOf.end() || producer->second >= step)
                    continue;

                // Steps come in order: a later step replaces the last read, the same one
                // adds a reader.
                auto& last = lastReads[source];
                last.readers = last.step == step ? last.readers + 1 : 1;
                last.step = step;
            }
        };

        for (size_t step = 0; step < order.size(); ++step)
        {
            const auto id = order[step]->nodeID;
            const auto numInputs = order[step]->getProcessor()->getTotalNumInputChannels();

            for (int channel = 0; channel < numInputs; ++channel)
                readAt (Graph::Connections::getSourcesFor (connections, { id, channel }), (int) step);

            readAt (Graph::Connections::getSourcesFor (connections, { id, Graph::midiChannelIndex }), (int) step);
        }

        return lastReads;
    }

    //==============================================================================
    /** The render channels, or the MIDI buffers, of one sequence while it is built: which
        are free, which output each held one carries, and which serve only the current
        step. Index 0 (silence, or the empty MIDI buffer) is never handed out. */
    class BufferSet
    {
    public:
        explicit BufferSet (const std::map<Port, LastRead>& reads) : lastReads (reads) {}

        int size() const noexcept { return (int) inUse.size(); }

        /** The lowest free index (one more when none is free), held for the current step. */
        int takeFree()
        {
            auto found = std::find (inUse.begin() + 1, inUse.end(), false);

            if (found == inUse.end())
                found = inUse.insert (inUse.end(), false);

            *found = true;
            const auto index = (int) std::distance (inUse.begin(), found);
            forThisStep.insert (index);
            return index;
        }

        /** The buffer that carries the output, or -1. */
        int find (const Port& output) const
        {
            const auto found = carried.find (output);
            return found != carried.end() ? found->second : -1;
        }

        /** Whether an input other than the one asking, at this step or a later one, reads
            the output. */
        bool isReadByOthers (const Port& output, int step) const
        {
            const auto found = lastReads.find (output);

            if (found == lastReads.end())
                return false;

            return found->second.step > step || (found->second.step == step && found->second.readers > 1);
        }

        /** The input that reads the output last takes its buffer over, to write in. */
        void takeOver (const Port& output)
        {
            const auto found = carried.find (output);
            forThisStep.insert (found->second);
            carried.erase (found);
        }

        /** The buffer now carries the node's output, until that output's last read. */
        void carry (const Port& output, int index)
        {
            forThisStep.erase (index);
            carried[output] = index;
        }

        /** Frees what served only this step, and every output read for the last time. */
        void endStep (int step)
        {
            for (const auto index : forThisStep)
                inUse[(size_t) index] = false;

            forThisStep.clear();

            for (auto it = carried.begin(); it != carried.end();)
            {
                const auto last = lastReads.find (it->first);

                if (last == lastReads.end() || last->second.step <= step)
                {
                    inUse[(size_t) it->second] = false;
                    it = carried.erase (it);
                }
                else
                {
                    ++it;
                }
            }
        }

    private:
        const std::map<Port, LastRead>& lastReads;
        std::vector<bool> inUse { true };
        std::map<Port, int> carried;
        std::set<int> forThisStep;
    };

    //==============================================================================
    /** Walks the steps, giving every node its render channels and MIDI buffer and
        writing the operations that fill them. */
    template <typename FloatType> class ChannelAssigner
    {
    public:
        ChannelAssigner (GraphRenderSequence<FloatType>& s, const ConnectionMap& c, Graph::Pimpl* g,
                         const std::map<Port, LastRead>& lastReads)
            : sequence (s),
              connections (c),
              graph (g),
              audio (lastReads),
              midi (lastReads)
        {
        }

        void addNode (Graph::Node& node, int step)
        {
            auto& processor = *node.getProcessor();

            if (isIdleMidiNode (node, step))
                return;

            const auto numIns = processor.getTotalNumInputChannels();
            const auto numOuts = processor.getTotalNumOutputChannels();
            juce::Array<int> channels;

            // The node renders in place: input channel c is also its output channel c.
            for (int c = 0; c < numIns; ++c)
            {
                const auto writes = c < numOuts;
                const auto channel =
                    bufferFor (audio, false, Graph::Connections::getSourcesFor (connections, { node.nodeID, c }),
                               writes, true, step);
                channels.add (channel);

                if (writes)
                    audio.carry ({ node.nodeID, c }, channel);
            }

            for (int c = numIns; c < numOuts; ++c)
            {
                const auto channel = audio.takeFree();
                channels.add (channel);
                audio.carry ({ node.nodeID, c }, channel);
            }

            // MIDI is always taken as written: a node that may change the events gets a
            // buffer no one else reads.
            // An unfed MIDI input is cleared by the node's own operation as it starts, not by
            // a step of its own.
            const auto usesMidi = processor.acceptsMidi() || processor.producesMidi();
            midiClearPending = false;
            const auto midiBuffer = bufferFor (
                midi, true, Graph::Connections::getSourcesFor (connections, { node.nodeID, Graph::midiChannelIndex }),
                true, usesMidi, step);

            if (processor.producesMidi())
                midi.carry ({ node.nodeID, Graph::midiChannelIndex }, midiBuffer);

            sequence.addProcessOp (&node, channels, juce::jmax (numIns, numOuts), midiBuffer, graph, midiClearPending);
            midiClearPending = false;

            audio.endStep (step);
            midi.endStep (step);
        }

        int getNumChannels() const noexcept { return audio.size(); }
        int getNumMidiBuffers() const noexcept { return midi.size(); }

    private:
        /** The graph's MIDI output node when no MIDI reaches it (it would pass on nothing),
            and its MIDI input node when no node reads what it gives: they get no step. */
        bool isIdleMidiNode (const Graph::Node& node, int step) const
        {
            const auto* io = dynamic_cast<const Graph::AudioGraphIOProcessor*> (node.getProcessor());

            if (io == nullptr)
                return false;

            const Port midiPort { node.nodeID, Graph::midiChannelIndex };

            if (io->getType() == Graph::AudioGraphIOProcessor::midiOutputNode)
            {
                const auto& sources = Graph::Connections::getSourcesFor (connections, midiPort);
                return std::none_of (sources.begin(), sources.end(),
                                     [this] (const Port& source) { return midi.find (source) >= 0; });
            }

            return io->getType() == Graph::AudioGraphIOProcessor::midiInputNode
                && ! midi.isReadByOthers (midiPort, step);
        }

        /** The buffer an input reads (and, when it writes, renders into). */
        int bufferFor (BufferSet& buffers, bool isMidi, const SourceSet& sources, bool writes, bool clearWhenUnfed,
                       int step)
        {
            if (sources.size() > 1)
                return mixFor (buffers, isMidi, sources, step);

            const auto held = sources.empty() ? -1 : buffers.find (*sources.begin());

            if (held < 0)
            {
                // Silence: no source, or one that renders later. One that is written to
                // gets a channel of its own; channel 0 must stay silent.
                if (! writes)
                    return 0;

                const auto fresh = buffers.takeFree();

                if (isMidi && (clearWhenUnfed || ! sources.empty()))
                    midiClearPending = true;
                else if (clearWhenUnfed || ! sources.empty())
                    clear (isMidi, fresh);

                return fresh;
            }

            if (! writes)
                return held;

            if (buffers.isReadByOthers (*sources.begin(), step))
            {
                const auto copy = buffers.takeFree();
                transfer (isMidi, held, copy, false);
                return copy;
            }

            buffers.takeOver (*sources.begin());
            return held;
        }

        /** Several sources: they are summed into the buffer of the first one no one else
            reads, or else into a free buffer that starts as a copy of the first source
            (silence when it has none). Sources that render later are left out. */
        int mixFor (BufferSet& buffers, bool isMidi, const SourceSet& sources, int step)
        {
            auto base = std::find_if (sources.begin(), sources.end(), [&] (const Port& source) {
                return buffers.find (source) >= 0 && ! buffers.isReadByOthers (source, step);
            });

            int sum = -1;

            if (base != sources.end())
            {
                sum = buffers.find (*base);
                buffers.takeOver (*base);
            }
            else
            {
                base = sources.begin();
                sum = buffers.takeFree();

                if (const auto first = buffers.find (*base); first >= 0)
                    transfer (isMidi, first, sum, false);
                else
                    clear (isMidi, sum);
            }

            for (auto it = sources.begin(); it != sources.end(); ++it)
                if (it != base)
                    if (const auto held = buffers.find (*it); held >= 0)
                        transfer (isMidi, held, sum, true);

            return sum;
        }

        void clear (bool isMidi, int index)
        {
            if (isMidi)
                sequence.addClearMidiBufferOp (index);
            else
                sequence.addClearChannelOp (index);
        }

        void transfer (bool isMidi, int from, int to, bool add)
        {
            if (isMidi && add)
                sequence.addAddMidiBufferOp (from, to);
            else if (isMidi)
                sequence.addCopyMidiBufferOp (from, to);
            else if (add)
                sequence.addAddChannelOp (from, to);
            else
                sequence.addCopyChannelOp (from, to);
        }

        GraphRenderSequence<FloatType>& sequence;
        const ConnectionMap& connections;
        Graph::Pimpl* const graph;
        BufferSet audio, midi;
        bool midiClearPending = false; // the node's MIDI buffer is to be cleared before its call
    };
}

//==============================================================================
template <typename FloatType>
void RenderSequenceBuilder<FloatType>::build (GraphRenderSequence<FloatType>& sequence,
                                              const ProcessorGraph::Nodes& nodes,
                                              const ProcessorGraph::Connections::Map& connections,
                                              ProcessorGraph::Pimpl* graph)
{
    const auto order = renderOrder (nodes, connections);
    const auto lastReads = findLastReads (order, connections);
    ChannelAssigner<FloatType> assigner (sequence, connections, graph, lastReads);

    for (size_t step = 0; step < order.size(); ++step)
        assigner.addNode (*order[step], (int) step);

    sequence.numBuffersNeeded = assigner.getNumChannels();
    sequence.numMidiBuffersNeeded = assigner.getNumMidiBuffers();
}

template class RenderSequenceBuilder<float>;
template class RenderSequenceBuilder<double>;

} // namespace Quorvex
