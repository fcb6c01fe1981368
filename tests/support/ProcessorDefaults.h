#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace Quorvex
{

/** A bare processor for tests and benchmarks to derive their own from: no tail, no MIDI,
    no editor, one empty program. Derived classes add what they do differently. */
class ProcessorDefaults : public juce::AudioProcessor
{
public:
    using juce::AudioProcessor::AudioProcessor;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
};

} // namespace Quorvex
