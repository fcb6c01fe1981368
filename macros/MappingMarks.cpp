/*
 * Passes mapping changes on to the module editor that is open, if there is one. Each call finds
 * the owner's active editor anew through openMarksOf and keeps no pointer to it, so an editor may
 * open or close between calls. Parameters are named to the editor by their id.
 */
#include "macros/MappingMarks.h"

#include "module-host/FxModuleProcessor.h"

namespace Quorvex::FxRack
{

namespace
{
    /** The marks of the owner's open editor, when the owner is a module node. */
    MappingMarksView* openMarksOf (juce::AudioProcessor* owner)
    {
        // Other processors can own a parameter too, such as a row's own processor; their editors
        // are not asked.
        if (owner == nullptr || dynamic_cast<FxModuleProcessor*> (owner) == nullptr)
            return nullptr;

        // The cast gives null both when no editor is open and when the open one shows no marks, so
        // callers need a single test.
        return dynamic_cast<MappingMarksView*> (owner->getActiveEditor());
    }
}

bool isModuleEnableParameterId (const juce::String& parameterId)
{
    // "filter/enabled" matches, a bare "enabled" without the slash does not.
    return parameterId == "device/enabled" || parameterId.endsWith ("/enabled");
}

void clearModuleEditorMappingMarks (FxModuleProcessor* module)
{
    if (module == nullptr)
        return;

    if (auto* marks = openMarksOf (&module->getAudioProcessor()))
        marks->clearAllMappingMarks();
}

void clearModuleParameterMappingProperties (juce::RangedAudioParameter* parameter, juce::AudioProcessor* owner)
{
    if (parameter == nullptr)
        return;

    if (auto* marks = openMarksOf (owner))
        marks->clearMappingMarks (parameter->getParameterID());
}

void setModuleParameterAssignedToMacro (juce::RangedAudioParameter* parameter, juce::AudioProcessor* owner,
                                        int macroIndex)
{
    if (parameter == nullptr)
        return;

    if (auto* marks = openMarksOf (owner))
        marks->showAssignedToMacro (parameter->getParameterID(), macroIndex);
}

void syncCppModuleUiParameterValue (juce::RangedAudioParameter* parameter, juce::AudioProcessor* owner)
{
    if (parameter == nullptr)
        return;

    if (auto* marks = openMarksOf (owner))
        marks->showParameterValue (parameter->getParameterID(), (double) parameter->getValue());
}

} // namespace Quorvex::FxRack
