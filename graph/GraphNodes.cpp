/*
 * Looks up, adds and removes graph nodes in an array sorted by id, with one binary search behind
 * find, insert and remove so that they agree on the order.
 */
#include "graph/GraphNodes.h"

namespace Quorvex
{

// Finds the first index whose id is not below the given one: among ids 2, 5, 9, looking for 6
// moves low to 2 and returns 2, absent.
int ProcessorGraph::Nodes::insertionIndex (NodeID id, bool& alreadyPresent) const noexcept
{
    int low = 0, high = array.size();

    while (low < high)
    {
        const auto middle = low + (high - low) / 2;

        if (array.getUnchecked (middle)->nodeID < id)
            low = middle + 1;
        else
            high = middle;
    }

    alreadyPresent = low < array.size() && array.getUnchecked (low)->nodeID == id;
    return low;
}

ProcessorGraph::Node* ProcessorGraph::Nodes::find (NodeID id) const noexcept
{
    bool present = false;
    const auto index = insertionIndex (id, present);
    return present ? array.getUnchecked (index) : nullptr;
}

ProcessorGraph::Node* ProcessorGraph::Nodes::findProcessor (const juce::AudioProcessor* processor) const noexcept
{
    for (auto* node : array)
        if (node->getProcessor() == processor)
            return node;

    return nullptr;
}

bool ProcessorGraph::Nodes::insert (Node::Ptr node)
{
    bool present = false;
    const auto index = insertionIndex (node->nodeID, present);

    if (present)
        return false;

    array.insert (index, node.get());
    return true;
}

ProcessorGraph::Node::Ptr ProcessorGraph::Nodes::remove (NodeID id)
{
    bool present = false;
    const auto index = insertionIndex (id, present);

    if (! present)
        return nullptr;

    // This reference keeps the node alive once the array drops its own.
    Node::Ptr node (array.getUnchecked (index));
    array.remove (index);
    return node;
}

} // namespace Quorvex
