#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace Quorvex::FxRack
{

/** The slider listener this class derives from. JUCE 7 has only the plain listener type. */
using SliderListener = juce::Slider::Listener;

//==============================================================================
/**
    Keeps the value of one UI control so that it can travel in the plug-in's state
    while the control itself comes and goes with the editor.

    A record is known by a name (the control's component name). It remembers the last
    value, follows the control while one is attached (a slider, combo box, button, or a
    custom control offering its value through ValueProvider), and pushes its stored value
    into a control when one is attached or when a state is restored.

    Value conventions, used in both directions (first matching kind wins):
    - juce::Slider:       its value; applied with change notification.
    - juce::ToggleButton: 1 when on, else 0; applied as on when the value is above 0.5.
    - juce::ComboBox:     the selected item index (-1 for none); applied rounded to the
                          nearest index (halves to the even neighbour).
    - ValueProvider:      its getValue / setValue.
    - anything else:      the stored value is read, nothing is applied.

    Controls are only touched on the message thread. setValue() may be called from any
    thread: away from the message thread the control is updated by a posted call, which
    does nothing if the record has been deleted by then.

    Owners keep records in an OwnedArray and find them by name (see findByName and
    findOrAdd); the owner deletes them.
*/
class SavedStateUiComponent : public SliderListener, public juce::ComboBox::Listener, public juce::Button::Listener
{
public:
    //==============================================================================
    /** A custom control that exposes one float value. */
    class ValueProvider
    {
    public:
        virtual ~ValueProvider() = default;

        /** Returns the control's current value. */
        virtual float getValue() = 0;

        /** Sets the control's value.
            @param flags  reserved for the control's own use; SavedStateUiComponent always
                          passes 0.
        */
        virtual void setValue (float newValue, int flags) = 0;
    };

    //==============================================================================
    /** Makes a record with the given name, no control, value 0 and no value held yet. */
    explicit SavedStateUiComponent (const juce::String& name = {});

    /** Stops listening to any control this record was attached to that still exists. */
    ~SavedStateUiComponent() override;

    //==============================================================================
    /** Attaches a control and takes its component name as the record's name.

        When the record already holds a value, that value is pushed into the control;
        otherwise the control's current value is taken. The record then listens to the
        control (as slider, combo box or button listener). A control attached earlier
        keeps reporting to this record.

        Passing nullptr detaches the current control and changes nothing else.
    */
    void setComponent (juce::Component* control);

    /** Sets the value from outside (a state restore) and marks the record as holding one.

        On the message thread the value is applied to the attached control at once;
        from any other thread the control is updated by a posted call. The value itself
        is stored at once in either case.

        @param source  unused; callers pass nullptr.
    */
    void setValue (float newValue, juce::Component* source);

    /** Applies a value to the attached control by the conventions above.
        Does nothing when no control is attached, it is gone, or it is of no known kind.
        Call on the message thread only.
    */
    void applyValueToComponent (float newValue);

    /** Returns the attached control's value, or the stored value when no control is
        attached, it has been deleted, or it is of no known kind.
        Call on the message thread when a control may be attached.
    */
    float getValueFromComponent();

    //==============================================================================
    /** The name under which owners find this record and write its value. */
    const juce::String& getName() const noexcept { return name; }

    /** The last value taken from a control or set from outside. */
    float getStoredValue() const noexcept { return value.load(); }

    /** True once any value has been taken from a control or set from outside. */
    bool hasValue() const noexcept { return valueHeld.load(); }

    /** The attached control, or nullptr when none is attached or it has been deleted. */
    juce::Component* getComponent() const noexcept { return component.get(); }

    //==============================================================================
    /** Returns the first non-null record whose name equals the given one exactly
        (case-sensitive), or nullptr.
    */
    static SavedStateUiComponent* findByName (const juce::OwnedArray<SavedStateUiComponent>& records,
                                              const juce::String& recordName);

    /** Returns the first record with the given name; when there is none, makes one with
        that name and no control, appends it to the array and returns it.
    */
    static SavedStateUiComponent& findOrAdd (juce::OwnedArray<SavedStateUiComponent>& records,
                                             const juce::String& recordName);

    //==============================================================================
    /** @internal */
    void sliderValueChanged (juce::Slider*) override;
    /** @internal */
    void comboBoxChanged (juce::ComboBox*) override;
    /** @internal */
    void buttonClicked (juce::Button*) override;

private:
    //==============================================================================
    void storeValue (float newValue) noexcept;
    void applyValueOnMessageThread (float newValue);

    juce::WeakReference<juce::Component> component;
    std::atomic<float> value { 0.0f };
    juce::String name;
    std::atomic<bool> valueHeld { false };

    // Every control this record registered with, so that the destructor can leave them.
    juce::Array<juce::WeakReference<juce::Component>> listenedControls;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SavedStateUiComponent)
    JUCE_DECLARE_NON_COPYABLE (SavedStateUiComponent)
};

} // namespace Quorvex::FxRack
