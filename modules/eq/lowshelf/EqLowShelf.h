#pragma once

#include "modules/api/StoredValueModule.h"
#include "modules/dsp/BiquadFilter.h"

#include <memory>

namespace Quorvex::CppFx::EqLowShelf
{

enum ParameterIndex
{
    frequencyIndex,
    gainIndex,
    gainBIndex,
    gainCIndex,
    qCIndex,
    qBIndex,
    qIndex,
    shelfTypeIndex,
    numParameters
};

/** Values of the shelf type: the same filter with wider gain and narrower Q ranges. */
enum ShelfType
{
    shelfA12dB = 0,
    shelfB24dB = 1,
    shelfC48dB = 2
};

extern const CppModuleParameterRow parameterRows[numParameters];

/** The smallest shelf slope that enters the design. */
constexpr double smallestSlope = 0.001;

/** The low shelf of a transition frequency, gain and Q, the Q used as the cookbook's
    shelf slope S. The frequency is kept inside [1 Hz, 0.49 fs].
*/
inline Dsp::Biquad::Coefficients lowShelfCoefficients (double frequencyHz, double gainDb, double q,
                                                       double sampleRate) noexcept
{
    const auto f = Dsp::Biquad::designFrequency (frequencyHz, sampleRate, Dsp::Biquad::highestStableFraction);
    const auto amplitude = Dsp::Biquad::amplitudeForGainDb (gainDb);
    return Dsp::Biquad::lowShelf (Dsp::Biquad::angularFrequency (f, sampleRate), amplitude,
                                  Dsp::Biquad::shelfBeta (amplitude, std::max (q, smallestSlope)));
}

/** The first-generation low shelf: one cookbook low shelf per channel, its gain and Q
    taken from the pair of controls that the shelf type selects. Frequency, gain and Q
    glide over 10 ms; the coefficients follow the glide sample by sample.
*/
class Processor final : public StoredValueModule<numParameters>
{
public:
    Processor() noexcept;

    bool getParameterInfo (int index, CppModuleParameterInfo* info) const override;

    void process (double** channels, int numChannels, int numSamples) override;

    /** The gain and Q controls in force for the current shelf type. */
    double getActiveGainDb() const noexcept;
    double getActiveQ() const noexcept;

    const Dsp::ParameterRamp& getGainRamp() const noexcept { return gainRamp; }
    const Dsp::Biquad::Coefficients& getCoefficients() const noexcept { return coefficients; }

private:
    void initialise() override;
    void parameterChanged (int index, double value, double previous) override;
    int getShelfType() const noexcept { return (int) values[shelfTypeIndex]; }
    void updateCoefficients (double f, double gainDb, double q) noexcept;

    Dsp::Biquad::DirectFormI states[2];
    Dsp::ParameterRamp frequencyRamp, gainRamp, qRamp;
    Dsp::Biquad::Coefficients coefficients;
    double computedFrequency = -1.0, computedGain = 1.0e300, computedQ = -1.0;

    /** Whether a stored value has changed since the ramps' targets were last set. */
    bool targetsChanged = false;
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::EqLowShelf
