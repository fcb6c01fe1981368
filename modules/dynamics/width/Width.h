#pragma once

#include "modules/api/StoredValueModule.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace Quorvex::CppFx::Width
{

/** The width parameter: 0 % (mono) to 200 %, whole percent, 100 % leaves the signal as it is. */
extern const CppModuleParameterRow widthParameter;

/** The width curve: linear up to 100 %, then bent so that the top of the range reaches
    400 %: w = 100 + 300 x ((w - 100) / 100)^1.75.
*/
inline double effectiveWidthPercent (double widthPercent) noexcept
{
    if (widthPercent <= 100.0)
        return widthPercent;

    const auto beyondFull = std::clamp ((widthPercent - 100.0) / 100.0, 0.0, 1.0);
    return 100.0 + 300.0 * std::pow (beyondFull, 1.75);
}

/** The factor applied to (R - L) to give the output side signal; 0.5 leaves it as it is. */
inline double sideFactorForWidth (double widthPercent) noexcept { return effectiveWidthPercent (widthPercent) * 0.005; }

/** Scales the side signal of a mid/side split. No ramp: a new width applies from the
    next block.
*/
class Processor final : public StoredValueModule<1>
{
public:
    Processor() noexcept;

    void process (double** channels, int numChannels, int numSamples) override;

    /** At 100 % process() returns at once: blocks pass as they came. */
    bool passesBlocksUnchanged() const noexcept override { return getWidthPercent() == 100.0; }

    /** The stored width in %, after clamping and snapping. */
    double getWidthPercent() const noexcept { return values[0]; }

private:
    void initialise() override {} // there is no running state
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::Width
