#pragma once

#include "macros/MacroParameter.h"

namespace Quorvex::FxRack
{

/** The list of names a macro can show, and the value that selects the one shown.

    Normally it holds one name and the value 0. When another macro is linked to it, that
    macro's assignment sets the value and so picks the macro's display name, on any thread
    (setValue neither locks nor allocates). Name changes are announced on the message
    thread. It is never registered with a processor.
*/
class NameParameter : public juce::RangedAudioParameter, private juce::AsyncUpdater, public MacroParameter::TypeListener
{
public:
    /** The id of the macro's name parameter: the macro's id followed by "_name". */
    static juce::String makeParameterId (const juce::String& macroId);
    /** "Macro NN Name", NN the trailing number of the macro's id plus one. */
    static juce::String makeParameterName (const juce::String& macroId);

    explicit NameParameter (MacroParameter& owningMacro);
    ~NameParameter() override;

    float getValue() const override { return value.load(); }
    void setValue (float newValue) override;
    float getDefaultValue() const override { return 0.0f; }
    int getNumSteps() const override;
    bool isDiscrete() const override { return true; }
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    /** Replaces the names (message thread). */
    void setNames (const juce::StringArray& newNames);
    juce::StringArray getNames() const;

    /** Links a controlling macro's assignment, or unlinks with null (message thread). */
    void setLinkedAssignment (MacroAssignableParameter* assignment);
    MacroAssignableParameter* getLinkedAssignment() const { return link.get(); }
    bool isLinked() const noexcept { return linked; }

    MacroParameter& getMacro() const noexcept { return macro; }

    /** The last name announced. */
    juce::String getShownName() const;

    /** Message thread: announces, on a later turn of the message loop, the name the value
        picks when it is not the one shown. A value set on another thread is announced
        only through this (the linked macro's assignment calls it, see
        MacroAssignableParameter::deliverPendingTargetNotification). */
    void announceShownName();

    using juce::AsyncUpdater::handleUpdateNowIfNeeded;

private:
    void handleAsyncUpdate() override;

    std::atomic<float> value { 0.0f };
    bool linked = false;
    juce::WeakReference<MacroAssignableParameter> link;
    juce::NormalisableRange<float> range { 0.0f, 1.0f, 1.0f, 1.0f };
    MacroParameter& macro;

    // The host may ask for texts on any thread while the message thread replaces the list.
    juce::StringArray names;
    mutable juce::SpinLock namesLock;

    juce::String shownName;
    mutable juce::SpinLock shownNameLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NameParameter)
};

} // namespace Quorvex::FxRack
