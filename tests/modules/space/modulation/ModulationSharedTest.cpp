/*
 * Tests the building blocks the modulation modules share: control ramps, equal-power mix gains,
 * host tempo and position, beat-synced phase and phase wrapping. Many checks compare exactly,
 * because the edge cases turn on single bits, such as a phase that must not round up to 1.0. Host
 * values that are unflagged or not finite have to fall back to fixed defaults.
 */
#include "modules/space/modulation/ModulationShared.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace Quorvex::CppFx::Modulation;
using Quorvex::CppModuleTimeInfo;

TEST (ModulationShared, ControlRampLengthIsNotRoundedAndReadsTheValueBeforeTheStep)
{
    struct Case { double rate; int reads; };   // reads until the target is returned

    // A ramp lasts 10 ms. At 22050 Hz that is 220.5 steps: after 220 the value is still short of
    // 1, so the 221st read makes the step that lands on the target. At 50 Hz half a step would be
    // left, and one read is the minimum.
    for (const auto c : { Case { 44100.0, 441 }, Case { 22050.0, 221 }, Case { 48000.0, 480 }, Case { 50.0, 1 } })
    {
        Quorvex::Dsp::LinearSegment ramp;
        ramp.start (1.0, controlRampSteps (c.rate));

        EXPECT_EQ (ramp.take(), 0.0) << c.rate;   // the value before the first step
        int reads = 1;

        while (ramp.isMoving())
        {
            const auto v = ramp.take();
            EXPECT_LE (v, 1.0);
            ++reads;
        }

        EXPECT_EQ (reads, c.reads) << c.rate;
        EXPECT_EQ (ramp.take(), 1.0);
        // The last step lands on the target itself, with no remainder from adding up increments.
        EXPECT_EQ (ramp.current, 1.0);
    }
}

TEST (ModulationShared, ControlRampRestartsFromWhereItIs)
{
    Quorvex::Dsp::LinearSegment ramp;
    // 441 over 441 steps is 1 per read, so after 100 reads the ramp stands at 100 although the
    // last value returned was 99.
    ramp.start (441.0, controlRampSteps (44100.0));

    for (int i = 0; i < 100; ++i)
        ramp.take();

    ramp.start (0.0, controlRampSteps (44100.0));   // from 100 back to 0 over a full 441 steps
    EXPECT_DOUBLE_EQ (ramp.take(), 100.0);
    // A restart keeps the duration, not the slope: each step is now 100 / 441, about 0.227.
    EXPECT_NEAR (ramp.take(), 100.0 - 100.0 / 441.0, 1e-12);
}

TEST (ModulationShared, EqualPowerGains)
{
    const auto none = equalPowerGains (0.0);
    EXPECT_EQ (none.dry, 1.0);
    // The size of cos(pi / 2) in doubles, so a mix of 0 still lets a trace of the wet signal
    // through.
    EXPECT_NEAR (none.wet, 6.123e-17, 1e-19);      // not exactly 0

    const auto full = equalPowerGains (1.0);
    EXPECT_EQ (full.wet, 1.0);
    EXPECT_NEAR (full.dry, 0.0, 1e-16);

    const auto half = equalPowerGains (0.5);
    EXPECT_NEAR (half.dry * half.dry + half.wet * half.wet, 1.0, 1e-12);

    // Below the range the wet gain is exactly 0, unlike at 0.0 itself.
    EXPECT_EQ (equalPowerGains (-0.5).wet, 0.0);
    EXPECT_EQ (equalPowerGains (-0.5).dry, 1.0);
    EXPECT_EQ (equalPowerGains (2.0).wet, 1.0);
}

TEST (ModulationShared, TempoAndPositionOfTheHost)
{
    CppModuleTimeInfo position;
    position.bpm = 90.0;
    EXPECT_EQ (tempoOf (position), 120.0);         // no bpm flag

    position.flags = CppModuleTimeInfo::hasBpmFlag;

    // A flagged tempo is held to 1 to 999 bpm, while NaN, which has no nearest limit, gives the
    // default of 120.
    for (const auto& [bpm, expected] : { std::pair { 90.0, 90.0 }, { 0.5, 1.0 }, { 5000.0, 999.0 }, { -3.0, 1.0 },
                                        { std::numeric_limits<double>::quiet_NaN(), 120.0 } })
    {
        position.bpm = bpm;
        EXPECT_EQ (tempoOf (position), expected) << bpm;
    }

    position.ppqPosition = 7.25;
    EXPECT_EQ (ppqOf (position), 0.0);             // no ppq flag
    position.flags |= CppModuleTimeInfo::hasPpqPositionFlag;
    EXPECT_EQ (ppqOf (position), 7.25);
    position.ppqPosition = std::numeric_limits<double>::infinity();
    EXPECT_EQ (ppqOf (position), 0.0);
}

TEST (ModulationShared, BeatValuesAndSyncedPhase)
{
    const double multipliers[] { 8.0, 4.0, 2.0, 1.0, 0.5, 0.25 };

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (beatMultiplier (i), multipliers[i]);

    EXPECT_EQ (beatMultiplier (-3.0), 8.0);
    EXPECT_EQ (beatMultiplier (9.0), 0.25);
    // Fractions round to the nearest index: 2.6 reads entry 3.
    EXPECT_EQ (beatMultiplier (2.6), 1.0);
    EXPECT_DOUBLE_EQ (syncedFrequency (120.0, 3.0), 2.0);     // quarter notes at 120 bpm
    EXPECT_DOUBLE_EQ (syncedPhase (5.75, 1.0), 0.75);
    // 5.75 quarter notes at 0.25 cycles each are 1.4375 cycles, of which the fraction is kept.
    EXPECT_DOUBLE_EQ (syncedPhase (5.75, 0.25), 0.4375);
    EXPECT_DOUBLE_EQ (syncedPhase (-0.25, 1.0), 0.75);          // pre-roll
    // -1e-20 minus its floor of -1 rounds to exactly 1.0, which has to come back as 0.
    EXPECT_EQ (wrapPhase (-1e-20), 0.0);                         // never 1.0
}

TEST (ModulationShared, ALockedLfoTakesTheHostsPhaseOnlyWhereItsOwnHasLeftIt)
{
    // Its running phase while the host's position puts it there (up to what adding up
    // sample by sample rounds to), the host's where the two part.
    struct Case { const char* what; double running, host, expected; };

    // Distance is measured around the cycle: across the wrap the phases differ by 1.1e-10, not by
    // almost 1. One sample at 1 Hz and 48 kHz is about 2.1e-5, which already counts as a jump.
    const Case cases[] {
        { "the same",                      0.25,           0.25,                0.25 },
        { "rounded apart",                 0.25,           0.25 + 3.0e-15,      0.25 },
        { "across the wrap",               0.9999999999,   1.0e-11,             0.9999999999 },
        { "a jump of one sample",          0.25,           0.25 + 1.0 / 48000.0, 0.25 + 1.0 / 48000.0 },
        { "a loop back to the start",      0.75,           0.0,                 0.0 },
        { "the first block",               0.0,            0.6,                 0.6 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (followHostPhase (c.running, c.host), c.expected) << c.what;
}

TEST (ModulationShared, WrapPhaseGivesTheFractionalPartToTheBitOnEitherPath)
{
    // Phases below two cycles take a shortcut; it must give what phase - floor(phase)
    // gives, down to the sign of a zero.
    const auto general = [] (double phase)
    {
        const auto wrapped = phase - std::floor (phase);
        // The comparison also turns NaN into 0, and with it infinity, since infinity minus
        // infinity is NaN.
        return wrapped < 1.0 ? wrapped : 0.0;
    };

    const double phases[] { -0.0, 0.0, 1.0e-300, 0.25, std::nextafter (1.0, 0.0), 1.0, 1.0 + 1.0e-16 * 3.0, 1.75,
                            std::nextafter (2.0, 0.0), 2.0, 2.5, -1.0e-20, -0.25, -1.5, 1.0e9 + 0.3,
                            std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() };

    for (const auto phase : phases)
    {
        const auto expected = general (phase);
        const auto wrapped = wrapPhase (phase);
        EXPECT_EQ (wrapped, expected) << phase;
        // EXPECT_EQ takes -0.0 and 0.0 as equal, so the sign needs its own check: the general form
        // turns -0.0 into 0.0, while a shortcut that returned the phase as it came would keep the
        // minus.
        EXPECT_EQ (std::signbit (wrapped), std::signbit (expected)) << phase;
    }
}

} // namespace
