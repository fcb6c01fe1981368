#pragma once

#include "modules/api/StoredValueModule.h"

#include <memory>

namespace Quorvex::CppFx::ChannelSplit
{

/** The channel choice, a list of five. */
extern const CppModuleParameterRow channelParameter;

/** What replaces the stereo pair. */
enum class Mode
{
    stereo = 0, // unchanged
    left,       // the left channel on both sides
    right,      // the right channel on both sides
    mids,       // (L + R) / 2 on both sides
    sides       // (L - R) / 2 on the left, (R - L) / 2 on the right
};

/** The mode of a stored channel value, rounded half away from zero. */
Mode modeForValue (double channelValue) noexcept;

/** Replaces the stereo pair by its left, right, mid or side signal. A mode change applies
    at the next block, without a cross-fade.
*/
class Processor final : public StoredValueModule<1>
{
public:
    Processor() noexcept;

    void process (double** channels, int numChannels, int numSamples) override;

    Mode getMode() const noexcept { return modeForValue (values[0]); }

private:
    void initialise() override {} // there is no running state
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::ChannelSplit
