#pragma once

#include "modules/api/StoredValueModule.h"
#include "modules/dynamics/saturator/SaturatorCurves.h"

#include <memory>

namespace Quorvex::CppFx::Saturator
{

enum ParameterIndex
{
    autoGainIndex,
    driveIndex,
    circuitIndex,
    mixIndex,
    outputIndex,
    numParameters
};

extern const CppModuleParameterRow parameterRows[numParameters];

/** A single-band waveshaper: drive into one of six circuits, a compensation that follows
    the drive, an output gain on the shaped signal and a dry/wet mix.

    Drive, compensation, mix and output glide over 10 ms from the block after a change;
    the circuit switches at block boundaries. Every channel the node passes is processed
    alike.
*/
class Processor final : public StoredValueModule<numParameters>
{
public:
    Processor() noexcept;

    void process (double** channels, int numChannels, int numSamples) override;

    /** The targets the stored values give, in ramp order: drive gain, compensation, mix, output gain. */
    struct Targets
    {
        double drive, compensation, mix, output;
    };
    Targets getTargets() const noexcept;

private:
    void initialise() override;
    void parameterChanged (int, double, double) override { targetsStale = true; }

    /** process's work, run in the build Dsp::runInChosenBuild chooses: the AVX2 one takes
        the steady blocks two samples at a time. */
    template <bool twoSamplesAtOnce> void processBlock (double** channels, int numChannels, int numSamples);

    template <Circuit circuit, bool twoSamplesAtOnce>
    void processWith (double** channels, int numChannels, int numSamples) noexcept;

    /** A block at steady gains (drive, compensation, mix, output) on one pair of channels
        (the second may be null), two samples at a time: the AVX2 build's steady path. */
    template <Circuit circuit>
    void processSteadyPairTwoAtOnce (double* first, double* second, int numSamples, const double (&gains)[4]) noexcept;

    /** Works the targets and the circuit out again when a value has been stored since they
        were last worked out; true when it did. */
    bool refreshTargets() noexcept;

    Dsp::ParameterRamp driveGain, compensationGain, mixAmount, outputGain;

    Targets targets {};
    Circuit targetCircuit = Circuit::console;
    bool targetsStale = true; // set by every stored value (audio thread), cleared by refreshTargets
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::Saturator
