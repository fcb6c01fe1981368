#pragma once

#include "modules/eq/biquad/BiquadFilter.h"
#include "modules/host/ModuleSkeleton.h"
#include "modules/host/TableModule.h"

#include <memory>

namespace Quorvex::CppFx::EqHighCut
{

enum ParameterIndex { frequencyIndex, qIndex, slopeIndex, numParameters };

/** Values of the slope parameter. */
enum Slope { slope6dB = 0, slope12dB = 1 };

extern const CppModuleParameterRow parameterRows[numParameters];

/** Length of the cross-fade that follows every change of setting. */
constexpr double crossfadeSeconds = 0.01;

/** The cross-fade length in samples at a rate: ceil(10 ms), at least 1. */
inline int crossfadeLengthFor (double sampleRate) noexcept
{
    return std::max (1, (int) std::ceil (crossfadeSeconds * sampleRate));
}

/** The 12 dB/octave section of a cut-off and Q (cut-off kept inside [1 Hz, 0.49 fs]):
    the cookbook's low-pass, run as a state-variable filter.
*/
inline Biquad::StateVariableCoefficients lowPassCoefficients (double frequencyHz, double q, double sampleRate) noexcept
{
    const auto f = Biquad::designFrequency (frequencyHz, sampleRate, Biquad::highestStableFraction);
    return Biquad::stateVariable (Biquad::angularFrequency (f, sampleRate), q);
}

/** The first-generation high cut (low-pass): a 6 dB/octave one-pole or a 12 dB/octave
    resonant biquad per channel. The biquad is the cookbook low-pass run as a
    state-variable filter: a new cut-off on a running filter then brings no burst of its
    own (in direct form I, a jump to a low cut-off rings at many times the input level).

    Every effective change of setting cross-fades linearly over 10 ms from the filter as
    it was, which keeps running on its own copy of the state, to the filter with the new
    setting. New coefficients are worked out lazily, for the slope in use only, at the
    start of the next block.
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

    double getFrequency() const noexcept     { return frequency; }
    double getQ() const noexcept             { return q; }
    int getSlope() const noexcept            { return slope; }
    int getFadeRemaining() const noexcept    { return fadeRemaining; }
    int getFadeLength() const noexcept       { return fadeLength; }
    double getSampleRate() const noexcept    { return sampleRate; }
    bool isPrepared() const noexcept         { return prepared; }

private:
    /** Both kinds of filter with their coefficients and the states of two channels. */
    struct Filter
    {
        Biquad::OnePole onePole[2];
        Biquad::StateVariable biquad[2];
        double g = 1.0, oneMinusG = 0.0;
        Biquad::StateVariableCoefficients biquadCoefficients;

        double process (int channel, double x, bool useBiquad) noexcept
        {
            return useBiquad ? biquad[channel].lowPass (x, biquadCoefficients)
                             : onePole[channel].lowPass (x, g, oneMinusG);
        }

        void clearStates() noexcept
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                onePole[ch].clear();
                biquad[ch].clear();
            }
        }
    };

    void updateOnePole() noexcept;
    void updateBiquad() noexcept;
    void startCrossfade() noexcept;
    void initialise (double newSampleRate) noexcept;
    void processChannelSteady (double* samples, int channel, int numSamples, bool useBiquad) noexcept;

    Filter current, previous;
    double frequency = 4000.0;
    double q = 0.707;
    int slope = slope12dB;
    int previousSlope = slope12dB;
    int fadeRemaining = 0;
    int fadeLength = 0;
    double lastRawValues[numParameters] { 4000.0, 0.707, 1.0 };
    double sampleRate = defaultModuleSampleRate;
    bool onePoleDirty = true;
    bool biquadDirty = true;
    bool prepared = false;
};

/** The registry creator of "qx_cppfx_eqHighCut". */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::EqHighCut
