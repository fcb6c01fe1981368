#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace Quorvex::FxRack
{

class FxModuleProcessor;

/** The marks that show, in an open module editor, which module parameters a macro drives.
    Everything here runs on the message thread and does nothing without an open editor. */

/**
    What an open module editor shows of the macro mappings of its module's parameters. The
    module editor implements it; the functions below reach it as the active editor of a
    module node. Every member runs on the message thread.
*/
class MappingMarksView
{
public:
    virtual ~MappingMarksView() = default;

    /** Clears every mark: those of the parameter widgets and the header's enable mark. */
    virtual void clearAllMappingMarks() = 0;

    /** Clears the marks of the widget that shows the parameter (and, for the module's
        enable switch, the header's mark). */
    virtual void clearMappingMarks (const juce::String& parameterId) = 0;

    /** Marks the parameter's widget (and, for the enable switch, the header) as driven by
        the macro with the given index. */
    virtual void showAssignedToMacro (const juce::String& parameterId, int macroIndex) = 0;

    /** Brings the parameter's widget to a normalised value (0 to 1). */
    virtual void showParameterValue (const juce::String& parameterId, double normalisedValue) = 0;
};

/** Whether a parameter id names a module's enable switch: "device/enabled", or any id
    ending with "/enabled". */
bool isModuleEnableParameterId (const juce::String& parameterId);

/** Clears every mark in the module's open editor. */
void clearModuleEditorMappingMarks (FxModuleProcessor* module);

/** Clears the marks of one module parameter (its widget, and the header mark for the
    enable switch). */
void clearModuleParameterMappingProperties (juce::RangedAudioParameter* parameter, juce::AudioProcessor* owner);

/** Marks a module parameter as driven by the macro with the given index. */
void setModuleParameterAssignedToMacro (juce::RangedAudioParameter* parameter, juce::AudioProcessor* owner,
                                        int macroIndex);

/** Brings the parameter's widget to the parameter's current value. */
void syncCppModuleUiParameterValue (juce::RangedAudioParameter* parameter, juce::AudioProcessor* owner);

} // namespace Quorvex::FxRack
