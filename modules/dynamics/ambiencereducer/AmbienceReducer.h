#pragma once

#include "modules/api/StoredValueModule.h"

#include <cmath>
#include <memory>

namespace Quorvex::CppFx::AmbienceReducer
{

enum ParameterIndex { crossoverIndex, highThresholdIndex, amountIndex, lowThresholdIndex, numParameters };

extern const CppModuleParameterRow parameterRows[numParameters];

constexpr double pi = 3.14159265358979323846;

/** The gain each band is taken at, applied on the way in and again on the way out. */
constexpr double bandGain = 1.0005641725804344;

/** Values of the crossover and the envelopes below this are taken as 0. */
constexpr double flushThreshold = 1.0e-20;

/** A filter stage without input whose output is under this (-300 dB) is at rest. */
constexpr double restLevel = 1.0e-15;

/** Deepest reduction of a band, in dB. */
constexpr double deepestReductionDb = -256.0;

/** Opening and closing segments of the two expanders, in ms. */
constexpr double lowOpeningMs  = 1.068941747669807;
constexpr double lowClosingMs  = 101.99665998886663;
constexpr double highOpeningMs = 0.149851646869599;
constexpr double highClosingMs = 26.001746672488906;

/** ln(10) / 20 and its inverse: 10^(dB / 20) = exp (dB x the first), 20 log10 (x) = ln (x) x the second. */
constexpr double decibelsToNepers = 0.11512925464970229;
constexpr double decibelsPerNeper = 8.685889638065035;

/** Coefficients of a biquad, normalised by a0. */
struct BiquadCoefficients
{
    double b0, b1, b2, a1, a2;
};

/** The crossover's low-pass stage (Q 1). The frequency is kept within 1 Hz and 49 % of the
    rate: at half the rate the design has a double pole at z = -1 and is not stable.
*/
inline BiquadCoefficients crossoverLowPass (double frequencyHz, double sampleRate) noexcept
{
    const auto f = std::clamp (frequencyHz, 1.0, 0.49 * sampleRate);
    const auto w0 = 2.0 * pi * f / sampleRate;
    const auto alpha = std::sin (w0) / 2.0;
    const auto c = std::cos (w0);
    const auto a0 = 1.0 + alpha;
    const auto b0 = (1.0 - c) / 2.0 / a0;
    return { b0, (1.0 - c) / a0, b0, -2.0 * c / a0, (1.0 - alpha) / a0 };
}

/** The crossover's one-pole coefficient, kept within [0.00001, 0.99999]. */
inline double crossoverOnePole (double frequencyHz, double sampleRate) noexcept
{
    return std::clamp (1.0 - std::exp (-2.0 * pi * frequencyHz / sampleRate), 0.00001, 0.99999);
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
    const auto a = std::clamp (amountPercent * 0.01, 0.0, 1.0);
    const auto q = std::round (std::clamp (1.0 - factor * a, 0.0, 1.0) * 99.0) / 99.0;
    return -2.0 * (1.0 / q - 1.0);
}

inline double highBandSlope (double amountPercent) noexcept { return expanderSlope (amountPercent, 0.58); }
inline double lowBandSlope (double amountPercent) noexcept  { return expanderSlope (amountPercent, 0.56); }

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
    double getLowBandReduction() const noexcept      { return lowBand.current; }
    double getHighBandReduction() const noexcept     { return highBand.current; }

    /** The largest magnitude held by the crossover filters and the envelopes (for tests). */
    double getLargestSignalState() const noexcept;

private:
    struct Biquad
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

        double process (double x, const BiquadCoefficients& k) noexcept
        {
            auto y = k.b0 * x + k.b1 * x1 + k.b2 * x2 - k.a1 * y1 - k.a2 * y2;

            if (std::abs (y) < flushThreshold)
                y = 0.0;

            x2 = x1; x1 = x;
            y2 = y1; y1 = y;
            return y;
        }

        /** In digital silence the 1e-20 floor keeps kicking a low crossover's resonance,
            which then rings on for ever near 1e-18; a stage whose last inputs were 0 and
            whose outputs are under -300 dB is put to rest instead.
        */
        void settleIfAtRest() noexcept
        {
            if (x1 == 0.0 && x2 == 0.0 && std::abs (y1) < restLevel && std::abs (y2) < restLevel)
                y1 = y2 = 0.0;
        }
    };

    struct Crossover
    {
        double onePole = 0.0;
        Biquad stages[2];
    };

    /** What one band's expander works with in a block. */
    struct BandSettings
    {
        double thresholdDb;
        double thresholdPeak;            // the threshold as a linear peak
        double slope;
        double openingSteps, closingSteps;
        double release;                  // of the envelopes, per sample
    };

    /** One band's expander: its two envelopes and its reduction smoother. */
    struct Band
    {
        double envelopes[2] {};
        double lastTarget = 0.0, current = 0.0, remaining = 0.0, increment = 0.0;
        double gainDb = 0.0, gain = 1.0;   // the gain of the last reduction

        /** Follows the band's two samples and returns the band's gain. */
        double process (double left, double right, const BandSettings& settings) noexcept;
    };

    void initialise() override;

    Crossover crossovers[2];
    Band lowBand, highBand;
};

/** The registry creator of "qx_cppfx_ambienceReducer". */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::AmbienceReducer
