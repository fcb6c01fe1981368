#pragma once

#include "graph/GraphConnections.h"
#include "graph/GraphRenderSequence.h"

namespace Quorvex
{

/** Compiles a graph's nodes and connections into the operations of a render sequence.

    It works in three passes:
    - the render order: the nodes in ascending id, each placed just before the first node
      already placed that it feeds, directly or through others; so every node comes after
      whatever feeds it, except around a feedback loop, where what comes later reads
      silence;
    - the lifetimes: for every output (a node's audio channel or its MIDI), the step of
      its last read by a node later in the order, and how many inputs read it there;
    - the channels: walking the steps, each input gets a render channel (its source's own,
      a copy of it, a mix of its sources, a cleared channel, or the silent channel 0), a
      node writes its outputs in place over its inputs, and a channel goes back to the pool
      once its last read is done. The pool hands out its lowest free channel, so a sequence
      needs no more channels than are alive at one step, plus channel 0. MIDI buffers are
      handed out the same way, buffer 0 being the empty one. An unfed MIDI input is
      emptied by its node's own operation; the graph's MIDI input node gets no operation
      when no node reads its MIDI, its MIDI output node none when no MIDI reaches it.

    No latency is compensated: no delay is ever inserted.

    It runs on the rebuilding thread, once for each sample type of a rebuild.
*/
template <typename FloatType> class RenderSequenceBuilder
{
public:
    /** Fills the sequence's operations and its channel and MIDI buffer counts. */
    static void build (GraphRenderSequence<FloatType>& sequence, const ProcessorGraph::Nodes& nodes,
                       const ProcessorGraph::Connections::Map& connections, ProcessorGraph::Pimpl* graph);
};

} // namespace Quorvex
