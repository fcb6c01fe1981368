#pragma once

#include "graph/GraphConnections.h"
#include "graph/GraphRenderSequence.h"

#include <atomic>
#include <memory>

namespace Quorvex
{

/** One compiled graph: a float and a double render sequence built from the same nodes
    and connections, tagged with the settings they were built for. */
struct RenderSequence
{
    /** Builds and prepares both sequences. Rebuilding thread. */
    static std::unique_ptr<RenderSequence> build (const ProcessorGraph::PrepareSettings& settings,
                                                  const ProcessorGraph::Nodes& nodes,
                                                  const ProcessorGraph::Connections::Map& connections,
                                                  ProcessorGraph::Pimpl* graph);

    template <typename FloatType> GraphRenderSequence<FloatType>& get() noexcept
    {
        if constexpr (std::is_same_v<FloatType, float>)
            return floatSequence;
        else
            return doubleSequence;
    }

    /** Waits until no parallel row of either sequence's last block still renders on a
        worker. Audio thread; never allocates. */
    void settleLateRows() const noexcept
    {
        floatSequence.settleLateRows();
        doubleSequence.settleLateRows();
    }

    ProcessorGraph::PrepareSettings settings;

    /** The version of the graph's published settings at which they were last found to be
        these (odd: never): only the rendering thread reads and writes it. */
    std::atomic<juce::uint32> matchedAtVersion { 1 };
    GraphRenderSequence<float> floatSequence;
    GraphRenderSequence<double> doubleSequence;
};

} // namespace Quorvex
