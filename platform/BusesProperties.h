#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace Quorvex::Platform
{

namespace Detail
{
    /** Only here to name JUCE's bus description, which JUCE 7 keeps protected. */
    struct BusesPropertiesAccess : juce::AudioProcessor
    {
        using juce::AudioProcessor::BusesProperties;
    };
}

/** JUCE's description of a processor's buses, usable outside processor classes. */
using BusesProperties = Detail::BusesPropertiesAccess::BusesProperties;

} // namespace Quorvex::Platform
