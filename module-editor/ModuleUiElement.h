#pragma once

#include "macros/MappingMarks.h"
#include "module-editor/widgets/SliderLabel.h"
#include "module-editor/widgets/ThreadSafeButton.h"
#include "module-editor/widgets/ThreadSafeSlider.h"
#include "module-host/ModuleUiInfo.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace Quorvex
{
class MacroParameter;
}

namespace Quorvex::FxRack
{

class ModuleUiElement;

//==============================================================================
/** What a module widget shows over itself: it covers the widget, stays on top of its
    siblings and fades while the mouse is over it. Owned by its element. */
class ModuleUiElementOverlay : public juce::Component
{
public:
    explicit ModuleUiElementOverlay (ModuleUiElement& owner);
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    ModuleUiElement& element;
};

/** A yellow frame and "Automation: <slot + 1>". */
class ModuleMappedToAutomationOverlay : public ModuleUiElementOverlay
{
public:
    using ModuleUiElementOverlay::ModuleUiElementOverlay;
    void paint (juce::Graphics&) override;
};

/** A translucent panel with the macro's name and, where there is room, the widget's value.
    It finds its macro among the parameters of the rack around the module editor each time
    its parent chain changes, and repaints when the rack announces new parameter info
    (posted to the message thread when announced elsewhere). */
class ModuleAssignedToMacroOverlay : public ModuleUiElementOverlay, public juce::AudioProcessorListener
{
public:
    using ModuleUiElementOverlay::ModuleUiElementOverlay;
    ~ModuleAssignedToMacroOverlay() override;

    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;

    /** The value text of the element's widget, rounded to its step, with its unit. */
    juce::String getValueText() const;

    juce::AudioProcessor* processor = nullptr;
    MacroParameter* macroParameter = nullptr;
};

/** A white wash with "Map": the widget is the active drop target. */
class ModuleDragAndDropTargetActiveOverlay : public ModuleUiElementOverlay
{
public:
    using ModuleUiElementOverlay::ModuleUiElementOverlay;
    void paint (juce::Graphics&) override;
};

//==============================================================================
/** The mix-in of every module editor widget that shows one module parameter: its own
    copy of the element record, the value notification, the macro and automation marks
    with the overlay that shows them. Message thread only. */
class ModuleUiElement
{
public:
    ModuleUiElement() = default;
    explicit ModuleUiElement (const ModuleUiElementInfo& info) : elementInfo (info) {}
    virtual ~ModuleUiElement();

    /** Companions that mirror the widget (button lists). */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void moduleUiElementValueChanged (double newValue) = 0;
        virtual void moduleUiElementOverlayChanged (ModuleUiElement&, juce::Component* overlay) = 0;
    };

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    /** Called by setUiValue with the new value, in the order added; never add an empty one. */
    juce::Array<std::function<void (double)>> uiValueCallbacks;

    /** Called in order after the widget was moved to its parameter's value from the
        parameter side. */
    juce::Array<std::function<void()>> syncCallbacks;

    ModuleUiElementInfo elementInfo;

    /** Mapped to a host automation slot (counted from 0; -1 when none). */
    bool mappedToAutomation = false;
    int automationSlot = -1;

    /** Assigned to a macro (its index, counted from 0; -1 when none). */
    bool assignedToMacro = false;
    int macroIndex = -1;

    /** The overlay shown over the widget (null while none), and the one set aside while a
        drag-and-drop overlay shows. */
    std::unique_ptr<ModuleUiElementOverlay> overlay, stashedOverlay;

    void setMappedToAutomation (bool mapped, int slot);
    void setAssignedToMacro (bool assigned, int macroIndex);

    /** Replaces the overlay by an automation overlay while the mark is set, else removes it. */
    virtual void updateMappedToAutomationOverlay();
    /** The same for the macro mark. */
    virtual void updateAssignedToMacroOverlay();

    void setDragAndDropTargetActive (bool active);
    void addOverlayToComponent();
    void notifyOverlayChanged();

    /** Hook run after a mark update replaced the overlay. */
    virtual void mappingStateChanged() {}

    /** Hands a new parameter value (0 to 1) to the value callbacks, then the listeners. */
    void setUiValue (double newValue);

    /** Gives the overlay the widget's local bounds (every element's resized does). */
    void layOutOverlay();

private:
    juce::ListenerList<Listener> listeners;
    JUCE_DECLARE_WEAK_REFERENCEABLE (ModuleUiElement)
};

//==============================================================================
class ModuleThreadSafeSlider : public KT::ThreadSafeSlider, public ModuleUiElement
{
public:
    using juce::Slider::addListener;
    using juce::Slider::removeListener;
    using ModuleUiElement::addListener;
    using ModuleUiElement::removeListener;

    explicit ModuleThreadSafeSlider (const ModuleUiElementInfo& info)
        : KT::ThreadSafeSlider (info.label),
          ModuleUiElement (info)
    {
    }
    ~ModuleThreadSafeSlider() override
    {
        overlay.reset();
        stashedOverlay.reset();
    }
    void resized() override
    {
        juce::Slider::resized();
        layOutOverlay();
    }
};

class ModuleSliderLabel : public KT::SliderLabel, public ModuleUiElement
{
public:
    ModuleSliderLabel (KT::ThreadSafeSlider& slider, const ModuleUiElementInfo& info)
        : KT::SliderLabel (slider, true),
          ModuleUiElement (info)
    {
    }
    ~ModuleSliderLabel() override
    {
        overlay.reset();
        stashedOverlay.reset();
    }
    void resized() override;
};

/** A module toggle. A hold-only one (a toggle record with the hold-only flag, while no
    macro or automation slot drives it) is on exactly while it is held. */
class ModuleThreadSafeButton : public KT::ThreadSafeButton, public ModuleUiElement
{
public:
    using juce::Button::addListener;
    using juce::Button::removeListener;
    using ModuleUiElement::addListener;
    using ModuleUiElement::removeListener;

    explicit ModuleThreadSafeButton (const ModuleUiElementInfo& info)
        : KT::ThreadSafeButton (info.label),
          ModuleUiElement (info)
    {
    }
    ~ModuleThreadSafeButton() override
    {
        overlay.reset();
        stashedOverlay.reset();
    }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void resized() override { layOutOverlay(); }
    void mappingStateChanged() override { updateHoldOnlyMomentaryRender(); }

    bool isHoldOnlyMomentary() const;
    virtual void updateHoldOnlyMomentaryRender();

    std::function<void (ModuleThreadSafeButton&)> onMomentaryStateChange;
    bool momentaryPressActive = false;
};

class ModuleComboBox : public juce::ComboBox, public ModuleUiElement
{
public:
    using juce::ComboBox::addListener;
    using juce::ComboBox::removeListener;
    using ModuleUiElement::addListener;
    using ModuleUiElement::removeListener;

    explicit ModuleComboBox (const ModuleUiElementInfo& info) : juce::ComboBox (info.label), ModuleUiElement (info) {}
    ~ModuleComboBox() override
    {
        overlay.reset();
        stashedOverlay.reset();
    }
    void resized() override
    {
        juce::ComboBox::resized();
        layOutOverlay();
    }
};

//==============================================================================
/** The mark in a module editor's header that tells a macro or an automation slot drives
    the module's enable switch; shown only while its index is 0 or more. */
class ModuleEnableMark : public juce::Component
{
public:
    enum class Kind
    {
        macro,
        automation
    };

    int index = -1;
    Kind kind = Kind::macro;

    /** Stores the index and kind, shows the mark (and lets it take clicks) only for an
        index of 0 or more, and repaints; nothing when it already shows them. */
    void setMark (int newIndex, Kind newKind);
};

//==============================================================================
/** Base of a module node's editor: shows the macro mappings of the module's parameters
    as marks on their widgets. By default a parameter's widget is the first child that
    is a ModuleUiElement named with the parameter's id; the module editor looks in its
    own widget list instead. Widgets are moved to parameter values without notification,
    so nothing echoes back to the parameter. */
class FxModuleEditor : public juce::AudioProcessorEditor, public MappingMarksView
{
public:
    using juce::AudioProcessorEditor::AudioProcessorEditor;

    /** The header's enable mark, or null when the editor shows none. */
    virtual ModuleEnableMark* getModuleEnableMark() { return nullptr; }

    /** The widget that shows the parameter, or null. */
    virtual ModuleUiElement* findUiElement (const juce::String& parameterId) const;

    /** Every widget that shows a module parameter. */
    virtual juce::Array<ModuleUiElement*> getUiElements() const;

    //==============================================================================
    void clearAllMappingMarks() override;
    void clearMappingMarks (const juce::String& parameterId) override;
    void showAssignedToMacro (const juce::String& parameterId, int macroIndex) override;
    void showParameterValue (const juce::String& parameterId, double normalisedValue) override;

private:
    void setEnableMark (int index, ModuleEnableMark::Kind kind);
};

} // namespace Quorvex::FxRack
