#pragma once

#include "modules/api/StoredValueModule.h"
#include "modules/dsp/BiquadFilter.h"

#include <memory>

namespace Quorvex::CppFx::ParametricEq
{

enum ParameterIndex
{
    highshelfHzIndex,
    peak4HzIndex,
    peak3HzIndex,
    peak2HzIndex,
    peak1HzIndex,
    lowshelfHzIndex,
    highshelfGainIndex,
    peak4GainIndex,
    peak3GainIndex,
    peak2GainIndex,
    peak1GainIndex,
    lowshelfGainIndex,
    highshelfQIndex,
    peak4QIndex,
    peak3QIndex,
    peak2QIndex,
    peak1QIndex,
    lowshelfQIndex,
    numParameters
};

extern const CppModuleParameterRow parameterRows[numParameters];

enum class BandKind
{
    lowShelf,
    peak,
    highShelf
};

/** One band of the cascade and the parameters that drive it. */
struct BandLayout
{
    BandKind kind;
    int frequencyIndex, gainIndex, qIndex;
};

constexpr int numBands = 6;

/** The bands in processing order: low shelf, peaks 1 to 4, high shelf. */
constexpr BandLayout bandLayout[numBands] {
    { BandKind::lowShelf, lowshelfHzIndex, lowshelfGainIndex, lowshelfQIndex },
    { BandKind::peak, peak1HzIndex, peak1GainIndex, peak1QIndex },
    { BandKind::peak, peak2HzIndex, peak2GainIndex, peak2QIndex },
    { BandKind::peak, peak3HzIndex, peak3GainIndex, peak3QIndex },
    { BandKind::peak, peak4HzIndex, peak4GainIndex, peak4QIndex },
    { BandKind::highShelf, highshelfHzIndex, highshelfGainIndex, highshelfQIndex },
};

/** The Q of a band for its Q control in percent: -100..0 % give 0.3..1; 0..100 % give
    1 + k x (p / 100)^2.5, up to 1.8 for a shelf (where Q is the shelf slope) and 10 for
    a peak.
*/
inline double qForPercent (double percent, BandKind kind) noexcept
{
    if (percent < 0.0)
        return std::clamp ((percent + 100.0) / 100.0, 0.0, 1.0) * 0.7 + 0.3;

    const auto k = kind == BandKind::peak ? 9.0 : 0.8;
    return std::pow (std::clamp (percent / 100.0, 0.0, 1.0), 2.5) * k + 1.0;
}

/** The section of one band for its frequency, gain (dB) and Q control (%). */
Dsp::Biquad::Coefficients designBand (BandKind kind, double frequencyHz, double gainDb, double qPercent,
                                      double sampleRate) noexcept;

/** A six-band equaliser: a cascade of cookbook biquads per channel (low shelf, four
    peaks, high shelf). Every control glides over 10 ms, and every change also starts a
    10 ms cross-fade from the cascade as it was to the cascade as it glides.
*/
class Processor final : public StoredValueModule<numParameters>
{
public:
    Processor() noexcept;

    bool getParameterInfo (int index, CppModuleParameterInfo* info) const override;

    /** Also drops the cross-fade from the previous cascade. */
    void reset() override;
    void process (double** channels, int numChannels, int numSamples) override;

    const Dsp::ParameterRamp& getRamp (int index) const noexcept { return smoothedValues[index]; }
    int getBandFadeRemaining() const noexcept { return bandFadeRemaining; }
    int getBandFadeLength() const noexcept { return bandFadeLength; }

private:
    using BandStates = Dsp::Biquad::DirectFormI[2][numBands];

    void initialise() override;

    /** A change fades from the cascade as it sounds now. */
    void parameterChanged (int index, double value, double previous) override;

    /** Brings `bands` up to date with the values, redesigning only the bands whose
        frequency, gain or Q changed.
    */
    void designBands (const double* values) noexcept;
    void currentValues (double* values) const noexcept;
    void clearPreviousFilter() noexcept;

    /** `left` and `right` are two different blocks, apart from the module's own members: the
        loop then reads the coefficients where they are instead of copying them first.
    */
    void processCascadePair (double* __restrict left, double* __restrict right, int numSamples) noexcept;

    /** Moves the histories from `states` into the pair path's layout, and back. */
    [[gnu::noinline]] void holdPairHistory() noexcept;
    void releasePairHistory() noexcept
    {
        if (pairHistoryHeld)
            unpackPairHistory();
    }
    [[gnu::noinline]] void unpackPairHistory() noexcept;
    static double processCascade (double x, Dsp::Biquad::DirectFormI* states,
                                  const Dsp::Biquad::Coefficients* coefficients) noexcept;

    BandStates states {};

    // While blocks take the pair path one after another, the cascade's histories stay in its
    // layout (`pairHistoryHeld`), both channels in the lanes: the last two inputs of band b
    // at [b], the last two outputs of the last band at [numBands]. `states` is stale then,
    // until releasePairHistory() writes it back ahead of every other path.
    Dsp::SamplePair pairLast[numBands + 1] {}, pairBeforeLast[numBands + 1] {};
    bool pairHistoryHeld = false;
    BandStates previousStates {};
    Dsp::Biquad::Coefficients previousBands[numBands];
    Dsp::ParameterRamp smoothedValues[numParameters];
    int bandFadeRemaining = 0;
    int bandFadeLength = 0;

    // The cascade in use, and the frequency, gain and Q (and the rate) each band was
    // designed for.
    Dsp::Biquad::Coefficients bands[numBands];

    // The same cascade spread over both lanes, renewed with each band's design, so a block
    // of the pair path does not spread the coefficients again.
    Dsp::Biquad::CoefficientsPair bandPairs[numBands];
    double designedFor[numBands][3];
    double designedRate = defaultModuleSampleRate;

    // True while every glide stands on its value and the cascade is designed for them: the
    // next block needs neither new targets nor a new design, until a value changes or the
    // module starts again.
    bool atRest = false;
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::ParametricEq
