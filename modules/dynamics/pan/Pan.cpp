/*
 * Scales one or two channels in place by balance gains taken from a stored pan percentage. Each
 * block hands the stored value to a ramp; while that ramp moves, gains are worked out per sample,
 * otherwise one pair serves the whole block. The unchanged-block query reads the same ramp, so its
 * conditions must stay in step with the processing.
 */
#include "modules/dynamics/pan/Pan.h"

#include "modules/api/ParameterRows.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace Quorvex::CppFx::Pan
{

const CppModuleParameterRow panParameter =
    slider ("pan/pan", "Pan", "%").range (-100.0, 100.0, 1.0).order (0).styleKey ("knobCenterFill");

Processor::Processor() noexcept : StoredValueModule (ModuleType::pan, panParameter) {}

void Processor::initialise() { panRamp.prepare (sampleRate, getPanPercent()); }

void Processor::process (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0 || channels[0] == nullptr)
        return;

    auto* left = channels[0];
    auto* right = numChannels >= 2 ? channels[1] : nullptr;

    initialiseIfNeeded();
    // Must precede the ramp check, or a new pan value would miss this block.
    panRamp.setTarget (getPanPercent());

    if (panRamp.isRamping())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto gains = panGainsForPercent (panRamp.getNextValue());
            left[i] *= gains.left;

            if (right != nullptr)
                right[i] *= gains.right;
        }

        return;
    }

    // At 25 % the position is 0.25, giving left 0.75 and right 1.25.
    const auto gains = panGainsForPercent (panRamp.getTargetValue());

    if (gains.left != 1.0)
        juce::FloatVectorOperations::multiply (left, gains.left, numSamples);

    if (right != nullptr && gains.right != 1.0)
        juce::FloatVectorOperations::multiply (right, gains.right, numSamples);
}

bool Processor::passesBlocksUnchanged() const noexcept
{
    // What process() finds: no ramp to start or run, and gains of 1 on both sides at
    // the target, so it multiplies nothing.
    const auto gains = panGainsForPercent (panRamp.getTargetValue());

    // Comparing the target with the stored pan catches a change that no block has picked up yet.
    return initialised && ! panRamp.isRamping() && panRamp.getTargetValue() == getPanPercent() && gains.left == 1.0
        && gains.right == 1.0;
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::Pan
