/*
 * Builds the switchers that show and hide a module's optional widgets according to the value of
 * one controlling element. For each visible element with visibility groups, the names in its
 * groups are resolved to components, and a switcher is made around the element's parameter and its
 * button, slider or combo box. The switcher is applied once on the spot and refreshed again from a
 * posted message, after which lock buttons and value labels follow the new visibility. The element
 * records, the backend and the widgets must exist before this runs.
 */
#include "module-editor/CppFxModuleEditor.h"

#include "module-editor/OptUiElementSwitcher.h"

namespace Quorvex::FxRack
{

//==============================================================================
void CppFxModuleEditor::initialiseOptUiElementSwitchers()
{
    optUiElementSwitchers.clear();
    const auto elements = moduleUiInfo.elements;

    // Tries the name or label first, then the full id, then the last part of the id. Null means
    // that the name is empty, NONE or unknown, or that there is no backend.
    const auto resolve = [&elements, this] (const juce::String& name) -> juce::Component* {
        if (name.isEmpty() || name == "NONE")
            return nullptr;

        auto record = findModuleUiElement (elements, name);

        if (! record.isValid)
        {
            for (const auto& e : elements)
                if (e.id == name)
                {
                    record = e;
                    break;
                }
        }

        if (! record.isValid)
        {
            for (const auto& e : elements)
            {
                // With an id such as filter/cutoff, the plain name cutoff matches here; an id
                // without a slash is compared whole.
                if (e.isValid
                    && (e.name == name || e.label == name || e.id.fromLastOccurrenceOf ("/", false, false) == name))
                {
                    record = e;
                    break;
                }
            }
        }

        return record.isValid && backend != nullptr ? backend->getComponentForParameter (record.id) : nullptr;
    };

    for (const auto& e : elements)
    {
        if (! e.visible || ! e.hasVisibilityGroups)
            continue;

        juce::Array<juce::Array<juce::Component*>> groups;

        for (const auto& names : e.visibilityGroups)
        {
            juce::Array<juce::Component*> group;

            // An unresolved name is added as null, so the other entries keep their positions in
            // the group.
            for (const auto& name : names)
                group.add (resolve (name));

            groups.add (group);
        }

        auto* parameter = e.id.isNotEmpty() ? processor.getParameterById (e.id) : nullptr;
        auto* widget = backend != nullptr ? backend->getModuleUiElementComponent (e.id) : nullptr;

        if (parameter == nullptr || widget == nullptr)
            continue;

        KT::OptUiElementSwitcher* made = nullptr;

        if (auto* button = dynamic_cast<juce::ToggleButton*> (widget))
            made = new KT::OptUiElementSwitcher (parameter, button, nullptr, nullptr, groups);
        else if (auto* slider = dynamic_cast<juce::Slider*> (widget))
            made = new KT::OptUiElementSwitcher (parameter, nullptr, slider, nullptr, groups);
        else if (auto* box = dynamic_cast<juce::ComboBox*> (widget))
            made = new KT::OptUiElementSwitcher (parameter, nullptr, nullptr, box, groups);

        if (made != nullptr)
        {
            made->applyValue (made->getWidgetValue());
            optUiElementSwitchers.add (made);
        }

        // The posted refresh holds weak references to both: it does nothing once either is gone.
        juce::WeakReference<CppFxModuleEditor> weakThis (this);
        juce::WeakReference<KT::OptUiElementSwitcher> weakSwitcher (optUiElementSwitchers.getLast());
        juce::MessageManager::callAsync ([weakThis, weakSwitcher] {
            auto* editor = weakThis.get();
            auto* switcher = weakSwitcher.get();

            if (editor == nullptr || switcher == nullptr)
                return;

            // The switchers go first: the two updates below read the visibility that they set.
            switcher->handleAsyncUpdate();
            editor->updateLockButtonsVisibility();

            // The switchers show and hide only the widgets their lists name; a knob's value
            // label goes with its knob, or it would stay behind on the empty place.
            editor->updateValueLabelsVisibility();
            editor->repaint();
        });
    }
}

} // namespace Quorvex::FxRack
