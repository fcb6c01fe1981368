#pragma once

#include "core/Identifiers.h"
#include "core/SpinLockedString.h"
#include "macros/MacroAssignableParameter.h"
#include "platform/MessageThread.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>

namespace Quorvex
{

class MacroParameter;
namespace FxRack
{
    class RackContext;
    class NameParameter;
}

//==============================================================================
/** Base of a parameter that wants to know which macro it is assigned to. */
class MacroAssignment
{
public:
    virtual ~MacroAssignment();

    struct Listener
    {
        virtual ~Listener() = default;
        /** macro is the new macro, or null when the assignment was removed. */
        virtual void macroAssignmentChanged (MacroAssignment* source, MacroParameter* macro) = 0;
    };

    void addListener (Listener* l) { assignmentListeners.add (l); }
    void removeListener (Listener* l) { assignmentListeners.remove (l); }

    /** The macro this is assigned to, or null. */
    MacroParameter* getAssignedMacro() const noexcept;

    virtual void assignedMacroChanged (MacroParameter*) {}

protected:
    friend class MacroParameter;
    void setAssignedMacro (MacroParameter* newMacro);

private:
    juce::WeakReference<MacroParameter> assignedMacro;
    juce::ListenerList<Listener> assignmentListeners;
};

//==============================================================================
/** One macro: a host-automatable parameter of the rack that drives other parameters.

    A macro is a knob, a list or a button; its type decides its range, its steps, its
    value texts and its default value. Each link to a target is a MacroAssignableParameter.
    The macro listens to itself: every notified value change is applied to the assignments
    on the thread that made it, the audio thread included. There no lock is taken: the
    targets' own processing hears the change at once, their other listeners (editors, the
    host) from the message thread (MacroAssignableParameter::setTargetValue).
*/
class MacroParameter : public juce::RangedAudioParameter,
                       public juce::AudioProcessorParameter::Listener,
                       public MacroAssignment
{
public:
    enum Type
    {
        knob = 0,
        list = 1,
        button = 2
    };

    MacroParameter (juce::AudioProcessor& ownerProcessor, FxRack::RackContext& rack, int index,
                    const juce::ParameterID& id);
    ~MacroParameter() override;

    //==============================================================================
    struct TypeListener
    {
        virtual ~TypeListener() = default;
        virtual void macroTypeChanged (MacroParameter*, int /*newType*/) {}
        virtual void macroSettingsChanged (MacroParameter*) {}
        virtual void macroAssignmentsChanged (MacroParameter*) {}
        virtual void macroNamesChanged (MacroParameter*) {}
        virtual void macroNameChanged (MacroParameter*) {}
        virtual void macroNameLinkChanged (bool /*linked*/) {}
        virtual void linkedMacroNamesChanged (MacroParameter* /*dependent*/) {}
        virtual void macroUsedInFinalProductChanged (MacroParameter*) {}
    };

    void addTypeListener (TypeListener* l) { typeListeners.add (l); }
    void removeTypeListener (TypeListener* l) { typeListeners.remove (l); }

    template <typename Callback> void callTypeListeners (Callback&& callback)
    {
        typeListeners.call (std::forward<Callback> (callback));
    }

    //==============================================================================
    float getValue() const override { return value.load(); }
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    /** What typedValue reads; the current value for a text that says no value of this macro. */
    float getValueForText (const juce::String& text) const override;
    bool isMetaParameter() const override { return true; }
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    /** The normalised value a text typed by a user stands for, or none when the text says
        no value of this macro. A knob takes a number with or without its unit and with "k"
        for thousands ("1k", "1.5 kHz", "-6 dB", "+30"), limited to its range; a knob with
        sides also takes the side before or after the number ("L20", "20 R", "C"). A list
        takes an item's text, a button its on or off text, either in any case. */
    std::optional<float> typedValue (const juce::String& text) const;

    //==============================================================================
    /** Adds (or returns the existing) assignment of a target; null for a null target. */
    MacroAssignableParameter* addAssignment (juce::RangedAudioParameter* target, juce::AudioProcessor* targetProcessor);
    virtual void removeAssignment (juce::RangedAudioParameter* target, juce::AudioProcessor* targetProcessor,
                                   bool notify = true);
    virtual void removeAllAssignments();
    virtual bool isUsedInFinalProduct() const;
    virtual bool isInUse() const { return ! assignments.isEmpty(); }
    virtual bool usesMidPointSkew() const { return true; }

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    virtual void readFromValueTree (const juce::ValueTree& node);
    virtual void writeToValueTree (juce::ValueTree& node) const;
    virtual std::unique_ptr<MacroAssignableParameter> createAssignableParameter (juce::RangedAudioParameter* target,
                                                                                 juce::AudioProcessor* targetProcessor);

    void readKnobSettings (const juce::ValueTree& node);
    void readListSettings (const juce::ValueTree& node);
    void readButtonSettings (const juce::ValueTree& node);

    /** Marks a newly assigned target (its mapping index, or its widget in an open module
        editor) and gives it the macro's current value. */
    void markTargetAssigned (juce::RangedAudioParameter* target, juce::AudioProcessor* owner);

    /** Applies the macro's current value through the target's assignment, if it has one. */
    void applyValueToAssignment (juce::RangedAudioParameter* target);

    /** Pushes the current value to every assignment and tells the type listeners. */
    void sendAssignmentsChanged();

    /** Has the targets' listeners told, from the message thread, of values the macro gave
        its targets on another thread. Any thread; never locks or allocates. */
    void requestTargetNotifications() noexcept { targetNotifications.request(); }

    /** Gives every list map the size the type needs (list items, or 2 for a button). */
    void updateListMapSizes();

    /** Rebuilds the range from the type and its settings. */
    void updateRange();

    /** Hands the names to the name parameter; posted to the message thread when called elsewhere. */
    void setName (const juce::StringArray& names);

    //==============================================================================
    MacroAssignableParameter* getAssignment (juce::RangedAudioParameter* target) const;
    int getNumAssignments() const noexcept { return assignments.size(); }
    MacroAssignableParameter* getAssignmentAt (int i) const noexcept { return assignments[i]; }

    FxRack::NameParameter* getNameParameter() const noexcept { return nameParameter.get(); }
    juce::AudioProcessor& getOwnerProcessor() const noexcept { return ownerProcessor; }
    FxRack::RackContext& getRack() const noexcept { return rack; }

    int getIndex() const noexcept { return index; }
    int getType() const noexcept { return type; }
    const juce::Uuid& getUuid() const noexcept { return uuid; }
    const juce::NormalisableRange<double>& getKnobRange() const noexcept { return knobRange; }
    double getInitialKnobValue() const noexcept { return initialKnobValue; }
    double getKnobValueAtMidPoint() const noexcept { return knobValueAtMidPoint; }
    bool isKnobLinear() const noexcept { return knobIsLinear; }
    juce::String getUnit() const { return unit.get(); }
    /** The unit a knob takes when its stored settings name none: "%", "dB" for a gain macro. */
    const juce::String& getDefaultUnit() const noexcept { return defaultUnit; }
    /** A knob's three side texts, "left,centre,right" (e.g. "L,C,R"), or empty. A knob with
        sides shows its value with the side of 0 it lies on, the number unsigned and the
        unit after it ("L20 %", "C", "R35 %"), and has no separate unit label. */
    juce::String getKnobSides() const { return knobSides.get(); }
    int getNumDecimals() const noexcept { return numDecimals; }
    juce::StringArray getListItems() const { return listItems; }
    int getInitialListItemIndex() const noexcept { return initialListItemIndex; }
    juce::String getOnText() const { return onText.get(); }
    juce::String getOffText() const { return offText.get(); }
    bool getInitialButtonValue() const noexcept { return initialButtonValue; }
    bool isButtonHoldOnly() const noexcept { return buttonHoldOnly; }

    /** True while a macro applies its value to its targets on the calling thread: the
        targets' own listeners then know a macro drove the change. */
    static bool isApplyingValueOnThisThread() noexcept;

    /** "Macro " followed by index + 1 in at least two digits. */
    static juce::String makeDefaultName (int index);

    //==============================================================================
    /** While one exists (message thread), value changes on other threads leave the
        assignments alone; a value that arrived meanwhile is applied when the last scope ends.
        Every change to the assignment list or to an assignment's list map goes inside one.
    */
    class ScopedAssignmentsEdit
    {
    public:
        explicit ScopedAssignmentsEdit (MacroParameter&);
        ~ScopedAssignmentsEdit();
    private:
        MacroParameter& macro;
        JUCE_DECLARE_NON_COPYABLE (ScopedAssignmentsEdit)
    };

protected:
    juce::AudioProcessor& ownerProcessor;
    FxRack::RackContext& rack;

    const int index;
    const juce::String defaultName;
    juce::Uuid uuid;
    std::atomic<float> value { 0.0f };

    juce::NormalisableRange<float> range;

    int type = knob;
    juce::NormalisableRange<double> knobRange;
    double initialKnobValue = 0.0;
    double knobValueAtMidPoint = 0.0;
    bool knobIsLinear = true;
    SpinLockedString unit { "%" };
    juce::String defaultUnit { "%" };
    SpinLockedString knobSides;
    int numDecimals = 2;
    juce::StringArray listItems { "", "" };
    int initialListItemIndex = 0;
    SpinLockedString onText { Ids::Macro::buttonOnText }, offText { Ids::Macro::buttonOffText };
    bool initialButtonValue = false;
    bool buttonHoldOnly = false;

private:
    static juce::NormalisableRange<float> getDefaultRange();
    void applyToAssignments (float newValue) noexcept;
    void detachFromTarget (MacroAssignableParameter&);
    void deliverTargetNotifications();

    std::unique_ptr<FxRack::NameParameter> nameParameter;
    juce::OwnedArray<MacroAssignableParameter> assignments;
    std::map<juce::RangedAudioParameter*, MacroAssignableParameter*> assignmentIndex;
    MacroAssignableParameterListener targetListener;
    juce::ListenerList<TypeListener> typeListeners;

    // Value changes read the assignments (possibly on the audio thread) while
    // ScopedAssignmentsEdit keeps them out; neither side blocks the other's thread
    // for longer than the other's short critical section.
    std::atomic<int> activeReaders { 0 };
    std::atomic<bool> editing { false };
    std::atomic<bool> missedValue { false };
    int editDepth = 0;

    Platform::DeferredCall targetNotifications { [this] { deliverTargetNotifications(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (MacroParameter)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MacroParameter)
};

} // namespace Quorvex
