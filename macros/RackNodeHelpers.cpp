/*
 * Answers questions about the nodes of a row: which processors and modules it holds, where one of
 * them sits, and whether the row is switched off by itself or from above. Nothing is cached; each
 * call walks the nodes as they are at that moment.
 */
#include "macros/RackNodeHelpers.h"
#include "module-host/FxModuleProcessor.h"

namespace Quorvex::FxRack
{

juce::Array<juce::AudioProcessor*> getNodeProcessors (const NodeRow& row)
{
    juce::Array<juce::AudioProcessor*> result;

    // The snapshot holds a reference on every node while we look at them.
    const auto nodes = row.getRowNodes();

    for (auto* node : nodes)
        if (auto* processor = node->getProcessor())
            result.add (processor);

    return result;
}

juce::Array<FxModuleProcessor*> getFxModuleProcessors (ProcessorGraph::Node* const* firstNode, int count,
                                                       const juce::StringArray& typeIds)
{
    juce::Array<FxModuleProcessor*> result;

    if (firstNode == nullptr)
        return result;

    for (int i = 0; i < count; ++i)
    {
        auto* node = firstNode[i];

        if (node == nullptr)
            continue;

        auto* module = dynamic_cast<FxModuleProcessor*> (node->getProcessor());

        if (module == nullptr)
            continue;

        if (! typeIds.isEmpty() && ! typeIds.contains (module->getModuleTypeId(), false))
            continue;

        result.add (module);
    }

    return result;
}

juce::Array<FxModuleProcessor*> getFxModuleProcessors (const NodeRow& row, const juce::StringArray& typeIds)
{
    // This array's references end with the call, while the result holds plain pointers: the
    // modules stay valid only as long as something else keeps their nodes.
    const auto nodes = row.getRowNodes();
    return getFxModuleProcessors (nodes.begin(), nodes.size(), typeIds);
}

int indexOfNodeProcessor (const NodeRow& row, const juce::AudioProcessor* processor)
{
    const auto nodes = row.getRowNodes();

    for (int i = 0; i < nodes.size(); ++i)
        if (nodes.getUnchecked (i)->getProcessor() == processor)
            return i;

    return -1;
}

// Counts rows only, unlike indexOfNodeProcessor, which counts every node. In a parent holding
// module, row A, module, row B, the index of B is 1, not 3.
int indexOfRow (const NodeRow& parent, const NodeRow* row)
{
    int index = 0;

    for (int i = 0; i < parent.getNumNodes(); ++i)
    {
        if (auto* candidate = dynamic_cast<NodeRow*> (parent.getNodeProcessor (i)))
        {
            if (candidate == row)
                return index;

            ++index;
        }
    }

    return -1;
}

// Climbs to the outermost row first, so a disabled rack makes an enabled row count as bypassed.
// The test against the row itself stops endless recursion when a row names itself as its parent.
bool isBypassedInChain (const NodeRow& row)
{
    // A row's parent is the rack that holds it; the rack itself has none.
    if (auto* parent = row.getParentRow(); parent != nullptr && parent != &row && isBypassedInChain (*parent))
        return true;

    return ! row.isEnabled();
}

} // namespace Quorvex::FxRack
