#pragma once

#include "modules/api/ParameterRows.h"
#include "modules/api/StoredValueModule.h"
#include "modules/dsp/BiquadFilter.h"
#include "modules/dsp/OnePole.h"

namespace Quorvex::CppFx::CutFilter
{

enum ParameterIndex
{
    frequencyIndex,
    qIndex,
    slopeIndex,
    numParameters
};

/** The rows of a first-generation cut's table. The high cut and the low cut differ only
    in their ids and in the cut-off they start at; each module's table names them. */
constexpr ParameterRowBuilder frequencyRow (const char* paramId, double defaultHz) noexcept
{
    return slider (paramId, "Frequency", "Hz")
        .range (20.0, 20000.0, 1.0)
        .defaultValue (defaultHz)
        .order (0)
        .skewCentre (700.0);
}

constexpr ParameterRowBuilder qRow (const char* paramId) noexcept
{
    return slider (paramId, "Q", "Q")
        .range (0.1, 2.0, 0.001)
        .defaultValue (0.707)
        .order (1)
        .styleKey ("knobCenterFill")
        .skewCentre (0.707);
}

constexpr ParameterRowBuilder slopeRow (const char* paramId) noexcept
{
    return list (paramId, "Slope", { "db6", "dB12" }).defaultValue (1.0).order (2);
}

/** Values of the slope parameter. */
enum Slope
{
    slope6dB = 0,
    slope12dB = 1
};

/** Length of the cross-fade that follows every change of setting. */
constexpr double crossfadeSeconds = 0.01;

/** The cross-fade length in samples at a rate: ceil(10 ms), at least 1. */
inline int crossfadeLengthFor (double sampleRate) noexcept
{
    return std::max (1, (int) std::ceil (crossfadeSeconds * sampleRate));
}

/** The 12 dB/octave section of a cut-off and Q (cut-off kept inside [1 Hz, 0.49 fs]) as a
    state-variable filter; its low-pass and high-pass outputs are the cookbook's.
*/
inline Dsp::Biquad::StateVariableCoefficients sectionCoefficients (double frequencyHz, double q,
                                                                   double sampleRate) noexcept
{
    const auto f = Dsp::Biquad::designFrequency (frequencyHz, sampleRate, Dsp::Biquad::highestStableFraction);
    return Dsp::Biquad::stateVariable (Dsp::Biquad::angularFrequency (f, sampleRate), q);
}

/** The one-pole coefficient of a cut-off kept inside [1 Hz, fs / 2]. */
inline double onePoleCoefficientFor (double frequencyHz, double sampleRate) noexcept
{
    return Dsp::onePoleCoefficient (Dsp::Biquad::designFrequency (frequencyHz, sampleRate, 0.5), sampleRate);
}

/** Which side of the cut-off a cut filter keeps. */
enum class Pass
{
    low,
    high
};

/** The first-generation cut filter: a 6 dB/octave one-pole (the high-pass being the input
    minus its one-pole low-pass) or a 12 dB/octave resonant biquad per channel, on the
    parameter rows frequency, Q and slope. The biquad runs as a state-variable filter, so a
    new cut-off on a running filter brings no burst or thump of its own (in direct form I,
    a jump of the cut-off rings at many times the input level).

    Every effective change of setting cross-fades linearly over 10 ms from the filter as it
    was, which keeps running on its own copy of the state, to the filter with the new
    setting. New coefficients are worked out lazily, for the slope in use only, at the
    start of the next block. With `flushDenormals`, denormals are flushed while a block
    runs and the caller's mode is restored after it.
*/
template <Pass pass, bool flushDenormals> class Module : public StoredValueModule<numParameters>
{
public:
    using ParameterRows = CppModuleParameterRow[numParameters];

    /** The rows must outlive the module; their defaults are the initial settings. */
    Module (const ModuleIdentity& identity, const ParameterRows& rows) noexcept;

    bool getParameterInfo (int index, CppModuleParameterInfo* info) const override;

    /** Also drops a running cross-fade and clears the filter states. */
    void reset() override;
    void process (double** channels, int numChannels, int numSamples) override;

    double getFrequency() const noexcept { return frequency; }
    double getQ() const noexcept { return q; }
    int getSlope() const noexcept { return slope; }
    int getFadeRemaining() const noexcept { return fadeRemaining; }
    int getFadeLength() const noexcept { return fadeLength; }

private:
    /** Both kinds of filter with their coefficients and the states of two channels. */
    struct Filter
    {
        Dsp::OnePole onePole[2];
        Dsp::Biquad::StateVariable biquad[2];
        double g = 1.0, oneMinusG = 0.0;
        Dsp::Biquad::StateVariableCoefficients biquadCoefficients;

        double process (int channel, double x, bool useBiquad) noexcept
        {
            if constexpr (pass == Pass::high)
                return useBiquad ? biquad[channel].highPass (x, biquadCoefficients) : onePole[channel].highPass (x, g);
            else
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
    void initialise() override;
    void parameterChanged (int index, double value, double previous) override;
    void processBlock (double** channels, int numChannels, int numSamples) noexcept;
    void processChannelSteady (double* samples, int channel, int numSamples, bool useBiquad) noexcept;

    const ParameterRows& rows;
    Filter current, previous;
    double frequency, q; // the settings of `current`: a change takes them once the fade from them has started
    int slope, previousSlope;
    int fadeRemaining = 0;
    int fadeLength = 0;
    double coefficientRate = defaultModuleSampleRate; // the rate the coefficients are for
    bool onePoleDirty = true;
    bool biquadDirty = true;
};

/** The two cut filters there are: the high cut (a low-pass) and the low cut (a high-pass). */
using LowPassModule = Module<Pass::low, false>;
using HighPassModule = Module<Pass::high, true>;

} // namespace Quorvex::CppFx::CutFilter
