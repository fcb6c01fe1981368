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
            fxNode.appendChild (module->writeStateTree(), nullptr);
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
                module->readStateTree (fxNode.getChildWithName (Ids::Rack::fxNodeParams));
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
        juce::MessageManager::callAsync ([weakThis = juce::WeakReference<Processor> (this), state]
        {
            if (auto* self = weakThis.get())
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
