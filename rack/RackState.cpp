// The rack's state tree ("rackProcessorSaveTree"): the built-in rack definition and the
// content of the rack's presets. The rows and their module nodes are rebuilt from it on
// the message thread.

#include "core/Identifiers.h"
#include "core/TreeStreams.h"
#include "macros/InOutGainManager.h"
#include "macros/OversamplingManager.h"
#include "module-host/FxModuleProcessorWrapper.h"
#include "rack/Processor.h"
#include "rack/Wrapper.h"
#include "rack/properties/ProductPropertiesCarryOver.h"

namespace Quorvex::FxRack
{

namespace
{
    namespace RackIds = Ids::Rack;
    namespace StateIds = Ids::State;
}

//==============================================================================
juce::ValueTree Processor::getStateInformation()
{
    juce::ValueTree root (RackIds::rackProcessorSaveTree);
    getStateInformation (root);
    return root;
}

// Fills the caller's tree in place. Named children are reused if they exist, but rows are
// appended, so a root passed in should not hold rows yet.
void Processor::getStateInformation (juce::ValueTree root)
{
    auto fxRack = root.getOrCreateChildWithName (RackIds::fxRack, nullptr);
    // Created ahead of its use further down, which in a fresh tree puts it between fxRack and
    // nubboProperties.
    root.getOrCreateChildWithName (RackIds::macroSettings, nullptr);
    auto properties = root.getOrCreateChildWithName (StateIds::nubboProperties, nullptr);

    const auto currentPreset = presets.getCurrentPresetFile();
    properties.setProperty (StateIds::currentlySelectedPreset, currentPreset.getFullPathName(), nullptr);
    properties.setProperty (StateIds::currentlySelectedPresetModified, presets.getCurrentPresetWasModified(), nullptr);

    if (oversamplingManager != nullptr)
        oversamplingManager->writeState (properties);

    ThePellisk::writeProductPropertiesCarryOver (root, currentPreset);

    for (auto* row : getRows())
    {
        juce::ValueTree rackNode (RackIds::rackNode);
        row->getStateInformation (rackNode);
        fxRack.appendChild (rackNode, nullptr);
    }

    auto macroSettings = root.getOrCreateChildWithName (RackIds::macroSettings, nullptr);

    // The loop runs over a copy of the pointer list, so a change to the list while a macro is
    // written cannot disturb the iteration. The copy does not keep the macros alive.
    for (auto* macro : juce::Array<MacroParameter*> (parameterManager.macros))
    {
        if (macro == nullptr)
            continue;

        auto entry = macroSettings.getOrCreateChildWithName (macro->getParameterID(), nullptr);
        macro->writeToValueTree (entry);
    }

    parameterManager.getMacroUiState().saveState (macroSettings);

    // An invalid canvas tree adds no child, so a state without a canvas differs from one with an
    // empty canvas.
    if (const auto canvas = parameterManager.getCanvasState().createCanvasStateTree(); canvas.isValid())
        root.getOrCreateChildWithName (RackIds::canvasState, nullptr).copyPropertiesAndChildrenFrom (canvas, nullptr);

    auto gains = root.getOrCreateChildWithName (RackIds::inOutGainManager, nullptr);
    gains.setProperty (RackIds::linked, (bool) inOutGainManager->linkValue.getValue(), nullptr);
    GainMacroParameter::saveMacroValue (gains, inOutGainManager->inputGainMacro);
    GainMacroParameter::saveMacroValue (gains, inOutGainManager->outputGainMacro);

    if (gainReductionManager != nullptr)
        gainReductionManager->writeExclusions (root);
}

void Processor::getStateInformation (juce::MemoryBlock& destData)
{
    // The tree is appended to the block, so without this reset anything the caller left in it
    // would come before the state.
    destData.reset();
    appendTreeToBlock (getStateInformation(), destData);
}

void Processor::setStateInformation (const void* data, int sizeInBytes)
{
    // Bytes that fail the check give an invalid tree, which still goes through the whole restore:
    // it has no fxRack child, so the old rows are removed and one new row is added.
    setStateInformation (readTreeFromUntrustedBytes (data, sizeInBytes));
}

//==============================================================================
void Processor::setStateInformation (juce::ValueTree state)
{
    // A thread that holds the message manager lock passes as well. Any other call returns before
    // anything is restored, and the captured tree shares its data with the caller's, so changes
    // made to it in the meantime show up in what is applied.
    if (! juce::MessageManager::getInstance()->currentThreadHasLockedMessageManager())
    {
        // The rack may be deleted on the host's thread meanwhile, even while the state is
        // being applied: the token tells, under its lock, whether the rack is still there.
        juce::MessageManager::callAsync ([token = lifeToken, self = this, state] {
            const std::lock_guard<std::mutex> lock (token->mutex);

            if (token->alive)
                self->setStateInformation (state);
        });
        return;
    }

    // Stays set while rows, mappings and gains come in one by one, and is cleared just before the
    // single update that takes in all the new nodes.
    loading = true;

    const auto properties = state.getChildWithName (StateIds::nubboProperties);
    restoreCurrentPreset (properties);

    // Before the rows exist, and once more when their mappings are back (below).
    if (oversamplingManager != nullptr)
        oversamplingManager->restoreState (properties);

    const auto fxRack = state.getChildWithName (RackIds::fxRack);
    removeAllRows();

    if (fxRack.isValid())
    {
        // Each row is appended at the current end, which keeps the saved order.
        for (const auto& rackNode : fxRack)
            if (auto* row = addRow (getNumRows()))
                row->setStateInformation (rackNode);

        // The macro editor's view state follows the tree that holds the rows; a tree
        // without rows leaves it as it was.
        parameterManager.getMacroUiState().restoreState (
            state.getChildWithName (RackIds::macroSettings).getChildWithName (RackIds::uiState));
    }
    else
    {
        // Reached only when the fxRack child is missing. One that exists but is empty adds no row
        // at all.
        addRow (0);
    }

    // The callback holds state and properties by reference, so it must have run by the time this
    // function returns.
    parameterManager.restoreParameterMappings (state, *this, [this, &state, &properties] {
        restoreMacroDefaults();

        if (oversamplingManager != nullptr)
            oversamplingManager->restoreState (properties);

        if (gainReductionManager != nullptr)
            gainReductionManager->readExclusions (state);
    });

    restoreGainMacros (state);

    loading = false;
    updateAfterNodesChanged (prepared.load());

    // Listeners hear of the restore once the rows are rebuilt and loading is off, so they can
    // match the tree to the nodes it produced.
    rackListeners.call ([&state] (Listener& l) { l.stateRestored (state); });

    for (auto* row : getRows())
        row->updateParallelGain();
}

void Processor::restoreCurrentPreset (const juce::ValueTree& properties)
{
    // Without the nubboProperties child the path comes out as an empty string and the modified
    // flag as false.
    presets.restoreCurrentPreset (properties.getProperty (StateIds::currentlySelectedPreset).toString(),
                                  (bool) properties.getProperty (StateIds::currentlySelectedPresetModified, false));
}

void Processor::restoreMacroDefaults()
{
    // A preset starts every macro from its default.
    if (! presets.isApplyingPresetNow())
        return;

    for (auto* macro : parameterManager.macros)
    {
        if (macro == nullptr)
            continue;

        // A parameter that was never added to a processor has the index -1 and no host to notify,
        // so its value is set directly.
        if (macro->getParameterIndex() >= 0)
            macro->setValueNotifyingHost (macro->getDefaultValue());
        else
            macro->setValue (macro->getDefaultValue());
    }
}

void Processor::restoreGainMacros (const juce::ValueTree& state)
{
    inOutGainManager->restoreGainMacros (state.getChildWithName (RackIds::inOutGainManager));
}

} // namespace Quorvex::FxRack
