#pragma once

#include "modules/api/StoredValueModule.h"
#include "modules/dsp/LoudnessMatch.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace Quorvex::CppFx::Receive
{

/** Parameter indices. */
enum ParameterIndex : int
{
    mixParameter = 0,         // %
    receiveGainParameter = 1, // dB
    outputModeParameter = 2,  // 0 "Mix", 1 "Sum", 2 "Match"
    numParameters
};

/** The receive gain law: 10^(dB / 20) over the whole range; -70 dB is not silence. */
inline double receiveGainFactorForDecibels (double gainDb) noexcept { return std::pow (10.0, gainDb * 0.05); }

inline double mixFractionForPercent (double mixPercent) noexcept { return std::clamp (mixPercent * 0.01, 0.0, 1.0); }

/** The output modes. */
enum OutputMode : int
{
    mixMode = 0,
    sumMode = 1,
    matchMode = 2
};

/** How "Match" follows the bus: a time constant of seconds, so a level matched this way
    keeps its own dynamics within phrases and holds through the pauses between them.
*/
Dsp::LoudnessMatch::Settings matchSettings() noexcept;

/** Brings the bus on channels 2 and 3 (filled by the node from a send) into the main
    pair: "Mix" cross-fades from the main input to the received signal, "Sum" adds the
    received signal to it. Receive gain and mix are ramped.

    "Match" leaves the received signal out and uses it as a loudness reference instead:
    the main pair is played as loud as the bus (K-weighted, averaged over seconds, within
    +10 and -20 dB), times the receive gain. Mix is not used there. At the end of a chain
    that receives the bus, it holds the chain's output at the loudness of what went in.
*/
class Processor final : public StoredValueModule<numParameters>
{
public:
    Processor() noexcept;

    void process (double** channels, int numChannels, int numSamples) override;

    /** The stored values, after clamping and snapping. */
    double getMixPercent() const noexcept { return values[mixParameter]; }
    double getReceiveGainDb() const noexcept { return values[receiveGainParameter]; }
    double getOutputMode() const noexcept { return values[outputModeParameter]; }

private:
    /** Processing never initialises again after a reset: both ramps carry on from where
        they are until the next prepare.
    */
    void initialise() override;
    void parameterChanged (int index, double value, double previous) override;

    Dsp::ParameterRamp mixRamp;  // holds the mix as a fraction 0..1
    Dsp::ParameterRamp gainRamp; // holds the linear receive gain
    Dsp::LoudnessMatch match;

    void processMatch (double* left, double* right, const double* busLeft, const double* busRight,
                       int numSamples) noexcept;
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::Receive
