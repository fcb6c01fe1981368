#include "modules/space/pureverb/PureVerb.h"
#include "support/ModuleTestSupport.h"
#include "support/ImpulseDecay.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numeric>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
 #include <xmmintrin.h>
 #define QELTA_TEST_HAS_MXCSR 1
#endif

namespace
{
using namespace Quorvex::CppFx::PureVerb;
using Quorvex::CppModuleTimeInfo;

constexpr double rate = 48000.0;

struct Setting { int index; float value; };

/** A prepared module with settings applied and its controls glided to their targets. */
std::unique_ptr<Processor> makeSettled (double sampleRate, std::initializer_list<Setting> settings, int settleSamples)
{
    auto module = std::make_unique<Processor>();

    for (const auto& s : settings)
        module->setParameter (s.index, s.value);

    module->prepare (sampleRate, 256);

    QeltaTest::ChannelBlock block (2, 256, 0.0);

    for (int done = 0; done < settleSamples; done += 256)
    {
        std::fill (block.data[0].begin(), block.data[0].end(), 0.0);
        std::fill (block.data[1].begin(), block.data[1].end(), 0.0);
        module->process (block.channels(), 2, 256);
    }

    return module;
}

/** Runs an input (left, right) through the module in blocks of 256; returns the output. */
std::vector<std::vector<double>> run (Processor& module, std::vector<double> left, std::vector<double> right,
                                      const CppModuleTimeInfo* position = nullptr)
{
    for (size_t done = 0; done < left.size(); done += 256)
    {
        const auto n = (int) std::min<size_t> (256, left.size() - done);
        double* channels[] { left.data() + done, right.data() + done };

        if (position != nullptr)
            module.processWithPosition (channels, 2, n, position);
        else
            module.process (channels, 2, n);
    }

    return { std::move (left), std::move (right) };
}

/** Impulse response minus the response to silence, so the dry DC bias drops out. */
std::vector<std::vector<double>> impulseResponse (std::initializer_list<Setting> settings, int length,
                                                  double sampleRate = rate, double settleSeconds = 1.0)
{
    constexpr double amplitude = 0.1;
    auto withImpulse = makeSettled (sampleRate, settings, (int) (sampleRate * settleSeconds));
    auto silent = makeSettled (sampleRate, settings, (int) (sampleRate * settleSeconds));

    std::vector<double> impulse ((size_t) length, 0.0), zero ((size_t) length, 0.0);
    impulse[0] = amplitude;

    auto a = run (*withImpulse, impulse, impulse);
    const auto b = run (*silent, zero, zero);

    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < a[(size_t) c].size(); ++i)
            a[(size_t) c][i] -= b[(size_t) c][i];

    return a;
}

double energyDb (const std::vector<double>& x, int from, int to)
{
    double sum = 1e-300;

    for (int i = from; i < to; ++i)
        sum += x[(size_t) i] * x[(size_t) i];

    return 10.0 * std::log10 (sum);
}

//==============================================================================
TEST (PureVerbDesign, TangentAndPrewarpStayPositiveAtEveryRate)
{
    for (double x : { 0.0, 0.1, 0.5, 1.0, 1.3 })
        EXPECT_NEAR (tanApprox (x), std::tan (x), 2e-3 * (1.0 + std::tan (x))) << x;

    // The unclamped pre-warp turns negative at half the rate: the design clamps first.
    EXPECT_LT (tanApprox (3.14159265358979 * 20000.0 / 32000.0), 0.0);

    for (double sr : { 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        EXPECT_GT (feedbackLowpassGain (sr), 0.0) << sr;

        for (double f : { 20.0, 350.0, 8000.0, 14001.0, 20000.0 })
        {
            const auto g = prewarpedGain (f, sr);
            EXPECT_TRUE (g > 0.0 && g < 7.0) << sr << " " << f << " " << g;
        }
    }

    // Below the limit the design frequency is kept.
    EXPECT_NEAR (prewarpedGain (1000.0, 48000.0), std::tan (3.14159265358979 * 1000.0 / 48000.0), 1e-6);
    EXPECT_NEAR (feedbackLowpassGain (48000.0), std::tan (3.14159265358979 * 14001.0 / 48000.0), 1e-3);
}

TEST (PureVerbDesign, DerivedValues)
{
    EXPECT_DOUBLE_EQ (sizeSamplesForPercent (0.0), 697.0);
    EXPECT_DOUBLE_EQ (sizeSamplesForPercent (50.0), 5373.5);
    EXPECT_NEAR (sizeSamplesForPercent (80.0), 8179.4, 1e-9);
    EXPECT_DOUBLE_EQ (sizeSamplesForPercent (100.0), 10050.0);
    EXPECT_DOUBLE_EQ (decayFactorForPercent (0.0), 60.0);
    EXPECT_DOUBLE_EQ (decayFactorForPercent (100.0), 97.0);
    EXPECT_DOUBLE_EQ (loopGainForDecayFactor (97.0) * 4.0, 0.97);
    EXPECT_EQ (loopGainForDecayFactor (-1.0), 0.0);
    EXPECT_EQ (saturateTap (1e6), 1.4);
    EXPECT_EQ (saturateTap (-1e6), -1.4);

    struct Case { double time, beats, sync, tempo; int num, den; double ms; };

    for (const auto& c : { Case { 12.5, 0, 0, 120, 4, 4, 12.5 }, Case { 250, 0, 0, 120, 4, 4, 100 },
                           Case { 0, 0, 1, 120, 4, 4, 30.6 }, Case { 0, 1, 1, 120, 4, 4, 61.2 },
                           Case { 0, 2, 1, 120, 4, 4, 100 }, Case { 0, 0, 1, 240, 4, 4, 15.3 },
                           Case { 0, 1, 1, 120, 3, 4, 45.9 }, Case { 0, 0, 1, 60, 6, 8, 45.9 },
                           Case { 0, 0, 1, 120, 0, 0, 30.6 }, Case { 0, 9, 1, 999, 4, 4, 60000.0 / 999 * 4 * 0.25 } })
        EXPECT_NEAR (preDelayMilliseconds (c.time, c.beats, c.sync, c.tempo, c.num, c.den), c.ms, 1e-9)
            << c.time << " " << c.beats << " " << c.tempo << " " << c.num << "/" << c.den;
}

//==============================================================================
TEST (PureVerb, TailDecaysAtTheRateTheLoopGainImplies)
{
    const auto meanLength = std::accumulate (networkLineLengths.begin(), networkLineLengths.end(), 0.0) / 16.0;
    double previousSlope = -1.0;

    for (float decay : { 30.0f, 80.0f })
    {
        const auto ir = impulseResponse ({ { decayIndex, decay }, { sizeIndex, 50.0f }, { mixIndex, 100.0f },
                                           { lowpassIndex, 20000.0f }, { highpassIndex, 20.0f } }, 24000);

        // Energy drops by the square of the network gain per mean line length.
        const auto expected = 20.0 * std::log10 (decayFactorForPercent (decay) / 100.0)
                            / (meanLength * sizeSamplesForPercent (50.0));
        const int window = 2400, from = 4800, to = 19200;
        const auto measured = (energyDb (ir[0], to, to + window) - energyDb (ir[0], from, from + window)) / (to - from);

        EXPECT_LT (measured, 0.0);
        EXPECT_NEAR (measured, expected, 0.3 * std::abs (expected)) << "decay " << decay;
        EXPECT_LT (previousSlope, measured) << "a higher decay gives a longer tail";
        previousSlope = measured;
    }
}

TEST (PureVerb, ReportsATailThatCoversItsDecay)
{
    struct Case { double sampleRate; float decay, size, preDelayMs; };

    for (const auto& c : { Case { rate, 39.0f, 50.0f, 1.5f }, Case { rate, 80.0f, 80.0f, 0.0f },
                           Case { rate, 0.0f, 0.0f, 60.0f }, Case { 96000.0, 60.0f, 100.0f, 20.0f } })
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, decay " << c.decay << ", size " << c.size);

        Processor module;
        module.setParameter (decayIndex, c.decay);
        module.setParameter (sizeIndex, c.size);
        module.setParameter (preDelayTimeIndex, c.preDelayMs);
        module.setParameter (mixIndex, 100.0f);
        module.setParameter (lowpassIndex, 20000.0f);
        module.setParameter (highpassIndex, 20.0f);

        const auto measured = QeltaTest::impulseDecaySeconds (module, c.sampleRate);
        EXPECT_GE (module.getTailLengthSeconds(), measured);
        EXPECT_LE (module.getTailLengthSeconds(), 1.6 * measured + 0.3);
    }

    Processor dry;
    dry.setParameter (mixIndex, 0.5f);
    EXPECT_EQ (dry.getTailLengthSeconds(), 0.0);
}

TEST (PureVerb, ChannelsDecorrelateAtFullStereo)
{
    const auto ir = impulseResponse ({ { mixIndex, 100.0f }, { stereoIndex, 100.0f } }, 9600);
    double lr = 0.0, ll = 0.0, rr = 0.0;

    for (size_t i = 0; i < ir[0].size(); ++i)
    {
        lr += ir[0][i] * ir[1][i];
        ll += ir[0][i] * ir[0][i];
        rr += ir[1][i] * ir[1][i];
    }

    ASSERT_GT (ll, 0.0);
    EXPECT_LT (std::abs (lr) / std::sqrt (ll * rr), 0.3);

    // At 0 % both channels get the same mix of the two taps.
    const auto mono = impulseResponse ({ { mixIndex, 100.0f }, { stereoIndex, 0.0f } }, 4800);

    double difference = 0.0, monoEnergy = 0.0;

    for (size_t i = 0; i < mono[0].size(); ++i)
    {
        difference += (mono[0][i] - mono[1][i]) * (mono[0][i] - mono[1][i]);
        monoEnergy += mono[0][i] * mono[0][i];
    }

    // Only the width value's small bias (0.0004) keeps the two apart.
    ASSERT_GT (monoEnergy, 0.0);
    EXPECT_LT (difference / monoEnergy, 1e-5);
}

TEST (PureVerb, PreDelayIsExactInSamplesAndFollowsTheHostTempo)
{
    // 22.05 kHz: the pre-delay glides in with a 100 ms half-life, so this settles in
    // fewer samples; 20 ms is 441 samples.
    constexpr double lowRate = 22050.0;

    for (float ms : { 0.0f, 20.0f })
    {
        const auto ir = impulseResponse ({ { mixIndex, 100.0f }, { preDelayTimeIndex, ms } }, 1000, lowRate, 2.0);
        const auto peak = std::abs (*std::max_element (ir[0].begin(), ir[0].end(), [] (double a, double b) { return std::abs (a) < std::abs (b); }));
        const auto onset = std::find_if (ir[0].begin(), ir[0].end(), [peak] (double v) { return std::abs (v) > 1e-2 * peak; }) - ir[0].begin();
        EXPECT_EQ (onset, std::max (1L, (long) std::lround (ms * lowRate / 1000.0))) << ms;   // reads are at least one sample back
    }

    Processor module;
    module.setParameter (preDelaySyncIndex, 1.0f);
    module.setParameter (preDelayBeatsIndex, 1.0f);
    module.prepare (rate, 64);
    QeltaTest::ChannelBlock block (2, 64, 0.0);

    CppModuleTimeInfo position;
    position.flags = CppModuleTimeInfo::hasBpmFlag | CppModuleTimeInfo::hasTimeSignatureFlag;
    position.bpm = 240.0;
    position.timeSignatureNumerator = 3;
    module.processWithPosition (block.channels(), 2, 64, &position);
    EXPECT_NEAR (module.getPreDelayMilliseconds(), 3 * 250.0 * 0.0306, 1e-9);

    // Without a position (or its flags) the last tempo and signature stay.
    module.process (block.channels(), 2, 64);
    EXPECT_NEAR (module.getPreDelayMilliseconds(), 3 * 250.0 * 0.0306, 1e-9);

    position.flags = CppModuleTimeInfo::hasBpmFlag | CppModuleTimeInfo::hasTimeSignatureFlag;
    position.bpm = 0.2;
    position.timeSignatureNumerator = 0;   // ignored
    module.processWithPosition (block.channels(), 2, 64, &position);
    EXPECT_EQ (module.getTempo(), 1.0);
    EXPECT_NEAR (module.getPreDelayMilliseconds(), 100.0, 1e-9);
}

TEST (PureVerb, LinesHoldTheLongestDelaysAndLittleMore)
{
    // The longest pre-delay (250 ms asked, 100 ms held) arrives whole at a high rate, where
    // its line is longest.
    constexpr double highRate = 192000.0;
    const auto ir = impulseResponse ({ { mixIndex, 100.0f }, { preDelayTimeIndex, 250.0f }, { sizeIndex, 100.0f } },
                                     20000, highRate, 4.0);
    const auto peak = std::abs (*std::max_element (ir[0].begin(), ir[0].end(), [] (double a, double b) { return std::abs (a) < std::abs (b); }));
    const auto onset = std::find_if (ir[0].begin(), ir[0].end(), [peak] (double v) { return std::abs (v) > 1e-2 * peak; }) - ir[0].begin();
    EXPECT_EQ (onset, 19200);

    // Each line is only as long as its delays need: well under a megabyte at 48 kHz.
    Processor module;
    module.prepare (rate, 64);
    EXPECT_LT (module.getLineBytes(), 1024u * 1024u);
    EXPECT_GT (module.getLineBytes(), 2u * 4800u * sizeof (double));
}

TEST (PureVerb, LowMixBypassesExactlyAndSilenceComesOutSilent)
{
    auto bypass = makeSettled (rate, { { mixIndex, 0.5f } }, 960);
    std::vector<double> noise (1000), noiseR (1000);

    for (size_t i = 0; i < noise.size(); ++i)
    {
        noise[i] = std::sin (0.37 * (double) i) * 0.8;
        noiseR[i] = std::cos (0.11 * (double) i) * 0.3;
    }

    const auto out = run (*bypass, noise, noiseR);
    EXPECT_EQ (out[0], noise);
    EXPECT_EQ (out[1], noiseR);
    EXPECT_EQ (bypass->getWetEnableGain(), 0.0);

    // Raising the mix ramps the processing back in over 10 ms (480 samples here).
    bypass->setParameter (mixIndex, 1.0f);
    QeltaTest::ChannelBlock block (2, 100, 0.0);
    bypass->process (block.channels(), 2, 100);
    EXPECT_NEAR (bypass->getWetEnableGain(), 100.0 / 480.0, 1e-12);

    // Silence in, settled: silence out, through the dry path and the wet one alike (the
    // input stage's smoothing adds no constant that the dry gain 1 - m^2 would pass).
    for (float mix : { 1.0f, 50.0f, 100.0f })
    {
        auto module = makeSettled (rate, { { mixIndex, mix } }, (int) (rate * 1.5));
        QeltaTest::ChannelBlock silence (2, 256, 0.0);
        module->process (silence.channels(), 2, 256);

        for (int n = 0; n < 256; ++n)
        {
            ASSERT_EQ (silence.data[0][(size_t) n], 0.0) << mix << " % mix, sample " << n;
            ASSERT_EQ (silence.data[1][(size_t) n], 0.0) << mix << " % mix, sample " << n;
        }
    }
}

TEST (PureVerb, StaysFiniteAtEveryRateWithExtremeSettings)
{
    struct Extreme { float decay, size, lowpass, highpass, stereo; };

    for (double sr : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const auto& e : { Extreme { 100, 100, 20000, 20, 100 }, Extreme { 100, 0, 20000, 20000, 0 }, Extreme { 0, 0, 20, 20, 100 } })
        {
            auto module = makeSettled (sr, { { decayIndex, e.decay }, { sizeIndex, e.size }, { lowpassIndex, e.lowpass },
                                             { highpassIndex, e.highpass }, { stereoIndex, e.stereo }, { mixIndex, 100.0f } }, 0);
            QeltaTest::ChannelBlock block (2, 256, 0.0);
            double peak = 0.0;

            // Full-scale noise and a Nyquist tone, then silence.
            for (int b = 0; b < 60; ++b)
            {
                for (int i = 0; i < 256; ++i)
                {
                    block.data[0][(size_t) i] = b < 30 ? ((i * 7919 + b * 31) % 17 - 8) / 8.0 : 0.0;
                    block.data[1][(size_t) i] = b < 30 ? (i % 2 == 0 ? 1.0 : -1.0) : 0.0;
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

            EXPECT_LT (peak, 8.0) << sr << " decay " << e.decay << " lowpass " << e.lowpass;
        }
}

#if QELTA_TEST_HAS_MXCSR
TEST (PureVerb, RestoresTheCallersDenormalMode)
{
    constexpr unsigned flushBits = 0x8040;   // flush-to-zero | denormals-are-zero
    const auto original = _mm_getcsr();

    auto module = makeSettled (rate, {}, 0);
    QeltaTest::ChannelBlock block (2, 64, 0.1);

    for (unsigned callerMode : { 0u, flushBits })
    {
        _mm_setcsr ((original & ~flushBits) | callerMode);
        module->process (block.channels(), 2, 64);
        EXPECT_EQ (_mm_getcsr() & flushBits, callerMode);
        module->process (block.channels(), 2, 0);   // early return
        EXPECT_EQ (_mm_getcsr() & flushBits, callerMode);
    }

    _mm_setcsr (original);
}
#endif

TEST (PureVerb, ParametersArgumentsAndLifecycle)
{
    Processor module;
    Quorvex::CppModuleParameterInfo info;
    EXPECT_EQ (module.getNumParameters(), 9);
    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_pureVerb");
    EXPECT_STREQ (module.getName(), "Vudi Zuri");
    EXPECT_STREQ (module.getCategory(), "Delay & Reverb");
    ASSERT_TRUE (module.getParameterInfo (preDelaySyncIndex, &info));
    EXPECT_STREQ (info.paramId, "pureVerb/preDelaySync");
    ASSERT_EQ (info.numVisibilityEntries, 2);
    EXPECT_STREQ (info.visibilityEntries[0].paramIds[0], "pureVerb/preDelayTime");
    EXPECT_STREQ (info.visibilityEntries[1].paramIds[0], "pureVerb/preDelayBeats");
    ASSERT_TRUE (module.getParameterInfo (preDelayBeatsIndex, &info));
    EXPECT_EQ (info.numChoices, 5);
    EXPECT_EQ (info.numVisibilityEntries, 0);
    EXPECT_FALSE (module.getParameterInfo (9, &info));
    EXPECT_FALSE (module.getParameterInfo (-1, &info));

    module.setParameter (mixIndex, 33.333f);
    module.setParameter (lowpassIndex, 1e9f);
    module.setParameter (9, 5.0f);
    EXPECT_NEAR (module.getParameterValue (mixIndex), 33.33, 1e-9);
    EXPECT_EQ (module.getParameterValue (lowpassIndex), 20000.0);

    // Unprepared, or with bad arguments, nothing is touched.
    QeltaTest::ChannelBlock block (2, 32, 0.5);
    module.process (block.channels(), 2, 32);
    EXPECT_EQ (block.data[0], std::vector<double> (32, 0.5));

    module.prepare (rate, 32);
    EXPECT_GT (module.getLineBytes(), 0u);
    module.process (nullptr, 2, 32);
    module.process (block.channels(), 0, 32);
    module.process (block.channels(), 2, -1);
    block.pointers[0] = block.pointers[1] = nullptr;
    module.process (block.channels(), 2, 32);
    EXPECT_EQ (block.data[0], std::vector<double> (32, 0.5));

    // Mono: the left channel is processed with a silent right input.
    block.pointers[0] = block.data[0].data();
    block.pointers[1] = block.data[1].data();
    module.process (block.channels(), 1, 32);
    EXPECT_NE (block.data[0], std::vector<double> (32, 0.5));
    EXPECT_EQ (block.data[1], std::vector<double> (32, 0.5));

    module.reset();
    EXPECT_FALSE (module.isPrepared());
    EXPECT_EQ (module.getLineBytes(), 0u);
    EXPECT_EQ (module.getParameterValue (mixIndex), 80.0);
    EXPECT_EQ (module.getTempo(), 120.0);
}

/** Once its controls rest the reverb runs a chunk of samples through each stage at a time;
    that must give every output sample, to the bit, as the sample-by-sample reverb gave it.
    Each case renders long enough for the glides to settle (about five seconds), in blocks
    of uneven sizes, and compares a hash of every output sample's bits with the one written
    down from the sample-by-sample code. */
TEST (PureVerb, RendersTheSameBitsOnceItsControlsRest)
{
    struct Case
    {
        const char* name;
        double sampleRate;
        std::vector<Setting> settings;
        int numChannels;
        bool leftMissing;
        uint64_t expectedHash;
    };

    const Case cases[] {
        { "rack settings", 48000.0, { { decayIndex, 39.0f }, { lowpassIndex, 20000.0f }, { highpassIndex, 100.0f },
                                      { sizeIndex, 50.0f }, { mixIndex, 80.0f } }, 2, false, 0xf19b7a5b5dc42328ull },
        { "defaults", 44100.0, {}, 2, false, 0x31e34efd472a95b8ull },
        { "shortest lines", 48000.0, { { sizeIndex, 0.0f }, { decayIndex, 100.0f }, { mixIndex, 100.0f },
                                       { preDelayTimeIndex, 0.3f } }, 2, false, 0xe5efc7439f0ecf89ull },
        { "longest lines, mono", 96000.0, { { sizeIndex, 100.0f }, { stereoIndex, 0.0f }, { preDelayTimeIndex, 61.7f } },
          1, false, 0xc3e4e55db1b1495dull },
        { "right only", 22050.0, { { sizeIndex, 13.0f }, { lowpassIndex, 900.0f }, { highpassIndex, 20.0f } }, 2, true, 0xd371b4405668cb39ull },
    };

    constexpr int blockSizes[] { 128, 61, 128, 7, 100, 128, 1, 512, 33, 64 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Processor module;

        for (const auto& s : c.settings)
            module.setParameter (s.index, s.value);

        module.prepare (c.sampleRate, 512);

        // Noise bursts over a recursive sine (no library call, so the same bits everywhere).
        const auto length = (int) (6.0 * c.sampleRate);
        std::vector<double> left ((size_t) length), right ((size_t) length);
        uint32_t seed = 0x2545f491u;
        double sine = 0.0, cosine = 0.2;

        for (int n = 0; n < length; ++n)
        {
            seed = seed * 1664525u + 1013904223u;
            const auto noise = ((double) (seed >> 8) / (double) (1u << 24)) * 2.0 - 1.0;
            const auto burst = (n / 4800) % 4 == 0 ? 0.6 : (n / 4800) % 4 == 2 ? 0.0 : 0.03;
            sine += 0.03 * cosine;
            cosine -= 0.03 * sine;
            left[(size_t) n] = sine + burst * noise;
            right[(size_t) n] = 0.7 * sine - burst * noise;
        }

        QeltaTest::RealtimeGuard guard;

        for (int done = 0, block = 0; done < length; ++block)
        {
            const auto n = std::min (blockSizes[block % 10], length - done);
            double* channels[] { c.leftMissing ? nullptr : left.data() + done, right.data() + done };
            module.process (channels, c.numChannels, n);
            done += n;
        }

        guard.disarm();
        EXPECT_TRUE (guard.clean()) << guard.report();

        uint64_t hash = 0xcbf29ce484222325ull;

        for (const auto* channel : { &left, &right })
        {
            for (auto value : *channel)
            {
                uint64_t bits;
                std::memcpy (&bits, &value, sizeof (bits));
                hash = (hash ^ bits) * 0x100000001b3ull;
            }
        }

        EXPECT_EQ (hash, c.expectedHash) << std::hex << "0x" << hash << "ull";
    }
}

/** Every glide must land on its target's last step and stay there (the reverb then runs its
    cheaper resting path): a glide that kept moving by a rounding step, or that overshot and
    turned back for ever, would never let it. A glide of 100 ms half-life lands when its step
    falls under half a unit in the last place: some 41 half-lives after its control moves
    from 0, about log2 (jump / new value) half-lives more after a jump down, and a glide to
    0 only once it is under the 1e-20 flush, log2 (old value / 1e-20) half-lives on (7.3 s
    from a 100 ms pre-delay). None may take longer, at any rate or block size. */
TEST (PureVerb, GlidesComeToRestWithinTheirBound)
{
    struct Case
    {
        const char* name;
        double sampleRate;
        int blockSize;
        std::vector<Setting> settings, change;
        double changeBoundSeconds; // the slowest glide's landing as above, and a little
    };

    const Case cases[] {
        { "rack settings, then a closed low-pass", 48000.0, 32,
          { { decayIndex, 39.0f }, { lowpassIndex, 20000.0f }, { highpassIndex, 100.0f }, { sizeIndex, 50.0f }, { mixIndex, 80.0f } },
          { { lowpassIndex, 20.0f } }, 5.2 },
        { "defaults, then everything up", 44100.0, 512, {},
          { { decayIndex, 100.0f }, { lowpassIndex, 20000.0f }, { highpassIndex, 20000.0f }, { sizeIndex, 100.0f },
            { mixIndex, 100.0f }, { stereoIndex, 100.0f }, { preDelayTimeIndex, 100.0f } }, 4.2 },
        { "synced pre-delay, then all down", 96000.0, 61, { { preDelaySyncIndex, 1.0f }, { preDelayBeatsIndex, 4.0f } },
          { { decayIndex, 0.0f }, { lowpassIndex, 20.0f }, { highpassIndex, 20.0f }, { sizeIndex, 0.0f }, { mixIndex, 0.0f },
            { stereoIndex, 0.0f }, { preDelaySyncIndex, 0.0f } }, 7.4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Processor module;

        for (const auto& s : c.settings)
            module.setParameter (s.index, s.value);

        module.prepare (c.sampleRate, c.blockSize);
        QeltaTest::ChannelBlock block (2, c.blockSize, 0.0);
        uint32_t seed = 0x2545f491u;

        // Seconds of noise until the controls rest, or -1 past `limit`.
        const auto secondsToRest = [&] (double limit) {
            for (int done = 0; done < (int) (limit * c.sampleRate); done += c.blockSize)
            {
                for (int n = 0; n < c.blockSize; ++n)
                {
                    seed = seed * 1664525u + 1013904223u;
                    block.data[0][(size_t) n] = ((double) (seed >> 8) / (double) (1u << 24)) * 0.5 - 0.25;
                    block.data[1][(size_t) n] = -0.5 * block.data[0][(size_t) n];
                }

                module.process (block.channels(), 2, c.blockSize);

                if (module.areControlsAtRest())
                    return (double) (done + c.blockSize) / c.sampleRate;
            }

            return -1.0;
        };

        // From 0 after prepare.
        EXPECT_FALSE (module.areControlsAtRest());
        const auto fromPrepare = secondsToRest (4.2);
        EXPECT_GT (fromPrepare, 3.5);
        EXPECT_LT (0.0, fromPrepare);

        // It stays at rest.
        secondsToRest (0.5);
        EXPECT_TRUE (module.areControlsAtRest());

        for (const auto& s : c.change)
            module.setParameter (s.index, s.value);

        EXPECT_FALSE (module.areControlsAtRest());
        EXPECT_LT (0.0, secondsToRest (c.changeBoundSeconds));
    }
}

/** Blocks whose controls rest run on a set-up designed at the first of them and kept, and
    the filter designs are carried from block to block: each must be designed again after
    anything it depends on has changed. Each control, the host's tempo, the rate and a reset
    change in turn and go back, with noise playing; after every block, gliding or resting,
    what is kept must hold the same bits as a design from the state then. */
TEST (PureVerb, KeptRestingSetUpFollowsEveryChange)
{
    Processor module;
    module.setParameter (preDelaySyncIndex, 0.0f);
    module.prepare (22050.0, 256);

    QeltaTest::ChannelBlock block (2, 200, 0.0);
    uint32_t seed = 0x2545f491u;
    CppModuleTimeInfo position;
    position.flags = CppModuleTimeInfo::hasBpmFlag;
    position.bpm = 120.0;
    double sampleRate = 22050.0;

    // Noise until the controls rest, and a few blocks more; the kept set-up checked after each.
    const auto playToRest = [&] {
        int blocksAtRest = 0;

        for (int done = 0; done < (int) (10.0 * sampleRate) && blocksAtRest < 4; done += 200)
        {
            for (size_t n = 0; n < 200; ++n)
            {
                seed = seed * 1664525u + 1013904223u;
                block.data[0][n] = ((double) (seed >> 8) / (double) (1u << 24)) * 0.5 - 0.25;
                block.data[1][n] = 0.3 * block.data[0][n];
            }

            const auto resting = module.areControlsAtRest();
            module.processWithPosition (block.channels(), 2, 200, &position);
            blocksAtRest += resting ? 1 : 0;
            ASSERT_TRUE (module.keptSetUpIsCurrent()) << done;
        }

        ASSERT_EQ (blocksAtRest, 4);
        EXPECT_TRUE (module.hasKeptRestingSetUp());
    };

    struct Change
    {
        const char* name;
        std::function<void()> there, back;
    };

    const auto set = [&] (int index, float value) { return [&module, index, value] { module.setParameter (index, value); }; };
    const auto prepareAt = [&] (double newRate) {
        return [&module, &sampleRate, newRate] {
            sampleRate = newRate;
            module.prepare (newRate, 256);
        };
    };

    const Change changes[] {
        { "low-pass", set (lowpassIndex, 900.0f), set (lowpassIndex, 8000.0f) },
        { "high-pass", set (highpassIndex, 2500.0f), set (highpassIndex, 350.0f) },
        { "size", set (sizeIndex, 20.0f), set (sizeIndex, 80.0f) },
        { "decay", set (decayIndex, 30.0f), set (decayIndex, 80.0f) },
        { "pre-delay", set (preDelayTimeIndex, 40.0f), set (preDelayTimeIndex, 0.0f) },
        { "synced pre-delay's tempo", [&] { module.setParameter (preDelaySyncIndex, 1.0f); position.bpm = 90.0; },
          [&] { position.bpm = 120.0; } },
        { "rate", prepareAt (44100.0), prepareAt (22050.0) },
        { "reset", [&] { module.reset(); module.prepare (sampleRate, 256); }, [] {} },
    };

    {
        SCOPED_TRACE ("start");
        playToRest();
    }

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        change.there();
        EXPECT_TRUE (module.keptSetUpIsCurrent());
        playToRest();
        change.back();
        EXPECT_TRUE (module.keptSetUpIsCurrent());
        playToRest();
    }
}

/** The tail is worked out where a value it depends on changes and kept: after each change,
    between blocks, and back, it must hold the bits the values give worked out anew. */
TEST (PureVerb, KeptTailFollowsParametersAndTempoAndIsAsLongAtEveryRate)
{
    Processor module;
    std::array<double, numParameters> values {};

    for (int i = 0; i < numParameters; ++i)
        values[(size_t) i] = pureVerbParameters[i].defaultValue;

    double tempo = 120.0;
    int numerator = 4, denominator = 4;

    QeltaTest::ChannelBlock block (2, 64, 0.1);
    CppModuleTimeInfo position;

    const auto bitsOf = [] (double value) {
        uint64_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    };

    struct Step
    {
        const char* name;
        std::function<void()> apply;
        bool changesTail;
    };

    const auto set = [&] (int index, float value) {
        return [&, index, value] {
            values[(size_t) index] = value;
            module.setParameter (index, value);
        };
    };
    const auto prepareAt = [&] (double value) { return [&, value] { module.prepare (value, 64); }; };
    const auto hostTempo = [&] (double bpm, int top, int bottom) {
        return [&, bpm, top, bottom] {
            tempo = bpm;
            numerator = top;
            denominator = bottom;
            position.flags = CppModuleTimeInfo::hasBpmFlag | CppModuleTimeInfo::hasTimeSignatureFlag;
            position.bpm = bpm;
            position.timeSignatureNumerator = top;
            position.timeSignatureDenominator = bottom;
        };
    };

    const Step steps[] {
        { "prepared", prepareAt (48000.0), false }, // as long at every rate
        { "size", set (sizeIndex, 30.0f), true },
        { "size back", set (sizeIndex, 80.0f), true },
        { "decay", set (decayIndex, 95.0f), true },
        { "decay back", set (decayIndex, 80.0f), true },
        { "pre-delay", set (preDelayTimeIndex, 42.5f), true },
        { "pre-delay back", set (preDelayTimeIndex, 0.0f), true },
        { "sync", set (preDelaySyncIndex, 1.0f), true },
        { "beats", set (preDelayBeatsIndex, 1.0f), true },
        { "tempo", hostTempo (97.0, 4, 4), true },
        { "metre", hostTempo (97.0, 7, 8), true },
        { "tempo and metre back", hostTempo (120.0, 4, 4), true },
        { "the same tempo again", hostTempo (120.0, 4, 4), false },
        { "sync off", set (preDelaySyncIndex, 0.0f), true },
        { "mix off", set (mixIndex, 0.5f), true },
        { "size while off", set (sizeIndex, 20.0f), false },
        { "mix on at the new size", set (mixIndex, 100.0f), true },
        { "stereo", set (stereoIndex, 10.0f), false },
        { "rate", prepareAt (96000.0), false },
        { "rate back", prepareAt (48000.0), false },
        { "reset", [&] {
              module.reset();
              for (int i = 0; i < numParameters; ++i)
                  values[(size_t) i] = pureVerbParameters[i].defaultValue;
              tempo = 120.0;
              numerator = denominator = 4;
              position.flags = 0;
          }, true },
        { "prepared after the reset", prepareAt (Quorvex::CppFx::defaultModuleSampleRate), false },
    };

    auto previous = module.getTailLengthSeconds();
    EXPECT_EQ (bitsOf (previous), bitsOf (Processor::tailSecondsFor (values, tempo, numerator, denominator)));

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.apply();
        module.processWithPosition (block.channels(), 2, 64, &position);

        const auto tail = module.getTailLengthSeconds();
        EXPECT_EQ (bitsOf (tail), bitsOf (Processor::tailSecondsFor (values, tempo, numerator, denominator)));
        EXPECT_EQ (tail != previous, step.changesTail);
        previous = tail;
    }
}

TEST (PureVerb, ProcessingIsRealtimeSafe)
{
    auto module = makeSettled (rate, {}, 0);
    QeltaTest::ChannelBlock block (2, 128, 0.25);
    CppModuleTimeInfo position;
    position.flags = CppModuleTimeInfo::hasBpmFlag;

    QeltaTest::expectRealtimeSafe ([&]
    {
        module->setParameter (mixIndex, 30.0f);
        module->setParameter (preDelaySyncIndex, 1.0f);
        module->process (block.channels(), 2, 128);
        module->processWithPosition (block.channels(), 2, 128, &position);
    });
}

} // namespace
