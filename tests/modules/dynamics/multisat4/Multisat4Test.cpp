/*
 * Checks a four-band stereo saturator from the outside. The curve function is tested on its own
 * first, then the whole module at steady level, during fades and sweeps, in silence, at extremes
 * and through its interface. Most tests build a prepared module, stream a signal computed from the
 * sample index through it in blocks, and compare the left output with a value worked out
 * separately. The module keeps its state between runs, so consecutive runs form one stream, and
 * the length of an earlier run decides whether a fade or filter has settled before the next check.
 */
#include "modules/dynamics/multisat4/Multisat4.h"
#include "support/ModuleTestSupport.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace Quorvex::CppFx::Multisat4;
using QeltaTest::ChannelBlock;

// The sample counts in the tests are written out for this rate: 10 ms is 480 samples and 100 ms is
// 4800. Changing it means reworking those numbers.
constexpr double rate = 48000.0;

struct Setting { int index; float value; };

/** A module prepared at 48 kHz with its settings made first, so it starts settled
    (apart from the crossover sweep and the power fade-in that follow every prepare).
*/
std::unique_ptr<Processor> makeModule (std::initializer_list<Setting> settings, double sampleRate = rate)
{
    auto module = std::make_unique<Processor>();

    for (const auto& s : settings)
        module->setParameter (s.index, s.value);

    // Modules made here are later given blocks of at most 512 samples, which matches this size.
    module->prepare (sampleRate, 512);
    return module;
}

/** Runs a signal of the sample index through both channels; returns the left output. */
std::vector<double> run (Processor& module, int numSamples, const std::function<double (int)>& input, int offset = 0)
{
    // The input function sees the offset plus the position within this call. Without an offset the
    // signal starts again at index 0 on each call, while the module carries on from its previous
    // state.
    std::vector<double> out;
    constexpr int block = 256;

    for (int done = 0; done < numSamples; done += block)
    {
        // The last block may be short: 24000 samples are 93 blocks of 256 and one of 192. Sizing
        // the buffer to n keeps padding out of the returned samples.
        const auto n = std::min (block, numSamples - done);
        ChannelBlock b (2, n, 0.0);

        for (int i = 0; i < n; ++i)
            b.data[0][(size_t) i] = b.data[1][(size_t) i] = input (offset + done + i);

        // The module works in place, so the output is read from the same buffer that held the
        // input.
        module.process (b.channels(), 2, n);
        out.insert (out.end(), b.data[0].begin(), b.data[0].end());
    }

    return out;
}

std::function<double (int)> constant (double value) { return [value] (int) { return value; }; }

// Pseudo-random noise that depends on the index alone, so a test can produce the same sequence
// again for a reference. The unsigned arithmetic wraps by definition, which keeps the values
// repeatable.
double noiseAt (int n)
{
    auto state = (unsigned) n * 2654435761u + 12345u;
    state ^= state >> 13;
    state *= 1664525u;
    // The shift leaves 24 bits, 0 to 16777215. Dividing by 8388607.5 gives 0 to 2, so the result
    // spans -1 to 1.
    return (double) (state >> 8) / 8388607.5 - 1.0;
}

TEST (Multisat4, CurvesAsTables)
{
    struct Case { Circuit circuit; double input, expected; };

    // The expected values are written as formulas here, so they do not depend on the function
    // under test. For the tube, x - x^3/3 gives 2/3 at 1 and 3 - 9 = -6 at 3. Times 1.2 that is u
    // = 0.8 and u = -7.2, and u / (1 + |u|) gives the two table entries.
    const Case cases[]
    {
        { Circuit::warmth,    0.5,    std::tanh (0.5) },
        { Circuit::warmth,    -3.0,   std::tanh (-3.0) },
        { Circuit::velvet,    0.5,    0.5 },
        { Circuit::velvet,    2.0,    1.9 - std::exp (-1.1) },
        { Circuit::velvet,    -2.0,   -(1.9 - std::exp (-1.1)) },
        { Circuit::iron,      0.7,    0.7 },
        { Circuit::iron,      -4.0,   -1.0 },
        { Circuit::magna,     0.5,    std::sqrt (0.75) * std::tanh (1.0) },
        { Circuit::magna,     -2.0,   -std::sqrt (1.5) * std::tanh (4.0) },
        { Circuit::overdrive, 1.0,    0.5 },                       // u = 1
        { Circuit::overdrive, -3.0,   -1.5 / 2.5 },                // u = -1.5
        { Circuit::tube,      1.0,    0.8 / 1.8 },                 // u = 1.2 x 2/3
        { Circuit::tube,      3.0,    -7.2 / 8.2 },                // past sqrt(3) the cubic folds over
        { Circuit::valve,     1.0,    0.7 * (std::exp (1.0) - 1.0) / (0.7 * (std::exp (1.0) - 1.0) + 1.0) },
        { Circuit::valve,     -0.25,  -0.7 * (std::exp (0.25) - 1.0) / (0.7 * (std::exp (0.25) - 1.0) + 1.0) },
        { Circuit::valve,     800.0,  1.0 },                       // exp capped at 500: no overflow
        { Circuit::valve,     -1.0e6, -1.0 },
        { Circuit::koren,     1.0,    0.7 * (std::exp (1.0) - 1.0) / (0.7 * (std::exp (1.0) - 1.0) + 1.0) },
        { Circuit::omega,     800.0,  1.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (shape ((int) c.circuit, c.input), c.expected, 1e-12) << (int) c.circuit << " " << c.input;

    for (int circuit = 0; circuit <= (int) Circuit::omega; ++circuit)
    {
        // Compared exactly, not within a tolerance: a curve with any offset at zero would turn
        // silence into a constant level.
        EXPECT_EQ (shape (circuit, 0.0), 0.0) << circuit;

        // exp overflows a double just above 709.78, so 709.8 and 710 lie barely past that edge.
        // 1e200 overflows as soon as it is squared or cubed.
        for (const auto c : { 1.0e10, -1.0e10, 1.0e200, 709.8, 710.0 })
            EXPECT_TRUE (std::isfinite (shape (circuit, c))) << circuit << " " << c;
    }
}

TEST (Multisat4, TransferCurvesPerCircuit)
{
    // A constant input ends up in band A alone: once the fade-in is over, the output is
    // the band's curve at the driven level, lowered by half the drive (compensation on),
    // then by the output level.
    struct Case { float circuit, drive, output; double input; };

    // Every drive here is at least 6 dB, above the 0 to 3 dB range in which the curve is only
    // partly mixed in.
    const Case cases[]
    {
        { 0.0f, 24.0f, 0.0f,  0.1 }, { 0.0f, 24.0f, 0.0f, -0.5 }, { 1.0f, 12.0f, 0.0f, 0.3 },
        { 2.0f, 18.0f, -6.0f, 0.2 }, { 3.0f, 6.0f,  0.0f, 0.4 },  { 4.0f, 30.0f, 0.0f, 0.05 },
        { 5.0f, 12.0f, 3.0f,  0.1 }, { 6.0f, 48.0f, 0.0f, 0.8 },  { 8.0f, 9.0f,  0.0f, 0.2 },
    };

    for (const auto& c : cases)
    {
        auto module = makeModule ({ { circuitAIndex, c.circuit }, { driveAIndex, c.drive }, { outputAIndex, c.output } });
        // Half a second, well past the 100 ms fade-in, so the last sample shows the settled level.
        const auto out = run (*module, 24000, constant (c.input));

        // The module stores drive and output on a grid of steps, so the expectation has to use the
        // snapped values. The nominal ones would miss the 1e-6 tolerance.
        const auto drive = snapDriveDecibels (c.drive);
        const auto output = snapOutputDecibels (c.output);
        // The last case asks for circuit 8, which has no curve of its own in the module and is
        // processed as the highest shaped one.
        const auto circuit = std::min ((int) c.circuit, highestShapedCircuit);
        // Dividing by 40 instead of 20 halves the decibels. Ignoring the snap, 24 dB on an input
        // of 0.1 drives the curve with 1.585; tanh gives 0.919, and the 12 dB of compensation (x
        // 0.251) leaves about 0.231.
        const auto expected = std::pow (10.0, output / 20.0) * std::pow (10.0, -drive / 40.0)
                            * shape (circuit, std::pow (10.0, drive / 20.0) * c.input);

        EXPECT_NEAR (out.back(), expected, 1e-6) << c.circuit << " " << c.drive << " " << c.input;
    }

    // Between 0 and 3 dB of drive the curve is faded in: at 1.5 dB half of it.
    auto module = makeModule ({ { driveAIndex, 1.5f }, { gainCompensationAIndex, 0.0f } });
    const auto out = run (*module, 24000, constant (0.8));
    const auto drive = snapDriveDecibels (1.5);
    const auto c = std::pow (10.0, drive / 20.0) * 0.8;
    // Compensation is off, so the driven level c stays in the result. With about 1.5 dB, c is
    // 0.951 and tanh(c) is 0.740; half the difference is taken off, which gives about 0.846.
    EXPECT_NEAR (out.back(), c + drive / 3.0 * (std::tanh (c) - c), 1e-6);
}

TEST (Multisat4, NeutralBandsSumToTheCrossoverBands)
{
    // Drive 0, mix 100 %, output 0 dB, no solo: the output is the sum of the four bands.
    auto module = makeModule ({});
    Quorvex::CppFx::Crossover::FourBandSplitter splitter;
    splitter.reset();
    // These frequencies have to equal the module's default crossovers, because the module above is
    // made without any settings.
    splitter.design (200.0, 2000.0, 10000.0, rate);

    const auto out = run (*module, 96000, noiseAt);
    double largest = 0.0;

    for (int n = 0; n < 96000; ++n)
    {
        // The splitter has memory, so it must be fed every sample from the start, including those
        // before the comparison begins.
        const auto bands = splitter.split (noiseAt (n));

        if (n >= 48000)   // both have forgotten how they started
            largest = std::max (largest, std::abs (out[(size_t) n] - (bands[0] + bands[1] + bands[2] + bands[3])));
    }

    EXPECT_LT (largest, 1e-9);
}

TEST (Multisat4, CrossoversMaySetInAnyOrder)
{
    // The three crossovers are sorted before use: 5000, 100 and 1000 become splits at 100, 1000
    // and 5000. A parameter's number therefore does not say which split it moves.
    auto module = makeModule ({ { crossover1Index, 5000.0f }, { crossover2Index, 100.0f }, { crossover3Index, 1000.0f } });
    run (*module, 1024, constant (0.0));
    EXPECT_EQ (module->getSplitFrequency (0), 100.0);
    EXPECT_EQ (module->getSplitFrequency (1), 1000.0);
    EXPECT_EQ (module->getSplitFrequency (2), 5000.0);

    // A change sweeps over 10 ms (480 samples at 48 kHz).
    module->setParameter (crossover2Index, 300.0f);
    // Crossover 2 is the lowest of the three and still is at 300 Hz, so split 0 moves from 100 to
    // 300. Halfway, after 240 of 480 samples, it reads about 200.
    run (*module, 240, constant (0.0));
    EXPECT_NEAR (module->getSplitFrequency (0), 200.0, 1.0);
    run (*module, 240, constant (0.0));
    EXPECT_NEAR (module->getSplitFrequency (0), 300.0, 1.0);
    // The exact target is only required one sample after the 480 of the sweep.
    run (*module, 1, constant (0.0));
    EXPECT_EQ (module->getSplitFrequency (0), 300.0);
}

TEST (Multisat4, SoloAndPowerFade)
{
    // A constant input is all band A. Solo B fades it out over 10 ms; clearing the solo
    // brings it back.
    auto module = makeModule ({});
    run (*module, 24000, constant (0.5));
    module->setParameter (soloBIndex, 1.0f);
    auto out = run (*module, 960, constant (0.5));
    EXPECT_NEAR (out[0], 0.5, 1e-6);
    // Sample 240 is halfway through the 480-sample fade, so half of 0.5 is left.
    EXPECT_NEAR (out[240], 0.25, 1e-6);
    EXPECT_NEAR (out[959], 0.0, 1e-6);

    module->setParameter (soloBIndex, 0.0f);
    out = run (*module, 960, constant (0.5));
    EXPECT_NEAR (out[959], 0.5, 1e-6);

    // Power off fades band A's saturation out over 100 ms; the band itself still sounds.
    auto driven = makeModule ({ { driveAIndex, 24.0f } });
    // The settled, saturated level serves as the reference for the fades below. With 24 dB on 0.5
    // the tanh is practically 1, so compensation leaves about 0.251.
    const auto saturated = run (*driven, 24000, constant (0.5)).back();
    driven->setParameter (powerAIndex, 0.0f);
    out = run (*driven, 9600, constant (0.5));
    // Sample 2400 is halfway through the 4800-sample fade, so the output is the mean of the
    // saturated and the plain band: about (0.251 + 0.5) / 2 = 0.376.
    EXPECT_NEAR (out[2400], 0.5 * (saturated + 0.5), 1e-6);
    EXPECT_NEAR (out[9599], 0.5, 1e-9);

    // After prepare, the saturation of powered bands fades in over 100 ms.
    driven->setParameter (powerAIndex, 1.0f);
    // Power is switched back on before prepare, so the fade measured next is the one that prepare
    // starts.
    driven->prepare (rate, 512);
    out = run (*driven, 9600, constant (0.5));
    EXPECT_NEAR (out[4800], saturated, 1e-6);
    // Only an upper bound, about 0.476. It lies below the plain level of 0.5, so some saturation
    // must already be heard a fifth of the way in.
    EXPECT_LT (out[1000], 0.5 * (saturated + 0.5) + 0.1);
}

TEST (Multisat4, StoredValuesAndRamps)
{
    Processor module;
    module.setParameter (driveAIndex, 6.0f);
    // 6 dB of a 48 dB range is step 612.375 of 4899, rounded to 612, so the stored drive is about
    // 5.996 dB.
    EXPECT_DOUBLE_EQ (module.getBandSettings (0).driveDb, 612.0 * 48.0 / 4899.0);
    module.setParameter (outputBIndex, -6.0f);
    // -6 dB lies 18 dB above the minimum of -24, which is step 1849.5 of 3699 and rounds up to
    // 1850.
    EXPECT_DOUBLE_EQ (module.getBandSettings (1).outputDb, -24.0 + 1850.0 * 36.0 / 3699.0);
    module.setParameter (circuitCIndex, 8.0f);
    EXPECT_EQ (module.getBandSettings (2).circuit, 6.0);
    module.setParameter (evenDIndex, 42.4f);
    EXPECT_EQ (module.getBandSettings (3).evenPercent, 42.0);

    // "Koren" and "Omega" process exactly as "Valve".
    const auto outputFor = [] (float circuit)
    {
        // The sine is about 690 Hz, inside band B with the default crossovers, so band B is driven
        // hard as well as band A. Comparing whole vectors demands that every sample is identical.
        auto m = makeModule ({ { circuitBIndex, circuit }, { driveBIndex, 30.0f }, { circuitAIndex, circuit }, { driveAIndex, 20.0f } });
        return run (*m, 4096, [] (int n) { return 0.7 * std::sin (0.09 * n); });
    };

    EXPECT_EQ (outputFor (7.0f), outputFor (6.0f));
    EXPECT_EQ (outputFor (8.0f), outputFor (6.0f));

    // An output change ramps over ceil(48000 x 0.01) = 480 samples; a read gives the
    // value from before its step, so the first sample still has the old value.
    auto m = makeModule ({});
    run (*m, 24000, constant (0.5));
    m->setParameter (outputAIndex, -12.0f);
    const auto out = run (*m, 960, constant (0.5));
    const auto target = std::pow (10.0, snapOutputDecibels (-12.0) / 20.0);
    EXPECT_NEAR (out[0], 0.5, 1e-9);
    // The ramp is linear in gain, not in decibels. With a target of about 0.251 the gain halfway
    // is about 0.626, so the output is near 0.313.
    EXPECT_NEAR (out[240], 0.5 * (1.0 + 240.0 * (target - 1.0) / 480.0), 1e-9);
    EXPECT_NEAR (out[480], 0.5 * target, 1e-9);
    EXPECT_NEAR (out[959], 0.5 * target, 1e-9);
}

TEST (Multisat4, SilenceInGivesExactSilenceOut)
{
    auto module = makeModule ({ { driveAIndex, 30.0f }, { driveBIndex, 30.0f }, { driveCIndex, 30.0f },
                                { driveDIndex, 30.0f }, { circuitCIndex, 3.0f } });
    // Loud noise first fills the filters, so that the silence after it has a tail to decay.
    run (*module, 9600, noiseAt);
    const auto out = run (*module, 96000, constant (0.0));

    // A decaying filter tail would naturally pass through subnormal numbers, which many processors
    // handle slowly. The output has to drop to zero without showing any.
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NE (std::fpclassify (out[i]), FP_SUBNORMAL) << i;

    EXPECT_EQ (out.back(), 0.0);
}

TEST (Multisat4, StaysFiniteAtEveryParameterExtremeWithLoudInput)
{
    // The single infinity falls in the first block. The samples after it show that it does not
    // stay in the filter state, where it would spoil all later output.
    const auto loud = [] (int n) { return n == 300 ? std::numeric_limits<double>::infinity() : 30.0 * noiseAt (n); };

    for (const auto sampleRate : { 8000.0, 44100.0, 192000.0 })
        for (int circuit = 0; circuit <= 8; ++circuit)
            for (int index = 0; index < numParameters; ++index)
                for (const auto atMaximum : { false, true })
                {
                    // At a sample rate of 8 kHz a 20 kHz crossover lies far above half the rate,
                    // so this also covers filters asked for a frequency they cannot reach.
                    auto module = makeModule ({ { driveAIndex, 48.0f }, { driveBIndex, 48.0f }, { driveCIndex, 48.0f },
                                                { driveDIndex, 48.0f }, { circuitAIndex, (float) circuit },
                                                { circuitBIndex, (float) circuit }, { circuitCIndex, (float) circuit },
                                                { circuitDIndex, (float) circuit }, { crossover3Index, 20000.0f } },
                                              sampleRate);
                    const auto& row = parameterRows[index];
                    // Set after prepare, so the change takes effect while the module is running
                    // and its ramps and sweeps are exercised too.
                    module->setParameter (index, (float) (atMaximum ? row.maximum : row.minimum));

                    ChannelBlock block (2, 512, 0.0);
                    for (int b = 0; b < 4; ++b)
                    {
                        // The previous output has overwritten the buffer, so the input is written
                        // afresh for each block.
                        for (int i = 0; i < 512; ++i)
                            block.data[0][(size_t) i] = block.data[1][(size_t) i] = loud (b * 512 + i);

                        module->process (block.channels(), 2, 512);

                        for (const auto& channel : block.data)
                            for (const auto y : channel)
                                ASSERT_TRUE (std::isfinite (y)) << sampleRate << " " << circuit << " " << row.paramId << " " << atMaximum;
                    }
                }
}

TEST (Multisat4, ArgumentsAndInterface)
{
    Processor module;
    module.prepare (rate, 64);

    // Needs a pair: fewer channels or a null one leave the buffer untouched.
    ChannelBlock block (2, 16, 0.5);
    module.process (block.channels(), 1, 16);
    module.process (nullptr, 2, 16);
    module.process (block.channels(), 2, 0);
    // Done last, because the earlier calls need both channel pointers intact.
    block.pointers[1] = nullptr;
    module.process (block.channels(), 2, 16);
    EXPECT_EQ (block.data[0][5], 0.5);

    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_multisat4");
    EXPECT_STREQ (module.getName(), "Multisat4");
    EXPECT_STREQ (module.getCategory(), "Saturation & Crunch");
    EXPECT_EQ (module.getNumInputChannels(), 2);
    EXPECT_EQ (module.getNumOutputChannels(), 2);
    EXPECT_FALSE (module.hasSidechainInput());
    EXPECT_FALSE (module.hasOutputParameters());
    EXPECT_EQ (module.getNumParameters(), 36);
    EXPECT_TRUE (module.supportsOversampling());
    EXPECT_EQ (module.getNumOversamplingFactors(), 4);
    EXPECT_EQ (module.getOversamplingFactor (3), 16);
    // Valid indices are 0 to 3; one past the end gives a factor of 1, meaning no oversampling.
    EXPECT_EQ (module.getOversamplingFactor (4), 1);

    auto info = std::make_unique<Quorvex::CppModuleParameterInfo>();
    ASSERT_TRUE (module.getParameterInfo (showBandIndex, info.get()));
    // One entry for each band that can be shown, listing the eight parameters that belong to it.
    ASSERT_EQ (info->numVisibilityEntries, 4);
    EXPECT_EQ (info->visibilityEntries[2].count, 8);
    EXPECT_STREQ (info->visibilityEntries[2].paramIds[0], "driveC");
    EXPECT_STREQ (info->visibilityEntries[2].paramIds[7], "evenC");

    ASSERT_TRUE (module.getParameterInfo (circuitBIndex, info.get()));
    EXPECT_EQ (info->numChoices, 9);
    ASSERT_EQ (info->numVisibilityEntries, 9);
    // One entry for each circuit choice. The first reveals nothing, marked by "NONE", while the
    // last reveals the band's even control.
    EXPECT_STREQ (info->visibilityEntries[0].paramIds[0], "NONE");
    EXPECT_STREQ (info->visibilityEntries[8].paramIds[0], "evenB");

    ASSERT_TRUE (module.getParameterInfo (outputDIndex, info.get()));
    // The full id carries a group path, whereas the visibility lists above use the bare name.
    EXPECT_STREQ (info->paramId, "multisat4/bandD/outputD");
    EXPECT_STREQ (info->styleKey, "knobCenterFill");
    EXPECT_EQ (info->hasSkewCentre, 1);
    // The 36 parameters have indices 0 to 35, so 36 is the first one to be refused.
    EXPECT_FALSE (module.getParameterInfo (36, info.get()));

    // Every parameter has its tool tip.
    std::vector<std::string> described;
    for (int t = 0; t < module.getNumParameterDescriptions(); ++t)
    {
        Quorvex::CppModuleParameterDescription description;
        module.getParameterDescription (t, &description);
        described.push_back (description.paramId);
    }

    // Looked up by id, so the descriptions may come in another order than the parameters.
    for (const auto& row : parameterRows)
        EXPECT_NE (std::find (described.begin(), described.end(), row.paramId), described.end()) << row.paramId;
}

TEST (Multisat4, ProcessIsRealtimeSafe)
{
    Processor module;
    ChannelBlock block (2, 256, 0.5);

    // The module and buffer are built before the guarded part, so only calls that can occur while
    // audio runs are checked, parameter changes and reset included.
    QeltaTest::expectRealtimeSafe ([&]
    {
        module.process (block.channels(), 2, 256);   // before any prepare
        module.setParameter (driveBIndex, 20.0f);
        module.setParameter (soloCIndex, 1.0f);
        module.setParameter (crossover2Index, 900.0f);
        module.setParameter (powerDIndex, 0.0f);

        for (int b = 0; b < 10; ++b)
            module.process (block.channels(), 2, 256);

        module.reset();
        module.process (block.channels(), 2, 256);
    }, "multisat4 processing");
}
} // namespace
