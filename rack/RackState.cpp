// The rack's state tree ("rackProcessorSaveTree") and each row's part of it ("RackNode").
// The rows and their module nodes are rebuilt from the tree on the message thread.

#include "rack/Processor.h"
#include "shell/core/TreeStreams.h"

#include "modules/host/FxModuleProcessor.h"
#include "macros/RowParameters.h"
#include "shell/core/Identifiers.h"

namespace Quorvex::FxRack
{

namespace
{
    const juce::Identifier rackProcessorSaveTree { "rackProcessorSaveTree" };

    /** A copy of a tree's properties and children under another type: a node's own state
        ("NubboParamTree") is kept in the rack state as "FxNodeParams". */
    juce::ValueTree withType (const juce::ValueTree& source, const juce::Identifier& type)
    {
        if (! source.isValid())
            return {};

        juce::ValueTree copy (type);
        copy.copyPropertiesAndChildrenFrom (source, nullptr);
        return copy;
    }
}

//==============================================================================
juce::ValueTree ProcessorRow::getStateInformation()
{
    juce::ValueTree rackNode (Ids::Rack::rackNode);
    juce::ValueTree fxNodes (Ids::Rack::fxNodes);

    fxNodes.setProperty (Ids::Rack::connectionFlow, connectionFlow, nullptr);
    fxNodes.setProperty (Ids::Rack::nodeEnabled, isEnabled() ? 1.0 : 0.0, nullptr);

    if (name.isNotEmpty())
        fxNodes.setProperty (Ids::Rack::nodeName, name, nullptr);

    for (int i = 0; i < getNumNodes(); ++i)
    {
        if (auto* module = dynamic_cast<FxModuleProcessor*> (getNodeProcessor (i)))
        {
            juce::ValueTree fxNode (Ids::Rack::fxNode);
            fxNode.setProperty (Ids::Rack::fxNodeType, module->getModuleTypeId(), nullptr);
            fxNode.appendChild (withType (module->getStateTree(), Ids::Rack::fxNodeParams), nullptr);
            fxNodes.appendChild (fxNode, nullptr);
        }
    }

    rackNode.appendChild (fxNodes, nullptr);
    rackNode.appendChild (juce::ValueTree (Ids::Rack::nonModuleParams), nullptr);
    return rackNode;
}

void ProcessorRow::setStateInformation (juce::ValueTree state)
{
    const auto fxNodes = state.getChildWithName (Ids::Rack::fxNodes);

    if (! fxNodes.isValid())
        return;

    loading = true;
    removeAllNodes();

    connectionFlow = fxNodes.getProperty (Ids::Rack::connectionFlow, 0);
    name = fxNodes.getProperty (Ids::Rack::nodeName).toString();

    if (auto* enabled = getEnabledParameter())
        enabled->setValueNotifyingHost ((double) fxNodes.getProperty (Ids::Rack::nodeEnabled, 1.0) > 0.5 ? 1.0f : 0.0f);

    for (const auto& fxNode : fxNodes)
    {
        if (! fxNode.hasType (Ids::Rack::fxNode))
            continue;

        if (auto* processor = appendFxNode (fxNode.getProperty (Ids::Rack::fxNodeType).toString()))
            if (auto* module = dynamic_cast<FxModuleProcessor*> (processor))
                module->setStateTree (withType (fxNode.getChildWithName (Ids::Rack::fxNodeParams), Ids::ModuleState::nubboParamTree));
    }

    loading = false;
}

//==============================================================================
juce::ValueTree Processor::getStateInformation()
{
    juce::ValueTree root (rackProcessorSaveTree);
    juce::ValueTree fxRack (Ids::Rack::fxRack);

    for (int i = 0; i < getNumRows(); ++i)
        if (auto* row = getRow (i))
            fxRack.appendChild (row->getStateInformation(), nullptr);

    root.appendChild (fxRack, nullptr);
    return root;
}

void Processor::setStateInformation (juce::ValueTree state)
{
    if (! state.hasType (rackProcessorSaveTree))
        return;

    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        // The rack may be deleted on the host's thread meanwhile, even while the state is
        // being applied: the token tells, under its lock, whether the rack is still there.
        juce::MessageManager::callAsync ([token = lifeToken, self = this, state]
        {
            const std::lock_guard<std::mutex> lock (token->mutex);

            if (token->alive)
                self->setStateInformation (state);
        });
        return;
    }

    loading = true;
    removeAllRows();

    for (const auto& rackNode : state.getChildWithName (Ids::Rack::fxRack))
        if (auto* row = insertRow (getNumRows()))
            row->setStateInformation (rackNode);

    loading = false;
}

} // namespace Quorvex::FxRack
