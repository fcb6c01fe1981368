#pragma once

#include "modules/api/StoredValueModule.h"
#include "modules/dsp/DcBlocker.h"
#include "modules/dsp/Ramps.h"
#include "modules/dynamics/harmonicgenerator/HarmonicGeneratorDsp.h"

#include <memory>

namespace Quorvex::CppFx::HarmonicGenerator
{

enum ParameterIndex
{
    fundamentalIndex,
    h2Index,
    softclipIndex,
    h3Index,
    h4Index,
    mixIndex,
    h5Index,
    outputIndex,
    intensityIndex,
    numParameters
};

extern const CppModuleParameterRow parameterRows[numParameters];

/** The glides, one per control, in internal units. */
enum GlideIndex
{
    fundamentalGlide,
    intensityGlide,
    h2Glide,
    h3Glide,
    h4Glide,
    h5Glide,
    softclipGlide,
    mixGlide,
    outputGlide,
    numGlides
};

/** The glide of a parameter, and a parameter value in that glide's internal unit:
    fractions for Fundamental, Intensity and Mix; the harmonic amounts scaled so that 100 %
    gives 5, 20, 200 and 500 (the 2nd to 5th harmonic of a sine of amplitude a then comes
    out at 5 a^2, 20 a^3, 200 a^4 and 500 a^5); the switch as it is; the output as a gain.
*/
GlideIndex glideOfParameter (int parameterIndex) noexcept;
double internalValue (int parameterIndex, double value) noexcept;

/** Adds chosen amounts of the 2nd to 5th harmonics of the input.

    A quadrature network splits the input into I and Q; the harmonics are products of I
    and Q (the 4th from a second network fed with the 2nd harmonic); their sum loses its
    DC and joins the input scaled by Fundamental, then goes through an optional tanh soft
    clip, the output gain and the mix. With the soft clip on and the mix full, the output
    ceiling clamps the result to the output level.

    Every change glides over 10 ms from the moment it is set. A new module fades in from
    dry to its settings over its first 441 samples.
*/
class Processor final : public StoredValueModule<numParameters>
{
public:
    Processor() noexcept;

    /** Starts as a new module does: dry, gliding to the settings over the first ramp. */
    void prepare (double sampleRate, int maximumBlockSize) override;

    void process (double** channels, int numChannels, int numSamples) override;

    bool hasOutputCeiling() const override;
    void applyOutputCeiling (double** channels, int numChannels, int numSamples, double sampleRate) override;

    const Dsp::LinearSegment& getGlide (GlideIndex index) const noexcept { return glides[index]; }

private:
    struct Amounts
    {
        double fundamental, h2, h3, h4, h5, softclip, mix, output;
    };

    struct Channel
    {
        QuadratureNetwork first, second;
        Dsp::DcBlocker dcBlocker;

        double processSample (double x, const Amounts&, const QuadratureDesign&, double dcPole) noexcept;
    };

    Amounts nextAmounts() noexcept;
    void initialise() override;
    void parameterChanged (int index, double value, double previous) override;

    Dsp::LinearSegment glides[numGlides];
    Channel left, right;

    // The network's sections and the harmonics' DC blocker at the rate.
    QuadratureDesign quadrature = QuadratureDesign::forRate (defaultModuleSampleRate);
    double dcPole = Dsp::DcBlocker::defaultPole;
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::HarmonicGenerator
