#pragma once

#include "modules/eq/biquad/BiquadFilter.h"
#include "modules/eq/highcut/EqHighCut.h"
#include "modules/host/ModuleSkeleton.h"
#include "modules/host/TableModule.h"

#include <memory>

namespace Quorvex::CppFx::EqLowCut
{

using EqHighCut::crossfadeLengthFor;

enum ParameterIndex { frequencyIndex, qIndex, slopeIndex, numParameters };

/** Values of the slope parameter. */
enum Slope { slope6dB = 0, slope12dB = 1 };

extern const CppModuleParameterRow parameterRows[numParameters];

/** The 12 dB/octave section of a cut-off and Q (cut-off kept inside [1 Hz, 0.49 fs]):
    the cookbook's high-pass, run as a state-variable filter.
*/
inline Biquad::StateVariableCoefficients highPassCoefficients (double frequencyHz, double q, double sampleRate) noexcept
{
    const auto f = Biquad::designFrequency (frequencyHz, sampleRate, Biquad::highestStableFraction);
    return Biquad::stateVariable (Biquad::angularFrequency (f, sampleRate), q);
}

/** The first-generation low cut (high-pass): a 6 dB/octave one-pole (the input minus its
    one-pole low-pass) or a 12 dB/octave resonant biquad per channel. The biquad is the
    cookbook high-pass run as a state-variable filter, so that opening the cut on running
    audio (say from 500 Hz to 20 Hz) brings no low thump of its own.

    As in the high cut, every effective change of setting cross-fades linearly over 10 ms
    from the filter as it was, running on its own copy of the state. Here the biquad's
    coefficients are worked out at once on every change, and the one-pole's from the
    frequency at the start of every block. Denormals are flushed while a block runs.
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
    bool isPrepared() const noexcept         { return prepared; }

private:
    /** The states of both kinds of filter for two channels and the biquad's coefficients;
        the one-pole's coefficient is handed in.
    */
    struct Filter
    {
        Biquad::OnePole onePole[2];
        Biquad::StateVariable biquad[2];
        Biquad::StateVariableCoefficients biquadCoefficients;

        double process (int channel, double x, bool useBiquad, double g) noexcept
        {
            return useBiquad ? biquad[channel].highPass (x, biquadCoefficients)
                             : onePole[channel].highPass (x, g);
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

    void updateBiquad() noexcept;
    void startCrossfade() noexcept;
    void initialise (double newSampleRate) noexcept;
    void processChannelSteady (double* samples, int channel, int numSamples, bool useBiquad, double g) noexcept;

    Filter current, previous;
    double frequency = 200.0;
    double q = 0.707;
    int slope = slope12dB;
    int previousSlope = slope12dB;
    double previousOnePoleCoefficient = 0.0;
    int fadeRemaining = 0;
    int fadeLength = 0;
    double sampleRate = defaultModuleSampleRate;
    bool prepared = false;
};

/** The registry creator of "qx_cppfx_eqLowCut". */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::EqLowCut
