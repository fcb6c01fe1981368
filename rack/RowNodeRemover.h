#pragma once

#include "graph/ProcessorGraph.h"

#include <deque>
#include <mutex>

namespace Quorvex::FxRack
{

class ProcessorRow;

/** Takes the nodes a row has let go of out of its graph, on the message thread.

    The row's own clean-up of a node runs at once on the removing thread; the node is
    queued here and leaves the graph on the message thread. Its processor (and whatever
    the processor owns, such as a module's send) is released with the node's last
    reference: the render sequences the graph retires hold theirs until the audio thread
    has let go of them, so nothing the audio thread may still render is deleted early.

    Removals may come from any thread (the rack's latency alignment runs inside the
    host's prepareToPlay): the queue has its own lock, never taken on the audio thread.
*/
class NodeRemover : public juce::AsyncUpdater
{
public:
    explicit NodeRemover (ProcessorRow& row);

    /** Releases the queued nodes without touching the graph, which goes with the row. */
    ~NodeRemover() override;

    /** Queues a node and posts its removal from the graph. Any thread. */
    void add (ProcessorGraph::Node::Ptr node);


    /** Removes every queued node from the graph, then rewires the row. Message thread. */
    void handleAsyncUpdate() override;

private:
    ProcessorRow& row;
    mutable std::mutex queueLock;
    std::deque<ProcessorGraph::Node::Ptr> queue;

    JUCE_DECLARE_NON_COPYABLE (NodeRemover)
};

} // namespace Quorvex::FxRack
