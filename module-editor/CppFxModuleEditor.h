#pragma once

#include "metering/MeterDisplay.h"
#include "module-editor/ModuleCategoryStyle.h"
#include "module-editor/ModuleUiElement.h"
#include "module-editor/look-and-feels/ModuleLookAndFeels.h"
#include "module-editor/widgets/SliderLabel.h"
#include "module-host/FxModuleProcessor.h"
#include "module-host/sidechain/SendBus.h"

#include <atomic>
#include <map>
#include <memory>

namespace KT
{
class OptUiElementSwitcher;
}
namespace Quorvex
{
class InfiniteStitchSvg;
}

namespace Quorvex::FxRack
{

class ButtonListBase;
class CircularStepSequencer;
class FxModuleEditorOverlay;
class MultibandGrMeterDisplay;
class OversamplingEnabledButton;

//==============================================================================
/**
    The editor of one module node, built from the node's module UI description: one widget
    per module parameter placed in a two-row grid by its order number, a meter column,
    the send-name field, header controls (randomizer with strength and locks), overlays
    and the oversampling button, in looks coloured by the module's category.

    Its base FxModuleEditor is only what the macros reach of an open editor (the marks); the
    editor's fields and operations, the back end among them, live here, since the node
    layer below makes editors through a factory this layer installs.

    Threads: built, laid out, painted and destroyed on the message thread. Module
    parameters may change on any thread: that thread only stores the value with a change
    flag atomically (on the message thread it also triggers an asynchronous update; from
    any other thread, the audio thread among them, a 30 Hz timer picks the flag up, since
    posting a message takes a lock); widgets move on the message thread without
    notification, so nothing echoes back to the parameter.

    Where each concern lives:
      - CppFxModuleEditor.cpp:                   construction and destruction, the meters, the
                                                 send-name field, the editor factory;
      - CppFxModuleEditorWidgets.cpp:            one widget per module parameter, the lookups of
                                                 widgets, labels and records;
      - CppFxModuleEditorValues.cpp:             parameter values handed over from any thread, and
                                                 widget changes sent to the parameters;
      - CppFxModuleEditorBackend.cpp:            the back end through which the editor reaches all
                                                 of the above;
      - CppFxModuleEditorPresentation.cpp:       the widgets' looks, value labels, lock buttons and
                                                 the step sequencer;
      - CppFxModuleEditorOptionalElements.cpp:   elements shown or hidden by another one's value;
      - CppFxModuleEditorRandomizer.cpp:         the header controls, the randomizer and its locks;
      - CppFxModuleEditorLayout.cpp:             the layout.
*/
class CppFxModuleEditor : public FxModuleEditor,
                          public juce::AsyncUpdater,
                          private juce::Timer,
                          public juce::Slider::Listener,
                          public juce::Button::Listener,
                          public juce::ComboBox::Listener,
                          public extdsp_Send::Listener
{
public:
    CppFxModuleEditor (FxModuleProcessor& node, NodeRack* rack);
    ~CppFxModuleEditor() override;

    /** A widget with a copy of its element record, as the layout takes them. */
    struct ModuleUiElementEntry
    {
        juce::Component* component = nullptr;
        ModuleUiElementInfo info;
    };

    /** A caption of a placed element: its text, and where it goes: x and width give the
        text's horizontal extent, y its first baseline; the height may be negative (the
        value labels take all four values). */
    struct Caption
    {
        juce::String text;
        juce::Rectangle<int> bounds;
    };

    //==============================================================================
    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    void handleAsyncUpdate() override;
    void sliderValueChanged (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void sendNameChanged (const juce::String& displayName) override { checkForcedSendNameChange (displayName); }
    void checkForcedSendNameChange (const juce::String& displayName);

    ModuleUiElement* findUiElement (const juce::String& parameterId) const override;
    juce::Array<ModuleUiElement*> getUiElements() const override;

    //==============================================================================
    /**
        What ties the editor to its module's parameters: creating one widget per parameter,
        keeping widgets and parameters in step both ways, lookups, drag-and-drop marks and
        the element list the layout places. The editor makes one (a CppBackend) in its
        constructor and reaches these only through it. parameterValueChanged may run on
        any thread; everything else runs on the message thread.
    */
    class EditorBackend
    {
    public:
        virtual ~EditorBackend() = default;

        virtual void initialiseModuleUiElements() = 0;
        virtual void initialiseModuleUiElementPresentation() = 0;
        virtual juce::Array<ModuleUiElementEntry> getModuleUiElementsInLayoutOrder() = 0;
        virtual juce::Component* getModuleUiElementComponent (const juce::String& parameterId) = 0;
        virtual juce::Component* getComponentForParameter (const juce::String& parameterId) = 0;
        virtual juce::Component* getSliderLabel (const ModuleUiElementInfo& info) = 0;
        virtual void releaseLookAndFeels() = 0;
        virtual void parameterValueChanged (int parameterIndex, float newValue) = 0;
        virtual void handleAsyncUpdate() = 0;
        virtual void sliderValueChanged (juce::Slider*) = 0;
        virtual void buttonClicked (juce::Button*) = 0;
        virtual void comboBoxChanged (juce::ComboBox*) = 0;
        virtual juce::String getParameterIdForComponent (juce::Component*) = 0;
        virtual void setDragAndDropTargetActive (juce::Component*, bool active) = 0;
        virtual void setOnlyDragAndDropTarget (juce::Component*) = 0;

        /** Kept for back ends to come; no effect, no caller. */
        virtual void spareOperation() = 0;
        virtual bool spareQuery() = 0;
    };

    /** The back end of modules that implement the module API: runs the editor's own
        element creation, lookups and value hand-over. */
    class CppBackend;
    static std::unique_ptr<EditorBackend> createCppBackend (CppFxModuleEditor& editor);

    /** The element part of a component: the component itself when it is an element; for an
        element's overlay, its element; for a button list or one of its buttons, the element
        part of the list's combo box; else null. */
    static ModuleUiElement* resolveModuleUiElement (juce::Component* component);

    //==============================================================================
    /** The first record whose name, else whose label, equals the text; the default
        record (not valid) when none does. */
    static ModuleUiElementInfo findModuleUiElement (const juce::Array<ModuleUiElementInfo>& elements,
                                                    const juce::String& text);

    /** A choice text as a list shows it: "n1/4" reads "1/4", "Name_x" reads "x", "_" reads " ". */
    static juce::String cleanChoiceText (const juce::String& text);

    /** Places every child in the area (the layout). */
    void layoutModuleUiElements (juce::Rectangle<int> area);

    /** The widgets with their records: valid records first, then by ascending order. */
    juce::Array<ModuleUiElementEntry> getModuleUiElementsInLayoutOrder() const;

    juce::Component* getModuleUiElementComponent (const juce::String& parameterId) const;
    juce::Component* getComponentForParameter (const juce::String& parameterId) const;
    juce::Component* getSliderLabel (const ModuleUiElementInfo& info) const;

    /** Sends the widget's value to its parameter inside a gesture when it differs. */
    static void applyModuleUiElementValueToParameter (FxModuleProcessor& node, ModuleUiElement& element);

    /** Any thread: stores the value of the parameter at that processor index for the
        message thread (the back end's parameterValueChanged). */
    void parameterValueChanged (int parameterIndex, float newValue);

    /** Message thread: moves every widget whose parameter reported a value to it (the back
        end's handleAsyncUpdate). */
    void applyReportedParameterValues();

    void randomizeModuleParameters (float strength);
    void updateLockButtonsVisibility();

    /** Every value label, and every value box of a value-box slider, shows exactly while
        its slider is visible (optional elements hide and show sliders). */
    void updateValueLabelsVisibility();

    /** The value label shown under a slider, or null. */
    KT::DisappearingSliderLabel* findValueLabel (const juce::Component* slider) const;

    //==============================================================================
    FxModuleProcessor& processor;
    NodeRack* rack;
    ModuleUiInfo moduleUiInfo;
    ModuleCategoryStyle categoryStyle;

    /** The level of the node's output; the gain reduction (for a module that reports
        one) as a bar and a read-out. */
    std::unique_ptr<KT::Meters::Display> levelMeter, gainReductionMeter;
    std::unique_ptr<KT::Meters::ValueBoxDisplay> gainReductionValueBox;
    std::unique_ptr<FxModuleEditorOverlay> overlay;
    std::unique_ptr<OversamplingEnabledButton> oversamplingButton;
    std::unique_ptr<juce::Label> sendNameLabel;

    juce::OwnedArray<juce::LookAndFeel> elementLookAndFeels;
    juce::OwnedArray<juce::Component> presentationComponents;
    juce::OwnedArray<KT::DisappearingSliderLabel> valueLabels;
    juce::StringArray valueLabelNames;
    std::unique_ptr<CircularStepSequencer> circularStepSequencer;
    std::unique_ptr<KT::ThreadSafeButton> circularStepSequencerLockButton;

    // One entry per ranged parameter of the node, in parameter order.
    juce::OwnedArray<juce::Component> moduleUiElements, moduleUiElementLabels;
    juce::Array<juce::Component*> sliderLabels;
    std::map<juce::String, ModuleUiElement*> elementsByParameterId, elementsByLabel;
    std::map<juce::String, juce::Component*> componentsByParameterId;
    juce::StringArray parameterNames;

    /** How widgets are moved to their parameters' values: without notification, so that
        nothing echoes back to the parameter. */
    static constexpr juce::NotificationType uiUpdateNotification = juce::dontSendNotification;

    juce::OwnedArray<KT::OptUiElementSwitcher> optUiElementSwitchers;

    std::unique_ptr<RoundedRotaryArcLAF> randomizeStrengthLookAndFeel;
    KT::ThreadSafeSlider randomizeStrengthSlider { "RandomizeStrength" };
    std::unique_ptr<DrawableButtonLAF> randomizeButtonLookAndFeel;
    KT::ThreadSafeButton randomizeButton { "Randomize" };
    std::unique_ptr<DrawableButtonLAF> lockButtonLookAndFeel;
    KT::ThreadSafeButton lockButton { "Lock" };
    juce::OwnedArray<KT::ThreadSafeButton> elementLockButtons;
    std::map<juce::Component*, juce::String> lockButtonParameterIds;
    std::map<juce::String, juce::Component*> lockButtonsByParameterId;

    // The layout's results.
    juce::Rectangle<float> layoutAreaF;
    juce::Array<juce::Rectangle<int>> cellBounds;
    juce::Array<Caption> captions;
    juce::Array<juce::Component*> captionOwners;
    juce::Rectangle<int> layoutArea, fullLayoutArea;

    /** The panel behind the send-name field. */
    std::unique_ptr<InfiniteStitchSvg> stitchGraphic;

    /** The bands' gain reduction of a multiband module in a rack (not the compressor). */
    std::unique_ptr<MultibandGrMeterDisplay> multibandGainReductionDisplay;

private:
    class ModuleParameterListener;

    /** Parameter values handed over from any thread, one slot per ranged parameter. */
    struct ParameterSlot
    {
        std::atomic<float> value { 0.0f };
        std::atomic<bool> dirty { false };
    };

    /** Keeps the component's value in the node's saved UI state. */
    static void addSavedStateUiComponent (FxModuleProcessor& node, juce::Component& component);

    void initialiseModuleUiElements();
    void listenToParameters();
    void initialiseCppModuleUiElementPresentation();
    /** Gives an element's widget its looks and listeners: false when the widget is not of
        the element's kind (then it gets no lock either). */
    bool presentElement (juce::Component& widget, const ModuleUiElementInfo& info);
    void presentList (ModuleComboBox& box, const ModuleUiElementInfo& info);
    void presentToggle (ModuleThreadSafeButton& button, const ModuleUiElementInfo& info);
    void presentSlider (ModuleThreadSafeSlider& slider, const ModuleUiElementInfo& info);
    void addValueLabel (ModuleThreadSafeSlider& slider, ModuleSliderLabel* moduleLabel);
    void addLockButton (const ModuleUiElementInfo& info);
    void presentStepSequencer (const juce::Array<ModuleUiElement*>& stepElements);
    void initialiseOptUiElementSwitchers();
    void initialiseHeaderControls();
    void initialiseMeters();
    void releaseLookAndFeels();
    void placeHeaderControls (int right, int top);
    void placeGrid (const juce::Array<ModuleUiElementEntry>& entries);
    void placeSingle (const ModuleUiElementEntry& entry);
    void placeLocks (const juce::Array<ModuleUiElementEntry>& entries);
    void placeStepSequencer();
    ButtonListBase* findButtonListFor (juce::Component* comboBox) const;
    void addCaption (const juce::String& text, juce::Rectangle<int> bounds, juce::Component* owner);

    void timerCallback() override;

    std::unique_ptr<ParameterSlot[]> parameterSlots;
    int numParameterSlots = 0;

    const juce::Thread::ThreadID messageThreadId = juce::Thread::getCurrentThreadId();

    /** Set with any slot's change flag: values wait for the message thread. */
    std::atomic<bool> anyParameterDirty { false };

    /** For every processor parameter index, its slot (-1: a parameter without one). The
        node's parameter list also holds parameters that are not ranged, which get no slot. */
    juce::Array<int> slotOfParameterIndex;

    /** The ranged parameter of each slot. */
    juce::Array<juce::RangedAudioParameter*> slotParameters;

    std::unique_ptr<ModuleParameterListener> parameterListener;

public:
    /** The editor's one back end (a CppBackend); destroyed before the widgets. */
    std::unique_ptr<EditorBackend> backend;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (CppFxModuleEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CppFxModuleEditor)
};

/** Installs the module nodes' editor factory (message thread, once at start-up). */
void installModuleEditorFactory();

} // namespace Quorvex::FxRack
