#include "modules/dsp/LoudnessMatch.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Quorvex::Dsp::LoudnessMatch;

constexpr double rate = 48000.0;

/** A stretch of a take: the reference (a 1 kHz tone at `referenceDb`, or silence) and what
    a chain makes of it (the same tone `chainDb` louder). */
struct Stretch
{
    double seconds, referenceDb, chainDb;
    bool silent = false;
};

Stretch pause (double seconds) { return { seconds, 0.0, 0.0, true }; }

/** Plays the stretches through a fresh match and returns, for each, how loud the matched
    signal came out against the reference over the stretch after its first `settleSeconds`
    (dB; 0 for a silent stretch). */
std::vector<double> play (const std::vector<Stretch>& stretches, double settleSeconds)
{
    LoudnessMatch match;
    match.prepare (rate, {});
    std::vector<double> result;
    long position = 0;

    for (const auto& s : stretches)
    {
        const auto length = (long) (s.seconds * rate), settle = (long) (settleSeconds * rate);
        const auto reference = s.silent ? 0.0 : std::pow (10.0, s.referenceDb / 20.0);
        const auto chain = std::pow (10.0, s.chainDb / 20.0);
        double out = 0.0, in = 0.0;

        for (long i = 0; i < length; ++i, ++position)
        {
            const auto x = reference * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) position / rate);
            const auto y = match.nextGain (x, x, chain * x, chain * x) * chain * x;

            if (i >= settle)
            {
                out += y * y;
                in += x * x;
            }
        }

        result.push_back (s.silent || in <= 0.0 ? 0.0 : 10.0 * std::log10 (out / in));
    }

    return result;
}

/** A note that starts soft (a consonant, a swell) where the chain adds most, as a bright or
    driven style does, after a note before it: the note itself plays as loud as the
    reference. Averaging the soft start into the note's take held it 0.6 to 2 dB under for
    the rest of the take. (The first note after a reset has no take before it to go back to.) */
TEST (LoudnessMatch, ASoftStartDoesNotHoldTheNoteUnder)
{
    const struct { double attackDb, attackChainDb, noteChainDb; } cases[] {
        { -8.0, 7.0, 0.0 },    // the start 8 dB under the note, the chain 7 dB louder there
        { -8.0, 7.0, -3.0 },   // the note needs the match to lift it
        { -12.0, 10.0, 2.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "start " << c.attackDb << " dB, chain +" << c.attackChainDb << " dB there, "
                                         << c.noteChainDb << " dB on the note");
        const Stretch start { 0.3, -20.0 + c.attackDb, c.attackChainDb }, note { 1.2, -20.0, c.noteChainDb };
        const auto levels = play ({ start, note, pause (0.6), start, note, pause (0.6), start, note }, 0.3);

        EXPECT_NEAR (levels[4], 0.0, 0.3) << "the second note against the reference (dB)";
        EXPECT_NEAR (levels[7], 0.0, 0.3) << "the third note against the reference (dB)";
    }
}

/** A take, a short pause, and a take 10 dB softer on which the chain adds a different
    amount (a compressor's make-up): the soft take is matched on its own within a few tenths
    of a second, not carried at the loud take's gain. A match that carried the loud take's average on
    through the pause would play the soft one 4 dB too loud here. */
TEST (LoudnessMatch, ASofterTakeAfterAPauseIsFollowed)
{
    const auto levels = play ({ { 1.5, -14.0, -1.0 }, pause (0.5), { 1.5, -24.0, 3.0 } }, 0.3);

    EXPECT_NEAR (levels[0], 0.0, 0.3) << "the loud take (dB)";
    EXPECT_NEAR (levels[2], 0.0, 0.3) << "the soft take (dB)";
}

TEST (LoudnessMatch, WorksOutItsGainWithoutAllocatingOrLocking)
{
    LoudnessMatch match;
    match.prepare (rate, {});
    double sum = 0.0;

    QeltaTest::expectRealtimeSafe ([&]
    {
        for (int i = 0; i < 48000; ++i)
        {
            const auto x = (i / 4800) % 3 == 2 ? 0.0 : (i < 6000 ? 0.05 : 0.3) * std::sin (0.13 * i);
            sum += match.nextGain (x, x, 2.0 * x, 2.0 * x);
        }

        match.reset();
        sum += match.nextGain (0.1, 0.1, 0.1, 0.1);
    }, "the loudness match");

    EXPECT_TRUE (std::isfinite (sum));
}

} // namespace
