/*
 * Draws state marks over module editor widgets and keeps those widgets in step with their
 * parameters. FxModuleEditor looks a widget up by parameter id and hands mark changes to its
 * ModuleUiElement, which stores the flag and index first and then rebuilds its overlay from them.
 * Both marks share one overlay slot, so the latest update decides what shows; a drag sets the
 * current overlay aside and brings it back afterwards. Parameter values arrive through
 * showParameterValue, which moves the widget silently, then runs the value callbacks, the
 * listeners and the sync callbacks. Hold-only buttons read the same mark flags, so a mark also
 * changes how they handle the mouse.
 */
#include "module-editor/ModuleUiElement.h"

#include "macros/MacroParameter.h"
#include "macros/ParameterManager.h"
#include "module-editor/ModuleCategoryStyle.h"
#include "module-host/FxModuleProcessor.h"

#include <cmath>

namespace Quorvex::FxRack
{

//==============================================================================
ModuleUiElementOverlay::ModuleUiElementOverlay (ModuleUiElement& owner) : element (owner) { setAlwaysOnTop (true); }

void ModuleUiElementOverlay::mouseEnter (const juce::MouseEvent&)
{
    // JUCE keeps a component's alpha in 8 bits, so 38/255 (about 15 %) reads back exactly and this
    // comparison can match.
    if (getAlpha() != 38.0f / 255.0f)
        setAlpha (38.0f / 255.0f);
}

void ModuleUiElementOverlay::mouseExit (const juce::MouseEvent&)
{
    if (getAlpha() != 1.0f)
        setAlpha (1.0f);
}

void ModuleMappedToAutomationOverlay::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.setColour (juce::Colours::yellow);
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h), 1.0f);
    g.setColour (juce::Colours::black);
    g.setFont (g.getCurrentFont().withHeight (12.0f));
    // Slots count from 0 but show from 1: slot 0 reads "Automation: 1". The size is floored at 0
    // for widgets under 4 pixels.
    g.drawText ("Automation: " + juce::String (element.automationSlot + 1),
                juce::Rectangle<int> (2, 2, juce::jmax (0, w - 4), juce::jmax (0, h - 4)), juce::Justification::topLeft,
                true);
}

void ModuleDragAndDropTargetActiveOverlay::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto m = 0.02f * juce::jmin (w, h);
    g.fillAll (juce::Colour (0x66ffffff));
    g.setColour (juce::Colours::black);
    g.setFont (g.getCurrentFont().withHeight (12.0f));
    g.drawText ("Map", juce::Rectangle<float> (m, m, juce::jmax (0.0f, w - 2 * m), juce::jmax (0.0f, h - 2 * m)),
                juce::Justification::centred, true);
}

// The processor holds a plain pointer to its listeners, so the overlay has to leave before it is
// destroyed.
ModuleAssignedToMacroOverlay::~ModuleAssignedToMacroOverlay()
{
    if (processor != nullptr)
        processor->removeListener (this);
}

// Runs on detaching as well as attaching. Leaving the old processor first avoids a registration on
// a rack the overlay no longer sits in; after a detach both pointers stay null.
void ModuleAssignedToMacroOverlay::parentHierarchyChanged()
{
    if (processor != nullptr)
        processor->removeListener (this);

    processor = nullptr;
    macroParameter = nullptr;

    // The module editor, then the editor that holds it: the macros are its processor's.
    // Outside two nested editors the overlay stays unbound and draws nothing.
    auto* moduleEditor = findParentComponentOfClass<juce::AudioProcessorEditor>();
    auto* outer =
        moduleEditor != nullptr ? moduleEditor->findParentComponentOfClass<juce::AudioProcessorEditor>() : nullptr;

    if (outer == nullptr || outer->getAudioProcessor() == nullptr)
        return;

    processor = outer->getAudioProcessor();

    processor->addListener (this);
    // macroIndex is read once per binding. The element stores it before it builds and attaches the
    // overlay, and a new index gets a new overlay.
    const auto id = makeMacroParameterId (element.macroIndex);

    for (auto* parameter : processor->getParameters())
    {
        if (auto* macro = dynamic_cast<MacroParameter*> (parameter); macro != nullptr && macro->getParameterID() == id)
        {
            macroParameter = macro;
            break;
        }
    }
}

void ModuleAssignedToMacroOverlay::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    // Value changes are not picked up here; the value text follows when the widget beneath is
    // repainted.
    if (! details.parameterInfoChanged)
        return;

    // The rack may announce this from any thread: the repaint belongs to the message thread.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        repaint();
        return;
    }

    // A mark update can delete the overlay before the message runs, hence a SafePointer instead of
    // a bare this.
    juce::Component::SafePointer<juce::Component> safeThis (this);
    juce::MessageManager::callAsync ([safeThis] {
        if (safeThis != nullptr)
            safeThis->repaint();
    });
}

// Reads the value from the widget, not from the parameter. Toggles give 1 or 0, and a combo box
// gives its item index, or -1 with nothing selected, which the clamp raises to rangeStart if that
// is higher.
juce::String ModuleAssignedToMacroOverlay::getValueText() const
{
    double v = 0.0;
    auto* widget = dynamic_cast<juce::Component*> (&element);

    if (auto* label = dynamic_cast<KT::SliderLabel*> (widget))
        v = label->getSlider().getValue();
    else if (auto* slider = dynamic_cast<juce::Slider*> (widget))
        v = slider->getValue();
    else if (auto* button = dynamic_cast<juce::Button*> (widget))
        v = button->getToggleState() ? 1.0 : 0.0;
    else if (auto* combo = dynamic_cast<juce::ComboBox*> (widget))
        v = combo->getSelectedItemIndex();

    const auto& info = element.elementInfo;
    const auto step = info.step;

    if (step > 0.0)
    {
        // Steps count from 0, not from rangeStart: with step 0.5, 1.3 gives 2.6, rounds to 3 and
        // becomes 1.5.
        v = std::round (v / step) * step;

        // Rounding a small negative value yields -0.0; this turns it into plain 0 so that no minus
        // sign can show.
        if (std::abs (v) < 0.5 * step)
            v = 0.0;
    }
    else if (std::abs (v) < 1e-6)
    {
        v = 0.0;
    }

    // Clamped after rounding, because rounding can overshoot: in a range of 0 to 1 with step 0.6,
    // 1 becomes 1.2 and is brought back to 1.
    v = v < info.rangeStart ? info.rangeStart : juce::jmin (info.rangeEnd, v);

    int decimals = 2;

    if (step > 0.0)
    {
        decimals = 6;

        // Looks for the fewest decimals that write the step exactly. For 0.25, the scaled values
        // 0.25 and 2.5 are not whole but 25 is, so two decimals are used; a step of 1/3 finds no
        // match and keeps six.
        for (int k = 0; k <= 6; ++k)
        {
            const auto scaled = std::abs (step) * std::pow (10.0, k);

            if (std::abs (scaled - std::round (scaled)) <= 1e-6)
            {
                decimals = k;
                break;
            }
        }
    }

    auto text = juce::String (v, decimals);

    if (info.unit.isNotEmpty())
        text << " " << info.unit;

    return text;
}

void ModuleAssignedToMacroOverlay::paint (juce::Graphics& g)
{
    if (macroParameter == nullptr)
        return;

    const auto W = (float) getWidth(), H = (float) getHeight();
    const auto s = juce::jmin (W, H);
    const auto m = 0.02f * s;
    const auto iw = juce::jmax (0.0f, W - 2 * m), ih = juce::jmax (0.0f, H - 2 * m);

    g.setColour (juce::Colour (0x73ffffff));
    g.fillRoundedRectangle ({ m, m, iw, ih }, 0.12f * s);

    auto font = juce::Font (juce::jmin (11.5f, 0.9f * s));
    g.setFont (font);
    g.setColour (juce::Colours::black);

    // A 20 x 60 widget has m = 0.4, iw = 19.2 and ih = 59.2; 59.2 is over 2.5 * 19.2 = 48, so its
    // text is turned sideways.
    const auto tall = ih >= 2.5f * iw;
    const auto showValue = ! tall && getHeight() >= 21;
    auto name = macroParameter->getName (255);

    // When tall, width and height trade places, since the text is laid out flat and rotated
    // afterwards: 58.4 x 18.4 for the 20 x 60 widget.
    const auto area =
        tall ? juce::Rectangle<float> (2 * m, 2 * m, juce::jmax (0.0f, ih - 2 * m), juce::jmax (0.0f, iw - 2 * m))
             : juce::Rectangle<float> (2 * m, 2 * m, juce::jmax (0.0f, iw - 2 * m), juce::jmax (0.0f, ih - 2 * m));

    // Measured against the length the text runs along, which is the long side when tall. At least
    // one character is kept, so the loop ends even for a zero width.
    while (name.length() >= 2 && font.getStringWidthFloat (name) > area.getWidth())
        name = name.dropLastCharacters (1);

    juce::Graphics::ScopedSaveState save (g);

    // A quarter turn clockwise about the area's top left corner swings the text box to the left of
    // that corner; shifting it right by the box's height puts it back over the panel.
    if (tall)
        g.addTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi, area.getX(), area.getY())
                            .translated (area.getHeight(), 0.0f));

    g.drawText (name, area,
                tall        ? juce::Justification::centred
                : showValue ? juce::Justification::topLeft
                            : juce::Justification::centredLeft,
                true);

    if (showValue)
        g.drawText (getValueText(), area, juce::Justification::bottomLeft, true);
}

//==============================================================================
ModuleUiElement::~ModuleUiElement()
{
    // Cleared first, so that an addOverlayToComponent retry still waiting in the message queue
    // finds null and does nothing.
    masterReference.clear();
    listeners.clear();
    stashedOverlay.reset();
    overlay.reset();
}

void ModuleUiElement::layOutOverlay()
{
    // ModuleUiElement is not itself a Component, so the cast goes across to the widget class that
    // inherits from both.
    if (auto* widget = dynamic_cast<juce::Component*> (this); widget != nullptr && overlay != nullptr)
        overlay->setBounds (widget->getLocalBounds());
}

void ModuleUiElement::setMappedToAutomation (bool mapped, int slot)
{
    mappedToAutomation = mapped;
    automationSlot = slot;

    // Without this, the end of a drag could bring back an overlay for a mark that is gone.
    if (! mapped)
        stashedOverlay.reset();

    updateMappedToAutomationOverlay();
}

// The index must be stored before the update: attaching the new overlay triggers
// parentHierarchyChanged, which builds the macro's parameter id from it.
void ModuleUiElement::setAssignedToMacro (bool assigned, int macro)
{
    assignedToMacro = assigned;
    macroIndex = macro;

    if (! assigned)
        stashedOverlay.reset();

    updateAssignedToMacroOverlay();
}

void ModuleUiElement::updateMappedToAutomationOverlay()
{
    overlay.reset();

    if (mappedToAutomation)
    {
        overlay = std::make_unique<ModuleMappedToAutomationOverlay> (*this);
        addOverlayToComponent();
    }

    // Runs after the flag and overlay are settled, because the button's hook works out its
    // hold-only state from the flags.
    mappingStateChanged();
    notifyOverlayChanged();
}

void ModuleUiElement::updateAssignedToMacroOverlay()
{
    overlay.reset();

    if (assignedToMacro)
    {
        overlay = std::make_unique<ModuleAssignedToMacroOverlay> (*this);
        addOverlayToComponent();
    }

    mappingStateChanged();
    notifyOverlayChanged();
}

void ModuleUiElement::setDragAndDropTargetActive (bool active)
{
    const auto isDragOverlay = dynamic_cast<ModuleDragAndDropTargetActiveOverlay*> (overlay.get()) != nullptr;

    if (active)
    {
        // A repeated activation must not stash the drag overlay itself, or the mark set aside the
        // first time would be lost.
        if (! isDragOverlay)
            stashedOverlay = std::move (overlay);

        overlay = std::make_unique<ModuleDragAndDropTargetActiveOverlay> (*this);
    }
    else if (isDragOverlay)
    {
        overlay.reset();

        if (stashedOverlay != nullptr)
        {
            // The stashed overlay returns only if one of the marks is still set.
            if (mappedToAutomation || assignedToMacro)
                overlay = std::move (stashedOverlay);
            else
                stashedOverlay.reset();
        }
    }

    // Also needed for an overlay coming back from the stash: layOutOverlay sizes just the current
    // one, so it may have missed a resize during the drag.
    addOverlayToComponent();
    notifyOverlayChanged();
}

void ModuleUiElement::addOverlayToComponent()
{
    if (overlay == nullptr)
        return;

    if (auto* widget = dynamic_cast<juce::Component*> (this))
    {
        overlay->setVisible (true);
        widget->addChildComponent (overlay.get(), -1);
        // Called directly because adding a child does not change the widget's size, and the
        // overlay gets its bounds in resized.
        widget->resized();
        return;
    }

    // The cast fails while the object is not yet a Component, as during this base class's
    // constructor, so the attempt is repeated from the message loop. The weak reference covers an
    // element deleted in between.
    juce::WeakReference<ModuleUiElement> weakThis (this);
    juce::MessageManager::callAsync ([weakThis] {
        if (auto* element = weakThis.get())
            element->addOverlayToComponent();
    });
}

void ModuleUiElement::notifyOverlayChanged()
{
    // Null when no overlay shows. The element keeps ownership, and its next overlay change may
    // delete the object, so listeners must not hold on to an old pointer.
    auto* current = overlay.get();
    listeners.call ([this, current] (Listener& l) { l.moduleUiElementOverlayChanged (*this, current); });
}

void ModuleUiElement::setUiValue (double newValue)
{
    // Callbacks must not add or remove entries here, since the loop walks the array itself.
    for (auto& callback : uiValueCallbacks)
        if (callback != nullptr)
            callback (newValue);

    listeners.call ([newValue] (Listener& l) { l.moduleUiElementValueChanged (newValue); });
}

//==============================================================================
void ModuleSliderLabel::resized()
{
    if (auto* editor = getCurrentTextEditor())
        editor->setBounds (getLocalBounds());

    layOutOverlay();
}

// Worked out afresh on each call, so a mark set during a press changes the answer before the
// release.
bool ModuleThreadSafeButton::isHoldOnlyMomentary() const
{
    return elementInfo.widgetKind == ModuleUiElementInfo::WidgetKind::toggle && elementInfo.auxiliaryFlag
        && ! mappedToAutomation && ! assignedToMacro;
}

void ModuleThreadSafeButton::updateHoldOnlyMomentaryRender()
{
    getProperties().set (ModuleEditorIds::holdOnlyMomentaryRender, isHoldOnlyMomentary());
}

void ModuleThreadSafeButton::mouseDown (const juce::MouseEvent& e)
{
    updateHoldOnlyMomentaryRender();

    if (! isHoldOnlyMomentary())
    {
        KT::ThreadSafeButton::mouseDown (e);
        return;
    }

    mouseDownFlag = true;
    // Outside macOS, JUCE's command key is Ctrl, so Ctrl alone meets both conditions there; on
    // macOS both keys must be held.
    const auto controlCommand = e.mods.isCtrlDown() && e.mods.isCommandDown();

    if (! controlCommand)
    {
        momentaryPressActive = true;
        // Set silently, so button listeners hear nothing; the callbacks below carry the change
        // instead.
        setToggleState (true, juce::dontSendNotification);
        repaint();

        for (auto& callback : mouseDownCallbacks)
            callback (true, e.mods);

        if (onMomentaryStateChange)
            onMomentaryStateChange (*this);

        return;
    }

    repaint();
    juce::Button::mouseDown (e);

    for (auto& callback : mouseDownCallbacks)
        callback (true, e.mods);
}

void ModuleThreadSafeButton::mouseUp (const juce::MouseEvent& e)
{
    updateHoldOnlyMomentaryRender();

    // A press that began as hold-only also ends here if a mark arrived meanwhile; the base class
    // would not run the switch-off below.
    if (! isHoldOnlyMomentary() && ! momentaryPressActive)
    {
        KT::ThreadSafeButton::mouseUp (e);
        return;
    }

    const auto controlCommand = e.mods.isCtrlDown() && e.mods.isCommandDown();
    mouseDownFlag = false;
    momentaryPressActive = false;

    if (controlCommand)
    {
        repaint();
        return;
    }

    setToggleState (false, juce::dontSendNotification);
    repaint();

    for (auto& callback : mouseDownCallbacks)
        callback (false, e.mods);

    if (onMomentaryStateChange)
        onMomentaryStateChange (*this);
}

//==============================================================================
juce::Array<ModuleUiElement*> FxModuleEditor::getUiElements() const
{
    juce::Array<ModuleUiElement*> elements;

    // Looks at direct children only; widgets nested deeper are not found.
    for (auto* child : getChildren())
        if (auto* element = dynamic_cast<ModuleUiElement*> (child))
            elements.add (element);

    return elements;
}

ModuleUiElement* FxModuleEditor::findUiElement (const juce::String& parameterId) const
{
    for (auto* child : getChildren())
        if (auto* element = dynamic_cast<ModuleUiElement*> (child);
            element != nullptr && child->getName() == parameterId)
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
    // An index of -1 hides the mark, whatever the kind.
    setEnableMark (-1, ModuleEnableMark::Kind::macro);

    for (auto* element : getUiElements())
    {
        element->setMappedToAutomation (false, -1);
        element->setAssignedToMacro (false, -1);
    }
}

void FxModuleEditor::clearMappingMarks (const juce::String& parameterId)
{
    if (auto* element = findUiElement (parameterId))
    {
        element->setMappedToAutomation (false, -1);
        element->setAssignedToMacro (false, -1);
    }

    // Outside the branch above, because the enable parameter can have a header mark without having
    // a widget.
    if (isModuleEnableParameterId (parameterId))
        setEnableMark (-1, ModuleEnableMark::Kind::macro);
}

void FxModuleEditor::showAssignedToMacro (const juce::String& parameterId, int macroIndex)
{
    if (auto* element = findUiElement (parameterId))
        element->setAssignedToMacro (true, macroIndex);

    if (isModuleEnableParameterId (parameterId))
        setEnableMark (macroIndex, ModuleEnableMark::Kind::macro);
}

void FxModuleEditor::showParameterValue (const juce::String& parameterId, double v)
{
    auto* element = findUiElement (parameterId);

    if (element == nullptr)
        return;

    auto* widget = dynamic_cast<juce::Component*> (element);
    v = juce::jlimit (0.0, 1.0, v);

    // Moved without notification: a notified move would come back to the parameter as an
    // edit, possibly carrying a value older than the one being shown.
    if (auto* label = dynamic_cast<KT::SliderLabel*> (widget))
    {
        // Maps 0 to 1 through the slider's own range and skew: 0.25 on a linear 0 to 200 slider
        // gives 50. The silent move does not reach the label, so it is told by hand.
        auto& slider = label->getSlider();
        slider.setValue (slider.proportionOfLengthToValue (v), juce::dontSendNotification);
        label->sliderValueChanged (&slider);
    }
    else if (auto* slider = dynamic_cast<juce::Slider*> (widget))
    {
        slider->setValue (slider->proportionOfLengthToValue (v), juce::dontSendNotification);
    }
    else if (auto* button = dynamic_cast<juce::Button*> (widget))
    {
        button->setToggleState (v > 0.5, juce::dontSendNotification);
    }
    else if (auto* combo = dynamic_cast<juce::ComboBox*> (widget))
    {
        // Spreads 0 to 1 over the item indexes: with five items last is 4, and 0.5 selects index
        // 2. The index is then turned into an item id, which is what setSelectedId takes.
        const auto last = combo->getNumItems() < 2 ? 0 : combo->getNumItems() - 1;
        const auto index = juce::jlimit (0, last, juce::roundToInt (last * v));
        combo->setSelectedId (combo->getItemId (index), juce::dontSendNotification);
    }

    // Comes after the move so that callbacks find the widget at its new position. They get the
    // normalised value, not the slider's.
    element->setUiValue (v);

    // Repaints the overlay too, as a child of the widget, which refreshes the macro overlay's
    // value text.
    if (widget != nullptr)
        widget->repaint();

    for (auto& refresh : element->syncCallbacks)
        if (refresh != nullptr)
            refresh();
}

//==============================================================================
void ModuleEnableMark::setMark (int newIndex, Kind newKind)
{
    // A new mark already holds -1 and macro, so clearing it again stops here.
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
