#pragma once

#include "modules/eq/biquad/BiquadFilter.h"
#include "modules/api/ModuleSkeleton.h"
#include "modules/api/TableModule.h"

#include <memory>

namespace Quorvex::CppFx::ParametricEq
{

enum ParameterIndex
{
    highshelfHzIndex, peak4HzIndex, peak3HzIndex, peak2HzIndex, peak1HzIndex, lowshelfHzIndex,
    highshelfGainIndex, peak4GainIndex, peak3GainIndex, peak2GainIndex, peak1GainIndex, lowshelfGainIndex,
    highshelfQIndex, peak4QIndex, peak3QIndex, peak2QIndex, peak1QIndex, lowshelfQIndex,
    numParameters
};

extern const CppModuleParameterRow parameterRows[numParameters];

enum class BandKind { lowShelf, peak, highShelf };

/** One band of the cascade and the parameters that drive it. */
struct BandLayout
{
    BandKind kind;
    int frequencyIndex, gainIndex, qIndex;
};

constexpr int numBands = 6;

/** The bands in processing order: low shelf, peaks 1 to 4, high shelf. */
constexpr BandLayout bandLayout[numBands]
{
    { BandKind::lowShelf,  lowshelfHzIndex,  lowshelfGainIndex,  lowshelfQIndex },
    { BandKind::peak,      peak1HzIndex,     peak1GainIndex,     peak1QIndex },
    { BandKind::peak,      peak2HzIndex,     peak2GainIndex,     peak2QIndex },
    { BandKind::peak,      peak3HzIndex,     peak3GainIndex,     peak3QIndex },
    { BandKind::peak,      peak4HzIndex,     peak4GainIndex,     peak4QIndex },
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
Biquad::Coefficients designBand (BandKind kind, double frequencyHz, double gainDb, double qPercent, double sampleRate) noexcept;

/** A six-band equaliser: a cascade of cookbook biquads per channel (low shelf, four
    peaks, high shelf). Every control glides over 10 ms, and every change also starts a
    10 ms cross-fade from the cascade as it was to the cascade as it glides.
*/
class Processor final : public TableModule
{
public:
    Processor() noexcept;

    bool getParameterInfo (int index, CppModuleParameterInfo* info) const override;

    bool supportsOversampling() const override        { return true; }
    int getNumOversamplingFactors() const override    { return 1; }
    int getOversamplingFactor (int index) const override { return index == 0 ? 2 : 1; }

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    void setParameter (int index, float value) override;
    void process (double** channels, int numChannels, int numSamples) override;

    double getStoredValue (int index) const noexcept { return index >= 0 && index < numParameters ? parameterValues[index] : 0.0; }
    const LinearRamp& getRamp (int index) const noexcept { return smoothedValues[index]; }
    int getBandFadeRemaining() const noexcept        { return bandFadeRemaining; }
    int getBandFadeLength() const noexcept           { return bandFadeLength; }

private:
    using BandStates = Biquad::DirectFormI[2][numBands];

    void initialise (double newSampleRate) noexcept;

    /** Brings `bands` up to date with the values, redesigning only the bands whose
        frequency, gain or Q changed.
    */
    void designBands (const double* values) noexcept;
    void currentValues (double* values) const noexcept;
    void clearPreviousFilter() noexcept;

    void processCascadePair (double* left, double* right, int numSamples) noexcept;
    static double processCascade (double x, Biquad::DirectFormI* states, const Biquad::Coefficients* coefficients) noexcept;

    BandStates states {};
    BandStates previousStates {};
    Biquad::Coefficients previousBands[numBands];
    LinearRamp smoothedValues[numParameters];
    double parameterValues[numParameters];
    int bandFadeRemaining = 0;
    int bandFadeLength = 0;
    double sampleRate = defaultModuleSampleRate;
    bool prepared = false;

    // The cascade in use, and the frequency, gain and Q each band was designed for.
    Biquad::Coefficients bands[numBands];
    double designedFor[numBands][3];
};

/** The registry creator of "qx_cppfx_parametricEq". */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::ParametricEq
