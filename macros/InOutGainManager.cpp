/*
 * Runs the input and output gain of a rack: two macros in dB, each driving the gain parameter of a
 * gain module that the manager owns. restoreGainMacros makes the macros on its first call, assigns
 * them to the modules, reads the saved state, and then lets a processor take ownership. The link
 * is one shared Value: the manager's and both macros' copies refer to the same canvas property.
 * While it is on, parameter callbacks move the opposite macro so that the midpoint of the two
 * gains stays fixed. The link is switched off before values are restored and on again only
 * afterwards.
 */
#include "macros/InOutGainManager.h"
#include "macros/ParameterManager.h"

#include "core/Identifiers.h"
#include "core/ModuleCatalogue.h"
#include "macros/RackContext.h"
#include "module-host/CppFxModuleProcessor.h"
#include "module-host/FxModuleProcessorWrapper.h"
#include "presets/Presets.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <system_error>

namespace Quorvex::FxRack
{

namespace
{
    const juce::Identifier& addedToPluginId = Ids::Rack::addedToPlugin;
    const juce::Identifier& macroValueId = Ids::Rack::macroValue;
    const juce::String gainParameterId { "gain/gain" };
}

namespace
{
    /** The double nearest to the shortest decimal that reads back as the float: the range's
        interval of 0.01 stays 0.01, not 0.0099999998 as a widened float would be. */
    double asWrittenInDecimal (float value)
    {
        // Zero-filled, and the last char is withheld from to_chars, so strtod always finds a
        // terminator.
        char text[32] {};
        const auto result = std::to_chars (std::begin (text), std::end (text) - 1, value);
        return result.ec == std::errc() ? std::strtod (text, nullptr) : (double) value;
    }
}

// The range is rebuilt in double from the float one, so comparisons with a knob range set from it
// are exact and do not trip over widening noise.
juce::NormalisableRange<double> getDefaultGainMacroRange()
{
    const auto& range = Ids::Parameters::gainRange;
    return { asWrittenInDecimal (range.start), asWrittenInDecimal (range.end), asWrittenInDecimal (range.interval),
             asWrittenInDecimal (range.skew), range.symmetricSkew };
}

//==============================================================================
GainMacroParameter::GainMacroParameter (juce::AudioProcessor& plugin, RackContext& rackToUse,
                                        const juce::String& parameterId, InOutGainManager& managerToUse)
    : MacroParameter (plugin, rackToUse, -1, juce::ParameterID (parameterId, 1)),
      manager (managerToUse)
{
    // The defaults are applied while `linked` is still a value of its own, so building a
    // gain macro leaves the link alone.
    applyDefaultGainSettings();

    // From here the macro's own link value is gone: writing `linked` on either macro changes the
    // link of both and reaches the manager.
    linked.referTo (manager.linkValue);
    linked.addListener (this);
    addedToPlugin.addListener (this);
}

GainMacroParameter::~GainMacroParameter()
{
    linked.removeListener (this);
    addedToPlugin.removeListener (this);
    // A message-box callback or a queued usage check may still hold a weak reference, and must
    // find null from here on.
    masterReference.clear();
}

bool GainMacroParameter::isInUse() const
{
    // Three states: void means nothing was chosen, so the answer follows isUsedInFinalProduct();
    // an explicit true or false overrides it.
    const auto setting = addedToPlugin.getValue();
    return setting.isVoid() ? isUsedInFinalProduct() : (bool) setting;
}

double GainMacroParameter::getDecibels() const
{
    // The clamp keeps a normalised value outside 0 to 1 from giving decibels beyond the range.
    return getNormalisableRange().convertFrom0to1 (juce::jlimit (0.0f, 1.0f, getValue()));
}

void GainMacroParameter::readFromValueTree (const juce::ValueTree& node)
{
    MacroParameter::readFromValueTree (node);
    // A node without the property, or an invalid node, turns the present usage into an explicit
    // setting, so isInUse() no longer follows later usage changes until the defaults make it void
    // again.
    addedToPlugin =
        node.hasProperty (addedToPluginId) ? node.getProperty (addedToPluginId) : juce::var (isUsedInFinalProduct());
}

void GainMacroParameter::writeToValueTree (juce::ValueTree& node) const
{
    MacroParameter::writeToValueTree (node);

    if (node.isValid())
        node.setProperty (addedToPluginId, addedToPlugin.getValue(), nullptr);
}

std::unique_ptr<MacroAssignableParameter>
GainMacroParameter::createAssignableParameter (juce::RangedAudioParameter* target,
                                               juce::AudioProcessor* targetProcessor)
{
    return std::make_unique<GainMacroAssignableParameter> (*this, target, targetProcessor);
}

void GainMacroParameter::valueChanged (juce::Value& value)
{
    // Both `linked` and addedToPlugin report here; only a change of the latter refreshes the
    // canvas parameters.
    if (value.refersToSameSourceAs (addedToPlugin))
        getRack().getParameterManager().getCanvasState().refreshParameters();
}

// Puts range, unit, type, link, usage setting and value back to the gain defaults. Type listeners
// are called only for a group that really differed, so a macro already at its defaults does not
// mark the preset as modified through macroSettingsChanged.
void GainMacroParameter::applyDefaultGainSettings()
{
    const auto defaults = getDefaultGainMacroRange();
    // The value at knob position 0.5. With a skew, the proportion there is 2^(-1/skew): a skew of
    // 0.5 gives 2^-2 = 0.25, a quarter of the way up the range, while a skew of 1 gives the plain
    // middle.
    const auto midPoint = defaults.skew == 1.0
                            ? (defaults.start + defaults.end) * 0.5
                            : defaults.start + std::pow (2.0, -1.0 / defaults.skew) * (defaults.end - defaults.start);
    knobValueAtMidPoint = midPoint;

    // A gain macro drives its module's gain in dB and is always a knob: a stored type of list
    // or button, which a hand-edited state could give it, is put back here too.
    type = knob;

    if (knobRange.start != defaults.start || knobRange.end != defaults.end || knobRange.interval != defaults.interval
        || knobRange.skew != defaults.skew)
    {
        knobRange = defaults;
        knobIsLinear = (defaults.skew == 1.0);
        updateRange();
        callTypeListeners ([this] (TypeListener& l) { l.macroSettingsChanged (this); });
    }

    updateRange();

    if (initialKnobValue != 0.0)
    {
        initialKnobValue = 0.0;
        callTypeListeners ([this] (TypeListener& l) { l.macroSettingsChanged (this); });
    }

    defaultUnit = "dB";

    if (unit.get() != "dB")
    {
        unit.set ("dB");
        updateRange();
        callTypeListeners ([this] (TypeListener& l) { l.macroSettingsChanged (this); });
    }

    // Once the constructor has joined the Values, this switches the link off for both macros, not
    // just this one.
    linked = false;
    // Void hands the decision in isInUse() back to isUsedInFinalProduct().
    addedToPlugin = juce::var();
    setValueNotifyingHost (getDefaultValue());
}

void GainMacroParameter::resetRange()
{
    const auto message = "This action requires resetting the connected gain parameter.\n Your gain will be adjusted by "
                       + juce::String (getDecibels(), 2) + " dB.";

    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::InfoIcon)
                       .withTitle ("Reset Gain")
                       .withMessage (message)
                       .withButton ("Continue");

    // The box is asynchronous, so the macro may be gone when it closes, hence the weak reference.
    // The result is ignored: whenever the callback runs, the defaults are applied.
    manager.showMessageBox (options, [self = juce::WeakReference<GainMacroParameter> (this)] (int) {
        if (auto* macro = self.get())
            macro->applyDefaultGainSettings();
    });
}

void GainMacroParameter::restoreMacroValue (const juce::ValueTree& managerTree, InOutGainManager& manager,
                                            GainMacroParameter* macro)
{
    if (macro == nullptr)
        return;

    // Without a saved state the macro gets its defaults and is not registered, so a new one stays
    // owned by the manager until a restore with a valid tree.
    if (! managerTree.isValid())
    {
        macro->applyDefaultGainSettings();
        return;
    }

    const auto node = managerTree.getChildWithName (macro->getParameterID());
    // Must come before registerGainMacro, which picks the owning processor from isInUse(), and
    // that depends on the setting read here.
    macro->readFromValueTree (node);
    manager.registerGainMacro (*macro);

    // Counterpart of saveMacroValue: the value is taken from the tree only for a macro that is not
    // in use, even if an older node still carries one for a macro in use.
    if (! macro->isInUse() && node.hasProperty (macroValueId))
        macro->setValueNotifyingHost ((float) (double) node.getProperty (macroValueId));
}

void GainMacroParameter::saveMacroValue (juce::ValueTree managerTree, GainMacroParameter* macro)
{
    if (macro == nullptr)
        return;

    auto node = managerTree.getOrCreateChildWithName (macro->getParameterID(), nullptr);

    // A macro in use has its value removed rather than left behind, so that a stale number cannot
    // come back after its usage changes.
    if (macro->isInUse())
        node.removeProperty (macroValueId, nullptr);
    else
        node.setProperty (macroValueId, (double) macro->getValue(), nullptr);

    macro->writeToValueTree (node);
}

//==============================================================================
void InputGainMacroParameter::valueChanged (juce::Value& value)
{
    GainMacroParameter::valueChanged (value);

    // The meta-parameter answer follows the link.
    if (value.refersToSameSourceAs (linked))
        getOwnerProcessor().updateHostDisplay (juce::AudioProcessor::ChangeDetails().withParameterInfoChanged (true));
}

//==============================================================================
void GainMacroAssignableParameter::applyKnobValue (MacroParameter& macroToUse, const float& value)
{
    // Mode 2, which restoreGainMacros sets, carries the decibels across instead of the knob
    // position; other modes keep the base behaviour.
    if (mode != 2)
    {
        MacroAssignableParameter::applyKnobValue (macroToUse, value);
        return;
    }

    if (target == nullptr)
        return;

    const auto& targetRange = target->getNormalisableRange();
    // With linear ranges of -20 to 20 for the macro and -60 to 20 for the target, a knob at 0.75
    // means 10 dB, which is 70/80 = 0.875 on the target. Snapping also limits decibels that the
    // target cannot reach to its nearest end.
    auto x = macroToUse.getNormalisableRange().convertFrom0to1 (juce::jlimit (0.0f, 1.0f, value));
    x = targetRange.snapToLegalValue (x);
    const auto normalised = targetRange.convertTo0to1 (x);

    // A NaN or infinite result is dropped and the target keeps its value.
    if (std::isfinite (normalised))
        setTargetValue (normalised);
}

//==============================================================================
InOutGainManager::InOutGainManager (RackContext& rackToUse) : rack (rackToUse)
{
    // The second argument asks for synchronous updates; updateLinkedGain relies on them when it
    // sets the link and returns.
    linkValue.referTo (
        rack.getParameterManager().getCanvasState().getPropertyAsValue (Ids::Binding::inOutGainLinked, true));
    linkValue.addListener (this);
    setupModules();
}

InOutGainManager::~InOutGainManager()
{
    linkValue.removeListener (this);

    for (auto* macro : { inputGainMacro, outputGainMacro })
    {
        if (macro == nullptr)
            continue;

        // Assignments point at parameters of the gain modules, so they go before the modules are
        // reset below. The listeners must go too, because a macro owned by a processor can outlive
        // the manager.
        macro->removeAllAssignments();
        macro->juce::AudioProcessorParameter::removeListener (this);
        macro->removeTypeListener (this);
    }

    // Usage checks still queued on the message thread find null from here on.
    masterReference.clear();
    outputGainModule.reset();
    inputGainModule.reset();

    // Gain macros that no processor took over go with the manager.
    pendingInput.reset();
    pendingOutput.reset();
}

void InOutGainManager::setupModules()
{
    // The modules ask about the rack's layout for as long as the rack is there.
    const juce::WeakReference<NodeRack> weakRack (&rack);
    auto* const context = &rack;

    inputGainModule.reset();
    inputGainModule =
        std::make_unique<FxModuleProcessorWrapper> (ModuleTypeId::gain, &rack, nullptr, [weakRack, context] {
            // The weak reference is tested first, so the raw context pointer is not touched once
            // the rack is gone; the answer is then true. The input module's condition covers mono
            // in with either output layout, the output module's only mono in and mono out.
            return weakRack.get() == nullptr || context->rackIsMonoInAndMonoOut() || context->rackIsMonoInStereoOut();
        });

    outputGainModule.reset();
    outputGainModule =
        std::make_unique<FxModuleProcessorWrapper> (ModuleTypeId::gain, &rack, nullptr, [weakRack, context] {
            return weakRack.get() == nullptr || context->rackIsMonoInAndMonoOut();
        });
}

void InOutGainManager::showMessageBox (const juce::MessageBoxOptions& options, std::function<void (int)> callback)
{
    // A launcher, when set, replaces the JUCE alert and becomes responsible for calling the
    // callback.
    if (messageBoxLauncher != nullptr)
        messageBoxLauncher (options, std::move (callback));
    else
        juce::AlertWindow::showAsync (options, std::move (callback));
}

void InOutGainManager::registerGainMacro (GainMacroParameter& macro)
{
    auto& pending = (&macro == inputGainMacro) ? pendingInput : pendingOutput;

    // Already handed over: a repeated restore ends here, so a macro is added to a processor once
    // and keeps that owner even if its usage changes.
    if (pending.get() != &macro)
        return;

    // A processor takes it over for good: the plug-in when in use, the rack otherwise.
    if (macro.isInUse())
        rack.getPluginProcessor().addParameter (pending.release());
    else
        rack.getRackRow().getRowProcessor().addParameter (pending.release());
}

//==============================================================================
void InOutGainManager::restoreGainMacros (const juce::ValueTree& managerTree)
{
    // One pair for the rack's life: later restores re-read the same two.
    if (inputGainMacro == nullptr)
    {
        pendingInput = std::make_unique<InputGainMacroParameter> (rack.getPluginProcessor(), rack,
                                                                  Ids::Rack::inputGain.toString(), *this);
        // The raw pointer stays valid when registerGainMacro releases the unique_ptr, since the
        // object only changes owner.
        inputGainMacro = pendingInput.get();
        inputGainMacro->juce::AudioProcessorParameter::addListener (this);
        inputGainMacro->addTypeListener (this);
    }

    if (outputGainMacro == nullptr)
    {
        pendingOutput = std::make_unique<OutputGainMacroParameter> (rack.getPluginProcessor(), rack,
                                                                    Ids::Rack::outputGain.toString(), *this);
        outputGainMacro = pendingOutput.get();
        outputGainMacro->juce::AudioProcessorParameter::addListener (this);
        outputGainMacro->addTypeListener (this);
    }

    // As a freshly made pair would be: named "Input" and "Output" before the tree is read.
    inputGainMacro->setName (juce::StringArray ("Input"));
    outputGainMacro->setName (juce::StringArray ("Output"));

    struct Side
    {
        GainMacroParameter* macro;
        FxModuleProcessorWrapper* module;
        // A reference to the manager's member, so that the loop below stores the assignment there
        // and not in a copy.
        GainMacroAssignableParameter*& assignment;
    };
    Side sides[] { { inputGainMacro, inputGainModule.get(), inputGainAssignment },
                   { outputGainMacro, outputGainModule.get(), outputGainAssignment } };

    for (auto& side : sides)
    {
        auto* target = side.module != nullptr ? side.module->getParameter (gainParameterId) : nullptr;

        if (target == nullptr)
            continue;

        if (auto* assignment = dynamic_cast<GainMacroAssignableParameter*> (
                side.macro->addAssignment (target, &side.module->getNode()->getAudioProcessor())))
        {
            assignment->mode = 2;
            side.assignment = assignment;
        }
    }

    // Brings both modules to the macros' present values before the saved state is read.
    for (auto& side : sides)
        if (side.assignment != nullptr)
            side.macro->applyValueToAssignment (side.assignment->getTarget());

    // Kept and put back at the end so that a nested restore does not clear the flag early. While
    // it is set, macroSettingsChanged does not mark the preset as modified.
    const auto wasRestoring = restoring;
    restoring = true;
    // With the link off, reading the first macro cannot move the second one away from its own
    // saved value.
    linkValue = false;
    linkActive = false;

    GainMacroParameter::restoreMacroValue (managerTree, *this, inputGainMacro);
    GainMacroParameter::restoreMacroValue (managerTree, *this, outputGainMacro);

    if (rack.getPresets().isApplyingPresetNow())
    {
        for (auto* macro : { inputGainMacro, outputGainMacro })
        {
            // A macro in use has no value in the tree, so applying a preset puts it at its default
            // instead.
            if (! macro->isInUse())
                continue;

            // The host is notified only about a macro in the plug-in's own list; one held
            // elsewhere is set quietly.
            if (rack.getPluginProcessor().getParameters().contains (macro))
                macro->setValueNotifyingHost (macro->getDefaultValue());
            else
                macro->setValue (macro->getDefaultValue());
        }
    }

    // Comes last because the midpoint has to be computed from both restored gains.
    if ((bool) managerTree.getProperty (Ids::Rack::linked, false))
    {
        updateLinkedGain();
    }
    else
    {
        linkValue = false;
        linkActive = false;
    }

    restoring = wasRestoring;
}

//==============================================================================
void InOutGainManager::valueChanged (juce::Value&)
{
    // Each change to a set link takes a new midpoint from the gains as they stand; clearing it
    // makes parameterValueChanged ignore further moves.
    if ((bool) linkValue.getValue())
    {
        updateLinkedGain();
    }
    else
    {
        linkValue = false;
        linkActive = false;
    }
}

void InOutGainManager::updateLinkedGain()
{
    if (! (bool) linkValue.getValue())
    {
        // The synchronous notification comes back here with the link on.
        linkValue = true;
        return;
    }

    if (inputGainMacro == nullptr || outputGainMacro == nullptr)
        return;

    linkActive = true;

    const auto in = inputGainMacro->getDecibels();
    const auto out = outputGainMacro->getDecibels();
    // The centre of the two gains in dB: input -6 and output 2 give -6 + 8 * 0.5 = -2.
    midpoint = (float) (in + (out - in) * 0.5);

    // Aligns the output to the midpoint as if the input had been moved where it is.
    const auto inputIndex = inputGainMacro->getParameterIndex();
    // parameterValueChanged accepts a value only from the parameter that holds the gesture, so the
    // move is wrapped in one. If another parameter holds it already, the alignment is skipped.
    parameterGestureChanged (inputIndex, true);
    parameterValueChanged (inputIndex, inputGainMacro->getValue());
    parameterGestureChanged (inputIndex, false);
}

void InOutGainManager::parameterGestureChanged (int parameterIndex, bool starting)
{
    if (starting)
    {
        // The first gesture wins: the index is taken only while it is -1, and only the parameter
        // that took it can give it back. A second overlapping gesture therefore cannot take over
        // the link.
        auto expected = -1;
        gestureIndex.compare_exchange_strong (expected, parameterIndex);
    }
    else
    {
        auto expected = parameterIndex;
        gestureIndex.compare_exchange_strong (expected, -1);
    }
}

void InOutGainManager::parameterValueChanged (int parameterIndex, float)
{
    // The gesture test also stops feedback: setting the other macro below calls this method again
    // with that macro's index, which does not hold the gesture, so the two do not chase each
    // other.
    if (paused.load() || ! linkActive.load() || parameterIndex != gestureIndex.load())
        return;

    const auto& parameters = rack.getPluginProcessor().getParameters();
    // An index outside the plug-in's list, such as the -1 of a parameter without a processor,
    // gives null and ends the call below.
    auto* moved = dynamic_cast<GainMacroParameter*> (juce::isPositiveAndBelow (parameterIndex, parameters.size())
                                                         ? parameters.getUnchecked (parameterIndex)
                                                         : nullptr);
    GainMacroParameter* other = nullptr;

    if (moved != nullptr && moved == inputGainMacro)
        other = outputGainMacro;
    else if (moved != nullptr && moved == outputGainMacro)
        other = inputGainMacro;

    if (other == nullptr)
        return;

    const auto& otherRange = other->getNormalisableRange();
    // Mirrors the moved gain about the midpoint. With a midpoint of -2, moving the input from -6
    // to -3 takes the output from 2 to 2 * -2 + 3 = -1. Past the end of its range the other macro
    // stays at the limit.
    const auto y = otherRange.snapToLegalValue ((float) (2.0 * midpoint.load() - moved->getDecibels()));

    // An unchanged gain sends no needless notification to the host.
    if ((float) other->getDecibels() != y)
        other->setValueNotifyingHost (otherRange.convertTo0to1 (y));
}

//==============================================================================
void InOutGainManager::macroSettingsChanged (MacroParameter*)
{
    if (! restoring)
        rack.markPresetModified (RackContext::Settled::rack);
}

void InOutGainManager::macroUsedInFinalProductChanged (MacroParameter* macro)
{
    // The check runs later on the message thread, after the current change has finished; either
    // object may be deleted by then, so both are held weakly.
    juce::MessageManager::callAsync (
        [self = juce::WeakReference<InOutGainManager> (this),
         gainMacro = juce::WeakReference<GainMacroParameter> (dynamic_cast<GainMacroParameter*> (macro))] {
            if (auto* manager = self.get())
                if (auto* m = gainMacro.get())
                    manager->checkUsage (*m);
        });
}

void InOutGainManager::checkUsage (GainMacroParameter& macro)
{
    // Usage is read again here, since it may have changed back while the call was queued.
    if ((&macro != inputGainMacro && &macro != outputGainMacro) || macro.isInUse())
        return;

    // Up to 3 dB either way the macro is reset without asking: -2.5 dB goes straight to the
    // defaults, while 4 dB shows the message box first because the jump would be plainly audible.
    if (std::abs (macro.getDecibels()) <= 3.0)
        macro.applyDefaultGainSettings();
    else
        macro.resetRange();
}

} // namespace Quorvex::FxRack
