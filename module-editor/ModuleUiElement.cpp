#include "module-editor/ModuleUiElement.h"

#include <cmath>

namespace Quorvex::FxRack
{

namespace
{
    /** A translucent cover over a widget that a macro or an automation slot drives. */
    class MappingOverlay : public juce::Component
    {
    public:
        explicit MappingOverlay (juce::Colour c) : colour (c)
        {
            setInterceptsMouseClicks (false, false);
        }

        void paint (juce::Graphics& g) override
        {
            g.setColour (colour.withAlpha (0.35f));
            g.drawRect (getLocalBounds(), 2);
        }

    private:
        juce::Colour colour;
    };

    void attachOverlay (ModuleUiElement& element)
    {
        auto* widget = dynamic_cast<juce::Component*> (&element);

        if (widget == nullptr || element.overlay == nullptr)
            return;

        // Attached later on the message thread: the widget may be inside a paint call.
        juce::Component::SafePointer<juce::Component> safeWidget (widget);
        juce::Component::SafePointer<juce::Component> safeOverlay (element.overlay.get());

        juce::MessageManager::callAsync ([safeWidget, safeOverlay]
        {
            if (safeWidget != nullptr && safeOverlay != nullptr)
            {
                safeWidget->addAndMakeVisible (safeOverlay.getComponent());
                safeOverlay->setBounds (safeWidget->getLocalBounds());
            }
        });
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

    void setSliderValue (juce::Slider& slider, double v)
    {
        slider.setValue (slider.proportionOfLengthToValue (juce::jlimit (0.0, 1.0, v)), juce::sendNotificationSync);
    }
}

void ModuleUiElement::updateAssignedToMacroOverlay()
{
    overlay = macroMark.set ? std::make_unique<MappingOverlay> (juce::Colours::orange) : nullptr;
    attachOverlay (*this);
}

void ModuleUiElement::updateMappedToAutomationOverlay()
{
    overlay = automationMark.set ? std::make_unique<MappingOverlay> (juce::Colours::skyblue) : nullptr;
    attachOverlay (*this);
}

void ModuleUiElement::setUiValue (double newValue)
{
    for (auto& callback : valueCallbacks)
        if (callback != nullptr)
            callback (newValue);
}

//==============================================================================
ModuleUiElement* FxModuleEditor::findUiElement (const juce::String& parameterId) const
{
    for (auto* child : getChildren())
        if (auto* element = dynamic_cast<ModuleUiElement*> (child); element != nullptr && child->getName() == parameterId)
            return element;

    return nullptr;
}

void FxModuleEditor::setEnableMark (int index, ModuleEnableMark::Kind kind)
{
    if (auto* mark = getModuleEnableMark())
        mark->setMark (index, kind);
}

void FxModuleEditor::clearAllMappingMarks()
{
    setEnableMark (-1, ModuleEnableMark::Kind::macro);

    for (auto* child : getChildren())
        if (auto* element = dynamic_cast<ModuleUiElement*> (child))
            clearMarks (*element);
}

void FxModuleEditor::clearMappingMarks (const juce::String& parameterId)
{
    if (auto* element = findUiElement (parameterId))
        clearMarks (*element);

    if (isModuleEnableParameterId (parameterId))
        setEnableMark (-1, ModuleEnableMark::Kind::macro);
}

void FxModuleEditor::showAssignedToMacro (const juce::String& parameterId, int macroIndex)
{
    if (auto* element = findUiElement (parameterId))
    {
        element->macroMark = { true, macroIndex };
        element->updateAssignedToMacroOverlay();
    }

    if (isModuleEnableParameterId (parameterId))
        setEnableMark (macroIndex, ModuleEnableMark::Kind::macro);
}

void FxModuleEditor::showParameterValue (const juce::String& parameterId, double v)
{
    auto* element = findUiElement (parameterId);

    if (element == nullptr)
        return;

    auto* widget = dynamic_cast<juce::Component*> (element);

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

    element->setUiValue (v);

    if (widget != nullptr)
        widget->repaint();

    for (auto& refresh : element->valueRefreshCallbacks)
        if (refresh != nullptr)
            refresh();
}

//==============================================================================
void ModuleEnableMark::setMark (int newIndex, Kind newKind)
{
    if (index == newIndex && kind == newKind)
        return;

    index = newIndex;
    kind = newKind;

    const bool shown = index >= 0;
    setVisible (shown);
    setInterceptsMouseClicks (shown, shown);
    repaint();
}

} // namespace Quorvex::FxRack
