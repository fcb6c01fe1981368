// The wrapper's state: the tree it builds for the host and the creator presets, and how
// such a tree is applied again.

#include "core/ParameterList.h"
#include "core/TreeStreams.h"
#include "rack/Wrapper.h"

#include "core/Identifiers.h"
#include "core/SavedStateUiComponent.h"
#include "platform/MessageThreadGuard.h"
#include "presets/Presets.h"
#include "rack/Processor.h"

#include <cmath>
#include <optional>

namespace Quorvex::FxRack
{

namespace StateIds = Ids::State;

// Builds the tree from current members alone and changes none of them. The properties child sits
// at index 0 and the parameter list at index 1, but the restore finds both by name, not by
// position.
juce::ValueTree Wrapper::getStateInformation()
{
    juce::ValueTree root (StateIds::nubboParamTree);
    root.setProperty (StateIds::uuid, instanceUuid.toString(), nullptr);

    juce::ValueTree properties (StateIds::nubboProperties);

    if (creatorPresets != nullptr)
    {
        properties.setProperty (StateIds::currentlySelectedPreset,
                                creatorPresets->getCurrentPresetFile().getFullPathName(), nullptr);
        // Saved separately because restoring the parameters can set this flag again;
        // setStateInformation reads it first and writes it back last.
        properties.setProperty (StateIds::currentlySelectedPresetModified,
                                creatorPresets->getCurrentPresetWasModified(), nullptr);
    }

    // The child is made only when there are records. On restore a missing child is an invalid
    // tree, whose loop runs zero times.
    if (! savedStateUiComponents.isEmpty())
    {
        auto savedUi = properties.getOrCreateChildWithName (StateIds::nubboSavedUiProperties, nullptr);

        for (auto* record : savedStateUiComponents)
        {
            if (record == nullptr)
                continue;

            juce::ValueTree entry (StateIds::param);
            entry.setProperty (StateIds::name, record->getName(), nullptr);
            entry.setProperty (StateIds::value, (double) record->getValueFromComponent(), nullptr);
            savedUi.appendChild (entry, nullptr);
        }
    }

    root.addChild (properties, 0, nullptr);

    root.addChild (writeParameterList (*this), 1, nullptr);
    return root;
}

void Wrapper::setStateInformation (juce::ValueTree state)
{
    // Where a host thread may hold the message thread off, the rack rebuilds its rows here
    // rather than on a later turn of the message loop: the next block plays the restored state.
    Platform::MessageThreadGuard messageThreadHeld;
    // The guard is a local of the whole function, so what it holds lasts until the latency and
    // tail updates at the end are done.
    holdMessageThreadOff (messageThreadHeld);

    // Cleared again below the type check, so it also drops back for a rejected tree. An early
    // return added in between would have to clear it first.
    loadingState = true;

    // The creator presets mark their current preset modified when a parameter changes
    // inside a gesture, which the parameter restore below does; the state's own flag is
    // put back afterwards so that a restored project shows what it was saved with.
    std::optional<bool> restoredPresetModified;

    if (state.isValid() && state.hasType (StateIds::nubboParamTree))
    {
        const auto uuidText = state.getProperty (StateIds::uuid).toString();

        // A missing uuid reads as an empty string, and the instance then keeps the one it has.
        if (uuidText.isNotEmpty())
            instanceUuid = juce::Uuid (uuidText);

        const auto properties = state.getChildWithName (StateIds::nubboProperties);

        if (properties.isValid())
        {
            if (creatorPresets != nullptr)
            {
                const bool modified = properties.getProperty (StateIds::currentlySelectedPresetModified);

                // The flag is remembered only when the preset was restored. Otherwise the optional
                // stays empty and the last step leaves the presets' flag alone.
                if (creatorPresets->restoreCurrentPreset (
                        properties.getProperty (StateIds::currentlySelectedPreset).toString(), modified))
                    restoredPresetModified = modified;
            }

            const auto savedUi = properties.getChildWithName (StateIds::nubboSavedUiProperties);

            for (const auto& entry : savedUi)
            {
                const auto name = entry.getProperty (StateIds::name).toString();
                const auto value = (double) entry.getProperty (StateIds::value, 0.0);

                if (name.isEmpty())
                    continue;

                // Records are matched by name, so the order of the entries doesn't matter, and
                // records the state doesn't name keep their values.
                SavedStateUiComponent::findOrAdd (savedStateUiComponents, name).setValue ((float) value, nullptr);
            }
        }

        const auto params = state.getChildWithName (StateIds::params);

        if (params.isValid())
        {
            const auto parameters = getParameters();

            // Returns the first match in parameter order, or null. Parameters that aren't ranged
            // have no ID to compare here and are passed over.
            const auto findRanged = [&parameters] (auto&& matches) -> juce::RangedAudioParameter* {
                for (auto* p : parameters)
                    if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                        if (matches (*ranged))
                            return ranged;

                return nullptr;
            };

            for (const auto& entry : params)
            {
                const auto id = entry.getProperty (StateIds::paramId).toString();
                const int index = entry.getProperty (StateIds::index, -1);

                juce::RangedAudioParameter* target = nullptr;

                // The saved index is only a shortcut and counts when the ID at that place agrees.
                // If an entry says index 5 and "gain" but parameter 5 is now "mix", the search by
                // ID below finds "gain" wherever it moved. A missing index reads as -1 and fails
                // the range check.
                if (juce::isPositiveAndBelow (index, parameters.size()))
                    if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[index]))
                        if (ranged->getParameterID() == id)
                            target = ranged;

                if (target == nullptr)
                    target = findRanged ([&id] (juce::RangedAudioParameter& p) { return p.getParameterID() == id; });

                if (target == nullptr)
                {
                    // Last resort for an entry whose ID no parameter has: the first parameter with
                    // the same name takes the value.
                    const auto name = entry.getProperty (StateIds::name).toString();
                    target = findRanged ([&name] (juce::RangedAudioParameter& p) { return p.getName (255) == name; });
                }

                if (target == nullptr)
                    continue;

                const auto value = (double) entry.getProperty (StateIds::value, 0.0);

                // A damaged state must not hand a parameter a value outside its range.
                if (! std::isfinite (value))
                    continue;

                // Values are normalised, so 1.2 is set as 1.0 and -0.3 as 0.0. The skips all come
                // before the gesture begins, so no gesture is left open. Parameters without an
                // entry keep their values.
                target->beginChangeGesture();
                target->setValueNotifyingHost ((float) juce::jlimit (0.0, 1.0, value));
                target->endChangeGesture();
            }
        }
    }

    // Has to stay after the parameter loop, whose gestures would otherwise overwrite the flag.
    if (restoredPresetModified.has_value() && creatorPresets != nullptr)
        creatorPresets->setCurrentPresetWasModified (*restoredPresetModified);

    loadingState = false;

    // Runs for a rejected tree too. Without a rack the latency counts as 0, and the host is told
    // only of a difference.
    const auto latency = rack != nullptr ? rack->getLatencySamples() : 0;

    if (latency != getLatencySamples())
        setLatencySamples (latency);

    updateTailLength();
}

// Both binary overloads go through the virtual tree overloads, so a subclass that overrides those
// changes the binary form as well.
void Wrapper::getStateInformation (juce::MemoryBlock& destData) { appendTreeToBlock (getStateInformation(), destData); }

void Wrapper::setStateInformation (const void* data, int sizeInBytes)
{
    setStateInformation (readTreeFromUntrustedBytes (data, sizeInBytes));
}

} // namespace Quorvex::FxRack
