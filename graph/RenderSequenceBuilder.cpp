#include "graph/RenderSequenceBuilder.h"

namespace Quorvex
{

namespace
{
    using NodeID = ProcessorGraph::NodeID;
    using ParentsMap = std::map<NodeID, std::set<NodeID>>;

    // Everything that feeds the child, directly or not. Ids already collected are not
    // followed again, which ends the walk around a feedback loop.
    void collectParents (NodeID child, std::set<NodeID>& parents, const ParentsMap& known,
                         const ProcessorGraph::Connections::Map& connections)
    {
        for (const auto parent : ProcessorGraph::Connections::getSourceNodesFor (connections, child))
        {
            if (parent == child || ! parents.insert (parent).second)
                continue;

            const auto found = known.find (parent);

            if (found != known.end())
                parents.insert (found->second.begin(), found->second.end());
            else
                collectParents (parent, parents, known, connections);
        }
    }
}

//==============================================================================
template <typename FloatType>
juce::ReferenceCountedArray<ProcessorGraph::Node>
    RenderSequenceBuilder<FloatType>::orderNodes (const ProcessorGraph::Nodes& nodes, const Connections::Map& connections)
{
    juce::ReferenceCountedArray<Node> ordered;
    ParentsMap parents;

    for (auto* node : nodes)
    {
        int insertAt = 0;

        while (insertAt < ordered.size())
        {
            const auto& parentsOfPlaced = parents[ordered.getObjectPointerUnchecked (insertAt)->nodeID];

            if (parentsOfPlaced.count (node->nodeID) != 0)
                break;

            ++insertAt;
        }

        ordered.insert (insertAt, node);

        std::set<NodeID> parentsOfNode;
        collectParents (node->nodeID, parentsOfNode, parents, connections);
        parents[node->nodeID] = std::move (parentsOfNode);
    }

    return ordered;
}

template <typename FloatType>
void RenderSequenceBuilder<FloatType>::build (Sequence& sequence, const ProcessorGraph::Nodes& nodes,
                                              const Connections::Map& connections, ProcessorGraph::Pimpl* graph)
{
    RenderSequenceBuilder builder (sequence, nodes, connections, graph);

    for (int step = 0; step < builder.orderedNodes.size(); ++step)
        builder.createOpsForNode (*builder.orderedNodes.getObjectPointerUnchecked (step), step);

    sequence.numBuffersNeeded = (int) builder.audioBuffers.size();
    sequence.numMidiBuffersNeeded = (int) builder.midiBuffers.size();
}

template <typename FloatType>
RenderSequenceBuilder<FloatType>::RenderSequenceBuilder (Sequence& s, const ProcessorGraph::Nodes& nodes,
                                                         const Connections::Map& c, ProcessorGraph::Pimpl* g)
    : sequence (s),
      connections (c),
      graph (g),
      orderedNodes (orderNodes (nodes, c))
{
    audioBuffers.push_back (AssignedBuffer::readOnlyEmpty());
    midiBuffers.push_back (AssignedBuffer::readOnlyEmpty());
}

//==============================================================================
template <typename FloatType>
void RenderSequenceBuilder<FloatType>::createOpsForNode (Node& node, int step)
{
    auto& processor = *node.getProcessor();
    const auto numIns = processor.getTotalNumInputChannels();
    const auto numOuts = processor.getTotalNumOutputChannels();
    const auto totalChannels = juce::jmax (numIns, numOuts);

    juce::Array<int> channelsToUse;

    for (int inputChannel = 0; inputChannel < numIns; ++inputChannel)
    {
        const auto index = findBufferForInputAudioChannel (node, inputChannel, step, numOuts);
        channelsToUse.add (index);

        // Processing is in place: the input channel is also output channel c.
        if (inputChannel < numOuts)
            audioBuffers[(size_t) index].setOutput ({ node.nodeID, inputChannel });
    }

    for (int outputChannel = numIns; outputChannel < numOuts; ++outputChannel)
    {
        const auto index = getFreeBuffer (audioBuffers);
        channelsToUse.add (index);
        audioBuffers[(size_t) index].setOutput ({ node.nodeID, outputChannel });
    }

    const auto midiBufferToUse = findBufferForInputMidiChannel (node, step);

    if (processor.producesMidi())
        midiBuffers[(size_t) midiBufferToUse].setOutput ({ node.nodeID, ProcessorGraph::midiChannelIndex });

    sequence.addProcessOp (&node, channelsToUse, totalChannels, midiBufferToUse, graph);

    markUnusedBuffersAsFree (audioBuffers, step);
    markUnusedBuffersAsFree (midiBuffers, step);
}

template <typename FloatType>
int RenderSequenceBuilder<FloatType>::findBufferForInputAudioChannel (Node& node, int inputChannel, int step, int numOuts)
{
    const auto& sources = Connections::getSourcesFor (connections, { node.nodeID, inputChannel });

    if (sources.empty())
    {
        // An unconnected input the node only reads shares the silent channel; one that it
        // also writes gets a cleared channel of its own.
        if (inputChannel >= numOuts)
            return 0;

        const auto index = getFreeBuffer (audioBuffers);
        sequence.addClearChannelOp (index);
        return index;
    }

    if (sources.size() == 1)
    {
        const auto source = *sources.begin();
        auto index = getBufferContaining (audioBuffers, source);

        if (index < 0)
        {
            // The source comes later in the order (a feedback loop): it reads silence.
            // Written in place, that silence must be a channel of its own, never channel 0.
            if (inputChannel >= numOuts)
                return 0;

            index = getFreeBuffer (audioBuffers);
            sequence.addClearChannelOp (index);
            return index;
        }

        if (inputChannel < numOuts && isBufferNeededLater (step, inputChannel, source))
        {
            // Someone else still reads the source: work on a copy.
            const auto copy = getFreeBuffer (audioBuffers);
            sequence.addCopyChannelOp (index, copy);
            index = copy;
        }

        return index;
    }

    // Several sources: mix into the first source buffer nobody needs any more, else into
    // a fresh channel.
    int mixIndex = -1;
    auto reused = sources.end();

    for (auto it = sources.begin(); it != sources.end(); ++it)
    {
        const auto index = getBufferContaining (audioBuffers, *it);

        if (index >= 0 && ! isBufferNeededLater (step, inputChannel, *it))
        {
            mixIndex = index;
            reused = it;
            break;
        }
    }

    if (reused == sources.end())
    {
        mixIndex = getFreeBuffer (audioBuffers);
        audioBuffers[(size_t) mixIndex].setAnonymous();

        const auto firstIndex = getBufferContaining (audioBuffers, *sources.begin());

        if (firstIndex >= 0)
            sequence.addCopyChannelOp (firstIndex, mixIndex);
        else
            sequence.addClearChannelOp (mixIndex);

        reused = sources.begin();
    }

    for (auto it = sources.begin(); it != sources.end(); ++it)
    {
        if (it == reused)
            continue;

        const auto index = getBufferContaining (audioBuffers, *it);

        if (index >= 0)
            sequence.addAddChannelOp (index, mixIndex);
    }

    return mixIndex;
}

template <typename FloatType>
int RenderSequenceBuilder<FloatType>::findBufferForInputMidiChannel (Node& node, int step)
{
    auto& processor = *node.getProcessor();
    const auto& sources = Connections::getSourcesFor (connections, { node.nodeID, ProcessorGraph::midiChannelIndex });

    if (sources.empty())
    {
        const auto index = getFreeBuffer (midiBuffers);

        if (processor.acceptsMidi() || processor.producesMidi())
            sequence.addClearMidiBufferOp (index);

        return index;
    }

    if (sources.size() == 1)
    {
        const auto source = *sources.begin();
        auto index = getBufferContaining (midiBuffers, source);

        if (index < 0)
        {
            // A feedback loop: an empty buffer (a free one may still hold old events).
            index = getFreeBuffer (midiBuffers);
            sequence.addClearMidiBufferOp (index);
            return index;
        }

        if (isBufferNeededLater (step, ProcessorGraph::midiChannelIndex, source))
        {
            const auto copy = getFreeBuffer (midiBuffers);
            sequence.addCopyMidiBufferOp (index, copy);
            index = copy;
        }

        return index;
    }

    int mergeIndex = -1;
    auto reused = sources.end();

    for (auto it = sources.begin(); it != sources.end(); ++it)
    {
        const auto index = getBufferContaining (midiBuffers, *it);

        if (index >= 0 && ! isBufferNeededLater (step, ProcessorGraph::midiChannelIndex, *it))
        {
            mergeIndex = index;
            reused = it;
            break;
        }
    }

    if (reused == sources.end())
    {
        mergeIndex = getFreeBuffer (midiBuffers);
        midiBuffers[(size_t) mergeIndex].setAnonymous();

        const auto firstIndex = getBufferContaining (midiBuffers, *sources.begin());

        if (firstIndex >= 0)
            sequence.addCopyMidiBufferOp (firstIndex, mergeIndex);
        else
            sequence.addClearMidiBufferOp (mergeIndex);

        reused = sources.begin();
    }

    for (auto it = sources.begin(); it != sources.end(); ++it)
    {
        if (it == reused)
            continue;

        const auto index = getBufferContaining (midiBuffers, *it);

        if (index >= 0)
            sequence.addAddMidiBufferOp (index, mergeIndex);
    }

    return mergeIndex;
}

//==============================================================================
template <typename FloatType>
bool RenderSequenceBuilder<FloatType>::isBufferNeededLater (int step, int inputChannelToIgnore, NodeAndChannel output) const
{
    for (; step < orderedNodes.size(); ++step)
    {
        auto* node = orderedNodes.getObjectPointerUnchecked (step);

        if (output.isMIDI())
        {
            if (inputChannelToIgnore != ProcessorGraph::midiChannelIndex
                 && Connections::isConnected (connections, { output, { node->nodeID, ProcessorGraph::midiChannelIndex } }))
                return true;
        }
        else
        {
            const auto numIns = node->getProcessor()->getTotalNumInputChannels();

            for (int i = 0; i < numIns; ++i)
                if (i != inputChannelToIgnore && Connections::isConnected (connections, { output, { node->nodeID, i } }))
                    return true;
        }

        inputChannelToIgnore = -1;
    }

    return false;
}

template <typename FloatType>
void RenderSequenceBuilder<FloatType>::markUnusedBuffersAsFree (std::vector<AssignedBuffer>& buffers, int step)
{
    for (auto& buffer : buffers)
    {
        if (! buffer.isAssigned())
            continue;

        if (buffer.state == AssignedBuffer::State::anonymous || ! isBufferNeededLater (step, -1, buffer.channel))
            buffer.setFree();
    }
}

template <typename FloatType>
int RenderSequenceBuilder<FloatType>::getFreeBuffer (std::vector<AssignedBuffer>& buffers)
{
    for (size_t i = 1; i < buffers.size(); ++i)
        if (buffers[i].isFree())
            return (int) i;

    buffers.push_back ({});
    return (int) buffers.size() - 1;
}

template <typename FloatType>
int RenderSequenceBuilder<FloatType>::getBufferContaining (const std::vector<AssignedBuffer>& buffers, NodeAndChannel output) noexcept
{
    for (size_t i = 0; i < buffers.size(); ++i)
        if (buffers[i].carries (output))
            return (int) i;

    return -1;
}

template class RenderSequenceBuilder<float>;
template class RenderSequenceBuilder<double>;

} // namespace Quorvex
