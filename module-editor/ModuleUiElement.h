#pragma once

#include "macros/MappingMarks.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace Quorvex::FxRack
{

/** The mix-in of every module editor widget that shows one module parameter. The
    widget's component name is the id of the parameter it shows.

    It carries the marks that tell the user a macro or an automation slot drives the
    parameter, with the overlay that shows them.
*/
class ModuleUiElement
{
public:
    virtual ~ModuleUiElement() = default;

    struct Mark
    {
        bool set = false;
        int index = -1;
    };

    Mark macroMark, automationMark;

    /** The overlay shown over the widget while a mark is set (null while none). */
    std::unique_ptr<juce::Component> overlay;

    /** Replaces the overlay by a macro overlay when the macro mark is set, else removes it. */
    virtual void updateAssignedToMacroOverlay();

    /** The same for the automation mark. */
    virtual void updateMappedToAutomationOverlay();

    /** Hands a new parameter value (0 to 1) to the value callbacks. */
    void setUiValue (double newValue);

    std::vector<std::function<void (double)>> valueCallbacks;
    std::vector<std::function<void()>> valueRefreshCallbacks;
};

//==============================================================================
/** The mark in a module editor's header that tells a macro or an automation slot drives
    the module's enable switch; shown only while its index is 0 or more. */
class ModuleEnableMark : public juce::Component
{
public:
    enum class Kind { macro, automation };

    int index = -1;
    Kind kind = Kind::macro;

    /** Stores the index and kind, shows the mark (and lets it take clicks) only for an
        index of 0 or more, and repaints; nothing when it already shows them. */
    void setMark (int newIndex, Kind newKind);
};

//==============================================================================
/** Base of a module node's editor: its child components hold the widgets of the module's
    parameters and the header's module-enable mark. It shows the macro mappings of the
    module's parameters as marks on them: a parameter's widget is the first child that is
    a ModuleUiElement named with the parameter's id. */
class FxModuleEditor : public juce::AudioProcessorEditor,
                       public MappingMarksView
{
public:
    using juce::AudioProcessorEditor::AudioProcessorEditor;

    /** The header's enable mark, or null when the editor shows none. */
    virtual ModuleEnableMark* getModuleEnableMark() { return nullptr; }

    /** The first child widget that shows the parameter, or null. */
    ModuleUiElement* findUiElement (const juce::String& parameterId) const;

    //==============================================================================
    void clearAllMappingMarks() override;
    void clearMappingMarks (const juce::String& parameterId) override;
    void showAssignedToMacro (const juce::String& parameterId, int macroIndex) override;
    void showParameterValue (const juce::String& parameterId, double normalisedValue) override;

private:
    void setEnableMark (int index, ModuleEnableMark::Kind kind);
};

} // namespace Quorvex::FxRack
