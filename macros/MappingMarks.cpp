#include "macros/MappingMarks.h"

#include "modules/host/FxModuleProcessor.h"
#include "module-editor/ModuleUiElement.h"

namespace Quorvex::FxRack
{

namespace
{
    FxModuleEditor* openEditorOf (juce::AudioProcessor* owner)
    {
        if (owner == nullptr || dynamic_cast<FxModuleProcessor*> (owner) == nullptr)
            return nullptr;

        return dynamic_cast<FxModuleEditor*> (owner->getActiveEditor());
    }

    void clearMarks (ModuleUiElement& element)
    {
        element.automationMark = {};
        element.overlay.reset();
        element.updateMappedToAutomationOverlay();

        element.macroMark = {};
        element.overlay.reset();
        element.updateAssignedToMacroOverlay();
    }

    void setEnableMark (FxModuleEditor& editor, int index, ModuleEnableMark::Kind kind)
    {
        if (auto* mark = editor.getModuleEnableMark())
            mark->setMark (index, kind);
    }

    void setSliderValue (juce::Slider& slider, double v)
    {
        slider.setValue (slider.proportionOfLengthToValue (juce::jlimit (0.0, 1.0, v)), juce::sendNotificationSync);
    }
}

bool isModuleEnableParameterId (const juce::String& parameterId)
{
    return parameterId == "device/enabled" || parameterId.endsWith ("/enabled");
}

void forEachModuleUiElementOfParameter (juce::RangedAudioParameter* parameter, juce::AudioProcessor* owner,
                                        const std::function<void (ModuleUiElement&)>& function)
{
    if (parameter == nullptr || function == nullptr)
        return;

    auto* editor = openEditorOf (owner);

    if (editor == nullptr)
        return;

    const auto id = parameter->getParameterID();

    for (auto* child : editor->getChildren())
    {
        if (auto* element = dynamic_cast<ModuleUiElement*> (child); element != nullptr && child->getName() == id)
        {
            function (*element);
            return;
        }
    }
}

void forModuleEnableParameter (juce::RangedAudioParameter* parameter, juce::AudioProcessor* owner,
                               const std::function<void (FxModuleEditor&)>& function)
{
    if (parameter == nullptr || ! isModuleEnableParameterId (parameter->getParameterID()) || function == nullptr)
        return;

    if (auto* editor = openEditorOf (owner))
        function (*editor);
}

void clearModuleEditorMappingMarks (FxModuleProcessor* module)
{
    if (module == nullptr)
        return;

    auto* editor = openEditorOf (&module->getAudioProcessor());

    if (editor == nullptr)
        return;

    setEnableMark (*editor, -1, ModuleEnableMark::Kind::macro);

    for (auto* child : editor->getChildren())
        if (auto* element = dynamic_cast<ModuleUiElement*> (child))
            clearMarks (*element);
}

void clearModuleParameterMappingProperties (juce::RangedAudioParameter* parameter, juce::AudioProcessor* owner)
{
    forEachModuleUiElementOfParameter (parameter, owner, [] (ModuleUiElement& element) { clearMarks (element); });
    forModuleEnableParameter (parameter, owner, [] (FxModuleEditor& editor)
    {
        setEnableMark (editor, -1, ModuleEnableMark::Kind::macro);
    });
}

void setModuleParameterAssignedToMacro (juce::RangedAudioParameter* parameter, juce::AudioProcessor* owner, int macroIndex)
{
    forEachModuleUiElementOfParameter (parameter, owner, [macroIndex] (ModuleUiElement& element)
    {
        element.macroMark = { true, macroIndex };
        element.updateAssignedToMacroOverlay();
    });

    forModuleEnableParameter (parameter, owner, [macroIndex] (FxModuleEditor& editor)
    {
        setEnableMark (editor, macroIndex, ModuleEnableMark::Kind::macro);
    });
}

void syncCppModuleUiParameterValue (juce::RangedAudioParameter* parameter, juce::AudioProcessor* owner)
{
    if (parameter == nullptr)
        return;

    const auto v = (double) parameter->getValue();

    forEachModuleUiElementOfParameter (parameter, owner, [v] (ModuleUiElement& element)
    {
        auto* widget = dynamic_cast<juce::Component*> (&element);

        if (auto* slider = dynamic_cast<juce::Slider*> (widget))
        {
            setSliderValue (*slider, v);
        }
        else if (auto* button = dynamic_cast<juce::Button*> (widget))
        {
            button->setToggleState (v > 0.5, juce::sendNotificationSync);
        }
        else if (auto* combo = dynamic_cast<juce::ComboBox*> (widget))
        {
            const auto last = juce::jmax (combo->getNumItems(), 1) - 1;
            const auto index = juce::jlimit (0, last, (int) std::nearbyint (v * last));
            combo->setSelectedId (combo->getItemId (index), juce::sendNotificationSync);
        }

        element.setUiValue (v);

        if (widget != nullptr)
            widget->repaint();

        for (auto& refresh : element.valueRefreshCallbacks)
            if (refresh != nullptr)
                refresh();
    });
}

} // namespace Quorvex::FxRack
