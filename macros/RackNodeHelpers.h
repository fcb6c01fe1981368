#pragma once

#include "graph/ProcessorGraph.h"
#include "module-host/NodeHost.h"

namespace Quorvex::FxRack
{

class FxModuleProcessor;

/** The processor of every node of a row (the rack or a row) that has one, in chain
    order. Message thread. */
juce::Array<juce::AudioProcessor*> getNodeProcessors (const NodeRow& row);

/** The module nodes among `count` nodes starting at `firstNode`, in order; with type
    ids given, only those whose module type id equals one of them (case-sensitive).
    The nodes are read as they are: the caller keeps them alive. */
juce::Array<FxModuleProcessor*> getFxModuleProcessors (ProcessorGraph::Node* const* firstNode, int count,
                                                       const juce::StringArray& typeIds = {});

/** The module nodes of a row, optionally of the given types (see above). */
juce::Array<FxModuleProcessor*> getFxModuleProcessors (const NodeRow& row, const juce::StringArray& typeIds = {});

/** The position of the first node of the row whose processor is the given one (a null
    processor finds the first node without one); -1 when there is none. */
int indexOfNodeProcessor (const NodeRow& row, const juce::AudioProcessor* processor);

/** The position of a row among the rows that are nodes of the parent (the rack); -1 when
    it is not one of them. */
int indexOfRow (const NodeRow& parent, const NodeRow* row);

/** True when the row, or any row around it up to the rack, is disabled. */
bool isBypassedInChain (const NodeRow& row);

} // namespace Quorvex::FxRack
