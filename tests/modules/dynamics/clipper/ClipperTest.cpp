#include "modules/dynamics/clipper/Clipper.h"
#include "modules/dynamics/DynamicsTestSupport.h"
#include "module-host/CppFxModuleProcessor.h"
#include "module-host/GainReductionParameter.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
using namespace Quorvex::CppFx::Clipper;
using namespace QeltaTest::Dynamics;
using QeltaTest::ChannelBlock;

constexpr double rate = 48000.0;

double dbToGain (double db) { return std::pow (10.0, db / 20.0); }

/** The curve in its closed form above the knee. */
double tanhForm (double z, double k)
{
    if (std::abs (z) <= k)
        return z;

    return std::copysign (k + (1.0 - k) * std::tanh ((std::abs (z) - k) / (1.0 - k)), z);
}

std::unique_ptr<Processor> preparedClipper (std::initializer_list<Setting> settings, double sampleRate = rate)
{
    auto module = std::make_unique<Processor>();
    applySettings (*module, settings);
    module->prepare (sampleRate, 128);
    return module;
}

//==============================================================================
TEST (Clipper, IdentityChannelsOversamplingAndCeiling)
{
    Processor module;
    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_clipper");
    EXPECT_STREQ (module.getName(), "Clipper");
    EXPECT_STREQ (module.getCategory(), "Saturation & Crunch");
    EXPECT_EQ (module.getNumInputChannels(), 2);
    EXPECT_EQ (module.getNumOutputChannels(), 5);
    EXPECT_TRUE (module.hasGainReductionOutput());
    EXPECT_EQ (module.getGainReductionChannel(), 2);
    EXPECT_EQ (module.getNumOutputParameters(), 1);
    EXPECT_EQ (module.getOutputParameterChannel (0), 2);
    EXPECT_TRUE (module.hasOutputCeiling());
    EXPECT_FALSE (module.hasSidechainInput());
    EXPECT_EQ (module.getLatencySamples(), 0);

    EXPECT_TRUE (module.supportsOversampling());
    ASSERT_EQ (module.getNumOversamplingFactors(), 4);
    const int expectedFactors[] { 1, 2, 4, 8, 16, 1 };

    for (int choice = -1; choice <= 4; ++choice)
        EXPECT_EQ (module.getOversamplingFactor (choice), expectedFactors[choice + 1]) << choice;

    Quorvex::CppModuleOutputParameterInfo output;
    ASSERT_TRUE (module.getOutputParameterInfo (0, &output));
    EXPECT_STREQ (output.paramId, "gainReduction");
    EXPECT_FALSE (module.getOutputParameterInfo (1, &output));

    const char* ids[] { "clipper/mix", "clipper/Ceiling/ceiling", "clipper/Ceiling/shape", "clipper/Push/push",
                        "clipper/Ceiling/truePeak" };
    ASSERT_EQ (module.getNumParameters(), 5);

    for (int i = 0; i < numParameters; ++i)
        EXPECT_STREQ (parameterInfo (module, i)->paramId, ids[i]);

    EXPECT_EQ (parameterInfo (module, ceilingIndex)->skewCentre, -6.0f);
    EXPECT_EQ (parameterInfo (module, pushIndex)->skewCentre, 12.0f);
    EXPECT_EQ (parameterInfo (module, mixIndex)->hasSkewCentre, 0);
    EXPECT_EQ (parameterInfo (module, truePeakIndex)->isHidden, 1);
    EXPECT_EQ (parameterInfo (module, truePeakIndex)->latencyRole, Quorvex::CppModuleLatencyRole::lookaheadMs);
    EXPECT_EQ (parameterInfo (module, pushIndex)->isHidden, 0);
    EXPECT_EQ (module.getNumParameterDescriptions(), numParameters + 1);

    module.setParameter (pushIndex, 60.0f);
    EXPECT_EQ (module.getStoredValue (pushIndex), 48.0);
    module.setParameter (shapeIndex, 33.4f);
    EXPECT_EQ (module.getStoredValue (shapeIndex), 33.0);
}

TEST (Clipper, CurveIsLinearToTheKneeThenBendsIntoTheCeiling)
{
    struct Case { double shape, knee; };

    for (const auto c : { Case { 0.0, 0.01 }, Case { 25.0, 0.2575 }, Case { 50.0, 0.505 }, Case { 99.0, 0.9901 }, Case { 100.0, 1.0 } })
    {
        const auto curve = Curve::forShape (c.shape);
        EXPECT_NEAR (curve.knee, c.knee, 1e-12) << c.shape;

        double previous = -INFINITY;

        for (double z = -8.0; z <= 8.0; z += 0.001)
        {
            const auto y = curve (z);
            ASSERT_TRUE (std::isfinite (y));
            EXPECT_LE (std::abs (y), 1.0);
            EXPECT_GE (y, previous);
            previous = y;

            if (c.knee < 1.0)
                EXPECT_NEAR (y, tanhForm (z, c.knee), 1e-12) << c.shape << " " << z;
            else
                EXPECT_EQ (y, std::clamp (z, -1.0, 1.0)) << z;
        }
    }

    const auto defaultCurve = Curve::forShape (50.0);
    EXPECT_EQ (defaultCurve (0.4), 0.4);
    EXPECT_EQ (defaultCurve (-0.505), -0.505);
    EXPECT_NEAR (defaultCurve (1.0), 0.505 + 0.495 * std::tanh (1.0), 1e-12);
    EXPECT_NEAR (defaultCurve (1.0), 0.882, 1e-3);

    // Continuous in value and slope at the knee.
    const auto k = defaultCurve.knee;
    EXPECT_NEAR ((defaultCurve (k + 1e-7) - defaultCurve (k)) / 1e-7, 1.0, 1e-6);
}

//==============================================================================
TEST (Clipper, OutputsFollowCeilingShapePushAndMix)
{
    struct Case { const char* what; float ceiling, shape, push, mix; double input, expected; };

    const auto hard = [] (double x, double c) { return std::clamp (x, -c, c); };
    const auto c6 = dbToGain (-6.0);

    const Case cases[]
    {
        { "below the knee passes",        0.0f,  50.0f, 0.0f,  100.0f, 0.4,  0.4 },
        { "full scale bends",             0.0f,  50.0f, 0.0f,  100.0f, 1.0,  0.505 + 0.495 * std::tanh (1.0) },
        { "negative side",                0.0f,  50.0f, 0.0f,  100.0f, -1.0, -(0.505 + 0.495 * std::tanh (1.0)) },
        { "hard clip at the ceiling",     -6.0f, 100.0f, 0.0f, 100.0f, 0.9,  hard (0.9, c6) },
        { "hard clip below the ceiling",  -6.0f, 100.0f, 0.0f, 100.0f, 0.3,  0.3 },
        { "push drives into the ceiling", -6.0f, 100.0f, 48.0f, 100.0f, 0.01, c6 },
        { "push below the knee",          0.0f,  50.0f, 12.0f, 100.0f, 0.1,  0.1 * dbToGain (12.0) },
        { "mix 0 is the input",           -24.0f, 0.0f, 48.0f, 0.0f,   0.7,  0.7 },
        { "mix 50 blends",                -6.0f, 100.0f, 0.0f, 50.0f,  0.9,  0.45 + 0.5 * c6 },
    };

    for (const auto& c : cases)
    {
        auto module = preparedClipper ({ { ceilingIndex, c.ceiling }, { shapeIndex, c.shape }, { pushIndex, c.push }, { mixIndex, c.mix } });
        const auto out = render (*module, constant (c.input), 256, 5);
        EXPECT_NEAR (out[0].back(), c.expected, 1e-12) << c.what;
        EXPECT_NEAR (out[1].back(), c.expected, 1e-12) << c.what;
    }
}

TEST (Clipper, CeilingHoldsHoweverHardItIsPushedAtEveryRate)
{
    // The node runs an oversampled clipper at 2x to 16x its own rate.
    for (const int factor : { 1, 2, 4, 16 })
        for (const float shape : { 0.0f, 50.0f, 100.0f })
            for (const float ceiling : { -6.0f, -48.0f, 0.0f })
            {
                auto module = preparedClipper ({ { ceilingIndex, ceiling }, { shapeIndex, shape }, { pushIndex, 48.0f } },
                                               rate * factor);
                QeltaTest::Dynamics::Noise noise;
                const auto out = render (*module, [&] (int, int) { return 4.0 * noise.next(); }, 8192, 5);
                const auto limit = dbToGain (ceiling);

                EXPECT_LE (std::max (peak (out[0]), peak (out[1])), limit * (1.0 + 1e-12)) << factor << " " << shape << " " << ceiling;
                EXPECT_GT (peak (out[0]), limit * 0.99) << factor << " " << shape << " " << ceiling;
            }
}

TEST (Clipper, OutputCeilingStageClampsOnlyTheMainPairAtFullMix)
{
    for (const float mix : { 100.0f, 99.99f })
    {
        auto module = preparedClipper ({ { ceilingIndex, -6.0f }, { mixIndex, mix } });
        ChannelBlock block (3, 64, 2.0);
        block.data[1][5] = -3.0;
        module->outputParameterValues[0] = 5.0;
        module->applyOutputCeiling (block.channels(), 3, 64, rate);

        const auto expected = mix == 100.0f ? dbToGain (-6.0) : 2.0;
        EXPECT_EQ (block.data[0][10], expected) << mix;
        EXPECT_EQ (block.data[1][5], mix == 100.0f ? -dbToGain (-6.0) : -3.0) << mix;
        EXPECT_EQ (block.data[2][10], 2.0);
        EXPECT_EQ (module->outputParameterValues[0], 0.0);   // refreshed from the stored block minimum
    }

    // One channel, a null right channel and bad arguments.
    auto module = preparedClipper ({ { ceilingIndex, -48.0f } });
    ChannelBlock block (2, 8, 1.0);
    module->applyOutputCeiling (block.channels(), 1, 8, rate);
    EXPECT_EQ (block.data[0][0], dbToGain (-48.0));
    EXPECT_EQ (block.data[1][0], 1.0);

    block.pointers[1] = nullptr;
    block.data[0].assign (8, -1.0);
    module->applyOutputCeiling (block.channels(), 2, 8, rate);
    EXPECT_EQ (block.data[0][7], -dbToGain (-48.0));

    block.data[0].assign (8, 1.0);
    module->applyOutputCeiling (nullptr, 2, 8, rate);
    module->applyOutputCeiling (block.channels(), 2, 0, rate);
    module->applyOutputCeiling (block.channels(), 0, 8, rate);
    EXPECT_EQ (block.data[0][0], 1.0);
}

//==============================================================================
TEST (Clipper, PushRampsOverTenMillisecondsOncePrepared)
{
    // Below the knee the output is the driven input, so it shows the push in dB directly.
    auto module = preparedClipper ({});
    module->setParameter (pushIndex, 12.0f);
    const auto out = render (*module, constant (0.01), 960, 2, 100);

    for (const int i : { 0, 99, 100, 239, 478 })
        EXPECT_NEAR (out[0][(size_t) i], 0.01 * dbToGain (12.0 * (i + 1) / 480.0), 1e-15) << i;

    EXPECT_EQ (out[0][479], 0.01 * dbToGain (12.0));
    EXPECT_EQ (out[0][900], out[0][479]);

    // Never prepared: no ramp, the push applies at once.
    Processor fresh;
    fresh.setParameter (pushIndex, 12.0f);
    const auto jumped = render (fresh, constant (0.01), 16);
    EXPECT_EQ (jumped[0][0], 0.01 * dbToGain (12.0));

    // reset does not disturb processing.
    auto a = preparedClipper ({ { pushIndex, 30.0f } }), b = preparedClipper ({ { pushIndex, 30.0f } });
    const auto signal = sine (300.0, 0.6, rate);
    render (*a, signal, 1000, 5);
    render (*b, signal, 1000, 5);
    b->reset();
    EXPECT_FALSE (b->isInitialised());
    EXPECT_EQ (render (*a, signal, 1000, 5, 128, 2, 0.0, 1000).output, render (*b, signal, 1000, 5, 128, 2, 0.0, 1000).output);
}

TEST (Clipper, StoredValuesActFromTheNextBlockAndOnlyWhenTheyChange)
{
    const auto signal = sine (300.0, 0.6, rate);
    const auto twins = [] { return std::pair { preparedClipper ({ { ceilingIndex, -6.0f } }), preparedClipper ({ { ceilingIndex, -6.0f } }) }; };

    // Mid-ramp, every value stored again as it stands leaves the ramp and the output alone.
    {
        auto [a, b] = twins();
        a->setParameter (pushIndex, 12.0f);
        b->setParameter (pushIndex, 12.0f);
        render (*a, signal, 200, 5);
        render (*b, signal, 200, 5);

        for (int i = 0; i < numParameters; ++i)
            a->setParameter (i, (float) a->getStoredValue (i));

        EXPECT_EQ (render (*a, signal, 600, 5, 128, 2, 0.0, 200).output, render (*b, signal, 600, 5, 128, 2, 0.0, 200).output);
    }

    const std::vector<std::pair<int, float>> changes { { mixIndex, 50.0f }, { ceilingIndex, -12.0f }, { shapeIndex, 90.0f }, { pushIndex, 6.0f } };

    for (const auto& [index, value] : changes)
    {
        auto [a, b] = twins();
        render (*a, signal, 256, 5);
        render (*b, signal, 256, 5);
        a->setParameter (index, value);
        EXPECT_NE (render (*a, signal, 64, 5, 64, 2, 0.0, 256)[0], render (*b, signal, 64, 5, 64, 2, 0.0, 256)[0]) << index;
    }
}

TEST (Clipper, GainReductionShowsTheExcessWithASeventyFiveMillisecondRelease)
{
    for (const int factor : { 1, 2 })
    {
        const auto r = rate * factor;

        // Mix 0: the audio is untouched but the meter still shows the excess.
        auto module = preparedClipper ({ { mixIndex, 0.0f } }, r);
        const int stop = (int) r / 10;
        const auto out = render (*module, step (constant (2.0), constant (0.0), stop), stop + (int) (r * 0.075) + 1, 5);

        EXPECT_EQ (out[0], out.input[0]);
        EXPECT_NEAR (out[2][(size_t) stop - 1], -20.0 * std::log10 (2.0), 1e-12);
        EXPECT_NEAR (out[2].back(), -20.0 * std::log10 (2.0) * std::pow (1.0 - 1.0 / (r * 0.075), r * 0.075 + 1.0), 1e-9);
        EXPECT_NEAR (out[2].back(), -20.0 * std::log10 (2.0) / std::exp (1.0), 0.01);
    }

    // Under the ceiling after the push: 0 dB everywhere.
    auto quiet = preparedClipper ({ { pushIndex, 6.0f } });
    const auto out = render (*quiet, sine (440.0, 0.49, rate), 4800, 5);
    EXPECT_EQ (peak (out[2]), 0.0);
    EXPECT_EQ (quiet->outputParameterValues[0], 0.0);

    // The meter stops at about 100 dB over, and the block value is the block's minimum.
    auto loud = preparedClipper ({ { pushIndex, 48.0f }, { ceilingIndex, -48.0f } });
    const auto hot = render (*loud, constant (1.0e6), 256, 5, 256);
    EXPECT_NEAR (minimum (hot[2]), -20.0 * std::log10 (99999.0), 1e-9);
    EXPECT_EQ (loud->outputParameterValues[0], minimum (hot[2]));
}

TEST (Clipper, ChannelCountsDecideWhatIsWritten)
{
    // Five channels: the reduction, then copies of the unprocessed input.
    auto module = preparedClipper ({ { pushIndex, 24.0f } });
    const auto five = render (*module, [] (int ch, int n) { return (ch == 0 ? 0.8 : -0.3) * std::sin (0.01 * n); }, 512, 5, 128, 2, 9.0);
    EXPECT_EQ (five[3], five.input[0]);
    EXPECT_EQ (five[4], five.input[1]);
    EXPECT_LT (minimum (five[2]), -10.0);

    // Two channels: nothing past the pair; four: the left copy only.
    auto two = preparedClipper ({ { pushIndex, 24.0f } });
    ChannelBlock block (5, 64, 0.5);
    two->process (block.channels(), 2, 64);
    EXPECT_EQ (block.data[2][3], 0.5);
    EXPECT_LT (two->outputParameterValues[0], -10.0);

    const auto leftIn = block.data[0];
    two->process (block.channels(), 4, 64);
    EXPECT_EQ (block.data[3], leftIn);
    EXPECT_EQ (block.data[4][3], 0.5);

    // Mono: channel 0 alone, metered alone.
    auto mono = preparedClipper ({ { pushIndex, 18.0f } });
    const auto single = render (*mono, constant (0.25), 64, 1);
    EXPECT_NEAR (single[0].back(), tanhForm (0.25 * dbToGain (18.0), 0.505), 1e-12);
    EXPECT_NEAR (mono->outputParameterValues[0], -20.0 * std::log10 (0.25 * dbToGain (18.0)), 1e-12);

    // A null right channel reads as 0: its copy is 0 and it is left alone.
    ChannelBlock monoBlock (5, 64, 0.25);
    monoBlock.pointers[1] = nullptr;
    mono->process (monoBlock.channels(), 5, 64);
    EXPECT_EQ (monoBlock.data[1][0], 0.25);
    EXPECT_EQ (monoBlock.data[4][0], 0.0);
    EXPECT_NEAR (monoBlock.data[2][63], -20.0 * std::log10 (0.25 * dbToGain (18.0)), 1e-12);

    // A null left channel: nothing happens, the output value is refreshed.
    ChannelBlock nullLeft (5, 16, 0.5);
    nullLeft.pointers[0] = nullptr;
    mono->outputParameterValues[0] = 3.0;
    mono->process (nullLeft.channels(), 5, 16);
    EXPECT_EQ (nullLeft.data[1][0], 0.5);
    EXPECT_LE (mono->outputParameterValues[0], 0.0);

    Processor fresh;
    expectArgumentChecks (fresh, 5);
}

TEST (Clipper, SilenceStaysSilentAndTheMeterDecaysToZero)
{
    auto module = preparedClipper ({ { pushIndex, 48.0f }, { ceilingIndex, -20.0f } });
    const auto silent = render (*module, constant (0.0), 2048, 5);
    EXPECT_EQ (peak (silent[0]), 0.0);
    EXPECT_EQ (peak (silent[2]), 0.0);

    render (*module, constant (0.9), 256, 5);
    EXPECT_GT (module->getReductionEnvelope(), 60.0);

    // About 70 dB falling by 1/3600 of itself per sample reaches the smallest normal
    // double after some 2.6 million samples, and then ends at 0, not in denormals.
    ChannelBlock block (5, 4096, 0.0);

    for (int done = 0; done < 3000000; done += 4096)
    {
        std::fill (block.data[0].begin(), block.data[0].end(), 0.0);
        std::fill (block.data[1].begin(), block.data[1].end(), 0.0);
        module->process (block.channels(), 5, 4096);
    }

    EXPECT_EQ (module->getReductionEnvelope(), 0.0);
    EXPECT_EQ (block.data[2].back(), 0.0);
    EXPECT_FALSE (std::signbit (block.data[2].back()));
    EXPECT_EQ (peak (block.data[0]), 0.0);
}

TEST (Clipper, StaysFiniteAtEveryExtremeWithLoudInput)
{
    for (const double r : { 22050.0, 44100.0, 44100.0 * 16 })
        for (const float mix : { 0.0f, 50.0f, 100.0f })
            for (const float ceiling : { -48.0f, 0.0f })
                for (const float shape : { 0.0f, 99.0f, 100.0f })
                    for (const float push : { 0.0f, 48.0f })
                    {
                        auto module = preparedClipper ({ { mixIndex, mix }, { ceilingIndex, ceiling }, { shapeIndex, shape }, { pushIndex, push } }, r);
                        QeltaTest::Dynamics::Noise noise;
                        const auto out = render (*module, [&] (int, int n) { return n % 300 < 150 ? 1.0e4 * noise.next() : 0.0; }, 1200, 5);

                        for (size_t ch = 0; ch < 3; ++ch)
                            EXPECT_TRUE (std::isfinite (peak (out[ch]))) << r << " " << mix << " " << ceiling << " " << shape << " " << push;

                        EXPECT_LE (peak (out[0]), 1.0e4 * (1.0 - mix / 100.0) + dbToGain (ceiling) + 1e-9);
                    }
}

TEST (Clipper, ProcessingIsRealtimeSafe)
{
    expectRealtimeSafeProcessing<Processor> ({ { pushIndex, 24.0f }, { ceilingIndex, -6.0f }, { shapeIndex, 20.0f } }, 5);
    expectRealtimeSafeProcessing<Processor> ({ { pushIndex, 24.0f }, { ceilingIndex, -0.3f }, { truePeakIndex, 1.0f } }, 5);
}

TEST (Clipper, TruePeakSwitchAddsALookAheadLimiterThatHoldsTheCeilingBetweenTheSamples)
{
    // At 1 ms, a quiet signal comes out delayed by 1 ms (the latency the node adds for the
    // setting) at every rate, band-limited to 20 kHz and otherwise as it went in, and a sine
    // pushed 18 dB over a -0.3 dB ceiling comes out held under the ceiling, between the
    // samples too, and not clipped: scaled, with little distortion. The node reads the 1 ms
    // off the setting; the module itself reports only what the 20 kHz band limit delays a
    // voice by, in whole samples (under half a sample up to 48 kHz, two at 96 kHz).
    for (const auto& rateCase : { std::pair { 44100.0, 0 }, std::pair { 48000.0, 0 }, std::pair { 96000.0, 2 } })
    {
        const auto sampleRate = rateCase.first;
        const auto bandLimitDelay = rateCase.second;
        const auto on = preparedClipper ({ { ceilingIndex, -0.3f }, { shapeIndex, 100.0f }, { truePeakIndex, 1.0f } }, sampleRate);
        const auto latency = (int) std::nearbyint (1.0 * sampleRate / 1000.0);
        EXPECT_EQ (on->getProcessingLatencySamples(), bandLimitDelay) << sampleRate;
        EXPECT_EQ (on->getLatencySamples(), 0) << sampleRate;

        // Sines at 440 Hz and 10 kHz keep their level (within 0.01 dB); one near half the
        // rate is taken far down.
        for (const auto& toneCase : { std::pair { 440.0, 0.0 }, std::pair { 10000.0, 0.0 }, std::pair { 0.485 * sampleRate, -20.0 } })
        {
            const auto frequency = toneCase.first;
            const auto levelDb = toneCase.second;
            on->reset();
            const auto quiet = [&] (int ch, int i) { return 0.3 * std::sin (2.0 * 3.14159265358979 * frequency * i / sampleRate + ch); };
            const auto delayed = render (*on, quiet, 8192, 5, 100);

            for (int i = 0; i < latency; ++i)
                ASSERT_EQ (delayed.output[0][(size_t) i], 0.0) << sampleRate << " " << i;

            // The sine's amplitude, fitted by least squares to its sine and cosine.
            double ss = 0.0, sc = 0.0, cc = 0.0, ys = 0.0, yc = 0.0;

            for (size_t i = 4096; i < 8192; ++i)
            {
                const auto phase = 2.0 * 3.14159265358979 * frequency * (double) i / sampleRate;
                const auto sn = std::sin (phase), cs = std::cos (phase), y = delayed.output[0][i];
                ss += sn * sn;  sc += sn * cs;  cc += cs * cs;  ys += y * sn;  yc += y * cs;
            }

            const auto determinant = ss * cc - sc * sc;
            const auto a = (ys * cc - yc * sc) / determinant, b = (yc * ss - ys * sc) / determinant;
            const auto outDb = 20.0 * std::log10 (std::sqrt (a * a + b * b) / 0.3);

            if (levelDb == 0.0)
                EXPECT_NEAR (outDb, 0.0, 0.01) << frequency << " Hz at " << sampleRate;
            else
                EXPECT_LT (outDb, levelDb) << frequency << " Hz at " << sampleRate;
        }

        const auto loud = preparedClipper ({ { ceilingIndex, -0.3f }, { shapeIndex, 100.0f }, { pushIndex, 18.0f },
                                             { truePeakIndex, 1.0f } }, sampleRate);
        const auto frequency = 997.0;
        const auto sine = [&] (double level) {
            return [level, frequency, sampleRate] (int ch, int i) { return level * std::sin (2.0 * 3.14159265358979 * frequency * i / sampleRate + ch); };
        };
        const auto out = render (*loud, sine (0.5), (int) sampleRate, 5, 128);

        // What the same sine comes out as at a hundredth of the level and no push, where the
        // limiter only delays it: the band-limited input the gain is read against.
        const auto reference = preparedClipper ({ { ceilingIndex, -0.3f }, { shapeIndex, 100.0f }, { truePeakIndex, 1.0f } }, sampleRate);
        const auto unlimited = render (*reference, sine (0.005), (int) sampleRate, 5, 128);

        // Past the attack: a steady gain, so the output is a sine of the ceiling's size at most.
        const auto from = (size_t) (sampleRate / 10);
        const auto ceiling = dbToGain (-0.3);
        EXPECT_LE (peak (out.output[0], from), ceiling * dbToGain (-0.15)) << sampleRate;
        EXPECT_GT (peak (out.output[0], from), ceiling * dbToGain (-0.7)) << sampleRate;

        double previous = 0.0, largestStep = 0.0;
        const auto input = [&] (size_t i) { return 100.0 * unlimited.output[0][i]; };
        const auto halfCycle = (size_t) std::lround (0.5 * sampleRate / frequency);

        for (auto i = from; i + halfCycle < out.output[0].size(); ++i)
        {
            // A scaled sine: its ratio to the delayed input stays put (within what the
            // reading of crests lets the gain wander). Read across half a cycle, so that the
            // slow offset the limiter gives back after the onset (a ten-thousandth of the
            // sine here) drops out.
            const auto x = input (i) - input (i + halfCycle);

            if (std::abs (x) > 0.2)
            {
                const auto gain = (out.output[0][i] - out.output[0][i + halfCycle]) / x;

                if (previous != 0.0)
                    largestStep = std::max (largestStep, std::abs (gain - previous));

                previous = gain;
            }
        }

        EXPECT_LT (largestStep, 2.0e-4) << sampleRate;   // a clip would jump by tenths
    }

    // Publishing the limiter's reduction: the block minimum reads it.
    const auto loud = preparedClipper ({ { ceilingIndex, -0.3f }, { shapeIndex, 100.0f }, { pushIndex, 12.0f }, { truePeakIndex, 1.0f } });
    render (*loud, [] (int, int i) { return 0.9 * std::sin (0.05 * i); }, 4800, 5);
    EXPECT_LT (loud->outputParameterValues[0], -11.0);
}

//==============================================================================
TEST (Clipper, ItsNodeAppliesTheOutputCeilingAndReportsTheExcess)
{
    Quorvex::FxRack::CppFxModuleProcessor node ("qx_cppfx_clipper", nullptr, nullptr, {});
    ASSERT_NE (dynamic_cast<Processor*> (node.getModule()), nullptr);
    ASSERT_NE (node.getGainReductionParameter(), nullptr);

    for (const auto& [id, value] : { std::pair { "clipper/Push/push", 24.0f }, std::pair { "clipper/Ceiling/ceiling", -12.0f } })
    {
        auto* p = node.getParameterById (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    node.prepareToPlay (rate, 256);
    juce::MidiBuffer midi;
    double largest = 0.0;

    for (int b = 0; b < 20; ++b)
    {
        juce::AudioBuffer<double> block (2, 256);

        for (int i = 0; i < 256; ++i)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, i, 0.5 * std::sin (0.05 * (b * 256 + i)));

        node.processBlock (block, midi);

        if (b > 10)
            largest = std::max (largest, block.getMagnitude (0, 256));
    }

    EXPECT_LE (largest, dbToGain (-12.0) + 1e-12);
    EXPECT_GT (largest, dbToGain (-12.0) * 0.9);

    // 0.5 pushed by 24 dB and normalised to a -12 dB ceiling: about 30 dB over it.
    EXPECT_NEAR (KT::GainReductionParameter::valueToDecibels (node.getGainReductionParameter()->getValue()),
                 -std::min (60.0, 20.0 * std::log10 (0.5 * dbToGain (36.0))), 0.5);
}

/** Under 18 kHz 1 ms is shorter than the limiter's reading needs: the module reports the
    difference, so that at every rate a click comes out exactly as late as the node says (its
    first sample; the band limit spreads it over the samples after). */
TEST (Clipper, ItsNodeReportsTheLimitersWholeLatencyAtEveryRate)
{
    for (const auto sampleRate : { 11025.0, 16000.0, 22050.0, 44100.0 })
    {
        Quorvex::FxRack::CppFxModuleProcessor node ("qx_cppfx_clipper", nullptr, nullptr, {});
        node.getParameterById ("clipper/Ceiling/truePeak")->setValueNotifyingHost (1.0f);
        node.prepareToPlay (sampleRate, 64);
        juce::MidiBuffer midi;
        juce::AudioBuffer<double> block (2, 64);
        std::vector<double> out;

        for (int b = 0; b < 8; ++b)
        {
            block.clear();

            if (b == 2)
                block.setSample (0, 10, 0.25);

            node.processBlock (block, midi);

            for (int i = 0; i < 64; ++i)
                out.push_back (block.getSample (0, i));
        }

        const auto latency = node.getLatencySamples();
        const auto expected = std::max ((int) std::nearbyint (sampleRate / 1000.0),
                                        Quorvex::Dsp::TruePeakDetector::latencySamples + Quorvex::Dsp::TruePeakLimiter::flatSamples);
        EXPECT_EQ (latency, expected) << sampleRate;
        ASSERT_LT ((size_t) (128 + 10 + latency), out.size());
        const auto first = std::find_if (out.begin(), out.end(), [] (double x) { return x != 0.0; });
        EXPECT_EQ (first - out.begin(), 128 + 10 + latency) << sampleRate;
        EXPECT_GT (*first, 0.01) << sampleRate;
    }
}

TEST (Clipper, ItsNodeReportsTheTruePeakLookAheadAsSoonAsItIsSet)
{
    // Set on the message thread after the node is prepared, before any block: the host
    // hears of the latency at once (it does not wait for the value to reach the module on
    // the audio thread), and it goes again when the limiter is switched off.
    for (const auto sampleRate : { 44100.0, 48000.0 })
    {
        Quorvex::FxRack::CppFxModuleProcessor node ("qx_cppfx_clipper", nullptr, nullptr, {});
        node.prepareToPlay (sampleRate, 256);
        const auto before = node.getLatencySamples();
        auto* truePeak = node.getParameterById ("clipper/Ceiling/truePeak");
        ASSERT_NE (truePeak, nullptr);

        truePeak->setValueNotifyingHost (truePeak->convertTo0to1 (1.0f));
        EXPECT_EQ (node.getLatencySamples() - before, (int) std::nearbyint (sampleRate / 1000.0)) << sampleRate;

        truePeak->setValueNotifyingHost (truePeak->convertTo0to1 (0.0f));
        EXPECT_EQ (node.getLatencySamples(), before) << sampleRate;
    }
}
} // namespace
