/*
 * Applies tape saturation to one or two channels in place, with smoothed input gain, output gain
 * and mix. A parameter change updates the engine's target values, the matching ramp and the
 * parameters of the tape stage. processPlain() takes its gains from the ramps and only the two
 * noise states from the stage. It works sample by sample while a ramp moves, then hands the rest
 * of the block to processTapeBlock(), which runs the noise and the curve as separate passes. Both
 * routes must leave the noise states at the same position, one step per sample for each channel.
 */
#include "modules/dynamics/tapewarmer/TapeWarmer.h"

#include "modules/api/ParameterRows.h"
#include "modules/dsp/CpuFeatures.h"
#include "modules/dsp/Decibels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace Quorvex::CppFx::TapeWarmer
{

using namespace Airwindows::TapeHackSource;

// The rows must stand in the order of the indices used to read values[]. order() is a separate
// number: Mix is the third row but has order 1.
const CppModuleParameterRow parameterRows[numParameters] {
    slider ("tapeWarmer/input", "Input", "dB")
        .range (-24.0, 24.0, 0.01)
        .order (0)
        .styleKey ("knobCenterFill")
        .skewCentre (0.0),
    slider ("tapeWarmer/output", "Output", "dB")
        .range (-24.0, 24.0, 0.01)
        .order (2)
        .styleKey ("knobCenterFill")
        .skewCentre (0.0),
    slider ("tapeWarmer/mix", "Mix", "%")
        .range (0.0, 100.0, 0.01)
        .defaultValue (100.0)
        .order (1)
        .styleKey ("sliderHorizontal"),
};

//==============================================================================
namespace
{
    /** A 32 x 32 matrix over GF(2) as its columns: column b is the image of bit b. */
    using BitMatrix = std::array<uint32_t, 32>;

    // Multiplying by a bit vector XORs the columns whose bits are set: v = 5 gives m[0] ^ m[2].
    // The mask 0u - bit is all ones for a set bit and zero otherwise, which avoids a branch.
    constexpr uint32_t multiply (const BitMatrix& m, uint32_t v) noexcept
    {
        uint32_t result = 0;

        for (int b = 0; b < 32; ++b)
            result ^= m[(size_t) b] & (0u - ((v >> b) & 1u));

        return result;
    }

    /** Row k: the xorshift step raised to the power 2^k. */
    constexpr std::array<BitMatrix, 32> makeNoiseJumpTable() noexcept
    {
        std::array<BitMatrix, 32> table {};

        // Shifts and XORs are linear over GF(2), so the step is fully described by what it does to
        // each single bit. The three lines must match nextNoiseState(), or jumping ahead would
        // part from stepping.
        for (int b = 0; b < 32; ++b)
        {
            auto state = 1u << b;
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            table[0][(size_t) b] = state;
        }

        // Each row is the square of the row before: a column of the previous matrix is sent
        // through that same matrix, which doubles the number of steps from 1 to 2, 4, 8 and so on.
        for (size_t k = 1; k < 32; ++k)
            for (size_t b = 0; b < 32; ++b)
                table[k][b] = multiply (table[k - 1], table[k - 1][b]);

        return table;
    }

    constexpr auto noiseJumpTable = makeNoiseJumpTable();
}

// Gives the state that `steps` calls of nextNoiseState() would reach, with at most one matrix
// product per bit of the count. For 5 steps, binary 101, it applies row 0 (1 step) and row 2 (4
// steps). Zero steps return the state unchanged.
uint32_t advanceNoiseState (uint32_t state, uint32_t steps) noexcept
{
    for (size_t k = 0; steps != 0; ++k, steps >>= 1)
        if ((steps & 1u) != 0)
            state = multiply (noiseJumpTable[k], state);

    return state;
}

//==============================================================================
namespace
{
    enum class Blend
    {
        wetOnly,
        dryOnly,
        mixed
    };

    /** Samples per pass of the curve: the driven signal waits in a stack buffer of this size. */
    constexpr int curveChunkSize = 64;

    /** The curve on one channel in place, with the mix of `blend`; the input has been
        filled already.
    */
    template <Blend blend> void runCurve (double* x, int numSamples, const TapeGains gains) noexcept
    {
        using Vector = juce::FloatVectorOperations;
        const auto wetGain = blend == Blend::wetOnly ? gains.output : gains.output * gains.wet;
        const auto dry = gains.dry;
        double driven[curveChunkSize];

        for (int start = 0; start < numSamples; start += curveChunkSize)
        {
            // The last pass takes what is left: 150 samples run as 64, 64 and 22.
            const auto n = std::min (curveChunkSize, numSamples - start);
            auto* block = x + start;

            // The driven signal goes to its own buffer because the mixed case still needs the
            // undriven samples in block for its dry part.
            Vector::copyWithMultiply (driven, block, gains.input, n);
            // tapeCurvePolynomial() does not limit its input, so the clip must come first.
            Vector::clip (driven, driven, -tapeCurveLimit, tapeCurveLimit, n);

            for (int i = 0; i < n; ++i)
                driven[i] = tapeCurvePolynomial (driven[i]);

            if constexpr (blend == Blend::wetOnly)
                Vector::copyWithMultiply (block, driven, wetGain, n);
            else
                for (int i = 0; i < n; ++i)
                    block[i] = block[i] * dry + driven[i] * wetGain;
        }
    }

    /** Fills near-silent samples with the noise trace and advances both states once per
        sample (the right one too when there is no right channel).
    */
    void fillSilenceAndAdvance (double* left, double* right, int numSamples, uint32_t& noiseStateLeft,
                                uint32_t& noiseStateRight) noexcept
    {
        const auto isSilent = [] (double x) { return std::abs (x) < silenceThreshold; };

        // Music is seldom this quiet: then the states only need to move on by the block.
        if (std::none_of (left, left + numSamples, isSilent)
            && (right == nullptr || std::none_of (right, right + numSamples, isSilent)))
        {
            noiseStateLeft = advanceNoiseState (noiseStateLeft, (uint32_t) numSamples);
            noiseStateRight = advanceNoiseState (noiseStateRight, (uint32_t) numSamples);
            return;
        }

        // With a silent sample in the block each sample needs the state of its own position, so
        // the chain is walked step by step. The final states equal those of the jump above.
        auto stateLeft = noiseStateLeft, stateRight = noiseStateRight;

        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = fillSilence (left[i], stateLeft);

            if (right != nullptr)
                right[i] = fillSilence (right[i], stateRight);

            stateLeft = nextNoiseState (stateLeft);
            stateRight = nextNoiseState (stateRight);
        }

        noiseStateLeft = stateLeft;
        noiseStateRight = stateRight;
    }

    template <Blend blend> void runTape (double* left, double* right, int numSamples, const TapeGains gains,
                                         uint32_t& noiseStateLeft, uint32_t& noiseStateRight) noexcept
    {
        // The noise is a serial chain; the curve is not: two passes, the second one vectorised.
        fillSilenceAndAdvance (left, right, numSamples, noiseStateLeft, noiseStateRight);

        // A fully dry block skips the curve but has already been filled and has moved the noise
        // states, so a later change of mix finds the noise where it would have been anyway.
        if constexpr (blend != Blend::dryOnly)
        {
            runCurve<blend> (left, numSamples, gains);

            if (right != nullptr)
                runCurve<blend> (right, numSamples, gains);
        }
    }

    /** One sample (and its partner) with ramping gains. */
    inline double tapeFrameSample (double x, const TapeGains& g) noexcept
    {
        // The three cases match those of processTapeBlock(), so the sound does not change in kind
        // when a ramp ends and the block route takes over.
        if (g.wet >= 1.0)
            return tapeHackCurve (x * g.input) * g.output;

        if (g.wet <= 0.0)
            return x;

        return x * g.dry + tapeHackCurve (x * g.input) * (g.output * g.wet);
    }
}

void processTapeBlock (double* left, double* right, int numSamples, const TapeGains& gains, uint32_t& noiseStateLeft,
                       uint32_t& noiseStateRight) noexcept
{
    // The gains are constant for the whole call, so the blend is chosen once here and compiled
    // into the loops as a template argument.
    if (gains.wet >= 1.0)
        runTape<Blend::wetOnly> (left, right, numSamples, gains, noiseStateLeft, noiseStateRight);
    else if (gains.wet <= 0.0)
        runTape<Blend::dryOnly> (left, right, numSamples, gains, noiseStateLeft, noiseStateRight);
    else
        runTape<Blend::mixed> (left, right, numSamples, gains, noiseStateLeft, noiseStateRight);
}

//==============================================================================
Processor::Processor() : StoredValueModule (ModuleType::tapeWarmer, parameterRows, {}, standardOversampling)
{
    engine.tapeStage = std::make_unique<TapeHack> (tapeStageSeed);

    // The copy starts from the stage's own defaults, so a reset() before any setting is handed
    // over restores those defaults.
    for (int i = 0; i < TapeHack::numParameters; ++i)
        engine.stageParameters[i] = (double) engine.tapeStage->getParameter (i);
}

// Every setting goes to the stage as a float and to stageParameters as a double. The second copy
// outlives the stage, which reset() replaces and then fills from it.
void Processor::handToStage (int index, double value) noexcept
{
    engine.tapeStage->setParameter (index, (float) value);
    engine.stageParameters[index] = value;
}

void Processor::setSmoothed (Dsp::ParameterRamp& ramp, double value) noexcept
{
    // Before initialisation there is no sound to smooth, so the ramp jumps to the value;
    // afterwards it glides there.
    if (initialised)
        ramp.setTarget (value);
    else
        ramp.setCurrentAndTarget (value);
}

void Processor::applyInput() noexcept
{
    engine.inputGainValue = Dsp::decibelsToGain (values[inputIndex]);
    // Dividing by the stage's full-scale gain turns a gain into a parameter: 0 dB is gain 1 and
    // gives 0.1, while 24 dB is about 15.85 and gives 1.585. The stage accepts values above 1
    // through setParameter().
    handToStage (TapeHack::inputIndex, engine.inputGainValue / inputGainScale);
}

void Processor::applyOutput() noexcept
{
    engine.outputGainValue = Dsp::decibelsToGain (values[outputIndex]);
    // At 0 dB this gives 1 / 0.9239, about 1.082, which the stage's own scale brings back to gain
    // 1.
    handToStage (TapeHack::outputIndex, engine.outputGainValue / outputGainScale);
}

void Processor::applyMix() noexcept
{
    engine.wet = wetForMix (values[mixIndex]);
    engine.dry = 1.0 - engine.wet;
    handToStage (TapeHack::dryWetIndex, engine.wet);
}

void Processor::initialise()
{
    // The values are worked out before the ramps are prepared, so that each ramp is prepared with
    // the current setting.
    applyInput();
    applyOutput();
    applyMix();

    engine.inputGain.prepare (sampleRate, engine.inputGainValue, rampSeconds);
    engine.outputGain.prepare (sampleRate, engine.outputGainValue, rampSeconds);
    engine.wetAmount.prepare (sampleRate, engine.wet, rampSeconds);

    engine.tapeStage->setSampleRate (sampleRate);
    engine.stageSampleRate = sampleRate;
}

void Processor::prepare (double newSampleRate, int newMaximumBlockSize)
{
    // This reset gives the new stage the rate remembered from the last initialise(); the new rate
    // reaches the stage when initialise() runs again.
    reset();
    StoredValueModule::prepare (newSampleRate, newMaximumBlockSize);
}

void Processor::reset()
{
    // A new stage built from the same seed returns both noise states to their starting values, so
    // output after a reset repeats exactly for equal input and settings.
    engine.tapeStage = std::make_unique<TapeHack> (tapeStageSeed);
    engine.tapeStage->setSampleRate (sanitiseSampleRate (engine.stageSampleRate));

    for (int i = 0; i < TapeHack::numParameters; ++i)
        engine.tapeStage->setParameter (i, (float) engine.stageParameters[i]);

    StoredValueModule::reset();
}

void Processor::parameterChanged (int index, double value, double previous)
{
    if (value == previous)
        return;

    // The apply methods read values[] and not the value argument, so the new value must already be
    // stored when this is called. Each one must run before its ramp is given the result.
    switch (index)
    {
        case inputIndex:
            applyInput();
            setSmoothed (engine.inputGain, engine.inputGainValue);
            break;

        case outputIndex:
            applyOutput();
            setSmoothed (engine.outputGain, engine.outputGainValue);
            break;

        case mixIndex:
            applyMix();
            setSmoothed (engine.wetAmount, engine.wet);
            break;

        default: break;
    }
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    Dsp::runInChosenBuild ([&] { processPlain (channels, numChannels, numSamples); });
}

void Processor::processPlain (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    initialiseIfNeeded (numSamples);

    auto* left = channels[0];

    if (left == nullptr)
        return;

    // Without a second channel right is null, and the code below then leaves out the right samples
    // only.
    auto* right = numChannels >= 2 ? channels[1] : nullptr;
    auto& stage = *engine.tapeStage;
    auto& inputGain = engine.inputGain;
    auto& outputGain = engine.outputGain;
    auto& wetAmount = engine.wetAmount;

    const auto ramping = [&] { return inputGain.isRamping() || outputGain.isRamping() || wetAmount.isRamping(); };

    // While a ramp runs, one sample at a time with the values of its step; once every
    // ramp has arrived, the rest of the block in one go with the values at rest.
    int done = 0;

    // The test is repeated before each sample, so the change of route can fall inside a block:
    // with 100 ramp samples left in a block of 512, 100 are done here and 412 below.
    for (; done < numSamples && ramping(); ++done)
    {
        const auto wet = wetAmount.getNextValue();
        const TapeGains gains { inputGain.getNextValue(), outputGain.getNextValue(), wet, 1.0 - wet };
        left[done] = tapeFrameSample (fillSilence (left[done], stage.noiseStateLeft), gains);

        if (right != nullptr)
            right[done] = tapeFrameSample (fillSilence (right[done], stage.noiseStateRight), gains);

        // Both states move on even for a mono block, as in fillSilenceAndAdvance(), and only after
        // both channels have used them for this sample.
        stage.noiseStateLeft = nextNoiseState (stage.noiseStateLeft);
        stage.noiseStateRight = nextNoiseState (stage.noiseStateRight);
    }

    if (done < numSamples)
    {
        const auto wet = wetAmount.getCurrentValue();
        const TapeGains gains { inputGain.getCurrentValue(), outputGain.getCurrentValue(), wet, 1.0 - wet };
        // The pointers are moved past the samples already done, since processing them again would
        // saturate them twice.
        processTapeBlock (left + done, right != nullptr ? right + done : nullptr, numSamples - done, gains,
                          stage.noiseStateLeft, stage.noiseStateRight);
    }
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::TapeWarmer
