/*
 * Checks a waveshaping module that adds harmonics 2 to 5 to a sine, blends in a tanh soft clip and
 * applies output gain and mix. Tests either feed chosen sample values and compare with a formula,
 * or feed a sine and measure the amplitude at multiples of its frequency. Controls glide over 10
 * ms, and prepare starts each glide again from 0. So settledWith first prepares, then sets, then
 * runs silence until the glides are over, while the glide tests count samples from the change
 * itself.
 */
#include "modules/dynamics/harmonicgenerator/HarmonicGenerator.h"
#include "modules/dynamics/saturation/SaturationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace Quorvex::CppFx::HarmonicGenerator;
using QeltaTest::ChannelBlock;
namespace Sat = QeltaTest::Saturation;

// At this rate a glide of 10 ms is 480 samples, the figure behind the sample indices in the tests
// below.
constexpr double rate = 48000.0;

// A factory for the shared saturation checks, which build their own modules and know them by the
// base class.
std::unique_ptr<Quorvex::CppModuleProcessor> create() { return std::make_unique<Processor>(); }

/** A module prepared at 48 kHz with its settings in place and its glides finished. */
std::unique_ptr<Processor> settledWith (std::initializer_list<Sat::Setting> settings)
{
    auto module = std::make_unique<Processor>();
    module->prepare (rate, 128);
    for (const auto& s : settings)
        module->setParameter (s.index, s.value);

    // 512 samples outlast the 480 of a glide. Silence lets the controls arrive without sending a
    // signal through the module first.
    std::vector<double> silence (512, 0.0);
    Sat::processInBlocks (*module, silence);
    return module;
}

// Takes the samples by value and overwrites them in place as a single block, so element i of the
// result belongs to input i, with glides counted from the first element.
std::vector<double> processValues (Processor& module, std::vector<double> inputs)
{
    Sat::processInBlocks (module, inputs, nullptr, (int) inputs.size());
    return inputs;
}

//==============================================================================
TEST (HarmonicGenerator, DefaultsSoftClipWithTanhAndSoftclipOffPassesTheInput)
{
    struct Case { float softclip; double input, output; };

    // With soft clip off a limit of plus and minus 1000 shows: 999 passes and 2000 becomes 1000.
    // With it on, tanh has already bounded the signal, so 50 gives 1.
    for (const auto c : { Case { 1.0f, -3.0, std::tanh (-3.0) }, Case { 1.0f, -0.2, std::tanh (-0.2) }, Case { 1.0f, 0.0, 0.0 },
                          Case { 1.0f, 1.0, std::tanh (1.0) }, Case { 1.0f, 50.0, 1.0 },
                          Case { 0.0f, -0.2, -0.2 }, Case { 0.0f, 1.0, 1.0 }, Case { 0.0f, 999.0, 999.0 },
                          Case { 0.0f, 2000.0, 1000.0 }, Case { 0.0f, -5000.0, -1000.0 } })
    {
        auto module = settledWith ({ { softclipIndex, c.softclip } });
        EXPECT_NEAR (processValues (*module, { c.input })[0], c.output, 1e-15) << c.softclip << " " << c.input;
    }
}

TEST (HarmonicGenerator, NewModuleStartsDryAndGlidesToItsSettings)
{
    // Never prepared: the first block starts up at 44.1 kHz, gliding over 441 samples.
    Processor module;
    // One sample more than the glide, so that index 441 is the first one with all controls in
    // place.
    const auto output = processValues (module, std::vector<double> (442, 0.8));

    // The mix starts at 0, so the first sample is the input itself, whatever the wet path holds.
    EXPECT_EQ (output[0], 0.8);

    // Half way every control is at the same fraction of its way up from 0.
    const double r = 220.0 / 441.0, w = r * 0.8, v = w + r * (std::tanh (w) - w);
    // The fraction r enters four times: as fundamental level, as soft clip blend, as output gain
    // and as mix. With r = 0.499 that makes w = 0.399, v = 0.389 and an output of about 0.498.
    EXPECT_NEAR (output[220], 0.8 + r * (v * r - 0.8), 1e-12);
    EXPECT_NEAR (output[441], std::tanh (0.8), 1e-15);
}

TEST (HarmonicGenerator, EachHarmonicComesOutAtItsScaledPowerOfTheAmplitude)
{
    // Fundamental 0, softclip off: a sine of amplitude a at 1 kHz gives 5 a^2 at 2 kHz (H2),
    // 20 a^3 at 3 kHz, 200 a^4 at 4 kHz and 500 a^5 at 5 kHz, with no DC and little else.
    const double a = 0.5;

    struct Case { int index, harmonic; double amplitude; };

    // For a = 0.5 the expected amplitudes are 1.25, 2.5, 12.5 and 15.625. They lie well above 1,
    // so soft clip has to be off or tanh would flatten them.
    for (const auto c : { Case { h2Index, 2, 5.0 * a * a }, Case { h3Index, 3, 20.0 * a * a * a },
                          Case { h4Index, 4, 200.0 * a * a * a * a }, Case { h5Index, 5, 500.0 * a * a * a * a * a } })
    {
        auto module = settledWith ({ { fundamentalIndex, 0.0f }, { softclipIndex, 0.0f }, { c.index, 100.0f } });
        auto output = Sat::sine (9600, 1000.0, rate, a);
        Sat::processInBlocks (*module, output);

        for (int k = 0; k <= 6; ++k)
        {
            // The second half is measured, past the start-up. Its 4800 samples hold exactly 100
            // periods of 1 kHz, so the multiples do not leak into each other.
            const auto measured = Sat::amplitudeAt (output, 4800, 4800, 1000.0 * k, rate);

            if (k == c.harmonic)
                EXPECT_NEAR (measured, c.amplitude, 0.03 * c.amplitude) << "H" << c.harmonic;
            else
                EXPECT_LT (measured, 0.03 * c.amplitude) << "H" << c.harmonic << " at " << k << " kHz";
        }
    }
}

TEST (HarmonicGenerator, IntensityScalesEveryHarmonicAndLeavesTheRest)
{
    // A level of 0.3 keeps the sum of the three harmonics well below the limit of 1000, so the
    // output stays proportional to the intensity.
    const auto input = Sat::sine (9600, 1000.0, rate, 0.3);

    const auto run = [&] (float intensity)
    {
        auto module = settledWith ({ { h2Index, 100.0f }, { h3Index, 100.0f }, { h5Index, 40.0f }, { softclipIndex, 0.0f },
                                     { intensityIndex, intensity } });
        auto output = input;
        Sat::processInBlocks (*module, output);
        return output;
    };

    // Intensity 0: only the fundamental path is left, the input itself.
    const auto none = run (0.0f);
    // An exact match: with no harmonics, a fundamental of 100 % and soft clip off, no step may
    // round the signal.
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (none[i], input[i]) << i;

    const auto full = run (100.0f), quarter = run (25.0f);

    for (const double frequency : { 2000.0, 3000.0, 5000.0 })
        EXPECT_NEAR (Sat::amplitudeAt (quarter, 4800, 4800, frequency, rate),
                     0.25 * Sat::amplitudeAt (full, 4800, 4800, frequency, rate), 1e-9) << frequency;

    // The fundamental may not grow with the harmonics. A plain cube of a sine holds three times as
    // much fundamental as third harmonic: with 0.25 * 20 * 0.027 = 0.135 at 3 kHz it would bring
    // 0.405 at 1 kHz, far outside the tolerance.
    EXPECT_NEAR (Sat::amplitudeAt (quarter, 4800, 4800, 1000.0, rate), 0.3, 0.01);
}

TEST (HarmonicGenerator, ChangesGlideFromTheCallOverTenMilliseconds)
{
    auto module = settledWith ({ { softclipIndex, 0.0f } });
    module->setParameter (outputIndex, -6.0f);
    // -6 dB is a factor of 0.501, and the gain moves in a straight line between factors, not in
    // dB. Half way it is 0.751, which makes 0.375 of the input of 0.5.
    const auto target = std::pow (10.0, -6.0 / 20.0);
    EXPECT_TRUE (module->getGlide (outputGlide).isMoving());

    // Each sample uses the value before its step: the 481st sample is the first at the target.
    const auto output = processValues (*module, std::vector<double> (482, 0.5));
    EXPECT_EQ (output[0], 0.5);
    EXPECT_NEAR (output[240], 0.5 * (1.0 + 0.5 * (target - 1.0)), 1e-12);
    EXPECT_GT (output[479], 0.5 * target);
    EXPECT_NEAR (output[480], 0.5 * target, 1e-15);

    // After a reset the next block starts up at 44.1 kHz lengths, whatever prepare said.
    module->reset();
    module->setParameter (outputIndex, 0.0f);
    // A single sample is enough to start the module up again, and it takes one step off the 441,
    // which leaves 440.
    processValues (*module, { 0.5 });
    EXPECT_EQ (module->getSampleRate(), 44100.0);
    EXPECT_EQ (module->getGlide (outputGlide).remaining, 440.0);

    // prepare starts every glide again as a new module's: from 0 to its setting, over the
    // rate's ramp, running or finished.
    module->prepare (96000.0, 64);

    for (const auto glide : { outputGlide, mixGlide })
    {
        EXPECT_EQ (module->getGlide (glide).current, 0.0) << glide;
        // 10 ms at 96 kHz is 960 samples, all of them still to run, as no block has followed
        // prepare.
        EXPECT_EQ (module->getGlide (glide).remaining, 960.0) << glide;
    }

    EXPECT_EQ (module->getGlide (outputGlide).target, 1.0);
    EXPECT_EQ (module->getGlide (mixGlide).target, 1.0);

    // A fractional length ends on the step that takes the count to 0 or below.
    module->prepare (22050.0, 64);
    module->setParameter (mixIndex, 50.0f);
    // 10 ms at 22.05 kHz is 220.5 steps. After 220 of them half a step is left, so the glide still
    // counts as moving, and step 221 lands exactly on 0.5.
    EXPECT_EQ (module->getGlide (mixGlide).remaining, 220.5);
    processValues (*module, std::vector<double> (220, 0.0));
    EXPECT_TRUE (module->getGlide (mixGlide).isMoving());
    processValues (*module, { 0.0 });
    EXPECT_EQ (module->getGlide (mixGlide).current, 0.5);
}

TEST (HarmonicGenerator, OutputCeilingClampsOnlyWithSoftclipOnAndFullMix)
{
    struct Case { float softclip, mix, outputDb; double ceiling; };

    // The ceiling is the output gain as a factor, the most that a signal within plus and minus 1
    // after tanh can reach. Below full mix the dry signal may rightly exceed it, so a mix of 99.99
    // already turns the clamp off. INFINITY lets one formula cover the cases without a clamp.
    for (const auto c : { Case { 1.0f, 100.0f, 6.0f, std::pow (10.0, 6.0 / 20.0) }, Case { 1.0f, 100.0f, -24.0f, std::pow (10.0, -24.0 / 20.0) },
                          Case { 1.0f, 99.99f, 6.0f, INFINITY }, Case { 0.0f, 100.0f, 6.0f, INFINITY } })
    {
        // The module is neither prepared nor run, so the clamp has to work from the settings and
        // not from where a glide stands.
        Processor module;
        module.setParameter (softclipIndex, c.softclip);
        module.setParameter (mixIndex, c.mix);
        module.setParameter (outputIndex, c.outputDb);

        ChannelBlock block (3, 4, 3.0);
        // Values of both signs, some below the higher ceiling: at 1.995 the 1.5 passes and the -3
        // becomes -1.995.
        block.data[1] = { -3.0, 1.5, -1.0, 0.5 };
        module.applyOutputCeiling (block.channels(), 3, 4, 48000.0);

        EXPECT_NEAR (block.data[0][0], std::min (3.0, c.ceiling), 1e-12) << c.outputDb;
        EXPECT_NEAR (block.data[1][0], -std::min (3.0, c.ceiling), 1e-12) << c.outputDb;
        EXPECT_NEAR (block.data[1][1], std::min (1.5, c.ceiling), 1e-12) << c.outputDb;
        // A third channel is left alone; the ceiling covers the stereo pair.
        EXPECT_EQ (block.data[2][0], 3.0);
    }

    EXPECT_NEAR (std::pow (10.0, 6.0 / 20.0), 1.9953, 1e-4);
}

TEST (HarmonicGenerator, ParameterJumpsGlideWithoutZipper)
{
    // Each row holds a label, the settings kept throughout, then the same control before and after
    // its jump. Intensity needs harmonic 3 turned up, since with all harmonics at 0 there would be
    // nothing for it to scale.
    const std::vector<Sat::Jump> cases
    {
        { "harmonic 2 0 to 100 %", {}, { h2Index, 0.0f }, { h2Index, 100.0f } },
        { "intensity 0 to 100 %", { { h3Index, 100.0f } }, { intensityIndex, 0.0f }, { intensityIndex, 100.0f } },
        { "output -24 to +24 dB", { { softclipIndex, 0.0f } }, { outputIndex, -24.0f }, { outputIndex, 24.0f } },
        { "softclip on to off", { { outputIndex, 12.0f } }, { softclipIndex, 1.0f }, { softclipIndex, 0.0f } },
        { "mix 0 to 100 %", { { outputIndex, 12.0f } }, { mixIndex, 0.0f }, { mixIndex, 100.0f } },
    };

    Sat::expectJumpsGlide (create, cases);
}

TEST (HarmonicGenerator, StaysFiniteAtParameterExtremesAndOversampledRates)
{
    // The bound is the limit of 1000 with a little room for rounding.
    Sat::expectFiniteAtParameterExtremes (create, 1000.0 + 1e-9);
}

TEST (HarmonicGenerator, ChannelHandling)
{
    // A missing right channel processes the left alone; a missing left one nothing.
    auto module = settledWith ({});
    ChannelBlock block (2, 8, 0.5);
    block.pointers[1] = nullptr;
    module->process (block.channels(), 2, 8);
    // With the settings at their defaults the wet path is a plain tanh, so the last sample shows
    // that the left channel was processed.
    EXPECT_NEAR (block.data[0][7], std::tanh (0.5), 1e-15);
    EXPECT_EQ (block.data[1][7], 0.5);

    ChannelBlock noLeft (3, 8, 0.5);
    noLeft.pointers[0] = nullptr;
    module->process (noLeft.channels(), 3, 8);
    EXPECT_EQ (noLeft.data[1], std::vector<double> (8, 0.5));
    EXPECT_EQ (noLeft.data[2], std::vector<double> (8, 0.5));
}

TEST (HarmonicGenerator, ModuleAnswersAndParameters)
{
    Processor module;
    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_harmonicGenerator");
    EXPECT_STREQ (module.getName(), "Harmonic Generator");
    Sat::expectSaturationModuleAnswers (module);
    EXPECT_TRUE (module.hasOutputCeiling());
    // The list is in index order, which is not the order of the harmonics: soft clip stands
    // between H2 and H3. A change of order here would make stored indices point at other controls.
    EXPECT_EQ (Sat::parameterIds (module),
               (std::vector<std::string> { "harmonicGenerator/fundamental", "harmonicGenerator/h2", "harmonicGenerator/softclip",
                                           "harmonicGenerator/h3", "harmonicGenerator/h4", "harmonicGenerator/mix",
                                           "harmonicGenerator/h5", "harmonicGenerator/output/output", "harmonicGenerator/intensity" }));

    // A value that snaps to the stored one starts nothing.
    Processor settled;
    settled.prepare (rate, 64);
    // prepare has started all glides from 0, so 600 samples have to run them out before isMoving
    // can say anything about the change below.
    processValues (settled, std::vector<double> (600, 0.0));
    // The grid step is 0.1: 100.02 snaps to the stored 100 and 33.34 to 33.3. The glide then works
    // on the fraction 0.333, not on the percentage.
    settled.setParameter (intensityIndex, 100.02f);
    EXPECT_FALSE (settled.getGlide (intensityGlide).isMoving());
    settled.setParameter (intensityIndex, 33.34f);
    EXPECT_NEAR (settled.getStoredValue (intensityIndex), 33.3, 1e-12);
    EXPECT_NEAR (settled.getGlide (intensityGlide).target, 0.333, 1e-12);

    Sat::expectArgumentChecks (module);
    Sat::expectRealtimeSafeProcessing (create, { { h2Index, 80.0f }, { h5Index, 30.0f }, { softclipIndex, 0.0f }, { outputIndex, 6.0f } });
}
} // namespace
