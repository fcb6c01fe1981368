/*
 * Edits and queries a graph's connection map, which is keyed by destination and holds the sources
 * that feed each one. Adding tests legality against the node list first, so an illegal request
 * leaves the map untouched. Removing one connection keeps the destination's entry, while
 * disconnecting a node erases its entries and prunes it from the remaining source sets.
 */
#include "graph/GraphConnections.h"

#include <algorithm>
#include <limits>

namespace Quorvex
{

bool ProcessorGraph::Connections::isLegal (const Nodes& nodes, const Connection& c)
{
    if (c.source.channelIndex < 0 || c.destination.channelIndex < 0)
        return false;

    auto* source = nodes.find (c.source.nodeID);

    if (source == nullptr || c.source.nodeID == c.destination.nodeID)
        return false;

    if (c.source.isMIDI() != c.destination.isMIDI())
        return false;

    // A MIDI source is judged by producesMidi alone, while an audio index must lie below the
    // channel count: with 2 outputs, 0 and 1 pass and 2 fails.
    if (c.source.isMIDI() ? ! source->getProcessor()->producesMidi()
                          : c.source.channelIndex >= source->getProcessor()->getTotalNumOutputChannels())
        return false;

    auto* destination = nodes.find (c.destination.nodeID);

    if (destination == nullptr)
        return false;

    return c.destination.isMIDI()
             ? destination->getProcessor()->acceptsMidi()
             : c.destination.channelIndex < destination->getProcessor()->getTotalNumInputChannels();
}

bool ProcessorGraph::Connections::addConnection (Map& map, const Nodes& nodes, const Connection& c)
{
    if (! isLegal (nodes, c))
        return false;

    // The lookup creates the destination's set when there is none; insert then reports false for a
    // duplicate.
    return map[c.destination].insert (c.source).second;
}

bool ProcessorGraph::Connections::removeConnection (Map& map, const Connection& c)
{
    const auto found = map.find (c.destination);

    if (found == map.end())
        return false;

    return found->second.erase (c.source) > 0;
}

bool ProcessorGraph::Connections::disconnectNode (Map& map, NodeID node)
{
    bool changed = false;

    // The int limits bracket every channel index, so the range covers exactly this node; this
    // relies on NodeAndChannel ordering by node before channel.
    const auto first = map.lower_bound ({ node, std::numeric_limits<int>::min() });
    const auto last = map.upper_bound ({ node, std::numeric_limits<int>::max() });

    // An entry whose set is already empty is erased below without counting as a change, since no
    // connection goes with it.
    for (auto it = first; it != last; ++it)
        changed = changed || ! it->second.empty();

    map.erase (first, last);

    for (auto& entry : map)
    {
        auto& sources = entry.second;
        const auto from = sources.lower_bound ({ node, std::numeric_limits<int>::min() });
        const auto to = sources.upper_bound ({ node, std::numeric_limits<int>::max() });

        if (from != to)
        {
            sources.erase (from, to);
            changed = true;
        }
    }

    return changed;
}

bool ProcessorGraph::Connections::isConnected (const Map& map, const Connection& c)
{
    const auto found = map.find (c.destination);
    return found != map.end() && found->second.count (c.source) != 0;
}

const ProcessorGraph::Connections::SourceSet& ProcessorGraph::Connections::getSourcesFor (const Map& map,
                                                                                          NodeAndChannel destination)
{
    static const SourceSet none;
    const auto found = map.find (destination);
    return found != map.end() ? found->second : none;
}

std::vector<ProcessorGraph::Connection> ProcessorGraph::Connections::getConnections (const Map& map)
{
    std::vector<Connection> result;

    for (const auto& entry : map)
        for (const auto& source : entry.second)
            result.push_back ({ source, entry.first });

    // The map runs by destination first, so the list needs sorting to come out by source.
    std::sort (result.begin(), result.end());
    return result;
}

} // namespace Quorvex
