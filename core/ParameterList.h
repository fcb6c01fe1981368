#pragma once

#include "core/Identifiers.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace Quorvex
{

/** The parameter list of a state tree: "PARAMS" with one "PARAM" {"index", "paramId",
    "name", "value"} per ranged parameter of the processor, in the processor's order;
    "value" is the normalised value. */
inline juce::ValueTree writeParameterList (const juce::AudioProcessor& processor)
{
    namespace StateIds = Ids::State;

    juce::ValueTree params (StateIds::params);

    for (auto* parameter : processor.getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            juce::ValueTree entry (StateIds::param);
            entry.setProperty (StateIds::index, ranged->getParameterIndex(), nullptr);
            entry.setProperty (StateIds::paramId, ranged->getParameterID(), nullptr);
            entry.setProperty (StateIds::name, ranged->getName (255), nullptr);
            entry.setProperty (StateIds::value, (double) ranged->getValue(), nullptr);
            params.appendChild (entry, nullptr);
        }
    }

    return params;
}

} // namespace Quorvex
