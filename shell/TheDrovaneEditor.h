#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace Quorvex
{

class TheDrovaneProcessor;

/** The plug-in's editor window. The canvas GUI is built into it. */
class TheDrovaneEditor final : public juce::AudioProcessorEditor
{
public:
    explicit TheDrovaneEditor (TheDrovaneProcessor& processor);
    ~TheDrovaneEditor() override;

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TheDrovaneEditor)
};

} // namespace Quorvex
