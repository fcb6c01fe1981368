#pragma once

#include "metering/MeterProcessor.h"
#include "module-editor/look-and-feels/ModuleLookAndFeels.h"

#include <atomic>

namespace Quorvex::FxRack
{

/**
    The steps of a step sequencer (module toggles) on a ring, the step the module plays
    outlined. The buttons stay the editor's widgets; the sequencer only moves them into
    itself, gives them their look and shows the current step. It must be destroyed before
    the buttons.

    The current step arrives with the blocks of the node's step meter hub (newAudioBlock,
    on the audio thread with the hub's lock held: one atomic exchange); the buttons repaint
    every 33 ms on the message thread. A sequencer without a hub, or without steps, does
    not listen and shows no current step.
*/
class CircularStepSequencer : public juce::Component, private juce::Timer, public KT::Meters::Processor::Listener
{
public:
    struct StepSource
    {
        juce::Component* button = nullptr;
        ModuleUiElementInfo info;
    };

    CircularStepSequencer (const ModuleCategoryStyle& style, KT::Meters::Processor* stepMeterProcessor,
                           const juce::Array<StepSource>& steps);
    ~CircularStepSequencer() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    /** The last sample of the block's first channel, rounded (halves to even), is the
        current step (-1 when outside the steps). Audio thread; no allocation, no lock. */
    void newStepBlock (const double* channel, int numSamples) noexcept;

    void numChannelsChanged (int) override {}
    void newAudioBlock (const juce::AudioBuffer<double>& block) override;
    void newAudioBlock (const juce::AudioBuffer<float>& block) override;

    /** Whether the sequencer listens to a step meter hub. */
    bool isListening() const noexcept { return stepMeterProcessor.get() != nullptr; }

    int firstStepOrder = -1;
    juce::Array<StepSource> steps;
    juce::OwnedArray<CircularStepButtonLAF> buttonLookAndFeels;
    ModuleCategoryStyle categoryStyle;
    std::atomic<int> currentStep { -1 };

private:
    void timerCallback() override;

    juce::WeakReference<KT::Meters::Processor> stepMeterProcessor;
};

} // namespace Quorvex::FxRack
