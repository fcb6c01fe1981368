#pragma once

#include "modules/api/StoredValueModule.h"
#include "modules/dsp/SaturationCurves.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace Quorvex::CppFx::Saturator
{

namespace Curves = Dsp::Saturation;
using Circuit = Curves::SoftClipCircuit;

constexpr int numCircuits = Curves::numSoftClipCircuits;

/** The circuit of a stored circuit value: nearest index, halves away from zero; anything
    outside the list plays as Console.
*/
inline Circuit circuitForValue (double value) noexcept
{
    const auto index = std::round (value);
    return index >= 0.0 && index < (double) numCircuits ? (Circuit) (int) index : Circuit::console;
}

/** The level compensation for a linear drive gain g: 1 - 0.9 (min(g, 40) / 40)^0.3, which
    falls from 0.70 at 0 dB to 0.16 at 30 dB. With auto gain on it is doubled: the
    switch lifts the shaped signal by 6 dB rather than holding its level.
*/
inline double compensationForDrive (double driveGain, bool autoGain) noexcept
{
    const auto base = 1.0 - 0.9 * std::pow (std::min (driveGain, 40.0) / 40.0, 0.3);
    return autoGain ? 2.0 * base : base;
}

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
