/*
 * Checks a waveshaping module from its bare curve functions up to whole blocks of audio. The first
 * tests compare the curve and compensation functions with tabulated numbers; later ones run
 * prepared modules and compare the output with values computed from those same functions. In the
 * module a sample is multiplied by the drive, shaped, scaled by compensation and output gain, and
 * then blended with the dry input. The helper puts settings in before prepare, so nothing ramps;
 * tests about ramps change a parameter afterwards and count samples from the next block.
 */
#include "modules/dynamics/saturator/Saturator.h"
#include "modules/dsp/Decibels.h"
#include "modules/dynamics/saturation/SaturationTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace
{
using namespace Quorvex::CppFx::Saturator;
using QeltaTest::ChannelBlock;
namespace Sat = QeltaTest::Saturation;

// Several tests count on this value: 10 ms are 480 samples, and a 1 kHz sine has exactly 48
// samples a period.
constexpr double rate = 48000.0;

// Returns the base class pointer, so the function itself can be passed as the ModuleFactory that
// the shared sweeps call for each fresh module.
std::unique_ptr<Quorvex::CppModuleProcessor> create() { return std::make_unique<Processor>(); }

std::unique_ptr<Processor> preparedWith (std::initializer_list<Sat::Setting> settings, double sampleRate = rate)
{
    return Sat::preparedWith<Processor> (settings, sampleRate);
}

/** Runs one block holding `inputs` through the module and returns what came out. */
std::vector<double> processValues (Processor& module, const std::vector<double>& inputs)
{
    // Processing works in place, so the copy keeps the caller's inputs for comparison.
    auto left = inputs;
    // The block size is the whole length, which makes this a single process call even above the
    // 128 samples given to prepare, as with the 256 and 300 used below. Tests that count ramp
    // steps rely on the call being one block. An empty input makes no call at all.
    Sat::processInBlocks (module, left, nullptr, (int) left.size());
    return left;
}

//==============================================================================
TEST (Saturator, TransferCurvesPerCircuit)
{
    // Output of each circuit at a drive gain of 1, for J = -3, -1, -0.5, -0.1, 0, 0.1, 0.5, 1, 3.
    const std::vector<double> inputs { -3.0, -1.0, -0.5, -0.1, 0.0, 0.1, 0.5, 1.0, 3.0 };

    // The outputs run parallel to `inputs`, so both lists must keep the same length and order.
    struct Case { Circuit circuit; const char* name; std::vector<double> outputs; };

    const Case cases[]
    {
        { Circuit::console, "Console", { -0.992156255, -0.922235128, -0.735805218, -0.159197081, 0.0, 0.14684965, 0.577902928, 0.799439817, 0.820008162 } },
        { Circuit::diode,   "Diode",   { 0.8, -0.707042703, -0.57666489, -0.16022643, 0.0, 0.16022643, 0.57666489, 0.707042703, -0.8 } },
        { Circuit::drive,   "Drive",   { -0.65, -0.65, -0.553703704, -0.175319309, 0.0, 0.175319309, 0.553703704, 0.65, 0.65 } },
        { Circuit::tube,    "Tube",    { 0.9, -0.8496, -0.66763125, -0.16069015, 0.0, 0.16069015, 0.66763125, 0.8496, -0.9 } },
        { Circuit::valve,   "Valve",   { -1.4, -1.4, -0.888071192, -0.154321944, 0.0, 0.154321944, 0.888071192, 1.4, 1.4 } },
        { Circuit::tape,    "Tape",    { -0.584374707, -0.577946532, -0.508352667, -0.155355162, 0.0, 0.155355162, 0.508352667, 0.577946532, 0.584374707 } },
    };

    for (const auto& c : cases)
    {
        for (size_t i = 0; i < inputs.size(); ++i)
            EXPECT_NEAR (Curves::softClipShape (c.circuit, inputs[i], 1.0), c.outputs[i], 1e-8) << c.name << " at " << inputs[i];

        // Bounded by the circuit's scale for any input, and only Console is asymmetric.
        double largest = 0.0, asymmetry = 0.0;

        // The sweep has to go far beyond the tabulated points: Console turns positive for negative
        // input only below about J = -8, and its asymmetry check needs that region.
        for (double x = -40.0; x <= 40.0; x += 0.01)
        {
            largest = std::max (largest, std::abs (Curves::softClipShape (c.circuit, x, 1.0)));
            // An odd curve gives f(x) + f(-x) = 0, so the largest magnitude of this sum measures
            // how far a curve is from odd.
            asymmetry = std::max (asymmetry, std::abs (Curves::softClipShape (c.circuit, x, 1.0) + Curves::softClipShape (c.circuit, -x, 1.0)));
        }

        // Indexed by the enumerator's value, so the order must follow the Circuit enum: Console
        // 1.0, Diode 0.8, Drive 0.65, Tube 0.9, Valve 1.4, Tape 0.85. The added 1e-12 leaves room
        // for rounding at the ceiling.
        const double ceilings[] { 1.0, 0.8, 0.65, 0.9, 1.4, 0.85 };
        EXPECT_LE (largest, ceilings[(int) c.circuit] + 1e-12) << c.name;

        // Console reaches about 0.82 for loud positive and +1 for loud negative input, so the sum
        // comes to about 1.82 there. Diode and Tube change sign for loud input too, but do so on
        // both sides and stay odd.
        if (c.circuit == Circuit::console)
            EXPECT_GT (asymmetry, 1.0) << c.name;
        else
            EXPECT_LT (asymmetry, 1e-15) << c.name;
    }
}

TEST (Saturator, ConsoleFoldsBackForLoudNegativeInput)
{
    // `u` is the drive-scaled input times 0.26, the scale on which the curve's segment borders are
    // given; the loop divides by 0.26 to get back to the function's own input. The tolerance is
    // wider near the zero crossing, where the curve is steep and the border is rounded to four
    // decimals.
    struct Case { double u, output, tolerance; };

    // Flat at 0.8200082 for u >= 0.320018; -1 from u = -1.0728 to -1.9341; back through 0
    // near -2.0764 and +1 below -2.1293.
    for (const auto c : { Case { 0.320018, 0.8200082, 1e-6 }, Case { 5.0, 0.8200082, 1e-6 }, Case { -1.0728, -1.0, 1e-6 },
                          Case { -1.5, -1.0, 1e-12 }, Case { -1.9341, -1.0, 1e-6 }, Case { -2.0764, 0.0, 1e-3 },
                          Case { -2.1293, 1.0, 1e-6 }, Case { -50.0, 1.0, 0.0 } })
        EXPECT_NEAR (Curves::softClipShape (Circuit::console, c.u / 0.26, 1.0), c.output, c.tolerance) << c.u;

    // A sample of -0.3 at 30 dB drive comes out at the positive ceiling (times the compensation).
    auto module = preparedWith ({ { driveIndex, 30.0f }, { autoGainIndex, 0.0f } });
    // 30 dB is a gain of about 31.6, so -0.3 becomes J = -9.49 and u = -2.47, past the last border
    // at -2.1293, where the curve gives +1. What remains is the compensation alone, provided the
    // defaults are Console, full mix and 0 dB output.
    EXPECT_NEAR (processValues (*module, { -0.3 })[0], compensationForDrive (Quorvex::Dsp::decibelsToGain (30.0), false), 1e-12);
}

TEST (Saturator, CompensationFollowsTheDriveAndAutoGainDoublesIt)
{
    // The figures are for auto gain off.
    struct Case { float driveDb; double compensation; };

    for (const auto c : { Case { 0.0f, 0.70241 }, Case { 6.0f, 0.63388 }, Case { 12.0f, 0.54957 },
                          Case { 18.0f, 0.44585 }, Case { 24.0f, 0.31825 }, Case { 30.0f, 0.16127 } })
        for (const bool autoGain : { false, true })
        {
            const auto expected = c.compensation * (autoGain ? 2.0 : 1.0);
            // The gain is needed twice: as the argument of the compensation function and to choose
            // an input that lands on J = 1.
            const auto g = Quorvex::Dsp::decibelsToGain (c.driveDb);
            EXPECT_NEAR (compensationForDrive (g, autoGain), expected, 1e-5) << c.driveDb;

            // Through the module: the Drive circuit gives 0.65 exactly where J = 1.
            auto module = preparedWith ({ { driveIndex, c.driveDb }, { autoGainIndex, autoGain ? 1.0f : 0.0f },
                                          { circuitIndex, 2.0f } });
            // At 12 dB the gain is about 3.98, so the input is 0.251 and J is 1. The result is
            // 0.65 * 0.54957 = 0.357 with auto gain off and 0.714 with it on. Any further gain in
            // the path would show up here.
            EXPECT_NEAR (processValues (*module, { 1.0 / g })[0], 0.65 * expected, 1e-5) << c.driveDb << " " << autoGain;
        }
}

TEST (Saturator, MixAndOutputActOnTheShapedSignalOnly)
{
    Sat::Noise noise;
    std::vector<double> input (256);
    for (auto& x : input)
        x = 0.8 * noise.next();

    // `wet` is the share of the shaped signal that belongs to the mix percentage.
    struct Case { float mix; double wet; };

    for (const auto c : { Case { 0.0f, 0.0 }, Case { 50.0f, 0.5 }, Case { 100.0f, 1.0 } })
        for (const auto circuit : { 0.0f, 3.0f, 5.0f })
        {
            auto module = preparedWith ({ { mixIndex, c.mix }, { driveIndex, 18.0f }, { outputIndex, 12.0f },
                                          { circuitIndex, circuit } });
            // The 256 samples run as one block with nothing ramping, so every sample can be
            // checked against the same constant gains.
            const auto output = processValues (*module, input);
            const auto g = Quorvex::Dsp::decibelsToGain (18.0);
            // Auto gain is not set above, so the `true` here relies on its default being on. The
            // product is about 0.892 * 3.98 = 3.55, applied to the shaped signal and not to the
            // dry one.
            const auto gain = compensationForDrive (g, true) * std::pow (10.0, 12.0 / 20.0);

            for (size_t i = 0; i < input.size(); ++i)
            {
                // At a mix of 0 the output must equal the input to the bit, despite 18 dB of drive
                // and 12 dB of output gain, hence the exact comparison.
                if (c.mix == 0.0f)
                {
                    ASSERT_EQ (output[i], input[i]);
                    continue;
                }

                const auto y = Curves::softClipShape (circuitForValue (circuit), input[i], g) * gain;
                // The blend starts from the dry sample and adds a share of the difference. At 50 %
                // the result lies half way between the input and the shaped, fully scaled value,
                // so the output gain never touches the dry half.
                ASSERT_NEAR (output[i], input[i] + c.wet * (y - input[i]), 1e-12) << c.mix << " " << circuit << " " << i;
            }
        }
}

TEST (Saturator, CircuitsShapeASineIntoTheirHarmonics)
{
    // 1 kHz at 48 kHz: 48 samples a period, so one DFT bin per harmonic is exact.
    const auto input = Sat::sine (4800, 1000.0, rate, 0.5);

    for (int circuit = 0; circuit < numCircuits; ++circuit)
    {
        // Auto gain only scales the result, and the checks below compare components of the same
        // output, so its setting does not decide them.
        auto module = preparedWith ({ { driveIndex, 12.0f }, { autoGainIndex, 0.0f }, { circuitIndex, (float) circuit } });
        auto output = input;
        Sat::processInBlocks (*module, output);

        // The whole output is measured, 100 periods, with no settling time left out: nothing ramps
        // and the curves keep no state between samples.
        const auto dc = Sat::amplitudeAt (output, 0, output.size(), 0.0, rate);
        const auto h1 = Sat::amplitudeAt (output, 0, output.size(), 1000.0, rate);
        const auto h2 = Sat::amplitudeAt (output, 0, output.size(), 2000.0, rate);
        const auto h3 = Sat::amplitudeAt (output, 0, output.size(), 3000.0, rate);

        // Any of the circuits must bend the sine enough to give a third harmonic of at least 1 %
        // of the fundamental.
        EXPECT_GT (h3, 0.01 * h1) << circuit;

        if (circuit == (int) Circuit::console)
        {
            // The asymmetric curve adds even harmonics and a DC offset.
            EXPECT_GT (h2, 0.01 * h1);
            EXPECT_GT (std::abs (dc), 0.01 * h1);
        }
        else
        {
            // An odd curve has neither even harmonics nor a mean for a symmetric sine. What is
            // left is rounding, far below this relative limit.
            EXPECT_LT (h2, 1e-9 * h1) << circuit;
            EXPECT_LT (std::abs (dc), 1e-9 * h1) << circuit;
        }
    }
}

TEST (Saturator, ChangesRampFromTheNextBlockOverTenMilliseconds)
{
    // The Drive circuit with a constant input gives a constant output, so in what follows any
    // movement comes from the ramp alone.
    auto module = preparedWith ({ { circuitIndex, 2.0f } });
    const auto steady = processValues (*module, std::vector<double> (64, 0.25)).back();

    module->setParameter (outputIndex, 6.0f);
    // The output gain multiplies the shaped signal, so at full mix the settled output scales by
    // the same factor of about 1.995.
    const auto target = steady * std::pow (10.0, 6.0 / 20.0);

    // 480 steps at 48 kHz, carried across blocks; the last step lands on the target.
    std::vector<double> out;
    // The ramp ends 80 samples into the third block, so it has to survive two block boundaries and
    // then hold its target for 120 samples.
    for (const int size : { 100, 300, 200 })
    {
        const auto block = processValues (*module, std::vector<double> ((size_t) size, 0.25));
        out.insert (out.end(), block.begin(), block.end());
    }

    // The first sample already carries one step, 1/480 of the way, so sample n has n + 1 steps
    // behind it. The ramp is linear in gain, not in dB: sample 239 is exactly half way between the
    // two output values.
    EXPECT_NEAR (out[0], steady + (target - steady) / 480.0, 1e-12);
    EXPECT_NEAR (out[239], steady + (target - steady) * 0.5, 1e-12);
    // One step before the end the target must not have been reached; otherwise the ramp would be a
    // sample short.
    EXPECT_NE (out[478], target);
    EXPECT_NEAR (out[479], target, 1e-15);
    EXPECT_NEAR (out[499], target, 1e-15);

    // After a reset the next block starts at the targets.
    module->setParameter (outputIndex, -24.0f);
    // The reset drops the ramp that this new value would have started, so the very next sample has
    // the full -24 dB.
    module->reset();
    EXPECT_NEAR (processValues (*module, { 0.25 })[0], steady * std::pow (10.0, -24.0 / 20.0), 1e-15);
    // A reset clears running state but does not undo prepare.
    EXPECT_TRUE (module->isInitialised());

    // A rate of 0 prepares as 44.1 kHz.
    module->prepare (0.0, 64);
    EXPECT_EQ (module->getSampleRate(), 44100.0);
}

TEST (Saturator, StoredValuesActFromTheNextBlockAndOnlyWhenTheyChange)
{
    const std::vector<double> input (100, 0.25);
    // Two equal modules: one gets the treatment under test and the other shows what would have
    // come out without it.
    const auto twins = [] { return std::pair { preparedWith ({ { driveIndex, 6.0f } }), preparedWith ({ { driveIndex, 6.0f } }) }; };

    // Mid-ramp, every value stored again as it stands leaves the ramps and the output alone.
    {
        auto [a, b] = twins();
        a->setParameter (outputIndex, 6.0f);
        b->setParameter (outputIndex, 6.0f);
        // 100 of the 480 steps pass here, so the ramp is well under way when the values are stored
        // again.
        processValues (*a, input);
        processValues (*b, input);

        // If storing an equal value restarted the ramp, `a` would begin a new 480-step glide from
        // its current gain and part from `b`. The stored value is a double that has to come back
        // unchanged through the float parameter.
        for (int i = 0; i < numParameters; ++i)
            a->setParameter (i, (float) a->getStoredValue (i));

        // Six blocks of 100 samples cover the remaining 380 steps and the settled stretch after
        // them, compared to the bit.
        for (int block = 0; block < 6; ++block)
            EXPECT_EQ (processValues (*a, input), processValues (*b, input)) << block;
    }

    // Each value must differ from what the twins already hold; an equal one would change nothing
    // and fail the check below.
    const std::vector<std::pair<int, float>> changes { { autoGainIndex, 0.0f }, { driveIndex, 12.0f }, { circuitIndex, 3.0f },
                                                       { mixIndex, 50.0f }, { outputIndex, -6.0f } };

    for (const auto& [index, value] : changes)
    {
        auto [a, b] = twins();
        processValues (*a, input);
        processValues (*b, input);
        a->setParameter (index, value);
        // Comparing sample 0 shows that the change acts from the start of the next block. For a
        // ramped parameter the difference is just the first of 480 steps, so the test asks for
        // inequality and not for a size.
        EXPECT_NE (processValues (*a, input)[0], processValues (*b, input)[0]) << index;
    }
}

TEST (Saturator, ParameterJumpsGlideWithoutZipper)
{
    // The base settings make the jump matter to the signal: 12 dB of drive and output, for
    // example, set the wet signal well apart from the dry one before the mix moves.
    const std::vector<Sat::Jump> cases
    {
        { "output -24 to +12 dB", { { driveIndex, 6.0f } }, { outputIndex, -24.0f }, { outputIndex, 12.0f } },
        { "drive 0 to 12 dB", { { circuitIndex, 3.0f } }, { driveIndex, 0.0f }, { driveIndex, 12.0f } },
        { "mix 0 to 100 %", { { driveIndex, 12.0f }, { outputIndex, 12.0f } }, { mixIndex, 0.0f }, { mixIndex, 100.0f } },
        { "auto gain off to on", { { driveIndex, 12.0f } }, { autoGainIndex, 0.0f }, { autoGainIndex, 1.0f } },
    };

    Sat::expectJumpsGlide (create, cases);
}

TEST (Saturator, StaysFiniteAtParameterExtremesAndOversampledRates)
{
    // The loud input peaks at 100, and a mix of 0 passes it unchanged. The shaped signal stays far
    // lower even with +12 dB of output, and the mix lies between the two, so 101 is a tight bound.
    Sat::expectFiniteAtParameterExtremes (create, 101.0);
}

TEST (Saturator, EveryChannelGivenIsProcessedAndNullOnesSkipped)
{
    auto module = preparedWith ({ { driveIndex, 12.0f } });
    ChannelBlock block (3, 8, 0.5);
    // Only the pointer is cleared; the samples stay in `data`, which lets the test see that nobody
    // wrote to them.
    block.pointers[1] = nullptr;
    module->process (block.channels(), 3, 8);

    EXPECT_NE (block.data[0][4], 0.5);
    EXPECT_EQ (block.data[1][4], 0.5);
    // The third channel matches the first to the bit, so a null channel in between does not shift
    // or skip anything for those after it.
    EXPECT_EQ (block.data[2][4], block.data[0][4]);
}

/** Today's processing one sample at a time, with the one-sample curves (the library's
    pow and tanh): the ramps step once per sample whether or not they move, which gives
    the same values as holding them at their targets while none moves.
*/
struct OneSampleModel
{
    // One ramp for each smoothed value, shared by both channels. The circuit has none here and is
    // passed in for each block.
    Quorvex::Dsp::ParameterRamp drive, compensation, mix, output;

    // Starts the ramps resting at the module's own targets, so model and module begin from the
    // same state.
    void prepare (double sampleRate, Processor::Targets t)
    {
        drive.prepare (sampleRate, t.drive);
        compensation.prepare (sampleRate, t.compensation);
        mix.prepare (sampleRate, t.mix);
        output.prepare (sampleRate, t.output);
    }

    void process (Circuit circuit, Processor::Targets t, double* left, double* right, int numSamples)
    {
        // Targets are set once, before the first sample of the block, which puts the first ramp
        // step on the same sample as in the module.
        drive.setTarget (t.drive);
        compensation.setTarget (t.compensation);
        mix.setTarget (t.mix);
        output.setTarget (t.output);

        for (int i = 0; i < numSamples; ++i)
        {
            // The ramps advance once a sample, outside the channel loop. Stepping them for each
            // channel would double their speed and give left and right different gains.
            const auto d = drive.getNextValue(), c = compensation.getNextValue(), m = mix.getNextValue(), o = output.getNextValue();

            for (auto* channel : { left, right })
            {
                const auto x = channel[i];
                // The multiplications keep this order, compensation before output gain, because
                // four circuits are compared to the bit and another grouping could round
                // differently.
                channel[i] = x + m * (Curves::softClipShape (circuit, x, d) * c * o - x);
            }
        }
    }
};

TEST (Saturator, TwoChannelCurvesMatchTheOneSampleCurvesWithinRounding)
{
    // Two seconds of noise whose level wanders from -26 dB to +4 dB (so every branch of
    // every curve is reached), in blocks of uneven sizes, at several rates; the controls
    // either stay or move every 0.2 s. Diode, drive, tube and valve match to the bit;
    // console and tape differ by rounding only.
    constexpr int blockSizes[] { 128, 61, 128, 7, 100, 128, 1, 64, 33 };
    // Collects the worst relative difference over every run, for the report at the end.
    double worst = 0.0;

    for (const auto sampleRate : { 8000.0, 44100.0, 48000.0, 96000.0 })
        for (int circuit = 0; circuit < numCircuits; ++circuit)
            for (const bool moving : { false, true })
            {
                SCOPED_TRACE (testing::Message() << sampleRate << " Hz, circuit " << circuit << (moving ? ", moving" : ", still"));
                auto module = preparedWith ({ { circuitIndex, (float) circuit }, { driveIndex, 9.0f }, { outputIndex, -6.0f },
                                              { mixIndex, 70.0f } }, sampleRate);

                const auto length = (int) (2.0 * sampleRate);
                std::vector<double> left ((size_t) length), right ((size_t) length);
                uint32_t seed = 0x2545f491u + (uint32_t) circuit;

                for (int n = 0; n < length; ++n)
                {
                    // The level swings between 0.05 and 1.55, at 0.7 Hz.
                    const auto level = 0.05 + 0.75 * (1.0 + std::sin (6.283185307179586 * 0.7 * n / sampleRate));
                    // Left and right take alternate numbers from one generator, so the channels
                    // differ and a mix-up between them would show.
                    seed = seed * 1664525u + 1013904223u;
                    left[(size_t) n] = level * ((double) (seed >> 8) / 8388608.0 - 1.0);
                    seed = seed * 1664525u + 1013904223u;
                    right[(size_t) n] = level * ((double) (seed >> 8) / 8388608.0 - 1.0);
                }

                auto modelLeft = left, modelRight = right;
                OneSampleModel model;
                model.prepare (module->getSampleRate(), module->getTargets());
                const auto step = (int) (0.2 * sampleRate);
                int block = 0;

                for (int done = 0; done < length;)
                {
                    // The nine sizes repeat until the length is used up, and the last block is cut
                    // to fit. Odd sizes and the single-sample block reach any code that handles
                    // samples in pairs with one left over.
                    const auto count = std::min (blockSizes[block++ % 9], length - done);

                    // True for the block that reaches or crosses a multiple of 0.2 s. The change
                    // is made before that block runs, so it lands at the block's start. A step is
                    // at least 1600 samples and a block at most 128, so no change is skipped.
                    if (moving && done / step != (done + count) / step)
                    {
                        const auto phase = (done + count) / step;
                        // The different cycle lengths keep the combinations varied: phase 6, for
                        // instance, gives 16 dB of drive, a mix of 100 % and -1 dB of output.
                        module->setParameter (driveIndex, (float) (phase % 4) * 8.0f);
                        module->setParameter (mixIndex, phase % 3 == 0 ? 100.0f : 35.0f);
                        module->setParameter (outputIndex, (float) -(phase % 5));
                    }

                    double* channels[] { left.data() + done, right.data() + done };
                    module->process (channels, 2, count);
                    // No parameter changes between the two process calls, so the model gets the
                    // targets that belong to the module's block.
                    model.process ((Circuit) circuit, module->getTargets(), modelLeft.data() + done, modelRight.data() + done, count);
                    done += count;
                }

                double peak = 0.0, difference = 0.0;

                for (size_t n = 0; n < left.size(); ++n)
                {
                    peak = std::max ({ peak, std::abs (modelLeft[n]), std::abs (modelRight[n]) });
                    difference = std::max ({ difference, std::abs (left[n] - modelLeft[n]), std::abs (right[n] - modelRight[n]) });
                }

                // Guards against an empty comparison: with silence on both sides the relative
                // limit below would prove nothing.
                ASSERT_GT (peak, 0.1);
                EXPECT_LE (difference, 1.0e-12 * peak);

                if (circuit != (int) Circuit::console && circuit != (int) Circuit::tape)
                    EXPECT_EQ (difference, 0.0);

                worst = std::max (worst, difference / peak);
            }

    // Puts the figure into the test report, so a growing difference can be noticed before it
    // reaches the limit.
    RecordProperty ("worstDifferenceOverPeak", testing::PrintToString (worst));
}

TEST (Saturator, ModuleAnswersAndParameters)
{
    // Not prepared on purpose: the identity, the parameter list and the stored values must work
    // without it.
    Processor module;
    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_saturator");
    EXPECT_STREQ (module.getName(), "Saturator");
    Sat::expectSaturationModuleAnswers (module);
    EXPECT_FALSE (module.hasOutputCeiling());
    // The list also fixes the index order, from auto gain at 0 to output at 4, and the ids' exact
    // spelling.
    EXPECT_EQ (Sat::parameterIds (module), (std::vector<std::string> { "saturator/autoGain", "saturator/drive", "saturator/circuit",
                                                                         "saturator/mix", "saturator/output" }));

    struct Case { int index; float value; double stored; };

    // Covers rounding to the step (3.14159 becomes 3.14, a circuit of 2.5 goes up to 3), clamping
    // at both ends (31 to 30, -30 to -24) and the switch, where 0.4 counts as off.
    for (const auto c : { Case { driveIndex, 3.14159f, 3.14 }, Case { driveIndex, 31.0f, 30.0 }, Case { circuitIndex, 2.5f, 3.0 },
                          Case { circuitIndex, 9.0f, 5.0 }, Case { outputIndex, -30.0f, -24.0 }, Case { mixIndex, -1.0f, 0.0 },
                          Case { autoGainIndex, 0.4f, 0.0 } })
    {
        module.setParameter (c.index, c.value);
        EXPECT_NEAR (module.getStoredValue (c.index), c.stored, 1e-12) << c.index << " " << c.value;
    }

    Sat::expectArgumentChecks (module);
    // The sweep stores these values and then half of each, so the Valve circuit at 4 also becomes
    // the Drive circuit at 2 while the guard is active.
    Sat::expectRealtimeSafeProcessing (create, { { driveIndex, 24.0f }, { outputIndex, 6.0f }, { mixIndex, 40.0f }, { circuitIndex, 4.0f } });
}
} // namespace
