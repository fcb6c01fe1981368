#pragma once

#include "modules/api/StoredValueModule.h"
#include "modules/dsp/BiquadFilter.h"
#include "modules/dsp/SamplePairMath.h"
#include "modules/space/modulation/ModulationShared.h"

#include <cmath>
#include <memory>

namespace Quorvex::CppFx::Phaser
{

enum ParameterIndex
{
    lfoHzIndex,
    lfoBeatsIndex,
    lfoSyncIndex,
    depthIndex,
    modulationIndex,
    spreadIndex,
    toneIndex,
    colorIndex,
    mixIndex,
    numParameters
};

extern const CppModuleParameterRow parameterRows[numParameters];

constexpr int numSections = 4;

/** The sweep's lowest frequency. */
constexpr double lowestSweepHz = 80.0;

/** The range the filters may use: 80 Hz to 20 kHz, and always below Nyquist (49 % of the
    rate), where the all-pass sections stay stable.
*/
inline double clampSweepFrequency (double frequencyHz, double sampleRate) noexcept
{
    const auto highest = std::min (20000.0, 0.49 * sampleRate);
    return std::clamp (frequencyHz, std::min (lowestSweepHz, highest), highest);
}

/** The cookbook all-pass of a frequency and Q (a Q below 1e-6 taken as 1e-6). */
inline Dsp::Biquad::Coefficients allPassCoefficients (double frequencyHz, double q, double sampleRate) noexcept
{
    return Dsp::Biquad::allPass (Dsp::Biquad::angularFrequency (frequencyHz, sampleRate), std::max (q, 1.0e-6));
}

inline double depthForPercent (double percent) noexcept { return std::sqrt (std::max (percent * 0.01, 0.0)); }
inline double spreadForPercent (double percent) noexcept
{
    const auto x = percent * 0.01;
    return 0.5 * x * x;
}
inline double toneHzForPercent (double percent) noexcept
{
    return 5000.0 * std::pow (std::max (percent * 0.01, 0.0), 3.33);
}
inline double qForColour (double percent) noexcept { return 0.1 + 0.9 * percent * 0.01; }

/** The feedback gain of a depth: 0.7 x depth, at most 0.9. */
inline double feedbackForDepth (double depth) noexcept { return std::clamp (0.7 * depth, 0.0, 0.9); }

/** The wet level: the feedback's make-up sqrt(1.4 - g) x 0.7 x 1.1. */
inline double wetScaleForFeedback (double g) noexcept { return std::sqrt (std::max (1.4 - g, 0.0)) * 0.7 * 1.1; }

/** A stereo phaser: four second-order all-pass sections per channel with feedback, their
    frequency swept by a triangle LFO running free in Hz or locked to the host's tempo and
    position. The right LFO runs ahead by the spread.

    Every control fades in from 0 over the first 10 ms after each prepare, and the sweep
    glides up from 0 with a time constant of 5000 samples at 44.1 kHz (113 ms at every
    rate).
*/
class Processor final : public StoredValueModule<numParameters>
{
public:
    Processor() noexcept;

    bool getParameterInfo (int index, CppModuleParameterInfo* info) const override;
    void process (double** channels, int numChannels, int numSamples) override;
    void processWithPosition (double** channels, int numChannels, int numSamples,
                              const CppModuleTimeInfo* position) override;
    /** processWithPosition's work, run in the build Dsp::runInChosenBuild chooses (plain or AVX2). */
    void processWithPositionPlain (double** channels, int numChannels, int numSamples,
                                   const CppModuleTimeInfo* position);

    double getLfoPhase() const noexcept { return lfoPhase; }

private:
    struct Channel
    {
        Dsp::Biquad::DirectFormI sections[numSections]; // inputs and outputs under 1e-24 kept as 0
        double feedbackSample = 0.0;
        double sweepHz = 0.0;
    };

    void initialise() override;
    void parameterChanged (int index, double value, double previous) override;
    void startRamp (int index) noexcept;
    /** One sample's controls: every ramp stepped once. */
    struct Controls
    {
        double spread, depth, q, tone, feedback, dry, wet, x;
    };
    Controls nextControls (Modulation::RampedMixGains& mixGains) noexcept;

    /** Both channels as the two lanes of one vector; without a right channel the right
        lane runs on silence and its state is left as it was. */
    void processLanes (double* leftData, double* rightData, int numSamples, double increment, bool advances) noexcept;

    Channel left, right;
    Dsp::LinearSegment modulationRamp, depthRamp, spreadRamp, colourRamp, toneRamp, mixRamp;
    double lfoPhase = 0.0;
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::Phaser
