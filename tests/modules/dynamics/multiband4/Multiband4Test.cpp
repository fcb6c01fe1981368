/*
 * Checks a four-band compressor against models built from its own helper functions and a separate
 * crossover splitter. Driver feeds signals as functions of the sample index, which runs on from
 * one run to the next, and Recording keeps the stereo output with five reduction channels: the
 * overall one, then bands A to D. A constant input lies wholly in band A, which gives level tests
 * a known value in a single band. Driver settings made at construction are in place from the first
 * sample, while those made with apply between runs glide or sweep.
 */
#include "modules/dynamics/multiband4/Multiband4.h"
#include "modules/dsp/ReferenceRate.h"
#include "modules/dynamics/DynamicsTestSupport.h"
#include "support/ModuleTestSupport.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace Quorvex::CppFx::Multiband4;
using QeltaTest::ChannelBlock;

constexpr double rate = 48000.0;
constexpr double pi = juce::MathConstants<double>::pi;

/** The linear factor of the 0 dB grid point of input and output gain. */
constexpr double zeroDbFactor = 1.0005641725804344;

double dbToGain (double db) { return std::pow (10.0, db / 20.0); }

using QeltaTest::Dynamics::Setting;

using Signal = std::function<double (int)>;

// Captured by value, because the returned function outlives the argument.
Signal constant (double value) { return [value] (int) { return value; }; }
Signal silence()               { return constant (0.0); }
Signal sine (double hz, double amplitude, double sampleRate = rate)
{
    return [=] (int n) { return amplitude * std::sin (2.0 * pi * hz * n / sampleRate); };
}

// Noise computed from the index alone, with no state between calls: a test can ask for sample n
// again and get what the module heard. The unsigned arithmetic wraps by design, and the top 24
// bits map to -1 through 1, both ends included.
double noiseAt (int n)
{
    auto state = (unsigned) n * 2654435761u + 12345u;
    state ^= state >> 13;
    state *= 1664525u;
    return (double) (state >> 8) / 8388607.5 - 1.0;
}

// Looks the index up by field, since the bands do not all list their fields in the same order and
// a fixed offset from band A would pick the wrong one.
int band (int b, BandField field) { return parameterIndexOf (b, field); }

/** What a run produced: the outputs, and the overall and per-band reduction channels. */
struct Recording
{
    std::vector<double> left, right;
    // Index 0 is the overall reduction and 1 to 4 are bands A to D, the order of
    // outputParameterValues as well. Values are in dB and at most 0, so the strongest reduction is
    // the minimum.
    std::vector<double> reduction[5];
};

/** Drives a module block by block with signals of the absolute sample index; the
    settings are made before prepare, so runs start settled on them.
*/
struct Driver : QeltaTest::Dynamics::BlockDriver<Processor>
{
    explicit Driver (std::initializer_list<Setting> settings = {}, double sampleRate = rate, int blockSize = 128)
        : BlockDriver (settings, sampleRate, blockSize)
    {
    }

    // The sidechain enters on channels 2 and 3, where the module also writes the overall and the
    // band A reduction, so a processed block no longer holds its sidechain there. The buffer has
    // seven channels whatever numChannels says; with fewer, the channels beyond the count hold no
    // reductions, and those entries of the recording mean nothing.
    Recording run (int numSamples, Signal left, Signal right, Signal sideLeft = silence(), Signal sideRight = silence(),
                   int numChannels = 7)
    {
        Recording r;

        BlockDriver::run (numSamples, { left, right, sideLeft, sideRight }, 7, numChannels, [&] (const ChannelBlock& b, int)
        {
            r.left.insert (r.left.end(), b.data[0].begin(), b.data[0].end());
            r.right.insert (r.right.end(), b.data[1].begin(), b.data[1].end());

            for (int c = 0; c < 5; ++c)
                r.reduction[c].insert (r.reduction[c].end(), b.data[(size_t) c + 2].begin(), b.data[(size_t) c + 2].end());
        });

        return r;
    }

    Recording run (int numSamples, Signal both) { return run (numSamples, both, both); }
};

//==============================================================================
TEST (Multiband4, BandGridAndStaticCurve)
{
    struct GridCase { BandField field; double value, expected; };

    // Expected values are written as minimum + index * range / steps. For a threshold of -18 the
    // position is 42 / 60 * 6099 = 4269.3, so index 4269 is taken and the stored value is -18.003.
    // A ratio of 4 falls exactly on its grid.
    const GridCase grid[]
    {
        { BandField::inputGain,  0.0,    0.004898958971217837 },
        { BandField::outputGain, -24.0,  -24.0 },
        { BandField::outputGain, 24.0,   24.0 },
        { BandField::release,    30.0,   30.000426668088892 },
        { BandField::knee,       6.0,    625.0 * 24.0 / 2499.0 },
        { BandField::ratio,      4.0,    1.0 + 303.0 * 99.0 / 9999.0 },
        { BandField::threshold,  -18.0,  -60.0 + 4269.0 * 60.0 / 6099.0 },
        { BandField::attack,     5.0,    500.0 * 1000.0 / 100099.0 + 0.0 },
        { BandField::mix,        37.0,   37.0 },
        { BandField::mode,       1.0,    1.0 },
    };

    for (const auto& g : grid)
        EXPECT_NEAR (snapToBandGrid (g.field, g.value), g.expected, 1e-12) << (int) g.field << " " << g.value;

    EXPECT_EQ (Quorvex::Dsp::decibelsToGain (snapToBandGrid (BandField::inputGain, 0.0)), zeroDbFactor);
    // The offset comes from the grid and not from the conversion: 0 dB itself gives exactly 1.
    EXPECT_EQ (Quorvex::Dsp::decibelsToGain (0.0), 1.0);

    struct CurveCase { double level, threshold, knee, ratio, expected; };

    // Above the knee the reduction is (1 / ratio - 1) times the overshoot: 12 dB over at 4:1 gives
    // -9. Within a 12 dB knee it is -0.75 * (over + 6)^2 / 24, which is -1.125 at the threshold.
    // At the upper knee edge it gives -4.5, the same as the straight line, so the two parts join
    // without a step.
    const CurveCase curve[]
    {
        { -8.0,  -20.0, 0.0,  4.0,   -9.0 },
        { -20.0, -20.0, 0.0,  4.0,   0.0 },      // no knee: nothing at the threshold
        { -26.0, -20.0, 12.0, 4.0,   0.0 },
        { -20.0, -20.0, 12.0, 4.0,   -0.75 * 36.0 / 24.0 },
        { -14.0, -20.0, 12.0, 4.0,   -4.5 },
        { 0.0,   -60.0, 0.0,  100.0, -59.4 },
        { 0.0,   -20.0, 0.0,  1.0,   0.0 },
        { -999.0, -60.0, 24.0, 100.0, 0.0 },
    };

    for (const auto& c : curve)
        EXPECT_NEAR (bandCurveDecibels (c.level, c.threshold, c.knee, c.ratio), c.expected, 1e-12)
            << c.level << " " << c.threshold << " " << c.knee;
}

TEST (Multiband4, NeutralSettingsPassTheCrossoverSum)
{
    // Below 0 dBFS in every band nothing is reduced: the output is the sum of the
    // crossover bands, times the 0 dB grid factor of input and of output gain.
    Driver d;
    // A second splitter with the module's default crossover frequencies serves as the model. It
    // has to hear the same samples from the first one on, or its filter states would differ.
    Quorvex::CppFx::Crossover::FourBandSplitter splitter;
    splitter.reset();
    splitter.design (200.0, 2000.0, 10000.0, rate);

    // A quarter of full scale keeps the noise peaks near -12 dB, so no band gets up to a level
    // that reduces.
    const auto quiet = [] (int n) { return 0.25 * noiseAt (n); };
    const auto r = d.run (96000, quiet);
    double largest = 0.0;

    for (int n = 0; n < 96000; ++n)
    {
        // Runs for each sample, including those not compared, because the filters depend on their
        // whole past.
        const auto bands = splitter.split (quiet (n));

        if (n >= 48000)
            largest = std::max (largest, std::abs (r.left[(size_t) n] - zeroDbFactor * zeroDbFactor
                                                                        * (bands[0] + bands[1] + bands[2] + bands[3])));
    }

    EXPECT_LT (largest, 1e-9);

    for (int c = 0; c < 5; ++c)
        EXPECT_EQ (r.reduction[c].back(), 0.0) << c;
}

TEST (Multiband4, SettledReductionPerBand)
{
    // A constant input is all band A: only band A reduces.
    struct Case { float threshold, knee, ratio; double inputDb; };

    // The cases cover a level well above the threshold, one in the middle of a knee, a ratio near
    // limiting, and one below the threshold, where the expected reduction is 0.
    for (const auto& c : { Case { -20.0f, 0.0f, 4.0f, -8.0 }, Case { -20.0f, 12.0f, 4.0f, -20.0 },
                           Case { -40.0f, 6.0f, 100.0f, -3.0 }, Case { -10.0f, 0.0f, 2.0f, -20.0 } })
    {
        Driver d ({ { band (0, BandField::threshold), c.threshold }, { band (0, BandField::knee), c.knee },
                    { band (0, BandField::ratio), c.ratio } });
        const auto x = dbToGain (c.inputDb);
        // Half a second lets the crossover, the detector and the attack settle, so the last sample
        // can be compared with the static curve.
        const auto r = d.run (24000, constant (x));

        const auto level = 20.0 * std::log10 (x * zeroDbFactor);   // detected after the input gain
        const auto expected = bandCurveDecibels (level, snapToBandGrid (BandField::threshold, c.threshold),
                                                     snapToBandGrid (BandField::knee, c.knee),
                                                     snapToBandGrid (BandField::ratio, c.ratio));
        EXPECT_NEAR (r.reduction[1].back(), expected, 1e-6) << c.threshold << " " << c.inputDb;
        // The overall channel equals band A here because no other band reduces.
        EXPECT_NEAR (r.reduction[0].back(), expected, 1e-6);
        EXPECT_EQ (r.reduction[2].back(), 0.0);
        // The output passes the input gain, the reduction and the output gain, which explains the
        // factor squared.
        EXPECT_NEAR (r.left.back(), x * zeroDbFactor * zeroDbFactor * dbToGain (expected), 1e-6);
        EXPECT_NEAR (d.module.outputParameterValues[1], expected, 1e-6);
    }

    // Two bands reducing: channel 2 carries the sum of the band reductions.
    Driver d ({ { band (0, BandField::threshold), -30.0f }, { band (2, BandField::threshold), -30.0f } });
    // The constant part lies in band A and the 5 kHz tone in band C, between the crossovers at 2
    // and 10 kHz. The bands sit at indices 1 and 3 of the recording.
    const auto two = [] (int n) { return 0.3 + 0.3 * std::sin (2.0 * pi * 5000.0 * n / rate); };
    const auto r = d.run (9600, two);

    for (size_t i = 0; i < r.left.size(); ++i)
        ASSERT_NEAR (r.reduction[0][i], r.reduction[1][i] + r.reduction[2][i] + r.reduction[3][i] + r.reduction[4][i], 1e-12);

    EXPECT_LT (r.reduction[1].back(), -3.0);
    EXPECT_LT (r.reduction[3].back(), -3.0);
    // The output value is the minimum over the latest block. 9600 samples make exactly 75 blocks
    // of 128, so that block is the last 128 samples.
    EXPECT_NEAR (d.module.outputParameterValues[0], *std::min_element (r.reduction[0].end() - 128, r.reduction[0].end()), 1e-12);
}

TEST (Multiband4, AttackAndReleaseTimes)
{
    // The low band of a step rises over a few ms, so the target moves every sample and
    // each move starts a new attack segment: the reduction closes in on the target with
    // the attack time as its time constant, and the time to 90 % scales with it.
    const auto firstBelow = [] (const std::vector<double>& v, double level)
    {
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] <= level)
                return (int) i;
        return -1;
    };

    const auto attackTimeFor = [&] (float attackMs)
    {
        Driver d ({ { band (0, BandField::threshold), -20.0f }, { band (0, BandField::attack), attackMs } });
        // A first run below the threshold charges the low band without any reduction, so that the
        // second run begins with a clean step of 22 dB.
        d.run (24000, constant (dbToGain (-30.0)));
        const auto r = d.run (48000, constant (dbToGain (-8.0)));
        const auto settled = r.reduction[1].back();

        EXPECT_NEAR (settled, bandCurveDecibels (20.0 * std::log10 (dbToGain (-8.0) * zeroDbFactor),
                                                     snapToBandGrid (BandField::threshold, -20.0), 0.0,
                                                     snapToBandGrid (BandField::ratio, 4.0)), 1e-6);
        return firstBelow (r.reduction[1], 0.9 * settled);
    };

    const auto ten = attackTimeFor (10.0f), forty = attackTimeFor (40.0f);
    // An exponential reaches 90 % after 2.3 time constants. For 10 ms, 480 samples, that is about
    // 1105, and the limits leave room for the rise of the low band.
    EXPECT_GT (ten, 480);
    EXPECT_LT (ten, 1500);
    // Comparing two times cancels what they share and leaves the scaling: four times the attack
    // takes four times as long.
    EXPECT_NEAR ((double) forty / ten, 4.0, 0.4);

    // Release: once the level is below the threshold, one segment of the release time
    // (4,800 samples for 100 ms) runs back to exactly 0.
    Driver d ({ { band (0, BandField::threshold), -20.0f }, { band (0, BandField::release), 100.0f } });
    // Drives band A into a steady reduction of about 9 dB, which the release then has to undo.
    d.run (24000, constant (dbToGain (-8.0)));
    const auto release = d.run (9600, constant (dbToGain (-30.0)));
    int end = -1;

    for (size_t i = 0; i < release.reduction[1].size() && end < 0; ++i)
        if (release.reduction[1][i] == 0.0)
            end = (int) i;

    // The release can start only when the band level has fallen below the threshold, so the end
    // comes somewhat later than the 4800 samples of the segment itself.
    EXPECT_GT (end, 4800);
    EXPECT_LT (end, 5400);

    // On its way back to 0 the reduction may never deepen again. The first 200 samples are left
    // out, while the low band is still falling to the new level.
    for (size_t i = 200; i < (size_t) end; ++i)
        ASSERT_GE (release.reduction[1][i], release.reduction[1][i - 1]) << i;
}

TEST (Multiband4, SidechainIsSplitLikeTheMainSignal)
{
    const std::initializer_list<Setting> settings
    {
        { sidechainIndex, 1.0f },
        { band (0, BandField::threshold), -30.0f }, { band (1, BandField::threshold), -30.0f },
        { band (2, BandField::threshold), -30.0f }, { band (3, BandField::threshold), -30.0f }
    };

    struct Case { const char* what; Signal main, side; int numChannels; bool reducesA, reducesC; };

    // With the sidechain on, the main level no longer counts, even when it is loud. The last case
    // has only two channels: the module then detects nothing and does not fall back to the main
    // signal.
    const Case cases[]
    {
        { "loud main, silent sidechain", constant (0.5),   silence(),               4, false, false },
        { "quiet main, loud low sidechain", constant (0.001), constant (0.5),       4, true,  false },
        { "loud 5 kHz sidechain",        constant (0.001), sine (5000.0, 0.5),      4, false, true },
        { "two channels: no sidechain",  constant (0.5),   constant (0.5),          2, false, false },
    };

    for (const auto& c : cases)
    {
        Driver d (settings);
        d.run (9600, c.main, c.main, c.side, c.side, c.numChannels);
        EXPECT_EQ (d.module.outputParameterValues[1] < -1.0, c.reducesA) << c.what;
        EXPECT_EQ (d.module.outputParameterValues[3] < -1.0, c.reducesC) << c.what;
        // Neither test signal lies in band B, between 200 Hz and 2 kHz, so it stays at exactly 0
        // although its threshold is as low as the others.
        EXPECT_EQ (d.module.outputParameterValues[2], 0.0) << c.what;
    }

    // Without the switch, the main signal is detected again.
    Driver d (settings);
    d.apply ({ { sidechainIndex, 0.0f } });
    d.run (9600, constant (0.5), constant (0.5), silence(), silence(), 4);
    EXPECT_LT (d.module.outputParameterValues[1], -1.0);
}

TEST (Multiband4, SoloPowerAndMix)
{
    // A constant input is all band A. Solo B fades it out over 10 ms.
    Driver d;
    d.run (24000, constant (0.5));
    d.apply ({ { soloBIndex, 1.0f } });
    auto r = d.run (960, constant (0.5));
    const auto full = 0.5 * zeroDbFactor * zeroDbFactor;
    // The first sample after the change still has the old gain, since a glide uses the value from
    // before its step.
    EXPECT_NEAR (r.left[0], full, 1e-9);
    // 240 samples are half of the 480 in 10 ms. By sample 959 the fade has long ended.
    EXPECT_NEAR (r.left[240], 0.5 * full, 1e-9);
    EXPECT_NEAR (r.left[959], 0.0, 1e-9);
    d.apply ({ { soloBIndex, 0.0f } });
    r = d.run (960, constant (0.5));
    EXPECT_NEAR (r.left[959], full, 1e-9);

    // Power off or mix 0: band A passes unprocessed and undelayed, even with lookahead
    // and an input gain; the other bands are delayed.
    for (const auto& off : { Setting { powerAIndex, 0.0f }, Setting { band (0, BandField::mix), 0.0f } })
    {
        Driver bypassed ({ off, { lookaheadIndex, 5.0f }, { band (0, BandField::inputGain), 12.0f },
                           { band (0, BandField::threshold), -40.0f } });
        bypassed.run (24000, constant (0.0));
        const auto step = bypassed.run (24000, constant (0.25));
        // The factor of the gain grid must be missing as well: applied twice it would give 0.25028
        // and fail.
        EXPECT_NEAR (step.left.back(), 0.25, 1e-6);
        // With 5 ms of lookahead a delayed band would stay silent for 240 samples, so a response
        // at sample 5 shows that band A skips the delay.
        EXPECT_GT (std::abs (step.left[5]), 1e-4);   // band A answers at once
    }
}

TEST (Multiband4, CrossoversKeepTheirOrder)
{
    Driver d;
    d.run (1024, silence());
    EXPECT_EQ (d.module.getCrossoverDesignFrequency (0), 200.0);
    EXPECT_EQ (d.module.getCrossoverDesignFrequency (1), 2000.0);
    EXPECT_EQ (d.module.getCrossoverDesignFrequency (2), 10000.0);

    // Crossover 1 above crossover 2: the last ordered first and second stay in use.
    // (The first follows its sweep until it meets the second.)
    d.apply ({ { crossover1Index, 5000.0f } });
    d.run (1024, silence());
    // The pair is accepted only while the first lies below the second, so the sweep toward 5000
    // stops being taken up shortly before 2000. The range allows for the step in which that
    // happens.
    EXPECT_GT (d.module.getCrossoverDesignFrequency (0), 1980.0);
    EXPECT_LT (d.module.getCrossoverDesignFrequency (0), 2000.0);
    EXPECT_EQ (d.module.getCrossoverDesignFrequency (1), 2000.0);

    d.apply ({ { crossover2Index, 6000.0f } });
    d.run (1024, silence());
    // The setting of 5000 was kept all along. As soon as the second crossover moves above it, the
    // pair is in order and both values come into use.
    EXPECT_EQ (d.module.getCrossoverDesignFrequency (0), 5000.0);
    EXPECT_EQ (d.module.getCrossoverDesignFrequency (1), 6000.0);

    // Above half the rate: designed just below it.
    Driver low ({ { crossover3Index, 20000.0f } }, 22050.0);
    low.run (1024, silence());
    EXPECT_EQ (low.module.getCrossoverDesignFrequency (2), 0.49 * 22050.0);
}

TEST (Multiband4, LookaheadDelaysTheProcessedBands)
{
    // Ratios of 1 switch the reduction off in all bands, so the delay is the only thing under
    // test.
    Driver d ({ { lookaheadIndex, 5.0f }, { band (0, BandField::ratio), 1.0f }, { band (1, BandField::ratio), 1.0f },
                { band (2, BandField::ratio), 1.0f }, { band (3, BandField::ratio), 1.0f } });
    // The reported latency stays 0 even with lookahead set.
    EXPECT_EQ (d.module.getLatencySamples(), 0);

    // An impulse comes out as the crossover sum, 240 samples late.
    const auto r = d.run (2048, [] (int n) { return n == 100 ? 1.0 : 0.0; });

    for (int i = 0; i < 340; ++i)
        ASSERT_EQ (r.left[(size_t) i], 0.0) << i;

    EXPECT_NE (r.left[340], 0.0);

    // A change of lookahead fades through the delays in between: a slow ramp comes out
    // without a jump (no read of a sample not yet written, nor of a stale one). Moving
    // through 480 samples of delay in 480 samples doubles or stops the ramp meanwhile.
    Driver ramp ({ { band (0, BandField::ratio), 1.0f }, { band (1, BandField::ratio), 1.0f },
                   { band (2, BandField::ratio), 1.0f }, { band (3, BandField::ratio), 1.0f } });
    const auto slope = [] (int n) { return 0.001 * n; };
    ramp.run (4096, slope);

    // The steps cover the longest delay (480 samples), less than one sample (0.48), none at all
    // and a fractional length (158.4).
    for (const auto ms : { 10.0f, 0.01f, 0.0f, 3.3f })
    {
        ramp.apply ({ { lookaheadIndex, ms } });
        const auto out = ramp.run (1024, slope);

        for (size_t i = 1; i < out.left.size(); ++i)
            ASSERT_LT (std::abs (out.left[i] - out.left[i - 1]), 0.0025) << ms << " at " << i;
    }
}

TEST (Multiband4, ChannelCountsAndBlockValues)
{
    Driver d ({ { band (0, BandField::threshold), -20.0f } }, rate, 4800);
    d.run (4800, constant (0.5));

    // Five channels: the reductions of the sum, band A and band B only.
    ChannelBlock block (7, 64, 0.5);
    // Five channels leave room for reductions on 2, 3 and 4. Channels 5 and 6 are past the count
    // and must keep their 0.5.
    d.module.process (block.channels(), 5, 64);
    EXPECT_LT (block.data[2][63], -1.0);
    EXPECT_LT (block.data[3][63], -1.0);
    EXPECT_EQ (block.data[4][63], 0.0);
    EXPECT_EQ (block.data[5][63], 0.5);
    EXPECT_EQ (block.data[6][63], 0.5);

    // Two channels: no reduction channel, but the output values follow the block.
    ChannelBlock pair (2, 64, 0.5);
    d.module.process (pair.channels(), 2, 64);
    EXPECT_LT (d.module.outputParameterValues[0], -1.0);
    // Only band A reduces, so the overall value and that of band A are the same.
    EXPECT_EQ (d.module.outputParameterValues[0], d.module.outputParameterValues[1]);

    // Block minimums: a burst at the start of a block.
    const auto burst = [] (int n) { return n >= 4900 && n < 4950 ? 0.9 : 0.0; };
    Driver b ({ { band (0, BandField::threshold), -20.0f } }, rate, 4800);
    b.run (4800, burst);
    const auto r = b.run (4800, burst);
    EXPECT_EQ (b.module.outputParameterValues[1], *std::min_element (r.reduction[1].begin(), r.reduction[1].end()));
    EXPECT_LT (b.module.outputParameterValues[1], -1.0);

    // Rejected calls leave buffer and values alone.
    const auto before = b.module.outputParameterValues[1];
    b.module.process (nullptr, 2, 64);
    pair.pointers[0] = nullptr;
    b.module.process (pair.channels(), 2, 64);
    // The values must neither be cleared nor computed again when a call is turned away.
    EXPECT_EQ (b.module.outputParameterValues[1], before);
}

TEST (Multiband4, RmsWindowIsAsLongAtEveryRate)
{
    // The window is 1,000 samples at 44.1 kHz (22.7 ms), as long in time at every rate: a
    // sine whose period is exactly the window reads a constant level.
    for (const auto sampleRate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        // At 48 kHz 1000 reference samples become about 1088. Taking the frequency from the
        // rounded window makes one period fit it exactly; otherwise the reading would ripple.
        const auto window = Quorvex::Dsp::ReferenceRate::wholeSamples (1000.0, sampleRate);
        Driver d ({ { band (0, BandField::mode), 1.0f }, { band (0, BandField::threshold), -40.0f } }, sampleRate);
        // The tone of about 44 Hz lies well inside band A, and one second is many times the
        // window.
        const auto r = d.run ((int) sampleRate, sine (sampleRate / window, 0.5, sampleRate));
        const auto tail = std::vector<double> (r.reduction[1].end() - 4000, r.reduction[1].end());
        const auto [lo, hi] = std::minmax_element (tail.begin(), tail.end());
        EXPECT_LT (*hi - *lo, 1e-4) << sampleRate;
        // The RMS of a sine of 0.5 is -9.03 dB, 30.97 dB above the threshold, and at 4:1 that
        // gives about -23.2. The tolerance takes in the small offsets of the gain and threshold
        // grids.
        EXPECT_NEAR (*lo, -0.75 * (20.0 * std::log10 (0.5 * std::sqrt (0.5)) + 40.0), 0.05) << sampleRate;
    }
}

TEST (Multiband4, OutputAndMixChangesRamp)
{
    Driver d;
    d.run (24000, constant (0.5));
    d.apply ({ { band (0, BandField::outputGain), -12.0f } });
    const auto r = d.run (960, constant (0.5));

    // The gain moves in a straight line between factors, not in dB, so half way it is the mean of
    // the two: about 0.626 between 1.0006 and 0.251.
    const auto from = zeroDbFactor, to = Quorvex::Dsp::decibelsToGain (snapToBandGrid (BandField::outputGain, -12.0));
    const auto out = [&] (double og) { return 0.5 * zeroDbFactor * og; };
    EXPECT_NEAR (r.left[0], out (from), 1e-9);                         // value from before the step
    EXPECT_NEAR (r.left[240], out (from + 0.5 * (to - from)), 1e-9);
    EXPECT_NEAR (r.left[480], out (to), 1e-9);
}

TEST (Multiband4, SilenceInGivesExactSilenceOut)
{
    Driver d ({ { band (0, BandField::threshold), -50.0f }, { band (2, BandField::mode), 1.0f },
                { lookaheadIndex, 4.0f }, { band (3, BandField::release), 3000.0f } });
    // Full-scale noise fills the filters, detectors and delay lines, so that there is something to
    // die away.
    d.run (9600, noiseAt);
    const auto r = d.run (96000, silence());

    for (size_t i = 0; i < r.left.size(); ++i)
    {
        // Decaying filter states would pass through subnormal numbers, which many processors
        // handle very slowly. They have to be flushed, and without that the output would also not
        // arrive at exactly 0.
        ASSERT_NE (std::fpclassify (r.left[i]), FP_SUBNORMAL) << i;
        // Index 4 is band D, the one with the release of 3000 ms.
        ASSERT_NE (std::fpclassify (r.reduction[4][i]), FP_SUBNORMAL) << i;
    }

    EXPECT_EQ (r.left.back(), 0.0);
    EXPECT_EQ (r.right.back(), 0.0);
}

TEST (Multiband4, StaysFiniteAtEveryParameterExtremeWithLoudInput)
{
    // Three rates, 50 parameters and both ends make 300 runs, each with a fresh module, so that
    // one case cannot disturb the next.
    for (const auto sampleRate : { 8000.0, 44100.0, 192000.0 })
        for (int index = 0; index < numParameters; ++index)
            for (const auto atMaximum : { false, true })
            {
                // The base settings already strain each band in another way, and the third
                // crossover lies above half the rate at 8 kHz. The tested parameter is then moved
                // on top of them.
                Driver d ({ { lookaheadIndex, 10.0f }, { band (0, BandField::threshold), -60.0f },
                            { band (1, BandField::inputGain), 24.0f }, { band (2, BandField::outputGain), 24.0f },
                            { band (3, BandField::ratio), 100.0f }, { crossover3Index, 20000.0f } },
                          sampleRate, 512);
                const auto& row = parameterRows[index];
                d.apply ({ { index, (float) (atMaximum ? row.maximum : row.minimum) } });

                // The noise reaches 30 times full scale, nearly 30 dB over. The single NaN at
                // sample 300 goes into main and sidechain alike and may not stay in any filter,
                // detector or ramp, since all later samples are checked too.
                const auto loud = [] (int n) { return n == 300 ? std::numeric_limits<double>::quiet_NaN() : 30.0 * noiseAt (n); };
                const auto r = d.run (2048, loud, loud, loud, loud);

                for (size_t i = 0; i < r.left.size(); ++i)
                {
                    // The failure text names the rate, the parameter and the sample, enough to
                    // find one case among the 300.
                    ASSERT_TRUE (std::isfinite (r.left[i]) && std::isfinite (r.right[i])) << sampleRate << " " << row.paramId << " at " << i;

                    for (const auto& channel : r.reduction)
                        ASSERT_TRUE (std::isfinite (channel[i])) << sampleRate << " " << row.paramId << " at " << i;
                }

                for (int o = 0; o < 5; ++o)
                    ASSERT_TRUE (std::isfinite (d.module.outputParameterValues[o]));
            }
}

TEST (Multiband4, InterfaceAnswers)
{
    Processor module;
    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_multiband4");
    EXPECT_STREQ (module.getName(), "Multiband4");
    EXPECT_STREQ (module.getCategory(), "Dynamics");
    EXPECT_EQ (module.getNumInputChannels(), 4);
    EXPECT_EQ (module.getNumOutputChannels(), 7);
    EXPECT_TRUE (module.hasSidechainInput());
    EXPECT_EQ (module.getSidechainLeftChannel(), 2);
    EXPECT_FALSE (module.hasGainReductionOutput());
    EXPECT_FALSE (module.supportsOversampling());
    EXPECT_EQ (module.getNumParameters(), 50);
    EXPECT_EQ (module.getNumOutputParameters(), 5);

    // The last number of each row is the channel that carries the reduction, 2 to 6, in the order
    // of the output values.
    QeltaTest::Dynamics::expectOutputParameters (module, { { "gainReduction", "Gain Reduction", 0, -1, 2 },
                                                           { "gainReduction_bandA", "Band A", 1, 9, 3 },
                                                           { "gainReduction_bandB", "Band B", 1, 9, 4 },
                                                           { "gainReduction_bandC", "Band C", 1, 9, 5 },
                                                           { "gainReduction_bandD", "Band D", 1, 9, 6 } });
    // Index 5 is one past the last output parameter and gives -1, no channel.
    EXPECT_EQ (module.getOutputParameterChannel (5), -1);

    // Band A lists its fields in another order than B, C and D.
    struct IdCase { int index; const char* id; };
    // These indices are part of the module's interface. Band A has its ratio at 21 and band B at
    // 24, so the usual distance of 9 between bands, as from threshold 40 in C to 49 in D, does not
    // hold from A to B.
    for (const auto& c : { IdCase { 14, "multiband4/bandA/kneeA" }, IdCase { 21, "multiband4/bandA/ratioA" },
                           IdCase { 22, "multiband4/bandA/thresholdA" }, IdCase { 24, "multiband4/bandB/ratioB" },
                           IdCase { 25, "multiband4/bandB/inputGainB" }, IdCase { 40, "multiband4/bandC/thresholdC" },
                           IdCase { 44, "multiband4/bandD/modeD" }, IdCase { 8, "multiband4/enableSidechain" },
                           IdCase { 13, "multiband4/lookahead" } })
        EXPECT_STREQ (parameterRows[c.index].paramId, c.id) << c.index;

    EXPECT_EQ (band (1, BandField::ratio), 24);
    EXPECT_EQ (band (0, BandField::ratio), 21);
    EXPECT_EQ (band (3, BandField::threshold), 49);

    auto info = std::make_unique<Quorvex::CppModuleParameterInfo>();
    ASSERT_TRUE (module.getParameterInfo (showBandIndex, info.get()));
    ASSERT_EQ (info->numVisibilityEntries, 4);
    // Entry 1 belongs to band B. It names the parameters by their last part, inputGainB, without
    // the path in front.
    EXPECT_EQ (info->visibilityEntries[1].count, 11);
    EXPECT_STREQ (info->visibilityEntries[1].paramIds[0], "inputGainB");
    EXPECT_STREQ (info->visibilityEntries[1].paramIds[10], "powerB");
    ASSERT_TRUE (module.getParameterInfo (lookaheadIndex, info.get()));
    EXPECT_EQ (info->latencyRole, 1);
    EXPECT_FALSE (module.getParameterInfo (50, info.get()));

    // Every parameter has its tool tip, display names as the names.
    for (const auto& row : parameterRows)
    {
        bool found = false;
        for (int t = 0; t < module.getNumParameterDescriptions(); ++t)
        {
            Quorvex::CppModuleParameterDescription description;
            module.getParameterDescription (t, &description);
            // Turned into a string first, because comparing two character pointers would compare
            // addresses and not text.
            if (std::string (description.paramId) == row.paramId)
            {
                found = true;
                EXPECT_STREQ (description.displayName, row.name);
            }
        }
        EXPECT_TRUE (found) << row.paramId;
    }
}

TEST (Multiband4, ProcessIsRealtimeSafe)
{
    Processor module;
    ChannelBlock block (7, 256, 0.5);

    QeltaTest::expectRealtimeSafe ([&]
    {
        // A host may call process before prepare, and the start-up this takes has to keep to the
        // same rules as any later block.
        module.process (block.channels(), 7, 256);   // before any prepare
        module.setParameter (lookaheadIndex, 6.0f);
        module.setParameter (sidechainIndex, 1.0f);
        module.setParameter (crossover2Index, 900.0f);
        module.setParameter (soloCIndex, 1.0f);

        // Ten blocks make 2560 samples, which cover the 10 ms solo fade and the start of what
        // follows it.
        for (int b = 0; b < 10; ++b)
            module.process (block.channels(), 7, 256);

        // After a reset the module starts up again inside process, so that path is covered by the
        // guard as well.
        module.reset();
        module.process (block.channels(), 7, 256);
    }, "multiband4 processing");
}
} // namespace
