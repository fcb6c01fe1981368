#pragma once

#include "modules/api/StoredValueModule.h"

#include <algorithm>
#include <memory>

namespace Quorvex::CppFx::Pan
{

/** The pan parameter: -100 % (hard left) to 100 % (hard right), whole percent. */
extern const CppModuleParameterRow panParameter;

/** The pan law: a linear balance that lifts the favoured side by up to 6 dB.
    At the centre both sides stay at unity; at -100 % the left is doubled and the right
    silenced, at 100 % the reverse.
*/
struct PanGains
{
    double left, right;
};

inline PanGains panGainsForPercent (double panPercent) noexcept
{
    const auto position = std::clamp (panPercent * 0.01, -1.0, 1.0);
    return { std::clamp (1.0 - position, 0.0, 2.0), std::clamp (1.0 + position, 0.0, 2.0) };
}

/** A balance control with a 10 ms linear ramp of the pan position. A mono call takes the
    left-side gain.
*/
class Processor final : public StoredValueModule<1>
{
public:
    Processor() noexcept;

    void process (double** channels, int numChannels, int numSamples) override;

    /** Settled where both sides keep unity gain (the centre): process() touches no sample
        and no state. */
    bool passesBlocksUnchanged() const noexcept override;

    /** The stored pan in %, after clamping and snapping. */
    double getPanPercent() const noexcept { return values[0]; }

private:
    void initialise() override;

    Dsp::ParameterRamp panRamp; // holds the pan in %, not a gain
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::Pan
