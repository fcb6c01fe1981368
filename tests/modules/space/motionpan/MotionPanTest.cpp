/*
 * Checks a two-channel panner whose LFO drives the left and right gains, from its shape and range
 * functions up to whole rendered blocks. Several tests feed ones through runOnes, so that each
 * output sample is the gain itself, while hostAt builds the transport data handed to the module.
 * The LFO phase follows the host's position, stands still, or runs free in Hz, and it carries over
 * between the blocks of one Processor. Tests that need a known starting phase therefore build
 * their own module.
 */
#include "modules/space/motionpan/MotionPan.h"
#include "modules/space/modulation/ModulationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
using namespace Quorvex::CppFx::MotionPan;
using Quorvex::CppModuleTimeInfo;
using QeltaTest::ChannelBlock;

constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

// Without hasPpq only the flag is dropped and the ppq value stays in the struct. A module that
// read it without looking at the flag would start 9.3 quarters at phase 0.3 instead of 0.
CppModuleTimeInfo hostAt (double ppq, bool playing, double bpm = 120.0, bool hasPpq = true)
{
    CppModuleTimeInfo position;
    position.flags = CppModuleTimeInfo::hasBpmFlag | (hasPpq ? (uint64_t) CppModuleTimeInfo::hasPpqPositionFlag : (uint64_t) 0);
    position.bpm = bpm;
    position.ppqPosition = ppq;
    position.isPlaying = playing ? 1 : 0;
    return position;
}

/** Gains of one block of ones. */
struct Gains { std::vector<double> left, right; };

// The module works in place, so after the call the block's own buffers hold the gains.
Gains runOnes (Processor& module, int n, const CppModuleTimeInfo* position)
{
    ChannelBlock block (2, n, 1.0);
    module.processWithPosition (block.channels(), 2, n, position);
    return { block.data[0], block.data[1] };
}

TEST (MotionPan, ShapesAndGainRange)
{
    struct Case { int type; double p, expected; };

    // Type 0 is a sine centred on 0.5 and type 1 a triangle with its peak at phase 0.5. At a
    // quarter cycle type 2 gives 1 - p = 0.75 and type 3 gives p = 0.25; the unknown type 7 gives
    // the same value as type 3.
    for (const auto c : { Case { 0, 0.0, 0.5 }, Case { 0, 0.25, 1.0 }, Case { 0, 0.75, 0.0 },
                          Case { 1, 0.25, 0.5 }, Case { 1, 0.5, 1.0 }, Case { 1, 0.75, 0.5 },
                          Case { 2, 0.25, 0.75 }, Case { 3, 0.25, 0.25 }, Case { 7, 0.25, 0.25 } })
        EXPECT_NEAR (lfoShape (c.type, c.p), c.expected, 1e-15) << c.type << " " << c.p;

    // The floor is the lowest gain the LFO reaches: 30 % gives 1 - 0.3 = 0.7. A negative amount
    // counts as 0, which leaves the gain at 1.
    EXPECT_EQ (gainRangeForAmount (0.0).floor, 1.0);
    EXPECT_EQ (gainRangeForAmount (0.0).depth, 0.0);
    EXPECT_EQ (gainRangeForAmount (30.0).floor, 0.7);
    EXPECT_EQ (gainRangeForAmount (-5.0).floor, 1.0);
}

TEST (MotionPan, ALockedLfoRendersTheSameWhereverTheHostsBlocksStart)
{
    // At its fastest note: a phase re-read at every block would round differently at each
    // block size, and a bounce would depend on it.
    QeltaTest::Modulation::expectTheSameWhereverTheHostsBlocksStart (rate, [] {
        auto module = std::make_unique<Processor>();
        module->prepare (rate, 1024);
        module->setParameter (lfoSyncIndex, 1.0f);
        module->setParameter (lfoBeatsIndex, 0.0f);
        module->setParameter (amountIndex, 80.0f);
        return module;
    });
}

TEST (MotionPan, LfoPhaseFollowsTheHostPosition)
{
    // One block of 480 samples (10 ms) at 48 kHz; the phase at its end.
    struct Case
    {
        const char* what;
        float sync, beats, hz;
        CppModuleTimeInfo position;
        double startPhase;   // the phase kept from a first block of the same kind
        double expectedEnd;
    };

    // When synced and playing, the end phase is the fraction of ppq divided by the note length,
    // plus what 10 ms adds. At 120 bpm a block is 0.02 quarters, so ppq 2.25 ends at 0.25 + 0.02.
    // Sixteenths at 90 bpm cover 0.015 / 0.25 = 0.06 of a cycle, and ppq 1.0 is exactly four of
    // them, so they start from 0. In Hz mode the block adds hz * 0.01.
    const Case cases[]
    {
        { "quarter notes at 120, playing",   1.0f, 3.0f, 0.0f, hostAt (2.25, true),           0.0, 0.25 + 0.02 },
        { "sixteenths at 90, playing",       1.0f, 1.0f, 0.0f, hostAt (1.0, true, 90.0),      0.0, 0.06 },
        { "whole notes, loop back to 0",     1.0f, 5.0f, 0.0f, hostAt (0.0, true),            0.0, 0.005 },
        { "tempo clamped to 999",            1.0f, 3.0f, 0.0f, hostAt (0.0, true, 4000.0),    0.0, 999.0 / 60.0 * 0.01 },
        { "no bpm flag: 120",                1.0f, 3.0f, 0.0f, [] { auto p = hostAt (0.0, true); p.flags = 0; return p; }(), 0.0, 0.02 },
        { "stopped: held at 0",              1.0f, 3.0f, 0.0f, hostAt (2.4, false),           0.0, 0.0 },
        { "no ppq while playing: from 0",    1.0f, 3.0f, 0.0f, hostAt (9.3, true, 120.0, false), 0.0, 0.02 },
        { "Hz ignores the transport",        0.0f, 3.0f, 15.0f, hostAt (2.4, false),          0.0, 0.15 },
        { "Hz continues across blocks",      0.0f, 3.0f, 25.0f, hostAt (0.0, true),           0.25, 0.5 },
    };

    for (const auto& c : cases)
    {
        // A new module for each case starts the phase at 0, so no case inherits the phase of the
        // one before.
        Processor module;
        module.prepare (rate, 480);
        module.setParameter (lfoSyncIndex, c.sync);
        module.setParameter (lfoBeatsIndex, c.beats);
        module.setParameter (lfoHzIndex, c.hz);

        if (c.startPhase > 0.0)
        {
            // Reach the start phase in Hz mode first: 25 Hz for 480 samples = a quarter cycle.
            runOnes (module, 480, &c.position);
            // An assertion, because the end phase below means nothing if the first block did not
            // stop at a quarter cycle.
            ASSERT_NEAR (module.getLfoPhase(), c.startPhase, 1e-9);
        }

        runOnes (module, 480, &c.position);
        EXPECT_NEAR (module.getLfoPhase(), c.expectedEnd, 1e-9) << c.what;
    }
}

TEST (MotionPan, StoppedTransportHoldsBothGainsAtHalf)
{
    // The default settings are synced: without a playing host the LFO stands at phase 0,
    // where the sine of both channels (offset 180) is at its middle.
    Processor module;
    module.prepare (rate, 64);

    const auto stopped = hostAt (4.5, false);

    // The cast gives both elements one type, which the braced list needs for its element type to
    // be deduced. Both positions run on the same module, so the phase must also hold from one
    // block to the next.
    for (const auto* position : { (const CppModuleTimeInfo*) nullptr, &stopped })
    {
        const auto gains = runOnes (module, 64, position);

        for (int i = 0; i < 64; ++i)
        {
            EXPECT_NEAR (gains.left[(size_t) i], 0.5, 1e-15);
            EXPECT_NEAR (gains.right[(size_t) i], 0.5, 1e-15);
        }
    }

    ChannelBlock block (2, 64, 1.0);
    module.process (block.channels(), 2, 64);
    EXPECT_NEAR (block.data[0][10], 0.5, 1e-15);
}

TEST (MotionPan, SineMovesTheSidesInOppositeDirections)
{
    Processor module;
    module.prepare (rate, 480);
    module.setParameter (lfoSyncIndex, 0.0f);
    module.setParameter (lfoHzIndex, 25.0f);

    // At 25 Hz one cycle is 48000 / 25 = 1920 samples, rendered here in a single call four times
    // as long as the 480 passed to prepare. Hz mode needs no host position.
    const auto gains = runOnes (module, 1920, nullptr);

    for (int i = 0; i < 1920; i += 37)
    {
        const auto p = (double) i * 25.0 / rate;
        // Sample i uses the phase before it advances, so the first gain is 0.5. The right side
        // follows the LFO phase itself and the left runs half a cycle away, which makes the sines
        // cancel and the two gains add up to 1.
        EXPECT_NEAR (gains.right[(size_t) i], 0.5 + 0.5 * std::sin (2.0 * pi * p), 1e-9) << i;
        EXPECT_NEAR (gains.left[(size_t) i] + gains.right[(size_t) i], 1.0, 1e-9) << i;
    }
}

TEST (MotionPan, AmountZeroIsExactAndChangesApplyAtTheNextBlock)
{
    Processor module;
    module.prepare (rate, 64);
    module.setParameter (lfoSyncIndex, 0.0f);
    module.setParameter (amountIndex, 0.0f);

    QeltaTest::Modulation::Noise noise;
    ChannelBlock block (2, 64, 0.0);
    for (auto& channel : block.data)
        for (auto& x : channel)
            x = noise.next();

    // Processing overwrites the block, so the noise is copied first. The comparison is exact
    // because a gain of 1 must not change a single bit.
    const auto input = block.data;
    module.process (block.channels(), 2, 64);
    EXPECT_EQ (block.data, input);

    // The LFO kept running through the silent-effect block above, 64 samples at 15 Hz, so the next
    // gain starts at phase 0.02. A smoothed change of amount would begin near the old gain of 1
    // instead.
    module.setParameter (amountIndex, 100.0f);
    module.setParameter (lfoTypeIndex, 3.0f);   // rising ramp: right gain = phase
    const auto gains = runOnes (module, 64, nullptr);
    EXPECT_NEAR (gains.right[0], 64.0 * 15.0 / rate, 1e-12);   // no ramp from the old amount
}

TEST (MotionPan, MonoCallUsesTheOffsetLfoOnChannelZero)
{
    Processor module;
    module.prepare (rate, 64);
    module.setParameter (lfoTypeIndex, 3.0f);     // rising ramp
    module.setParameter (phaseIndex, 90.0f);       // left at phase 0.25 while stopped

    // A missing right side can come as a channel count of 1 or as a null second pointer. Both must
    // give 0.25 on the left, where the phase without its offset would give 0, and leave the second
    // buffer at ones.
    for (const int numChannels : { 1, 2 })
    {
        ChannelBlock block (2, 8, 1.0);
        if (numChannels == 2)
            block.pointers[1] = nullptr;

        module.process (block.channels(), numChannels, 8);
        EXPECT_NEAR (block.data[0][3], 0.25, 1e-15);
        EXPECT_EQ (block.data[1][3], 1.0);
    }
}

TEST (MotionPan, DescriptionArgumentsAndRealtimeSafety)
{
    Processor module;
    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_motionPan");
    EXPECT_EQ (module.getNumParameters(), 6);
    EXPECT_EQ (QeltaTest::Modulation::linkedLists (module, lfoSyncIndex),
               (std::vector<std::string> { "motionPan/time/lfoHz", "motionPan/time/lfoBeats" }));
    EXPECT_TRUE (QeltaTest::Modulation::linkedLists (module, phaseIndex).empty());

    // Values are rounded and clamped when they are stored, so readers get 12.35 for 12.345 and 360
    // for 400.
    module.setParameter (lfoHzIndex, 12.345f);
    EXPECT_DOUBLE_EQ (module.getStoredValue (lfoHzIndex), 12.35);
    module.setParameter (phaseIndex, 400.0f);
    EXPECT_EQ (module.getStoredValue (phaseIndex), 360.0);

    QeltaTest::Modulation::expectArgumentChecks (module);
    QeltaTest::Modulation::expectRealtimeSafeProcessing<Processor> ({ { lfoSyncIndex, 0.0f }, { lfoHzIndex, 30.0f } });

    // Both gains stay between 0 and 1, so the module can only attenuate, whatever the sample rate.
    for (const auto r : QeltaTest::Modulation::testRates)
    {
        Processor extreme;
        extreme.prepare (r, 128);
        extreme.setParameter (lfoSyncIndex, 0.0f);
        extreme.setParameter (lfoHzIndex, 30.0f);
        EXPECT_LE (QeltaTest::Modulation::largestOutput (extreme, r, 0.05), 1.0) << r;
    }
}
} // namespace
