#pragma once

#include "macros/MacroAssignableParameter.h"
#include "macros/MacroParameter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

namespace Quorvex::FxRack
{

class RackContext;
class FxModuleProcessorWrapper;
class InOutGainManager;

/** The default range of a gain macro: -64 dB to 12 dB in steps of 0.01 dB, skew 1.5. */
juce::NormalisableRange<double> getDefaultGainMacroRange();

//==============================================================================
/** The input or the output gain macro: a dB knob that drives its gain module's
    "gain/gain" parameter directly. Its "AddedToPlugin" setting, when set, alone decides
    whether it is in use (a host parameter); unset, it is in use while the product's GUI
    shows it.
*/
class GainMacroParameter : public MacroParameter, private juce::Value::Listener
{
public:
    GainMacroParameter (juce::AudioProcessor& plugin, RackContext& rack, const juce::String& parameterId,
                        InOutGainManager& manager);
    ~GainMacroParameter() override;

    bool isInUse() const override;
    bool usesMidPointSkew() const override { return true; }

    void readFromValueTree (const juce::ValueTree& node) override;
    void writeToValueTree (juce::ValueTree& node) const override;

    std::unique_ptr<MacroAssignableParameter>
    createAssignableParameter (juce::RangedAudioParameter* target, juce::AudioProcessor* targetProcessor) override;

    /** Asks the user, then applies the default gain settings. */
    void resetRange();

    /** Resets to the default gain settings without asking; switches the link off. */
    void applyDefaultGainSettings();

    /** The macro's value in dB. */
    double getDecibels() const;

    /** Reads a gain macro from the manager's tree and registers it with the plug-in (in
        use) or the rack (not in use), unless a processor holds it already. */
    static void restoreMacroValue (const juce::ValueTree& managerTree, InOutGainManager& manager,
                                   GainMacroParameter* macro);

    /** Writes a gain macro into the manager's tree: its settings, and its value while it
        is not in use. */
    static void saveMacroValue (juce::ValueTree managerTree, GainMacroParameter* macro);

    /** The link switch, shared with the manager. */
    juce::Value linked;

    /** Void while unset, else a bool. */
    juce::Value addedToPlugin;

protected:
    void valueChanged (juce::Value& value) override;

    InOutGainManager& manager;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (GainMacroParameter)
    JUCE_DECLARE_NON_COPYABLE (GainMacroParameter)
};

/** The input gain macro: it is a meta-parameter only while the link is on. */
class InputGainMacroParameter final : public GainMacroParameter
{
public:
    using GainMacroParameter::GainMacroParameter;
    bool isMetaParameter() const override { return (bool) linked.getValue(); }

protected:
    void valueChanged (juce::Value& value) override;
};

class OutputGainMacroParameter final : public GainMacroParameter
{
public:
    using GainMacroParameter::GainMacroParameter;
};

//==============================================================================
/** A gain macro's link to its gain module. Mode 2 maps the macro's dB value straight
    onto the module's gain (snapped and clamped to its range); any other mode maps as an
    ordinary macro assignment. */
class GainMacroAssignableParameter final : public MacroAssignableParameter
{
public:
    using MacroAssignableParameter::MacroAssignableParameter;

    void applyKnobValue (MacroParameter& macro, const float& value) override;

    int mode = 0;
};

//==============================================================================
/**
    The rack's input and output gain: two gain modules outside the rows, each driven by
    its gain macro, and the link that keeps the sum of both gains while one is moved.

    The gain macros are made by the first state restore and kept for the rack's life;
    later restores re-read them.
*/
class InOutGainManager : private juce::Value::Listener,
                         public MacroParameter::TypeListener,
                         public juce::AudioProcessorParameter::Listener
{
public:
    explicit InOutGainManager (RackContext& rack);
    ~InOutGainManager() override;

    /** Builds the two gain modules (again). */
    void setupModules();

    /** Takes the midpoint of the two gains and puts the link in force (switching it on
        when it is off). */
    void updateLinkedGain();

    /** The rack's state setter's part: creates the gain macros when needed, binds them to
        the modules, reads them from the manager's tree and restores the link. */
    void restoreGainMacros (const juce::ValueTree& managerTree);

    //==============================================================================
    void macroSettingsChanged (MacroParameter*) override;
    void macroUsedInFinalProductChanged (MacroParameter*) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    /** The usage check: a gain macro that is no longer in use goes back to its default
        settings (asking first when that moves the gain by more than 3 dB). */
    void checkUsage (GainMacroParameter& macro);

    /** Shows a message box: an asynchronous alert window, or the launcher when set. */
    void showMessageBox (const juce::MessageBoxOptions& options, std::function<void (int)> callback);

    /** Replaces the alert window (tests answer the box themselves). */
    std::function<void (const juce::MessageBoxOptions&, std::function<void (int)>)> messageBoxLauncher;

    /** Hands a new gain macro to a processor, once: the plug-in when in use, the rack else. */
    void registerGainMacro (GainMacroParameter& macro);

    //==============================================================================
    FxModuleProcessorWrapper* getInputGainModule() const noexcept { return inputGainModule.get(); }
    FxModuleProcessorWrapper* getOutputGainModule() const noexcept { return outputGainModule.get(); }
    GainMacroParameter* getInputGainMacro() const noexcept { return inputGainMacro; }
    GainMacroParameter* getOutputGainMacro() const noexcept { return outputGainMacro; }

    RackContext& rack;

    /** Set while the rack applies a state: changes do not mark the preset modified. */
    bool restoring = false;

    /** "extern:inoutgain:linked" of the canvas state, notified synchronously. */
    juce::Value linkValue;

    /** Set while the plug-in applies a host state: the link does not mirror. */
    std::atomic<bool> paused { false };

    /** Set once the midpoint has been taken for the current link. */
    std::atomic<bool> linkActive { false };

    /** The parameter index of the gain macro whose change gesture is open, or -1. */
    std::atomic<int> gestureIndex { -1 };

    std::unique_ptr<FxModuleProcessorWrapper> inputGainModule, outputGainModule;

    GainMacroParameter* inputGainMacro = nullptr;
    GainMacroParameter* outputGainMacro = nullptr;
    GainMacroAssignableParameter* inputGainAssignment = nullptr;
    GainMacroAssignableParameter* outputGainAssignment = nullptr;

    /** The midpoint of the two gains in dB, taken when the link was put in force. */
    std::atomic<float> midpoint { 0.0f };

private:
    void valueChanged (juce::Value&) override;

    /** Gain macros that no processor has taken over yet. */
    std::unique_ptr<GainMacroParameter> pendingInput, pendingOutput;

    JUCE_DECLARE_WEAK_REFERENCEABLE (InOutGainManager)
    JUCE_DECLARE_NON_COPYABLE (InOutGainManager)
};

} // namespace Quorvex::FxRack
