#include "modules/eq/highcut/EqHighCut.h"
#include "modules/eq/cutfilter/CutFilterTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace Quorvex::CppFx::EqHighCut;
using namespace QeltaTest::Eq;

std::unique_ptr<Processor> makeModule (double rate, float frequency, float q, float slope)
{
    return CutFilter::makeModule<Processor> (rate, frequency, q, slope);
}

Section sectionFor (double rate, double frequency, double q, int slope)
{
    return slope == slope12dB ? Cookbook::lowPass (frequency, rate, q) : Cookbook::onePoleLowPass (frequency, rate);
}

TEST (EqHighCut, ResponseMatchesTheCookbookAcrossRatesFrequenciesQsAndSlopes)
{
    for (const auto rate : testRates)
        for (const auto frequency : { 20.0, 1000.0, 4000.0, 12000.0, 20000.0 })
            for (const auto slope : { slope6dB, slope12dB })
                for (const auto q : slope == slope12dB ? std::vector<double> { 0.1, 0.707, 2.0 } : std::vector<double> { 0.707 })
                {
                    const auto module = makeModule (rate, (float) frequency, (float) q, (float) slope);
                    const auto section = sectionFor (rate, frequency, q, slope);
                    const auto h = impulseResponse (*module, decayLength (section.poleRadius()));

                    expectResponse (h, rate, probeFrequencies (frequency), [&] (double w) { return section.at (w); },
                                    "high cut " + std::to_string (rate) + " Hz, " + std::to_string (frequency) + " Hz, Q "
                                        + std::to_string (q) + ", slope " + std::to_string (slope));
                }
}

TEST (EqHighCut, ChangesCrossFadeFromTheFilterAsItWas)
{
    // 10 ms at 44.1 kHz: 441 samples from the old filter (running on its own state) to
    // the new one, the first faded sample being the old filter alone. The new biquad
    // carries on from the state the old one had; a new slope starts from silence.
    constexpr double rate = 44100.0;
    constexpr size_t change = 512;
    constexpr int length = 441;
    const auto input = noise (2048);

    struct Case
    {
        const char* what;
        int index;
        float value;
        double newFrequency, newQ;
        bool toOnePole;
    };

    const Case cases[]
    {
        { "frequency 4 kHz to 500 Hz", frequencyIndex, 500.0f, 500.0,  0.707, false },
        { "frequency 4 kHz to 20 Hz",  frequencyIndex, 20.0f,  20.0,   0.707, false },
        { "Q 0.707 to 2",              qIndex,         2.0f,   4000.0, 2.0,   false },
        { "slope 12 dB to 6 dB",       slopeIndex,     0.0f,   4000.0, 0.707, true },
    };

    for (const auto& c : cases)
    {
        auto module = makeModule (rate, 4000.0f, 0.707f, 1.0f);
        const auto output = processStereoWithChanges (*module, input, { { change, [&] { module->setParameter (c.index, c.value); } } });

        ReferenceStateVariable old (4000.0, rate, 0.707, false), fresh = old;
        ReferenceFilter onePole (Cookbook::onePoleLowPass (c.newFrequency, rate));

        for (size_t n = 0; n < input.size(); ++n)
        {
            if (n == change)
                fresh.set (c.newFrequency, rate, c.newQ);

            const auto o = old.process (input[n]);
            const auto f = c.toOnePole ? (n < change ? fresh.process (input[n]) : onePole.process (input[n]))
                                       : fresh.process (input[n]);
            const auto expected = n < change ? o : n < change + length ? crossfade (o, f, n, change, length) : f;
            ASSERT_NEAR (output[n], expected, 1e-9) << c.what << " at " << n;

            if (n == change)
                ASSERT_NEAR (output[n], o, 1e-12) << c.what;
        }

        EXPECT_EQ (module->getFadeRemaining(), 0);
    }
}

TEST (EqHighCut, ASecondChangeRestartsTheFadeFromTheCurrentFilter)
{
    constexpr double rate = 44100.0;
    const auto input = noise (2048);
    auto module = makeModule (rate, 4000.0f, 0.707f, 1.0f);

    const auto output = processStereoWithChanges (*module, input,
        { { 512, [&] { module->setParameter (frequencyIndex, 1000.0f); } },
          { 640, [&] { EXPECT_EQ (module->getFadeRemaining(), 441 - 128);
                       module->setParameter (frequencyIndex, 8000.0f);
                       EXPECT_EQ (module->getFadeRemaining(), 441); } } });

    // 4 kHz fades to 1 kHz for 128 samples; then the 1 kHz filter (dropping the 4 kHz
    // one) fades to 8 kHz over a full 441 samples.
    ReferenceStateVariable a (4000.0, rate, 0.707, false), b = a, c = a;

    for (size_t n = 0; n < input.size(); ++n)
    {
        if (n == 512) b.set (1000.0, rate, 0.707);
        if (n == 640) { c = b; c.set (8000.0, rate, 0.707); }

        const auto ya = a.process (input[n]), yb = b.process (input[n]), yc = c.process (input[n]);
        const auto expected = n < 512 ? ya : n < 640 ? crossfade (ya, yb, n, 512, 441) : n < 640 + 441 ? crossfade (yb, yc, n, 640, 441) : yc;
        ASSERT_NEAR (output[n], expected, 1e-9) << n;
    }
}

TEST (EqHighCut, AJumpToALowCutOffBringsNoBurst)
{
    // From 20 kHz to 20 Hz on full-scale noise: the old and the new filter each stay
    // within the level of their input; so does the cross-fade.
    for (const auto q : { 0.1f, 0.707f, 2.0f })
    {
        auto module = makeModule (48000.0, 20000.0f, q, 1.0f);
        const auto input = noise (24000);
        const auto output = processStereoWithChanges (*module, input, { { 12032, [&] { module->setParameter (frequencyIndex, 20.0f); } } });
        double before = 0.0, after = 0.0;

        for (size_t n = 0; n < output.size(); ++n)
            (n < 12032 ? before : after) = std::max (n < 12032 ? before : after, std::abs (output[n]));

        EXPECT_LT (after, std::max (before, 1.0) * 1.1) << q;
    }
}

TEST (EqHighCut, EqualValuesAndChangesBeforePrepareStartNoFade)
{
    Processor module;
    module.setParameter (frequencyIndex, 1000.0f);   // not prepared: stored only
    module.prepare (44100.0, 256);
    EXPECT_EQ (module.getFadeRemaining(), 0);
    EXPECT_EQ (module.getFrequency(), 1000.0);

    // The new setting applies from the first sample: same output as a module made so.
    const auto input = noise (1024);
    auto reference = makeModule (44100.0, 1000.0f, 0.707f, 1.0f);
    EXPECT_EQ (processStereo (module, input), processStereo (*reference, input));

    module.setParameter (frequencyIndex, 1000.0f);   // the same raw value
    module.setParameter (frequencyIndex, 1000.2f);   // snaps to the same setting
    module.setParameter (slopeIndex, 0.7f);          // snaps to 1: the current slope
    EXPECT_EQ (module.getFadeRemaining(), 0);

    module.setParameter (qIndex, 1.5f);
    EXPECT_EQ (module.getFadeRemaining(), 441);
    EXPECT_EQ (module.getFadeLength(), 441);

    // Snapping: Q 0.0004 above a step rounds down, frequency 19.4 up to the minimum.
    module.setParameter (qIndex, 1.2004f);
    EXPECT_NEAR (module.getQ(), 1.2, 1e-12);
    module.setParameter (frequencyIndex, 19.4f);
    EXPECT_EQ (module.getFrequency(), 20.0);
    module.setParameter (frequencyIndex, 1.0e6f);
    EXPECT_EQ (module.getFrequency(), 20000.0);
}

TEST (EqHighCut, QChangeWithTheOnePoleLeavesTheOutputAlone)
{
    const auto input = noise (2048);
    auto changed = makeModule (48000.0, 2000.0f, 0.707f, 0.0f);
    auto unchanged = makeModule (48000.0, 2000.0f, 0.707f, 0.0f);

    const auto output = processStereoWithChanges (*changed, input, { { 256, [&] { changed->setParameter (qIndex, 2.0f); } } });
    EXPECT_EQ (output, processStereo (*unchanged, input, 128));
}

TEST (EqHighCut, ResetClearsTheStateAndStopsTheFade)
{
    const auto input = noise (1024);
    auto module = makeModule (48000.0, 300.0f, 1.0f, 1.0f);
    processStereo (*module, input);
    module->setParameter (frequencyIndex, 5000.0f);
    module->reset();
    EXPECT_FALSE (module->isInitialised());
    EXPECT_EQ (module->getFadeRemaining(), 0);

    auto fresh = makeModule (48000.0, 5000.0f, 1.0f, 1.0f);
    EXPECT_EQ (processStereo (*module, input), processStereo (*fresh, input));
    EXPECT_TRUE (module->isInitialised());
    EXPECT_EQ (module->getSampleRate(), 48000.0);
}

TEST (EqHighCut, ChannelsBeyondTheStereoPairAndMissingOnesAreLeftAlone)
{
    auto module = makeModule (48000.0, 200.0f, 0.707f, 1.0f);
    CutFilter::expectOnlyTheStereoPairIsFiltered (*module);
}

TEST (EqHighCut, StaysFiniteAndBoundedAtExtremesAndLowRates)
{
    // Settings jump between the extremes every few blocks under loud input. Below 40 kHz
    // the top of the frequency range lies above 0.49 of the rate: the section is kept
    // there (at half the rate its pole would sit on the unit circle and the output would
    // grow without bound after a change).
    for (const auto rate : { 8000.0, 22050.0, 32000.0, 44100.0, 96000.0, 192000.0, 384000.0 })
    {
        const auto largest = CutFilter::largestOutputUnderJumpingSettings<Processor> (rate);

        EXPECT_LT (largest, 100.0) << rate;
    }

    // The case that grew: at 32 kHz, a cut at the top of the range after audio has run.
    auto module = makeModule (32000.0, 1000.0f, 2.0f, 1.0f);
    processStereo (*module, noise (4096));
    module->setParameter (frequencyIndex, 20000.0f);
    const auto output = processStereo (*module, noise (32000, 0.5));
    EXPECT_LT (*std::max_element (output.begin(), output.end()), 4.0);
}

TEST (EqHighCut, DescriptionAndRealtimeSafety)
{
    Processor module;
    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_eqHighCut");
    EXPECT_STREQ (module.getName(), "Eq High Cut");
    EXPECT_STREQ (module.getCategory(), "EQ Kit");
    EXPECT_EQ (module.getNumParameters(), 3);
    EXPECT_TRUE (module.supportsOversampling());
    EXPECT_EQ (module.getNumOversamplingFactors(), 1);
    EXPECT_EQ (module.getOversamplingFactor (0), 2);
    EXPECT_EQ (module.getOversamplingFactor (1), 1);
    EXPECT_EQ (module.getLatencySamples(), 0);
    EXPECT_EQ (module.getTailLengthSeconds(), 0.0);

    auto info = std::make_unique<Quorvex::CppModuleParameterInfo>();
    ASSERT_TRUE (module.getParameterInfo (frequencyIndex, info.get()));
    EXPECT_STREQ (info->paramId, "eqHighCut/frequency");
    EXPECT_EQ (info->skewCentre, 700.0f);
    EXPECT_EQ (info->hasSkewCentre, 1);
    ASSERT_TRUE (module.getParameterInfo (qIndex, info.get()));
    EXPECT_STREQ (info->styleKey, "knobCenterFill");
    EXPECT_EQ (info->skewCentre, 0.707f);
    ASSERT_TRUE (module.getParameterInfo (slopeIndex, info.get()));
    EXPECT_STREQ (info->style, "list");
    EXPECT_EQ (info->hasSkewCentre, 0);
    EXPECT_EQ (choices (module, slopeIndex), (std::vector<std::string> { "db6", "dB12" }));
    EXPECT_EQ (visibilityLists (module, slopeIndex), (std::vector<std::string> { "NONE", "q" }));
    expectNoRecordPastTheTable (module);

    module.setParameter (-1, 5.0f);
    module.setParameter (3, 5.0f);
    EXPECT_EQ (module.getFrequency(), 4000.0);

    expectRealtimeSafeProcessing<Processor> ({ { frequencyIndex, 800.0f }, { slopeIndex, 0.0f }, { qIndex, 1.9f } });
}
} // namespace
