#pragma once

#include "module-editor/look-and-feels/ModuleLookAndFeels.h"

#include <atomic>

namespace Quorvex::FxRack
{

/**
    The steps of a step sequencer (module toggles) on a ring, the step the module plays
    outlined. The buttons stay the editor's widgets; the sequencer only moves them into
    itself, gives them their look and shows the current step. It must be destroyed before
    the buttons.

    The current step arrives with the module's step blocks (newStepBlock, on the audio
    thread: one atomic store); the buttons repaint every 33 ms on the message thread. A
    sequencer without a step source simply shows no current step.
*/
class CircularStepSequencer : public juce::Component,
                              private juce::Timer
{
public:
    struct StepSource
    {
        juce::Component* button = nullptr;
        ModuleUiElementInfo info;
    };

    CircularStepSequencer (const ModuleCategoryStyle& style, void* stepMeterProcessor, const juce::Array<StepSource>& steps);
    ~CircularStepSequencer() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    /** The last sample of the block's first channel, rounded, is the current step (-1
        when outside the steps). Audio thread; no allocation, no lock. */
    void newStepBlock (const double* channel, int numSamples) noexcept;

    int firstStepOrder = -1;
    juce::Array<StepSource> steps;
    juce::OwnedArray<CircularStepButtonLAF> buttonLookAndFeels;
    ModuleCategoryStyle categoryStyle;
    std::atomic<int> currentStep { -1 };

private:
    void timerCallback() override;
};

} // namespace Quorvex::FxRack
