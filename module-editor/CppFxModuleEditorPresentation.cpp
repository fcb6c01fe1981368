/*
 * Gives the bare widgets of a module editor their finished look, with look-and-feels, listeners,
 * value labels and lock buttons according to their kind. One pass over the widget list makes each
 * widget a child of the editor, then either presents it alone or sets it aside as a step of a
 * named custom element; the circular step sequencer is built from its collected steps at the end.
 * The widgets and slider labels must exist before this runs, and so must the lock look-and-feel
 * that initialiseHeaderControls makes, because the lock buttons merely borrow it.
 */
#include "module-editor/CppFxModuleEditor.h"

#include "module-editor/ButtonList.h"
#include "module-editor/CircularStepSequencer.h"
#include "module-host/CppFxModuleProcessor.h"

namespace Quorvex::FxRack
{

//==============================================================================
namespace
{
    /** A custom element's name and the elements that declared it (its steps). */
    struct CustomElement
    {
        juce::String name;
        juce::Array<ModuleUiElement*> elements;
    };

    /** The custom element of the name, added on first use: each declared name once, as a
        repeated name would build its component twice. */
    CustomElement& findOrAddCustom (std::vector<CustomElement>& customElements, const juce::String& name)
    {
        for (auto& custom : customElements)
            if (custom.name == name)
                return custom;

        // Growing the vector can move its items, so a returned reference is good only until the
        // next call that adds a name.
        customElements.push_back ({ name, {} });
        return customElements.back();
    }
} // namespace

void CppFxModuleEditor::initialiseCppModuleUiElementPresentation()
{
    std::vector<CustomElement> customElements;

    // Names declared by the module itself come first, so a custom element exists even when no
    // widget names it; its step list is then empty.
    for (const auto& name : moduleUiInfo.auxiliaryNames)
        if (name.isNotEmpty())
            findOrAddCustom (customElements, name);

    for (auto* widget : moduleUiElements)
    {
        auto* element = dynamic_cast<ModuleUiElement*> (widget);

        if (element == nullptr)
            continue;

        addAndMakeVisible (widget);
        const auto info = element->elementInfo;

        // A widget with a negative order stays a visible child but gets no look-and-feel, value
        // label or lock here.
        if (info.order < 0 || info.hidden)
            continue;

        if (info.hasAlternativeText)
        {
            findOrAddCustom (customElements, info.alternativeText).elements.add (element);
            continue;
        }

        if (presentElement (*widget, info))
            addLockButton (info);
    }

    for (auto& custom : customElements)
        if (custom.name == ModuleEditorIds::circularStepSequencer)
            presentStepSequencer (custom.elements);
}

// Picks the presenter by the declared kind and checks it against the real class of the widget.
// False means that nothing was presented, and the caller then makes no lock. An unknown kind is
// tried as a slider.
bool CppFxModuleEditor::presentElement (juce::Component& widget, const ModuleUiElementInfo& info)
{
    switch (info.widgetKind)
    {
        case ModuleUiElementInfo::WidgetKind::list:
            if (auto* box = dynamic_cast<ModuleComboBox*> (&widget))
            {
                presentList (*box, info);
                return true;
            }

            return false;

        case ModuleUiElementInfo::WidgetKind::toggle:
            if (auto* button = dynamic_cast<ModuleThreadSafeButton*> (&widget))
            {
                presentToggle (*button, info);
                return true;
            }

            return false;

        case ModuleUiElementInfo::WidgetKind::plain:
        default:
            if (auto* slider = dynamic_cast<ModuleThreadSafeSlider*> (&widget))
            {
                presentSlider (*slider, info);
                return true;
            }

            return false;
    }
}

void CppFxModuleEditor::presentList (ModuleComboBox& box, const ModuleUiElementInfo& info)
{
    box.addListener (this);
    const auto type = info.hasStyleKey ? info.styleKey : juce::String ("list");

    if (type == "list")
    {
        box.setLookAndFeel (elementLookAndFeels.add (new ListLAF (info, categoryStyle)));
    }
    else if (type == "buttonListVertical")
    {
        // The combo box stays alive, though hidden, because the button list refers to it. The new
        // map entry makes getComponentForParameter return the list that is on screen.
        box.setVisible (false);
        auto* list = presentationComponents.add (new ButtonListVertical (box, categoryStyle));
        addAndMakeVisible (list);
        componentsByParameterId[info.id] = list;
    }
}

void CppFxModuleEditor::presentToggle (ModuleThreadSafeButton& button, const ModuleUiElementInfo& info)
{
    juce::Component::SafePointer<CppFxModuleEditor> safeThis (this);
    button.setLookAndFeel (elementLookAndFeels.add (new ToggleLAF (info, categoryStyle)));
    button.addListener (this);
    button.onMomentaryStateChange = [safeThis] (ModuleThreadSafeButton& pressed) {
        if (safeThis != nullptr)
        {
            applyModuleUiElementValueToParameter (safeThis->processor, pressed);
            safeThis->repaint();
        }
    };
}

void CppFxModuleEditor::presentSlider (ModuleThreadSafeSlider& slider, const ModuleUiElementInfo& info)
{
    slider.setLookAndFeel (elementLookAndFeels.add (new SliderLAF (info, categoryStyle)));
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // Angles are in radians clockwise from the top: the knob turns from about 223 to 498 degrees,
    // a sweep of some 275 degrees, with its middle almost straight up (6.3 against 6.28 for a full
    // turn), and stops at both ends.
    slider.setRotaryParameters (3.9f, 8.7f, true);
    slider.setScrollWheelEnabled (false);
    slider.addListener (this);
    auto* moduleLabel = dynamic_cast<ModuleSliderLabel*> (getSliderLabel (info));

    if (info.styleKey.contains ("valueBox"))
    {
        // The null entry keeps valueLabels in step with valueLabelNames, which gets one name per
        // slider below; code that walks valueLabels has to test for null.
        valueLabels.add (nullptr);

        if (moduleLabel != nullptr)
            addAndMakeVisible (moduleLabel);
    }
    else
    {
        addValueLabel (slider, moduleLabel);
    }

    valueLabelNames.add (info.label);
}

void CppFxModuleEditor::addValueLabel (ModuleThreadSafeSlider& slider, ModuleSliderLabel* moduleLabel)
{
    // Invisible until the mouse is over the slider; each change of its visibility repaints
    // the editor, whose captions give way to it.
    juce::Component::SafePointer<CppFxModuleEditor> safeThis (this);
    auto* valueLabel = valueLabels.add (new KT::DisappearingSliderLabel (slider, 0, true));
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
        // A clone is handed over, so the two labels do not share one translator.
        if (auto* translator = moduleLabel->getTranslator())
            valueLabel->setTranslator (translator->clone());

        valueLabel->unit = moduleLabel->unit;
        valueLabel->unitMargin = 0.1f;
        valueLabel->repaint();
    }

    addAndMakeVisible (valueLabel);
}

void CppFxModuleEditor::addLockButton (const ModuleUiElementInfo& info)
{
    auto* lock = elementLockButtons.add (new KT::ThreadSafeButton (info.name + "_Lock"));
    // Button and id are linked both ways; emplace keeps the first button if an id comes twice.
    lockButtonParameterIds[lock] = info.id;
    lockButtonsByParameterId.emplace (info.id, lock);
    // Added hidden: updateLockButtonsVisibility shows it while the header lock is on and its
    // widget is visible.
    addChildComponent (lock);
    lock->setClickingTogglesState (true);
    lock->setToggleState (false, juce::dontSendNotification);
    addSavedStateUiComponent (processor, *lock);
    lock->setLookAndFeel (lockButtonLookAndFeel.get());
}

void CppFxModuleEditor::presentStepSequencer (const juce::Array<ModuleUiElement*>& stepElements)
{
    juce::Array<CircularStepSequencer::StepSource> steps;

    for (auto* element : stepElements)
        steps.add ({ dynamic_cast<juce::Component*> (element), element->elementInfo });

    auto* cppNode = dynamic_cast<CppFxModuleProcessor*> (&processor);
    circularStepSequencer = std::make_unique<CircularStepSequencer> (
        categoryStyle, cppNode != nullptr ? cppNode->getStepMeterProcessor() : nullptr, steps);
    addAndMakeVisible (*circularStepSequencer);

    // One lock covers all the steps, which were set aside before addLockButton could give them
    // their own; randomizeModuleParameters reads it.
    circularStepSequencerLockButton = std::make_unique<KT::ThreadSafeButton> ("Circular Step Sequencer Lock");
    addChildComponent (*circularStepSequencerLockButton);
    circularStepSequencerLockButton->setClickingTogglesState (true);
    circularStepSequencerLockButton->setToggleState (false, juce::dontSendNotification);
    addSavedStateUiComponent (processor, *circularStepSequencerLockButton);
    circularStepSequencerLockButton->setLookAndFeel (lockButtonLookAndFeel.get());
}

} // namespace Quorvex::FxRack
