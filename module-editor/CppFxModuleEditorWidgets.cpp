/*
 * Creates the widgets for a module's parameters and finds them again later. Each ranged parameter
 * gets a slot, and the slot number indexes the values, the widgets, their labels and their names
 * alike, so a slot without a widget still takes a null entry in the lists. Lookups use maps filled
 * during the build, or walk the lists and skip the null entries. The build sets the parameters'
 * current values on the widgets without notifying listeners, and starts listening at the very end.
 * releaseLookAndFeels has to run while the widgets and their look-and-feels both still exist.
 */
#include "module-editor/CppFxModuleEditor.h"

#include "module-editor/ButtonList.h"

#include <cmath>

namespace Quorvex::FxRack
{

//==============================================================================
ModuleUiElementInfo CppFxModuleEditor::findModuleUiElement (const juce::Array<ModuleUiElementInfo>& elements,
                                                            const juce::String& text)
{
    // The first record whose name or label fits wins, whether it is marked valid or not.
    for (const auto& element : elements)
        if (element.name == text || element.label == text)
            return element;

    // No match gives a record marked invalid with a range of 0 to 1, so callers test isValid; an
    // empty list leads straight here.
    ModuleUiElementInfo missing;
    missing.isValid = false;
    missing.parameterIndex = -1;
    missing.rangeStart = 0.0;
    missing.rangeEnd = 1.0;
    return missing;
}

juce::String CppFxModuleEditor::cleanChoiceText (const juce::String& choice)
{
    auto text = choice;

    // Drops just the leading n: n1/4 becomes 1/4.
    if (text.startsWithIgnoreCase ("n1/"))
        text = text.substring (1);

    // Name_Low_Pass loses its prefix here and its other underscore below, giving Low Pass.
    if (text.startsWithIgnoreCase ("Name_"))
        text = text.fromFirstOccurrenceOf ("Name_", false, true);

    return text.replace ("_", " ").trim();
}

//==============================================================================
void CppFxModuleEditor::initialiseModuleUiElements()
{
    auto& audioProcessor = processor.getAudioProcessor();
    const auto parameters = audioProcessor.getParameters();

    // The maps hold bare pointers to the widgets, so all of these are emptied together; a leftover
    // entry would point to a widget of the previous build.
    moduleUiElements.clear();
    moduleUiElementLabels.clear();
    elementsByParameterId.clear();
    elementsByLabel.clear();
    componentsByParameterId.clear();
    sliderLabels.clear();
    parameterNames.clear();
    slotOfParameterIndex.clear();
    slotParameters.clear();

    for (auto* parameter : parameters)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        // For a ranged, a plain and a ranged parameter this gives 0, -1, 1; the -1 tells
        // parameterValueChanged to ignore that index.
        slotOfParameterIndex.add (ranged != nullptr ? slotParameters.size() : -1);

        if (ranged != nullptr)
            slotParameters.add (ranged);
    }

    numParameterSlots = slotParameters.size();
    // A fixed array, as atomics cannot be moved the way a growing vector would need. At least one
    // item is made even when there are no ranged parameters.
    parameterSlots = std::make_unique<ParameterSlot[]> ((size_t) juce::jmax (1, numParameterSlots));

    for (int slot = 0; slot < numParameterSlots; ++slot)
    {
        auto* parameter = slotParameters.getUnchecked (slot);
        const auto value = parameter->getValue();
        parameterSlots[(size_t) slot].value = value;
        parameterSlots[(size_t) slot].dirty = false;

        const auto id = parameter->getParameterID();
        ModuleUiElementInfo info;
        auto found = false;

        for (const auto& element : moduleUiInfo.elements)
        {
            if (element.id == id)
            {
                info = element;
                found = true;
                break;
            }
        }

        if (! found)
            info = findModuleUiElement ({}, {});

        if (! (info.isValid && info.visible && ! info.hidden))
        {
            // The three lists grow by one on each path through the loop; a missing entry would
            // shift the later slots onto the wrong widgets.
            moduleUiElements.add (nullptr);
            moduleUiElementLabels.add (nullptr);
            parameterNames.add ("-unused-");
            continue;
        }

        juce::Component* widget = nullptr;
        ModuleSliderLabel* label = nullptr;

        switch (info.widgetKind)
        {
            case ModuleUiElementInfo::WidgetKind::list:
            {
                auto* box = new ModuleComboBox (info);
                box->addListener (this);

                // Item ids start at 1 because a combo box reserves 0 for no selection.
                for (int i = 0; i < info.choices.size(); ++i)
                    box->addItem (cleanChoiceText (info.choices[i]), i + 1);

                if (box->getNumItems() > 0)
                {
                    const auto v = juce::jlimit (0.0f, 1.0f, value);
                    // With five choices and v = 0.5 this is 4 * 0.5 = 2, the third item, whose id
                    // is 3.
                    const auto index = juce::jlimit (0, box->getNumItems() - 1,
                                                     (int) std::nearbyint ((float) (box->getNumItems() - 1) * v));
                    box->setSelectedId (index + 1, juce::dontSendNotification);
                }

                widget = box;
                moduleUiElements.add (box);
                moduleUiElementLabels.add (nullptr);
                break;
            }

            case ModuleUiElementInfo::WidgetKind::toggle:
            {
                auto* button = new ModuleThreadSafeButton (info);
                button->updateHoldOnlyMomentaryRender();
                button->setToggleState (value > 0.5f, juce::dontSendNotification);
                button->addListener (this);
                juce::Component::SafePointer<CppFxModuleEditor> safeThis (this);
                button->onMomentaryStateChange = [safeThis] (ModuleThreadSafeButton& b) {
                    if (safeThis != nullptr)
                    {
                        applyModuleUiElementValueToParameter (safeThis->processor, b);
                        safeThis->repaint();
                    }
                };
                widget = button;
                moduleUiElements.add (button);
                moduleUiElementLabels.add (nullptr);
                break;
            }

            case ModuleUiElementInfo::WidgetKind::plain:
            default:
            {
                auto* slider = new ModuleThreadSafeSlider (info);
                // The skew set below puts the centre value at half travel: for 0 to 100 with a
                // centre of 25, log 0.5 / log 0.25 is 0.5, and 0.25 to the power of 0.5 is 0.5.
                slider->setRange (info.rangeStart, info.rangeEnd, info.step);

                // A mid-point outside the open range would make no skew (a logarithm of zero
                // or less): the slider then stays linear.
                if (info.hasSkewCentre && info.skewCentre > info.rangeStart && info.skewCentre < info.rangeEnd)
                    slider->setSkewFactor (
                        std::log (0.5)
                        / std::log ((info.skewCentre - info.rangeStart) / (info.rangeEnd - info.rangeStart)));

                slider->addListener (this);
                slider->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
                // A double click, or a single click with Alt held, returns to the default.
                slider->setDoubleClickReturnValue (true, info.defaultValue, juce::ModifierKeys::altModifier);
                slider->setValue (parameter->convertFrom0to1 (value), juce::dontSendNotification);
                widget = slider;
                moduleUiElements.add (slider);

                label = new ModuleSliderLabel (*slider, info);

                if (info.unit != "note")
                {
                    label->unit = info.unit;
                    label->unitMargin = info.unit.isNotEmpty() ? 0.05f : 0.0f;
                    label->repaint();
                }
                else
                {
                    label->setTranslator (std::make_unique<KT::SliderLabel::NoteLabelTranslator>());
                }

                moduleUiElementLabels.add (label);
                sliderLabels.add (label);
                break;
            }
        }

        // The widget is drawn from a cached image, so a change that it does not notice itself
        // needs a repaint() to show; applyReportedParameterValues makes that call.
        widget->setBufferedToImage (true);
        parameterNames.add (info.label);

        if (auto* element = dynamic_cast<ModuleUiElement*> (widget); element != nullptr && id.isNotEmpty())
        {
            // If two elements share a label, the later one replaces the earlier in
            // elementsByLabel. componentsByParameterId starts with the widget itself, and
            // presentList may put a button list there later.
            elementsByParameterId[id] = element;
            elementsByLabel[info.label] = element;
            componentsByParameterId[id] = widget;
            element->setUiValue (value);
        }

        if (label != nullptr)
            label->setBufferedToImage (true);
    }

    // This has to stay last: once reports come in, possibly on another thread,
    // parameterValueChanged reads the slot tables built above.
    listenToParameters();
}

void CppFxModuleEditor::releaseLookAndFeels()
{
    // A component does not own its look-and-feel, and JUCE requires that none still uses one when
    // it is deleted. Null entries fail the cast and are skipped.
    for (auto* widget : moduleUiElements)
        if (dynamic_cast<ModuleUiElement*> (widget) != nullptr)
            widget->setLookAndFeel (nullptr);

    for (auto* label : sliderLabels)
        label->setLookAndFeel (nullptr);
}

//==============================================================================
ModuleUiElement* CppFxModuleEditor::findUiElement (const juce::String& parameterId) const
{
    for (auto* widget : moduleUiElements)
        if (auto* element = dynamic_cast<ModuleUiElement*> (widget);
            element != nullptr && element->elementInfo.id == parameterId)
            return element;

    return nullptr;
}

juce::Array<ModuleUiElement*> CppFxModuleEditor::getUiElements() const
{
    // The result has no null entries, so an index into it is not a slot number.
    juce::Array<ModuleUiElement*> elements;

    for (auto* widget : moduleUiElements)
        if (auto* element = dynamic_cast<ModuleUiElement*> (widget))
            elements.add (element);

    return elements;
}

// Gives the control itself, even where a button list is shown for it; getComponentForParameter
// gives the list in that case.
juce::Component* CppFxModuleEditor::getModuleUiElementComponent (const juce::String& parameterId) const
{
    const auto it = elementsByParameterId.find (parameterId);
    return it != elementsByParameterId.end() ? dynamic_cast<juce::Component*> (it->second) : nullptr;
}

juce::Component* CppFxModuleEditor::getComponentForParameter (const juce::String& parameterId) const
{
    const auto it = componentsByParameterId.find (parameterId);
    return it != componentsByParameterId.end() ? it->second : getModuleUiElementComponent (parameterId);
}

juce::Component* CppFxModuleEditor::getSliderLabel (const ModuleUiElementInfo& info) const
{
    // By parameter id only: a record's index into this list (which has no gaps) would name
    // another parameter's label.
    for (auto* component : sliderLabels)
        if (auto* label = dynamic_cast<ModuleSliderLabel*> (component);
            label != nullptr && label->elementInfo.id == info.id)
            return label;

    return nullptr;
}

KT::DisappearingSliderLabel* CppFxModuleEditor::findValueLabel (const juce::Component* slider) const
{
    if (slider == nullptr)
        return nullptr;

    for (auto* label : valueLabels)
        if (label != nullptr && &label->getSlider() == slider)
            return label;

    return nullptr;
}

void CppFxModuleEditor::updateValueLabelsVisibility()
{
    for (auto* label : valueLabels)
        if (label != nullptr)
            label->setVisible (label->getSlider().isVisible());

    // Labels that were not added to the editor are left alone: presentSlider adds just those of
    // the valueBox style.
    for (auto* component : sliderLabels)
        if (auto* label = dynamic_cast<ModuleSliderLabel*> (component);
            label != nullptr && label->getParentComponent() == this)
            label->setVisible (label->getSlider().isVisible());
}

juce::Array<CppFxModuleEditor::ModuleUiElementEntry> CppFxModuleEditor::getModuleUiElementsInLayoutOrder() const
{
    juce::Array<ModuleUiElementEntry> entries;

    for (auto* widget : moduleUiElements)
        if (auto* element = dynamic_cast<ModuleUiElement*> (widget))
            entries.add ({ widget, element->elementInfo });

    // Valid records come first, then lower orders; equal orders keep their slot order, which
    // std::sort would not promise. Orders 3, 1, 3 in slots 0, 1, 2 come out as slots 1, 0, 2.
    std::stable_sort (entries.begin(), entries.end(),
                      [] (const ModuleUiElementEntry& a, const ModuleUiElementEntry& b) {
                          if (a.info.isValid != b.info.isValid)
                              return a.info.isValid;

                          return a.info.order < b.info.order;
                      });

    return entries;
}

ButtonListBase* CppFxModuleEditor::findButtonListFor (juce::Component* comboBox) const
{
    // Addresses are compared, so a null argument matches nothing.
    for (auto* component : presentationComponents)
        if (auto* list = dynamic_cast<ButtonListBase*> (component); list != nullptr && &list->comboBox == comboBox)
            return list;

    return nullptr;
}

} // namespace Quorvex::FxRack
