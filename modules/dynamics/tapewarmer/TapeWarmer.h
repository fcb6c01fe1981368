#pragma once

#include "modules/api/StoredValueModule.h"
#include "modules/dynamics/tapewarmer/TapeHackSource.h"

#include <cmath>
#include <memory>

namespace Quorvex::CppFx::TapeWarmer
{

enum ParameterIndex
{
    inputIndex,
    outputIndex,
    mixIndex,
    numParameters
};

extern const CppModuleParameterRow parameterRows[numParameters];

/** The gains and the mix glide over 20 ms. */
constexpr double rampSeconds = 0.02;

/** The seed of the tape stage's noise: every stage starts from the same noise. */
constexpr uint32_t tapeStageSeed = 1;

inline double wetForMix (double mixPercent) noexcept { return std::clamp (mixPercent * 0.01, 0.0, 1.0); }

/** A noise state `steps` xorshift steps on, in a few operations per set bit of `steps`
    rather than one step at a time: the step is linear over GF(2), so its powers are
    32 x 32 bit matrices, tabulated for the powers of two.
*/
uint32_t advanceNoiseState (uint32_t state, uint32_t steps) noexcept;

/** The gains one stretch of samples runs with. */
struct TapeGains
{
    double input, output, wet, dry;
};

/** The tape stage on one stretch of samples, in place: near-silent samples take the
    channel's noise trace, then the input gain drives the tape curve, the output gain
    scales it and the mix blends it with the (filled) input. Without a right channel
    the left runs alone, but both noise states advance once per sample all the same.
*/
void processTapeBlock (double* left, double* right, int numSamples, const TapeGains& gains, uint32_t& noiseStateLeft,
                       uint32_t& noiseStateRight) noexcept;

//==============================================================================
/** Tape warmth: the ported tape stage's curve between an input and an output gain, with
    a dry/wet mix; the three glide over 20 ms after each change. The module owns a tape
    stage whose parameters follow its own and whose noise states fill digital silence,
    but runs the curve itself in double precision, without the stage's dither.

    reset rebuilds the stage from its seed, so its noise starts over the same way.
*/
class Processor final : public StoredValueModule<numParameters>
{
public:
    using TapeHack = Airwindows::TapeHackSource::TapeHack;

    Processor();

    /** Rebuilds the tape stage from its seed, as reset does, so that a module prepared
        again plays as a new one: no state and no noise drawn from where it stopped. */
    void prepare (double sampleRate, int maximumBlockSize) override;

    /** Also rebuilds the tape stage from its seed. */
    void reset() override;
    void process (double** channels, int numChannels, int numSamples) override;
    /** process's work, run in the build Dsp::runInChosenBuild chooses (plain or AVX2). */
    void processPlain (double** channels, int numChannels, int numSamples);

    const TapeHack& getTapeStage() const noexcept { return *engine.tapeStage; }
    double getStageParameter (int index) const noexcept { return engine.stageParameters[index]; }
    double getStageSampleRate() const noexcept { return engine.stageSampleRate; }
    const Dsp::ParameterRamp& getInputGainRamp() const noexcept { return engine.inputGain; }
    const Dsp::ParameterRamp& getOutputGainRamp() const noexcept { return engine.outputGain; }
    const Dsp::ParameterRamp& getWetRamp() const noexcept { return engine.wetAmount; }

private:
    struct Engine
    {
        double inputGainValue = 1.0;
        double outputGainValue = 1.0;
        double wet = 1.0;
        double dry = 0.0;

        Dsp::ParameterRamp inputGain, outputGain, wetAmount;

        std::unique_ptr<TapeHack> tapeStage;
        double stageSampleRate = defaultModuleSampleRate;
        double stageParameters[TapeHack::numParameters] {};
    };

    void initialise() override;
    void parameterChanged (int index, double value, double previous) override;
    void handToStage (int index, double value) noexcept;
    void setSmoothed (Dsp::ParameterRamp& ramp, double value) noexcept;
    void applyInput() noexcept;
    void applyOutput() noexcept;
    void applyMix() noexcept;

    Engine engine;
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::TapeWarmer
