/*
 * Checks the gain module's decibel law, parameter handling, ramping, in-place scaling and
 * real-time behaviour. Most tests set parameter 0 in decibels, run sample blocks through process
 * and compare the result with gainFactorForDecibels or a value worked out by hand. Call order
 * matters: prepare followed by setParameter makes the next block ramp from the old factor, while a
 * processor that was never prepared, or was just reset, starts straight at the target. Tests that
 * want plain scaling therefore skip prepare.
 */
#include "modules/dynamics/gain/Gain.h"
#include "support/ModuleTestSupport.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using Quorvex::CppFx::Gain::Processor;
using Quorvex::CppFx::Gain::gainFactorForDecibels;

/** A block of constant samples, with the channel array the module takes. */
using Block = QeltaTest::ChannelBlock;

/** Runs blocks of ones through the module and returns the left channel, concatenated. */
std::vector<double> processOnes (Processor& gain, std::initializer_list<int> blockSizes)
{
    std::vector<double> out;

    for (auto size : blockSizes)
    {
        // A fresh block for each size keeps the input at one, because process overwrites its
        // buffers. Each output sample is then the gain factor itself, and ramp state carries over
        // only inside the processor.
        Block block (2, size);
        gain.process (block.channels(), 2, size);
        out.insert (out.end(), block.data[0].begin(), block.data[0].end());
        // An EXPECT check is needed here, since GoogleTest's ASSERT macros cannot be used in a
        // function that returns a value.
        EXPECT_EQ (block.data[0], block.data[1]);
    }

    return out;
}

/** Number of samples until the output first equals the target exactly. */
int rampLength (const std::vector<double>& out, double target)
{
    // Exact comparison works because the ramp lands on the target itself, not on an accumulated
    // approximation. The result is a zero-based index, so a 480-step ramp gives 479; -1 means the
    // target was never reached.
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] == target)
            return (int) i;

    return -1;
}

//==============================================================================
TEST (Gain, GainLawIsDecibelsAboveTheFloorAndSilenceAtIt)
{
    struct Case { double dB, factor; };

    for (const auto c : { Case { 0.0, 1.0 }, Case { -6.0, std::pow (10.0, -0.3) }, Case { 24.0, std::pow (10.0, 1.2) },
                          Case { -69.99, std::pow (10.0, -3.4995) }, Case { -70.0, 0.0 }, Case { -80.0, 0.0 } })
        EXPECT_NEAR (gainFactorForDecibels (c.dB), c.factor, c.factor * 1e-12) << c.dB << " dB";
}

TEST (Gain, SetParameterClampsAndSnapsToHundredthsOfADecibel)
{
    struct Case { float value; double stored; };

    for (const auto c : { Case { 3.14159f, 3.14 }, Case { 30.0f, 24.0 }, Case { -80.0f, -70.0 }, Case { -69.99f, -69.99 },
                          Case { -6.004f, -6.0 }, Case { -6.006f, -6.01 }, Case { 23.996f, 24.0 } })
    {
        Processor gain;
        gain.setParameter (0, c.value);
        // The tolerance is far tighter than float precision near 70, so -69.99f passes only if the
        // snapped value is held as a double.
        EXPECT_NEAR (gain.getGainDb(), c.stored, 1e-9) << c.value;
    }
}

TEST (Gain, OtherParameterIndicesAreIgnored)
{
    Processor gain;
    gain.setParameter (1, -6.0f);
    gain.setParameter (-1, -6.0f);
    EXPECT_EQ (gain.getGainDb(), 0.0);
}

TEST (Gain, TooltipsCoverTheEnableSwitchAndTheGain)
{
    Processor gain;
    ASSERT_EQ (gain.getNumParameterDescriptions(), 2);

    Quorvex::CppModuleParameterDescription description;
    ASSERT_TRUE (gain.getParameterDescription (0, &description));
    EXPECT_STREQ (description.paramId, "device/enabled");
    EXPECT_STREQ (description.description, "Enables or disables the entire plugin device.");
    // Description indices are offset from setParameter indices: the gain is description 1 but
    // parameter 0, because the device switch comes first.
    ASSERT_TRUE (gain.getParameterDescription (1, &description));
    EXPECT_STREQ (description.paramId, "gain/gain");
    EXPECT_STREQ (description.displayName, "Gain");
}

//==============================================================================
TEST (Gain, ChangeRampsLinearlyInTheFactorAcrossBlocks)
{
    Processor gain;
    gain.prepare (48000.0, 512);
    gain.setParameter (0, -6.0f);

    // At 48 kHz the ramp takes 480 samples, so it spans all three blocks and ends at index 179 of
    // the last one.
    const auto out = processOnes (gain, { 100, 200, 300 });
    const auto target = gainFactorForDecibels (-6.0);

    // The first sample has already moved one step, hence i + 1. Index 479 would be step 480, which
    // must equal the target exactly and is checked by the next loop.
    for (int i = 0; i < 479; ++i)
        ASSERT_NEAR (out[(size_t) i], 1.0 + (i + 1) * (target - 1.0) / 480.0, 1e-12) << i;

    for (size_t i = 479; i < out.size(); ++i)
        ASSERT_EQ (out[i], target) << i;
}

TEST (Gain, RampLengthIsTenMillisecondsOfTheRate)
{
    struct Case { double rate; int steps; };

    // Zero and negative rates fall back to 44.1 kHz, giving 441 steps. At 50 Hz ten milliseconds
    // is half a sample, so the target must appear at index 0; std::max stops the expected index
    // from becoming -1.
    for (const auto c : { Case { 44100.0, 441 }, Case { 48000.0, 480 }, Case { 0.0, 441 }, Case { -1.0, 441 }, Case { 50.0, 0 } })
    {
        Processor gain;
        gain.prepare (c.rate, 1024);
        gain.setParameter (0, -12.0f);

        const auto out = processOnes (gain, { 1024 });
        EXPECT_EQ (rampLength (out, gainFactorForDecibels (-12.0)), std::max (c.steps - 1, 0)) << c.rate;
    }
}

TEST (Gain, ChangeDuringARampRestartsFromThePresentValue)
{
    Processor gain;
    gain.prepare (44100.0, 512);
    gain.setParameter (0, -20.0f);
    // After 100 of 441 steps from 1.0 towards 0.1, the factor is about 0.796. The new ramp starts
    // there and takes a full 441 steps, not the 341 left over.
    const auto first = processOnes (gain, { 100 });

    gain.setParameter (0, 6.0f);
    const auto second = processOnes (gain, { 441 });
    const auto target = gainFactorForDecibels (6.0);

    EXPECT_NEAR (second[0], first.back() + (target - first.back()) / 441.0, 1e-12);
    EXPECT_LT (second[439], target);
    EXPECT_EQ (second[440], target);
}

TEST (Gain, FirstProcessAndProcessAfterResetStartAtThePresentValue)
{
    const auto target = gainFactorForDecibels (-6.0);

    Processor unprepared;
    unprepared.setParameter (0, -6.0f);
    EXPECT_EQ (processOnes (unprepared, { 64 }), std::vector<double> (64, target));

    Processor prepared;
    prepared.prepare (48000.0, 64);
    prepared.setParameter (0, -6.0f);
    // Without this reset the block would ramp from 1.0, as prepare alone does not make a later
    // change jump.
    prepared.reset();
    EXPECT_EQ (processOnes (prepared, { 64 }), std::vector<double> (64, target));

    // After the jump, changes ramp again, at the 44.1 kHz an unprepared module assumes.
    unprepared.setParameter (0, 0.0f);
    EXPECT_EQ (rampLength (processOnes (unprepared, { 512 }), 1.0), 440);
}

TEST (Gain, FloorOutputsExactSilence)
{
    Processor gain;
    gain.setParameter (0, -70.0f);

    Block block (2, 32, 0.8);
    gain.process (block.channels(), 2, 32);

    for (const auto& channel : block.data)
        for (auto sample : channel)
            ASSERT_EQ (sample, 0.0);

    gain.setParameter (0, -69.99f);
    // The reset makes the new gain apply at once; otherwise the eight samples would only cover the
    // start of a ramp up from silence.
    gain.reset();
    Block quiet (1, 8, 1.0);
    gain.process (quiet.channels(), 1, 8);
    EXPECT_NEAR (quiet.data[0][7], std::pow (10.0, -3.4995), 1e-15);
}

//==============================================================================
TEST (Gain, ScalesStereoInPlace)
{
    Processor gain;
    gain.setParameter (0, 6.0f);

    Block block (2, 16);
    for (int i = 0; i < 16; ++i)
    {
        block.data[0][(size_t) i] = 0.01 * i;
        block.data[1][(size_t) i] = -0.02 * i;
    }

    gain.process (block.channels(), 2, 16);
    const auto factor = gainFactorForDecibels (6.0);

    for (int i = 0; i < 16; ++i)
    {
        // Exact equality holds because the expected value does the same double multiplication,
        // input times factor, in the same order.
        EXPECT_EQ (block.data[0][(size_t) i], 0.01 * i * factor);
        EXPECT_EQ (block.data[1][(size_t) i], -0.02 * i * factor);
    }
}

TEST (Gain, ScalesEveryChannelAndSkipsNullEntries)
{
    Processor gain;
    gain.prepare (44100.0, 512);
    gain.setParameter (0, -6.0f);

    // The 441-step ramp finishes inside the 512-sample block, leaving the 64-sample block at a
    // constant factor. Matching channels 0 and 2 show that both get the same ramp, unaffected by
    // the null entry between them.
    for (int blockSize : { 512, 64 })   // ramping, then steady
    {
        Block block (3, blockSize);
        block.pointers[1] = nullptr;
        gain.process (block.channels(), 3, blockSize);

        EXPECT_EQ (block.data[0], block.data[2]) << blockSize;
        EXPECT_NE (block.data[0].back(), 1.0) << blockSize;
        EXPECT_EQ (block.data[1], std::vector<double> ((size_t) blockSize, 1.0)) << blockSize;
    }

    Block mono (1, 8);
    gain.process (mono.channels(), 1, 8);
    EXPECT_EQ (mono.data[0].back(), gainFactorForDecibels (-6.0));
}

TEST (Gain, BadArgumentsLeaveTheBufferUntouched)
{
    struct Case { bool nullArray; int numChannels, numSamples; };

    for (const auto c : { Case { true, 2, 16 }, Case { false, 0, 16 }, Case { false, -1, 16 },
                          Case { false, 2, 0 }, Case { false, 2, -4 } })
    {
        Processor gain;
        // The gain would apply from the first sample of an unprepared processor, so any sample
        // wrongly processed would differ from 0.5.
        gain.setParameter (0, -6.0f);
        Block block (2, 16, 0.5);

        gain.process (c.nullArray ? nullptr : block.channels(), c.numChannels, c.numSamples);

        EXPECT_EQ (block.data[0], std::vector<double> (16, 0.5)) << c.numChannels << " x " << c.numSamples;
        EXPECT_EQ (block.data[1], std::vector<double> (16, 0.5)) << c.numChannels << " x " << c.numSamples;
    }
}

TEST (Gain, ParameterChangesAndProcessingAreRealtimeSafe)
{
    Processor gain;
    gain.prepare (48000.0, 256);
    // The block is built outside the guarded lambda, as its buffers allocate memory.
    Block block (2, 256);

    QeltaTest::expectRealtimeSafe ([&]
    {
        gain.setParameter (0, -3.0f);
        gain.process (block.channels(), 2, 256);   // ramping
        // The 480-step ramp has 224 steps left after the first 256-sample block, so this call
        // covers both the ramp's end and the switch to a constant factor.
        gain.process (block.channels(), 2, 256);   // ramp ends
        gain.process (block.channels(), 2, 256);   // steady
        gain.reset();
        gain.process (block.channels(), 2, 256);   // re-initialises
    }, "gain processing");
}

} // namespace
