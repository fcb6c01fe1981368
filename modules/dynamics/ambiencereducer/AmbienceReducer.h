#pragma once

#include "modules/api/StoredValueModule.h"
#include "modules/dsp/BiquadFilter.h"
#include "modules/dsp/OnePole.h"
#include "modules/dsp/Ramps.h"

#include <cmath>
#include <memory>

namespace Quorvex::CppFx::AmbienceReducer
{

enum ParameterIndex
{
    crossoverIndex,
    highThresholdIndex,
    amountIndex,
    lowThresholdIndex,
    numParameters
};

extern const CppModuleParameterRow parameterRows[numParameters];

/** The gain each band is taken at, applied on the way in and again on the way out. */
constexpr double bandGain = 1.0005641725804344;

/** Values of the crossover and the envelopes below this are taken as 0. */
constexpr double flushThreshold = 1.0e-20;

/** A filter stage without input whose output is under this (-300 dB) is at rest. */
constexpr double restLevel = 1.0e-15;

/** Deepest reduction of a band, in dB. */
constexpr double deepestReductionDb = -256.0;

/** Opening and closing segments of the two expanders, in ms. */
constexpr double lowOpeningMs = 1.068941747669807;
constexpr double lowClosingMs = 101.99665998886663;
constexpr double highOpeningMs = 0.149851646869599;
constexpr double highClosingMs = 26.001746672488906;

/** The crossover's low-pass stage (Q 1). The frequency is kept within 1 Hz and 49 % of the
    rate: at half the rate the design has a double pole at z = -1 and is not stable.
*/
inline Dsp::Biquad::Coefficients crossoverLowPass (double frequencyHz, double sampleRate) noexcept
{
    const auto limitedHz = std::clamp (frequencyHz, 1.0, Dsp::Biquad::highestStableFraction * sampleRate);
    return Dsp::Biquad::lowPass (Dsp::Biquad::angularFrequency (limitedHz, sampleRate), 1.0);
}

/** A threshold on the grid of 6100 points over -60..0 dB. */
inline double snapThreshold (double thresholdDb) noexcept
{
    constexpr double gridStep = 0.009837678307919331;
    return std::round (std::max (std::min (thresholdDb, 0.0) + 60.0, 0.0) / gridStep) * gridStep - 60.0;
}

/** The expander slope (dB of reduction per dB under the threshold, 0 or negative) for the
    amount in %: q = 1 - factor x amount on a 100-point grid, slope = -2 (1 / q - 1).
*/
inline double expanderSlope (double amountPercent, double factor) noexcept
{
    const auto amount = std::clamp (amountPercent * 0.01, 0.0, 1.0);
    const auto q = std::round (std::clamp (1.0 - factor * amount, 0.0, 1.0) * 99.0) / 99.0;
    return -2.0 * (1.0 / q - 1.0);
}

inline double highBandSlope (double amountPercent) noexcept { return expanderSlope (amountPercent, 0.58); }
inline double lowBandSlope (double amountPercent) noexcept { return expanderSlope (amountPercent, 0.56); }

/** The reduction target in dB of a band below its threshold, limited to -256 dB. */
inline double expanderTarget (double levelDb, double thresholdDb, double slope) noexcept
{
    const auto under = thresholdDb - levelDb;
    return std::clamp (under > 0.0 ? slope * under : 0.0, deepestReductionDb, 0.0);
}

//==============================================================================
/** Takes room tail and sustain out: the signal is split at the crossover into a low and a
    high band, and each band goes through a downward expander that pushes whatever falls
    below its threshold further down. The amount sets how steep both expanders are.
*/
class Processor final : public StoredValueModule<numParameters>
{
public:
    Processor() noexcept;

    void process (double** channels, int numChannels, int numSamples) override;

    /** The present reduction of the low and the high band in dB. */
    double getLowBandReduction() const noexcept { return lowBand.reduction.current; }
    double getHighBandReduction() const noexcept { return highBand.reduction.current; }

    /** The largest magnitude held by the crossover filters and the envelopes (for tests). */
    double getLargestSignalState() const noexcept;

private:
    /** The one-pole low-pass and the two biquads of one channel's crossover. */
    struct Crossover
    {
        Dsp::OnePole onePole;
        Dsp::Biquad::DirectFormI stages[2];
    };

    /** What one band's expander works with in a block. */
    struct BandSettings
    {
        double thresholdDb;
        double thresholdPeak; // the threshold as a linear peak
        double slope;
        double openingSteps, closingSteps;
        double release; // of the envelopes, per sample
    };

    /** One band's expander: its two envelopes and its reduction smoother. */
    struct Band
    {
        double envelopes[2] {};
        Dsp::LinearSegment reduction;    // dB, following the expander's target
        double gainDb = 0.0, gain = 1.0; // the gain of the last reduction

        /** Follows the band's two samples and returns the band's gain. */
        double process (double left, double right, const BandSettings& settings) noexcept;
    };

    void initialise() override;

    Crossover crossovers[2];
    Band lowBand, highBand;
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::AmbienceReducer
