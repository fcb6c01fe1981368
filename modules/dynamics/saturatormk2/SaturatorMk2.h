#pragma once

#include "modules/api/StoredValueModule.h"
#include "modules/dynamics/saturatormk2/SaturatorMk2Dsp.h"

#include <memory>

namespace Quorvex::CppFx::SaturatorMk2
{

enum ParameterIndex
{
    dcFilterIndex,
    showTabIndex,
    gainCompensationIndex,
    mixIndex,
    preLpPowerIndex,
    preHpPowerIndex,
    preHighpassIndex,
    preLowpassIndex,
    circuitIndex,
    evenIndex,
    driveIndex,
    outputIndex,
    peqLowFrequencyIndex,
    peqHighFrequencyIndex,
    peqLowGainIndex,
    peqHighGainIndex,
    peqHighQIndex,
    peqLowQIndex,
    focusFrequencyIndex,
    focusAmountIndex,
    focusWidthIndex,
    numParameters
};

extern const CppModuleParameterRow parameterRows[numParameters];

/** The eleven settings the filters are designed from. */
struct FilterSettings
{
    double preHighpassHz, preLowpassHz, lowShelfHz, highShelfHz, lowShelfDb, highShelfDb, lowShelfQ, highShelfQ,
        focusHz, focusAmount, focusWidth;

    /** True when every setting is within 1e-9 of the other's. */
    bool isCloseTo (const FilterSettings& other) const noexcept;
};

/** A staged saturator: DC blocker, switchable pre low-pass and pre high-pass, drive, a
    focus band boosted before the curve and cut after it, one of nine curves (a
    fractional circuit value blends two neighbours), low and high shelves, a second DC
    blocker, drive-following gain compensation, output gain and mix.

    Every control, switches and circuit included, glides per sample: 10 ms, 80 ms for the
    two shelf frequencies. The curve fades in over the first 3 dB of drive, so at 0 dB
    the signal only passes the filters.
*/
class Processor final : public StoredValueModule<numParameters>
{
public:
    Processor() noexcept;

    bool getParameterInfo (int index, CppModuleParameterInfo* info) const override;

    void process (double** channels, int numChannels, int numSamples) override;

    const Dsp::ParameterRamp& getRamp (int index) const noexcept
    {
        return ramps[index >= 0 && index < numParameters ? index : 0];
    }

private:
    /** The per-sample values the smoothed controls give. */
    struct Controls
    {
        double dcAmount, compensationAmount, lowpassAmount, highpassAmount, mix, even, circuit, driveGain,
            compensationGain, outputGain, curveAmount;
    };

    /** The coefficients of the filters, the same for both channels. */
    struct Filters
    {
        double preLowpass = 0.00001, preLowpassComplement = 0.99999;
        double preHighpass = 0.00001, preHighpassComplement = 0.99999;
        Dsp::Biquad::Coefficients focusBoost, focusCut, lowShelf, highShelf;
        double envelopeFall = omegaEnvelopeFall; // Omega's peak hold, at the rate
    };

    struct Channel
    {
        Dsp::DcBlocker inputDc, outputDc;
        Dsp::OnePole preLowpass, preHighpass;
        Dsp::Biquad::TransposedDirectFormII focusBoost, focusCut, lowShelf, highShelf;
        double envelope = 0.0;

        double processSample (double x, const Controls&, const Filters&) noexcept;
    };

    void initialise() override;
    void advanceRamps() noexcept;
    Controls currentControls() const noexcept;
    FilterSettings currentFilterSettings() const noexcept;
    void updateFilterCoefficients (const FilterSettings&) noexcept;

    Channel left, right;
    Filters filters;
    Dsp::ParameterRamp ramps[numParameters]; // the show-tab entry is never used
    double rampValues[numParameters] {};
    FilterSettings cachedSettings {};
    bool coefficientsValid = false;
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::SaturatorMk2
