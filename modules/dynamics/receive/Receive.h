#pragma once

#include "modules/api/ModuleSkeleton.h"
#include "modules/api/TableModule.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace Quorvex::CppFx::Receive
{

/** Parameter indices. */
enum ParameterIndex : int
{
    mixParameter         = 0,   // %
    receiveGainParameter = 1,   // dB
    outputModeParameter  = 2,   // 0 "Mix", 1 "Sum"
    numParameters
};

/** The receive gain law: 10^(dB / 20) over the whole range; -70 dB is not silence. */
inline double receiveGainFactorForDecibels (double gainDb) noexcept
{
    return std::pow (10.0, gainDb * 0.05);
}

inline double mixFractionForPercent (double mixPercent) noexcept
{
    return std::clamp (mixPercent * 0.01, 0.0, 1.0);
}

/** Brings the bus on channels 2 and 3 (filled by the node from a send) into the main
    pair: "Mix" cross-fades from the main input to the received signal, "Sum" adds the
    received signal to it. Receive gain and mix are ramped.
*/
class Processor final : public TableModule
{
public:
    Processor() noexcept;

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    void setParameter (int index, float value) override;
    void process (double** channels, int numChannels, int numSamples) override;

    /** The stored values, after clamping and snapping. */
    double getMixPercent() const noexcept      { return mixPercent; }
    double getReceiveGainDb() const noexcept   { return receiveGainDb; }
    double getOutputMode() const noexcept      { return outputMode; }

    /** Set by prepare, cleared by reset. Processing does not depend on it: the ramps
        carry on from where they are after a reset.
    */
    bool isInitialised() const noexcept        { return initialised; }

private:
    double sampleRate = defaultModuleSampleRate;
    double mixPercent = 100.0;
    double receiveGainDb = 0.0;
    double outputMode = 0.0;
    LinearRamp mixRamp;    // holds the mix as a fraction 0..1
    LinearRamp gainRamp;   // holds the linear receive gain
    bool initialised = false;
};

/** The registry creator of "qx_cppfx_receive". */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::Receive
