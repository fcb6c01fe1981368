#pragma once

#include "modules/dynamics/saturator/SaturatorCurves.h"
#include "modules/api/ModuleSkeleton.h"
#include "modules/api/TableModule.h"

#include <memory>

namespace Quorvex::CppFx::Saturator
{

enum ParameterIndex { autoGainIndex, driveIndex, circuitIndex, mixIndex, outputIndex, numParameters };

extern const CppModuleParameterRow parameterRows[numParameters];

/** A single-band waveshaper: drive into one of six circuits, a compensation that follows
    the drive, an output gain on the shaped signal and a dry/wet mix.

    Drive, compensation, mix and output glide over 10 ms from the block after a change;
    the circuit switches at block boundaries. Every channel the node passes is processed
    alike.
*/
class Processor final : public TableModule
{
public:
    Processor() noexcept;

    bool supportsOversampling() const override;
    int getNumOversamplingFactors() const override;
    int getOversamplingFactor (int index) const override;

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    void setParameter (int index, float value) override;
    void process (double** channels, int numChannels, int numSamples) override;

    double getStoredValue (int index) const noexcept { return index >= 0 && index < numParameters ? values[index] : 0.0; }
    double getSampleRate() const noexcept            { return sampleRate; }
    bool isInitialised() const noexcept              { return initialised; }

    /** The targets the stored values give, in ramp order: drive gain, compensation, mix, output gain. */
    struct Targets { double drive, compensation, mix, output; };
    Targets getTargets() const noexcept;

private:
    void initialise (double newSampleRate) noexcept;

    template <Circuit circuit>
    void processWith (double** channels, int numChannels, int numSamples) noexcept;

    LinearRamp driveGain, compensationGain, mixAmount, outputGain;
    double values[numParameters] { 1.0, 0.0, 0.0, 100.0, 0.0 };
    double sampleRate = defaultModuleSampleRate;
    bool initialised = false;
};

/** The registry creator of "qx_cppfx_saturator". */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::Saturator
