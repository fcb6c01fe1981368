/*
 * Builds and tears down a module's editor and keeps its send-name field in step with the send. The
 * constructor makes the back end, has it create the widgets and then their looks, and adds the
 * parts that depend on the node, such as the sidechain panel and the gain reduction meters.
 * Parameter changes enter through a listener and go straight to the back end. The destructor works
 * in a fixed order: callbacks stop first, then looks are detached, then the widgets go. One
 * overlay pointer serves both the sidechain panel and the request for a send name.
 */
#include "module-editor/CppFxModuleEditor.h"

#include "core/ModuleCatalogue.h"
#include "module-editor/ButtonList.h"
#include "module-editor/CircularStepSequencer.h"
#include "module-editor/EditorOverlays.h"
#include "module-editor/MultibandGrMeterDisplay.h"
#include "module-editor/OptUiElementSwitcher.h"
#include "module-editor/OversamplingEnabledButton.h"
#include "module-editor/look-and-feels/EditorArt.h"
#include "module-editor/look-and-feels/InfiniteStitchSvg.h"
#include "module-host/CppFxModuleProcessor.h"
#include "module-host/oversampling/OversamplingParameters.h"
#include "rack/ProcessorRow.h"

#include <initializer_list>

namespace Quorvex::FxRack
{

namespace
{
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

    // Runs on whichever thread changed the parameter, so nothing here may touch a widget.
    void parameterValueChanged (int index, float value) override
    {
        if (editor.backend != nullptr)
            editor.backend->parameterValueChanged (index, value);
    }
    void parameterGestureChanged (int, bool) override {}

    CppFxModuleEditor& editor;
};

void CppFxModuleEditor::listenToParameters()
{
    // The listener goes on once the slots stand; a previous one goes after it (and leaves
    // the parameters as it goes).
    auto previous = std::move (parameterListener);
    // For a moment both listeners are registered, so no change falls between them; one reported
    // twice merely stores the same value again.
    parameterListener = std::make_unique<ModuleParameterListener> (*this);
    previous.reset();
}

//==============================================================================
CppFxModuleEditor::CppFxModuleEditor (FxModuleProcessor& node, NodeRack* rackToUse)
    : FxModuleEditor (node.getAudioProcessor()),
      processor (node),
      rack (rackToUse),
      moduleUiInfo (dynamic_cast<CppFxModuleProcessor*> (&node) != nullptr
                        ? static_cast<CppFxModuleProcessor&> (node).getModuleUiInfo()
                        : ModuleUiInfo()),
      categoryStyle (findModuleCategoryStyle (moduleUiInfo.category))
{
    levelMeter = std::make_unique<KT::Meters::Display> (node.getOutputMeter(), verticalMeter, peakMeter);
    initialiseHeaderControls();
    // The back end receives an editor that is still being built; the two initialise calls below,
    // in this order, create the widgets and then dress them.
    backend = createCppBackend (*this);

    stitchGraphic = std::make_unique<InfiniteStitchSvg>();
    addAndMakeVisible (*stitchGraphic);

    backend->initialiseModuleUiElements();
    startTimerHz (30);
    initialiseMeters();

    for (auto* c : std::initializer_list<juce::Component*> { &randomizeStrengthSlider, &randomizeButton, &lockButton })
        addAndMakeVisible (c);

    backend->initialiseModuleUiElementPresentation();

    // The header controls stay above the element locks that may stand near them.
    for (auto* c : std::initializer_list<juce::Component*> { &randomizeStrengthSlider, &randomizeButton, &lockButton })
        c->toFront (false);

    // Sidechain: both channels of the pair named.
    int left = -1, right = -1;

    for (const auto& channel : moduleUiInfo.inputs)
    {
        if (channel.name == "sidechainL")
            left = channel.index;
        if (channel.name == "sidechainR")
            right = channel.index;
    }

    // Both indices start at -1, so a module that names just one side of the pair gets no sidechain
    // panel.
    if (left >= 0 && right >= 0)
    {
        overlay = std::make_unique<SidechainInputOverlay> (node, *this);
        addAndMakeVisible (*overlay);
    }

    if (auto* send = node.getSend())
    {
        sendNameLabel = std::make_unique<juce::Label> ("Send Name", send->getName());
        addAndMakeVisible (*sendNameLabel);
        // A single or a double click opens the field, and losing the focus keeps the typed text
        // instead of discarding it.
        sendNameLabel->setEditable (true, true, false);
        sendNameLabel->setColour (juce::Label::textColourId, juce::Colour (0xffd9d9d9));
        sendNameLabel->setColour (juce::Label::outlineColourId, juce::Colour (0x80ffffff));
        sendNameLabel->setJustificationType (juce::Justification::centred);

        juce::WeakReference<CppFxModuleEditor> weakThis (this);
        auto* label = sendNameLabel.get();
        // The label and the send are held as plain pointers. The weak reference is tested first
        // because the label belongs to the editor and may be used only while the editor exists.
        sendNameLabel->onTextChange = [weakThis, label, send] {
            if (weakThis != nullptr)
                send->setSendName (label->getText());
        };

        send->addListener (this);
    }

    // For a node of another kind the cast gives null and the members set in this block stay null,
    // so code that uses them has to check.
    if (auto* cppNode = dynamic_cast<CppFxModuleProcessor*> (&node))
    {
        if (auto* hub = cppNode->getGainReductionMeterProcessor())
        {
            gainReductionMeter = std::make_unique<KT::Meters::Display> (*hub, verticalMeter, peakMeter);
            gainReductionMeter->setScaleValues ({});
            gainReductionMeter->setRange (-60.0f, 0.0f, KT::Meters::defaultDecibelRange.skew);
            gainReductionMeter->setColour (KT::Meters::Display::lowLevelColourId, juce::Colour (0xffffa500));
            gainReductionMeter->setColour (KT::Meters::Display::midLevelColourId, juce::Colour (0xff000000));
            gainReductionMeter->setColour (KT::Meters::Display::highLevelColourId, juce::Colour (0xff000000));
            gainReductionMeter->setColour (KT::Meters::Display::barBackgroundColourId, juce::Colour (0xff000000));
            gainReductionMeter->setColour (KT::Meters::Display::numbersColourId, juce::Colour (0x00000000));
            gainReductionMeter->setGainReductionMode (true);
            addAndMakeVisible (*gainReductionMeter);

            // The read-out takes the same hub as the bar, so both show the same measurement.
            gainReductionValueBox = std::make_unique<KT::Meters::ValueBoxDisplay> (currentValue, *hub, peakMeter);
            addAndMakeVisible (*gainReductionValueBox);
            gainReductionValueBox->setColour (KT::Meters::ValueBoxDisplay::backgroundColourId,
                                              juce::Colour (0x00000000));
            gainReductionValueBox->decimalPlaces = 1;
            gainReductionValueBox->zeroText = "0.0";
            gainReductionValueBox->padSingleDigit = false;
            gainReductionValueBox->setGainReductionMode (true);
            // The text is rebuilt after the decimals, zero text and padding are set, so that it
            // takes on this format.
            gainReductionValueBox->refreshText();
        }

        // A node outside a rack yields null here and gets no band display; the compressor gets
        // none even in a rack.
        if (auto* bands = bandMetersOf (node); bands != nullptr && moduleUiInfo.typeId != ModuleTypeId::compressor)
        {
            multibandGainReductionDisplay = std::make_unique<MultibandGrMeterDisplay> (*bands);
            addAndMakeVisible (*multibandGainReductionDisplay);
        }

        if (auto* enable = cppNode->getEnableOversamplingParameter())
        {
            oversamplingButton = std::make_unique<OversamplingEnabledButton> (node, *enable);
            addAndMakeVisible (*oversamplingButton);
        }
    }

    // Both updates come last because they act on widgets and labels made above, some of which
    // optional elements may have hidden.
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

    // During construction the editor has no window yet, so this is false and the meter gets its
    // place with the editor's own layout. A meter already on screen has to be laid out again with
    // the new drawings.
    if (levelMeter->isShowing())
        levelMeter->resized();
}

CppFxModuleEditor::~CppFxModuleEditor()
{
    // The timer and a pending update both lead to widgets being moved, so they are stopped while
    // every widget still exists.
    stopTimer();
    cancelPendingUpdate();
    overlay.reset();
    // Once the listener has left the parameters, a change on another thread no longer reaches the
    // back end or the slots, which are destroyed later.
    parameterListener.reset();

    if (auto* send = processor.getSend())
        send->removeListener (this);

    randomizeStrengthSlider.setLookAndFeel (nullptr);
    randomizeButton.setLookAndFeel (nullptr);
    lockButton.setLookAndFeel (nullptr);
    // This goes through the back end and handles the widgets' looks, so it needs both the back end
    // and the widgets alive.
    backend->releaseLookAndFeels();

    for (auto* button : elementLockButtons)
        button->setLookAndFeel (nullptr);

    if (circularStepSequencerLockButton != nullptr)
        circularStepSequencerLockButton->setLookAndFeel (nullptr);

    // From here weak references to the editor read null, so the label's text callback does nothing
    // during the rest of the teardown.
    masterReference.clear();

    // Switchers vote on widgets, the sequencer and button lists hold widgets: all go first.
    optUiElementSwitchers.clear();
    // The sequencer's destructor takes its looks off the step buttons, and a button list's
    // destructor unregisters from its combo box, so both need living widgets.
    circularStepSequencer.reset();
    presentationComponents.clear();
    valueLabels.clear();
    moduleUiElementLabels.clear();
    moduleUiElements.clear();
}

void CppFxModuleEditor::addSavedStateUiComponent (FxModuleProcessor& node, juce::Component& component)
{
    // Entries are found by component name, and a known name has its existing entry pointed at this
    // component. Two components of one node must therefore not share a name.
    SavedStateUiComponent::findOrAdd (node.getSavedUiComponents(), component.getName()).setComponent (&component);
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

        // This replaces any overlay already standing, the sidechain panel included. The new panel
        // has no bounds until the resized() call below.
        overlay = std::make_unique<ForcedSendNameChangeOverlay> (*this, *send);
        overlay->setVisible (true);
        addAndMakeVisible (*overlay);
        resized();
    }
    else if (sendNameLabel != nullptr)
    {
        // Without notification the label does not run onTextChange, which would send the name
        // straight back to the send it came from.
        sendNameLabel->setText (displayName, juce::dontSendNotification);
        sendNameLabel->setVisible (true);

        if (stitchGraphic != nullptr)
            stitchGraphic->setVisible (true);
    }
}

//==============================================================================
void installModuleEditorFactory()
{
    // Each call makes a new editor and keeps no pointer to it, so the caller has to own it. The
    // rack is the one the node reports at that moment.
    FxModuleProcessor::setEditorFactory ([] (FxModuleProcessor& node) -> juce::AudioProcessorEditor* {
        return new CppFxModuleEditor (node, node.getRack());
    });
}

} // namespace Quorvex::FxRack
