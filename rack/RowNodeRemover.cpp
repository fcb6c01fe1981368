#include "rack/RowNodeRemover.h"
#include "rack/ProcessorRow.h"

#include <algorithm>

namespace Quorvex::FxRack
{

NodeRemover::NodeRemover (ProcessorRow& rowToUse) : row (rowToUse) {}

NodeRemover::~NodeRemover()
{
    cancelPendingUpdate();

    std::deque<ProcessorGraph::Node::Ptr> released;

    {
        const std::lock_guard<std::mutex> lock (queueLock);
        released.swap (queue);
    }
}

void NodeRemover::add (ProcessorGraph::Node::Ptr node)
{
    if (node == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> lock (queueLock);
        queue.push_back (std::move (node));
    }

    triggerAsyncUpdate();
}

void NodeRemover::handleAsyncUpdate()
{
    for (;;)
    {
        ProcessorGraph::Node::Ptr node;

        {
            const std::lock_guard<std::mutex> lock (queueLock);

            if (queue.empty())
                break;

            node = queue.front();
            queue.pop_front();
        }

        // The graph retires the sequences that still hold the node; the processor goes
        // when the last of them is freed on the message thread.
        row.removeNode (node->nodeID);
    }

    row.updateAfterNodesChanged (false);
}

} // namespace Quorvex::FxRack
