// A row's part of the rack state: one "RackNode" per row, holding "FxNodes" (the row's
// settings and one "FxNode" per node, in chain order) and "NonModuleParams" (the
// mappings of the row's own parameters).

#include "core/TreeStreams.h"
#include "rack/Processor.h"
#include "rack/ProcessorRow.h"

#include "core/Identifiers.h"
#include "core/ModuleCatalogue.h"
#include "macros/RowParameters.h"
#include "module-host/CppFxModuleProcessor.h"
#include "module-host/FxModuleProcessor.h"

namespace Quorvex::FxRack
{

namespace
{
    /** The type id a saved node names: a legacy id becomes the current one when that is
        a catalogue module; an id of blanks counts as none. */
    juce::String readTypeId (const juce::ValueTree& fxNode)
    {
        const auto id = normaliseModuleTypeId (fxNode.getProperty (Ids::Rack::fxNodeType).toString());
        // Trimming serves only the blank test; any other id is returned untrimmed.
        return id.trim().isEmpty() ? juce::String() : id;
    }
}

//==============================================================================
void ProcessorRow::getStateInformation (juce::MemoryBlock& destData)
{
    appendTreeToBlock (getStateInformation(), destData);
}

void ProcessorRow::setStateInformation (const void* data, int sizeInBytes)
{
    setStateInformation (readTreeFromBytes (data, sizeInBytes));
}

juce::ValueTree ProcessorRow::getStateInformation()
{
    juce::ValueTree rackNode (Ids::Rack::rackNode);
    getStateInformation (rackNode);
    return rackNode;
}

// A ValueTree is a handle to shared data, so the caller's tree is filled although it is passed by
// value. Pass one whose FxNodes holds no nodes yet: the loop below appends, and filling a tree
// twice would list each node twice.
void ProcessorRow::getStateInformation (juce::ValueTree rackNode)
{
    auto fxNodes = rackNode.getOrCreateChildWithName (Ids::Rack::fxNodes, nullptr);

    fxNodes.setProperty (Ids::Rack::connectionFlow, connectionFlow, nullptr);

    if (enabledParameter != nullptr)
        fxNodes.setProperty (Ids::Rack::nodeEnabled, (double) enabledParameter->getValue(), nullptr);

    if (mixParameter != nullptr)
    {
        fxNodes.setProperty (Ids::Rack::nodeMix, (double) mixParameter->getValue(), nullptr);
        fxNodes.setProperty (Ids::Rack::processingAtZeroMixDisabled, mixParameter->processingAtZeroMixDisabled.load(),
                             nullptr);
    }

    if (name.isNotEmpty())
        fxNodes.setProperty (Ids::Rack::nodeName, name, nullptr);

    // The walk runs over a copy taken under the node list lock, so a removal on another thread
    // cannot disturb it, and the copy's references keep the nodes alive.
    for (auto* node : getRowNodes())
    {
        auto* processor = node->getProcessor();

        if (processor == nullptr)
            continue;

        juce::ValueTree fxNode (Ids::Rack::fxNode);

        if (auto* module = dynamic_cast<FxModuleProcessor*> (processor))
            fxNode.setProperty (Ids::Rack::fxNodeType, module->getModuleTypeId(), nullptr);
        else
            fxNode.setProperty (Ids::Rack::fxNodeType, getModuleTypeIdForName (processor->getName()), nullptr);

        juce::MemoryBlock block;
        processor->getStateInformation (block);

        juce::ValueTree fxNodeParams (Ids::Rack::fxNodeParams);

        // Only the contents of the processor's state are kept; the type of its root is replaced by
        // that of fxNodeParams.
        if (const auto state = readTreeFromBytes (block.getData(), (int) block.getSize()); state.isValid())
            fxNodeParams.copyPropertiesAndChildrenFrom (state, nullptr);

        // Mappings are written after the copy above, which first clears its target and would wipe
        // them.
        if (rack != nullptr)
            rack->getParameterManager().writeParameterMappings (fxNodeParams, *processor);

        fxNode.appendChild (fxNodeParams, nullptr);
        fxNodes.appendChild (fxNode, nullptr);
    }

    auto nonModuleParams = rackNode.getOrCreateChildWithName (Ids::Rack::nonModuleParams, nullptr);

    if (rack != nullptr)
        rack->getParameterManager().writeParameterMappings (nonModuleParams, *this);
}

void ProcessorRow::setStateInformation (juce::ValueTree rackNode)
{
    // While this is set, updateAfterNodesChanged returns at once, so the removals and inserts
    // below do not each rewire the row.
    loading = true;

    const auto fxNodes = rackNode.getChildWithName (Ids::Rack::fxNodes);

    const auto setWithGesture = [] (juce::AudioProcessorParameter& parameter, float value) {
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (value);
        parameter.endChangeGesture();
    };

    if (enabledParameter != nullptr)
    {
        // The switch is saved as a number and read as a bool: 0.0 gives 0, any other number 1.
        // Without the property the row counts as enabled, set without a gesture or a notification
        // to the host.
        if (fxNodes.hasProperty (Ids::Rack::nodeEnabled))
            setWithGesture (*enabledParameter, (bool) fxNodes.getProperty (Ids::Rack::nodeEnabled) ? 1.0f : 0.0f);
        else
            enabledParameter->setValue (1.0f);
    }

    if (mixParameter != nullptr)
    {
        if (fxNodes.hasProperty (Ids::Rack::nodeMix))
            setWithGesture (*mixParameter, (float) (double) fxNodes.getProperty (Ids::Rack::nodeMix));
        else
            mixParameter->setValue (1.0f);

        mixParameter->processingAtZeroMixDisabled =
            (bool) fxNodes.getProperty (Ids::Rack::processingAtZeroMixDisabled, false);
    }

    setRowName (fxNodes.getProperty (Ids::Rack::nodeName).toString());

    // Without an FxNodes child the row keeps its present nodes and flow, although the switch and
    // mix have by now gone to 1 and the name has been set from empty text.
    if (fxNodes.isValid())
    {
        connectionFlow = fxNodes.getProperty (Ids::Rack::connectionFlow, 0);

        struct Entry
        {
            juce::String typeId;
            juce::ValueTree fxNode;
        };
        std::vector<Entry> entries;

        // Children with a blank or missing type id are skipped, and the rest keep their saved
        // order.
        for (const auto& child : fxNodes)
            if (auto id = readTypeId (child); id.isNotEmpty())
                entries.push_back ({ id, child });

        // The old nodes go through the same clean-up as any removal, so that listeners
        // and mappings let go of them; on the message thread they leave the graph at once.
        removeAllNodes (false);

        for (const auto& entry : entries)
        {
            // Each node goes to the end of the chain as it then stands, so one that cannot be made
            // leaves no gap: if the second of three fails, the third lands at index 1.
            auto node = insertFxNode (entry.typeId, getNumNodes());

            if (node == nullptr || node->getProcessor() == nullptr)
                continue;

            // Gives the contents a module state root again, undoing the change of type made on
            // saving. A node saved without parameters gets an empty tree, so it is still handed a
            // state.
            juce::ValueTree state (Ids::ModuleState::nubboParamTree);

            if (const auto params = entry.fxNode.getChildWithName (Ids::Rack::fxNodeParams); params.isValid())
                state.copyPropertiesAndChildrenFrom (params, nullptr);

            // A module node takes the tree as it is; it would read the same tree back from bytes.
            if (auto* module = dynamic_cast<CppFxModuleProcessor*> (node->getProcessor()))
            {
                module->setStateTree (state);
                continue;
            }

            juce::MemoryBlock block;
            appendTreeToBlock (state, block);
            node->getProcessor()->setStateInformation (block.getData(), (int) block.getSize());
        }
    }

    // Must be cleared before the next call, which would otherwise return without wiring the new
    // chain or updating latency and tail.
    loading = false;
    updateAfterNodesChanged (true);
    // The removals above ran with notify off, so the callbacks are told here, once the new chain
    // is complete and wired.
    notifyNodesChanged();
}

} // namespace Quorvex::FxRack
