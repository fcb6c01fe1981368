#include "module-editor/CppFxModuleEditor.h"

#include "macros/MacroParameter.h"
#include "module-editor/ButtonList.h"
#include "module-editor/CircularStepSequencer.h"
#include "module-editor/EditorOverlays.h"
#include "module-editor/MultibandGrMeterDisplay.h"
#include "module-editor/OptUiElementSwitcher.h"
#include "module-editor/OversamplingEnabledButton.h"
#include "module-editor/look-and-feels/EditorArt.h"
#include "module-editor/look-and-feels/InfiniteStitchSvg.h"
#include "modules/host/CppFxModuleProcessor.h"
#include "modules/host/oversampling/OversamplingParameters.h"
#include "rack/ProcessorRow.h"

#include <cmath>

namespace Quorvex::FxRack
{

namespace
{
    void addSavedStateUiComponent (FxModuleProcessor& node, juce::Component& component)
    {
        SavedStateUiComponent::findOrAdd (node.getSavedUiComponents(), component.getName()).setComponent (&component);
    }

    const KT::Meters::Display::Direction verticalMeter = KT::Meters::Display::Vertical;
    const KT::Meters::Display::Mode peakMeter = KT::Meters::Display::Magnitude;
    const KT::Meters::ValueBoxDisplay::Type currentValue = KT::Meters::ValueBoxDisplay::Current;

    /** The band meters a rack keeps for a multiband node, or null outside a rack. */
    MultibandGrMeterProcessor* bandMetersOf (FxModuleProcessor& node)
    {
        if (auto* row = dynamic_cast<ProcessorRow*> (node.getRow()))
            return row->getBandMeterProcessor (node);

        return nullptr;
    }
}

//==============================================================================
/** Hears the node's parameters on any thread and hands their values to the editor. */
class CppFxModuleEditor::ModuleParameterListener : public juce::AudioProcessorParameter::Listener
{
public:
    explicit ModuleParameterListener (CppFxModuleEditor& e) : editor (e)
    {
        for (auto* parameter : editor.processor.getAudioProcessor().getParameters())
            if (parameter != nullptr)
                parameter->addListener (this);
    }

    ~ModuleParameterListener() override
    {
        for (auto* parameter : editor.processor.getAudioProcessor().getParameters())
            if (parameter != nullptr)
                parameter->removeListener (this);
    }

    void parameterValueChanged (int index, float value) override { editor.parameterValueChanged (index, value); }
    void parameterGestureChanged (int, bool) override {}

    CppFxModuleEditor& editor;
};

//==============================================================================
ModuleUiElementInfo CppFxModuleEditor::findModuleUiElement (const juce::Array<ModuleUiElementInfo>& elements, const juce::String& text)
{
    for (const auto& element : elements)
        if (element.name == text || element.label == text)
            return element;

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

    if (text.startsWithIgnoreCase ("n1/"))
        text = text.substring (1);

    if (text.startsWithIgnoreCase ("Name_"))
        text = text.fromFirstOccurrenceOf ("Name_", false, true);

    return text.replace ("_", " ").trim();
}

//==============================================================================
CppFxModuleEditor::CppFxModuleEditor (FxModuleProcessor& node, NodeRack* rackToUse)
    : FxModuleEditor (node.getAudioProcessor()),
      processor (node),
      rack (rackToUse),
      moduleUiInfo (dynamic_cast<CppFxModuleProcessor*> (&node) != nullptr
                        ? static_cast<CppFxModuleProcessor&> (node).getModuleUiInfo() : ModuleUiInfo()),
      categoryStyle (findModuleCategoryStyle (moduleUiInfo.category))
{
    levelMeter = std::make_unique<KT::Meters::Display> (node.getOutputMeter(), verticalMeter, peakMeter);
    initialiseHeaderControls();

    stitchGraphic = std::make_unique<InfiniteStitchSvg>();
    addAndMakeVisible (*stitchGraphic);

    initialiseModuleUiElements();
    initialiseMeters();

    for (auto* c : std::initializer_list<juce::Component*> { &randomizeStrengthSlider, &randomizeButton, &lockButton })
        addAndMakeVisible (c);

    initialiseCppModuleUiElementPresentation();
    initialiseOptUiElementSwitchers();

    // Sidechain: both channels of the pair named.
    int left = -1, right = -1;

    for (const auto& channel : moduleUiInfo.inputs)
    {
        if (channel.name == "sidechainL") left = channel.index;
        if (channel.name == "sidechainR") right = channel.index;
    }

    if (left >= 0 && right >= 0)
    {
        overlay = std::make_unique<SidechainInputOverlay> (node, *this);
        addAndMakeVisible (*overlay);
    }

    if (auto* send = node.getSend())
    {
        sendNameLabel = std::make_unique<juce::Label> ("Send Name", send->getName());
        addAndMakeVisible (*sendNameLabel);
        sendNameLabel->setEditable (true, true, false);
        sendNameLabel->setColour (juce::Label::textColourId, juce::Colour (0xffd9d9d9));
        sendNameLabel->setColour (juce::Label::outlineColourId, juce::Colour (0x80ffffff));
        sendNameLabel->setJustificationType (juce::Justification::centred);

        juce::WeakReference<CppFxModuleEditor> weakThis (this);
        auto* label = sendNameLabel.get();
        sendNameLabel->onTextChange = [weakThis, label, send]
        {
            if (weakThis != nullptr)
                send->setSendName (label->getText());
        };

        send->addListener (this);
    }

    if (auto* cppNode = dynamic_cast<CppFxModuleProcessor*> (&node))
    {
        if (auto* hub = cppNode->getGainReductionMeterProcessor())
        {
            gainReductionMeter = std::make_unique<KT::Meters::Display> (*hub, verticalMeter, peakMeter);
            gainReductionMeter->setScaleValues ({});
            gainReductionMeter->setRange (-60.0f, 0.0f, 1.5f);
            gainReductionMeter->setColour (KT::Meters::Display::lowLevelColourId, juce::Colour (0xffffa500));
            gainReductionMeter->setColour (KT::Meters::Display::midLevelColourId, juce::Colour (0xff000000));
            gainReductionMeter->setColour (KT::Meters::Display::highLevelColourId, juce::Colour (0xff000000));
            gainReductionMeter->setColour (KT::Meters::Display::barBackgroundColourId, juce::Colour (0xff000000));
            gainReductionMeter->setColour (KT::Meters::Display::numbersColourId, juce::Colour (0x00000000));
            gainReductionMeter->setGainReductionMode (true);
            addAndMakeVisible (*gainReductionMeter);

            gainReductionValueBox = std::make_unique<KT::Meters::ValueBoxDisplay> (currentValue, *hub, peakMeter);
            addAndMakeVisible (*gainReductionValueBox);
            gainReductionValueBox->setColour (KT::Meters::ValueBoxDisplay::backgroundColourId, juce::Colour (0x00000000));
            gainReductionValueBox->decimalPlaces = 1;
            gainReductionValueBox->zeroText = "0.0";
            gainReductionValueBox->padSingleDigit = false;
            gainReductionValueBox->setGainReductionMode (true);
        }

        if (auto* bands = bandMetersOf (node); bands != nullptr && moduleUiInfo.typeId != "qx_cppfx_compressor")
        {
            multibandGainReductionDisplay = std::make_unique<MultibandGrMeterDisplay> (MultibandGrMeterDisplay::bandsOf (*bands));
            addAndMakeVisible (*multibandGainReductionDisplay);
        }

        if (auto* enable = cppNode->getEnableOversamplingParameter())
        {
            oversamplingButton = std::make_unique<OversamplingEnabledButton> (node, *enable);
            addAndMakeVisible (*oversamplingButton);
        }
    }

    updateLockButtonsVisibility();
    updateValueLabelsVisibility();
}

void CppFxModuleEditor::initialiseMeters()
{
    addAndMakeVisible (*levelMeter);
    levelMeter->backgroundDrawable = EditorArt::drawableFromSvg (EditorArt::meterBarFilled);
    levelMeter->setImage (EditorArt::drawableFromSvg (EditorArt::meterBarEmpty), true);
    levelMeter->setScaleValues ({});
    levelMeter->setColour (KT::Meters::Display::lowLevelColourId, juce::Colour (0xff32936f));
    levelMeter->setColour (KT::Meters::Display::midLevelColourId, juce::Colour (0xfff08c1e));
    levelMeter->setColour (KT::Meters::Display::highLevelColourId, juce::Colour (0xffff1d25));
    levelMeter->setColour (KT::Meters::Display::barBackgroundColourId, juce::Colour (0xff000000));
    levelMeter->setColour (KT::Meters::Display::numbersColourId, juce::Colour (0x00000000));

    // Green up to 0 dB, orange to +6 dB, red above.
    levelMeter->lowThresholdDb = 0.0f;
    levelMeter->highThresholdDb = 6.0f;

    if (levelMeter->isShowing())
        levelMeter->resized();
}

CppFxModuleEditor::~CppFxModuleEditor()
{
    stopTimer();
    cancelPendingUpdate();
    overlay.reset();
    parameterListener.reset();

    if (auto* send = processor.getSend())
        send->removeListener (this);

    randomizeStrengthSlider.setLookAndFeel (nullptr);
    randomizeButton.setLookAndFeel (nullptr);
    lockButton.setLookAndFeel (nullptr);
    releaseLookAndFeels();

    for (auto* button : elementLockButtons)
        button->setLookAndFeel (nullptr);

    if (circularStepSequencerLockButton != nullptr)
        circularStepSequencerLockButton->setLookAndFeel (nullptr);

    masterReference.clear();

    // Switchers vote on widgets, the sequencer and button lists hold widgets: all go first.
    optUiElementSwitchers.clear();
    circularStepSequencer.reset();
    presentationComponents.clear();
    valueLabels.clear();
    moduleUiElementLabels.clear();
    moduleUiElements.clear();
}

//==============================================================================
void CppFxModuleEditor::initialiseHeaderControls()
{
    using namespace EditorArt;

    randomizeStrengthLookAndFeel = std::make_unique<RoundedRotaryArcLAF> (drawableFromSvg (strengthRing), drawableFromSvg (strengthRing), 0,
                                                                          categoryStyle.colour1, categoryStyle.colour2,
                                                                          juce::Colour (0x00000000), true, false, nullptr);
    randomizeStrengthSlider.setComponentID ("moduleRandomizeAmount");
    randomizeStrengthSlider.setRange (0.0, 1.0, 0.01);
    randomizeStrengthSlider.setSkewFactorFromMidPoint (0.2);
    randomizeStrengthSlider.setValue (0.2, juce::sendNotificationAsync);
    randomizeStrengthSlider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    randomizeStrengthSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    randomizeStrengthSlider.setLookAndFeel (randomizeStrengthLookAndFeel.get());
    addSavedStateUiComponent (processor, randomizeStrengthSlider);

    randomizeButtonLookAndFeel = std::make_unique<DrawableButtonLAF> (nullptr, drawableFromSvg (dieNormal), drawableFromSvg (dieOver),
                                                                      drawableFromSvg (dieOver), nullptr, drawableFromSvg (dieNormal),
                                                                      drawableFromSvg (dieOver), drawableFromSvg (dieOver));
    randomizeButton.setComponentID ("moduleRandomize");
    randomizeButton.setLookAndFeel (randomizeButtonLookAndFeel.get());
    randomizeButton.onClick = [this] { randomizeModuleParameters (-1.0f); };

    lockButtonLookAndFeel = std::make_unique<DrawableButtonLAF> (nullptr,
                                                                 drawableFromSvg (openPadlock (false, juce::Colour (0xff998d8d))),
                                                                 drawableFromSvg (openPadlock (true, juce::Colour (0xffccc4c4))),
                                                                 drawableFromSvg (openPadlock (true, juce::Colour (0xffe6e1e1))),
                                                                 nullptr,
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
void CppFxModuleEditor::initialiseModuleUiElements()
{
    auto& audioProcessor = processor.getAudioProcessor();
    const auto parameters = audioProcessor.getParameters();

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
        slotOfParameterIndex.add (ranged != nullptr ? slotParameters.size() : -1);

        if (ranged != nullptr)
            slotParameters.add (ranged);
    }

    numParameterSlots = slotParameters.size();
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

                for (int i = 0; i < info.choices.size(); ++i)
                    box->addItem (cleanChoiceText (info.choices[i]), i + 1);

                if (box->getNumItems() > 0)
                {
                    const auto v = juce::jlimit (0.0f, 1.0f, value);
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
                button->onMomentaryStateChange = [safeThis] (ModuleThreadSafeButton& b)
                {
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
                slider->setRange (info.rangeStart, info.rangeEnd, info.step);

                if (info.hasSkewCentre && info.skewCentre > info.rangeStart && info.skewCentre < info.rangeEnd)
                    slider->setSkewFactor (std::log (0.5) / std::log ((info.skewCentre - info.rangeStart) / (info.rangeEnd - info.rangeStart)));

                slider->addListener (this);
                slider->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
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

        widget->setBufferedToImage (true);
        parameterNames.add (info.label);

        if (auto* element = dynamic_cast<ModuleUiElement*> (widget); element != nullptr && id.isNotEmpty())
        {
            elementsByParameterId[id] = element;
            elementsByLabel[info.label] = element;
            componentsByParameterId[id] = widget;
            element->setUiValue (value);
        }

        if (label != nullptr)
            label->setBufferedToImage (true);
    }

    parameterListener = std::make_unique<ModuleParameterListener> (*this);
    startTimerHz (30);
}

void CppFxModuleEditor::releaseLookAndFeels()
{
    for (auto* widget : moduleUiElements)
        if (dynamic_cast<ModuleUiElement*> (widget) != nullptr)
            widget->setLookAndFeel (nullptr);

    for (auto* label : sliderLabels)
        label->setLookAndFeel (nullptr);
}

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

    if (old == newValue && ! std::isnan (old) && ! std::isnan (newValue))
        return;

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
        cancelPendingUpdate();
        handleAsyncUpdate();
    }
}

void CppFxModuleEditor::handleAsyncUpdate()
{
    anyParameterDirty.store (false);

    for (int slot = 0; slot < numParameterSlots; ++slot)
    {
        auto& entry = parameterSlots[(size_t) slot];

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
                slider->setValue (slotParameters.getUnchecked (slot)->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, v)), juce::dontSendNotification);

            if (auto* label = dynamic_cast<KT::SliderLabel*> (moduleUiElementLabels[slot]))
                label->sliderValueChanged (slider);

            for (auto* valueLabel : valueLabels)
                if (valueLabel != nullptr && &valueLabel->getSlider() == slider)
                    valueLabel->sliderValueChanged (slider);

            element->setUiValue (v);
        }
        else if (auto* button = dynamic_cast<juce::Button*> (widget))
        {
            button->setToggleState (v > 0.5f, juce::dontSendNotification);
            element->setUiValue (button->getToggleState() ? 1.0 : 0.0);
        }
        else if (auto* box = dynamic_cast<juce::ComboBox*> (widget))
        {
            if (box->getNumItems() > 0)
            {
                const auto index = juce::jlimit (0, box->getNumItems() - 1,
                                                 (int) std::nearbyint ((float) (box->getNumItems() - 1) * juce::jlimit (0.0f, 1.0f, v)));
                box->setSelectedId (box->getItemId (index), juce::dontSendNotification);
            }

            element->setUiValue (v);
        }

        widget->repaint();
    }

    for (auto* switcher : optUiElementSwitchers)
        switcher->handleAsyncUpdate();

    updateLockButtonsVisibility();
    updateValueLabelsVisibility();
    repaint();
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
    auto v = parameter->getValue();

    if (auto* slider = dynamic_cast<juce::Slider*> (widget))
        v = parameter->convertTo0to1 ((float) slider->getValue());
    else if (auto* button = dynamic_cast<juce::Button*> (widget))
        v = button->getToggleState() ? 1.0f : 0.0f;
    else if (auto* box = dynamic_cast<juce::ComboBox*> (widget))
        v = parameter->convertTo0to1 ((float) box->getSelectedItemIndex());

    const auto current = parameter->getValue();

    if (v == current && ! std::isnan (v) && ! std::isnan (current))
        return;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (v);
    parameter->endChangeGesture();
    element.setUiValue (v);
}

void CppFxModuleEditor::sliderValueChanged (juce::Slider* slider)
{
    if (auto* element = dynamic_cast<ModuleUiElement*> (slider))
        applyModuleUiElementValueToParameter (processor, *element);

    repaint();
}

void CppFxModuleEditor::buttonClicked (juce::Button* button)
{
    if (auto* element = dynamic_cast<ModuleUiElement*> (button))
        applyModuleUiElementValueToParameter (processor, *element);

    repaint();
}

void CppFxModuleEditor::comboBoxChanged (juce::ComboBox* box)
{
    if (auto* element = dynamic_cast<ModuleUiElement*> (box))
        applyModuleUiElementValueToParameter (processor, *element);

    repaint();
}

//==============================================================================
ModuleUiElement* CppFxModuleEditor::findUiElement (const juce::String& parameterId) const
{
    for (auto* widget : moduleUiElements)
        if (auto* element = dynamic_cast<ModuleUiElement*> (widget); element != nullptr && element->elementInfo.id == parameterId)
            return element;

    return nullptr;
}

juce::Array<ModuleUiElement*> CppFxModuleEditor::getUiElements() const
{
    juce::Array<ModuleUiElement*> elements;

    for (auto* widget : moduleUiElements)
        if (auto* element = dynamic_cast<ModuleUiElement*> (widget))
            elements.add (element);

    return elements;
}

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
        if (auto* label = dynamic_cast<ModuleSliderLabel*> (component); label != nullptr && label->elementInfo.id == info.id)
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

    for (auto* component : sliderLabels)
        if (auto* label = dynamic_cast<ModuleSliderLabel*> (component); label != nullptr && label->getParentComponent() == this)
            label->setVisible (label->getSlider().isVisible());
}

juce::Array<CppFxModuleEditor::ModuleUiElementEntry> CppFxModuleEditor::getModuleUiElementsInLayoutOrder() const
{
    juce::Array<ModuleUiElementEntry> entries;

    for (auto* widget : moduleUiElements)
        if (auto* element = dynamic_cast<ModuleUiElement*> (widget))
            entries.add ({ widget, element->elementInfo });

    std::stable_sort (entries.begin(), entries.end(), [] (const ModuleUiElementEntry& a, const ModuleUiElementEntry& b)
    {
        if (a.info.isValid != b.info.isValid)
            return a.info.isValid;

        return a.info.order < b.info.order;
    });

    return entries;
}

ButtonListBase* CppFxModuleEditor::findButtonListFor (juce::Component* comboBox) const
{
    for (auto* component : presentationComponents)
        if (auto* list = dynamic_cast<ButtonListBase*> (component); list != nullptr && &list->comboBox == comboBox)
            return list;

    return nullptr;
}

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
    const auto findCustom = [&customElements] (const juce::String& name) -> CustomElement&
    {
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
                button->onMomentaryStateChange = [safeThis] (ModuleThreadSafeButton& b)
                {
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
                    valueLabel->onShown = [safeThis] { if (safeThis != nullptr) safeThis->repaint(); };
                    valueLabel->onFadedOut = [safeThis] { if (safeThis != nullptr) safeThis->repaint(); };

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
        circularStepSequencer = std::make_unique<CircularStepSequencer> (categoryStyle,
                                                                         cppNode != nullptr ? cppNode->getStepMeterProcessor() : nullptr,
                                                                         steps);
        addAndMakeVisible (*circularStepSequencer);

        circularStepSequencerLockButton = std::make_unique<KT::ThreadSafeButton> ("Circular Step Sequencer Lock");
        addChildComponent (*circularStepSequencerLockButton);
        circularStepSequencerLockButton->setClickingTogglesState (true);
        circularStepSequencerLockButton->setToggleState (false, juce::dontSendNotification);
        addSavedStateUiComponent (processor, *circularStepSequencerLockButton);
        circularStepSequencerLockButton->setLookAndFeel (lockButtonLookAndFeel.get());
    }
}

//==============================================================================
void CppFxModuleEditor::initialiseOptUiElementSwitchers()
{
    optUiElementSwitchers.clear();
    const auto elements = moduleUiInfo.elements;

    const auto resolve = [&elements, this] (const juce::String& name) -> juce::Component*
    {
        if (name.isEmpty() || name == "NONE")
            return nullptr;

        auto record = findModuleUiElement (elements, name);

        if (! record.isValid)
        {
            for (const auto& e : elements)
                if (e.id == name) { record = e; break; }
        }

        if (! record.isValid)
        {
            for (const auto& e : elements)
            {
                if (e.isValid && (e.name == name || e.label == name || e.id.fromLastOccurrenceOf ("/", false, false) == name))
                {
                    record = e;
                    break;
                }
            }
        }

        return record.isValid ? getComponentForParameter (record.id) : nullptr;
    };

    for (const auto& e : elements)
    {
        if (! e.visible || ! e.hasVisibilityGroups)
            continue;

        juce::Array<juce::Array<juce::Component*>> groups;

        for (const auto& names : e.visibilityGroups)
        {
            juce::Array<juce::Component*> group;

            for (const auto& name : names)
                group.add (resolve (name));

            groups.add (group);
        }

        auto* parameter = e.id.isNotEmpty() ? processor.getParameterById (e.id) : nullptr;
        auto* widget = getModuleUiElementComponent (e.id);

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
        juce::MessageManager::callAsync ([weakThis, weakSwitcher]
        {
            auto* editor = weakThis.get();
            auto* switcher = weakSwitcher.get();

            if (editor == nullptr || switcher == nullptr)
                return;

            switcher->handleAsyncUpdate();
            editor->updateLockButtonsVisibility();
            editor->updateValueLabelsVisibility();
            editor->repaint();
        });
    }
}

//==============================================================================
void CppFxModuleEditor::updateLockButtonsVisibility()
{
    const auto locked = lockButton.getToggleState();

    for (auto* button : elementLockButtons)
    {
        const auto id = lockButtonParameterIds[button];
        auto* target = getComponentForParameter (id);

        if (target == nullptr)
            continue;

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

    if (circularStepSequencerLockButton != nullptr && circularStepSequencerLockButton->getToggleState() && circularStepSequencer != nullptr)
        for (const auto& step : circularStepSequencer->steps)
            excluded.add (step.info.id);

    auto& nodeProcessor = processor.getAudioProcessor();
    juce::Array<const juce::AudioProcessorParameter*> macroTargets;

    if (auto* rackProcessor = dynamic_cast<juce::AudioProcessor*> (rack))
    {
        for (auto* parameter : rackProcessor->getParameters())
        {
            if (auto* macro = dynamic_cast<MacroParameter*> (parameter))
            {
                for (int i = 0; i < macro->getNumAssignments(); ++i)
                {
                    auto* assignment = macro->getAssignmentAt (i);

                    if (assignment != nullptr && assignment->getTarget() != nullptr)
                    {
                        macroTargets.add (assignment->getTarget());

                        if (assignment->getTargetProcessor() == &nodeProcessor)
                            excluded.add (assignment->getTarget()->getParameterID());
                    }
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

        if (id.containsIgnoreCase ("bypass") || excluded.contains (id) || id.containsIgnoreCase ("oversampling")
            || macroTargets.contains (ranged))
            continue;

        const auto& range = ranged->getNormalisableRange();
        const auto current = range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, ranged->getValue()));
        const auto r = processor.getRandom().nextFloat() * 2.0f - 1.0f;
        const auto start = range.start, end = juce::jmax (range.start, range.end);

        ranged->beginChangeGesture();
        const auto newValue = juce::jlimit (start, end, current + r * strength * (end - start));
        ranged->setValueNotifyingHost (range.convertTo0to1 (newValue));
        ranged->endChangeGesture();
    }
}

//==============================================================================
void CppFxModuleEditor::checkForcedSendNameChange (const juce::String& displayName)
{
    auto* send = processor.getSend();

    if (send == nullptr)
        return;

    // While the panel asks for a name, the field behind it (which would show the send's id)
    // is hidden; the chosen name brings it back.
    if (displayName.contains (send->getUuid().toString()))
    {
        if (sendNameLabel != nullptr)
            sendNameLabel->setVisible (false);

        overlay = std::make_unique<ForcedSendNameChangeOverlay> (*this, *send);
        overlay->setVisible (true);
        addAndMakeVisible (*overlay);
        resized();
    }
    else if (sendNameLabel != nullptr)
    {
        sendNameLabel->setText (displayName, juce::dontSendNotification);
        sendNameLabel->setVisible (true);

        if (stitchGraphic != nullptr)
            stitchGraphic->setVisible (true);
    }
}

//==============================================================================
void installModuleEditorFactory()
{
    FxModuleProcessor::setEditorFactory ([] (FxModuleProcessor& node) -> juce::AudioProcessorEditor*
    {
        return new CppFxModuleEditor (node, node.getRack());
    });
}

} // namespace Quorvex::FxRack
