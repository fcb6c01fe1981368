#pragma once

#include "macros/BypassParameter.h"
#include "macros/CanvasStateInterface.h"
#include "macros/MacroParameter.h"
#include "macros/MacroParametersUiState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace NubPresetMenu
{
class Presets;
}

namespace Quorvex::FxRack
{

class RackContext;
class FxModuleProcessor;

/** "MacroParameter_" and the index in at least two digits. */
juce::String makeMacroParameterId (int index);

/**
    The rack's keeper of what lies between the host's parameter list and the rack's own
    parameters: the 64 macros, the canvas state the macros look themselves up in, the
    bypass parameter, and the macro mappings of the rack's rows and module nodes.

    It creates the macros but hands them over: the first restore of a rack state deletes
    the macros nothing is assigned to and gives the others, in index order, to the
    plug-in processor, which owns them from then on. Those are the host's macros for the
    rest of the plug-in's life.

    Everything here runs on the message thread.
*/
class ParameterManager : public MacroParameter::TypeListener
{
public:
    /** The macros become parameters of the owner processor (the plug-in); the canvas
        state is the one the plug-in's factory made (see CanvasStateInterface::create). */
    ParameterManager (juce::AudioProcessor& ownerProcessor, RackContext& rack,
                      std::unique_ptr<CanvasStateInterface> canvasState);
    ~ParameterManager() override;

    RackContext& getRack() noexcept { return rack; }
    juce::AudioProcessor& getOwnerProcessor() noexcept { return ownerProcessor; }
    CanvasStateInterface& getCanvasState() noexcept { return *canvasState; }
    const CanvasStateInterface& getCanvasState() const noexcept { return *canvasState; }

    /** The look of the parameter-mapping popup menus, which the manager owns for its
        whole life. No menu of the product's canvas is given it. */
    juce::LookAndFeel& getMappingPopupLookAndFeel() noexcept { return *mappingPopupLookAndFeel; }

    /** The macro editor's view state ("UIState"), which the rack's state carries. */
    MacroParametersUi::State& getMacroUiState() noexcept { return macroUiState; }
    const MacroParametersUi::State& getMacroUiState() const noexcept { return macroUiState; }

    /** Whether a macro of the list drives the parameter. Message thread. */
    bool isAssignedToAnyMacro (const juce::RangedAudioParameter* parameter) const;

    /** The macro with this parameter id in the list, or null. */
    MacroParameter* findMacro (const juce::String& parameterId) const;

    //==============================================================================
    /** Turns a rack state into live macro settings and mappings (the rack's state setter
        calls it after rebuilding the rows); afterMappings runs once the mappings are in
        place. The first call fixes the macros the host sees. The tree gains a
        "MacroSettings" child with one child per macro when they are missing. */
    void restoreParameterMappings (juce::ValueTree state, RackContext& rack,
                                   const std::function<void()>& afterMappings);

    /** Removes every mapping of one parameter of the given processor and clears its marks. */
    void removeParameterMappings (juce::RangedAudioParameter* parameter, juce::AudioProcessor* owner);

    /** Removes the mappings of every parameter of a module node and clears its editor's marks. */
    void removeModuleMappings (FxModuleProcessor* module);

    /** Writes the mappings of the processor's parameters into tree / "PARAMS": the macro
        names, and for every assigned parameter its PARAM with "macroParameter" and the
        assignment's mapping keys. */
    void writeParameterMappings (juce::ValueTree tree, juce::AudioProcessor& processor) const;

    //==============================================================================
    void macroTypeChanged (MacroParameter*, int) override { markPresetModified(); }
    void macroSettingsChanged (MacroParameter*) override { markPresetModified(); }
    void macroAssignmentsChanged (MacroParameter*) override { markPresetModified(); }
    void macroNamesChanged (MacroParameter*) override { markPresetModified(); }

    //==============================================================================
    std::atomic<bool> restoringMappings { false };
    std::atomic<bool> macrosRegistered { false };

    /** The rack's macros in index order; from the first restore on only the ones in use. */
    juce::Array<MacroParameter*> macros;

    /** The plug-in's bypass parameter (owned by the plug-in processor), or null. */
    BypassParameter* bypassParameter = nullptr;

private:
    void markPresetModified();
    void restoreMacroSettings (juce::ValueTree& state);
    void restoreMappings (const juce::ValueTree& state);
    void registerMacrosWithHost();
    void restoreGainReductionParameter();

    juce::AudioProcessor& ownerProcessor;
    RackContext& rack;
    juce::WeakReference<NubPresetMenu::Presets> presets;
    std::unique_ptr<CanvasStateInterface> canvasState;
    MacroParametersUi::State macroUiState; // starts from a fresh "UIState" tree

    // Made after the canvas state and before the macros; goes before the canvas state.
    std::unique_ptr<juce::LookAndFeel> mappingPopupLookAndFeel;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterManager)
    JUCE_DECLARE_NON_COPYABLE (ParameterManager)
};

} // namespace Quorvex::FxRack
