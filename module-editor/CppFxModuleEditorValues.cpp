/*
 * Carries values both ways between the module's parameters and their widgets. Inbound,
 * parameterValueChanged may run on any thread, so it just stores the value in the parameter's slot
 * and raises flags; the update that follows on the message thread refreshes switchers, locks and
 * labels, with the timer catching what other threads left. applyReportedParameterValues moves the
 * flagged slots into the widgets. Outbound, widget callbacks go to the backend, and
 * applyModuleUiElementValueToParameter writes a widget's value to its parameter inside a gesture.
 */
#include "module-editor/CppFxModuleEditor.h"

#include "module-editor/OptUiElementSwitcher.h"

#include <cmath>

namespace Quorvex::FxRack
{

//==============================================================================
void CppFxModuleEditor::parameterValueChanged (int parameterIndex, float newValue)
{
    // The processor's index maps to the parameter's slot: the node's list also holds
    // parameters without a widget slot, so the two numberings differ.
    if (parameterIndex < 0 || parameterIndex >= slotOfParameterIndex.size())
        return;

    const auto slot = slotOfParameterIndex.getUnchecked (parameterIndex);

    if (slot < 0 || slot >= numParameterSlots)
        return;

    auto& entry = parameterSlots[(size_t) slot];
    const auto old = entry.value.load();

    // NaN is never equal to anything, so a NaN always counts as a change.
    if (old == newValue && ! std::isnan (old) && ! std::isnan (newValue))
        return;

    // The value is stored before the flags are raised: a reader that sees a flag finds this value
    // or a newer one.
    entry.value.exchange (newValue);
    entry.dirty.exchange (true);
    anyParameterDirty.store (true);

    // Posting a message takes a lock: only the message thread posts, every other thread
    // leaves the flag to the timer. (Asking the message manager takes a lock as well: the
    // thread is told by the id kept when the editor was built, on the message thread.)
    if (juce::Thread::getCurrentThreadId() == messageThreadId)
        triggerAsyncUpdate();
}

void CppFxModuleEditor::timerCallback()
{
    if (anyParameterDirty.load())
    {
        // The work is done here at once, so a message still pending would merely repeat it.
        cancelPendingUpdate();
        handleAsyncUpdate();
    }
}

void CppFxModuleEditor::handleAsyncUpdate()
{
    if (backend != nullptr)
        backend->handleAsyncUpdate();

    for (auto* switcher : optUiElementSwitchers)
        switcher->handleAsyncUpdate();

    // These two read the visibility that the switchers have just set.
    updateLockButtonsVisibility();
    updateValueLabelsVisibility();
    repaint();
}

void CppFxModuleEditor::applyReportedParameterValues()
{
    // Cleared before the walk, not after: a change that arrives during the loop raises it again
    // and is left for a later pass.
    anyParameterDirty.store (false);

    for (int slot = 0; slot < numParameterSlots; ++slot)
    {
        auto& entry = parameterSlots[(size_t) slot];

        // The slot's flag is taken down before its value is read, so a change in between is read
        // now and flagged once more, not lost. A slot without a widget gives up its flag here as
        // well.
        if (! entry.dirty.exchange (false))
            continue;

        const auto v = entry.value.load();
        auto* widget = moduleUiElements[slot];
        auto* element = dynamic_cast<ModuleUiElement*> (widget);

        if (element == nullptr)
            continue;

        if (auto* slider = dynamic_cast<juce::Slider*> (widget))
        {
            // A slider the user drags keeps following the mouse.
            if (slider->getThumbBeingDragged() < 0)
                slider->setValue (slotParameters.getUnchecked (slot)->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, v)),
                                  uiUpdateNotification);

            if (auto* label = dynamic_cast<KT::SliderLabel*> (moduleUiElementLabels[slot]))
                label->sliderValueChanged (slider);

            for (auto* valueLabel : valueLabels)
                if (valueLabel != nullptr && &valueLabel->getSlider() == slider)
                    valueLabel->sliderValueChanged (slider);

            element->setUiValue (v);
        }
        else if (auto* button = dynamic_cast<juce::Button*> (widget))
        {
            // A value of exactly 0.5 counts as off.
            button->setToggleState (v > 0.5f, uiUpdateNotification);
            element->setUiValue (button->getToggleState() ? 1.0 : 0.0);
        }
        else if (auto* box = dynamic_cast<juce::ComboBox*> (widget))
        {
            if (box->getNumItems() > 0)
            {
                // Five items and v = 0.6 give 4 * 0.6 = 2.4, so index 2; the clamps keep a value
                // outside 0 to 1 within the list.
                const auto index = juce::jlimit (
                    0, box->getNumItems() - 1,
                    (int) std::nearbyint ((float) (box->getNumItems() - 1) * juce::jlimit (0.0f, 1.0f, v)));
                box->setSelectedId (box->getItemId (index), uiUpdateNotification);
            }

            element->setUiValue (v);
        }

        widget->repaint();

        // The callbacks run last, when the widget already holds the new value.
        for (auto& sync : element->syncCallbacks)
            if (sync != nullptr)
                sync();
    }
}

void CppFxModuleEditor::applyModuleUiElementValueToParameter (FxModuleProcessor& node, ModuleUiElement& element)
{
    const auto& id = element.elementInfo.id;

    if (id.isEmpty())
        return;

    auto* parameter = node.getParameterById (id);

    if (parameter == nullptr)
        return;

    auto* widget = dynamic_cast<juce::Component*> (&element);
    // Starting from the parameter's own value means that a widget of another class changes
    // nothing.
    auto v = parameter->getValue();

    if (auto* slider = dynamic_cast<juce::Slider*> (widget))
        v = parameter->convertTo0to1 ((float) slider->getValue());
    else if (auto* button = dynamic_cast<juce::Button*> (widget))
        v = button->getToggleState() ? 1.0f : 0.0f;
    else if (auto* box = dynamic_cast<juce::ComboBox*> (widget))
        v = parameter->convertTo0to1 ((float) box->getSelectedItemIndex());

    const auto current = parameter->getValue();

    // An unchanged value opens no gesture, so the host gets no empty edit.
    if (v == current && ! std::isnan (v) && ! std::isnan (current))
        return;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (v);
    parameter->endChangeGesture();
    element.setUiValue (v);
}

void CppFxModuleEditor::sliderValueChanged (juce::Slider* slider)
{
    if (backend != nullptr)
        backend->sliderValueChanged (slider);

    repaint();
}

void CppFxModuleEditor::buttonClicked (juce::Button* button)
{
    if (backend != nullptr)
        backend->buttonClicked (button);

    repaint();
}

void CppFxModuleEditor::comboBoxChanged (juce::ComboBox* box)
{
    if (backend != nullptr)
        backend->comboBoxChanged (box);

    repaint();
}

} // namespace Quorvex::FxRack
