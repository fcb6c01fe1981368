#include "modules/dynamics/compressor/Compressor.h"
#include "modules/dynamics/DynamicsTestSupport.h"
#include "support/ModuleTestSupport.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace
{
using namespace Quorvex::CppFx::Compressor;
using QeltaTest::ChannelBlock;

constexpr double rate = 48000.0;

double dbToGain (double db) { return std::pow (10.0, db / 20.0); }

using QeltaTest::Dynamics::Setting;

using Signal = std::function<double (int)>;

Signal constant (double value)   { return [value] (int) { return value; }; }
Signal silence()                 { return constant (0.0); }

/** What a run of blocks produced, sample by sample. */
struct Recording
{
    std::vector<double> left, right, reduction;
};

/** Drives a compressor block by block with signals of the absolute sample index. */
struct Driver : QeltaTest::Dynamics::BlockDriver<Processor>
{
    /** The settings are made before prepare, so the run starts settled on them. */
    explicit Driver (std::initializer_list<Setting> settings = {}, double sampleRate = rate, int blockSize = 128)
        : BlockDriver (settings, sampleRate, blockSize)
    {
    }

    /** Runs numSamples through a block of numChannels (main pair, then sidechain). */
    Recording run (int numSamples, Signal left, Signal right, Signal sideLeft = silence(), Signal sideRight = silence(),
                   int numChannels = 4)
    {
        Recording r;

        BlockDriver::run (numSamples, { left, right, sideLeft, sideRight }, numChannels, numChannels,
                          [&] (const ChannelBlock& b, int n)
        {
            for (int i = 0; i < n; ++i)
            {
                r.left.push_back (b.data[0][(size_t) i]);
                r.right.push_back (numChannels > 1 ? b.data[1][(size_t) i] : 0.0);
                r.reduction.push_back (numChannels > 2 ? b.data[2][(size_t) i] : 0.0);
            }
        });

        return r;
    }

    Recording run (int numSamples, Signal both) { return run (numSamples, both, both); }
};

//==============================================================================
TEST (Compressor, StaticCurveTable)
{
    struct Case { double level, threshold, knee, ratio, expected; };

    const Case cases[]
    {
        { -8.0,  -20.0, 0.0,  4.0,   -9.0 },                       // 12 dB over x (1/4 - 1)
        { -26.0, -20.0, 12.0, 4.0,   0.0 },                        // knee starts 6 dB below
        { -20.0, -20.0, 12.0, 4.0,   -0.75 * 36.0 / 24.0 },        // middle of the knee: 1.5 x slope
        { -14.0, -20.0, 12.0, 4.0,   -0.75 * 6.0 },                // knee ends: on the straight line
        { -17.0, -20.0, 12.0, 2.0,   -0.5 * 81.0 / 24.0 },
        { 0.0,   -60.0, 0.0,  100.0, -0.99 * 60.0 },
        { 0.0,   -20.0, 0.0,  1.0,   0.0 },                        // ratio 1 reduces nothing
        { -999.0, -60.0, 24.0, 100.0, 0.0 },                       // silence
        { -20.0, -20.0, 0.0,  4.0,   -0.75 * 0.125e-6 },            // knee 0 is a knee of 1e-6 dB
    };

    for (const auto& c : cases)
        EXPECT_NEAR (staticCurveDecibels (c.level, c.threshold, c.knee, c.ratio), c.expected, 1e-9)
            << c.level << " " << c.threshold << " " << c.knee << " " << c.ratio;

    EXPECT_EQ (staticCurveDecibels (std::numeric_limits<double>::quiet_NaN(), -20.0, 0.0, 4.0), 0.0);

    struct LevelCase { double amplitude, expected; };

    for (const auto& c : { LevelCase { 1.0, 0.0 }, LevelCase { 0.5, -6.020599913279624 }, LevelCase { 1e-12, -200.0 },
                           LevelCase { 0.0, -999.0 }, LevelCase { -1.0, -999.0 } })
        EXPECT_NEAR (Quorvex::Dsp::levelDecibels (c.amplitude), c.expected, 1e-12) << c.amplitude;
}

TEST (Compressor, SettledReductionOfConstantLevels)
{
    // A constant (DC) input in peak mode with attack 0 settles on the static curve; the
    // output is the input scaled by the reduction and the output gain.
    struct Case { float threshold, knee, ratio, outputGain; double inputDb, expectedReduction; };

    const Case cases[]
    {
        { -20.0f, 0.0f,  4.0f,   0.0f,  -8.0,  -9.0 },
        { -20.0f, 12.0f, 4.0f,   0.0f,  -20.0, -1.125 },
        { -20.0f, 12.0f, 4.0f,   0.0f,  -27.0, 0.0 },
        { -30.0f, 0.0f,  100.0f, 6.0f,  -10.0, -19.8 },
        { 0.0f,   0.0f,  4.0f,   -6.0f, -3.0,  0.0 },
    };

    for (const auto& c : cases)
    {
        Driver d ({ { thresholdIndex, c.threshold }, { kneeIndex, c.knee }, { ratioIndex, c.ratio },
                    { outputGainIndex, c.outputGain } });
        const auto x = dbToGain (c.inputDb);
        const auto r = d.run (9600, constant (x));

        EXPECT_NEAR (r.reduction.back(), c.expectedReduction, 1e-9) << c.threshold << " " << c.inputDb;
        EXPECT_NEAR (r.left.back(), x * dbToGain (c.expectedReduction + c.outputGain), 1e-9);
        EXPECT_NEAR (r.right.back(), r.left.back(), 1e-15);
        EXPECT_NEAR (d.module.outputParameterValues[0], c.expectedReduction, 1e-9);
    }
}

TEST (Compressor, AttackAndReleaseAreLinearSegmentsInDecibels)
{
    // Threshold -20, ratio 4; attack 10 ms, release 100 ms at 48 kHz. The signal sits at
    // -30 dB first (so it is present), steps up to -8 dB (target -9 dB) and back down.
    Driver d ({ { thresholdIndex, -20.0f }, { attackIndex, 10.0f }, { releaseIndex, 100.0f } });
    d.run (9600, constant (dbToGain (-30.0)));

    const auto attack = d.run (960, constant (dbToGain (-8.0)));
    EXPECT_NEAR (attack.reduction[0], -9.0 / 480.0, 1e-9);
    EXPECT_NEAR (attack.reduction[239], -4.5, 1e-9);
    EXPECT_NEAR (attack.reduction[479], -9.0, 1e-9);
    EXPECT_NEAR (attack.reduction[959], -9.0, 1e-9);

    // Release: the 2 ms peak envelope falls below the threshold within ~140 samples,
    // then one 4,800-sample segment runs back to 0.
    const auto release = d.run (9600, constant (dbToGain (-30.0)));
    EXPECT_LT (release.reduction[2400], -4.0);
    EXPECT_GT (release.reduction[2400], -5.0);
    EXPECT_GT (release.reduction[4700], -0.6);
    EXPECT_EQ (release.reduction[5100], 0.0);

    for (size_t i = 1; i < release.reduction.size(); ++i)
        ASSERT_GE (release.reduction[i], release.reduction[i - 1]);
}

TEST (Compressor, OnsetAfterSilenceShortensTheAttack)
{
    // With nothing heard before, the signal presence is 0 and rises over 4 ms: the
    // attack of an onset is scaled by it, so the first reduction comes almost at once.
    Driver d ({ { thresholdIndex, -20.0f }, { attackIndex, 100.0f } });
    d.run (48000, silence());
    const auto onset = d.run (4800, constant (dbToGain (-8.0)));

    // At the first sample the presence is 1/192 (4 ms), so the 4,800-sample attack
    // becomes a 25-sample one.
    EXPECT_NEAR (onset.reduction[10], -9.0 * 11.0 / 25.0, 1e-9);
    EXPECT_EQ (onset.reduction[24], -9.0);
    EXPECT_EQ (onset.reduction[4799], -9.0);
}

TEST (Compressor, RmsDetectionAveragesTheLastWindow)
{
    // The window is 1,000 samples at 44.1 kHz (22.7 ms), as long in time at every rate.
    for (const auto [sampleRate, samples] : { std::pair { 44100.0, 1000 }, { 22050.0, 500 }, { 48000.0, 1088 },
                                              { 96000.0, 2177 }, { 192000.0, 4354 } })
        EXPECT_EQ (rmsWindowLengthFor (sampleRate), samples) << sampleRate;

    // Attack 0 and a rising level: the reduction follows the curve sample by sample.
    const auto n = rmsWindowLengthFor (rate), half = n / 2;
    Driver d ({ { modeIndex, 1.0f }, { thresholdIndex, -20.0f }, { ratioIndex, 100.0f } });
    const auto r = d.run (3 * n, [n] (int i) { return i < n ? 0.5 : 1.0; }, [n] (int i) { return i < n ? -0.5 : 1.0; });

    const auto expected = [] (double meanSquare) { return staticCurveDecibels (Quorvex::Dsp::levelDecibels (std::sqrt (meanSquare)), -20.0, 0.0, 100.0); };
    EXPECT_NEAR (r.reduction[0], expected (0.25), 1e-9);
    EXPECT_NEAR (r.reduction[(size_t) n - 1], expected (0.25), 1e-9);
    EXPECT_NEAR (r.reduction[(size_t) (n + half) - 1], expected (((n - half) * 0.25 + half * 1.0) / n), 1e-9);
    EXPECT_NEAR (r.reduction[(size_t) (3 * n) - 1], expected (1.0), 1e-9);

    // A full-scale square reads 0 dB.
    Driver square ({ { modeIndex, 1.0f }, { thresholdIndex, -20.0f }, { ratioIndex, 100.0f } });
    const auto s = square.run (2000, [] (int n) { return (n / 24) % 2 == 0 ? 1.0 : -1.0; });
    EXPECT_NEAR (s.reduction[1999], -0.99 * 20.0, 1e-9);
}

TEST (Compressor, SidechainReplacesTheMainSignalAsDetectorSource)
{
    const auto loud = constant (dbToGain (-6.0));
    const auto quiet = constant (dbToGain (-40.0));
    const std::initializer_list<Setting> settings { { thresholdIndex, -20.0f }, { sidechainIndex, 1.0f } };

    struct Case { const char* what; Signal main, side; int numChannels; double expectedReduction; };

    const Case cases[]
    {
        { "silent sidechain, loud main",      loud,  silence(), 4, 0.0 },
        { "loud sidechain, quiet main",       quiet, loud,      4, -0.75 * 14.0 },
        { "left sidechain only: right reads it", quiet, loud,   3, -0.75 * 14.0 },
        { "two channels: a silent sidechain", loud,  loud,      2, 0.0 },
    };

    for (const auto& c : cases)
    {
        Driver d (settings);
        const auto r = d.run (9600, c.main, c.main, c.side, c.side, c.numChannels);
        EXPECT_NEAR (d.module.outputParameterValues[0], c.expectedReduction, 1e-9) << c.what;
        EXPECT_NEAR (r.left.back(), c.main (0) * dbToGain (c.expectedReduction), 1e-9) << c.what;
    }

    // Switching the sidechain off goes back to the main signal over the 10 ms ramp.
    Driver d (settings);
    d.run (4800, loud, loud, silence(), silence());
    d.apply ({ { sidechainIndex, 0.0f } });
    const auto r = d.run (4800, loud, loud, silence(), silence());
    EXPECT_NEAR (r.reduction.back(), -0.75 * 14.0, 1e-9);
}

TEST (Compressor, StereoLinkBlendsLinkedAndPerChannelReduction)
{
    // A signal on the left only: at 0 % only the left is reduced, at 100 % both alike.
    struct Case { float link; double expectedRight; };

    for (const auto& c : { Case { 0.0f, 0.0 }, Case { 50.0f, -4.5 }, Case { 100.0f, -9.0 } })
    {
        Driver d ({ { thresholdIndex, -20.0f }, { stereoLinkIndex, c.link } });
        const auto r = d.run (4800, constant (dbToGain (-8.0)), constant (0.01));

        EXPECT_NEAR (d.module.outputParameterValues[1], -9.0, 1e-9) << c.link;
        EXPECT_NEAR (d.module.outputParameterValues[2], c.expectedRight, 1e-9) << c.link;
        EXPECT_NEAR (r.reduction.back(), -9.0, 1e-9);
        EXPECT_NEAR (r.right.back(), 0.01 * dbToGain (c.expectedRight), 1e-9) << c.link;
    }
}

TEST (Compressor, LookaheadDelaysBothPathsAndTheGainLeads)
{
    // 5 ms at 48 kHz: 240 samples. The latency is the node's business: the module says 0.
    Driver d ({ { lookaheadIndex, 5.0f }, { thresholdIndex, -20.0f }, { inputGainIndex, 6.0f }, { outputGainIndex, 6.0f } });
    EXPECT_EQ (d.module.getLookaheadSamples(), 240);
    EXPECT_EQ (d.module.getLatencySamples(), 0);
    EXPECT_EQ (d.module.getProcessingLatencySamples(), 0);

    const auto impulseAt = [] (int at, double height) { return [at, height] (int n) { return n == at ? height : 0.0; }; };
    const auto r = d.run (1024, impulseAt (100, 0.01));

    for (int i = 0; i < 1024; ++i)
        EXPECT_NEAR (r.left[(size_t) i], i == 340 ? 0.01 * dbToGain (12.0) : 0.0, 1e-12) << i;

    // Mix 0: the input delayed by the lookahead, without either gain.
    Driver dry ({ { lookaheadIndex, 5.0f }, { mixIndex, 0.0f }, { inputGainIndex, 12.0f }, { outputGainIndex, -12.0f } });
    const auto noise = [] (int n) { return std::sin (0.37 * n) * 0.9; };
    const auto out = dry.run (2048, noise);

    for (int i = 240; i < 2048; ++i)
        ASSERT_EQ (out.left[(size_t) i], noise (i - 240)) << i;

    // A loud burst is reduced from its first delayed sample on: the detector saw it
    // 240 samples earlier (attack 0).
    Driver burst ({ { lookaheadIndex, 5.0f }, { thresholdIndex, -20.0f } });
    burst.run (4800, constant (0.01));
    const auto b = burst.run (960, constant (1.0));
    EXPECT_NEAR (b.left[240], dbToGain (-15.0), 1e-9);
}

TEST (Compressor, LookaheadChangesGlideThroughTheDelays)
{
    // From 0 to 10 ms: the delay grows by one sample per sample over the 480-sample
    // ramp, so a ramp input comes out frozen (each sample repeats) and then resumes.
    Driver d ({ { ratioIndex, 1.0f } });
    d.run (480, [] (int n) { return (double) n; });
    d.apply ({ { lookaheadIndex, 10.0f } });
    const auto r = d.run (960, [] (int n) { return (double) n; });

    EXPECT_EQ (r.left[0], 479.0);      // delay 1 at the first step
    EXPECT_EQ (r.left[300], 479.0);    // delay 301
    EXPECT_EQ (r.left[479], 479.0);    // delay 480 reached
    EXPECT_EQ (r.left[959], 959.0);
}

TEST (Compressor, GainReductionOutputsAndBlockValues)
{
    Driver d ({ { thresholdIndex, -20.0f }, { stereoLinkIndex, 0.0f } }, rate, 4800);
    d.run (4800, constant (dbToGain (-8.0)), constant (dbToGain (-14.0)));
    EXPECT_NEAR (d.module.outputParameterValues[0], -9.0, 1e-9);
    EXPECT_NEAR (d.module.outputParameterValues[1], -9.0, 1e-9);
    EXPECT_NEAR (d.module.outputParameterValues[2], -4.5, 1e-9);

    // Block minimums with three or more channels, last-sample values with two.
    const auto dropping = [] (int n) { return n % 4800 < 10 ? dbToGain (-8.0) : 0.0; };
    d.run (4800, dropping, dropping);
    EXPECT_NEAR (d.module.outputParameterValues[0], -9.0, 1e-9);

    d.run (4800, dropping, dropping, silence(), silence(), 2);
    EXPECT_EQ (d.module.outputParameterValues[0], 0.0);
    const auto last = d.module.outputParameterValues[0];

    // A rejected call only republishes.
    d.module.process (nullptr, 2, 16);
    EXPECT_EQ (d.module.outputParameterValues[0], last);
    double* none[] { nullptr, nullptr, nullptr };
    d.module.process (none, 3, 16);
    EXPECT_EQ (d.module.outputParameterValues[0], last);
}

TEST (Compressor, ParameterChangesRampOverTenMilliseconds)
{
    struct Case { int index; float from, to; double fromValue, toValue; };

    // Output gain and mix are ramped as the factor and the fraction.
    const Case cases[]
    {
        { outputGainIndex, 0.0f,   6.0f, 1.0, dbToGain (6.0) },
        { mixIndex,        100.0f, 0.0f, 1.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        Driver d ({ { c.index, c.from }, { inputGainIndex, -6.0f } });
        d.run (480, constant (1.0));
        d.apply ({ { c.index, c.to } });
        const auto r = d.run (960, constant (1.0));

        // mix m: out = 1 + m (0.5 - 1); output gain g: out = 0.5 g.
        const auto outFor = [&] (double v) { return c.index == mixIndex ? 1.0 + v * (dbToGain (-6.0) - 1.0) : dbToGain (-6.0) * v; };
        EXPECT_NEAR (r.left[0], outFor (c.fromValue + (c.toValue - c.fromValue) / 480.0), 1e-12);
        EXPECT_NEAR (r.left[239], outFor (0.5 * (c.fromValue + c.toValue)), 1e-12);
        EXPECT_NEAR (r.left[479], outFor (c.toValue), 1e-12);
        EXPECT_NEAR (r.left[959], outFor (c.toValue), 1e-12);
    }

    // A reset drops the ramps: the next block starts at the new values.
    Driver d ({ { outputGainIndex, -12.0f } });
    d.run (480, constant (0.5));
    d.apply ({ { outputGainIndex, 0.0f } });
    d.module.reset();
    const auto r = d.run (128, constant (0.5));
    EXPECT_EQ (r.left[0], 0.5);
}

TEST (Compressor, SilenceInGivesExactSilenceOut)
{
    for (const auto mode : { 0.0f, 1.0f })
    {
        Driver d ({ { modeIndex, mode }, { thresholdIndex, -40.0f }, { lookaheadIndex, 3.0f }, { releaseIndex, 50.0f } });
        d.run (9600, [] (int n) { return std::sin (0.05 * n); });
        const auto r = d.run (48000, silence());

        for (size_t i = 200; i < r.left.size(); ++i)
        {
            ASSERT_EQ (r.left[i], 0.0) << i;
            ASSERT_EQ (r.right[i], 0.0) << i;
            ASSERT_NE (std::fpclassify (r.reduction[i]), FP_SUBNORMAL) << i;
        }

        EXPECT_EQ (r.reduction.back(), 0.0);
    }
}

TEST (Compressor, StaysFiniteAtEveryParameterExtremeWithLoudInput)
{
    // Each parameter at its minimum and at its maximum, on top of a harsh setting, with
    // loud noise on main and sidechain, then silence; and one non-finite input sample.
    for (const auto sampleRate : { 8000.0, 44100.0, 192000.0 })
        for (int index = 0; index < numParameters; ++index)
            for (const auto atMaximum : { false, true })
            {
                Driver d ({ { thresholdIndex, -60.0f }, { ratioIndex, 100.0f }, { inputGainIndex, 24.0f },
                            { outputGainIndex, 24.0f }, { kneeIndex, 24.0f }, { lookaheadIndex, 10.0f } },
                          sampleRate, 256);
                const auto& row = parameterRows[index];
                d.apply ({ { index, (float) (atMaximum ? row.maximum : row.minimum) } });

                unsigned state = 7u;
                const auto noise = [&state] (int n)
                {
                    state = state * 1664525u + 1013904223u;
                    if (n == 700)
                        return std::numeric_limits<double>::quiet_NaN();
                    return 30.0 * ((double) (state >> 8) / 8388607.5 - 1.0);
                };

                const auto r = d.run (4096, noise, noise, noise, noise);
                const auto tail = d.run (4096, silence());

                for (const auto* rec : { &r, &tail })
                    for (size_t i = 0; i < rec->left.size(); ++i)
                    {
                        if (rec == &r && (int) i == 700 + d.module.getLookaheadSamples())   // the bad sample itself
                            continue;

                        ASSERT_TRUE (std::isfinite (rec->left[i]) && std::isfinite (rec->right[i])
                                     && std::isfinite (rec->reduction[i]))
                            << sampleRate << " " << row.paramId << " " << atMaximum << " at " << i;
                    }

                for (int o = 0; o < 3; ++o)
                    ASSERT_TRUE (std::isfinite (d.module.outputParameterValues[o]));

                // The detector recovered from the bad sample: loud input is reduced again.
                if (index != ratioIndex && index != thresholdIndex && index != sidechainIndex && index != mixIndex)
                {
                    d.run (2048, constant (1.0));
                    EXPECT_LT (d.module.outputParameterValues[0], -1.0) << row.paramId << " " << atMaximum;
                }
            }
}

/** The level of a stretch of a recording, in dB (the mean of both channels' squares). */
double levelDb (const Recording& r, size_t from, size_t to)
{
    double sum = 0.0;

    for (auto i = from; i < to; ++i)
        sum += 0.5 * (r.left[i] * r.left[i] + r.right[i] * r.right[i]);

    return 10.0 * std::log10 (sum / (double) (to - from));
}

TEST (Compressor, AutoMakeupGivesBackTheAverageReductionAtAnyLevel)
{
    // A tone whose level steps between two values 12 dB apart every 100 ms: RMS detection,
    // threshold -30, ratio 4, lookahead 2 ms, at three levels 12 dB apart. With the
    // make-up it plays as loud as it came in at every level, whatever the reduction
    // (0.2 dB once its averages have seen a second of it: the onsets of its first quarter
    // second count at the level they reach, and give back a little more than the
    // smoother had taken), yet the loud steps still come out nearer the soft ones.
    const auto input = [] (double db) -> Signal
    {
        return [db] (int n) { return dbToGain (db - ((n / 4800) % 2 == 0 ? 0.0 : 12.0)) * std::sin (0.0654 * n); };
    };

    for (const auto level : { -36.0, -24.0, -12.0 })
    {
        SCOPED_TRACE (level);
        const std::initializer_list<Setting> settings { { modeIndex, 1.0f }, { thresholdIndex, -30.0f }, { ratioIndex, 4.0f },
                                                        { attackIndex, 5.0f }, { releaseIndex, 80.0f }, { kneeIndex, 6.0f },
                                                        { lookaheadIndex, 2.0f }, { autoMakeupIndex, 1.0f } };
        Driver d (settings);
        const auto r = d.run (4 * 48000, input (level));
        const auto in = 10.0 * std::log10 (0.5 * 0.5 * (dbToGain (2.0 * level) + dbToGain (2.0 * (level - 12.0))));
        EXPECT_NEAR (levelDb (r, 48000, r.left.size()), in, 0.2);

        const auto loud = levelDb (r, 3 * 48000 + 200, 3 * 48000 + 4800), soft = levelDb (r, 3 * 48000 + 5000, 3 * 48000 + 9600);

        if (level > -36.0)
            EXPECT_LT (loud - soft, 12.0 - 0.5);

        // The same settings without the make-up take the level down by what the make-up gives back.
        Driver plain (settings);
        plain.apply ({ { autoMakeupIndex, 0.0f } });
        plain.module.prepare (rate, 128);
        const auto p = plain.run (4 * 48000, input (level));
        EXPECT_LE (levelDb (p, 48000, p.left.size()), in + 0.01);
    }
}

TEST (Compressor, AutoMakeupHoldsThroughPausesAndAQuietPassage)
{
    // A loud second, five seconds of silence, then the same signal 10 dB softer: the soft
    // passage starts with the loud one's make-up (its averages hold through the pause) and
    // weighs too little in them to pull it down far, so the 10 dB gap comes out within
    // 1.5 dB of what the compressor alone leaves of it.
    const auto signal = [] (int n)
    {
        const auto db = n < 48000 ? -10.0 : (n < 6 * 48000 ? -200.0 : -20.0);
        return dbToGain (db) * std::sin (0.05 * n);
    };

    const std::initializer_list<Setting> settings { { modeIndex, 1.0f }, { thresholdIndex, -30.0f }, { ratioIndex, 4.0f },
                                                    { attackIndex, 5.0f }, { releaseIndex, 80.0f }, { autoMakeupIndex, 1.0f } };

    for (const auto blockSize : { 1, 37, 512 })
    {
        SCOPED_TRACE (blockSize);
        Driver d (settings, rate, blockSize);
        const auto r = d.run (7 * 48000, signal);
        const auto loud = levelDb (r, 24000, 48000), soft = levelDb (r, 6 * 48000 + 2400, 7 * 48000);

        // The settled loud passage plays at its own level; the reduction of the soft one
        // is 7.5 dB against 15, its make-up within 1.5 dB of the loud one's 15 dB.
        EXPECT_NEAR (loud, -13.0, 0.1);
        EXPECT_GT (loud - soft, 10.0 - 7.5 - 0.1);
        EXPECT_LT (loud - soft, 10.0 - 7.5 + 1.5);

        // Every block size gives the same samples.
        static std::vector<double> first;
        if (blockSize == 1)
            first = r.left;
        else
            for (size_t i = 0; i < r.left.size(); i += 997)
                ASSERT_EQ (r.left[i], first[i]) << i;
    }
}

TEST (Compressor, AutoMakeupFollowsSettingsThatMove)
{
    // A steady tone while threshold and ratio sweep from -18 dB and 1:1 to -34 dB and 4:1
    // over two seconds, a new value every block as automation sends them, then stay: once
    // they have stopped, the make-up is the one of a compressor set there all along (its
    // averages hold the same levels), within 0.1 dB, and 8 dB of reduction is given back.
    const auto tone = [] (int n) { return dbToGain (-12.0) * std::sin (0.05 * n); };
    const std::initializer_list<Setting> settings { { modeIndex, 1.0f }, { kneeIndex, 6.0f }, { attackIndex, 5.0f },
                                                    { releaseIndex, 80.0f }, { autoMakeupIndex, 1.0f } };
    Driver swept (settings), fixed (settings);
    fixed.apply ({ { thresholdIndex, -34.0f }, { ratioIndex, 4.0f } });
    fixed.module.prepare (rate, 128);
    swept.apply ({ { thresholdIndex, -18.0f }, { ratioIndex, 1.0f } });
    swept.module.prepare (rate, 128);

    Recording moved;

    for (int block = 0; block < 4 * 48000 / 128; ++block)
    {
        const auto t = std::min ((double) block * 128.0 / (2.0 * rate), 1.0);
        swept.apply ({ { thresholdIndex, (float) (-18.0 - 16.0 * t) }, { ratioIndex, (float) (1.0 + 3.0 * t) } });
        const auto r = swept.run (128, tone);
        moved.left.insert (moved.left.end(), r.left.begin(), r.left.end());
        moved.right.insert (moved.right.end(), r.right.begin(), r.right.end());
    }

    const auto held = fixed.run (4 * 48000, tone);
    const auto from = (size_t) (3 * 48000), to = moved.left.size();
    EXPECT_NEAR (levelDb (moved, from, to), levelDb (held, from, to), 0.1);
    EXPECT_NEAR (levelDb (held, from, to), -15.0, 0.1);
}

TEST (Compressor, AutoMakeupKeepsFollowingAfterMinutes)
{
    // Eight minutes of a steady tone, then 35 s of it 10 dB softer, at 8 kHz: the make-up
    // it ends with is the one a compressor that heard only the last minute and a half ends
    // with (what came before has faded from its ten-second averages), so its long-run
    // bookkeeping neither drifts nor stops taking in what it hears.
    const auto run = [] (int loudSeconds)
    {
        constexpr double slowRate = 8000.0;
        const auto switchAt = loudSeconds * (int) slowRate;
        const auto tone = [switchAt] (int n) { return dbToGain (n < switchAt ? -12.0 : -22.0) * std::sin (0.3 * n); };
        Driver d ({ { modeIndex, 1.0f }, { thresholdIndex, -30.0f }, { ratioIndex, 4.0f }, { kneeIndex, 6.0f },
                    { attackIndex, 5.0f }, { releaseIndex, 80.0f }, { autoMakeupIndex, 1.0f } },
                  slowRate, 512);

        for (int s = 0; s < loudSeconds + 30; s += 10)
            d.run (10 * (int) slowRate, tone);

        const auto last = d.run (5 * (int) slowRate, tone);
        return levelDb (last, 0, last.left.size());
    };

    EXPECT_NEAR (run (480), run (60), 0.02);
}

TEST (Compressor, InterfaceAnswers)
{
    Processor module;
    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_compressor");
    EXPECT_STREQ (module.getName(), "Compressor");
    EXPECT_STREQ (module.getCategory(), "Dynamics");
    EXPECT_EQ (module.getNumInputChannels(), 4);
    EXPECT_EQ (module.getNumOutputChannels(), 3);
    EXPECT_TRUE (module.hasSidechainInput());
    EXPECT_EQ (module.getSidechainLeftChannel(), 2);
    EXPECT_EQ (module.getSidechainRightChannel(), 3);
    EXPECT_TRUE (module.hasGainReductionOutput());
    EXPECT_EQ (module.getGainReductionChannel(), 2);
    EXPECT_EQ (module.getNumParameters(), 13);

    EXPECT_EQ (module.getNumOutputParameters(), 3);
    QeltaTest::Dynamics::expectOutputParameters (module, { { "gainReduction", "Gain Reduction", 0, -1, 2 },
                                                           { "gainReduction_left", "Left", 1, 0, -1 },
                                                           { "gainReduction_right", "Right", 1, 0, -1 } });

    EXPECT_TRUE (module.supportsOversampling());
    EXPECT_EQ (module.getNumOversamplingFactors(), 4);
    for (const auto& [choice, factor] : { std::pair { 0, 2 }, { 1, 4 }, { 2, 8 }, { 3, 16 }, { 4, 1 }, { -1, 1 } })
        EXPECT_EQ (module.getOversamplingFactor (choice), factor);

    // Ids as stored states know them, the lookahead role and the two choice lists.
    auto parameter = std::make_unique<Quorvex::CppModuleParameterInfo>();
    ASSERT_TRUE (module.getParameterInfo (sidechainIndex, parameter.get()));
    EXPECT_STREQ (parameter->paramId, "compressor/dsp_sidechaintoggle/enableSidechain");
    EXPECT_EQ (parameter->numChoices, 2);
    EXPECT_EQ (parameter->order, -1);
    ASSERT_TRUE (module.getParameterInfo (lookaheadIndex, parameter.get()));
    EXPECT_EQ (parameter->latencyRole, 1);
    EXPECT_STREQ (parameter->styleKey, "valueBox");
    ASSERT_TRUE (module.getParameterInfo (modeIndex, parameter.get()));
    EXPECT_STREQ (parameter->choices[1], "Rms");
    ASSERT_TRUE (module.getParameterInfo (autoMakeupIndex, parameter.get()));
    EXPECT_STREQ (parameter->paramId, "compressor/autoMakeup");
    EXPECT_EQ (parameter->isHidden, 1);
    EXPECT_EQ (parameter->defaultValue, 0.0f);
    EXPECT_FALSE (module.getParameterInfo (13, parameter.get()));

    // Tool tips for every parameter and the enable switch, display names as the names.
    EXPECT_EQ (module.getNumParameterDescriptions(), 14);
    for (int i = 0; i < numParameters; ++i)
    {
        bool found = false;
        for (int t = 0; t < module.getNumParameterDescriptions(); ++t)
        {
            Quorvex::CppModuleParameterDescription description;
            module.getParameterDescription (t, &description);
            if (std::string (description.paramId) == parameterRows[i].paramId)
            {
                found = true;
                EXPECT_STREQ (description.displayName, parameterRows[i].name);
            }
        }
        EXPECT_TRUE (found) << parameterRows[i].paramId;
    }

    // Clamp and snap; the lookahead in samples follows the rate.
    module.setParameter (attackIndex, 0.26f);
    EXPECT_NEAR (module.getStoredValue (attackIndex), 0.3, 1e-12);
    module.setParameter (ratioIndex, 500.0f);
    EXPECT_EQ (module.getStoredValue (ratioIndex), 100.0);
    module.setParameter (lookaheadIndex, 10.0f);
    module.prepare (96000.0, 64);
    EXPECT_EQ (module.getLookaheadSamples(), 960);
    module.prepare (-1.0, 64);
    EXPECT_EQ (module.getLookaheadSamples(), 441);
}

TEST (Compressor, ProcessIsRealtimeSafe)
{
    Processor module;
    ChannelBlock block (4, 256, 0.5);

    // Before any prepare, after prepare, after reset, with every feature on.
    QeltaTest::expectRealtimeSafe ([&] { module.process (block.channels(), 4, 256); }, "process before prepare");
    module.prepare (48000.0, 256);

    QeltaTest::expectRealtimeSafe ([&]
    {
        for (const auto& s : { Setting { lookaheadIndex, 7.0f }, Setting { modeIndex, 1.0f },
                               Setting { sidechainIndex, 1.0f }, Setting { stereoLinkIndex, 30.0f },
                               Setting { autoMakeupIndex, 1.0f } })
            module.setParameter (s.index, s.value);

        for (int b = 0; b < 20; ++b)
            module.process (block.channels(), 4, 256);

        module.reset();
        module.process (block.channels(), 4, 256);
    }, "compressor processing");
}
} // namespace
