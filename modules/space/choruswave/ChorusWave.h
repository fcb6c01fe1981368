#pragma once

#include "modules/api/StoredValueModule.h"
#include "modules/dsp/SamplePair.h"
#include "modules/space/modulation/ModulationShared.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Quorvex::CppFx::ChorusWave
{

enum ParameterIndex
{
    centerIndex,
    rateIndex,
    feedbackIndex,
    spreadIndex,
    bandwidthIndex,
    mixIndex,
    numParameters
};

extern const CppModuleParameterRow parameterRows[numParameters];

/** Samples per delay line, whatever the rate: the voices' delays, written in samples at
    44.1 kHz and as long in time at every rate, stay well inside it up to 384 kHz. */
constexpr int lineLength = 1024;

/** Entries of one LFO cycle. */
constexpr int lfoTableSize = 16384;

/** The shortest and the longest voice delay, in samples: the four-point read then never
    touches the slot that the present sample is about to be written to.
*/
constexpr double minimumVoiceDelay = 3.0;
constexpr double maximumVoiceDelay = lineLength - 4.0;

/** The feedback gain of the feedback control (%): 0 to 0.4. */
inline double feedbackGainForPercent (double percent) noexcept { return 0.4 * percent * 0.01; }

/** One cycle of the voices' LFO, shared by every instance: entry i = cos(2 pi i / 16384),
    filled once at program start-up. The voices swing around their centre delays by the
    bandwidth, at the rate. */
extern const std::array<double, lfoTableSize> lfoTable;

/** The LFO increment per sample: (0.1 + 14.9 r^12.5) Hz for r = percent / 100. */
inline double lfoIncrementForPercent (double percent, double sampleRate) noexcept
{
    const auto rate = percent * 0.01;
    return (0.1 + 14.9 * std::pow (std::pow (rate, 5.0), 2.5)) / sampleRate;
}

/** Reads the LFO table at a phase in [0, 1) as a 32-bit fixed-point phase: the top 14 bits
    pick the entry, the low 18 bits (over 262143) interpolate to the next one.
*/
inline double lfoAt (double phase) noexcept
{
    const auto scaled = std::clamp (phase, 0.0, 1.0) * 4294967296.0;
    const auto fixed = (uint32_t) std::min (scaled, 4294967295.0);
    const auto index = (int) (fixed >> 18);
    const auto fraction = (double) (fixed & 0x3ffffu) / 262143.0;
    const auto a = lfoTable[(size_t) index];
    return a + (lfoTable[(size_t) ((index + 1) & (lfoTableSize - 1))] - a) * fraction;
}

/** Four-point Catmull-Rom interpolation between y1 (f = 0) and y2 (f = 1), of one value
    or, lane by lane, of a `Dsp::SamplePair`. */
template <typename Sample> constexpr Sample catmullRom (Sample y0, Sample y1, Sample y2, Sample y3, Sample f) noexcept
{
    return y1 + f * (0.5 * y2 - 0.5 * y0) + f * f * (y0 - 2.5 * y1 + 2.0 * y2 - 0.5 * y3)
         + f * f * f * (1.5 * y1 - 0.5 * y0 - 1.5 * y2 + 0.5 * y3);
}

/** A three-voice chorus with a shared negative feedback. Each channel writes its input
    (x 0.6) plus the feedback of both channels' first voice into a 1024-sample line and
    reads three voices at centre delays shortened for voices 2 and 3 by the spread, each
    swung by a cosine LFO (a third of a cycle apart) of the bandwidth's depth; the voices
    are summed and cross-faded with the dry input at equal power. The delays are counted in
    samples at 44.1 kHz and scaled to the rate, so they are as long in time at every rate.

    The controls glide with a one-pole of 1/2048 per sample at 44.1 kHz (46 ms); the mix
    fades in over 10 ms.
*/
class Processor final : public StoredValueModule<numParameters>
{
public:
    Processor();

    /** Makes the lines on the first call (the only allocation). */
    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    void process (double** channels, int numChannels, int numSamples) override;
    /** process's work, run in the build Dsp::runInChosenBuild chooses (plain or AVX2). */
    void processPlain (double** channels, int numChannels, int numSamples);

    /** The whole line, repeated through the feedback (both channels' share of it) until it
        has died away. */
    double getTailLengthSeconds() const override;

    double getLfoPhase() const noexcept { return lfoPhase; }

    /** Bytes held by the two delay lines (the LFO table is shared). */
    std::size_t getLineBytes() const noexcept { return (left.capacity() + right.capacity()) * sizeof (double); }

private:
    void initialise() override;
    void parameterChanged (int index, double value, double previous) override;
    /** A voice read from the left line at one delay and from the right line at another,
        as the two lanes of one vector. */
    Dsp::SamplePair readVoicePair (double leftDelay, double rightDelay) const noexcept;

    std::vector<double> left, right;
    int writeIndex = 0;
    double centre = 0.0, depth = 0.0, spread = 0.0, feedback = 0.0;
    double delayScale = 1.0, controlGlide = 1.0 / 2048.0; // at the rate
    double lfoPhase = 0.0;
    Dsp::ParameterRamp mixRamp;
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::ChorusWave
