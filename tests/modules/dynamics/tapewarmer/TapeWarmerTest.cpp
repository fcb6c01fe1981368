/*
 * Checks the Tape Warmer Processor against a closed formula around tapeHackCurve, and pins its
 * noise, ramps, reset, argument handling and realtime behaviour. The signal tests build a module
 * with makeWarmer, run a ChannelBlock through process in place and compare the result with
 * reference. The noise tests read the two stage states before processing and step them with
 * advance, because process moves them on. Settings made before prepare apply at once while a
 * change made after it ramps, so the order of setParameter, prepare and reset decides what a test
 * measures.
 */
#include "modules/dynamics/tapewarmer/TapeWarmer.h"
#include "module-host/ModuleRegistry.h"
#include "support/ModuleTestSupport.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace Quorvex::CppFx::TapeWarmer;
using Quorvex::Airwindows::TapeHackSource::tapeHackCurve;
using QeltaTest::ChannelBlock;

// Expected output sample once the settings are at rest. The input gain acts only ahead of the
// curve and the output gain only behind it, so neither touches the dry share. With x = 100, both
// gains at 0 dB and 50 % mix, the curve is saturated at 1.0774515 and the result is 50 + 0.5387 =
// 50.5387.
double reference (double x, double inputDb, double outputDb, double mixPercent)
{
    const auto w = mixPercent / 100.0;
    return x * (1.0 - w) + tapeHackCurve (x * std::pow (10.0, inputDb / 20.0)) * std::pow (10.0, outputDb / 20.0) * w;
}

struct Settings { float input, output, mix; };

// The parameters are set before prepare so that the module starts at its targets. Set afterwards
// they would ramp, and the first samples would not match reference.
std::unique_ptr<Processor> makeWarmer (Settings s, double rate = 48000.0)
{
    auto module = std::make_unique<Processor>();
    module->setParameter (inputIndex, s.input);
    module->setParameter (outputIndex, s.output);
    module->setParameter (mixIndex, s.mix);
    module->prepare (rate, 128);
    return module;
}

// Steps the noise generator one state at a time, which makes it the slow yardstick for both the
// processor and advanceNoiseState. Zero steps return s unchanged.
uint32_t advance (uint32_t s, int steps)
{
    for (int i = 0; i < steps; ++i)
        s = Quorvex::Airwindows::TapeHackSource::nextNoiseState (s);
    return s;
}

TEST (TapeWarmer, DescriptionAndOversampling)
{
    Processor module;
    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_tapeWarmer");
    EXPECT_STREQ (module.getName(), "Tape Warmer");
    EXPECT_STREQ (module.getCategory(), "Saturation & Crunch");
    EXPECT_EQ (module.getNumParameters(), 3);
    EXPECT_EQ (module.getNumInputChannels(), 2);
    EXPECT_EQ (module.getNumOutputChannels(), 2);
    EXPECT_FALSE (module.hasSidechainInput());
    EXPECT_EQ (module.getLatencySamples(), 0);
    EXPECT_EQ (module.getTailLengthSeconds(), 0.0);

    EXPECT_TRUE (module.supportsOversampling());
    EXPECT_EQ (module.getNumOversamplingFactors(), 4);
    // Entry i + 1 belongs to factor index i. Indices 0 to 3 give 2, 4, 8 and 16, and the
    // out-of-range indices -1 and 4 both fall back to a factor of 1.
    const int expected[] { 1, 2, 4, 8, 16, 1 };
    for (int i = -1; i <= 4; ++i)
        EXPECT_EQ (module.getOversamplingFactor (i), expected[i + 1]) << i;

    auto info = std::make_unique<Quorvex::CppModuleParameterInfo>();
    // The order field is separate from the parameter index: output has index 1 but order 2, and
    // mix has index 2 but order 1.
    ASSERT_TRUE (module.getParameterInfo (1, info.get()));
    EXPECT_STREQ (info->paramId, "tapeWarmer/output");
    EXPECT_EQ (info->order, 2);
    EXPECT_STREQ (info->styleKey, "knobCenterFill");
    EXPECT_EQ (info->hasSkewCentre, 1);
    ASSERT_TRUE (module.getParameterInfo (2, info.get()));
    EXPECT_STREQ (info->paramId, "tapeWarmer/mix");
    EXPECT_EQ (info->order, 1);
    // Index 3 is one past the last parameter and must be refused.
    EXPECT_FALSE (module.getParameterInfo (3, info.get()));

    EXPECT_NE (Quorvex::CppFx::createModule ("qx_cppfx_tapeWarmer"), nullptr);
}

TEST (TapeWarmer, TransferTable)
{
    struct Case { Settings settings; std::vector<double> inputs; };

    // The values cover both signs and run from the nearly linear region far into saturation. None
    // is zero, since a silent sample is replaced by noise and would not follow reference.
    const std::vector<double> inputs { 0.001, -0.05, 0.3, -0.8, 1.0, 2.0, -2.305929007734908, 5.0, -40.0 };
    const Case cases[]
    {
        { { 0.0f, 0.0f, 100.0f },  inputs },
        { { 6.0f, 0.0f, 100.0f },  inputs },
        { { -24.0f, 24.0f, 100.0f }, inputs },
        { { 0.0f, 6.0f, 50.0f },   inputs },
        { { 12.0f, -3.0f, 25.0f }, inputs },
        { { 24.0f, 0.0f, 0.0f },   inputs },
    };

    for (const auto& c : cases)
    {
        auto module = makeWarmer (c.settings);
        ChannelBlock block (2, (int) c.inputs.size(), 0.0);
        block.data[0] = c.inputs;
        // The right channel carries the negated input, so one block checks both that the curve is
        // odd and that the channels do not mix.
        for (size_t i = 0; i < c.inputs.size(); ++i)
            block.data[1][i] = -c.inputs[i];

        module->process (block.channels(), 2, block.numSamples());

        for (size_t i = 0; i < c.inputs.size(); ++i)
        {
            const auto expected = reference (c.inputs[i], c.settings.input, c.settings.output, c.settings.mix);
            // The tolerance is absolute up to an expected size of 1 and relative above it. The row
            // with 24 dB of output gain reaches about 17, where a fixed 1e-12 would be needlessly
            // tight.
            EXPECT_NEAR (block.data[0][i], expected, 1e-12 * std::max (1.0, std::abs (expected)))
                << c.settings.input << " " << c.settings.output << " " << c.settings.mix << " x " << c.inputs[i];
            EXPECT_NEAR (block.data[1][i], -expected, 1e-12 * std::max (1.0, std::abs (expected)));
        }
    }

    // Mix 0 passes the signal exactly; 100 % at 0 dB saturates at the clamp value.
    auto dry = makeWarmer ({ 12.0f, 12.0f, 0.0f });
    // The right channel stays at 0.0 and is not compared, because silence turns into noise even at
    // mix 0. The 1.0e-20 on the left is not treated as silence and has to come back unchanged.
    ChannelBlock block (2, 3, 0.0);
    block.data[0] = { 0.123456789, -3.0, 1.0e-20 };
    dry->process (block.channels(), 2, 3);
    EXPECT_EQ (block.data[0], (std::vector<double> { 0.123456789, -3.0, 1.0e-20 }));

    auto wet = makeWarmer ({ 0.0f, 0.0f, 100.0f });
    // The final 0.0 only fills the block and is not checked, as it comes out as noise. 2.5 and
    // -100 are both past the clamp and so give the same size.
    block.data[0] = { 2.5, -100.0, 0.0 };
    wet->process (block.channels(), 2, 3);
    EXPECT_NEAR (block.data[0][0], 1.0774515, 1e-7);
    EXPECT_NEAR (block.data[0][1], -1.0774515, 1e-7);
}

TEST (TapeWarmer, OutputGainRaisesOnlyTheWetPart)
{
    // At 50 % with a tiny input (where the curve is the identity) the wet part scales
    // with the output gain and the dry part stays.
    const double x = 1.0e-4;
    // With w = 0.5 the plain module returns 0.5x + 0.5x = x. A gain of 6 dB is a factor of
    // 1.99526, so the louder one returns 0.5x + 0.99763x, about 1.49763e-4.
    auto plain = makeWarmer ({ 0.0f, 0.0f, 50.0f });
    auto louder = makeWarmer ({ 0.0f, 6.0f, 50.0f });
    ChannelBlock a (2, 1, x), b (2, 1, x);
    plain->process (a.channels(), 2, 1);
    louder->process (b.channels(), 2, 1);
    EXPECT_NEAR (a.data[0][0], x, 1e-12);
    EXPECT_NEAR (b.data[0][0], 0.5 * x + 0.5 * x * std::pow (10.0, 6.0 / 20.0), 1e-12);
}

TEST (TapeWarmer, SilenceBecomesTinyNoiseFromTheStageStates)
{
    // Running mix 0 as well shows that the noise takes the place of the silent input itself, and
    // so reaches the dry path too.
    for (const float mix : { 0.0f, 100.0f })
    {
        auto module = makeWarmer ({ 0.0f, 0.0f, mix });
        // Both states have to be read before process, which advances them.
        const auto left0 = module->getTapeStage().noiseStateLeft;
        const auto right0 = module->getTapeStage().noiseStateRight;

        ChannelBlock block (2, 100, 0.0);
        module->process (block.channels(), 2, 100);

        uint32_t sL = left0, sR = right0;
        for (size_t i = 0; i < 100; ++i)
        {
            EXPECT_NEAR (block.data[0][i], tapeHackCurve (sL * 1.18e-17), 1e-22);
            EXPECT_NEAR (block.data[1][i], tapeHackCurve (sR * 1.18e-17), 1e-22);
            // The largest 32-bit state gives 4294967295 x 1.18e-17 = 5.068e-8, just under this
            // limit.
            EXPECT_LT (std::abs (block.data[0][i]), 5.07e-8);
            EXPECT_NE (block.data[0][i], 0.0);
            // The state is used first and stepped afterwards, so sample 0 comes from the state
            // read before the block, and after 100 samples both states have moved exactly 100
            // steps.
            sL = advance (sL, 1);
            sR = advance (sR, 1);
        }

        EXPECT_EQ (module->getTapeStage().noiseStateLeft, sL);
        EXPECT_EQ (module->getTapeStage().noiseStateRight, sR);
    }
}

TEST (TapeWarmer, StageFollowsTheModuleAndRunsAlike)
{
    auto module = makeWarmer ({ 7.5f, -4.25f, 62.0f });
    // The stage takes its gains as scaled parameters, not in dB. 7.5 dB is a factor of 2.3714 and
    // is stored as 0.23714; -4.25 dB is 0.61306 and is stored as 0.66355 after the division by
    // 0.9239.
    EXPECT_NEAR (module->getStageParameter (0), std::pow (10.0, 7.5 / 20.0) / 10.0, 1e-15);
    EXPECT_NEAR (module->getStageParameter (1), std::pow (10.0, -4.25 / 20.0) / 0.9239, 1e-15);
    EXPECT_NEAR (module->getStageParameter (2), 0.62, 1e-15);
    EXPECT_EQ (module->getStageSampleRate(), 48000.0);

    // A copy of the stage, run through the port's own double path, gives the module's
    // output (within the float precision of the stage's parameters).
    auto stage = std::make_unique<Processor::TapeHack>();
    for (int i = 0; i < 3; ++i)
        stage->setParameter (i, (float) module->getStageParameter (i));

    ChannelBlock block (2, 256, 0.0);
    for (int i = 0; i < 256; ++i)
    {
        block.data[0][(size_t) i] = 0.6 * std::sin (0.02 * i);
        // Every seventh right sample is silent, which brings the noise into the comparison. That
        // noise is so small that it stays inside the 1e-6 tolerance even if the two stages hold
        // different states.
        block.data[1][(size_t) i] = (i % 7 == 0) ? 0.0 : 0.3 * std::cos (0.05 * i);
    }

    // The copy must be taken before either call, as both the stage and the module write over their
    // input.
    auto copy = block.data;
    double* copyChannels[] { copy[0].data(), copy[1].data() };
    stage->processDoubleReplacing (copyChannels, copyChannels, 256);
    module->process (block.channels(), 2, 256);

    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < 256; ++i)
            EXPECT_NEAR (block.data[c][i], copy[c][i], 1e-6) << c << " " << i;
}

TEST (TapeWarmer, ParameterChangesRampLinearlyOver20Ms)
{
    struct Case { double rate; int steps; };

    // 20 ms is rate x 0.02 steps, for example 48000 x 0.02 = 960. A rate of 0 must give the 882
    // steps of 44.1 kHz.
    for (const auto c : { Case { 44100.0, 882 }, Case { 48000.0, 960 }, Case { 192000.0, 3840 }, Case { 0.0, 882 } })
    {
        auto module = makeWarmer ({ 0.0f, 0.0f, 100.0f }, c.rate);
        EXPECT_EQ (module->getOutputGainRamp().getStepsPerRamp(), c.steps);

        // The change ramps from the moment it is set, across blocks.
        module->setParameter (outputIndex, 6.0f);
        module->setParameter (outputIndex, 6.0f);   // the same value starts nothing new
        const auto target = std::pow (10.0, 6.0 / 20.0);
        const auto x = 0.01;
        std::vector<double> out;

        // Rendering in blocks of 100 makes the ramp cross block borders. At 882 steps the loop
        // runs ten times and yields 1000 samples, enough for the last probe at 892.
        for (int done = 0; done < c.steps + 64; done += 100)
        {
            ChannelBlock block (2, 100, x);
            module->process (block.channels(), 2, 100);
            out.insert (out.end(), block.data[0].begin(), block.data[0].end());
        }

        for (const int n : { 0, c.steps / 2 - 1, c.steps - 2, c.steps - 1, c.steps + 10 })
        {
            // The ramp moves before the first sample is output, so sample n has n + 1 steps behind
            // it. With 960 steps, sample 479 sits exactly halfway at a gain of 1.49763, and sample
            // 959 is the first at the target.
            const auto gain = n >= c.steps - 1 ? target : 1.0 + (target - 1.0) * (n + 1) / c.steps;
            EXPECT_NEAR (out[(size_t) n], tapeHackCurve (x) * gain, 1e-12) << c.rate << " sample " << n;
        }

        EXPECT_FALSE (module->getOutputGainRamp().isRamping());
    }

    // A change before prepare, or before any processing after reset, does not ramp.
    Processor module;
    module.setParameter (mixIndex, 0.0f);
    EXPECT_EQ (module.getWetRamp().getCurrentValue(), 0.0);
    module.prepare (48000.0, 64);
    // This reset is what lets the next change jump. After prepare alone the change ramps, as the
    // loop above shows.
    module.reset();
    module.setParameter (mixIndex, 50.0f);
    EXPECT_FALSE (module.getWetRamp().isRamping());
    EXPECT_EQ (module.getWetRamp().getCurrentValue(), 0.5);
}

TEST (TapeWarmer, ResetRestartsTheSameNoise)
{
    // Returns 64 samples of noise from both channels. The reset comes first, so the result depends
    // only on the state that reset installs.
    const auto noiseAfterReset = [] (Processor& module)
    {
        module.reset();
        ChannelBlock block (2, 64, 0.0);
        module.process (block.channels(), 2, 64);
        return block.data;
    };

    // Two separate modules show that the starting states are the same for each instance, and
    // running the first one again shows that reset undoes the 64 steps already taken.
    Processor a, b;
    a.prepare (48000.0, 64);
    b.prepare (48000.0, 64);
    // With 12 dB stored, a stage that kept the setting must report 10^0.6 / 10 = 0.398 after the
    // reset.
    a.setParameter (inputIndex, 12.0f);
    b.setParameter (inputIndex, 12.0f);

    const auto first = noiseAfterReset (a);
    EXPECT_EQ (noiseAfterReset (b), first);
    EXPECT_EQ (noiseAfterReset (a), first);

    // The new stage keeps the stored settings and the rate.
    EXPECT_NEAR (const_cast<Processor::TapeHack&> (a.getTapeStage()).getParameter (0), (float) (std::pow (10.0, 0.6) / 10.0), 1e-7);
    EXPECT_EQ (a.getTapeStage().getSampleRate(), 48000.0);
    EXPECT_TRUE (a.isInitialised());
}

TEST (TapeWarmer, MonoAndNullRightChannelStillAdvanceBothNoiseStates)
{
    for (const int numChannels : { 1, 2 })
    {
        auto module = makeWarmer ({ 3.0f, 0.0f, 100.0f });
        const auto left0 = module->getTapeStage().noiseStateLeft;
        const auto right0 = module->getTapeStage().noiseStateRight;

        // The block has two channels even for the mono call, so the right data can be checked for
        // staying at 0.25. The input is not silent, which shows that the states step whether or
        // not the noise is used.
        ChannelBlock block (2, 50, 0.25);
        if (numChannels == 2)
            block.pointers[1] = nullptr;

        module->process (block.channels(), numChannels, 50);
        EXPECT_NEAR (block.data[0][10], reference (0.25, 3.0, 0.0, 100.0), 1e-12);
        EXPECT_EQ (block.data[1][10], 0.25);
        EXPECT_EQ (module->getTapeStage().noiseStateLeft, advance (left0, 50));
        EXPECT_EQ (module->getTapeStage().noiseStateRight, advance (right0, 50));
    }
}

TEST (TapeWarmer, ArgumentChecksAndUnpreparedStart)
{
    Processor module;
    ChannelBlock block (2, 16, 0.5);
    // Each of these three calls must return before the module prepares itself, which the check on
    // isInitialised proves.
    module.process (nullptr, 2, 16);
    module.process (block.channels(), 0, 16);
    module.process (block.channels(), 2, 0);
    EXPECT_FALSE (module.isInitialised());
    EXPECT_EQ (block.data[0][0], 0.5);

    // A null left pointer leaves the whole block alone, even the valid right channel, but comes
    // late enough that the module has already prepared itself.
    block.pointers[0] = nullptr;
    module.process (block.channels(), 2, 16);
    EXPECT_EQ (block.data[1][0], 0.5);
    EXPECT_TRUE (module.isInitialised());   // prepared itself at 44.1 kHz first
    EXPECT_EQ (module.getStageSampleRate(), 44100.0);

    // Indices outside 0 to 2 have to be tolerated. The stored values below are limited to the
    // range first seen at 24 dB and rounded to steps of 0.01, so 33.333 becomes 33.33.
    module.setParameter (3, 1.0f);
    module.setParameter (-1, 1.0f);
    module.setParameter (inputIndex, 30.0f);
    EXPECT_EQ (module.getStoredValue (inputIndex), 24.0);
    module.setParameter (mixIndex, 33.333f);
    EXPECT_NEAR (module.getStoredValue (mixIndex), 33.33, 1e-9);
}

TEST (TapeWarmer, FiniteAtEveryExtremeWithLoudInput)
{
    for (const double rate : { 44100.0, 96000.0, 192000.0, 768000.0 })
        for (const float input : { -24.0f, 24.0f })
            for (const float output : { -24.0f, 24.0f })
                for (const float mix : { 0.0f, 0.01f, 50.0f, 99.99f, 100.0f })
                {
                    // The extremes are set after prepare, so the run covers the ramps towards them
                    // as well as the settled state. Even at 768 kHz 20 ms is 15360 samples, less
                    // than the 40 x 512 = 20480 rendered.
                    auto module = makeWarmer ({ 0.0f, 0.0f, 100.0f }, rate);
                    module->setParameter (inputIndex, input);
                    module->setParameter (outputIndex, output);
                    module->setParameter (mixIndex, mix);

                    double largest = 0.0;
                    for (int b = 0; b < 40; ++b)
                    {
                        ChannelBlock block (2, 512, 0.0);
                        for (int i = 0; i < 512; ++i)
                        {
                            // The sign flips on each sample, and each third block is silent, so
                            // the left channel also switches between huge input and noise.
                            block.data[0][(size_t) i] = (i % 2 ? 1.0e6 : -1.0e6) * ((b % 3) == 2 ? 0.0 : 1.0);
                            block.data[1][(size_t) i] = 40.0 * std::sin (0.3 * i);
                        }

                        module->process (block.channels(), 2, 512);
                        for (const auto& channel : block.data)
                            for (const auto v : channel)
                            {
                                ASSERT_TRUE (std::isfinite (v)) << rate << " " << input << " " << output << " " << mix;
                                largest = std::max (largest, std::abs (v));
                            }
                    }

                    // Wet at most 1.08 x 15.85; the dry part at most the input.
                    EXPECT_LE (largest, 1.0e6 + 1.0775 * std::pow (10.0, 24.0 / 20.0) + 1e-6);
                }
}

TEST (TapeWarmer, ProcessIsRealtimeSafeAtRestAndWhileRamping)
{
    auto module = makeWarmer ({ 0.0f, 0.0f, 100.0f });
    // The block is built outside the guarded lambda because its vectors allocate. The setParameter
    // calls are inside, so they are held to the realtime rule too.
    ChannelBlock block (2, 256, 0.3);

    QeltaTest::expectRealtimeSafe ([&]
    {
        module->process (block.channels(), 2, 256);
        module->setParameter (inputIndex, 12.0f);
        module->setParameter (mixIndex, 40.0f);
        module->process (block.channels(), 2, 256);
        module->process (block.channels(), 1, 256);
    });
}
} // namespace

namespace
{
TEST (TapeWarmer, NoiseJumpEqualsSteppingOneAtATime)
{
    for (const uint32_t seed : { 1u, 2490677913u, 3448036410u, 0x80000000u, 0xffffffffu })
    {
        uint32_t stepped = seed;

        // The comparison comes before the step, so stepped holds exactly n steps and n = 0 checks
        // that an empty jump returns the seed. Going to 1100 covers each combination of the ten
        // lowest bits of n.
        for (uint32_t n = 0; n <= 1100; ++n)
        {
            ASSERT_EQ (advanceNoiseState (seed, n), stepped) << seed << " " << n;
            stepped = Quorvex::Airwindows::TapeHackSource::nextNoiseState (stepped);
        }
    }

    // Zero is a fixed point of the generator, so no jump may leave it.
    EXPECT_EQ (advanceNoiseState (0u, 12345u), 0u);
    EXPECT_EQ (advanceNoiseState (77u, 100000u), advance (advance (77u, 60000), 40000));

    // The generator's period is 2^32 - 1: a jump by it, which uses every power's table,
    // comes back to the start, and so does a jump by 2^31 done twice and then one step more.
    for (const uint32_t seed : { 1u, 2490677913u, 0xffffffffu })
    {
        EXPECT_EQ (advanceNoiseState (seed, 0xffffffffu), seed);
        // Two jumps of 2^31 make 2^32 steps, one more than the period, which leaves a single step.
        EXPECT_EQ (advanceNoiseState (advanceNoiseState (seed, 0x80000000u), 0x80000000u), advance (seed, 1));
    }
}
} // namespace
