#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace QeltaTest
{
    /** A plug-in made as a format's client makes it: JUCE tells the wrapper type to the
        plug-in constructed next, and the type is set back to none straight after, so that
        no later instance takes it. */
    template <typename Plugin>
    std::unique_ptr<Plugin> makeAsClientOf (juce::AudioProcessor::WrapperType format)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (format);
        auto plugin = std::make_unique<Plugin>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return plugin;
    }
}
