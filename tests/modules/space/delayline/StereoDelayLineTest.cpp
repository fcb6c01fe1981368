/*
 * Checks the parts a delay is built from: the timing functions that turn note, tempo and time into
 * samples, the line that stores and grows, the cross-fade between two delays, and the path that
 * writes into the line. The line is mostly fed the sample number itself, left n and right -n, so a
 * read shows directly how far back it went. Each sample follows the order write, read, advance,
 * which makes a delay of 0 the pair just written. Shorter lines and block calls are judged against
 * a full-length line or single calls fed the same input.
 */
#include "modules/space/delayline/DelayTiming.h"
#include "modules/space/delayline/StereoDelayLine.h"

#include "support/MessageLoop.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
using namespace Quorvex;
using namespace Quorvex::CppFx;
using namespace Quorvex::CppFx::DelayTiming;

// beats is a note index, not a number of beats: 0 is a 64th, each step doubles the length, 4 is a
// quarter and 6 a whole note.
struct NoteCase { double sync; double beats; double tempo; double expectedMs; };

TEST (DelayTiming, NominalTimesForNoteValuesAndTempos)
{
    // The base is a whole note of 240000 / tempo ms. At 120 bpm that is 2000 ms, a quarter is 500
    // ms, and the factor for the sync mode is 1, 0.6667 or 1.5.
    const NoteCase cases[] {
        { 1, 4, 120.0, 500.0 },      // Beats n1/4
        { 2, 4, 120.0, 333.35 },     // Triplets count 0.6667, not 2/3
        { 3, 4, 120.0, 750.0 },      // Dotted
        { 2, 3, 120.0, 166.675 },
        { 3, 3, 90.0, 500.0 },
        { 1, 6, 60.0, 4000.0 },
        { 1, 0, 140.0, 240000.0 / 140.0 / 64.0 },
        { 3, 6, 10.0, 36000.0 },     // longer than the line: limited in samples, not here
        { 1, 5, 0.5, 120000.0 },     // below 1 bpm: a whole note of 240 s
        { 1, 6, 1500.0, 240000.0 / 999.0 },
        { 1, 9, 120.0, 2000.0 },     // note index clamped to n1/1
        { 0.6, 2, 120.0, 125.0 },    // sync rounds to Beats
    };

    // The free time of 999 ms is passed each time and must have no effect while sync is on.
    for (const auto& c : cases)
        EXPECT_NEAR (nominalDelayMs (c.sync, 999.0, c.beats, c.tempo), c.expectedMs, 1e-9)
            << "sync " << c.sync << " beats " << c.beats << " tempo " << c.tempo;

    // With sync off the free time counts alone, whatever the note and tempo, and is limited to 0
    // to 18000 ms.
    EXPECT_EQ (nominalDelayMs (0, 250.5, 6, 120.0), 250.5);
    EXPECT_EQ (nominalDelayMs (0, 25000.0, 6, 120.0), 18000.0);
    EXPECT_EQ (nominalDelayMs (0, -3.0, 6, 120.0), 0.0);
}

TEST (DelayTiming, TargetSamplesMakeUpForThePipelineAndStopAt18Seconds)
{
    // 500 ms at 48 kHz are 24000 samples, less the one that the pipeline adds. 0.01 ms would be
    // 0.441 - 1, below zero, and becomes 0. The upper limit is 18 s in samples, 793800 at 44.1
    // kHz.
    EXPECT_EQ (targetDelaySamples (500.0, 48000.0), 23999.0);
    EXPECT_EQ (targetDelaySamples (0.0, 48000.0), 0.0);
    EXPECT_EQ (targetDelaySamples (0.01, 44100.0), 0.0);
    EXPECT_EQ (targetDelaySamples (36000.0, 44100.0), 18.0 * 44100.0);
    EXPECT_NEAR (targetDelaySamples (333.35, 48000.0), 15999.8, 1e-9);
}

TEST (DelayTiming, TempoComesFromThePositionOnlyWhenItCarriesOne)
{
    using Info = CppModuleTimeInfo;
    Info position;
    position.bpm = 140.0;
    EXPECT_EQ (tempoFromPosition (&position, 97.0), 97.0);     // no flag: the last tempo stays
    EXPECT_EQ (tempoFromPosition (nullptr, 97.0), 97.0);

    position.flags = Info::hasBpmFlag;
    EXPECT_EQ (tempoFromPosition (&position, 97.0), 140.0);
    position.isPlaying = 0;                                     // stopped transport: still the tempo
    EXPECT_EQ (tempoFromPosition (&position, 97.0), 140.0);

    // Finite tempos outside 1 to 999 are moved to the nearer limit, negative ones included.
    const std::pair<double, double> clamps[] { { 0.5, 1.0 }, { 1500.0, 999.0 }, { -20.0, 1.0 } };

    for (const auto& [bpm, expected] : clamps)
    {
        position.bpm = bpm;
        EXPECT_EQ (tempoFromPosition (&position, 97.0), expected) << bpm;
    }

    // Infinity is not limited to 999: like NaN it is treated as no tempo, and the last one stays.
    for (const auto bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        position.bpm = bad;
        EXPECT_EQ (tempoFromPosition (&position, 97.0), 97.0);
    }
}

TEST (DelayTiming, FeedbackGainAndTail)
{
    // Full feedback stops at 0.95. Very short delays get less, following 0.95 * (d / 5)^0.25: for
    // 1 this is 0.95 * 0.669 = 0.635, for 3 it is 0.836, and for 0 there is no feedback at all.
    EXPECT_NEAR (feedbackGain (100.0, 500.0), 0.95, 1e-15);
    EXPECT_NEAR (feedbackGain (100.0, 1.0), 0.95 * std::pow (0.2, 0.25), 1e-15);
    EXPECT_NEAR (feedbackGain (100.0, 1.0), 0.635, 1e-3);
    EXPECT_NEAR (feedbackGain (100.0, 3.0), 0.836, 1e-3);
    EXPECT_EQ (feedbackGain (100.0, 0.0), 0.0);
    // Percentages outside 0 to 100 are limited first, so 250 gives the same gain as 100.
    EXPECT_EQ (feedbackGain (250.0, 500.0), 0.95);
    EXPECT_EQ (feedbackGain (-5.0, 500.0), 0.0);

    // The tail is four times the delay here: 2.5 s give 10 s and 18 s give 72 s. A rate of 0
    // returns 0 instead of dividing by it.
    EXPECT_EQ (tailLengthSeconds (0.0, 48000.0), 0.0);
    EXPECT_EQ (tailLengthSeconds (2.5 * 48000.0, 48000.0), 10.0);
    EXPECT_EQ (tailLengthSeconds (18.0 * 48000.0, 48000.0), 72.0);
    EXPECT_EQ (tailLengthSeconds (100.0, 0.0), 0.0);
}

TEST (StereoDelayLine, ReadsWhatWasWrittenDelaySamplesAgoAcrossTheWrap)
{
    // A line without memory must accept writes and advances, and reads as silence.
    StereoDelayLine unallocated;
    unallocated.write (1.0, 1.0);
    unallocated.advance();
    EXPECT_EQ (unallocated.readInterpolated (0.0).left, 0.0);

    StereoDelayLine line;
    line.allocate (1000.0, 1.0e9);   // holds the longest delay, 18004 samples: wraps quickly
    const int length = line.getLength();

    for (int n = 0; n < 2 * length + 10; ++n)
    {
        line.write (n, -n);

        // Checks begin once the line has been filled and has wrapped, so even the longest delay
        // reads a sample that was really written.
        if (n > length + 5)
        {
            EXPECT_EQ (line.readInterpolated (0.0).left, n);
            EXPECT_EQ (line.readInterpolated (0.3).left, n - 1);          // (0, 1) reads at 1
            EXPECT_EQ (line.readInterpolated (7.0).right, -(n - 7));
            // Linear interpolation between n - 7 and n - 8 with weights 0.75 and 0.25 gives n -
            // 7.25.
            EXPECT_DOUBLE_EQ (line.readInterpolated (7.25).left, n - 7.25);
            EXPECT_EQ (line.readChannel (1, 7.0), -(n - 7));
            // Too long a delay is limited to the maximum, and NaN is read as a delay of 0, so
            // neither can index outside the line.
            EXPECT_EQ (line.readInterpolated (1.0e9).left, n - line.getMaximumDelay());
            EXPECT_EQ (line.readInterpolated (std::numeric_limits<double>::quiet_NaN()).left, n);

            // A delay clamped once reads as the delay itself does, both channels.
            for (const auto d : { -3.0, 0.0, 0.3, 1.0, 7.25, 100.5, 1.0e9, std::numeric_limits<double>::quiet_NaN() })
            {
                const auto once = line.readClamped (line.clampDelay (d));
                EXPECT_EQ (once.left, line.readInterpolated (d).left) << d;
                EXPECT_EQ (once.right, line.readChannel (1, d)) << d;
            }
        }

        line.advance();
    }
}

// A block written and read at once gives what writing, reading and advancing each pair in
// turn gives, bit for bit: delays below one sample, whole and fractional ones (whose read
// positions change binade as the line wraps), delays the stored samples hold only just or
// no longer (a line holding less than its full length), in blocks of uneven sizes.
TEST (StereoDelayLine, ABlockReadsWhatItsPairsReadInTurn)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<double> sample (-1.0, 1.0);

    // 100 gives a line that holds only part of its full length; 1.0e9 is limited to the full
    // length.
    for (const auto heldDelay : { 100.0, 1.0e9 })
    {
        // Needed only for its held length, from which the delays close to the limit are made.
        StereoDelayLine probe;
        probe.allocate (1000.0, heldDelay);
        const auto held = probe.getHeldLength();

        // The last four lie around the limit: one within reach of a larger block, one just inside,
        // one just beyond, and one far beyond that has to be clamped.
        for (const auto delay : { 0.0, 0.5, 1.0, 2.0, 7.0, 7.25, 1234.567, 4096.001, (double) held - 70.0,
                                  (double) held - 1.5, (double) held + 3.0, 1.0e9 })
        {
            StereoDelayLine blocks, pairs;
            blocks.allocate (1000.0, heldDelay);
            pairs.allocate (1000.0, heldDelay);
            // Both ways of reading take a delay that is already clamped. The two lines are
            // allocated alike, so one value serves both.
            const auto d = blocks.clampDelay (delay);
            // 1000 is longer than several of the delays. With a delay of 7, a block of that size
            // reads its own input from sample 7 on, so the writes must come before the reads that
            // need them.
            constexpr int blockSizes[] { 64, 1, 17, 128, 3, 1000 };
            std::vector<double> inL (1000), inR (1000), outL (1000), outR (1000);
            int done = 0;

            // Two full lengths and more, so both the short and the full line wrap with blocks
            // falling unevenly across the end.
            for (int b = 0; done < 2 * blocks.getLength() + 500; ++b)
            {
                const auto size = blockSizes[b % 6];

                for (int n = 0; n < size; ++n)
                {
                    inL[(size_t) n] = sample (random);
                    inR[(size_t) n] = sample (random);
                }

                blocks.writeReadBlock (inL.data(), inR.data(), outL.data(), outR.data(), size, d);

                for (int n = 0; n < size; ++n)
                {
                    pairs.write (inL[(size_t) n], inR[(size_t) n]);
                    const auto expected = pairs.readClamped (d);
                    pairs.advance();

                    // Compared exactly, without a tolerance. FAIL leaves the test at the first
                    // difference, so the message names the sample where the two ways part.
                    if (outL[(size_t) n] != expected.left || outR[(size_t) n] != expected.right)
                        FAIL() << "held " << held << ", delay " << delay << ", sample " << done + n << ": "
                               << outL[(size_t) n] << ", " << outR[(size_t) n] << " instead of "
                               << expected.left << ", " << expected.right;
                }

                done += size;
            }
        }
    }
}

//==============================================================================
/** Writes a distinct pair per sample (left n, right -n) into lines side by side. */
struct LinePair
{
    LinePair (double rate, double heldDelay)
    {
        full.allocate (rate, 1.0e9);   // holds every delay: reads as the line always did
        line.allocate (rate, heldDelay);
    }

    void write() noexcept
    {
        // Writing does not move the line, so reads made before advance see this pair at delay 0.
        full.write (n, -n);
        line.write (n, -n);
    }

    void advance() noexcept
    {
        full.advance();
        line.advance();
        ++n;
    }

    StereoDelayLine full, line;
    // The number of the sample being written, which is also its value. It goes up only after both
    // lines have advanced, so they stay in step.
    int n = 0;
};

struct HeldCase { double rate, heldDelay; };

TEST (StereoDelayLine, HoldsWhatItsDelayNeedsAndReadsAsTheFullLineWithin)
{
    for (const auto rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        // 18 seconds plus four samples, for example 864004 at 48 kHz.
        EXPECT_EQ (StereoDelayLine::lengthForRate (rate), (int) std::ceil (18.0 * rate) + 4) << rate;

        StereoDelayLine line;
        line.allocate (rate);
        EXPECT_EQ (line.getLength(), StereoDelayLine::lengthForRate (rate));
        EXPECT_EQ (line.getMaximumDelay(), line.getLength() - 2);
        EXPECT_EQ (line.getHeldLength(), StereoDelayLine::heldStep) << "no delay: one step";
        // Each of the two channels stores one double more than its held length.
        EXPECT_EQ (line.getMemoryBytes(), 2 * (size_t) (StereoDelayLine::heldStep + 1) * sizeof (double));

        line.allocate (rate, 1.0 * rate);   // one second, with at least half a step to spare
        EXPECT_GE (line.getHeldDelay(), (int) rate + StereoDelayLine::heldStep / 2);
        EXPECT_LT (line.getHeldLength(), (int) rate + 2 * StereoDelayLine::heldStep);

        line.allocate (rate, 18.0 * rate);   // the longest delay: the full line, no more
        EXPECT_EQ (line.getHeldLength(), line.getLength());
    }

    // A rate that is not positive and finite falls back to 44100 Hz, so the length is still
    // usable.
    for (const auto bad : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
        EXPECT_EQ (StereoDelayLine::lengthForRate (bad), StereoDelayLine::lengthForRate (44100.0));

    // Fractional, whole and sub-sample delays, across the wraps of both lines; before the
    // short line first wraps, delays beyond what it holds read the silence of a fresh line.
    const HeldCase cases[] { { 1000.0, 0.0 }, { 4000.0, 30000.0 }, { 2000.0, 20000.0 } };

    for (const auto& c : cases)
    {
        LinePair pair (c.rate, c.heldDelay);
        const auto held = pair.line.getHeldDelay();
        // Were both lines equally long, the comparison below would prove nothing.
        ASSERT_LT (pair.line.getHeldLength(), pair.full.getHeldLength());
        std::mt19937 random (7);

        for (int s = 0; s < 2 * pair.full.getLength() + 100; ++s)
        {
            pair.write();
            // Until the short line wraps it has lost nothing, so delays up to twice its reach must
            // agree too: both lines read silence there. After the wrap only delays it holds can be
            // compared.
            const auto longest = s < pair.line.getHeldLength() ? 2.0 * held : (double) held;
            // A random fractional delay, a random whole one, none, one below a sample, and the
            // longest that the short line holds.
            const double delays[] { std::uniform_real_distribution<double> (0.0, longest) (random),
                                    std::floor (std::uniform_real_distribution<double> (0.0, longest) (random)),
                                    0.0, 0.4, (double) held };

            for (const auto d : delays)
            {
                ASSERT_EQ (pair.line.readInterpolated (d).left, pair.full.readInterpolated (d).left) << s << " " << d;
                ASSERT_EQ (pair.line.readChannel (1, d), pair.full.readChannel (1, d)) << s << " " << d;
            }

            pair.advance();
        }
    }
}

TEST (StereoDelayLine, ALongerDelayPlaysClampedUntilTheGrownLineArrivesThenAsTheFullLine)
{
    LinePair pair (1000.0, 0.0);
    const auto held = pair.line.getHeldLength();
    // Beyond what the short line holds, yet it must stay within the full line, which supplies the
    // expected values.
    const auto delay = held + 600.0;

    while (pair.n < 2 * held)   // wrapped: what lies beyond the line is gone
    {
        pair.write();
        pair.advance();
    }

    {
        QeltaTest::RealtimeGuard guard;
        // Called where the audio thread would call it: the line may only ask for more memory here,
        // so the delay stays clamped for now.
        pair.line.holdDelay (delay);
        pair.write();
        EXPECT_EQ (pair.line.readInterpolated (delay).left, pair.n - (held - 1)) << "clamped to the line";
        pair.advance();
        guard.disarm();
        EXPECT_TRUE (guard.clean()) << guard.report();
    }

    EXPECT_FALSE (pair.line.isGrowPending()) << "grown off the audio thread only";
    // A pending grow is a longer line that is ready but not yet in use. It appears once the
    // message loop has run, and the next holdDelay takes it up.
    ASSERT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return pair.line.isGrowPending(); }));

    // Taking over the grown line happens on the audio thread too, so it has to pass the guard as
    // well.
    QeltaTest::RealtimeGuard guard;
    pair.line.holdDelay (delay);
    EXPECT_GE (pair.line.getHeldDelay(), (int) delay);

    // What the old line held keeps its place; the samples it had lost read silence until
    // the delay reaches samples written after the grow.
    const auto grownAt = pair.n;

    for (int s = 0; s < 2 * held; ++s)
    {
        pair.write();
        // n - delay is the sample being read, and those before grownAt - held were overwritten
        // before the grow. As the delay is held + 600, the first 600 reads are silent and then the
        // two lines agree.
        const auto expected = pair.n - delay >= grownAt - held ? pair.full.readInterpolated (delay).left : 0.0;
        ASSERT_EQ (pair.line.readInterpolated (delay).left, expected) << s;
        ASSERT_EQ (pair.line.readInterpolated (100.5).right, pair.full.readInterpolated (100.5).right) << s;
        pair.advance();
    }

    guard.disarm();
    EXPECT_TRUE (guard.clean()) << guard.report();
}

TEST (StereoDelayLine, AGrowBeforeTheLineWrapsReservedOrOfflineLeavesNoTrace)
{
    // The three ways to a longer line: made by the message thread after a request, reserved ahead,
    // or allocated within the call itself when rendering offline.
    enum class Grow { onTheMessageThread, reservedFirst, offline };

    for (const auto grow : { Grow::onTheMessageThread, Grow::reservedFirst, Grow::offline })
    {
        LinePair pair (8000.0, 0.0);
        const auto delay = 3.5 * pair.line.getHeldLength();
        // Has to be set before the first holdDelay, which is the call that grows the line.
        pair.line.setGrowsOnCallingThread (grow == Grow::offline);

        if (grow == Grow::reservedFirst)
            pair.line.reserve (delay);

        for (int block = 0; block < 300; ++block)
        {
            pair.line.holdDelay (delay);

            for (int s = 0; s < 250; ++s)
            {
                pair.write();
                // Nothing has been overwritten by the time the line grows, so there is no gap:
                // delays reaching back before sample 0 read silence in both lines, and later ones
                // read the same samples.
                ASSERT_EQ (pair.line.readInterpolated (delay).left, pair.full.readInterpolated (delay).left) << pair.n;
                ASSERT_EQ (pair.line.readInterpolated (delay - 0.25).right, pair.full.readInterpolated (delay - 0.25).right);
                pair.advance();
            }

            // Pumped after the first block only, so the grown line is taken up at sample 250,
            // before the short one has wrapped.
            if (grow == Grow::onTheMessageThread && block == 0)
                ASSERT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return pair.line.isGrowPending(); }));
        }

        EXPECT_GE (pair.line.getHeldDelay(), (int) delay);
    }
}

TEST (DelayCleanSwitch, CrossFadesOver2048SamplesAndLetsANewTargetWait)
{
    DelayCleanSwitch cleanSwitch;
    const auto read = [] (double delay) { return delay; };   // the tap value is its delay

    EXPECT_EQ (cleanSwitch.next (0.0, read), 0.0);
    EXPECT_FALSE (cleanSwitch.isSwitching());

    for (int count = 0; count < 2048; ++count)
    {
        // The fade follows a quarter sine. The old tap is at delay 0 and adds nothing, so the
        // output is the new tap's gain times 100: halfway, at count 1024, it is 70.7.
        const auto theta = count / 2048.0 * 1.5707963267948966;
        const auto target = count < 1000 ? 100.0 : 300.0;   // changes mid-fade: waits
        EXPECT_NEAR (cleanSwitch.next (target, read), 100.0 * std::sin (theta), 1e-9) << count;
    }

    EXPECT_FALSE (cleanSwitch.isSwitching());
    EXPECT_EQ (cleanSwitch.getCurrentDelay(), 100.0);

    // The waiting target starts the next switch.
    EXPECT_NEAR (cleanSwitch.next (300.0, read), 100.0, 1e-12);
    EXPECT_TRUE (cleanSwitch.isSwitching());

    // The fade lasts as long in time at every rate: 2048 samples at 44.1 kHz.
    for (const auto [rate, samples] : { std::pair { 22050.0, 1024 }, { 44100.0, 2048 }, { 48000.0, 2229 },
                                        { 96000.0, 4458 }, { 192000.0, 8916 } })
    {
        cleanSwitch.setRate (rate);
        EXPECT_EQ (cleanSwitch.getFadeSamples(), samples) << rate;
    }
}

TEST (DelayWritePath, BlocksDcAndClampsWhatEntersTheLine)
{
    StereoDelayLine line;
    line.allocate (1000.0);
    DelayWritePath path;
    // The DC blocker starts from zero and passes its first input unchanged, so 100 reaches the
    // limit and is stored as 20, while -0.5 is within it and stays.
    path.feedback = { 100.0, -0.5 };
    path.writeInto (line);
    EXPECT_EQ (line.readInterpolated (0.0).left, 20.0);
    EXPECT_EQ (line.readInterpolated (0.0).right, -0.5);
    EXPECT_EQ (path.blockerLeft.previousOutput, 100.0);   // the blocker keeps the unclamped value

    Quorvex::Dsp::DcBlocker blocker;
    double y = 0.0;

    const auto pole = Quorvex::Dsp::DcBlocker::defaultPole;

    for (int i = 0; i < 200000; ++i)
        y = blockWritePathDc (blocker, 1.0, pole);

    EXPECT_LT (std::abs (y), 1e-12);   // DC dies away...

    // Going from 1 to 0 is a step that sets the blocker off again, and this loop is long enough
    // for that to decay completely.
    for (int i = 0; i < 300000; ++i)
        y = blockWritePathDc (blocker, 0.0, pole);

    EXPECT_EQ (y, 0.0);                         // ...and the decay ends at 0, not in denormals
}
}
