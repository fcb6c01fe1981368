#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace Quorvex::FxRack
{

/** The two gains of a dry/wet cross-fade and the mix they make.

    The dry gain follows 1 - the wet proportion and the wet gain the wet proportion, each
    ramping linearly over rampSeconds to a new target (juce::LinearSmoothedValue). Mixed
    sample by sample while a gain ramps: the processed (wet) signal scaled by the wet gain,
    plus the dry signal scaled by the dry gain; where a gain does not ramp, every sample is
    scaled by its target. That is the arithmetic of juce::dsp::DryWetMixer with its linear
    rule and no wet latency, without the mixer's own copy of the dry signal.

    Real-time safe but for prepare; one thread at a time.
*/
class CrossfadeGains
{
public:
    static constexpr double rampSeconds = 0.05;

    /** Fully wet, at 44,100 Hz, both gains settled. */
    CrossfadeGains();

    /** Takes the rate for the ramps and settles both gains on their targets. */
    void prepare (double newSampleRate);

    /** Both gains jump to their targets. */
    void reset();

    /** The wet proportion (0 to 1): each gain ramps to its new target from where it is. */
    void setWetProportion (double proportion);

    /** wet = wet × wet gain + dry × dry gain over the range of each channel; the dry
        samples are scaled where they are. */
    void mix (double* const* wet, double* const* dry, int numChannels, int start, int length) noexcept;

private:
    juce::LinearSmoothedValue<double> dryGain, wetGain;
    double sampleRate = 44100.0, wetProportion = 1.0;
};

} // namespace Quorvex::FxRack
