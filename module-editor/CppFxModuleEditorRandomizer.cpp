/*
 * Sets up the header's strength knob, randomize button and lock button, and shifts the module's
 * parameters by random amounts. A click collects the ids to leave alone from the lock buttons, the
 * step sequencer's lock and the rack's macro assignments, then moves the remaining ranged
 * parameters around their current values, scaled by the knob. The header lock button merely
 * decides whether the element locks are shown; a lock that is set keeps its parameter out of the
 * draw even while hidden.
 */
#include "module-editor/CppFxModuleEditor.h"

#include "macros/MacroParameter.h"
#include "macros/ParameterManager.h"
#include "macros/RackContext.h"
#include "module-editor/ButtonList.h"
#include "module-editor/CircularStepSequencer.h"
#include "module-editor/look-and-feels/EditorArt.h"

namespace Quorvex::FxRack
{

//==============================================================================
void CppFxModuleEditor::initialiseHeaderControls()
{
    using namespace EditorArt;

    randomizeStrengthLookAndFeel = std::make_unique<RoundedRotaryArcLAF> (
        drawableFromSvg (strengthRing), drawableFromSvg (strengthRing), 0, categoryStyle.colour1, categoryStyle.colour2,
        juce::Colour (0x00000000), true, false, nullptr);
    randomizeStrengthSlider.setComponentID ("moduleRandomizeAmount");
    randomizeStrengthSlider.setRange (0.0, 1.0, 0.01);
    // Half of the knob's travel ends at 0.2, which is also its start value, and a quarter at about
    // 0.04, which leaves fine control over small strengths.
    randomizeStrengthSlider.setSkewFactorFromMidPoint (0.2);
    randomizeStrengthSlider.setValue (0.2, juce::sendNotificationAsync);
    randomizeStrengthSlider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    randomizeStrengthSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    randomizeStrengthSlider.setLookAndFeel (randomizeStrengthLookAndFeel.get());
    addSavedStateUiComponent (processor, randomizeStrengthSlider);

    randomizeButtonLookAndFeel = std::make_unique<DrawableButtonLAF> (
        nullptr, drawableFromSvg (dieNormal), drawableFromSvg (dieOver), drawableFromSvg (dieOver), nullptr,
        drawableFromSvg (dieNormal), drawableFromSvg (dieOver), drawableFromSvg (dieOver));
    randomizeButton.setComponentID ("moduleRandomize");
    randomizeButton.setLookAndFeel (randomizeButtonLookAndFeel.get());
    // -1 asks randomizeModuleParameters to read the strength from the knob at the time of the
    // click.
    randomizeButton.onClick = [this] { randomizeModuleParameters (-1.0f); };

    // The element locks and the step sequencer's lock borrow this object too, so it has to exist
    // before they are made and stay alive as long as they use it.
    lockButtonLookAndFeel =
        std::make_unique<DrawableButtonLAF> (nullptr, drawableFromSvg (openPadlock (false, juce::Colour (0xff998d8d))),
                                             drawableFromSvg (openPadlock (true, juce::Colour (0xffccc4c4))),
                                             drawableFromSvg (openPadlock (true, juce::Colour (0xffe6e1e1))), nullptr,
                                             drawableFromSvg (closedPadlock (juce::Colour (0xfff50021))),
                                             drawableFromSvg (closedPadlock (juce::Colour (0xffa81a2d))),
                                             drawableFromSvg (closedPadlock (juce::Colour (0xff665a5a))));
    lockButton.setComponentID ("moduleRandomLock");
    lockButton.setClickingTogglesState (true);
    lockButton.setToggleState (false, juce::dontSendNotification);
    addSavedStateUiComponent (processor, lockButton);
    lockButton.setLookAndFeel (lockButtonLookAndFeel.get());
    lockButton.onClick = [this] { updateLockButtonsVisibility(); };
}

//==============================================================================
void CppFxModuleEditor::updateLockButtonsVisibility()
{
    const auto locked = lockButton.getToggleState();

    for (auto* button : elementLockButtons)
    {
        const auto id = lockButtonParameterIds[button];
        auto* target = backend != nullptr ? backend->getComponentForParameter (id) : nullptr;

        if (target == nullptr)
            continue;

        // A combo box shown as a button list is itself hidden; without the swap its lock could
        // never appear.
        if (auto* list = findButtonListFor (target))
            target = list;

        button->setVisible (locked && target->isVisible());
    }
}

void CppFxModuleEditor::randomizeModuleParameters (float strength)
{
    juce::StringArray excluded { "device/enabled", "enabled" };

    for (auto* button : elementLockButtons)
        if (button->getToggleState())
            excluded.add (lockButtonParameterIds[button]);

    // The sequencer's steps share one lock, so their ids are added as a block.
    if (circularStepSequencerLockButton != nullptr && circularStepSequencerLockButton->getToggleState()
        && circularStepSequencer != nullptr)
        for (const auto& step : circularStepSequencer->steps)
            excluded.add (step.info.id);

    auto& nodeProcessor = processor.getAudioProcessor();
    juce::Array<const juce::AudioProcessorParameter*> macroTargets;

    // The rack's macros are the parameter manager's: they become parameters of the plug-in
    // processor around the rack, not of the rack itself.
    if (auto* context = dynamic_cast<RackContext*> (rack))
    {
        for (auto* macro : context->getParameterManager().macros)
        {
            if (macro == nullptr)
                continue;

            for (int i = 0; i < macro->getNumAssignments(); ++i)
            {
                auto* assignment = macro->getAssignmentAt (i);

                if (assignment != nullptr && assignment->getTarget() != nullptr)
                {
                    // The pointer rules out this very parameter. Its id is added only when the
                    // target belongs to this node, because another module may use the same id.
                    macroTargets.add (assignment->getTarget());

                    if (assignment->getTargetProcessor() == &nodeProcessor)
                        excluded.add (assignment->getTarget()->getParameterID());
                }
            }
        }
    }

    if (strength == -1.0f)
        strength = (float) randomizeStrengthSlider.getValue();

    for (auto* parameter : nodeProcessor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr)
            continue;

        const auto id = ranged->getParameterID();

        // Excluded ids must match exactly, while bypass and oversampling are caught anywhere in an
        // id, in upper or lower case.
        if (id.containsIgnoreCase ("bypass") || excluded.contains (id) || id.containsIgnoreCase ("oversampling")
            || macroTargets.contains (ranged))
            continue;

        const auto& range = ranged->getNormalisableRange();
        const auto current = range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, ranged->getValue()));
        // nextFloat gives 0 up to but not including 1, so r lies from -1 up to just below 1.
        const auto r = processor.getRandom().nextFloat() * 2.0f - 1.0f;
        const auto start = range.start, end = juce::jmax (range.start, range.end);

        ranged->beginChangeGesture();
        // The shift is made in plain units, not normalised ones: in a range of 20 to 120 at 50, r
        // 0.5 and strength 0.2 add 10 and give 60. From 115, r 0.9 at strength 0.5 would reach 160
        // and is held at 120.
        const auto newValue = juce::jlimit (start, end, current + r * strength * (end - start));
        ranged->setValueNotifyingHost (range.convertTo0to1 (newValue));
        ranged->endChangeGesture();
    }
}

} // namespace Quorvex::FxRack
