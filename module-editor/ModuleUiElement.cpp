#include "module-editor/ModuleUiElement.h"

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
