/*
 * Adapts the editor's back-end interface to CppFxModuleEditor: calls for setup, layout queries and
 * parameter changes are forwarded to the editor the back end was built with. Changes made in a
 * widget go the other way, from the slider, button or combo box callback through one helper into
 * the processor's parameter. Lookups that start from an arbitrary component first resolve it to
 * the module UI element it stands for, so that a drop on an overlay or a list button reaches the
 * right parameter.
 */
#include "module-editor/ButtonList.h"
#include "module-editor/CppFxModuleEditor.h"

namespace Quorvex::FxRack
{

//==============================================================================
class CppFxModuleEditor::CppBackend : public EditorBackend
{
public:
    explicit CppBackend (CppFxModuleEditor& e) : editor (e) {}

    void initialiseModuleUiElements() override { editor.initialiseModuleUiElements(); }

    void initialiseModuleUiElementPresentation() override
    {
        editor.initialiseCppModuleUiElementPresentation();
        editor.initialiseOptUiElementSwitchers();
    }

    juce::Array<ModuleUiElementEntry> getModuleUiElementsInLayoutOrder() override
    {
        return editor.getModuleUiElementsInLayoutOrder();
    }

    juce::Component* getModuleUiElementComponent (const juce::String& parameterId) override
    {
        return editor.getModuleUiElementComponent (parameterId);
    }

    juce::Component* getComponentForParameter (const juce::String& parameterId) override
    {
        return editor.getComponentForParameter (parameterId);
    }

    juce::Component* getSliderLabel (const ModuleUiElementInfo& info) override { return editor.getSliderLabel (info); }

    void releaseLookAndFeels() override { editor.releaseLookAndFeels(); }

    void parameterValueChanged (int parameterIndex, float newValue) override
    {
        editor.parameterValueChanged (parameterIndex, newValue);
    }

    void handleAsyncUpdate() override { editor.applyReportedParameterValues(); }

    void sliderValueChanged (juce::Slider* slider) override { applyValueOf (slider); }
    void buttonClicked (juce::Button* button) override { applyValueOf (button); }
    void comboBoxChanged (juce::ComboBox* comboBox) override { applyValueOf (comboBox); }

    juce::String getParameterIdForComponent (juce::Component* component) override
    {
        if (auto* element = resolveModuleUiElement (component))
            return element->elementInfo.id;

        return {};
    }

    void setDragAndDropTargetActive (juce::Component* component, bool active) override
    {
        if (auto* element = resolveModuleUiElement (component))
            element->setDragAndDropTargetActive (active);
    }

    void setOnlyDragAndDropTarget (juce::Component* component) override
    {
        auto* target = resolveModuleUiElement (component);

        // The target is resolved once and compared by identity, so a single pass clears the old
        // highlight and sets the new one. A null or unrelated component resolves to null, which
        // matches no element and so clears them all.
        for (auto* widget : editor.moduleUiElements)
            if (auto* element = dynamic_cast<ModuleUiElement*> (widget))
                element->setDragAndDropTargetActive (element == target);
    }

    void spareOperation() override {}
    bool spareQuery() override { return false; }

private:
    /** Widgets that are not module UI elements are not the back end's. */
    void applyValueOf (juce::Component* widget)
    {
        // A direct cast, without resolveModuleUiElement: an overlay or list button is not mapped
        // to its element here.
        if (auto* element = dynamic_cast<ModuleUiElement*> (widget))
            applyModuleUiElementValueToParameter (editor.processor, *element);
    }

    // Not owned; the editor must outlive this back end.
    CppFxModuleEditor& editor;
};

//==============================================================================
ModuleUiElement* CppFxModuleEditor::resolveModuleUiElement (juce::Component* component)
{
    if (component == nullptr)
        return nullptr;

    if (auto* element = dynamic_cast<ModuleUiElement*> (component))
        return element;

    if (auto* overlay = dynamic_cast<ModuleUiElementOverlay*> (component))
        return &overlay->element;

    if (auto* list = dynamic_cast<ButtonListBase*> (component))
        return &list->comboBox;

    // A button without a combo box has no element to stand for and falls through to null.
    if (auto* button = dynamic_cast<ButtonListButton*> (component); button != nullptr && button->comboBox != nullptr)
        return button->comboBox;

    return nullptr;
}

std::unique_ptr<CppFxModuleEditor::EditorBackend> CppFxModuleEditor::createCppBackend (CppFxModuleEditor& editor)
{
    return std::make_unique<CppFxModuleEditor::CppBackend> (editor);
}

} // namespace Quorvex::FxRack
