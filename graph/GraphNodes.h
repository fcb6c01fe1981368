#pragma once

#include "graph/ProcessorGraph.h"

namespace Quorvex
{

/** A graph's nodes, kept sorted by ascending id with every id once. */
class ProcessorGraph::Nodes
{
public:
    using Array = juce::ReferenceCountedArray<Node>;

    const Array& getArray() const noexcept { return array; }
    int size() const noexcept { return array.size(); }

    /** The node with the id, or null. */
    Node* find (NodeID id) const noexcept;

    /** The node that holds the processor, or null. */
    Node* findProcessor (const juce::AudioProcessor* processor) const noexcept;

    /** Where a node with the id belongs, and whether one is there already. */
    int insertionIndex (NodeID id, bool& alreadyPresent) const noexcept;

    /** Adds the node at its place; false (and nothing added) when its id is taken. */
    bool insert (Node::Ptr node);

    /** Takes the node with the id out; null when there is none. */
    Node::Ptr remove (NodeID id);

    void clear() { array.clear(); }

    Node* const* begin() const noexcept { return array.begin(); }
    Node* const* end() const noexcept { return array.end(); }

private:
    Array array;
};

} // namespace Quorvex
