#pragma once

#include "modules/api/StoredValueModule.h"
#include "modules/space/modulation/ModulationShared.h"

#include <cmath>
#include <memory>

namespace Quorvex::CppFx::MotionPan
{

enum ParameterIndex
{
    amountIndex,
    lfoHzIndex,
    lfoBeatsIndex,
    lfoSyncIndex,
    lfoTypeIndex,
    phaseIndex,
    numParameters
};

extern const CppModuleParameterRow parameterRows[numParameters];

enum LfoType
{
    sine,
    triangle,
    rampDown,
    rampUp
};

/** The LFO shape of a type at a position in [0, 1), between 0 and 1. */
inline double lfoShape (double typeValue, double p) noexcept
{
    switch (std::clamp (std::lround (typeValue), 0L, 3L))
    {
        case sine: return 0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * p);
        case triangle: return Modulation::triangle (p);
        case rampDown: return 1.0 - p;
        default: return p;
    }
}

/** The gain range of an amount in %: the floor 1 - amount and the depth above it. */
struct GainRange
{
    double floor, depth;
};

inline GainRange gainRangeForAmount (double amountPercent) noexcept
{
    const auto f = amountPercent < 0.0 ? 1.0 : 1.0 - std::clamp (amountPercent * 0.01, 0.0, 1.0);
    return { f, 1.0 - f };
}

/** An auto-panner: each channel's level follows an LFO (sine, triangle, falling or rising
    ramp) between 1 - amount and 1, the left LFO offset from the right by a phase in
    degrees. The LFO runs free in Hz or locked to the host's tempo and position; locked,
    with the transport stopped it stands at phase 0. There are no ramps.
*/
class Processor final : public StoredValueModule<numParameters>
{
public:
    Processor() noexcept;

    bool getParameterInfo (int index, CppModuleParameterInfo* info) const override;
    void process (double** channels, int numChannels, int numSamples) override;
    void processWithPosition (double** channels, int numChannels, int numSamples,
                              const CppModuleTimeInfo* position) override;

    double getLfoPhase() const noexcept { return lfoPhase; }

private:
    void initialise() override;

    double lfoPhase = 0.0;
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::MotionPan
