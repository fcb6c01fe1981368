#pragma once

#include "modules/api/StoredValueModule.h"
#include "modules/dsp/OnePole.h"
#include "modules/dsp/Ramps.h"
#include "modules/space/delayline/ModulationDelayLine.h"
#include "modules/space/modulation/ModulationShared.h"

#include <cmath>
#include <cstddef>
#include <memory>

namespace Quorvex::CppFx::Flanger
{

enum ParameterIndex
{
    depthIndex,
    modulationIndex,
    spreadIndex,
    rateIndex,
    colorIndex,
    mixIndex,
    numParameters
};

extern const CppModuleParameterRow parameterRows[numParameters];

constexpr int lineLength = 4096;
constexpr double maximumDelaySamples = 3840.0;

/** The longest delay of the sweep: 0.5 + 19.5 x ms (0.5 to 20 ms). */
inline double depthMsForPercent (double percent) noexcept { return 0.5 + 19.5 * std::clamp (percent * 0.01, 0.0, 1.0); }

/** The LFO rate: 4 x^3 Hz (0 to 4 Hz). */
inline double rateHzForPercent (double percent) noexcept
{
    const auto x = std::clamp (percent * 0.01, 0.0, 1.0);
    return 4.0 * x * x * x;
}

/** How far the right LFO runs ahead: 0.5 x^2 cycles. */
inline double spreadCyclesForPercent (double percent) noexcept
{
    const auto x = std::clamp (percent * 0.01, 0.0, 1.0);
    return 0.5 * x * x;
}

/** The feedback gain of the colour: -0.9 at -100 % to 0.9 at 100 %. */
inline double feedbackForColour (double percent) noexcept { return -0.9 + 1.8 * (percent + 100.0) / 200.0; }

/** The delay the sweep aims at, in samples: the depth at the bottom of the triangle,
    0.25 ms at its top, along a square-rooted triangle.
*/
inline double targetDelaySamples (double triangleValue, double depthMs, double sampleRate) noexcept
{
    return (std::sqrt (std::clamp (triangleValue, 0.0, 1.0)) * (0.25 - depthMs) + depthMs) * sampleRate * 0.001;
}

/** A stereo flanger: each channel's low-cut input plus a bipolar feedback of the delayed
    signal runs through a 4096-sample line whose delay sweeps between the depth and 0.25 ms;
    the right LFO runs ahead by the spread. Dry and flanged signal cross-fade at equal power.
    The delay follows the sweep with a time constant of 5000 samples at 44.1 kHz (113 ms)
    when it lengthens and 100 (2.3 ms) when it shortens, as long in time at every rate.

    Every control fades in from 0 over the first 10 ms after each prepare.
*/
class Processor final : public StoredValueModule<numParameters>
{
public:
    Processor();

    /** Makes the line on the first call (the only allocation). */
    void prepare (double sampleRate, int maximumBlockSize) override;
    bool getParameterInfo (int index, CppModuleParameterInfo* info) const override;
    void process (double** channels, int numChannels, int numSamples) override;
    /** process's work, run in the build Dsp::runInChosenBuild chooses (plain or AVX2). */
    void processPlain (double** channels, int numChannels, int numSamples);

    /** The depth's delay, repeated through the colour's feedback until it has died away. */
    double getTailLengthSeconds() const override;

    double getLfoPhase() const noexcept { return lfoPhase; }

    std::size_t getLineBytes() const noexcept { return line.getMemoryBytes(); }

private:
    /** What each channel keeps beside its line: its sweep and its low cut. */
    struct ChannelState
    {
        double smoothedDelay = 0.0;
        double lowPass = 0.0, coefficient = 0.0, complement = 1.0, filterFrequency = 0.0;
        bool filterDirty = true;

        void clear() noexcept;
    };

    void initialise() override;
    void parameterChanged (int index, double value, double previous) override;
    void startRamp (int index) noexcept;

    /** Both channels as the two lanes of one vector; without a right channel the right
        lane runs on silence and its line is left as it was. */
    void processLanes (double* leftData, double* rightData, int numSamples, bool modulationOn) noexcept;

    template <bool controlsAtRest>
    void processLanesWith (double* leftData, double* rightData, int numSamples, bool modulationOn) noexcept;

    /** The low cut's coefficients, both lanes, and the frequencies they were designed for. */
    struct LowCut
    {
        Dsp::SamplePair coefficient, complement, frequency;
        bool dirty;
    };

    /** The sweep of a chunk: the LFO, the delays it aims at and the low cut's coefficients,
        sample by sample into `targets`, `coefficients` and `complements`. */
    template <bool controlsAtRest>
    void sweepChunk (int length, bool modulationOn, double restingIncrement, LowCut& lowCut, Dsp::SamplePair* targets,
                     Dsp::SamplePair* coefficients, Dsp::SamplePair* complements) noexcept;

    ModulationDelayLine line;
    ChannelState left, right;
    Dsp::LinearSegment rateRamp, colourRamp, depthRamp, spreadRamp, mixRamp;
    double lfoPhase = 0.0;
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::Flanger
