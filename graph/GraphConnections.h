#pragma once

#include "graph/GraphNodes.h"

#include <map>
#include <set>
#include <vector>

namespace Quorvex
{

/** The connection store of a graph: for each destination, the ordered set of sources
    feeding it. A destination may stay with an empty set after its last source went.

    The callers hold the graph's topology lock; none of these rebuild or notify.
*/
struct ProcessorGraph::Connections
{
    using SourceSet = std::set<NodeAndChannel>;
    using Map = std::map<NodeAndChannel, SourceSet>;

    /** Both channels non-negative; source and destination exist and differ; both MIDI or
        both audio; the channels fit the processors' outputs and inputs (for MIDI: the
        source produces and the destination accepts MIDI). */
    static bool isLegal (const Nodes& nodes, const Connection& connection);

    /** Adds a legal connection that is not there yet; true when the store changed. */
    static bool addConnection (Map& map, const Nodes& nodes, const Connection& connection);

    /** Removes a connection; true when it was there. */
    static bool removeConnection (Map& map, const Connection& connection);

    /** Removes every connection to or from the node; true when any went. */
    static bool disconnectNode (Map& map, NodeID node);

    static bool isConnected (const Map& map, const Connection& connection);

    /** The sources of exactly this destination (empty when none). */
    static const SourceSet& getSourcesFor (const Map& map, NodeAndChannel destination);


    /** Every connection, ordered by source then destination. */
    static std::vector<Connection> getConnections (const Map& map);
};

} // namespace Quorvex
