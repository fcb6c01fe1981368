#include "module-host/CrossfadeGains.h"

namespace Quorvex::FxRack
{

CrossfadeGains::CrossfadeGains()
{
    setWetProportion (1.0);
    reset();
}

void CrossfadeGains::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    setWetProportion (wetProportion);
    reset();
}

void CrossfadeGains::reset()
{
    // Each gain jumps to its target; later changes ramp over 0.05 s.
    dryGain.reset (sampleRate, rampSeconds);
    wetGain.reset (sampleRate, rampSeconds);
}

void CrossfadeGains::setWetProportion (double proportion)
{
    wetProportion = juce::jlimit (0.0, 1.0, proportion);
    dryGain.setTargetValue (1.0 - wetProportion);
    wetGain.setTargetValue (wetProportion);
}

namespace
{
    /** Scales the range of each channel by the gain: by its target where it does not ramp,
        else by each of its next values in turn, every channel by the same one. */
    void scale (double* const* channels, int numChannels, int start, int length,
                juce::LinearSmoothedValue<double>& gain) noexcept
    {
        if (! gain.isSmoothing())
        {
            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::multiply (channels[ch] + start, gain.getTargetValue(), length);

            return;
        }

        for (int i = start; i < start + length; ++i)
        {
            const auto g = gain.getNextValue();

            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][i] *= g;
        }
    }
}

void CrossfadeGains::mix (double* const* wet, double* const* dry, int numChannels, int start, int length) noexcept
{
    scale (wet, numChannels, start, length, wetGain);
    scale (dry, numChannels, start, length, dryGain);

    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::add (wet[ch] + start, dry[ch] + start, length);
}

} // namespace Quorvex::FxRack
