#include "module-editor/CppFxModuleEditor.h"

#include "module-editor/ButtonList.h"
#include "module-editor/CircularStepSequencer.h"
#include "module-host/CppFxModuleProcessor.h"

namespace Quorvex::FxRack
{

//==============================================================================
void CppFxModuleEditor::initialiseCppModuleUiElementPresentation()
{
    struct CustomElement
    {
        juce::String name;
        juce::Array<ModuleUiElement*> elements;
    };

    // Each declared name once: a repeated name would build its component twice.
    std::vector<CustomElement> customElements;
    const auto findCustom = [&customElements] (const juce::String& name) -> CustomElement& {
        for (auto& c : customElements)
            if (c.name == name)
                return c;

        customElements.push_back ({ name, {} });
        return customElements.back();
    };

    for (const auto& name : moduleUiInfo.auxiliaryNames)
        if (name.isNotEmpty())
            findCustom (name);

    juce::Component::SafePointer<CppFxModuleEditor> safeThis (this);

    for (auto* widget : moduleUiElements)
    {
        auto* element = dynamic_cast<ModuleUiElement*> (widget);

        if (element == nullptr)
            continue;

        addAndMakeVisible (widget);
        const auto info = element->elementInfo;

        if (info.order < 0 || info.hidden)
            continue;

        if (info.hasAlternativeText)
        {
            findCustom (info.alternativeText).elements.add (element);
            continue;
        }

        auto presented = false;

        switch (info.widgetKind)
        {
            case ModuleUiElementInfo::WidgetKind::list:
            {
                auto* box = dynamic_cast<ModuleComboBox*> (widget);

                if (box == nullptr)
                    break;

                presented = true;
                box->addListener (this);
                const auto type = info.hasStyleKey ? info.styleKey : juce::String ("list");

                if (type == "list")
                {
                    box->setLookAndFeel (elementLookAndFeels.add (new ListLAF (info, categoryStyle)));
                }
                else if (type == "buttonListVertical")
                {
                    box->setVisible (false);
                    auto* list = presentationComponents.add (new ButtonListVertical (*box, categoryStyle));
                    addAndMakeVisible (list);
                    componentsByParameterId[info.id] = list;
                }

                break;
            }

            case ModuleUiElementInfo::WidgetKind::toggle:
            {
                auto* button = dynamic_cast<ModuleThreadSafeButton*> (widget);

                if (button == nullptr)
                    break;

                presented = true;
                button->setLookAndFeel (elementLookAndFeels.add (new ToggleLAF (info, categoryStyle)));
                button->addListener (this);
                button->onMomentaryStateChange = [safeThis] (ModuleThreadSafeButton& b) {
                    if (safeThis != nullptr)
                    {
                        applyModuleUiElementValueToParameter (safeThis->processor, b);
                        safeThis->repaint();
                    }
                };
                break;
            }

            case ModuleUiElementInfo::WidgetKind::plain:
            default:
            {
                auto* slider = dynamic_cast<ModuleThreadSafeSlider*> (widget);

                if (slider == nullptr)
                    break;

                presented = true;
                slider->setLookAndFeel (elementLookAndFeels.add (new SliderLAF (info, categoryStyle)));
                slider->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
                slider->setRotaryParameters (3.9f, 8.7f, true);
                slider->setScrollWheelEnabled (false);
                slider->addListener (this);
                auto* moduleLabel = dynamic_cast<ModuleSliderLabel*> (getSliderLabel (info));

                if (info.styleKey.contains ("valueBox"))
                {
                    valueLabels.add (nullptr);

                    if (moduleLabel != nullptr)
                        addAndMakeVisible (moduleLabel);
                }
                else
                {
                    // The value stays on screen under its slider; hovering it stands out.
                    auto* valueLabel = valueLabels.add (new KT::DisappearingSliderLabel (*slider, 0, true));
                    valueLabel->setRestsVisible (true);
                    valueLabel->onShown = [safeThis] {
                        if (safeThis != nullptr)
                            safeThis->repaint();
                    };
                    valueLabel->onFadedOut = [safeThis] {
                        if (safeThis != nullptr)
                            safeThis->repaint();
                    };

                    if (moduleLabel != nullptr)
                    {
                        if (auto* translator = moduleLabel->getTranslator())
                            valueLabel->setTranslator (translator->clone());

                        valueLabel->unit = moduleLabel->unit;
                        valueLabel->unitMargin = 0.1f;
                        valueLabel->repaint();
                    }

                    addAndMakeVisible (valueLabel);
                }

                valueLabelNames.add (info.label);
                break;
            }
        }

        if (! presented)
            continue;

        auto* lock = elementLockButtons.add (new KT::ThreadSafeButton (info.name + "_Lock"));
        lockButtonParameterIds[lock] = info.id;
        lockButtonsByParameterId.emplace (info.id, lock);
        addChildComponent (lock);
        lock->setClickingTogglesState (true);
        lock->setToggleState (false, juce::dontSendNotification);
        addSavedStateUiComponent (processor, *lock);
        lock->setLookAndFeel (lockButtonLookAndFeel.get());
    }

    for (auto& custom : customElements)
    {
        if (custom.name != ModuleEditorIds::circularStepSequencer)
            continue;

        juce::Array<CircularStepSequencer::StepSource> steps;

        for (auto* element : custom.elements)
            steps.add ({ dynamic_cast<juce::Component*> (element), element->elementInfo });

        auto* cppNode = dynamic_cast<CppFxModuleProcessor*> (&processor);
        circularStepSequencer = std::make_unique<CircularStepSequencer> (
            categoryStyle, cppNode != nullptr ? cppNode->getStepMeterProcessor() : nullptr, steps);
        addAndMakeVisible (*circularStepSequencer);

        circularStepSequencerLockButton = std::make_unique<KT::ThreadSafeButton> ("Circular Step Sequencer Lock");
        addChildComponent (*circularStepSequencerLockButton);
        circularStepSequencerLockButton->setClickingTogglesState (true);
        circularStepSequencerLockButton->setToggleState (false, juce::dontSendNotification);
        addSavedStateUiComponent (processor, *circularStepSequencerLockButton);
        circularStepSequencerLockButton->setLookAndFeel (lockButtonLookAndFeel.get());
    }
}

} // namespace Quorvex::FxRack
