#pragma once

#include "modules/api/StoredValueModule.h"

#include <cmath>
#include <memory>

namespace Quorvex::CppFx::Send
{

/** Parameter indices. */
enum ParameterIndex : int
{
    outputParameter = 0, // 0 "Passthrough", 1 "SendOnly"
    gainParameter = 1,   // send gain in dB
    numParameters
};

/** The send gain law: 10^(dB / 20) over the whole range. Unlike the gain module, the
    bottom of the range (-70 dB) is not silence.
*/
inline double sendGainFactorForDecibels (double gainDb) noexcept { return std::pow (10.0, gainDb * 0.05); }

/** Copies its stereo input, scaled by a ramped send gain, to channels 2 and 3 (the send
    bus its node publishes), and either passes the input on or silences it.
*/
class Processor final : public StoredValueModule<numParameters>
{
public:
    Processor() noexcept;

    void process (double** channels, int numChannels, int numSamples) override;

    /** The stored values, after clamping and snapping. */
    double getOutputMode() const noexcept { return values[outputParameter]; }
    double getSendGainDb() const noexcept { return values[gainParameter]; }

private:
    void initialise() override;
    void parameterChanged (int index, double value, double previous) override;

    Dsp::ParameterRamp sendGainRamp; // holds the linear send gain
    double passFactor = 1.0;         // 1 "Passthrough", 0 "SendOnly"
    double sendGainFactor = 1.0;
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::Send
