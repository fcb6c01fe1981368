/*
 * Arranges step buttons on a circle and records which step is playing. The constructor sorts the
 * steps, and the audio thread stores the playing step's number in the atomic currentStep, to which
 * the button looks hold a pointer; a message-thread timer repaints the buttons. The steps array
 * must stay unchanged while the hub can deliver blocks, since newStepBlock() reads its size.
 */
#include "module-editor/CircularStepSequencer.h"

#include <cmath>

namespace Quorvex::FxRack
{

CircularStepSequencer::CircularStepSequencer (const ModuleCategoryStyle& style, KT::Meters::Processor* stepMeter,
                                              const juce::Array<StepSource>& stepSources)
    : steps (stepSources),
      categoryStyle (style)
{
    if (steps.size() >= 2)
        std::stable_sort (steps.begin(), steps.end(), [] (const StepSource& a, const StepSource& b) {
            // Natural order puts "Step 2" before "Step 10", which plain text order would not.
            return a.info.name.compareNatural (b.info.name) < 0;
        });

    if (steps.isEmpty())
        return;

    firstStepOrder = steps.getReference (0).info.order;

    for (auto& step : steps)
    {
        if (step.button == nullptr)
            continue;

        addAndMakeVisible (step.button);
        auto* laf =
            buttonLookAndFeels.add (new CircularStepButtonLAF (buttonLookAndFeels.size(), categoryStyle, &currentStep));
        step.button->setLookAndFeel (laf);
    }

    if (stepMeter != nullptr)
    {
        stepMeterProcessor = stepMeter;
        stepMeter->addListener (this);
    }

    startTimer (33);
}

CircularStepSequencer::~CircularStepSequencer()
{
    // Taking the hub's lock to leave it: no block reaches the sequencer from here on.
    if (auto* hub = stepMeterProcessor.get())
        hub->removeListener (this);

    // The buttons outlive the sequencer, so they must let go of the looks before those are
    // deleted.
    for (auto& step : steps)
        if (step.button != nullptr)
            step.button->setLookAndFeel (nullptr);

    buttonLookAndFeels.clear();
    steps.clear();
    stopTimer();
}

void CircularStepSequencer::resized()
{
    const auto n = steps.size();

    if (n == 0)
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto m = 0.12f * w;
    const auto inner = juce::Rectangle<float> (m, m, juce::jmax (0.0f, w - 2 * m), juce::jmax (0.0f, h - 2 * m));
    const auto centre = inner.getCentre();
    const auto r = 0.5f * juce::jmin (inner.getWidth(), inner.getHeight());
    const auto d = r / 4.0f;
    const auto size = juce::roundToInt (d);
    const auto step = juce::MathConstants<float>::twoPi / (float) n;

    for (int i = 0; i < n; ++i)
    {
        if (auto* button = steps.getReference (i).button)
        {
            // The angle starts half a step past twelve o'clock and runs clockwise, as y points
            // down. With 4 steps in 200 by 200, the margin is 24, r is 76 and d is 19; the first
            // button is centred at -45 degrees and its corner lands at (144, 37).
            const auto a = (float) i * step - juce::MathConstants<float>::halfPi + 0.5f * step;
            button->setBounds (juce::roundToInt (centre.x + r * std::cos (a) - d / 2),
                               juce::roundToInt (centre.y + r * std::sin (a) - d / 2), size, size);
        }
    }
}

void CircularStepSequencer::newStepBlock (const double* channel, int numSamples) noexcept
{
    if (channel == nullptr || numSamples <= 0)
        return;

    // With 16 steps, 15.4 gives 15, while 15.6 rounds to 16 and gives -1. NaN fails the comparison
    // and gives -1 too, so no value outside the range reaches the cast to int.
    const auto v = std::nearbyint (channel[numSamples - 1]);
    currentStep.exchange (v >= 0.0 && v < (double) steps.size() ? (int) v : -1);
}

void CircularStepSequencer::newAudioBlock (const juce::AudioBuffer<double>& block)
{
    if (block.getNumChannels() > 0)
        newStepBlock (block.getReadPointer (0), block.getNumSamples());
}

void CircularStepSequencer::newAudioBlock (const juce::AudioBuffer<float>& block)
{
    if (block.getNumChannels() <= 0 || block.getNumSamples() <= 0)
        return;

    // Just the last sample is widened to double and passed on as a block of one, which needs no
    // conversion buffer.
    const double last = block.getSample (0, block.getNumSamples() - 1);
    newStepBlock (&last, 1);
}

void CircularStepSequencer::timerCallback()
{
    for (auto& step : steps)
        if (step.button != nullptr)
            step.button->repaint();
}

} // namespace Quorvex::FxRack
