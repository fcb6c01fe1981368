#include "modules/dynamics/deesser/Deesser.h"
#include "modules/dynamics/DynamicsTestSupport.h"
#include "module-host/CppFxModuleProcessor.h"
#include "module-host/GainReductionParameter.h"

#include <gtest/gtest.h>

#include <complex>
#include <string>

namespace
{
using namespace Quorvex::CppFx::Deesser;
using namespace QeltaTest::Dynamics;
using QeltaTest::ChannelBlock;

constexpr double rate = 48000.0;

double magnitudeAt (const Quorvex::Dsp::Biquad::Coefficients& k, double frequencyHz, double sampleRate)
{
    const auto z1 = std::polar (1.0, -2.0 * QeltaTest::Dynamics::pi * frequencyHz / sampleRate);
    const auto z2 = z1 * z1;
    return std::abs ((k.b0 + k.b1 * z1 + k.b2 * z2) / (1.0 + k.a1 * z1 + k.a2 * z2));
}

double detectorMagnitudeAt (const DetectorDesign& d, double frequencyHz, double sampleRate)
{
    return magnitudeAt (d.stages[0], frequencyHz, sampleRate) * magnitudeAt (d.stages[1], frequencyHz, sampleRate)
         * magnitudeAt (d.stages[2], frequencyHz, sampleRate);
}

using Quorvex::Dsp::Biquad::isStable;

/** A de-esser prepared at a rate, with settings, past its 10 ms start-up ramps. */
std::unique_ptr<Processor> settledDeesser (std::initializer_list<Setting> settings, double sampleRate = rate,
                                           int blockSize = 128)
{
    auto module = std::make_unique<Processor>();
    applySettings (*module, settings);
    module->prepare (sampleRate, blockSize);
    render (*module, constant (0.0), (int) (sampleRate * 0.05), 3, blockSize);
    return module;
}

// A detector that passes DC unchanged: "Full Range", "Low Focus" at 20 kHz. With it a
// constant input x gives a detector level of exactly 20 log10 (x / 2) (the -6 dB scaling).
const std::initializer_list<Setting> dcDetector { { modeIndex, 1.0f }, { focusTypeIndex, 1.0f },
                                                  { fullRangeFrequencyIndex, 20000.0f } };

double inputForDetectorLevel (double levelDb)
{
    return std::pow (10.0, levelDb / 20.0) / detectorScale;
}

//==============================================================================
TEST (Deesser, IdentityChannelsAndGainReductionOutput)
{
    Processor module;
    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_deesser");
    EXPECT_STREQ (module.getName(), "Deesser");
    EXPECT_STREQ (module.getCategory(), "Dynamics");
    EXPECT_EQ (module.getNumInputChannels(), 2);
    EXPECT_EQ (module.getNumOutputChannels(), 3);
    EXPECT_TRUE (module.hasGainReductionOutput());
    EXPECT_EQ (module.getGainReductionChannel(), 2);
    EXPECT_EQ (module.getNumOutputParameters(), 1);
    EXPECT_EQ (module.getOutputParameterChannel (0), 2);
    EXPECT_EQ (module.getOutputParameterChannel (1), -1);
    EXPECT_FALSE (module.supportsOversampling());
    EXPECT_FALSE (module.hasSidechainInput());
    EXPECT_FALSE (module.hasOutputCeiling());
    EXPECT_EQ (module.getLatencySamples(), 0);
    EXPECT_EQ (module.getTailLengthSeconds(), 0.0);

    Quorvex::CppModuleOutputParameterInfo output;
    ASSERT_TRUE (module.getOutputParameterInfo (0, &output));
    EXPECT_STREQ (output.paramId, "gainReduction");
    EXPECT_STREQ (output.name, "Gain Reduction");
    EXPECT_EQ (output.meterGroup, -1);
    EXPECT_FALSE (module.getOutputParameterInfo (1, &output));

    // The description's tool tips name every parameter id of the table.
    EXPECT_EQ (module.getNumParameterDescriptions(), numParameters + 1);
}

TEST (Deesser, ParameterTableKeepsTheStoredIdsAndLinksTheModeToItsControls)
{
    Processor module;
    ASSERT_EQ (module.getNumParameters(), 10);

    const char* expectedIds[] { "clipper/monitor", "clipper/frequency", "clipper/responseTime", "clipper/deesser/range",
                                "clipper/deesser/threshold", "clipper/deesser/mode",
                                "clipper/deesser/fullRangeFrequency", "clipper/deesser/focusType",
                                "clipper/deesser/relativeThreshold", "clipper/deesser/holdLevel" };

    for (int i = 0; i < numParameters; ++i)
        EXPECT_STREQ (parameterInfo (module, i)->paramId, expectedIds[i]);

    const auto fullFreq = parameterInfo (module, fullRangeFrequencyIndex);
    EXPECT_STREQ (fullFreq->name, "Full Freq");
    EXPECT_EQ (fullFreq->hasSkewCentre, 1);
    EXPECT_EQ (fullFreq->skewCentre, 700.0f);
    EXPECT_STREQ (parameterInfo (module, thresholdIndex)->styleKey, "sliderVertical");
    EXPECT_EQ (parameterInfo (module, focusTypeIndex)->numChoices, 4);

    const auto mode = parameterInfo (module, modeIndex);
    ASSERT_EQ (mode->numVisibilityEntries, 2);
    ASSERT_EQ (mode->visibilityEntries[0].count, 1);
    EXPECT_STREQ (mode->visibilityEntries[0].paramIds[0], "clipper/frequency");
    ASSERT_EQ (mode->visibilityEntries[1].count, 2);
    EXPECT_STREQ (mode->visibilityEntries[1].paramIds[0], "clipper/deesser/fullRangeFrequency");
    EXPECT_STREQ (mode->visibilityEntries[1].paramIds[1], "clipper/deesser/focusType");

    struct Case { int index; float value; double stored; };

    for (const auto c : { Case { rangeIndex, -8.004f, -8.0 }, Case { rangeIndex, -30.0f, -18.0 }, Case { thresholdIndex, 5.0f, 0.0 },
                          Case { frequencyIndex, 500.0f, 1000.0 }, Case { frequencyIndex, 4321.5f, 4322.0 },
                          Case { focusTypeIndex, 2.6f, 3.0 }, Case { monitorIndex, 0.4f, 0.0 } })
    {
        module.setParameter (c.index, c.value);
        EXPECT_DOUBLE_EQ (module.getStoredValue (c.index), c.stored) << c.index << " " << c.value;
    }
}

//==============================================================================
TEST (Deesser, GainComputerIsAHardKneeAtTwelveToOne)
{
    struct Case { double level, threshold, reduction; };

    for (const auto c : { Case { -8.0, -20.0, -11.0 }, Case { -20.0, -20.0, 0.0 }, Case { -30.0, -20.0, 0.0 },
                          Case { -999.0, -60.0, 0.0 }, Case { 0.0, -60.0, -55.0 }, Case { -59.0, -60.0, -11.0 / 12.0 } })
        EXPECT_NEAR (reductionForLevel (c.level, c.threshold), c.reduction, 1e-12) << c.level << " over " << c.threshold;

    struct Times { double percent, attack, release; };

    for (const auto t : { Times { 0.0, 1.0, 20.0 }, Times { 50.0, 10.5, 60.0 }, Times { 100.0, 20.0, 100.0 } })
    {
        EXPECT_DOUBLE_EQ (attackMsForResponse (t.percent), t.attack);
        EXPECT_DOUBLE_EQ (releaseMsForResponse (t.percent), t.release);
    }
}

TEST (Deesser, DetectorShapesFollowModeAndFocus)
{
    const auto a = presencePeakA * presencePeakA;   // +6 dB

    // Classic: a high-pass pair (|H(f0)| = Q each) and the +6 dB peak, whatever the focus.
    for (const int focus : { 0, 1, 2, 3 })
    {
        const auto d = designDetector (3000.0, false, focus, 1.0, rate);
        EXPECT_NEAR (magnitudeAt (d.stages[0], 3000.0, rate), shelvingStageQ, 1e-9);
        EXPECT_NEAR (magnitudeAt (d.stages[2], 3000.0, rate), a, 1e-9);
        EXPECT_NEAR (magnitudeAt (d.stages[2], 10.0, rate), 1.0, 1e-4);
        EXPECT_LT (detectorMagnitudeAt (d, 150.0, rate), 1e-4);
    }

    struct Case { int focus; double f0Gain, lowGain, highGain; };   // at 1 kHz, at 20 Hz, at 20 kHz

    for (const auto c : { Case { highFocus, shelvingStageQ * shelvingStageQ * a, 0.0, 1.0 },
                          Case { lowFocus,  shelvingStageQ * shelvingStageQ * a, 1.0, 0.0 },
                          Case { wideBand,  1.0, 0.0, 0.0 },
                          Case { narrowBand, 1.0, 0.0, 0.0 } })
    {
        const auto d = designDetector (1000.0, true, c.focus, 1.0, rate);
        EXPECT_NEAR (detectorMagnitudeAt (d, 1000.0, rate), c.f0Gain, 1e-9) << c.focus;
        EXPECT_NEAR (detectorMagnitudeAt (d, 20.0, rate), c.lowGain, 0.05) << c.focus;
        EXPECT_NEAR (detectorMagnitudeAt (d, 20000.0, rate), c.highGain, 0.1) << c.focus;

        if (c.focus >= wideBand)
            for (const auto* stage : { &d.stages[1], &d.stages[2] })
            {
                EXPECT_EQ (stage->b0, 1.0);
                EXPECT_EQ (stage->b1 + stage->b2 + stage->a1 + stage->a2, 0.0);
            }
    }

    // The narrow band is narrower: an octave and a half away it lets through far less.
    EXPECT_LT (detectorMagnitudeAt (designDetector (1000.0, true, narrowBand, 1.0, rate), 3000.0, rate),
               0.2 * detectorMagnitudeAt (designDetector (1000.0, true, wideBand, 1.0, rate), 3000.0, rate));
}

TEST (Deesser, DesignFrequencyStaysBelowNyquistAndEveryStageStable)
{
    struct Case { double frequency, sampleRate, designed; };

    for (const auto c : { Case { 0.5, rate, 1.0 }, Case { 3000.0, rate, 3000.0 }, Case { 20000.0, 44100.0, 20000.0 },
                          Case { 16000.0, 22050.0, 10804.5 }, Case { 20000.0, 8000.0, 3920.0 } })
        EXPECT_DOUBLE_EQ (designFrequency (c.frequency, c.sampleRate), c.designed) << c.frequency << " at " << c.sampleRate;

    for (const auto r : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const auto f : { 1.0, 20.0, 1000.0, 16000.0, 20000.0, 1.0e6 })
            for (const auto q : { 0.0, 0.3, 1.0 })
                for (const int mode : { 0, 1, 2, 3, 4 })
                {
                    const auto d = designDetector (f, mode > 0, std::max (mode - 1, 0), q, r);

                    for (const auto& stage : d.stages)
                        EXPECT_TRUE (isStable (stage)) << r << " " << f << " " << q << " " << mode;
                }
}

//==============================================================================
TEST (Deesser, SettlesAtElevenTwelfthsOfTheOvershootWithinTheRange)
{
    struct Case { float range; double expected; };

    for (const auto c : { Case { -18.0f, -11.0 }, Case { -8.0f, -8.0 }, Case { 0.0f, 0.0 } })
    {
        auto module = settledDeesser (dcDetector);
        applySettings (*module, { { thresholdIndex, -20.0f }, { rangeIndex, c.range } });

        const auto x = inputForDetectorLevel (-8.0);   // 12 dB over the threshold
        const auto out = render (*module, constant (x), 4800, 3);

        EXPECT_NEAR (out[2].back(), c.expected, 1e-6) << c.range;
        EXPECT_NEAR (out[0].back(), x * std::pow (10.0, c.expected / 20.0), 1e-6) << c.range;
        EXPECT_EQ (out[0].back(), out[1].back());
        EXPECT_EQ (module->outputParameterValues[0], minimum (out[2], 4800 - 128));
    }
}

TEST (Deesser, AttackAndReleaseFollowTheResponseTime)
{
    // From a level under the threshold to 12 dB over it and back. A target that holds
    // still is reached along a straight segment of the attack or release length (10 to
    // 90 % in 0.8 of it); a target that moves on every sample, as the detector's envelope
    // does while it settles, restarts the segment each time, which makes the approach
    // exponential with that length as its time constant (10 to 90 % in ln 9 of it).
    struct Case { float percent; double attackMs, releaseMs; };

    for (const auto c : { Case { 0.0f, 1.0, 20.0 }, Case { 50.0f, 10.5, 60.0 }, Case { 100.0f, 20.0, 100.0 } })
    {
        auto module = settledDeesser (dcDetector);
        applySettings (*module, { { thresholdIndex, -20.0f }, { rangeIndex, -18.0f }, { responseTimeIndex, c.percent } });

        const auto quiet = inputForDetectorLevel (-26.0), loud = inputForDetectorLevel (-8.0);
        const int onset = 4800, offset = 24000;
        const auto out = render (*module, [&] (int, int n) { return n >= onset && n < offset ? loud : quiet; }, 48000, 3);
        const auto& reduction = out[2];

        const auto firstAtOrBelow = [&] (size_t from, double dB)
        {
            for (size_t i = from; i < reduction.size(); ++i)
                if (reduction[i] <= dB) return (double) (i - from);
            return -1.0;
        };

        const auto firstAbove = [&] (size_t from, double dB)
        {
            for (size_t i = from; i < reduction.size(); ++i)
                if (reduction[i] > dB) return (double) (i - from);
            return -1.0;
        };

        EXPECT_EQ (reduction[onset - 1], 0.0);
        const auto attack10to90 = firstAtOrBelow (onset, -9.9) - firstAtOrBelow (onset, -1.1);
        EXPECT_GE (attack10to90, 0.8 * c.attackMs * 48.0 - 2.0) << c.percent;
        EXPECT_LE (attack10to90, std::log (9.0) * c.attackMs * 48.0 + 10.0) << c.percent;

        EXPECT_NEAR (reduction[offset - 1], -11.0, 1e-6);
        const auto release10to90 = firstAbove (offset, -1.1) - firstAbove (offset, -9.9);
        EXPECT_GE (release10to90, 0.8 * c.releaseMs * 48.0 - 2.0) << c.percent;
        EXPECT_LE (release10to90, std::log (9.0) * c.releaseMs * 48.0 + 10.0) << c.percent;
        EXPECT_EQ (reduction.back(), 0.0);
    }
}

TEST (Deesser, SegmentsLandOnTheirTargetsWithoutOvershoot)
{
    // At 44.1 kHz the signal presence rises over 4 ms = 176.4 samples, a count that is not
    // whole. Like the gain-reduction smoother it lands on its target on the step that uses
    // up the count (the 177th); a last step of the full increment would carry it past 1
    // (and the reduction past its target, a click).
    auto module = settledDeesser (dcDetector, 44100.0);
    ASSERT_EQ (module->getSignalPresence(), 0.0);

    const auto x = inputForDetectorLevel (-8.0);
    double highest = 0.0;
    int reachedAt = 0;

    for (int n = 1; n <= 400; ++n)
    {
        render (*module, constant (x), 1, 3, 1);
        highest = std::max (highest, module->getSignalPresence());

        if (reachedAt == 0 && module->getSignalPresence() == 1.0)
            reachedAt = n;
    }

    EXPECT_EQ (highest, 1.0);
    EXPECT_EQ (reachedAt, 177);
}

TEST (Deesser, AfterDigitalSilenceTheFirstOnsetIsCaughtFaster)
{
    // Signal presence scales the attack: from silence it starts at 0 and rises over 4 ms.
    const auto timeToReduction = [] (double before)
    {
        auto module = settledDeesser (dcDetector);
        applySettings (*module, { { thresholdIndex, -20.0f }, { rangeIndex, -18.0f }, { responseTimeIndex, 100.0f } });
        const auto out = render (*module, step (constant (before), constant (inputForDetectorLevel (-8.0)), 48000), 52800, 3);

        for (size_t i = 48000; i < out.size(); ++i)
            if (out[2][i] <= -5.5)
                return (int) (i - 48000);

        return -1;
    };

    const auto fromQuiet = timeToReduction (inputForDetectorLevel (-30.0));
    const auto fromSilence = timeToReduction (0.0);
    EXPECT_GT (fromQuiet, 400);
    EXPECT_LT (fromSilence, fromQuiet / 2);
    EXPECT_GT (fromSilence, 0);
}

TEST (Deesser, OnlyTheDetectorBandTriggersTheReduction)
{
    struct Case { const char* what; int mode, focus; float frequency; double toneHz; bool reduces; };

    const Case cases[]
    {
        { "classic 3k, low tone",         0, 0, 3000.0f, 200.0,   false },
        { "classic 3k, sibilance",        0, 0, 3000.0f, 8000.0,  true },
        { "high focus 6k, 1 kHz",         1, 0, 6000.0f, 1000.0,  false },
        { "high focus 6k, 10 kHz",        1, 0, 6000.0f, 10000.0, true },
        { "low focus 500, 100 Hz",        1, 1, 500.0f,  100.0,   true },
        { "low focus 500, 5 kHz",         1, 1, 500.0f,  5000.0,  false },
        { "wide band 1k, 1 kHz",          1, 2, 1000.0f, 1000.0,  true },
        { "wide band 1k, 3 kHz",          1, 2, 1000.0f, 3000.0,  true },
        { "wide band 1k, 20 kHz",         1, 2, 1000.0f, 20000.0, false },
        { "narrow band 1k, 1 kHz",        1, 3, 1000.0f, 1000.0,  true },
        { "narrow band 1k, 3 kHz",        1, 3, 1000.0f, 3000.0,  false },
    };

    for (const auto& c : cases)
    {
        const auto frequencyParameter = c.mode == 0 ? frequencyIndex : fullRangeFrequencyIndex;
        auto module = settledDeesser ({ { modeIndex, (float) c.mode }, { focusTypeIndex, (float) c.focus },
                                        { frequencyParameter, c.frequency }, { thresholdIndex, -30.0f }, { rangeIndex, -18.0f } });

        const auto out = render (*module, sine (c.toneHz, 0.5, rate), 14400, 3);
        const auto deepest = minimum (out[2], 4800);

        if (c.reduces)
            EXPECT_LT (deepest, -2.0) << c.what;
        else
            EXPECT_EQ (deepest, 0.0) << c.what;
    }
}

TEST (Deesser, OneGainForBothChannelsOnTheFullBand)
{
    // Sibilance on the left turns the low tone on the right down by the same gain.
    auto module = settledDeesser ({ { thresholdIndex, -30.0f }, { rangeIndex, -12.0f } });
    const auto left = sine (8000.0, 0.5, rate), right = sine (150.0, 0.5, rate);
    const auto out = render (*module, [&] (int ch, int n) { return ch == 0 ? left (ch, n) : right (ch, n); }, 9600, 3);

    for (size_t i = 4800; i < 9600; i += 97)
    {
        const auto gain = std::pow (10.0, out[2][i] / 20.0);
        EXPECT_NEAR (out[0][i], out.input[0][i] * gain, 1e-12);
        EXPECT_NEAR (out[1][i], out.input[1][i] * gain, 1e-12);
    }

    EXPECT_NEAR (minimum (out[2], 4800), -12.0, 1e-9);
}

TEST (Deesser, ModesIgnoreTheOtherModesControls)
{
    const auto run = [] (std::initializer_list<Setting> settings)
    {
        auto module = settledDeesser (settings);
        return render (*module, [] (int ch, int n) { return 0.4 * std::sin (0.9 * n + ch) + 0.3 * std::sin (0.05 * n); }, 4800, 3).output;
    };

    EXPECT_EQ (run ({ { modeIndex, 0.0f } }),
               run ({ { modeIndex, 0.0f }, { focusTypeIndex, 3.0f }, { fullRangeFrequencyIndex, 20.0f } }));
    EXPECT_EQ (run ({ { modeIndex, 1.0f }, { focusTypeIndex, 2.0f } }),
               run ({ { modeIndex, 1.0f }, { focusTypeIndex, 2.0f }, { frequencyIndex, 16000.0f } }));
    EXPECT_NE (run ({ { modeIndex, 0.0f } }), run ({ { modeIndex, 0.0f }, { frequencyIndex, 8000.0f } }));
}

TEST (Deesser, MonitorPlaysTheScaledDetectorSignalTimesTheGain)
{
    // Wide Band: the detector is one band-pass, scaled by -6 dB.
    auto module = settledDeesser ({ { modeIndex, 1.0f }, { focusTypeIndex, 2.0f }, { fullRangeFrequencyIndex, 2000.0f },
                                    { thresholdIndex, -40.0f }, { rangeIndex, -18.0f }, { monitorIndex, 1.0f } });
    const auto k = bandPass (2000.0, wideBandQ, rate);
    const auto out = render (*module, [] (int ch, int n) { return 0.5 * std::sin (0.3 * n + ch) + 0.2 * std::sin (0.011 * n); }, 4800, 3);

    for (size_t ch = 0; ch < 2; ++ch)
    {
        // The settling run before fed silence, so the states start at 0 here too.
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

        for (size_t i = 0; i < out.size(); ++i)
        {
            const auto x = out.input[ch][i];
            const auto y = k.b0 * x + k.b1 * x1 + k.b2 * x2 - k.a1 * y1 - k.a2 * y2;
            x2 = x1; x1 = x; y2 = y1; y1 = y;
            const auto detector = y * detectorScale;
            EXPECT_NEAR (out[ch][i], detector * std::pow (10.0, out[2][i] / 20.0), 1e-12) << ch << " " << i;
        }
    }

    EXPECT_LT (minimum (out[2]), -1.0);
}

TEST (Deesser, RangeZeroPassesTheInputAndReportsNoReduction)
{
    auto module = settledDeesser ({ { rangeIndex, 0.0f }, { thresholdIndex, -60.0f } });
    const auto out = render (*module, sine (7000.0, 0.9, rate), 4800, 3);
    EXPECT_EQ (out[0], out.input[0]);
    EXPECT_EQ (out[1], out.input[1]);
    EXPECT_EQ (peak (out[2]), 0.0);
    EXPECT_EQ (module->outputParameterValues[0], 0.0);
}

//==============================================================================
TEST (Deesser, StartUpRampsThresholdAndRangeFromZeroDecibels)
{
    struct Case { double sampleRate; int half; double afterHalf; int full; };

    // N = rate x 10 ms steps, not rounded: 480 at 48 kHz, 220.5 at 22.05 kHz.
    for (const auto c : { Case { 48000.0, 240, -10.0, 480 }, Case { 22050.0, 220, -20.0 * 220.0 / 220.5, 221 } })
    {
        Processor module;
        module.prepare (c.sampleRate, 64);
        EXPECT_EQ (module.getCurrentThreshold(), 0.0);

        render (module, constant (0.0), c.half, 3, 64);
        EXPECT_NEAR (module.getCurrentThreshold(), c.afterHalf, 1e-9) << c.sampleRate;
        EXPECT_NEAR (module.getCurrentRange(), c.afterHalf * 8.0 / 20.0, 1e-9) << c.sampleRate;

        render (module, constant (0.0), c.full - c.half, 3, 64);
        EXPECT_EQ (module.getCurrentThreshold(), -20.0) << c.sampleRate;
        EXPECT_EQ (module.getCurrentRange(), -8.0) << c.sampleRate;
    }

    // A change while prepared ramps from where the value is; one before prepare waits for it.
    Processor module;
    module.setParameter (thresholdIndex, -40.0f);
    EXPECT_EQ (module.getCurrentThreshold(), 0.0);
    module.prepare (48000.0, 64);
    render (module, constant (0.0), 480, 3, 64);
    EXPECT_EQ (module.getCurrentThreshold(), -40.0);
    module.setParameter (thresholdIndex, -20.0f);
    render (module, constant (0.0), 120, 3, 64);
    EXPECT_NEAR (module.getCurrentThreshold(), -35.0, 1e-9);

    // After reset the next block re-arms the ramps from 0 dB.
    module.reset();
    render (module, constant (0.0), 1, 3, 1);
    EXPECT_NEAR (module.getCurrentThreshold(), -20.0 / 480.0, 1e-12);
}

TEST (Deesser, ALoudStartIsReducedGradually)
{
    auto module = std::make_unique<Processor>();
    applySettings (*module, dcDetector);
    applySettings (*module, { { rangeIndex, -18.0f }, { thresholdIndex, -40.0f } });
    module->prepare (rate, 128);

    const auto out = render (*module, constant (0.9), 4800, 3);
    EXPECT_NEAR (out[2].back(), -18.0, 1e-9);

    // The range deepens linearly from 0 dB over the first 480 samples and bounds the reduction.
    for (size_t i = 0; i < 480; ++i)
        EXPECT_GE (out[2][i], -18.0 * (double) i / 480.0 - 1e-12) << i;

    EXPECT_LT (out[2][479], -15.0);
}

TEST (Deesser, DesignsWaitForTheUpdateIntervalWhileChangesArePending)
{
    // The interval is a count of samples: the same whether the host prepared blocks shorter
    // or longer than it, and whatever blocks it then plays.
    for (const auto prepared : { 64, 4096 })
    {
        SCOPED_TRACE (prepared);
        auto module = settledDeesser ({}, rate, prepared);
        const auto designs = module->getNumDesigns();

        render (*module, constant (0.1), 640, 3, 64);
        EXPECT_EQ (module->getNumDesigns(), designs);

        // The last design left the countdown at the interval: the change waits that long.
        module->setParameter (frequencyIndex, 5000.0f);
        render (*module, constant (0.1), designIntervalSamples - 37, 3, 37);
        render (*module, constant (0.1), 37, 3, 64);
        EXPECT_EQ (module->getNumDesigns(), designs);
        render (*module, constant (0.1), 1, 3, 1);
        EXPECT_EQ (module->getNumDesigns(), designs + 1);

        // A sweep that changes the frequency every block redesigns about once per interval
        // (the samples after a design, with nothing left to design, do not count down).
        constexpr int sweepBlocks = 40, sweepBlock = 64;

        for (int b = 0; b < sweepBlocks; ++b)
        {
            module->setParameter (frequencyIndex, 5000.0f + 100.0f * (float) b);
            render (*module, constant (0.1), sweepBlock, 3, sweepBlock);
        }

        const auto sweepDesigns = module->getNumDesigns() - designs - 1;
        constexpr int sweepSamples = sweepBlocks * sweepBlock;
        EXPECT_GE (sweepDesigns, sweepSamples / (2 * designIntervalSamples));
        EXPECT_LE (sweepDesigns, sweepSamples / designIntervalSamples + 1);
    }
}

TEST (Deesser, APrepareAfterASettledDesignRendersAsAFreshInstance)
{
    // A settled design is not kept across a prepare: the peak's Q starts again from its
    // floor, at the old rate or a new one, and the detector is designed again for it.
    const auto sibilant = [] (int ch, int n) { return (ch == 0 ? 0.5 : 0.4) * std::sin (0.6 * n) * std::sin (0.001 * n); };

    for (const auto newRate : { rate, 44100.0, 96000.0 })
    {
        auto used = settledDeesser ({ { thresholdIndex, -40.0f } }, rate, 32);
        render (*used, sibilant, 4096, 3, 32);
        used->prepare (newRate, 32);

        Processor fresh;
        fresh.setParameter (thresholdIndex, -40.0f);
        fresh.prepare (newRate, 32);

        const auto a = render (*used, sibilant, 4096, 3, 32);
        const auto b = render (fresh, sibilant, 4096, 3, 32);

        for (size_t ch = 0; ch < 3; ++ch)
            for (size_t i = 0; i < a.size(); ++i)
                ASSERT_EQ (a[ch][i], b[ch][i]) << newRate << " channel " << ch << " sample " << i;
    }
}

//==============================================================================
TEST (Deesser, ChannelCountsAndMissingChannels)
{
    // Two channels: no reduction channel is written, the output value still is.
    {
        auto module = settledDeesser ({ { thresholdIndex, -40.0f } });
        ChannelBlock block (3, 2400, 0.0);
        for (size_t i = 0; i < 2400; ++i)
        {
            block.data[0][i] = block.data[1][i] = 0.5 * std::sin (1.2 * (double) i);
            block.data[2][i] = 7.0;
        }

        module->process (block.channels(), 2, 2400);
        EXPECT_EQ (block.data[2][100], 7.0);
        EXPECT_LT (module->outputParameterValues[0], -1.0);

        // A rejected call only refreshes the value from the last block.
        const auto last = module->outputParameterValues[0];
        module->outputParameterValues[0] = 99.0;
        module->process (nullptr, 3, 64);
        EXPECT_EQ (module->outputParameterValues[0], last);
    }

    // One channel detects on the left alone; a null right channel reads as 0 and stays untouched.
    for (const bool nullRight : { false, true })
    {
        auto mono = settledDeesser ({ { thresholdIndex, -40.0f } });
        auto stereo = settledDeesser ({ { thresholdIndex, -40.0f } });
        ChannelBlock a (3, 2400, 0.0), b (3, 2400, 0.0);

        for (int i = 0; i < 2400; ++i)
        {
            a.data[0][(size_t) i] = b.data[0][(size_t) i] = 0.5 * std::sin (1.2 * i);
            a.data[1][(size_t) i] = 0.25;
        }

        if (nullRight)
            a.pointers[1] = nullptr;

        mono->process (a.channels(), nullRight ? 3 : 1, 2400);
        stereo->process (b.channels(), 3, 2400);
        EXPECT_EQ (a.data[0], b.data[0]) << nullRight;
        EXPECT_EQ (a.data[1][50], 0.25);
    }

    // Both main channels null: nothing is processed.
    auto module = settledDeesser ({});
    ChannelBlock block (3, 16, 0.5);
    block.pointers[0] = block.pointers[1] = nullptr;
    module->process (block.channels(), 3, 16);
    EXPECT_EQ (block.data[2][3], 0.5);

    Processor fresh;
    expectArgumentChecks (fresh, 3);
}

TEST (Deesser, SilenceGivesSilenceAndTheStateDecaysToZero)
{
    Processor module;
    module.prepare (rate, 128);
    const auto quiet = render (module, constant (0.0), 4800, 3);
    EXPECT_EQ (peak (quiet[0]), 0.0);
    EXPECT_EQ (peak (quiet[2]), 0.0);

    // After a loud burst the filters, envelopes and smoothers end at exactly 0 (no
    // denormals), and signal presence falls back to 0.
    struct Case { int mode, focus; float frequency; };

    for (const auto c : { Case { 0, 0, 3000.0f }, Case { 1, lowFocus, 20.0f }, Case { 1, narrowBand, 20.0f }, Case { 1, highFocus, 20000.0f } })
    {
        const auto mode = c.mode * 10 + c.focus;
        auto m = settledDeesser ({ { modeIndex, (float) c.mode }, { focusTypeIndex, (float) c.focus }, { fullRangeFrequencyIndex, c.frequency },
                                   { thresholdIndex, -50.0f } });
        QeltaTest::Dynamics::Noise noise;
        render (*m, [&] (int, int) { return noise.next(); }, 4800, 3);
        EXPECT_GT (m->getLargestStateMagnitude(), 0.1);

        const auto tail = render (*m, constant (0.0), (int) rate * 8, 3, 1024);
        EXPECT_EQ (m->getLargestStateMagnitude(), 0.0) << mode;
        EXPECT_EQ (m->getSignalPresence(), 0.0) << mode;
        EXPECT_EQ (tail[0].back(), 0.0);
        EXPECT_EQ (tail[2].back(), 0.0);
    }
}

TEST (Deesser, StaysFiniteAtEveryExtremeWithLoudInput)
{
    for (const auto r : { 8000.0, 22050.0, 44100.0, 96000.0, 192000.0 })
        for (const int shape : { 0, 1, 2, 3, 4 })   // classic, then the four focus types
            for (const float frequency : { 1000.0f, 20.0f, 20000.0f })
                for (const float threshold : { -60.0f, 0.0f })
                    for (const float responseTime : { 0.0f, 100.0f })
                    {
                        auto module = std::make_unique<Processor>();
                        applySettings (*module, { { modeIndex, shape > 0 ? 1.0f : 0.0f }, { focusTypeIndex, (float) std::max (shape - 1, 0) },
                                          { frequencyIndex, frequency }, { fullRangeFrequencyIndex, frequency },
                                          { thresholdIndex, threshold }, { rangeIndex, -18.0f },
                                          { responseTimeIndex, responseTime }, { monitorIndex, shape % 2 == 0 ? 1.0f : 0.0f } });
                        module->prepare (r, 256);

                        QeltaTest::Dynamics::Noise noise;
                        const auto out = render (*module, [&] (int, int n) { return n < 2000 ? 30.0 * noise.next() : (n / 40) % 2 == 0 ? 10.0 : -10.0; },
                                                 4000, 3, 256);
                        const auto largest = std::max (peak (out[0]), peak (out[1]));
                        EXPECT_LT (largest, 400.0) << r << " " << shape << " " << frequency;
                        EXPECT_TRUE (std::isfinite (peak (out[2])));
                        EXPECT_TRUE (std::isfinite (module->outputParameterValues[0]));
                    }
}

TEST (Deesser, ProcessingIsRealtimeSafe)
{
    expectRealtimeSafeProcessing<Processor> ({ { thresholdIndex, -50.0f }, { frequencyIndex, 6000.0f }, { modeIndex, 1.0f } }, 3);
    expectRealtimeSafeProcessing<Processor> ({ { thresholdIndex, -50.0f }, { relativeThresholdIndex, 1.0f } }, 3);
    expectRealtimeSafeProcessing<Processor> ({ { thresholdIndex, -50.0f }, { relativeThresholdIndex, 1.0f }, { holdLevelIndex, 1.0f } }, 3);
}

//==============================================================================
/** A voice-like take at an amplitude: a 180 Hz tone with a burst of hiss every quarter of a
    second (the second half at a third of the level), and half a second of silence after
    the first second. */
Signal sibilantTake (double amplitude)
{
    return [amplitude] (int channel, int n) {
        const auto t = n / rate;

        if (t >= 1.0 && t < 1.5)
            return 0.0;

        // A hash of the sample and channel, so any block size reads the same hiss.
        auto x = (uint32_t) n * 2654435761u ^ (uint32_t) channel * 0x9e3779b9u;
        x = (x ^ (x >> 16)) * 0x7feb352du;
        x = (x ^ (x >> 15)) * 0x846ca68bu;
        x ^= x >> 16;
        const auto hiss = std::fmod (t, 0.25) < 0.06 ? 0.6 * (x / 2147483648.0 - 1.0) : 0.0;
        const auto level = t < 2.0 ? 1.0 : 0.33;
        return amplitude * level * (0.3 * std::sin (2.0 * QeltaTest::Dynamics::pi * 180.0 * t) + hiss);
    };
}

const std::initializer_list<Setting> lateDeesser { { frequencyIndex, 7500.0f }, { thresholdIndex, -32.0f }, { rangeIndex, -12.0f },
                                                   { relativeThresholdIndex, 1.0f } };

TEST (Deesser, ARelativeThresholdReducesTheSameTakeAlikeAtAnyLevel)
{
    constexpr int length = 144000;
    const auto reductions = [] (double amplitude, float relative)
    {
        auto module = settledDeesser (lateDeesser);
        module->setParameter (relativeThresholdIndex, relative);
        return render (*module, sibilantTake (amplitude), length, 3)[2];
    };

    for (const auto relative : { 1.0f, 0.0f })
    {
        const auto soft = reductions (0.05, relative), loud = reductions (0.2, relative);
        double deepest = 0.0, largestDifference = 0.0;

        // Its first 10 ms, before the level has been heard, are set for a programme at the
        // reference level: the reductions are compared from the second burst on.
        for (size_t i = (size_t) (0.2 * rate); i < soft.size(); ++i)
        {
            deepest = std::min ({ deepest, soft[i], loud[i] });
            largestDifference = std::max (largestDifference, std::abs (soft[i] - loud[i]));
        }

        EXPECT_LT (deepest, -3.0) << relative;

        // 12 dB apart, the take is reduced the same way where the threshold follows its level;
        // with the threshold fixed, the louder take is reduced far more.
        if (relative > 0.5f)
            EXPECT_LT (largestDifference, 0.01);
        else
            EXPECT_GT (largestDifference, 3.0);
    }
}

/** A loud take from its first sample, through a de-esser prepared and played as a host
    might: the samples are the same whatever block size was prepared, however the blocks are
    cut, and after a reset whose next block initialises it again. */
TEST (Deesser, TheOutputDoesNotDependOnHowTheHostPreparesOrCutsItsBlocks)
{
    struct Plan
    {
        int prepared;
        std::vector<int> lengths; // played in turn, over and over
        bool resetFirst = false;
    };

    const Plan plans[] {
        { 512, { 512 } },
        { 512, { 1 } },
        { 512, { 37 } },
        { 16, { 16 } },
        { 4096, { 4096 } },
        { 1024, { 700, 3, 1024, 64, 1, 333, 1000 } },
        { 512, { 37, 512 }, true },
    };

    const std::vector<Setting> heldLevel { { frequencyIndex, 7500.0f }, { thresholdIndex, -32.0f }, { rangeIndex, -12.0f },
                                           { relativeThresholdIndex, 1.0f }, { holdLevelIndex, 1.0f } };

    const struct
    {
        const char* what;
        double amplitude;
        std::vector<Setting> settings;
    } cases[] {
        { "loud, fixed threshold", 0.5, { { frequencyIndex, 7500.0f }, { thresholdIndex, -25.0f }, { rangeIndex, -8.0f } } },
        { "loud, relative threshold", 0.5, lateDeesser },
        { "loud, relative threshold, level held", 0.5, heldLevel },
        { "soft, relative threshold", 0.1, lateDeesser },
        { "soft, relative threshold, level held", 0.1, heldLevel },
    };

    constexpr int length = 144000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto take = sibilantTake (c.amplitude);
        std::vector<std::vector<std::vector<double>>> outputs;

        for (const auto& plan : plans)
        {
            Processor module;

            for (const auto& s : c.settings)
                module.setParameter (s.index, s.value);

            module.prepare (rate, plan.prepared);

            if (plan.resetFirst)
                module.reset();

            std::vector<std::vector<double>> output (3);

            for (int done = 0, k = 0; done < length; ++k)
            {
                const auto n = std::min (plan.lengths[(size_t) k % plan.lengths.size()], length - done);
                const auto block = render (module, take, n, 3, n, 2, 0.0, done);

                for (size_t ch = 0; ch < 3; ++ch)
                    output[ch].insert (output[ch].end(), block[ch].begin(), block[ch].end());

                done += n;
            }

            outputs.push_back (std::move (output));
        }

        // The take is cut; a loud one from its first syllable on, while the start-up ramps run.
        const auto& reductions = outputs[0][2];
        EXPECT_LT (*std::min_element (reductions.begin(), reductions.end()), -3.0);

        if (c.amplitude > 0.2)
            EXPECT_LT (*std::min_element (reductions.begin(), reductions.begin() + (long) (0.06 * rate)), -3.0);

        for (size_t p = 1; p < outputs.size(); ++p)
            for (size_t ch = 0; ch < 3; ++ch)
            {
                const auto& a = outputs[0][ch];
                const auto& b = outputs[p][ch];
                const auto first = std::mismatch (a.begin(), a.end(), b.begin()).first - a.begin();
                EXPECT_EQ (first, (long) a.size()) << "prepared for " << plans[p].prepared << ", plan " << p << ", channel " << ch
                                                   << ": differs from sample " << first;
            }
    }
}

/** The monitor, the relative threshold and the level hold (which the monitor turns off)
    act by the values they end on, whatever order they were set in and however often. */
TEST (Deesser, TheSwitchesActByTheirLastValuesInAnyOrder)
{
    const struct { float monitor, relative, hold; } finals[] { { 1.0f, 0.0f, 1.0f }, { 0.0f, 1.0f, 1.0f }, { 0.0f, 0.0f, 1.0f },
                                                               { 1.0f, 1.0f, 0.0f } };

    for (const auto& f : finals)
    {
        const Setting ends[] { { monitorIndex, f.monitor }, { relativeThresholdIndex, f.relative }, { holdLevelIndex, f.hold } };
        std::vector<Rendered> takes;

        // In table order, in reverse, and each switched to the other value first.
        for (const int order : { 0, 1, 2 })
        {
            auto module = std::make_unique<Processor>();
            applySettings (*module, lateDeesser);

            for (int k = 0; k < 3; ++k)
            {
                const auto& e = ends[order == 1 ? 2 - k : k];

                if (order == 2)
                    module->setParameter (e.index, 1.0f - e.value);
            }

            for (int k = 0; k < 3; ++k)
            {
                const auto& e = ends[order == 1 ? 2 - k : k];
                module->setParameter (e.index, e.value);
            }

            module->prepare (rate, 512);
            takes.push_back (render (*module, sibilantTake (0.1), 48000, 3));
        }

        for (size_t t = 1; t < takes.size(); ++t)
            for (size_t ch = 0; ch < 3; ++ch)
                EXPECT_TRUE (takes[t].output[ch] == takes[0].output[ch]) << f.monitor << f.relative << f.hold << " " << t << " " << ch;
    }
}

/** Held, the de-esser cuts the sibilants as deeply against the rest, but gives back what the
    cuts take off the line's level beyond 0.75 dB, slowly (no step in the gain) and through
    the pause; a take the cut leaves about as loud is left as it was. */
TEST (Deesser, TheLevelHoldGivesBackWhatTheCutTakesBeyondItsAllowance)
{
    constexpr int length = 240000;
    const auto take = sibilantTake (0.1);
    const auto run = [&take] (float hold, float range)
    {
        auto module = settledDeesser (lateDeesser);
        module->setParameter (holdLevelIndex, hold);
        module->setParameter (rangeIndex, range);
        // At one level throughout, so the loss is the same all along.
        return render (*module, [&take] (int ch, int n) { return n >= (int) rate && n < (int) (1.5 * rate) ? 0.0 : take (ch, n % (int) rate); },
                       length, 3);
    };

    // From the third second on (the level has been heard), in dB.
    const auto lossDb = [] (const Rendered& r)
    {
        double in = 0.0, out = 0.0;

        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = (size_t) (3.0 * rate); i < r.size(); ++i)
            {
                in += r.input[ch][i] * r.input[ch][i];
                out += r[ch][i] * r[ch][i];
            }

        return 10.0 * std::log10 (in / out);
    };

    // A deep cut takes far more than the allowance off this take, a shallow one less.
    const struct { float range; bool deep; } cases[] { { -12.0f, true }, { -1.0f, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.range);
        const auto free = run (0.0f, c.range), held = run (1.0f, c.range);
        const auto freeLoss = lossDb (free), heldLoss = lossDb (held);
        std::printf ("range %g dB: the cut takes %.2f dB off the take, held %.2f dB\n", c.range, freeLoss, heldLoss);

        // The cuts themselves are the same.
        EXPECT_TRUE (free[2] == held[2]);

        if (c.deep)
        {
            EXPECT_GT (freeLoss, 1.5);
            EXPECT_LT (heldLoss, LevelHold::allowanceDb + 0.2);
            EXPECT_GT (heldLoss, LevelHold::allowanceDb - 0.3);
        }
        else
        {
            EXPECT_LT (freeLoss, LevelHold::allowanceDb);
            EXPECT_NEAR (heldLoss, freeLoss, 0.02);
        }

        // The held output is the free one times a gain that glides: never a step between
        // neighbouring samples, and the same either side of the pause (1 to 1.5 s).
        double largestStep = 0.0, previous = -1.0, beforePause = 0.0, afterPause = 0.0;
        size_t last = 0;

        for (size_t i = 0; i < held.size(); ++i)
        {
            if (std::abs (free[0][i]) < 1.0e-6)
                continue;

            const auto gain = held[0][i] / free[0][i];

            if (previous > 0.0 && i == last + 1)
                largestStep = std::max (largestStep, std::abs (gain - previous));

            previous = gain;
            last = i;

            if (i < (size_t) rate)
                beforePause = gain;
            else if (afterPause == 0.0)
                afterPause = gain;
        }

        EXPECT_LT (largestStep, 1.0e-4);
        EXPECT_NEAR (afterPause, beforePause, 2.0e-3);
    }
}

//==============================================================================
TEST (Deesser, ItsNodeReportsTheReductionThroughTheGainReductionParameter)
{
    Quorvex::FxRack::CppFxModuleProcessor node ("qx_cppfx_deesser", nullptr, nullptr, {});
    ASSERT_NE (dynamic_cast<Processor*> (node.getModule()), nullptr);

    auto* readOut = node.getGainReductionParameter();
    ASSERT_NE (readOut, nullptr);

    auto* threshold = node.getParameterById ("clipper/deesser/threshold");
    ASSERT_NE (threshold, nullptr);
    threshold->setValueNotifyingHost (threshold->convertTo0to1 (-50.0f));
    node.prepareToPlay (rate, 512);

    juce::MidiBuffer midi;

    for (int b = 0; b < 20; ++b)
    {
        juce::AudioBuffer<double> block (2, 512);

        for (int i = 0; i < 512; ++i)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, i, 0.5 * std::sin (2.0 * QeltaTest::Dynamics::pi * 9000.0 * (b * 512 + i) / rate));

        node.processBlock (block, midi);
    }

    // The default range of -8 dB, as 1 - g.
    EXPECT_NEAR (readOut->getValue(), 1.0 - std::pow (10.0, -8.0 / 20.0), 1e-4);
}
} // namespace
