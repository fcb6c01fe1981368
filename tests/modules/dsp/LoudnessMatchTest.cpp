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
std::vector<double> play (const std::vector<Stretch>& stretches, double settleSeconds, double rate = ::rate)
{
    LoudnessMatch match;
    match.prepare (rate, {});
    std::vector<double> result;
    long position = 0;

    for (const auto& s : stretches)
    {
        const auto length = std::lround (s.seconds * rate), settle = std::lround (settleSeconds * rate);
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

/** A loud take after a soft one and a pause, the chain adding a different amount to each (a
    driven style plays a soft line far over the reference and a loud one about as loud): the
    loud take is matched over its first second already, whichever way its gain moves from the
    soft take's. Kept in the averages at the loud take's level, a soft take's gain 13 dB under
    held the loud take 5 dB under over its first second and 2 dB under over the next two. The
    last cases start the loud take soft and rise into it, as a shout's first syllables do (a
    rise after the take's first 0.4 s no longer starts it over: what came before stays in its
    average). */
TEST (LoudnessMatch, ALoudTakeAfterASoftOneAndAPauseIsFollowedAtOnce)
{
    const struct { double softChainDb, loudChainDb, onsetDb; int rises; } cases[] {
        { 13.0, 0.0, 0.0, 0 },   // the soft take cut 13 dB, the loud one needs nothing
        { 13.0, 3.0, 0.0, 0 },
        { 4.0, -6.0, 0.0, 0 },   // the soft take cut, the loud one lifted
        { -6.0, 4.0, 0.0, 0 },   // the soft take lifted, the loud one cut
        { 13.0, 0.0, -12.0, 1 }, // a soft onset, the chain 6 dB louder there, then a rise
        { 6.0, -4.0, -14.0, 2 }, // two rises of 7 dB, 0.35 s apart, the chain adding less at each
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "soft take +" << c.softChainDb << " dB, loud take " << c.loudChainDb
                                         << " dB, onset " << c.onsetDb << " dB in " << c.rises << " rises");
        std::vector<Stretch> take { { 2.0, -42.0, c.softChainDb }, pause (1.0) };

        for (int r = 0; r < c.rises; ++r)
            take.push_back ({ c.rises > 1 ? 0.35 : 0.2, -16.0 + c.onsetDb * (c.rises - r) / c.rises,
                              c.loudChainDb + 6.0 * (c.rises - r) / c.rises });

        take.push_back ({ 1.0, -16.0, c.loudChainDb });
        take.push_back ({ 2.0, -16.0, c.loudChainDb });
        const auto levels = play (take, 0.0);
        const auto n = levels.size();

        EXPECT_NEAR (levels[n - 2], 0.0, 1.5) << "the loud take's first second against the reference (dB)";
        EXPECT_NEAR (levels[n - 1], 0.0, 0.3) << "the loud take after it (dB)";
    }
}

/** The match's times are seconds at every rate: its 10 ms grid, the averages, the hold
    through a short pause, a new take after 0.4 s of silence and a young take's settling.
    A take matched from unity, a short pause, a longer one, a take that needs a lift and
    starts soft, played at each rate: the matched level every 10 ms is the one at 44.1 kHz.
    (With whole intervals of 221 samples at 22.05 kHz, the grid ran 0.2 % slow.) */
TEST (LoudnessMatch, KeepsItsTimesAtEveryRate)
{
    const std::vector<Stretch> take { { 1.5, -20.0, 6.0 }, pause (0.3),  { 0.5, -20.0, 6.0 }, pause (0.6),
                                      { 0.2, -38.0, 2.0 }, { 2.5, -30.0, -4.0 }, pause (0.2), { 1.0, -24.0, 3.0 } };

    /** The matched level against the reference (dB) over each 10 ms of the take that is not silent. */
    const auto levels = [&] (double rate)
    {
        LoudnessMatch match;
        match.prepare (rate, {});
        std::vector<double> frames;
        double out = 0.0, in = 0.0, time = 0.0;
        long position = 0, frameEnd = std::lround (rate / 100.0), frame = 1;

        for (const auto& s : take)
        {
            const auto end = std::lround ((time += s.seconds) * rate);
            const auto reference = s.silent ? 0.0 : std::pow (10.0, s.referenceDb / 20.0);
            const auto chain = std::pow (10.0, s.chainDb / 20.0);

            for (; position < end; ++position)
            {
                const auto x = reference * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) position / rate);
                const auto y = match.nextGain (x, x, chain * x, chain * x) * chain * x;
                out += y * y;
                in += x * x;

                if (position + 1 == frameEnd)
                {
                    frames.push_back (in > 0.0 ? 10.0 * std::log10 (out / in) : std::nan (""));
                    out = in = 0.0;
                    frameEnd = std::lround ((double) ++frame * rate / 100.0);
                }
            }
        }

        return frames;
    };

    const auto atBase = levels (44100.0);

    for (const auto rate : { 22050.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        const auto atRate = levels (rate);
        ASSERT_EQ (atRate.size(), atBase.size());
        double largest = 0.0;
        size_t where = 0;

        for (size_t i = 0; i < atRate.size(); ++i)
        {
            ASSERT_EQ (std::isnan (atRate[i]), std::isnan (atBase[i])) << "at " << (double) i / 100.0 << " s";

            if (! std::isnan (atRate[i]) && std::abs (atRate[i] - atBase[i]) > largest)
            {
                largest = std::abs (atRate[i] - atBase[i]);
                where = i;
            }
        }

        EXPECT_LT (largest, 0.05) << "the matched level against 44.1 kHz's (dB), at " << (double) where / 100.0 << " s";
    }
}

TEST (LoudnessMatch, WorksOutItsGainWithoutAllocatingOrLocking)
{
    LoudnessMatch match;
    match.prepare (rate, {});
    double sum = 0.0;

    QeltaTest::expectRealtimeSafe ([&]
    {
        // Short pauses, then 0.6 s of silence and a take that follows the first.
        for (int i = 0; i < 96000; ++i)
        {
            const auto silent = (i / 4800) % 3 == 2 || (i >= 36000 && i < 64800);
            const auto x = silent ? 0.0 : (i < 6000 ? 0.05 : 0.3) * std::sin (0.13 * i);
            sum += match.nextGain (x, x, (i < 48000 ? 2.0 : 0.5) * x, (i < 48000 ? 2.0 : 0.5) * x);
        }

        match.reset();
        sum += match.nextGain (0.1, 0.1, 0.1, 0.1);
    }, "the loudness match");

    EXPECT_TRUE (std::isfinite (sum));
}

} // namespace
