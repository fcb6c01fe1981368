#pragma once

#include "modules/api/StoredValueModule.h"

#include <cmath>
#include <memory>

namespace Quorvex::CppFx::Gain
{

/** The range of the gain parameter, in dB. The bottom of the range is silence. */
constexpr double minimumGainDb = -70.0;
constexpr double maximumGainDb = 24.0;
constexpr double gainStepDb = 0.01;

/** The gain parameter, in dB over that range. */
extern const CppModuleParameterRow gainParameter;

/** The gain law: 10^(dB / 20) above the floor, exactly 0 at or below it. */
inline double gainFactorForDecibels (double gainDb) noexcept
{
    return gainDb > minimumGainDb ? std::pow (10.0, gainDb * 0.05) : 0.0;
}

/** Scales every channel by a decibel value, with a 10 ms linear ramp of the gain factor. */
class Processor final : public StoredValueModule<1>
{
public:
    Processor() noexcept;

    void process (double** channels, int numChannels, int numSamples) override;

    /** Settled at a factor of exactly 1 (0 dB): process() touches no sample and no state. */
    bool passesBlocksUnchanged() const noexcept override;

    /** The stored gain in dB, after clamping and snapping. */
    double getGainDb() const noexcept { return values[0]; }

private:
    void initialise() override;

    /** The factor of the stored gain: worked out again only when the gain has moved. */
    double currentGainFactor() noexcept;

    Dsp::ParameterRamp gainRamp;         // holds the linear gain factor
    double factorDb = 0.0, factor = 1.0; // the last gain in dB and its factor
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::Gain
