#include "macros/InOutGainManager.h"

#include "rack/Processor.h"
#include "rack/Wrapper.h"
#include "modules/host/CppFxModuleProcessor.h"
#include "modules/host/FxModuleProcessorWrapper.h"
#include "shell/core/Identifiers.h"

namespace Quorvex::FxRack
{

namespace
{
    const juce::Identifier nameParameterId { "NameParameter" };
    const juce::Identifier knobValueAtMidPointId { "knobValueAtMidPoint" };
}

//==============================================================================
GainMacroParameter::GainMacroParameter (InOutGainManager& managerToUse, int index, const juce::ParameterID& id)
    : juce::RangedAudioParameter (id, id.getParamID()),
      manager (managerToUse),
      gainIndex (index),
      name (id.getParamID()),
      range (Ids::Parameters::gainRange)
{
    value = getDefaultValue();
}

GainMacroParameter::~GainMacroParameter() = default;

void GainMacroParameter::setValue (float newValue)
{
    value = juce::jlimit (0.0f, 1.0f, newValue);

    // Host automation reaches a gain macro only when it is added to the plug-in; the
    // gain module then follows from the message thread.
    if (juce::MessageManager::existsAndIsCurrentThread())
        applyKnobValue();
}

float GainMacroParameter::getDefaultValue() const
{
    return range.convertTo0to1 (juce::jlimit (range.start, range.end, (float) initialKnobValue));
}

juce::String GainMacroParameter::getName (int maximumStringLength) const
{
    return name.substring (0, juce::jmax (0, maximumStringLength));
}

juce::String GainMacroParameter::getText (float normalisedValue, int) const
{
    return juce::String (range.convertFrom0to1 (normalisedValue), numDecimals);
}

float GainMacroParameter::getValueForText (const juce::String& text) const
{
    return range.convertTo0to1 (juce::jlimit (range.start, range.end, (float) text.getDoubleValue()));
}

void GainMacroParameter::setName (const juce::String& newName)
{
    if (name == newName)
        return;

    name = newName;

    if (owner != nullptr)
        owner->updateHostDisplay (juce::AudioProcessor::ChangeDetails().withParameterInfoChanged (true));
}

bool GainMacroParameter::isAddedToPlugin() const noexcept
{
    // Whether the product uses a gain macro is the macro code's to tell; until then an
    // unset setting means not added.
    return addedToPlugin == 1;
}

void GainMacroParameter::writeToValueTree (juce::ValueTree& tree) const
{
    namespace Macro = Ids::Macro;

    tree.setProperty (Macro::name, name, nullptr);
    tree.setProperty (Macro::type, 0, nullptr);
    tree.setProperty (Macro::min, (double) range.start, nullptr);
    tree.setProperty (Macro::max, (double) range.end, nullptr);
    tree.setProperty (Macro::step, (double) range.interval, nullptr);
    tree.setProperty (Macro::unit, unit, nullptr);
    tree.setProperty (Macro::numDecimals, numDecimals, nullptr);
    tree.setProperty (Macro::initialKnobValue, initialKnobValue, nullptr);
    tree.setProperty (Macro::knobIsLinear, range.skew == 1.0f, nullptr);
    tree.setProperty (knobValueAtMidPointId, (double) range.convertFrom0to1 (0.5f), nullptr);
    tree.setProperty (Macro::knobSkew, (double) range.skew, nullptr);
    tree.setProperty (Macro::uuid, uuid.toString(), nullptr);

    if (addedToPlugin >= 0)
        tree.setProperty (Ids::Rack::addedToPlugin, addedToPlugin == 1, nullptr);

    tree.getOrCreateChildWithName (nameParameterId, nullptr);
}

void GainMacroParameter::readFromValueTree (const juce::ValueTree& tree)
{
    namespace Macro = Ids::Macro;

    if (! tree.isValid())
    {
        restoreGainMapping();
        return;
    }

    if (tree.hasProperty (Macro::name))
        setName (tree[Macro::name].toString());

    if (tree.hasProperty (Macro::unit))
        unit = tree[Macro::unit].toString();

    numDecimals = juce::jlimit (0, 8, (int) tree.getProperty (Macro::numDecimals, numDecimals));
    initialKnobValue = (double) tree.getProperty (Macro::initialKnobValue, initialKnobValue);

    if (tree.hasProperty (Macro::uuid))
        uuid = juce::Uuid (tree[Macro::uuid].toString());

    if (tree.hasProperty (Ids::Rack::addedToPlugin))
        addedToPlugin = (bool) tree[Ids::Rack::addedToPlugin] ? 1 : 0;

    const auto start = (float) (double) tree.getProperty (Macro::min, (double) range.start);
    const auto end = (float) (double) tree.getProperty (Macro::max, (double) range.end);
    const auto step = (float) (double) tree.getProperty (Macro::step, (double) range.interval);
    const auto skew = (float) (double) tree.getProperty (Macro::knobSkew, (double) range.skew);

    if (start < end && step >= 0.0f && skew > 0.0f)
        range = juce::NormalisableRange<float> (start, end, step, skew, false);

    restoreGainMapping();
}

void GainMacroParameter::applyKnobValue()
{
    if (target == nullptr)
        return;

    const auto decibels = range.convertFrom0to1 (getValue());
    const auto& targetRange = target->getNormalisableRange();
    target->setValueNotifyingHost (targetRange.convertTo0to1 (juce::jlimit (targetRange.start, targetRange.end, decibels)));
}

void GainMacroParameter::restoreGainMapping()
{
    // The mapping is the knob range itself: decibels straight onto the module's gain.
}

//==============================================================================
InOutGainManager::InOutGainManager (Processor& rackToUse, const juce::String& gainTypeId)
    : rack (rackToUse),
      linked (rackToUse.getPropertyAsValue (Ids::Binding::inOutGainLinked))
{
    const juce::WeakReference<Processor> weakRack (&rackToUse);
    const auto isMono = [weakRack]
    {
        auto* r = weakRack.get();
        return r != nullptr && FxModuleProcessor::rackRunsMono (r);
    };

    inputGainModule = std::make_unique<FxModuleProcessorWrapper> (gainTypeId, &rackToUse, nullptr, isMono);
    outputGainModule = std::make_unique<FxModuleProcessorWrapper> (gainTypeId, &rackToUse, nullptr, isMono);

    linked.addListener (this);
}

InOutGainManager::~InOutGainManager()
{
    linked.removeListener (this);
}

GainMacroParameter& InOutGainManager::getOrCreateGainMacro (int gainIndex)
{
    auto& macro = gainIndex == 0 ? inputGainMacro : outputGainMacro;
    auto& unregistered = gainIndex == 0 ? unregisteredInput : unregisteredOutput;

    if (macro == nullptr)
    {
        const auto& id = gainIndex == 0 ? Ids::Rack::inputGain : Ids::Rack::outputGain;
        unregistered = std::make_unique<GainMacroParameter> (*this, gainIndex, juce::ParameterID (id.toString(), 1));
        macro = unregistered.get();
    }

    return *macro;
}

void InOutGainManager::updateLinkedGain()
{
    if (! (bool) linked.getValue())
    {
        // The switch's own listener puts the link in force.
        linked = true;
        return;
    }

    if (inputGainMacro == nullptr || outputGainMacro == nullptr)
        return;

    linkPending = true;
    linkActive = true;

    const auto input = inputGainMacro->getNormalisableRange().convertFrom0to1 (inputGainMacro->getValue());
    const auto output = outputGainMacro->getNormalisableRange().convertFrom0to1 (outputGainMacro->getValue());
    linkedMidpointDecibels = input + (output - input) * 0.5;

    inputGainMacro->beginChangeGesture();
    inputGainMacro->setValueNotifyingHost (inputGainMacro->getValue());
    inputGainMacro->endChangeGesture();
}

void InOutGainManager::valueChanged (juce::Value& value)
{
    if ((bool) value.getValue())
        updateLinkedGain();
    else
        linkActive = false;
}

void InOutGainManager::writeGainMacro (juce::ValueTree& tree, const GainMacroParameter* macro)
{
    if (macro == nullptr)
        return;

    auto entry = tree.getOrCreateChildWithName (macro->getParameterID(), nullptr);

    if (macro->isAddedToPlugin())
        entry.removeProperty (Ids::Rack::macroValue, nullptr);
    else
        entry.setProperty (Ids::Rack::macroValue, (double) macro->getValue(), nullptr);

    macro->writeToValueTree (entry);
}

void InOutGainManager::restoreMacroValue (const juce::ValueTree& tree, GainMacroParameter* macro)
{
    if (macro == nullptr)
        return;

    if (! tree.isValid())
    {
        macro->restoreGainMapping();
        return;
    }

    const auto entry = tree.getChildWithName (macro->getParameterID());
    macro->readFromValueTree (entry);

    const auto addedToPlugin = macro->isAddedToPlugin();

    if (macro->owner == nullptr)
    {
        auto& unregistered = macro->getGainIndex() == 0 ? unregisteredInput : unregisteredOutput;

        if (unregistered.get() == macro)
        {
            juce::AudioProcessor& owner = addedToPlugin ? static_cast<juce::AudioProcessor&> (rack.getWrapper())
                                                        : static_cast<juce::AudioProcessor&> (rack);
            owner.addParameter (unregistered.release());
            macro->owner = &owner;
        }
    }

    if (! addedToPlugin && entry.hasProperty (Ids::Rack::macroValue))
        macro->setValueNotifyingHost ((float) (double) entry[Ids::Rack::macroValue]);
}

} // namespace Quorvex::FxRack
