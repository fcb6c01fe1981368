#pragma once

#include "module-editor/ModuleUiElement.h"
#include "module-editor/look-and-feels/ModuleLookAndFeels.h"

namespace Quorvex::FxRack
{

/** A button of a button list: named after its combo-box item. */
class ButtonListButton : public KT::ThreadSafeButton
{
public:
    ButtonListButton (const juce::String& text, ModuleComboBox& box) : KT::ThreadSafeButton (text), comboBox (&box)
    {
        setButtonText (text);
    }

    ModuleComboBox* comboBox;
};

/**
    Shows a list parameter as one toggle per choice, of which the button of the selected
    item is on. The combo box stays the holder of the value: a click becomes a combo-box
    selection, and every change of the box or of its element's value shows on the buttons.
    Must be destroyed while its combo box exists. Message thread only.
*/
class ButtonListBase : public juce::Component,
                       public juce::ComboBox::Listener,
                       public juce::Button::Listener,
                       public ModuleUiElement::Listener
{
public:
    ButtonListBase (ModuleComboBox& box, const ModuleCategoryStyle& style);
    ~ButtonListBase() override;

    void resized() override;
    void comboBoxChanged (juce::ComboBox*) override;
    void buttonClicked (juce::Button*) override;
    void moduleUiElementValueChanged (double) override;
    void moduleUiElementOverlayChanged (ModuleUiElement&, juce::Component* overlay) override;

    ModuleComboBox& comboBox;
    ButtonListBaseLAF lookAndFeel;
    juce::OwnedArray<ButtonListButton> buttons;
    ModuleUiElement* moduleUiElement = nullptr;
    juce::Component* overlay = nullptr;

private:
    void initialiseButtonList();
    JUCE_DECLARE_WEAK_REFERENCEABLE (ButtonListBase)
};

/** The buttons in a column, keeping the proportions of the off-state icon. */
class ButtonListVertical : public ButtonListBase
{
public:
    using ButtonListBase::ButtonListBase;
    void resized() override;
};

} // namespace Quorvex::FxRack
