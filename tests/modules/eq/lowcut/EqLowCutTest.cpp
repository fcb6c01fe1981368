/*
 * Tests the low cut with its two slopes, a one-pole section for 6 dB and a resonant one for 12 dB.
 * Modules are mostly made through makeModule, fed noise, tones, impulses or a constant, and judged
 * by their output. Responses and cross-fades are held against reference filters run beside the
 * module, while large moves and extreme settings are held against a level limit. The rest covers
 * snapping of values, the processor's denormal mode, the module's description and the one-pole
 * coefficient the cut filters share.
 */
#include "modules/eq/lowcut/EqLowCut.h"
#include "modules/eq/cutfilter/CutFilterTestSupport.h"

#include <gtest/gtest.h>

#if defined(__SSE__) || defined(__x86_64__)
 #include <xmmintrin.h>
 // Left undefined on other processors, where #if reads it as 0 and the denormal test drops out.
 #define QELTA_TEST_HAS_MXCSR 1
#endif

namespace
{
using namespace Quorvex::CppFx::EqLowCut;
using namespace QeltaTest::Eq;
using QeltaTest::ChannelBlock;

std::unique_ptr<Processor> makeModule (double rate, float frequency, float q, float slope)
{
    return CutFilter::makeModule<Processor> (rate, frequency, q, slope);
}

/** Three tones from 220 Hz up: a voice-like signal with little high-frequency content. */
std::vector<double> tones (double rate, int length)
{
    // The levels add up to 0.9, so the sum stays below full scale however the tones line up.
    auto x = sine (220.0, rate, length, 0.5);
    const auto second = sine (660.0, rate, length, 0.25), third = sine (1320.0, rate, length, 0.15);

    for (size_t n = 0; n < x.size(); ++n)
        x[n] += second[n] + third[n];

    return x;
}

TEST (EqLowCut, ResponseMatchesTheCookbookAcrossRatesFrequenciesQsAndSlopes)
{
    // The 6 dB slope runs with a single Q because a one-pole section has none; repeating it for
    // each Q would test the same filter again.
    for (const auto rate : testRates)
        for (const auto frequency : { 20.0, 200.0, 1000.0, 8000.0, 20000.0 })
            for (const auto slope : { slope6dB, slope12dB })
                for (const auto q : slope == slope12dB ? std::vector<double> { 0.1, 0.707, 2.0 } : std::vector<double> { 0.707 })
                {
                    const auto module = makeModule (rate, (float) frequency, (float) q, (float) slope);
                    // The module snaps Q to thousandths, so the reference is designed from the
                    // rounded value as well.
                    const auto snappedQ = std::round (q * 1000.0) / 1000.0;
                    const auto section = slope == slope12dB ? Cookbook::highPass (frequency, rate, snappedQ) : Cookbook::onePoleHighPass (frequency, rate);
                    // The length follows from the pole radius: a 20 Hz cut at a high rate has
                    // poles very near the unit circle and rings for far longer than one at 8 kHz.
                    // Cutting the response short would show as an error in the spectrum.
                    const auto h = impulseResponse (*module, decayLength (section.poleRadius()));

                    expectResponse (h, rate, probeFrequencies (frequency), [&] (double w) { return section.at (w); },
                                    "low cut " + std::to_string (rate) + " Hz, " + std::to_string (frequency) + " Hz, Q "
                                        + std::to_string (q) + ", slope " + std::to_string (slope));
                }
}

TEST (EqLowCut, ChangesCrossFadeFromTheFilterAsItWas)
{
    // 441 samples at 44.1 kHz. The new biquad carries on from the old state, a new slope
    // starts from silence, and the outgoing one-pole keeps the coefficient of the
    // frequency in force when the change came.
    constexpr double rate = 44100.0;
    constexpr size_t change = 512;
    constexpr int length = 441;
    const auto input = noise (2048);

    // The settings on one side of a change. For a one-pole path q has no effect on the expected
    // output.
    struct Path
    {
        bool onePole;
        double frequency, q;
    };

    struct Case
    {
        const char* what;
        Path before;
        int index;
        float value;
        Path after;
        // True where the slope changes, as the section coming in has no earlier state of its own
        // to carry on from.
        bool afterStartsFromZero;
    };

    const Case cases[]
    {
        { "12 dB, 200 Hz to 2 kHz",   { false, 200.0, 0.707 }, frequencyIndex, 2000.0f, { false, 2000.0, 0.707 }, false },
        { "12 dB, Q 0.707 to 0.1",    { false, 200.0, 0.707 }, qIndex,         0.1f,    { false, 200.0, 0.1 },    false },
        { "6 dB, 200 Hz to 2 kHz",    { true,  200.0, 0.707 }, frequencyIndex, 2000.0f, { true,  2000.0, 0.707 }, false },
        { "slope 6 dB to 12 dB",      { true,  200.0, 0.707 }, slopeIndex,     1.0f,    { false, 200.0, 0.707 },  true },
        { "slope 12 dB to 6 dB",      { false, 200.0, 0.707 }, slopeIndex,     0.0f,    { true,  200.0, 0.707 },  true },
    };

    for (const auto& c : cases)
    {
        auto module = makeModule (rate, (float) c.before.frequency, (float) c.before.q, c.before.onePole ? 0.0f : 1.0f);
        const auto output = processStereoWithChanges (*module, input, { { change, [&] { module->setParameter (c.index, c.value); } } });

        // Both one-pole and state-variable references carry their state across a change
        // of coefficients the way the module does.
        ReferenceFilter oldOnePole (Cookbook::onePoleHighPass (c.before.frequency, rate)), newOnePole = oldOnePole;
        // Old and new references start as equal copies and get the same input up to the change, so
        // at sample 512 the new one holds just the state the old one has.
        ReferenceStateVariable oldResonant (c.before.frequency, rate, c.before.q, true), newResonant = oldResonant;
        bool newIsOnePole = c.before.onePole;

        for (size_t n = 0; n < input.size(); ++n)
        {
            if (n == change)
            {
                newIsOnePole = c.after.onePole;

                if (c.afterStartsFromZero)
                {
                    // A newly built reference has empty states. The branch below replaces only the
                    // coefficients and keeps the states, which is what tells the two kinds of
                    // change apart.
                    newOnePole = ReferenceFilter (Cookbook::onePoleHighPass (c.after.frequency, rate));
                    newResonant = ReferenceStateVariable (c.after.frequency, rate, c.after.q, true);
                }
                else
                {
                    newOnePole.section = Cookbook::onePoleHighPass (c.after.frequency, rate);
                    newResonant.set (c.after.frequency, rate, c.after.q);
                }
            }

            // The old filter goes on being fed during the fade, since its output is still heard.
            // The new references also run on every sample, so their states are up to date
            // whichever one is picked.
            const auto o = c.before.onePole ? oldOnePole.process (input[n]) : oldResonant.process (input[n]);
            const auto f1 = newOnePole.process (input[n]), f2 = newResonant.process (input[n]);
            const auto f = newIsOnePole ? f1 : f2;
            // Samples 0 to 511 are the old filter alone, 512 to 952 the fade, and from 953 the new
            // filter alone.
            const auto expected = n < change ? o : n < change + length ? crossfade (o, f, n, change, length) : f;
            ASSERT_NEAR (output[n], expected, 1e-9) << c.what << " at " << n;
        }

        // The fade ended at 953 of 2,048 samples, so nothing of it may be left.
        EXPECT_EQ (module->getFadeRemaining(), 0);
    }
}

TEST (EqLowCut, OpeningTheCutOnRunningAudioBringsNoThump)
{
    // From 500 Hz (or the top of the range) down to 20 Hz under a voice-like signal and
    // under noise: the output stays at the level of the input, raised at most by the
    // resonance of the filter itself (a gain of Q). Run in direct form I, the same move
    // rang at 5 times the level of the tones and 50 times that of the noise.
    for (const auto from : { 500.0f, 20000.0f })
        for (const auto q : { 0.1f, 0.707f, 2.0f })
            for (const auto useNoise : { false, true })
            {
                auto module = makeModule (48000.0, from, q, 1.0f);
                const auto input = useNoise ? noise (24000) : tones (48000.0, 24000);
                const auto output = processStereoWithChanges (*module, input, { { 12032, [&] { module->setParameter (frequencyIndex, 20.0f); } } });
                const auto inputPeak = *std::max_element (input.begin(), input.end());
                double after = 0.0;

                for (size_t n = 12032; n < output.size(); ++n)
                    after = std::max (after, std::abs (output[n]));

                // The allowance grows with Q only above 1: at Q 0.1 the tones may reach 1.5 times
                // the input peak, at Q 2 the noise may reach 4 times.
                EXPECT_LT (after, (useNoise ? 2.0 : 1.5) * std::max (1.0f, q) * inputPeak) << from << " Q " << q << (useNoise ? " noise" : " tones");
            }
}

TEST (EqLowCut, ChangesBeforePrepareAndEqualValuesStartNoFade)
{
    // Used without a prepare or a block, so there is no earlier sound to fade from.
    Processor module;
    module.setParameter (frequencyIndex, 1000.0f);
    module.setParameter (qIndex, 1.5f);
    EXPECT_EQ (module.getFadeRemaining(), 0);

    // The first block already runs the new setting: the same as a module made so.
    const auto input = noise (1024);
    auto reference = makeModule (44100.0, 1000.0f, 1.5f, 1.0f);
    EXPECT_EQ (processStereo (module, input), processStereo (*reference, input));
    EXPECT_TRUE (module.isInitialised());

    // Values are compared after snapping. Each of these lands on the setting already in force, so
    // none may start a fade, even on a module that is running.
    module.setParameter (frequencyIndex, 1000.0f);
    module.setParameter (frequencyIndex, 999.6f);   // snaps to 1000
    module.setParameter (qIndex, 1.5004f);          // snaps to 1.5
    module.setParameter (slopeIndex, 1.3f);         // snaps to 1
    EXPECT_EQ (module.getFadeRemaining(), 0);

    module.setParameter (slopeIndex, 0.0f);
    // 441 samples are 10 ms at 44.1 kHz. No block has run since the change, so the whole fade is
    // still to come.
    EXPECT_EQ (module.getFadeRemaining(), 441);
    EXPECT_EQ (module.getSlope(), slope6dB);

    // Called in the middle of a fade on purpose: a reset has to drop the fade along with the
    // initialised state.
    module.reset();
    EXPECT_EQ (module.getFadeRemaining(), 0);
    EXPECT_FALSE (module.isInitialised());
}

TEST (EqLowCut, DirectCurrentSettlesToZeroInBothSlopes)
{
    for (const auto slope : { 0.0f, 1.0f })
        for (const auto rate : { 44100.0, 384000.0 })
        {
            auto module = makeModule (rate, 20.0f, 0.707f, slope);
            // One second of a constant 1. At 20 Hz the slower of the two slopes has decayed by
            // about e^-89 by then, far below the limit, so what the check can catch is rounding
            // that builds up. That weighs most at 384 kHz, where the poles lie closest to 1.
            const auto output = processStereo (*module, std::vector<double> ((size_t) rate, 1.0));
            EXPECT_LT (std::abs (output.back()), 1e-9) << slope << " " << rate;
        }
}

#if QELTA_TEST_HAS_MXCSR
TEST (EqLowCut, FlushesDenormalsAndRestoresTheCallersMode)
{
    constexpr unsigned flushBits = 0x8040;   // flush-to-zero | denormals-are-zero
    const auto original = _mm_getcsr();
    auto module = makeModule (48000.0, 200.0f, 0.707f, 1.0f);

    // Run with the caller's bits both off and on: a module that simply cleared them afterwards
    // would pass the first turn and fail the second.
    for (const auto callerMode : { 0u, flushBits })
    {
        _mm_setcsr ((original & ~flushBits) | callerMode);

        // 1.0e-310 lies below the smallest normal double, about 2.2e-308.
        ChannelBlock block (2, 64, 1.0e-310);   // a denormal input is read as 0
        module->reset();
        module->process (block.channels(), 2, 64);
        EXPECT_EQ (_mm_getcsr() & flushBits, callerMode);
        EXPECT_EQ (block.data[0][63], 0.0);

        // An empty block must give the mode back too, even if processing returns early.
        module->process (block.channels(), 2, 0);
        EXPECT_EQ (_mm_getcsr() & flushBits, callerMode);
    }

    // The mode belongs to the thread and would carry over into later tests. The checks above are
    // all EXPECTs, so a failure still reaches this line.
    _mm_setcsr (original);
}
#endif

TEST (EqLowCut, ChannelsBeyondTheStereoPairAndMissingOnesAreLeftAlone)
{
    auto module = makeModule (48000.0, 2000.0f, 0.707f, 1.0f);
    CutFilter::expectOnlyTheStereoPairIsFiltered (*module);
}

TEST (EqLowCut, StaysFiniteAndBoundedAtExtremesAndLowRates)
{
    // At 8 kHz half the rate is 4 kHz, so much of the frequency range lies above what the filter
    // can represent; the design has to stay stable there as well.
    for (const auto rate : { 8000.0, 22050.0, 32000.0, 44100.0, 96000.0, 192000.0, 384000.0 })
    {
        const auto largest = CutFilter::largestOutputUnderJumpingSettings<Processor> (rate);

        EXPECT_LT (largest, 40.0) << rate;
    }

    // At 32 kHz the top of the range lies above 0.49 of the rate, where the section is
    // kept: a cut moved there on running audio stays quiet.
    auto module = makeModule (32000.0, 1000.0f, 2.0f, 1.0f);
    // Noise runs first so that the move below happens on a filter with filled states. 0.49 of the
    // rate is 15,680 Hz here, well under the 20 kHz asked for.
    processStereo (*module, noise (4096));
    module->setParameter (frequencyIndex, 20000.0f);
    const auto output = processStereo (*module, noise (32000, 0.5));
    EXPECT_LT (*std::max_element (output.begin(), output.end()), 1.5);
}

TEST (EqLowCut, DescriptionAndRealtimeSafety)
{
    Processor module;
    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_eqLowCut");
    EXPECT_STREQ (module.getName(), "Eq Low Cut");
    EXPECT_STREQ (module.getCategory(), "EQ Kit");
    EXPECT_EQ (module.getNumParameters(), 3);
    EXPECT_TRUE (module.supportsOversampling());
    EXPECT_EQ (module.getNumOversamplingFactors(), 1);
    EXPECT_EQ (module.getOversamplingFactor (0), 2);
    // An index past the single factor gives 1, which means no oversampling.
    EXPECT_EQ (module.getOversamplingFactor (3), 1);

    auto info = std::make_unique<Quorvex::CppModuleParameterInfo>();
    ASSERT_TRUE (module.getParameterInfo (frequencyIndex, info.get()));
    EXPECT_STREQ (info->paramId, "eqLowCut/frequency");
    EXPECT_EQ (info->defaultValue, 200.0f);
    EXPECT_EQ (info->skewCentre, 700.0f);
    EXPECT_EQ (choices (module, slopeIndex), (std::vector<std::string> { "db6", "dB12" }));
    // One entry for each choice, in the same order: Q is shown only for the 12 dB slope, as the
    // one-pole does not use it.
    EXPECT_EQ (visibilityLists (module, slopeIndex), (std::vector<std::string> { "NONE", "q" }));
    expectNoRecordPastTheTable (module);

    // Index 3 is one past the last parameter and must be ignored: the frequency keeps its default.
    module.setParameter (3, 5.0f);
    EXPECT_EQ (module.getFrequency(), 200.0);

    expectRealtimeSafeProcessing<Processor> ({ { frequencyIndex, 800.0f }, { slopeIndex, 0.0f }, { qIndex, 1.9f } });
}

// The coefficient is 1 - exp(-2 pi f / rate), with f first held between 1 Hz and half the rate and
// the result kept from falling below 0.00001.
TEST (CutFilter, OnePoleCoefficientIsDesignedBetweenOneHertzAndHalfTheRate)
{
    using Quorvex::CppFx::CutFilter::onePoleCoefficientFor;
    constexpr auto pi = juce::MathConstants<double>::pi;

    // 1 Hz at a rate of 1 MHz would give about 0.0000063, so the lower limit applies.
    EXPECT_EQ (onePoleCoefficientFor (1.0, 1.0e6), 0.00001);
    EXPECT_EQ (onePoleCoefficientFor (0.0, 44100.0), onePoleCoefficientFor (1.0, 44100.0));
    EXPECT_EQ (onePoleCoefficientFor (1.0e6, 44100.0), onePoleCoefficientFor (22050.0, 44100.0));
    // 1,000 / 48,000 is 1 / 48, which gives a coefficient of about 0.123.
    EXPECT_NEAR (onePoleCoefficientFor (1000.0, 48000.0), 1.0 - std::exp (-2.0 * pi / 48.0), 1e-15);
    // The frequency is held at 500 Hz, half the rate, so the exponent is -pi and the coefficient
    // about 0.957, the largest the limits allow.
    EXPECT_EQ (onePoleCoefficientFor (1.0e6, 1000.0), 1.0 - std::exp (-pi));
}
} // namespace
