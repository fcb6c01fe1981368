/*
 * Checks the biquad section designs against an independent cookbook version, against known points
 * of their frequency responses, and for stability and finite results at extreme arguments. A
 * frequency is first turned into radians per sample and a gain in dB into an amplitude; the design
 * functions take these and return normalised coefficients, which the tests compare, evaluate or
 * run. Shelves need one more step, as their slope and amplitude must go through shelfBeta first.
 * The last test runs a section over noise to compare its block and sample forms.
 */
#include "modules/dsp/BiquadFilter.h"
#include "modules/dsp/OnePole.h"
#include "modules/eq/EqTestSupport.h"

#include <gtest/gtest.h>

namespace
{
namespace Biquad = Quorvex::Dsp::Biquad;
using QeltaTest::Eq::Section;
// In radians per sample, pi is half the sample rate, the highest frequency a response can be taken
// at.
constexpr double pi = juce::MathConstants<double>::pi;
namespace Cookbook = QeltaTest::Eq::Cookbook;

// The cookbook section still carries its a0, while the coefficients under test are already divided
// by it, so every reference value is divided here first.
void expectSameSection (const Biquad::Coefficients& c, const Section& s, const std::string& what)
{
    // Rounding errors grow with the coefficients, so the tolerance does too. A 48 dB shelf has a
    // gain of about 251, and its b0 can come close to that; the floor of 1 keeps small
    // coefficients from demanding too much.
    const auto tolerance = 1.0e-12 * std::max ({ 1.0, std::abs (s.b0 / s.a0), std::abs (s.b1 / s.a0) });
    EXPECT_NEAR (c.b0, s.b0 / s.a0, tolerance) << what;
    EXPECT_NEAR (c.b1, s.b1 / s.a0, tolerance) << what;
    EXPECT_NEAR (c.b2, s.b2 / s.a0, tolerance) << what;
    EXPECT_NEAR (c.a1, s.a1 / s.a0, tolerance) << what;
    EXPECT_NEAR (c.a2, s.a2 / s.a0, tolerance) << what;
}

TEST (BiquadDesign, SectionsMatchTheCookbook)
{
    for (const auto fs : { 44100.0, 96000.0, 384000.0 })
        for (const auto f : { 20.0, 440.0, 3000.0, 15000.0 })
            for (const auto q : { 0.1, 0.3, 0.707, 1.8, 10.0 })
            {
                const auto w = Biquad::angularFrequency (f, fs);
                const auto what = std::to_string (fs) + " " + std::to_string (f) + " " + std::to_string (q);
                expectSameSection (Biquad::lowPass (w, q), Cookbook::lowPass (f, fs, q), "low-pass " + what);
                expectSameSection (Biquad::highPass (w, q), Cookbook::highPass (f, fs, q), "high-pass " + what);

                for (const auto gain : { -48.0, -24.0, -6.0, 0.0, 3.0, 24.0, 48.0 })
                {
                    // The amplitude is the square root of the linear gain: 24 dB gives about 3.98,
                    // and its square, 15.85, is the full gain.
                    const auto a = Biquad::amplitudeForGainDb (gain);
                    const auto g = what + " " + std::to_string (gain) + " dB";
                    expectSameSection (Biquad::peak (w, a, q), Cookbook::peaking (f, fs, gain, q), "peak " + g);

                    // The shelf slope S is only meaningful up to the steepest the gain allows.
                    const auto steepest = (a * a + 1.0) / ((a - 1.0) * (a - 1.0));

                    // Here q doubles as the shelf slope. At 48 dB the limit is about 1.14, so 1.8
                    // and 10 are skipped; at 24 dB it is about 1.90 and 1.8 still runs. At 0 dB
                    // the divisor is 0 and the limit infinite, so every q passes.
                    if (q < steepest)
                    {
                        expectSameSection (Biquad::lowShelf (w, a, Biquad::shelfBeta (a, q)), Cookbook::lowShelf (f, fs, gain, q), "low shelf " + g);
                        expectSameSection (Biquad::highShelf (w, a, Biquad::shelfBeta (a, q)), Cookbook::highShelf (f, fs, gain, q), "high shelf " + g);
                    }
                }
            }
}

TEST (BiquadDesign, ResponsesHaveTheTextbookLandmarks)
{
    // Cut filters: unity in the pass band, Q at the cut-off, nothing at the far end.
    // Peaks: A^2 at the centre, unity far away. Shelves: A^2 on the shelf, A at the
    // transition, unity on the other side.
    const auto fs = 48000.0, f = 1000.0, w = Biquad::angularFrequency (f, fs);

    for (const auto q : { 0.3, 0.707, 2.0 })
    {
        EXPECT_NEAR (std::abs (Biquad::response (Biquad::lowPass (w, q), 0.0)), 1.0, 1e-12);
        // The magnitude at the cut-off is q itself, so a q of 2 doubles the level there.
        EXPECT_NEAR (std::abs (Biquad::response (Biquad::lowPass (w, q), w)), q, 1e-12);
        EXPECT_NEAR (std::abs (Biquad::response (Biquad::lowPass (w, q), pi)), 0.0, 1e-12);
        EXPECT_NEAR (std::abs (Biquad::response (Biquad::highPass (w, q), pi)), 1.0, 1e-12);
        EXPECT_NEAR (std::abs (Biquad::response (Biquad::highPass (w, q), w)), q, 1e-12);
        EXPECT_NEAR (std::abs (Biquad::response (Biquad::highPass (w, q), 0.0)), 0.0, 1e-12);
    }

    for (const auto gain : { -24.0, -3.0, 6.0, 24.0 })
    {
        const auto a = Biquad::amplitudeForGainDb (gain);
        EXPECT_NEAR (a, std::pow (10.0, gain / 40.0), 1e-12);

        const auto peak = Biquad::peak (w, a, 2.0);
        EXPECT_NEAR (std::abs (Biquad::response (peak, w)), a * a, 1e-9);
        EXPECT_NEAR (std::abs (Biquad::response (peak, 0.0)), 1.0, 1e-12);

        // A slope of 1 is below the limit for any positive amplitude, since a * a + 1 exceeds (a -
        // 1) squared by 2a.
        const auto beta = Biquad::shelfBeta (a, 1.0);
        const auto low = Biquad::lowShelf (w, a, beta), high = Biquad::highShelf (w, a, beta);
        EXPECT_NEAR (std::abs (Biquad::response (low, 0.0)), a * a, 1e-9);
        // The transition sits at half the shelf's decibels: a 24 dB shelf has 12 dB here.
        EXPECT_NEAR (std::abs (Biquad::response (low, w)), a, 1e-9);
        EXPECT_NEAR (std::abs (Biquad::response (low, pi)), 1.0, 1e-9);
        EXPECT_NEAR (std::abs (Biquad::response (high, 0.0)), 1.0, 1e-9);
        EXPECT_NEAR (std::abs (Biquad::response (high, w)), a, 1e-9);
        EXPECT_NEAR (std::abs (Biquad::response (high, pi)), a * a, 1e-9);
    }

    const auto g = Quorvex::Dsp::onePoleCoefficient (f, fs);
    EXPECT_NEAR (std::abs (Quorvex::Dsp::onePoleLowPassResponse (g, 0.0)), 1.0, 1e-12);
}

TEST (BiquadDesign, DesignFrequencyStaysWhereTheSectionsAreStable)
{
    // Anything below 1 Hz, negative values included, is raised to 1 Hz.
    EXPECT_EQ (Biquad::designFrequency (0.5, 48000.0, 0.49), 1.0);
    EXPECT_EQ (Biquad::designFrequency (-10.0, 48000.0, 0.49), 1.0);
    EXPECT_EQ (Biquad::designFrequency (1000.0, 48000.0, 0.49), 1000.0);
    // The upper limit is the fraction times the rate: 0.49 * 32000 = 15680.
    EXPECT_EQ (Biquad::designFrequency (20000.0, 32000.0, 0.49), 15680.0);
    EXPECT_EQ (Biquad::designFrequency (20000.0, 32000.0, 0.5), 16000.0);

    // At exactly half the rate every section has a pole on (or, after rounding, just
    // outside) the unit circle: why the sections are designed at 0.49 of the rate at most.
    EXPECT_FALSE (Biquad::isStable (Biquad::lowPass (pi, 0.707)));
    EXPECT_FALSE (Biquad::isStable (Biquad::highPass (pi, 0.707)));
    EXPECT_FALSE (Biquad::isStable (Biquad::peak (pi, 2.0, 1.0)));

    // Everything the modules can ask for, at every rate from 8 kHz up, is stable.
    for (const auto fs : { 8000.0, 22050.0, 32000.0, 44100.0, 192000.0, 384000.0 })
        for (const auto f : { 1.0, 20.0, 1000.0, 15000.0, 20000.0 })
        {
            // Without this limit the higher frequencies would pass half the rate; at 8 kHz both
            // 15000 and 20000 are brought below 4000.
            const auto w = Biquad::angularFrequency (Biquad::designFrequency (f, fs, Biquad::highestStableFraction), fs);

            for (const auto q : { 0.1, 0.3, 1.0, 2.0, 10.0 })
            {
                EXPECT_TRUE (Biquad::isStable (Biquad::lowPass (w, q))) << fs << " " << f << " " << q;
                EXPECT_TRUE (Biquad::isStable (Biquad::highPass (w, q))) << fs << " " << f << " " << q;

                for (const auto gain : { -48.0, -24.0, 0.0, 24.0, 48.0 })
                {
                    const auto a = Biquad::amplitudeForGainDb (gain);
                    EXPECT_TRUE (Biquad::isStable (Biquad::peak (w, a, q))) << fs << " " << f << " " << q << " " << gain;

                    // Leaves out shelves steeper than their gain allows. The limit is about 1.14
                    // at 48 dB, so only q below 1.1 goes ahead there; up to 24 dB it is at least
                    // 1.89, which the cap of 1.8 on the next line respects.
                    if (q < 1.1 || std::abs (gain) <= 24.0)
                    {
                        const auto beta = Biquad::shelfBeta (a, std::min (q, 1.8));
                        EXPECT_TRUE (Biquad::isStable (Biquad::lowShelf (w, a, beta))) << fs << " " << f << " " << q << " " << gain;
                        EXPECT_TRUE (Biquad::isStable (Biquad::highShelf (w, a, beta))) << fs << " " << f << " " << q << " " << gain;
                    }
                }
            }
        }
}

TEST (BiquadDesign, DegenerateArgumentsGiveFiniteSections)
{
    // A shelf steeper than its gain allows: the root would be imaginary, beta is 0.
    const auto a = Biquad::amplitudeForGainDb (30.0);
    // For 30 dB the steepest slope is about 1.53, so 1.55 is just past it and 1.0 well within.
    EXPECT_EQ (Biquad::shelfBeta (a, 1.55), 0.0);
    EXPECT_GT (Biquad::shelfBeta (a, 1.0), 0.0);

    const auto shelf = Biquad::lowShelf (0.1, a, 0.0);
    for (const auto v : { shelf.b0, shelf.b1, shelf.b2, shelf.a1, shelf.a2 })
        EXPECT_TRUE (std::isfinite (v));

    // a0 = 0 (no gain at all, at 0 Hz): pass-through instead of a division by zero.
    EXPECT_EQ (Biquad::lowShelf (0.0, 0.0, 0.0), Biquad::Coefficients::passThrough());
    // The mirrored case: the high shelf's a0 vanishes at half the rate, where the cosine is -1,
    // and b0 = 1 is that of the pass-through.
    EXPECT_EQ (Biquad::highShelf (pi, 0.0, 0.0).b0, 1.0);

    // Q of 0 and an amplitude of 0 are floored instead of divided by.
    for (const auto& c : { Biquad::lowPass (0.1, 0.0), Biquad::highPass (0.1, 0.0), Biquad::peak (0.1, 0.0, 0.0) })
        for (const auto v : { c.b0, c.b1, c.b2, c.a1, c.a2 })
            EXPECT_TRUE (std::isfinite (v));
}

TEST (BiquadFilter, BlockAndSampleProcessingAgree)
{
    const auto c = Biquad::peak (0.2, 2.0, 3.0);
    QeltaTest::Eq::Noise noise;
    std::vector<double> x (300);
    for (auto& v : x)
        v = noise.next();

    Biquad::DirectFormI bySample, byBlock;
    std::vector<double> y (x);
    // Works in place on the copy, leaving x for the sample form. The split at 100 means the filter
    // state has to carry over between calls for the outputs to match exactly.
    byBlock.processBlock (y.data(), 100, c);
    byBlock.processBlock (y.data() + 100, 200, c);

    for (size_t n = 0; n < x.size(); ++n)
        EXPECT_EQ (y[n], bySample.process (x[n], c));

    // Feedback below 1e-20 is kept as 0; the output is left as it is.
    Biquad::DirectFormI flushing;
    // The input lies below the 1e-20 floor and passes through unchanged, so the checks below can
    // tell the returned value from the stored one.
    const auto tiny = flushing.processFlushingFeedback (1.0e-25, Biquad::Coefficients::passThrough());
    EXPECT_EQ (tiny, 1.0e-25);
    EXPECT_EQ (flushing.y1, 0.0);
    // Only the feedback history is flushed; the input history keeps the tiny value.
    EXPECT_EQ (flushing.x1, 1.0e-25);
}
} // namespace
