/*
 * Checks a two-band downward expander: an input is split at a crossover, a band whose level falls
 * under its threshold is turned down in proportion to the distance, and the bands are summed
 * again. The pure functions (threshold grid, slopes, targets, filter coefficients) are checked
 * first, and the later tests use them to work out what a running module must give. Test signals
 * are built to land in one band alone, so that a single reduction decides the output. Module state
 * carries over from one render to the next, so a test in several phases passes on the sample index
 * at which the signal continues.
 */
#include "modules/dynamics/ambiencereducer/AmbienceReducer.h"
#include "modules/dynamics/DynamicsTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace Quorvex::CppFx::AmbienceReducer;
using namespace QeltaTest::Dynamics;
using QeltaTest::ChannelBlock;

constexpr double rate = 48000.0;
// What the output is multiplied by when neither band is reduced: the band gain counts once in the
// level held against a threshold and twice in the output.
constexpr double g0Squared = bandGain * bandGain;

std::unique_ptr<Processor> preparedReducer (std::initializer_list<Setting> settings, double sampleRate = rate)
{
    auto module = std::make_unique<Processor>();
    applySettings (*module, settings);
    module->prepare (sampleRate, 128);
    return module;
}

/** A constant: it lands wholly in the low band. */
Signal lowBandLevel (double levelDb)
{
    // Divided by the band gain because the threshold is compared with the level after that gain.
    // For -37 dB the band then sees 10^(-37/20), about 0.0141, whatever the gain is.
    return constant (std::pow (10.0, levelDb / 20.0) / bandGain);
}

/** A tone at half the rate: the crossover's low-pass stages have their zeros there, so
    it lands wholly in the high band.
*/
Signal highBandLevel (double levelDb)
{
    const auto amplitude = std::pow (10.0, levelDb / 20.0) / bandGain;
    // The sign depends on whether n is even or odd, so a render that continues this signal must
    // start at the right index or the tone flips phase at the seam. The magnitude is the same at
    // each sample, which gives the level detector a steady value.
    return [amplitude] (int, int n) { return n % 2 == 0 ? amplitude : -amplitude; };
}

/** Runs sample by sample and returns one band's reduction after each sample. */
std::vector<double> bandReductions (Processor& module, const Signal& signal, int numSamples, int firstSample, bool lowBand)
{
    // Blocks of one sample let the module's getters be read after each sample; with longer blocks
    // only the value at a block's end would be seen. The module is not reset here, so firstSample
    // should follow on from what was rendered before.
    std::vector<double> reductions;
    ChannelBlock block (2, 1, 0.0);

    for (int n = firstSample; n < firstSample + numSamples; ++n)
    {
        block.data[0][0] = signal (0, n);
        block.data[1][0] = signal (1, n);
        module.process (block.channels(), 2, 1);
        reductions.push_back (lowBand ? module.getLowBandReduction() : module.getHighBandReduction());
    }

    return reductions;
}

//==============================================================================
TEST (AmbienceReducer, IdentityAndParameterTable)
{
    Processor module;
    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_ambienceReducer");
    EXPECT_STREQ (module.getName(), "Ambience Reducer");
    EXPECT_STREQ (module.getCategory(), "Dynamics");
    EXPECT_EQ (module.getNumInputChannels(), 2);
    EXPECT_EQ (module.getNumOutputChannels(), 2);
    EXPECT_EQ (module.getNumOutputParameters(), 0);
    EXPECT_FALSE (module.hasGainReductionOutput());
    EXPECT_FALSE (module.supportsOversampling());

    Quorvex::CppModuleOutputParameterInfo output;
    EXPECT_FALSE (module.getOutputParameterInfo (0, &output));

    // Rows stand in index order, while the order column holds a separate sequence: amount is third
    // by index but has order 0. A centre of 0 means that the parameter has no skew centre, so such
    // a row also expects hasSkewCentre to be 0.
    struct Row { const char* id; float defaultValue, centre; int order; };
    const Row rows[] { { "ambienceReducer/crossover", 2500.0f, 250.0f, 1 }, { "ambienceReducer/highThreshold", -23.0f, -18.0f, 2 },
                       { "ambienceReducer/amount", 100.0f, 0.0f, 0 }, { "ambienceReducer/lowThreshold", -33.0f, -18.0f, 3 } };
    ASSERT_EQ (module.getNumParameters(), 4);

    for (int i = 0; i < numParameters; ++i)
    {
        const auto info = parameterInfo (module, i);
        EXPECT_STREQ (info->paramId, rows[i].id);
        EXPECT_EQ (info->defaultValue, rows[i].defaultValue);
        EXPECT_EQ (info->skewCentre, rows[i].centre);
        EXPECT_EQ (info->hasSkewCentre, rows[i].centre != 0.0f ? 1 : 0);
        EXPECT_EQ (info->order, rows[i].order);
    }

    EXPECT_EQ (module.getNumParameterDescriptions(), numParameters + 1);

    // Stored values are limited and rounded: 10 Hz is raised to the minimum of 40, and -12.345
    // becomes -12.35, a whole number of hundredths.
    module.setParameter (crossoverIndex, 10.0f);
    EXPECT_EQ (module.getStoredValue (crossoverIndex), 40.0);
    module.setParameter (lowThresholdIndex, -12.345f);
    EXPECT_DOUBLE_EQ (module.getStoredValue (lowThresholdIndex), -12.35);
}

TEST (AmbienceReducer, ThresholdGridSlopesAndExpanderTargets)
{
    // Thresholds snap to 6100 points over -60..0 dB.
    constexpr double gridStep = 60.0 / 6099.0;

    // 6100 points leave 6099 steps of about 0.00984 dB, so the nearest point is at most half a
    // step away, about 0.0049 dB. The 1e-12 only allows for floating-point rounding.
    for (double t = -60.0; t <= 0.0; t += 0.37)
        EXPECT_LE (std::abs (snapThreshold (t) - t), gridStep / 2.0 + 1e-12) << t;

    EXPECT_NEAR (snapThreshold (-60.0), -60.0, 1e-12);
    EXPECT_NEAR (snapThreshold (0.0), 0.0, 1e-12);
    EXPECT_EQ (snapThreshold (5.0), snapThreshold (0.0));
    EXPECT_EQ (snapThreshold (-70.0), snapThreshold (-60.0));

    struct Slopes { double amount, high, low; };

    // At amount 100 the high band loses about 2.71 dB and the low band 2.5 dB for each dB under
    // the threshold; at 50 it is about 0.83 and 0.79. The row with 150 expects the slopes of 100,
    // so the amount is limited there.
    for (const auto s : { Slopes { 100.0, -2.0 * (99.0 / 42.0 - 1.0), -2.5 }, Slopes { 0.0, 0.0, 0.0 },
                          Slopes { 50.0, -2.0 * (99.0 / 70.0 - 1.0), -2.0 * (99.0 / 71.0 - 1.0) }, Slopes { 150.0, -2.0 * (99.0 / 42.0 - 1.0), -2.5 } })
    {
        EXPECT_NEAR (highBandSlope (s.amount), s.high, 1e-12) << s.amount;
        EXPECT_NEAR (lowBandSlope (s.amount), s.low, 1e-12) << s.amount;
    }

    struct Target { double level, threshold, slope, target; };

    // The target is the distance under the threshold times the slope: -37 is 4 dB under -33, and 4
    // * -2.5 = -10. At or above the threshold it is 0. At -999 the product would be -2415, which
    // is held at -256.
    for (const auto t : { Target { -37.0, -33.0, -2.5, -10.0 }, Target { -20.0, -33.0, -2.5, 0.0 }, Target { -33.0, -33.0, -2.5, 0.0 },
                          Target { -999.0, -33.0, -2.5, -256.0 }, Target { -50.0, -23.0, 0.0, 0.0 } })
        EXPECT_DOUBLE_EQ (expanderTarget (t.level, t.threshold, t.slope), t.target) << t.level;
}

TEST (AmbienceReducer, CrossoverIsAStableLowPassAtEveryRate)
{
    // The list goes past the parameter's own range on purpose: 1 MHz is above half of every rate
    // here, and 5 kHz is above half of 8 kHz. The coefficients must stay usable there too.
    for (const auto r : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const auto f : { 1.0, 40.0, 2500.0, 5000.0, 1.0e6 })
        {
            const auto k = crossoverLowPass (f, r);
            // These two conditions together are the stability triangle of a second-order filter:
            // both poles lie inside the unit circle exactly when they hold.
            EXPECT_LT (std::abs (k.a2), 1.0) << r << " " << f;
            EXPECT_LT (std::abs (k.a1), 1.0 + k.a2) << r << " " << f;
            EXPECT_NEAR ((k.b0 + k.b1 + k.b2) / (1.0 + k.a1 + k.a2), 1.0, 1e-6);   // DC passes
            EXPECT_NEAR (k.b0 - k.b1 + k.b2, 0.0, 1e-12);                            // half the rate does not

            // The one-pole coefficient has to stay strictly between 0 and 1, also for the extreme
            // frequencies, where the bounds checked here take hold.
            const auto a = Quorvex::Dsp::onePoleCoefficient (f, r);
            EXPECT_GE (a, 0.00001);
            EXPECT_LE (a, 0.99999);
        }
}

//==============================================================================
TEST (AmbienceReducer, WithoutReductionTheBandsSumBackToTheInput)
{
    struct Case { const char* what; std::initializer_list<Setting> settings; Signal signal; };

    QeltaTest::Dynamics::Noise noise;
    // The noise is drawn once and then looked up, so the signal is a pure function of channel and
    // index. The right channel reads the same samples 977 further on, wrapping at 9600, which
    // makes the two sides differ.
    std::vector<double> noiseSamples (9600);
    for (auto& x : noiseSamples)
        x = 0.3 * noise.next();

    const Case cases[]
    {
        { "amount 0, noise",            { { amountIndex, 0.0f } },   [&] (int ch, int n) { return noiseSamples[(size_t) ((n + 977 * ch) % 9600)]; } },
        { "a tone above both thresholds", {},                        sine (1000.0, 0.9, rate) },
    };

    for (const auto& c : cases)
    {
        auto module = preparedReducer (c.settings);
        const auto out = render (*module, c.signal, 9600);

        // Input and output are compared at the same index, so the bands must add up without delay
        // or phase shift, not just at equal loudness. The first 2400 samples (50 ms) are left out
        // as settling time.
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 2400; i < out.size(); ++i)
                ASSERT_NEAR (out[ch][i], out.input[ch][i] * g0Squared, 1e-12) << c.what << " " << i;

        EXPECT_EQ (module->getLowBandReduction(), 0.0) << c.what;
        EXPECT_EQ (module->getHighBandReduction(), 0.0) << c.what;
    }
}

TEST (AmbienceReducer, EachBandSettlesAtItsSlopeTimesTheDistanceUnderItsThreshold)
{
    struct Case { const char* what; bool lowBand; float amount; double under, expected; };

    const Case cases[]
    {
        { "low band, 4 dB under, amount 100",  true,  100.0f, 4.0,  -10.0 },
        { "low band, 10 dB under, amount 50",  true,  50.0f,  10.0, lowBandSlope (50.0) * 10.0 },
        { "high band, 4 dB under, amount 100", false, 100.0f, 4.0,  highBandSlope (100.0) * 4.0 },
        { "high band, 30 dB under, amount 0",  false, 0.0f,   30.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        auto module = preparedReducer ({ { amountIndex, c.amount } });
        // The expected distance is measured from the snapped threshold: -33 lies at about -32.9956
        // on the grid. Using -33 itself would put the low band about 0.011 dB off at a slope of
        // -2.5, far outside the 1e-6 allowed below.
        const auto threshold = snapThreshold (c.lowBand ? -33.0 : -23.0);
        const auto out = render (*module, c.lowBand ? lowBandLevel (threshold - c.under) : highBandLevel (threshold - c.under), 48000);

        const auto reduction = c.lowBand ? module->getLowBandReduction() : module->getHighBandReduction();
        EXPECT_NEAR (reduction, c.expected, 1e-6) << c.what;

        // The band carries the whole signal: the output is the input times G0^2 and the band gain.
        EXPECT_NEAR (out[0].back(), out.input[0].back() * g0Squared * std::pow (10.0, c.expected / 20.0), 1e-9) << c.what;
    }
}

TEST (AmbienceReducer, BandsCloseSlowlyAndReopenFastWithoutOvershoot)
{
    // Close: from a level above the threshold to 10 dB under it. The target settles with
    // the 2 ms envelope, so the reduction approaches it between a straight segment of
    // the closing length (10 to 90 % in 0.8 of it) and an exponential with that time
    // constant (ln 9 of it), later by up to the envelope's fall (some 300 samples).
    // Reopen: back above the threshold, the band is open again after the opening length,
    // and the gain never rises above 1 on the way.
    struct Case { bool lowBand; double closingMs, openingMs; int reopenWithin; };

    for (const auto c : { Case { true, lowClosingMs, lowOpeningMs, 70 }, Case { false, highClosingMs, highOpeningMs, 8 } })
    {
        auto module = preparedReducer ({});
        const auto threshold = snapThreshold (c.lowBand ? -33.0 : -23.0);
        const auto levelAt = [&] (double dB) { return c.lowBand ? lowBandLevel (dB) : highBandLevel (dB); };

        // Opens the band fully first, so that closing starts from 0 dB. The calls below continue
        // at samples 4800 and 52800, where the previous one stopped.
        render (*module, levelAt (-6.0), 4800);
        const auto target = (c.lowBand ? lowBandSlope (100.0) : highBandSlope (100.0)) * 10.0;
        const auto closing = bandReductions (*module, levelAt (threshold - 10.0), 48000, 4800, c.lowBand);

        // Gives -1 when the level is never reached. A band that stops short of 90 % then yields a
        // negative or zero span and fails the lower bound below.
        const auto firstAtOrBelow = [&] (double dB)
        {
            for (size_t i = 0; i < closing.size(); ++i)
                if (closing[i] <= dB) return (double) i;
            return -1.0;
        };

        const auto length = c.closingMs * rate * 0.001;
        const auto tenToNinety = firstAtOrBelow (0.9 * target) - firstAtOrBelow (0.1 * target);
        EXPECT_GE (tenToNinety, 0.8 * length - 2.0) << c.lowBand;
        EXPECT_LE (tenToNinety, std::log (9.0) * length + 300.0) << c.lowBand;
        EXPECT_NEAR (closing.back(), target, 1e-6);

        const auto reopening = bandReductions (*module, levelAt (-6.0), 200, 52800, c.lowBand);
        EXPECT_LE (*std::max_element (reopening.begin(), reopening.end()), 0.0) << c.lowBand;
        // Entry 0 is the state after one sample, so entry reopenWithin - 1 is the state after
        // reopenWithin samples. The check on entry 0 further down makes sure that the band gets
        // there by a ramp and not by a jump.
        EXPECT_EQ (reopening[(size_t) c.reopenWithin - 1], 0.0) << c.lowBand;
        EXPECT_LT (reopening[0], 0.8 * target) << c.lowBand;
    }

    // From digital silence (-256 dB) the high band opens in ceil (7.19) = 8 samples at
    // 48 kHz; a last step of the full increment would overshoot to +29 dB.
    auto module = preparedReducer ({});
    render (*module, constant (0.0), 9600);
    EXPECT_EQ (module->getHighBandReduction(), deepestReductionDb);

    const auto opening = bandReductions (*module, highBandLevel (-6.0), 16, 9600, false);
    // Each step is 256 / 7.19, about 35.6 dB. Seven steps leave about -6.8 dB, and an eighth full
    // one would end near +29, so the last step has to stop at 0.
    EXPECT_LT (opening[6], -1.0);
    EXPECT_EQ (opening[7], 0.0);
    EXPECT_LE (*std::max_element (opening.begin(), opening.end()), 0.0);
}

TEST (AmbienceReducer, TheCrossoverDecidesWhichBandATakesATone)
{
    // A 1 kHz tone at -26 dB with the high band fully reduced and the low band open.
    const auto outputPeak = [] (float crossover)
    {
        // The tone is some 26 dB under a high threshold of 0 and well above a low threshold of
        // -60, so at the default amount only the low band lets it through.
        auto module = preparedReducer ({ { crossoverIndex, crossover }, { highThresholdIndex, 0.0f }, { lowThresholdIndex, -60.0f } });
        const auto out = render (*module, sine (1000.0, 0.05, rate), 19200);
        // Only the last 4800 samples count, after the filters and the gains have settled.
        return peak (out[0], 14400);
    };

    EXPECT_LT (outputPeak (40.0f), 0.05 * 1.0e-3);   // at its minimum nearly everything is high band
    EXPECT_GT (outputPeak (5000.0f), 0.05 * 0.5);
}

//==============================================================================
TEST (AmbienceReducer, ChannelCountsAndArguments)
{
    Processor module;
    expectArgumentChecks (module, 2);

    // One channel is not enough: untouched.
    ChannelBlock block (2, 32, 0.5);
    module.process (block.channels(), 1, 32);
    EXPECT_EQ (block.data[0][9], 0.5);

    // A null channel is left alone and reads as 0; the other is processed.
    auto a = preparedReducer ({ { amountIndex, 0.0f } });
    // With amount 0 both slopes are 0, so the expected output is just the input times the fixed
    // gain. Only the pointer is nulled below; the right buffer keeps its 0.5 and would show a
    // stray write.
    ChannelBlock nullRight (2, 32, 0.5);
    nullRight.pointers[1] = nullptr;
    a->process (nullRight.channels(), 2, 32);
    EXPECT_EQ (nullRight.data[1][9], 0.5);
    EXPECT_NEAR (nullRight.data[0][31], 0.5 * g0Squared, 1e-12);
}

TEST (AmbienceReducer, SilenceGivesSilenceAndTheFiltersDecayToZero)
{
    for (const float crossover : { 2500.0f, 40.0f })
    {
        auto module = preparedReducer ({ { crossoverIndex, crossover } });
        const auto quiet = render (*module, constant (0.0), 2400);
        EXPECT_EQ (peak (quiet[0]), 0.0);

        QeltaTest::Dynamics::Noise noise;
        render (*module, [&] (int, int) { return noise.next(); }, 4800);
        // Shows that the noise really filled the filters; otherwise the zero expected after the
        // tail would prove nothing.
        EXPECT_GT (module->getLargestSignalState(), 0.1);

        // Four seconds of silence. The state must then be exactly 0: a plain exponential decay
        // would linger in ever smaller values, down into the denormals. The 40 Hz crossover is the
        // slower case.
        const auto tail = render (*module, constant (0.0), (int) rate * 4, 2, 1024);
        EXPECT_EQ (module->getLargestSignalState(), 0.0) << crossover;
        EXPECT_EQ (tail[0].back(), 0.0);
        EXPECT_EQ (module->getLowBandReduction(), deepestReductionDb);
        EXPECT_EQ (module->getHighBandReduction(), deepestReductionDb);
    }
}

TEST (AmbienceReducer, StaysFiniteAtEveryExtremeWithLoudInput)
{
    for (const auto r : { 8000.0, 22050.0, 44100.0, 192000.0 })
        for (const float crossover : { 40.0f, 5000.0f })
            for (const float amount : { 0.0f, 100.0f })
                for (const float threshold : { -60.0f, 0.0f })
                {
                    // The high threshold is -60 minus the low one, so one band always has 0 dB and
                    // the other -60, and each takes both roles.
                    auto module = preparedReducer ({ { crossoverIndex, crossover }, { amountIndex, amount },
                                                     { lowThresholdIndex, threshold }, { highThresholdIndex, -60.0f - threshold } }, r);
                    QeltaTest::Dynamics::Noise noise;
                    // Noise for 3000 samples, then a square wave that flips between 30 and -30
                    // every 50 samples. The limit of 150 is five times that height, which leaves
                    // room for overshoot but not for a filter that runs away.
                    const auto out = render (*module, [&] (int, int n) { return n < 3000 ? 30.0 * noise.next() : (n / 50) % 2 == 0 ? 30.0 : -30.0; }, 6000);
                    EXPECT_LT (std::max (peak (out[0]), peak (out[1])), 150.0) << r << " " << crossover << " " << amount << " " << threshold;
                }
}

TEST (AmbienceReducer, ProcessingIsRealtimeSafe)
{
    expectRealtimeSafeProcessing<Processor> ({ { crossoverIndex, 300.0f }, { lowThresholdIndex, -10.0f } }, 2);
}
} // namespace
