#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>

namespace Quorvex::FxRack
{

class FxModuleProcessor;
class FxModuleEditor;
class ModuleUiElement;

/** The marks that show, in an open module editor, which module parameters a macro drives.
    Everything here runs on the message thread and does nothing without an open editor. */

/** Whether a parameter id names a module's enable switch: "device/enabled", or any id
    ending with "/enabled". */
bool isModuleEnableParameterId (const juce::String& parameterId);

/** Calls the function with the first widget of the owner's open editor that shows the
    parameter (its component name is the parameter's id). */
void forEachModuleUiElementOfParameter (juce::RangedAudioParameter* parameter, juce::AudioProcessor* owner,
                                        const std::function<void (ModuleUiElement&)>& function);

/** Calls the function with the owner's open editor when the parameter is the module's
    enable switch. */
void forModuleEnableParameter (juce::RangedAudioParameter* parameter, juce::AudioProcessor* owner,
                               const std::function<void (FxModuleEditor&)>& function);

/** Clears every mark in the module's open editor. */
void clearModuleEditorMappingMarks (FxModuleProcessor* module);

/** Clears the marks of one module parameter (its widget, and the header mark for the
    enable switch). */
void clearModuleParameterMappingProperties (juce::RangedAudioParameter* parameter, juce::AudioProcessor* owner);

/** Marks a module parameter as driven by the macro with the given index. */
void setModuleParameterAssignedToMacro (juce::RangedAudioParameter* parameter, juce::AudioProcessor* owner, int macroIndex);

/** Brings the parameter's widget to the parameter's current value. */
void syncCppModuleUiParameterValue (juce::RangedAudioParameter* parameter, juce::AudioProcessor* owner);

} // namespace Quorvex::FxRack
