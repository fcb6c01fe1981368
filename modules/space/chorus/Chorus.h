#pragma once

#include "modules/api/StoredValueModule.h"
#include "modules/dsp/OnePole.h"
#include "modules/dsp/Ramps.h"
#include "modules/space/delayline/ModulationDelayLine.h"
#include "modules/space/modulation/ModulationShared.h"

#include <cmath>
#include <cstddef>
#include <memory>

namespace Quorvex::CppFx::Chorus
{

/** Parameter indices. */
enum ParameterIndex
{
    depthIndex,
    spreadIndex,
    rateIndex,
    mixIndex,
    numParameters
};

extern const CppModuleParameterRow parameterRows[numParameters];

/** The LFO frequency: 0.125 + 7.875 x^2 Hz for x = percent / 100 (0.125 to 8 Hz). */
inline double rateHzForPercent (double percent) noexcept
{
    const auto x = percent * 0.01;
    return 0.125 + 7.875 * x * x;
}

/** The sweep depth: 5 x^1.325 ms (0 to 5 ms). */
inline double depthMsForPercent (double percent) noexcept
{
    return 5.0 * std::pow (std::max (percent * 0.01, 0.0), 1.325);
}

/** How far the right LFO runs ahead: 0.5 x^2 cycles (0 to half a cycle). */
inline double spreadCyclesForPercent (double percent) noexcept
{
    const auto x = percent * 0.01;
    return 0.5 * x * x;
}

/** The length of each delay line: the power of two that holds max(ceil(rate x 5 ms), 1920)
    samples (2048 up to 384 kHz).
*/
int delayLineLengthForRate (double sampleRate) noexcept;

/** A stereo chorus: each channel's band-limited copy is read back from a short delay line
    at a delay swept by a triangle LFO; the right LFO runs ahead by the spread. The band
    limits follow the sweep (1 to 20 kHz low-pass, 50 to 250 Hz high-pass). Dry and chorus
    are cross-faded at equal power; the chorused side carries the dry signal once more.

    Rate, depth, spread and mix fade in from 0 over the first 10 ms after each prepare.
*/
class Processor final : public StoredValueModule<numParameters>
{
public:
    Processor();

    void prepare (double sampleRate, int maximumBlockSize) override;
    void process (double** channels, int numChannels, int numSamples) override;

    /** The longest delay the line holds. */
    double getTailLengthSeconds() const override;

    double getLfoPhase() const noexcept { return lfoPhase; }

    /** Bytes held by the two delay lines. */
    std::size_t getLineBytes() const noexcept { return line.getMemoryBytes(); }

private:
    /** What each channel keeps beside its line: its band limits and its sweep. */
    struct ChannelState
    {
        double lastReadDelay = -1.0;
        double lowPass = 0.0, highPass = 0.0;
        double smoothedDelay = 0.0;
    };

    void initialise() override;
    void parameterChanged (int index, double value, double previous) override;
    double mappedValue (int index) const noexcept;

    /** Both channels as the two lanes of one vector; without a right channel the right
        lane runs on silence and its line is left as it was. */
    void processLanes (double* leftData, double* rightData, int numSamples) noexcept;
    /** The lanes' work, run in the build Dsp::runInChosenBuild chooses (plain or AVX2). */
    void runLanes (double* leftData, double* rightData, int numSamples) noexcept;

    ModulationDelayLine line;
    double longestDelay = 0.0; // in samples
    double delayGlide = 0.001; // the share of the way the delay glides each sample
    ChannelState left, right;
    Dsp::LinearSegment rateRamp, depthRamp, spreadRamp;
    Dsp::ParameterRamp mixRamp;
    double lfoPhase = 0.0;
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::Chorus
