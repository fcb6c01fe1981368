#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace Quorvex::FxRack
{

class Processor;
class FxModuleProcessorWrapper;
class InOutGainManager;

/** The input or the output gain macro: a knob in decibels that drives its gain module's
    "gain/gain" parameter. It is a plug-in parameter when it is added to the plug-in,
    else a parameter of the rack.

    A gain macro keeps the settings a macro writes into the rack state; the full macro
    behaviour (curves, assignment editing, name links) belongs to the macro code.
*/
class GainMacroParameter : public juce::RangedAudioParameter
{
public:
    /** gainIndex: 0 for the input, 1 for the output. */
    GainMacroParameter (InOutGainManager& manager, int gainIndex, const juce::ParameterID& id);
    ~GainMacroParameter() override;

    float getValue() const override { return value.load(); }
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override { return unit; }
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    int getGainIndex() const noexcept { return gainIndex; }

    /** Renames the macro and tells the host. */
    void setName (const juce::String& newName);

    /** Whether the macro is a plug-in parameter: its "AddedToPlugin" setting when set,
        else whether the product uses it. */
    bool isAddedToPlugin() const noexcept;

    /** -1 while unset, else 0 or 1. */
    int addedToPlugin = -1;

    /** The macro's settings (name, knob range, uuid, "AddedToPlugin"). */
    void writeToValueTree (juce::ValueTree& tree) const;
    void readFromValueTree (const juce::ValueTree& tree);

    /** Binds the macro to its gain module's parameter (or to nothing). */
    void setTarget (juce::RangedAudioParameter* newTarget) noexcept { target = newTarget; }
    juce::RangedAudioParameter* getTarget() const noexcept { return target; }

    /** Sets the target to the macro's value in decibels. */
    void applyKnobValue();

    /** Recomputes the mapping from the knob range; the value stays. */
    void restoreGainMapping();

    /** The processor whose parameter list owns the macro, or null. */
    juce::AudioProcessor* owner = nullptr;

private:
    InOutGainManager& manager;
    const int gainIndex;
    std::atomic<float> value { 0.0f };

    juce::String name;
    juce::String unit { "dB" };
    juce::NormalisableRange<float> range;
    double initialKnobValue = 0.0;
    int numDecimals = 2;
    juce::Uuid uuid;
    juce::RangedAudioParameter* target = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainMacroParameter)
};

//==============================================================================
/** The rack's input and output gain: two gain modules outside the rows, driven by the
    input and output gain macros, optionally linked.

    The gain macros are made by the first restore of the rack state and kept for the
    rack's life: later restores reuse them.
*/
class InOutGainManager : private juce::Value::Listener
{
public:
    InOutGainManager (Processor& rack, const juce::String& gainTypeId);
    ~InOutGainManager() override;

    Processor& getRack() noexcept { return rack; }

    FxModuleProcessorWrapper* getInputGainModule() const noexcept { return inputGainModule.get(); }
    FxModuleProcessorWrapper* getOutputGainModule() const noexcept { return outputGainModule.get(); }

    GainMacroParameter* getInputGainMacro() const noexcept { return inputGainMacro; }
    GainMacroParameter* getOutputGainMacro() const noexcept { return outputGainMacro; }

    /** The manager's gain macro of the side (0 input, 1 output), made on the first call. */
    GainMacroParameter& getOrCreateGainMacro (int gainIndex);

    /** The link switch ("extern:inoutgain:linked"). */
    juce::Value& getLinkValue() noexcept { return linked; }

    /** Brings the two gains together: turns the link on when it is off; when it is on and
        both gain macros exist, puts the link in force. */
    void updateLinkedGain();

    /** Writes the macro's entry into the "InOutGainManager" tree; nothing for none. */
    static void writeGainMacro (juce::ValueTree& tree, const GainMacroParameter* macro);

    /** Reads the macro's entry from the "InOutGainManager" tree and registers the macro
        with the plug-in (added to it) or the rack (else), once. An invalid tree only
        recomputes the macro's gain mapping. */
    void restoreMacroValue (const juce::ValueTree& tree, GainMacroParameter* macro);

    /** While set, a change of one gain macro is not carried over to the other. */
    std::atomic<bool> loading { false };

    /** Set while the link is in force. */
    std::atomic<bool> linkActive { false };

    bool restoring = false;
    bool linkPending = false;

    /** The midpoint of the two gains, in decibels, when the link was last put in force. */
    double linkedMidpointDecibels = 0.0;

private:
    void valueChanged (juce::Value&) override;

    Processor& rack;
    juce::Value linked;
    std::unique_ptr<FxModuleProcessorWrapper> inputGainModule, outputGainModule;

    GainMacroParameter* inputGainMacro = nullptr;
    GainMacroParameter* outputGainMacro = nullptr;

    /** Gain macros that no processor has taken over yet. */
    std::unique_ptr<GainMacroParameter> unregisteredInput, unregisteredOutput;

    JUCE_DECLARE_NON_COPYABLE (InOutGainManager)
};

} // namespace Quorvex::FxRack
