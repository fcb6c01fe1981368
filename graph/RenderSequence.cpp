/*
 * Compiles the same nodes and connections twice, into a float and a double sequence whichever
 * precision the settings name, and hands the caller sole ownership of the pair.
 */
#include "graph/RenderSequence.h"

#include "graph/RenderSequenceBuilder.h"

namespace Quorvex
{

std::unique_ptr<RenderSequence> RenderSequence::build (const ProcessorGraph::PrepareSettings& settings,
                                                       const ProcessorGraph::Nodes& nodes,
                                                       const ProcessorGraph::Connections::Map& connections,
                                                       ProcessorGraph::Pimpl* graph)
{
    auto result = std::make_unique<RenderSequence>();
    result->settings = settings;

    RenderSequenceBuilder<float>::build (result->floatSequence, nodes, connections, graph);
    RenderSequenceBuilder<double>::build (result->doubleSequence, nodes, connections, graph);

    // Must follow the builds: the builder sets numBuffersNeeded and numMidiBuffersNeeded only
    // after walking the whole render order, so the counts are not known earlier.
    result->floatSequence.prepareBuffers (settings.blockSize, settings.sampleRate);
    result->doubleSequence.prepareBuffers (settings.blockSize, settings.sampleRate);
    return result;
}

} // namespace Quorvex
