#pragma once

#include "modules/api/StoredValueModule.h"
#include "modules/dynamics/crunchbox/CrunchBoxDsp.h"

#include <memory>

namespace Quorvex::CppFx::CrunchBox
{

enum ParameterIndex
{
    preLowCutIndex,
    preHighCutIndex,
    driveIndex,
    postBassGainIndex,
    postMidGainIndex,
    outputIndex,
    postMidFreqIndex,
    postTrebleGainIndex,
    mixIndex,
    numParameters
};

extern const CppModuleParameterRow parameterRows[numParameters];

/** A distortion: a one-pole low-pass and high-pass band-limit the input, an arctangent
    with a drive-dependent gain and level compensation distorts it, a three-band
    equaliser shapes it and an equal-power cross-fade mixes it with the dry input.

    Changes glide over 10 ms from the moment they are set; while anything glides the
    equaliser is redesigned every sample.
*/
class Processor final : public StoredValueModule<numParameters>
{
public:
    Processor() noexcept;

    void process (double** channels, int numChannels, int numSamples) override;

    const PostEqCoefficients& getPostEq() const noexcept { return postEq; }

private:
    /** The smoothed controls, in their order. */
    enum RampIndex
    {
        highCutRamp,
        lowCutRamp,
        driveRamp,
        bassRamp,
        trebleRamp,
        midFreqRamp,
        midGainRamp,
        outputGainRamp,
        mixRamp,
        numRamps
    };

    struct Controls
    {
        double highCut, lowCut, driveGain, compensation, outputGain, dry, wet;
    };

    struct Channel
    {
        double highCutState = 0.0, lowCutState = 0.0;
        Dsp::Biquad::DirectFormI bass, mid, treble;

        double processSample (double x, double kh, double kl, const Controls&, const PostEqCoefficients&) noexcept;
    };

    void initialise() override;
    void parameterChanged (int index, double value, double previous) override;
    void setRampTargets() noexcept;
    Controls controlsFor (const double (&rampValues)[numRamps]) noexcept;

    Channel channelStates[2];
    Dsp::ParameterRamp ramps[numRamps];
    PostEqCoefficients postEq;
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::CrunchBox
