/*
 * Multiplies each channel by a factor derived from the stored decibel value. A block first hands
 * the current factor to the ramp as its target. It then goes sample by sample while the ramp
 * moves, multiplies whole channels once it has settled, or returns early at a factor of 1. The
 * last decibel value and its factor are kept between blocks.
 */
#include "modules/dynamics/gain/Gain.h"

#include "modules/api/ParameterRows.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace Quorvex::CppFx::Gain
{

const CppModuleParameterRow gainParameter = slider ("gain/gain", "Gain", "dB")
                                                .range (minimumGainDb, maximumGainDb, gainStepDb)
                                                .order (1)
                                                .styleKey ("knobCenterFill")
                                                .skewCentre (0.0);

Processor::Processor() noexcept : StoredValueModule (ModuleType::gain, gainParameter) {}

void Processor::initialise() { gainRamp.prepare (sampleRate, currentGainFactor()); }

double Processor::currentGainFactor() noexcept
{
    // The pair starts in step at 0 dB and 1.0, so an untouched gain needs no power calculation.
    if (const auto db = getGainDb(); db != factorDb)
    {
        factorDb = db;
        factor = gainFactorForDecibels (db);
    }

    return factor;
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    initialiseIfNeeded();
    gainRamp.setTarget (currentGainFactor());

    if (gainRamp.isRamping())
    {
        // Samples form the outer loop because the ramp advances once per sample, giving every
        // channel the same factor.
        for (int i = 0; i < numSamples; ++i)
        {
            const auto gain = gainRamp.getNextValue();

            for (int ch = 0; ch < numChannels; ++ch)
                if (auto* channel = channels[ch])
                    channel[i] *= gain;
        }

        return;
    }

    const auto gain = gainRamp.getTargetValue();

    if (gain == 1.0)
        return;

    for (int ch = 0; ch < numChannels; ++ch)
        if (auto* channel = channels[ch])
            juce::FloatVectorOperations::multiply (channel, gain, numSamples);
}

bool Processor::passesBlocksUnchanged() const noexcept
{
    // What process() finds: no ramp to start or run, and a target of 1, so it returns
    // before the first multiplication.
    const auto db = getGainDb();

    // A const method cannot refresh the kept pair, so a moved gain has its factor worked out on
    // the side.
    return initialised && ! gainRamp.isRamping() && gainRamp.getTargetValue() == 1.0
        && (db == factorDb ? factor : gainFactorForDecibels (db)) == 1.0;
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::Gain
