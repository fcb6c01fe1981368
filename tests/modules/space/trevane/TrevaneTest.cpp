#include "modules/space/trevane/Trevane.h"
#include "support/ModuleTestSupport.h"
#include "support/ImpulseDecay.h"
#include "support/RealtimeGuard.h"
#include "support/MessageLoop.h"
#include "modules/space/delayline/EchoTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
 #include <xmmintrin.h>
 #define QELTA_TEST_HAS_MXCSR 1
#endif

namespace
{
using namespace Quorvex::CppFx::Trevane;
using Quorvex::CppModuleTimeInfo;

constexpr double rate = 48000.0;

struct Setting { int index; float value; };

std::unique_ptr<Processor> makePrepared (std::initializer_list<Setting> settings, int blockSize = 128, double sampleRate = rate)
{
    auto module = std::make_unique<Processor>();

    for (const auto& s : settings)
        module->setParameter (s.index, s.value);   // before prepare: no ramps

    module->prepare (sampleRate, blockSize);
    return module;
}

/** Runs stereo input through in blocks; returns the output. */
std::vector<std::vector<double>> run (Processor& module, std::vector<double> left, std::vector<double> right,
                                      int blockSize = 128, const CppModuleTimeInfo* position = nullptr)
{
    for (size_t done = 0; done < left.size(); done += (size_t) blockSize)
    {
        const auto n = (int) std::min<size_t> ((size_t) blockSize, left.size() - done);
        double* channels[] { left.data() + done, right.data() + done };
        module.processWithPosition (channels, 2, n, position);
    }

    return { std::move (left), std::move (right) };
}

std::vector<double> impulse (int length, int at = 0, double amplitude = 0.5)
{
    std::vector<double> x ((size_t) length, 0.0);
    x[(size_t) at] = amplitude;
    return x;
}

double energyDb (const std::vector<double>& x, int from, int to)
{
    double sum = 1e-300;

    for (int i = from; i < to && i < (int) x.size(); ++i)
        sum += x[(size_t) i] * x[(size_t) i];

    return 10.0 * std::log10 (sum);
}

//==============================================================================
// A line's and an all-pass's block calls give what their per-sample calls in turn give,
// bit for bit: delays below a sample, shorter and longer than the block, fractional ones
// whose read positions change binade as the line wraps, up to the ring's length and the
// maximum, on a ring as long as the line and on a shorter one, in blocks of uneven sizes.
TEST (TrevaneDesign, BlockCallsMatchTheirSamplesInTurn)
{
    struct LineCase { int size, maximumDelay, ringSize; };
    std::mt19937 random (11);
    std::uniform_real_distribution<double> sample (-1.0, 1.0);
    constexpr int blockSizes[] { 64, 1, 17, 33, 3, 64, 2 };

    for (const auto lineCase : { LineCase { 1024, 1000, 0 }, LineCase { 4096, 4000, 512 } })
        for (const auto delay : { 0.5, 1.0, 2.5, 7.0, 31.1, 63.3, 64.0, 65.5, 100.7, 257.3, 300.25, 333.3, 499.9, 510.0,
                                  1000.0, 3000.75, 1.0e9 })
        {
            DelayLine blocks, adding, samples;
            Allpass allpass, allpassPair[2], allpassSamples[3];

            for (auto* line : { &blocks, &adding, &samples })
                line->prepareFixed (lineCase.size, lineCase.maximumDelay, lineCase.ringSize);

            for (auto* ap : { &allpass, &allpassPair[0], &allpassPair[1], &allpassSamples[0], &allpassSamples[1], &allpassSamples[2] })
            {
                ap->inputHistory.prepareFixed (lineCase.size, lineCase.maximumDelay, lineCase.ringSize);
                ap->outputHistory.prepareFixed (lineCase.size, lineCase.maximumDelay, lineCase.ringSize);
            }

            double in[64], out[64], sums[64], ap0[64], ap1[64], ap2[64];
            int done = 0;

            for (int b = 0; done < 3 * lineCase.size; ++b)
            {
                const auto size = blockSizes[b % 7];

                for (int n = 0; n < size; ++n)
                {
                    in[n] = sample (random);
                    sums[n] = ap0[n] = ap1[n] = in[n] * 0.5;
                    ap2[n] = -in[n];
                }

                blocks.readThenWriteBlock (delay, in, out, size);
                adding.readThenWriteAddingBlock (delay, -1.0, in, sums, size);
                allpass.processBlock (ap0, size, 0.625, delay);
                Allpass::processBlockPair (allpassPair[0], allpassPair[1], ap1, ap2, size, 0.625, delay);

                for (int n = 0; n < size; ++n)
                {
                    const auto expected = samples.read (delay);
                    samples.write (in[n]);
                    const auto x = in[n] * 0.5;
                    const double expectedAllpass[3] { allpassSamples[0].process (x, 0.625, delay),
                                                      allpassSamples[1].process (x, 0.625, delay),
                                                      allpassSamples[2].process (-in[n], 0.625, delay) };

                    if (out[n] != expected || sums[n] != x + -1.0 * expected || ap0[n] != expectedAllpass[0]
                         || ap1[n] != expectedAllpass[1] || ap2[n] != expectedAllpass[2])
                        FAIL() << "ring " << lineCase.ringSize << ", delay " << delay << ", sample " << done + n << ": "
                               << out[n] << " " << sums[n] << " " << ap0[n] << " " << ap1[n] << " " << ap2[n]
                               << " instead of " << expected << " " << x - expected << " " << expectedAllpass[0]
                               << " " << expectedAllpass[1] << " " << expectedAllpass[2];
                }

                done += size;
            }
        }
}

TEST (TrevaneDesign, CurvesAndPreDelay)
{
    EXPECT_DOUBLE_EQ (loopGainForDecay (0.0), 0.05);
    EXPECT_DOUBLE_EQ (loopGainForDecay (100.0), 0.99);
    EXPECT_DOUBLE_EQ (cutoffForDamping (0.0), 12000.0);
    EXPECT_DOUBLE_EQ (cutoffForDamping (100.0), 300.0);   // 12000 - 11700
    EXPECT_DOUBLE_EQ (sizeFactorForSize (0.0), 0.147);
    EXPECT_DOUBLE_EQ (sizeFactorForSize (100.0), 0.547);

    // No pre-warp here: the one-pole stays stable at every rate.
    for (double sr : { 22050.0, 44100.0, 192000.0 })
    {
        const auto c = Quorvex::Dsp::onePoleCoefficient (12000.0, sr);
        EXPECT_TRUE (c > 0.0 && c < 1.0) << sr;
    }

    struct Case { double time, beats, sync, tempo; int num, den; double ms; };

    for (const auto& c : { Case { 250, 3, 0, 120, 4, 4, 250 }, Case { 0, 3, 1, 120, 4, 4, 250 },
                           Case { 0, 3, 1, 120, 3, 4, 187.5 }, Case { 0, 4, 1, 120, 6, 8, 375 },
                           Case { 0, 4, 1, 1, 4, 4, 60000 }, Case { 0, 0, 1, 120, 4, 4, 30.6 },
                           Case { 0, 9, 1, 5000, 1, 1, 60000.0 / 999.0 * 4.0 * 0.25 } })
        EXPECT_NEAR (preDelayMilliseconds (c.time, c.beats, c.sync, c.tempo, c.num, c.den), c.ms, 1e-9)
            << c.beats << " " << c.tempo << " " << c.num << "/" << c.den;
}

//==============================================================================
TEST (Trevane, EachLoopPassLosesWhatTheDecayGainImplies)
{
    // Size 50 % at 48 kHz: one pass of a loop is the sum of its four delays plus the
    // feedback ring. Left input only excites the first loop.
    const auto period = (int) std::lround ((22.58 + 149.6 + 60.48 + 125.0) * sizeFactorForSize (50.0) * 48.0)
                      + feedbackLengthForRate (rate);
    double previousLoss = -1e9;

    for (float decay : { 30.0f, 70.0f })
    {
        auto module = makePrepared ({ { decayIndex, decay }, { mixIndex, 100.0f }, { dampingIndex, 0.0f } });
        const auto out = run (*module, impulse (period * 6), std::vector<double> ((size_t) period * 6, 0.0));

        const auto loss = (energyDb (out[0], 4 * period, 5 * period) - energyDb (out[0], 2 * period, 3 * period)) / 2.0;
        const auto expected = 20.0 * std::log10 (loopGainForDecay (decay));

        // Within 1 dB: the damping takes a little more per pass, the loop's all-pass
        // smears some energy into the next window.
        EXPECT_NEAR (loss, expected, 1.0) << decay;
        EXPECT_GT (loss, previousLoss) << "a higher decay keeps more per pass";
        previousLoss = loss;
    }
}

TEST (Trevane, ReportsATailThatCoversItsDecay)
{
    struct Case { double sampleRate; float decay, size, damping, preDelayMs; };

    for (const auto& c : { Case { rate, 55.0f, 45.0f, 35.0f, 20.0f }, Case { rate, 0.0f, 0.0f, 0.0f, 0.0f },
                           Case { rate, 85.0f, 60.0f, 10.0f, 50.0f }, Case { 96000.0, 40.0f, 100.0f, 70.0f, 0.0f } })
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, decay " << c.decay << ", size " << c.size);

        Processor module;
        module.setParameter (decayIndex, c.decay);
        module.setParameter (sizeIndex, c.size);
        module.setParameter (dampingIndex, c.damping);
        module.setParameter (preDelayTimeIndex, c.preDelayMs);
        module.setParameter (mixIndex, 100.0f);

        const auto measured = QeltaTest::impulseDecaySeconds (module, c.sampleRate);
        EXPECT_GE (module.getTailLengthSeconds(), measured);
        EXPECT_LE (module.getTailLengthSeconds(), 1.6 * measured + 0.3);
    }

    Processor dry;
    dry.setParameter (mixIndex, 0.0f);
    EXPECT_EQ (dry.getTailLengthSeconds(), 0.0);
}

TEST (Trevane, ChannelsAreDecorrelated)
{
    auto module = makePrepared ({ { mixIndex, 100.0f } });
    const auto out = run (*module, impulse (9600), impulse (9600));
    double lr = 0.0, ll = 0.0, rr = 0.0;

    for (size_t i = 0; i < out[0].size(); ++i)
    {
        lr += out[0][i] * out[1][i];
        ll += out[0][i] * out[0][i];
        rr += out[1][i] * out[1][i];
    }

    ASSERT_GT (ll * rr, 0.0);
    EXPECT_LT (std::abs (lr) / std::sqrt (ll * rr), 0.3);
}

// The loops' feedback ring lasts 512 samples at 48 kHz and as long at other rates,
// whatever block size the module is prepared for and processes in: the tail is the
// same sample for sample, at any rate.
TEST (Trevane, TheTailIsTheSameAtEveryBlockSize)
{
    EXPECT_EQ (feedbackLengthForRate (48000.0), 512);
    EXPECT_EQ (feedbackLengthForRate (96000.0), 1024);
    EXPECT_EQ (feedbackLengthForRate (44100.0), 470);
    EXPECT_EQ (feedbackLengthForRate (100.0), 1);

    for (const auto sampleRate : { 48000.0, 44100.0, 96000.0 })
    {
        SCOPED_TRACE (testing::Message() << sampleRate << " Hz");
        const auto length = (int) sampleRate;   // several passes of both loops
        const auto renderIn = [&] (int blockSize)
        {
            auto module = makePrepared ({ { mixIndex, 100.0f }, { decayIndex, 80.0f } }, blockSize, sampleRate);
            return run (*module, impulse (length, 3), impulse (length, 50, -0.25), blockSize);
        };

        const auto reference = renderIn (512);
        ASSERT_GT (energyDb (reference[0], length / 2, length), -200.0) << "the tail still rings";

        for (const auto blockSize : { 1, 64, 100, 256, 1024, 4096 })
            EXPECT_EQ (renderIn (blockSize), reference) << "prepared for and processed in blocks of " << blockSize;
    }
}

TEST (Trevane, PreDelayIsExactAndTempoSyncMatchesTheFreeTime)
{
    const auto runWith = [] (std::initializer_list<Setting> settings, const CppModuleTimeInfo* position, int length)
    {
        auto module = makePrepared (settings);
        return run (*module, impulse (length), impulse (length, 3, -0.25), 128, position)[0];
    };

    // 10 ms and 20 ms at 48 kHz: 480 and 960 samples, whole-sample reads.
    const auto early = runWith ({ { mixIndex, 100.0f }, { preDelayTimeIndex, 10.0f } }, nullptr, 3000);
    const auto late = runWith ({ { mixIndex, 100.0f }, { preDelayTimeIndex, 20.0f } }, nullptr, 3480);

    for (int i = 0; i < 3000; ++i)
        ASSERT_NEAR (late[(size_t) i + 480], early[(size_t) i], 1e-12) << i;

    for (int i = 0; i < 960; ++i)
        ASSERT_EQ (late[(size_t) i], 0.0) << i;

    // Sync on, 1/8 of a 3/4 bar at 150 bpm = 150 ms: the same as the free time.
    CppModuleTimeInfo position;
    position.flags = CppModuleTimeInfo::hasBpmFlag | CppModuleTimeInfo::hasTimeSignatureFlag;
    position.bpm = 150.0;
    position.timeSignatureNumerator = 3;
    position.timeSignatureDenominator = 4;
    const auto synced = runWith ({ { mixIndex, 100.0f }, { preDelaySyncIndex, 1.0f }, { preDelayBeatsIndex, 3.0f } }, &position, 8000);
    const auto reference = runWith ({ { mixIndex, 100.0f }, { preDelayTimeIndex, 150.0f } }, nullptr, 8000);
    EXPECT_EQ (synced, reference);

    auto module = makePrepared ({ { preDelaySyncIndex, 1.0f }, { preDelayBeatsIndex, 3.0f } });
    QeltaTest::ChannelBlock block (2, 16, 0.0);
    module->processWithPosition (block.channels(), 2, 16, &position);
    EXPECT_DOUBLE_EQ (module->getPreDelaySamples(), 7200.0);

    // Without a position the last tempo stays; with sync off positions are ignored.
    module->process (block.channels(), 2, 16);
    EXPECT_EQ (module->getTempo(), 150.0);
    module->setParameter (preDelaySyncIndex, 0.0f);
    position.bpm = 90.0;
    module->processWithPosition (block.channels(), 2, 16, &position);
    EXPECT_EQ (module->getTempo(), 150.0);

    // At 1 bpm the pre-delay reaches past the longest the line plays (96000 samples at 44.1 kHz).
    module->setParameter (preDelaySyncIndex, 1.0f);
    position.bpm = 0.5;
    module->processWithPosition (block.channels(), 2, 16, &position);
    EXPECT_EQ (module->getTempo(), 1.0);
    EXPECT_GT (module->getPreDelaySamples(), preDelayMaximumSamples);   // the line clamps the read
}

TEST (Trevane, ThePreDelayLineHoldsWhatThePreDelayNeedsAndGrowsOffTheAudioThread)
{
    // A synced quarter-note pre-delay while the tempo falls from 240 to 12 bpm, a step
    // per block: from 0.25 s to 5 s (played up to the longest pre-delay, 2.18 s). The live
    // module grows its line off the audio thread in time (never allocating on it) and plays
    // what the offline one, which grows as it goes, plays.
    constexpr double sweepRate = 8000.0;
    constexpr int blockSize = 256;
    Processor live, offline;
    offline.setNonRealtime (true);

    for (auto* module : { &live, &offline })
    {
        module->setParameter (mixIndex, 100.0f);
        module->setParameter (preDelaySyncIndex, 1.0f);
        module->setParameter (preDelayBeatsIndex, 4.0f);
        module->prepare (sweepRate, blockSize);
    }

    EXPECT_LT (live.getPreDelayHeld(), 5.0 * sweepRate) << "half a second at 120 bpm, not the longest pre-delay";
    EXPECT_GE (live.getPreDelayHeld(), 0.5 * sweepRate);

    std::mt19937 random (5);
    std::normal_distribution<double> noise (0.0, 0.3);
    QeltaTest::ChannelBlock liveBlock (2, blockSize), offlineBlock (2, blockSize);
    QeltaTest::RealtimeGuard guard;
    guard.disarm();

    for (double tempo = 240.0; tempo > 12.0; tempo *= 0.995)
    {
        const auto position = QeltaTest::positionWithTempo (tempo);

        for (int i = 0; i < blockSize; ++i)
            for (int c = 0; c < 2; ++c)
                liveBlock.data[(size_t) c][(size_t) i] = offlineBlock.data[(size_t) c][(size_t) i] = noise (random);

        guard.arm();
        live.processWithPosition (liveBlock.channels(), 2, blockSize, &position);
        guard.disarm();
        offline.processWithPosition (offlineBlock.channels(), 2, blockSize, &position);

        ASSERT_EQ (liveBlock.data, offlineBlock.data) << tempo << " bpm";
        ASSERT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return ! live.isPreDelayGrowRequested(); }));
    }

    EXPECT_TRUE (guard.clean()) << guard.report();
    const auto longest = preDelayMaximumSamples * sweepRate / 44100.0;
    EXPECT_LT (longest, live.getPreDelaySamples());
    EXPECT_GE (live.getPreDelayHeld(), longest);
}

TEST (Trevane, APreDelayLongerThanTheLinePlaysClampedUntilTheGrownLineArrives)
{
    // 192 kHz, a pre-delay of 0 grown to 250 ms (48,000 samples) by a value set on the
    // audio thread itself: the first block reads clamped to what the line holds; once the
    // message thread has grown it, an impulse comes out exactly 48,000 samples late. Set
    // off the audio thread, the value grows the line before it is played.
    constexpr double highRate = 192000.0;
    constexpr int blockSize = 512;
    constexpr int delay = 48000;

    for (const auto reserved : { false, true })
    {
        auto module = makePrepared ({ { mixIndex, 100.0f } }, blockSize, highRate);
        const auto heldBefore = module->getPreDelayHeld();
        ASSERT_LT (heldBefore, delay);

        if (reserved)
        {
            module->reserveForParameter (preDelayTimeIndex, 250.0f);
            EXPECT_FALSE (module->isPreDelayGrowRequested());
        }

        QeltaTest::ChannelBlock block (2, blockSize, 0.0);
        QeltaTest::RealtimeGuard guard;
        module->setParameter (preDelayTimeIndex, 250.0f);
        module->process (block.channels(), 2, blockSize);
        guard.disarm();

        EXPECT_EQ (module->getPreDelayHeld() >= delay, reserved) << "reserved " << reserved;
        ASSERT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return ! module->isPreDelayGrowRequested(); }));

        // The pre-delay cross-fade from 0 to 250 ms has ended long before: the impulse
        // reaches the plate exactly `delay` samples late, and nothing comes before it.
        const auto length = delay + 65536;
        auto out = impulse (length);
        auto right = impulse (length);
        guard.arm();

        for (int done = 0; done < length; done += blockSize)
        {
            double* channels[] { out.data() + done, right.data() + done };
            module->process (channels, 2, std::min (blockSize, length - done));
        }

        guard.disarm();
        EXPECT_TRUE (guard.clean()) << guard.report();
        EXPECT_GE (module->getPreDelayHeld(), delay);

        for (int i = 0; i < delay; ++i)
            ASSERT_EQ (out[(size_t) i], 0.0) << i << (reserved ? " reserved" : " grown");

        EXPECT_GT (energyDb (out, delay, length), -60.0);
    }
}

TEST (Trevane, MixZeroIsDryAndFullMixIsWetOnly)
{
    auto dry = makePrepared ({ { mixIndex, 0.0f } });
    std::vector<double> left (2000), right (2000);

    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = std::sin (0.3 * (double) i);
        right[i] = std::cos (0.05 * (double) i) * 0.5;
    }

    const auto out = run (*dry, left, right);
    EXPECT_EQ (out[0], left);
    EXPECT_EQ (out[1], right);

    // Fully wet: nothing of the input comes through on the sample it arrives.
    auto wet = makePrepared ({ { mixIndex, 100.0f } });
    const auto w = run (*wet, impulse (64), impulse (64));
    EXPECT_EQ (w[0][0], 0.0);
    EXPECT_EQ (w[1][0], 0.0);
}

TEST (Trevane, StaysFiniteAndFreeOfSubnormalsAtEveryRate)
{
    struct Extreme { float decay, damping, size, diffusion; };

    for (double sr : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const auto& e : { Extreme { 100, 0, 100, 100 }, Extreme { 100, 100, 0, 0 }, Extreme { 0, 0, 0, 100 } })
        {
            auto module = makePrepared ({ { decayIndex, e.decay }, { dampingIndex, e.damping }, { sizeIndex, e.size },
                                          { diffusionIndex, e.diffusion }, { mixIndex, 100.0f } }, 256, sr);
            QeltaTest::ChannelBlock block (2, 256, 0.0);
            double peak = 0.0;

            for (int b = 0; b < 40; ++b)
            {
                for (int i = 0; i < 256; ++i)
                {
                    block.data[0][(size_t) i] = b < 20 ? ((i * 7919 + b * 31) % 17 - 8) / 8.0 : 0.0;
                    block.data[1][(size_t) i] = b < 20 ? (i % 2 == 0 ? 1.0 : -1.0) : 0.0;
                }

                module->process (block.channels(), 2, 256);

                for (const auto& channel : block.data)
                    for (double v : channel)
                    {
                        ASSERT_TRUE (std::isfinite (v)) << sr;
                        ASSERT_NE (std::fpclassify (v), FP_SUBNORMAL) << sr;
                        peak = std::max (peak, std::abs (v));
                    }
            }

            EXPECT_LT (peak, 8.0) << sr;
        }

    // Decay 0 into a long silence: the tail dies away without a subnormal value.
    auto module = makePrepared ({ { decayIndex, 0.0f }, { mixIndex, 100.0f }, { sizeIndex, 0.0f } }, 16, 22050.0);
    const auto out = run (*module, impulse (40000, 0, 1.0), std::vector<double> (40000, 0.0), 16);

    for (double v : out[0])
        ASSERT_NE (std::fpclassify (v), FP_SUBNORMAL);

    EXPECT_LT (std::abs (out[0].back()), 1e-20);
}

#if QELTA_TEST_HAS_MXCSR
TEST (Trevane, RestoresTheCallersDenormalMode)
{
    constexpr unsigned flushBits = 0x8040;
    const auto original = _mm_getcsr();
    auto module = makePrepared ({});
    QeltaTest::ChannelBlock block (2, 64, 0.1);

    for (unsigned callerMode : { 0u, flushBits })
    {
        _mm_setcsr ((original & ~flushBits) | callerMode);
        module->process (block.channels(), 2, 64);
        EXPECT_EQ (_mm_getcsr() & flushBits, callerMode);
    }

    _mm_setcsr (original);
}
#endif

TEST (Trevane, ParametersRampsArgumentsAndLifecycle)
{
    Processor module;
    Quorvex::CppModuleParameterInfo info;
    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_trevane");
    EXPECT_STREQ (module.getName(), "Trevane");
    EXPECT_EQ (module.getNumParameters(), 8);
    ASSERT_TRUE (module.getParameterInfo (preDelaySyncIndex, &info));
    ASSERT_EQ (info.numVisibilityEntries, 2);
    EXPECT_STREQ (info.visibilityEntries[0].paramIds[0], "trevane/preDelayTime");
    EXPECT_STREQ (info.visibilityEntries[1].paramIds[0], "trevane/preDelayBeats");
    ASSERT_TRUE (module.getParameterInfo (decayIndex, &info));
    EXPECT_STREQ (info.styleKey, "sliderVertical");
    EXPECT_FALSE (module.getParameterInfo (8, &info));

    // Unprepared: the audio passes untouched (nothing is allocated on the audio thread).
    QeltaTest::ChannelBlock block (2, 100, 0.5);
    module.process (block.channels(), 2, 100);
    EXPECT_EQ (block.data[0], std::vector<double> (100, 0.5));

    module.prepare (rate, 100);
    EXPECT_GT (module.getMemoryBytes(), sizeof (Processor));
    EXPECT_EQ (module.getLoopGain(), 0.0);   // computed with the first block

    // A change hands a 10 ms ramp (480 steps) to the decay at once.
    module.setParameter (decayIndex, 10.4f);
    EXPECT_EQ (module.getParameterValue (decayIndex), 10.0);
    EXPECT_EQ (module.getDecayRamp().getRemainingSteps(), 480);
    module.process (block.channels(), 2, 100);
    EXPECT_EQ (module.getDecayRamp().getRemainingSteps(), 380);
    EXPECT_NEAR (module.getLoopGain(), loopGainForDecay (65.0 + (10.0 - 65.0) * 100.0 / 480.0), 1e-12);
    module.setParameter (99, 1.0f);

    // Bad arguments: nothing happens.
    QeltaTest::ChannelBlock untouched (2, 16, 0.25);
    module.process (nullptr, 2, 16);
    module.process (untouched.channels(), 0, 16);
    module.process (untouched.channels(), 2, 0);
    untouched.pointers[0] = untouched.pointers[1] = nullptr;
    module.process (untouched.channels(), 2, 16);
    EXPECT_EQ (untouched.data[0], std::vector<double> (16, 0.25));

    // One channel: only channel 0 is written.
    untouched.pointers[0] = untouched.data[0].data();
    untouched.pointers[1] = untouched.data[1].data();
    module.process (untouched.channels(), 1, 16);
    EXPECT_NE (untouched.data[0], std::vector<double> (16, 0.25));
    EXPECT_EQ (untouched.data[1], std::vector<double> (16, 0.25));

    module.reset();
    EXPECT_FALSE (module.isPrepared());
    EXPECT_EQ (module.getParameterValue (decayIndex), 65.0);
    EXPECT_EQ (module.getMemoryBytes(), sizeof (Processor));
}

TEST (Trevane, ProcessingIsRealtimeSafe)
{
    auto module = makePrepared ({});
    QeltaTest::ChannelBlock block (2, 128, 0.25);
    CppModuleTimeInfo position;
    position.flags = CppModuleTimeInfo::hasBpmFlag;

    QeltaTest::expectRealtimeSafe ([&]
    {
        module->setParameter (sizeIndex, 90.0f);
        module->setParameter (dampingIndex, 70.0f);
        module->setParameter (preDelayTimeIndex, 100.0f);
        module->process (block.channels(), 2, 128);
        module->processWithPosition (block.channels(), 2, 128, &position);
    });
}

} // namespace
