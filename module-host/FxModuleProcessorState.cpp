// A module node's state tree ("NubboParamTree"; "FxNodeParams" inside the rack state),
// how it is applied, and the filter that strips it before it goes into a preset.

#include "module-host/FxModuleProcessor.h"

#include "core/Identifiers.h"

namespace Quorvex::FxRack
{

namespace
{
    namespace StateIds = Ids::ModuleState;

    const juce::Identifier customStateType { "CppModuleSessionCustomState" };
    const juce::String& oversamplingParameterId = Ids::Rack::oversampling;
    const juce::String gainReductionParameterId { "gainReduction" };

    /** Removes, at any depth, each child for which the predicate holds. Children are
        visited from the last to the first; a removed child is not descended into. */
    template <typename Predicate> void removeChildrenMatching (juce::ValueTree& tree, const Predicate& shouldRemove)
    {
        for (int i = tree.getNumChildren(); --i >= 0;)
        {
            auto child = tree.getChild (i);

            if (shouldRemove (child))
                tree.removeChild (i, nullptr);
            else
                removeChildrenMatching (child, shouldRemove);
        }
    }

    /** The parameter a saved "PARAM" refers to: the one at its index when the id still
        matches there, else the first with its id, else the first with its name. */
    juce::RangedAudioParameter* findSavedParameter (const juce::AudioProcessor& processor, int index,
                                                    const juce::String& id, const juce::String& name)
    {
        const auto& parameters = processor.getParameters();

        if (juce::isPositiveAndBelow (index, parameters.size()))
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[index]))
                if (ranged->getParameterID() == id)
                    return ranged;

        for (auto* parameter : parameters)
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                if (ranged->getParameterID() == id)
                    return ranged;

        for (auto* parameter : parameters)
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                if (ranged->getName (255) == name)
                    return ranged;

        return nullptr;
    }
}

//==============================================================================
bool FxModuleProcessor::isStateParameter (const juce::String& parameterId)
{
    return parameterId != oversamplingParameterId && parameterId != gainReductionParameterId;
}

bool FxModuleProcessor::isSavedParameter (const juce::String& parameterId) const
{
    return isStateParameter (parameterId);
}

juce::ValueTree FxModuleProcessor::writeStateTree()
{
    juce::ValueTree root (StateIds::nubboParamTree);
    juce::ValueTree properties (StateIds::nubboProperties);
    root.setProperty (StateIds::uuid, uuid.toString(), nullptr);

    // "oversamplingFilterType" joins the properties with the module oversampling.

    if (! savedUiComponents.isEmpty())
    {
        auto savedUi = properties.getOrCreateChildWithName (StateIds::nubboSavedUiProperties, nullptr);

        for (auto* component : savedUiComponents)
        {
            juce::ValueTree entry (StateIds::param);
            entry.setProperty (StateIds::name, component->getName(), nullptr);
            entry.setProperty (StateIds::value, (double) component->getStoredValue(), nullptr);
            savedUi.appendChild (entry, nullptr);
        }
    }

    root.addChild (properties, 0, nullptr);

    // Every parameter is kept in the node's own state; which of them a preset keeps is
    // decided when the preset is written (applyPresetStateInformationFilter).
    juce::ValueTree params (StateIds::params);
    const auto& parameters = getAudioProcessor().getParameters();

    for (auto* parameter : parameters)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr || ! isStateParameter (ranged->getParameterID()))
            continue;

        juce::ValueTree entry (StateIds::param);
        entry.setProperty (StateIds::index, parameters.indexOf (parameter), nullptr);
        entry.setProperty (StateIds::paramId, ranged->getParameterID(), nullptr);
        entry.setProperty (StateIds::name, ranged->getName (255), nullptr);
        entry.setProperty (StateIds::value, (double) ranged->getValue(), nullptr);
        params.appendChild (entry, nullptr);
    }

    root.addChild (params, 1, nullptr);
    return root;
}

void FxModuleProcessor::readStateTree (juce::ValueTree state)
{
    loadingState = true;

    if (state.isValid() && state.hasType (StateIds::nubboParamTree))
    {
        if (const auto uuidText = state.getProperty (StateIds::uuid).toString(); uuidText.isNotEmpty())
            setUuid (juce::Uuid (uuidText));

        if (auto properties = state.getChildWithName (StateIds::nubboProperties); properties.isValid())
        {
            const auto savedUi = properties.getOrCreateChildWithName (StateIds::nubboSavedUiProperties, nullptr);

            for (const auto& entry : savedUi)
            {
                const auto name = entry.getProperty (StateIds::name).toString();
                const auto value = (float) (double) entry.getProperty (StateIds::value);
                SavedStateUiComponent::findOrAdd (savedUiComponents, name).setValue (value, nullptr);
            }
        }

        // As written: every parameter but the node's own read-outs. A "PARAM" without a
        // value (what a preset keeps of a parameter it does not store: its macro mapping)
        // leaves its parameter as it is, rather than setting it to 0.
        for (const auto& entry : state.getChildWithName (StateIds::params))
        {
            const auto id = entry.getProperty (StateIds::paramId).toString();

            if (! isStateParameter (id))
                continue;

            const auto index = (int) entry.getProperty (StateIds::index, -1);
            const auto name = entry.getProperty (StateIds::name).toString();

            if (! entry.hasProperty (StateIds::value))
                continue;

            if (auto* parameter = findSavedParameter (getAudioProcessor(), index, id, name))
            {
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost ((float) (double) entry.getProperty (StateIds::value));
                parameter->endChangeGesture();
            }
        }

        const juce::ScopedLock sl (listenerLock);

        for (auto* listener : listeners)
            if (listener != nullptr)
                listener->onStateRestored (state);
    }

    loadingState = false;

    updateLatency();
    updateTailLength();
}

juce::ValueTree FxModuleProcessor::getStateTree() { return addRoutingState (writeStateTree()); }

void FxModuleProcessor::setStateTree (juce::ValueTree state)
{
    readStateTree (state);
    restoreRoutingState (state);

    // A loaded state never starts a fade by itself: the mixer settles on its target
    // before the next block.
    snapPending = true;
    wakeFromRest();
    updateTailLength();
}

void FxModuleProcessor::applyPresetStateInformationFilter (juce::ValueTree& state) const
{
    removeChildrenMatching (state, [this] (juce::ValueTree& child) {
        if (child.hasType (customStateType))
            return true;

        if (! child.hasType (StateIds::param))
            return false;

        if (isSavedParameter (child.getProperty (StateIds::paramId).toString()))
            return false;

        if (! child.hasProperty (Ids::Rack::mappedParameter) && ! child.hasProperty (Ids::Rack::macroParameter))
            return true;

        // A preset keeps the macro mapping of a parameter it does not store, without its value.
        child.removeProperty (StateIds::index, nullptr);
        child.removeProperty (StateIds::name, nullptr);
        child.removeProperty (StateIds::value, nullptr);
        return false;
    });
}

} // namespace Quorvex::FxRack
