/*
 * Drives the cut-filter engine directly, block by block and with no module around it, and compares
 * what comes out with references worked out independently in the test code. makeEngine gives a
 * prepared engine, run filters signals in place, and settings change between two runs, so a change
 * falls on a known sample. Linear-phase output is held against a plain convolution with the
 * engine's own taps, minimum-phase output against the response of its current sections or against
 * a second engine. Fades are checked sample by sample as a weighted mix of the old and the new
 * reference signal.
 */
#include "modules/eq/cutv2/EqCutV2Core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
using namespace Quorvex::CppFx;
using CutV2::CutType;

// The delay from an input sample to the kernel's centre tap, the same for short and long kernels.
// The longest kernel used here, 5,505 taps, has its centre at 2,752, so its first tap reads the
// current input sample and none needs a later one.
constexpr int latency = EqCutV2Core::latencySamples;

// The tests fill this by position and leave out trailing fields, so the order of the fields and
// their defaults are part of what each test means.
struct Settings
{
    CutType type = CutType::highCut;
    double frequency = 1000.0;
    double q = 1.0;
    // An index into the list of slopes, 0 to 8, not a number of decibels.
    int slope = 3;
    bool linear = false;
    double rate = 48000.0;
    // The block size given to prepare; run takes its own, which may be smaller.
    int block = 128;
};

/** Switches a prepared engine's linear phase on as its module does while playing, with
    the buffers the switch waits for (made off the audio thread) there at once. */
void switchLinearPhaseOn (EqCutV2Core& engine)
{
    // The request comes before the buffers, as in playing: the engine has to accept linear phase
    // while it still has nothing to play it with.
    engine.setLinearPhase (1.0);
    auto made = EqCutV2Core::makeBuffers();
    engine.adoptBuffers (made);
}

// Builds an engine that already plays the given settings at sample 0. They are set before prepare,
// so no fade from the defaults colours the start, which the impulse tests compare tap by tap.
std::unique_ptr<EqCutV2Core> makeEngine (const Settings& s)
{
    std::unique_ptr<EqCutV2Core> engine;

    if (s.type == CutType::highCut)
        engine = std::make_unique<EqHighCutV2Core>();
    else
        engine = std::make_unique<EqLowCutV2Core>();

    engine->setFrequency (s.frequency);
    engine->setQ (s.q);
    engine->setSlopeIndex (s.slope);
    // The engine takes the switch as a number, like its other parameters: 1.0 for on, 0.0 for off.
    engine->setLinearPhase (s.linear ? 1.0 : 0.0);
    engine->prepare (s.rate, s.block);
    return engine;
}

// A fixed seed makes the same noise on every run, so a failure can be repeated. Different seeds
// for left and right let a test notice channels that are swapped or mixed.
std::vector<double> noise (int length, unsigned seed, double level = 0.5)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> uniform (-level, level);
    std::vector<double> v ((size_t) length);

    for (auto& x : v)
        x = uniform (random);

    return v;
}

// The phase starts at zero, so the tone enters from silence without a jump.
std::vector<double> sine (int length, double hz, double rate, double level = 0.5)
{
    std::vector<double> v ((size_t) length);

    for (size_t i = 0; i < v.size(); ++i)
        v[i] = level * std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) i / rate);

    return v;
}

/** Runs a stereo signal through the engine in place, in blocks of the given size. */
void run (EqCutV2Core& engine, std::vector<double>& left, std::vector<double>& right, int block, int from = 0, int to = -1)
{
    // A negative end stands for the whole signal. Passing from and to lets a test stop at an exact
    // sample, change a setting and go on.
    if (to < 0)
        to = (int) left.size();

    for (int offset = from; offset < to; offset += block)
    {
        double* channels[] { left.data() + offset, right.data() + offset };
        // The last block may be shorter: 32,768 samples in blocks of 100 end with one of 68.
        engine.process (channels, 2, std::min (block, to - offset));
    }
}

/** The linear-phase output the engine must give: the kernel's centre tap on the input 2,752 back. */
std::vector<double> convolve (const std::vector<double>& input, const double* taps, int length)
{
    // Kernel lengths are odd, so there is a single middle tap: 160 for 321 taps.
    const int centre = (length - 1) / 2;
    std::vector<double> out (input.size(), 0.0);

    for (int n = 0; n < (int) input.size(); ++n)
    {
        double sum = 0.0;

        for (int t = 0; t < length; ++t)
        {
            // With 321 taps, tap 0 reads n - 2592, the centre tap n - 2752 and tap 320 n - 2912.
            // The centre stays put whatever the length, which is what lets two kernels cross-fade
            // without a shift in time.
            const int source = n - latency - (t - centre);

            // Positions outside the signal count as silence, like the empty history of a freshly
            // prepared engine.
            if (source >= 0 && source < (int) input.size())
                sum += taps[t] * input[(size_t) source];
        }

        out[(size_t) n] = sum;
    }

    return out;
}

// Evaluates the transform at one frequency w, in radians per sample, so a test can ask for the
// exact cutoff instead of the nearest FFT bin. For an impulse response this is the filter's
// response, provided the response has died away within the buffer.
std::complex<double> dft (const std::vector<double>& x, double w)
{
    std::complex<double> sum;

    for (size_t n = 0; n < x.size(); ++n)
        sum += x[n] * std::polar (1.0, -w * (double) n);

    return sum;
}

double maxDifference (const std::vector<double>& a, const std::vector<double>& b, size_t from = 0, size_t to = SIZE_MAX)
{
    double worst = 0.0;

    for (size_t i = from; i < std::min ({ a.size(), b.size(), to }); ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));

    return worst;
}

/** The largest second difference: small for a smooth tone, the size of the jump at a click. */
double maxCurvature (const std::vector<double>& x, size_t from = 2)
{
    double worst = 0.0;

    // Each term needs two earlier samples, so a start below 2 is raised to 2.
    for (size_t i = std::max<size_t> (from, 2); i < x.size(); ++i)
        worst = std::max (worst, std::abs (x[i] - 2.0 * x[i - 1] + x[i - 2]));

    return worst;
}

const char* nameOf (CutType type) { return type == CutType::highCut ? "high cut" : "low cut"; }

//==============================================================================
TEST (EqCutV2Core, MinimumPhaseOutputHasTheDesignedMagnitudeAndPhase)
{
    // Ratios up to 2 are measured below, so cutoffs must stay under half of Nyquist; the highest
    // here, 5 kHz, is measured up to 10 kHz at a rate of 48 kHz.
    struct Case { CutType type; double frequency, q; int slope; };

    const Case cases[]
    {
        { CutType::highCut, 1000.0, 1.0, 0 }, { CutType::highCut, 1000.0, 1.0, 3 }, { CutType::highCut, 5000.0, 4.0, 8 },
        { CutType::highCut, 300.0, 0.4, 5 },  { CutType::lowCut, 200.0, 1.0, 3 },   { CutType::lowCut, 1000.0, 10.0, 6 },
        { CutType::lowCut, 500.0, 2.5, 7 },   { CutType::lowCut, 3000.0, 1.0, 0 },
    };

    for (const auto& c : cases)
    {
        auto engine = makeEngine ({ c.type, c.frequency, c.q, c.slope });
        std::vector<double> left (32768, 0.0), right (32768, 0.0);
        // A single 1 at sample 0 turns the output into the impulse response.
        left[0] = right[0] = 1.0;
        // Blocks of 100 in an engine prepared for 128 also carry the filter state across uneven
        // block borders.
        run (*engine, left, right, 100);

        for (const double ratio : { 0.5, 0.9, 1.0, 1.2, 2.0 })
        {
            const double w = 2.0 * juce::MathConstants<double>::pi * c.frequency * ratio / 48000.0;
            const auto expected = CutV2::responseAt (engine->currentSections, w);
            const auto measured = dft (left, w);
            // The error may be a millionth of the expected value, but the scale stops shrinking at
            // 1e-3. Deep in the stopband the limit is therefore an absolute 1e-9, as a relative
            // one would measure rounding.
            EXPECT_LT (std::abs (measured - expected), 1e-6 * std::max (std::abs (expected), 1e-3))
                << nameOf (c.type) << " " << c.frequency << " Hz, Q " << c.q << ", slope " << c.slope << ", at " << ratio
                << " × fc: " << measured << " instead of " << expected;
            // The engine's own magnitude function must agree with the sections it runs, as the
            // linear-phase kernel is judged against it in a later test.
            EXPECT_NEAR (std::abs (expected), engine->magnitudeAt (w), 1e-9 * std::abs (expected) + 1e-15);
        }

        // Both channels got the same input, so they must match bit for bit.
        EXPECT_EQ (left, right);
        EXPECT_EQ (engine->getLatencySamples(), 0);
    }
}

TEST (EqCutV2Core, LinearPhaseKernelIsSymmetricAndDelaysByTheLatency)
{
    struct Case { CutType type; double frequency, q; int slope; double rate; };

    const Case cases[]
    {
        { CutType::highCut, 4000.0, 1.0, 3, 48000.0 },    // 321 taps, direct form
        { CutType::highCut, 1000.0, 4.0, 6, 44100.0 },
        { CutType::highCut, 150.0, 1.0, 8, 96000.0 },     // long: FFT path
        { CutType::lowCut, 200.0, 1.0, 3, 48000.0 },
        { CutType::lowCut, 20.0, 1.0, 8, 48000.0 },       // 5,505 taps
        { CutType::lowCut, 1000.0, 6.0, 4, 192000.0 },
    };

    for (const auto& c : cases)
    {
        auto engine = makeEngine ({ c.type, c.frequency, c.q, c.slope, true, c.rate, 256 });
        EXPECT_EQ (engine->getLatencySamples(), latency);

        // This is 11,504 samples. The longest kernel ends at sample 5,504, so the rest checks that
        // nothing follows it.
        const int length = (int) std::ceil (6000.0 + 2.0 * latency);
        std::vector<double> left ((size_t) length, 0.0), right ((size_t) length, 0.0);
        left[0] = right[0] = 1.0;
        run (*engine, left, right, 256);

        const int h = engine->currentKernelLength;
        const int centre = (h - 1) / 2;
        ASSERT_EQ (h, CutV2::kernelLength (c.frequency, c.slope, c.rate));
        const auto* taps = engine->getTaps();

        // Exact equality is meant: mirrored taps must be the same number, not merely close.
        for (int i = 0; i < h; ++i)
            ASSERT_EQ (taps[i], taps[h - 1 - i]) << nameOf (c.type) << " tap " << i;

        // Taps beyond the current length must be zero, so nothing of a longer kernel can linger in
        // the array.
        for (int i = h; i < EqCutV2Core::maxKernelLength; ++i)
            ASSERT_EQ (taps[i], 0.0);

        // Unity gain where the filter passes: DC for the high cut, Nyquist for the low cut.
        double sum = 0.0, alternating = 0.0;

        for (int i = 0; i < h; ++i)
        {
            sum += taps[i];
            // Alternating signs give the response at Nyquist. They count from tap 0, so the sign
            // of the sum depends on whether the centre index is even or odd, and the check below
            // takes the absolute value.
            alternating += (i % 2 == 0 ? taps[i] : -taps[i]);
        }

        if (c.type == CutType::highCut)
            EXPECT_NEAR (sum, 1.0, 1e-12);
        else
            EXPECT_NEAR (std::abs (alternating), 1.0, 1e-12);

        // The impulse response is the kernel, its centre exactly at the reported latency:
        // a constant group delay of 2,752 samples.
        for (int n = 0; n < length; ++n)
        {
            // At n = 2752 this is the centre tap. For 321 taps the response starts at sample 2,592
            // and ends at 2,912, with silence on both sides.
            const int t = n - latency + centre;
            const double expected = t >= 0 && t < h ? taps[t] : 0.0;
            ASSERT_NEAR (left[(size_t) n], expected, 1e-12) << nameOf (c.type) << " " << c.frequency << " at " << n;
        }

        EXPECT_EQ (left, right);
    }
}

TEST (EqCutV2Core, LinearPhaseMagnitudeFollowsTheMinimumPhaseDesign)
{
    // Where the response is within 12 dB of the passband, the windowed kernel follows the
    // minimum-phase magnitude it was sampled from.
    struct Case { CutType type; double frequency; int slope; double toleranceDb; };

    for (const auto c : { Case { CutType::highCut, 4000.0, 3, 0.3 }, Case { CutType::highCut, 500.0, 8, 0.3 },
                          Case { CutType::lowCut, 200.0, 3, 0.3 },   Case { CutType::lowCut, 100.0, 5, 0.5 } })
    {
        auto engine = makeEngine ({ c.type, c.frequency, 1.0, c.slope, true });
        // No block is processed in this test, so the kernel is designed by a direct call before
        // its taps are read.
        engine->designKernel();
        const std::vector<double> kernel (engine->getTaps(), engine->getTaps() + engine->currentKernelLength);

        // Steps of a tenth give 25 points from 0.3 to about 2.96 times the cutoff.
        for (double ratio = 0.3; ratio < 3.0; ratio *= 1.1)
        {
            const double w = 2.0 * juce::MathConstants<double>::pi * c.frequency * ratio / 48000.0;
            const double designed = 20.0 * std::log10 (engine->magnitudeAt (w));

            if (designed < -12.0)
                continue;

            // The transform counts from tap 0, so the centre's delay sits in the phase; taking the
            // magnitude removes it.
            const double measured = 20.0 * std::log10 (std::abs (dft (kernel, w)));
            EXPECT_NEAR (measured, designed, c.toleranceDb) << nameOf (c.type) << " " << c.frequency << " at " << ratio;
        }
    }
}

TEST (EqCutV2Core, FftPathTakesOverExactlyFromTheDirectForm)
{
    // A long kernel plays in direct form while the convolver warms up, then from the
    // convolver: the output must not change at the hand-over, whatever the block size.
    for (const int block : { 7, 128, 4096 })
    {
        auto engine = makeEngine ({ CutType::lowCut, 20.0, 1.0, 8, true, 48000.0, block });
        const auto inLeft = noise (16384, 1), inRight = noise (16384, 2);
        auto left = inLeft, right = inRight;
        run (*engine, left, right, block);

        ASSERT_EQ (engine->currentKernelLength, 5505);
        EXPECT_EQ (engine->convolverWarmup, 0) << "the convolver took over";
        // The warm-up must cover a block and the whole reach of the kernel: at least 5,633 samples
        // for blocks of 128 and 9,601 for 4,096. Both fit in the 16,384 samples played, so the
        // hand-over falls inside the compared signal.
        EXPECT_GE (engine->warmUpSamplesFor (5505), block + latency + 2752 + 1);

        // The reference uses the engine's own taps, so this checks how they are played, not how
        // they were designed.
        const auto expectedLeft = convolve (inLeft, engine->getTaps(), engine->currentKernelLength);
        const auto expectedRight = convolve (inRight, engine->getTaps(), engine->currentKernelLength);
        EXPECT_LT (maxDifference (left, expectedLeft), 1e-9) << "block " << block;
        EXPECT_LT (maxDifference (right, expectedRight), 1e-9) << "block " << block;
    }
}

TEST (EqCutV2Core, NewKernelCrossFadesInTheFrequencyDomain)
{
    auto engine = makeEngine ({ CutType::lowCut, 20.0, 1.0, 8, true, 48000.0, 128 });
    const auto inLeft = noise (20480, 3), inRight = noise (20480, 4);
    auto left = inLeft, right = inRight;
    // One hundred whole blocks, enough for the convolver to have taken over before the kernel
    // changes.
    const int change = 12800;
    run (*engine, left, right, 128, 0, change);
    ASSERT_EQ (engine->convolverWarmup, 0);

    // Copied before the change, because getTaps is read again afterwards for the new kernel.
    const std::vector<double> oldTaps (engine->getTaps(), engine->getTaps() + engine->currentKernelLength);
    engine->setFrequency (25.0);
    run (*engine, left, right, 128, change, change + 128);
    // One block is 128 of the 960 fade samples, so the fade must still be running here.
    EXPECT_TRUE (engine->convolverFadeActive) << "the old kernel runs on in a snapshot of the convolver";
    run (*engine, left, right, 128, change + 128);

    const auto before = convolve (inLeft, oldTaps.data(), (int) oldTaps.size());
    // The new kernel is applied to the input from before the change too: it fades in with its full
    // history, not from silence.
    const auto after = convolve (inLeft, engine->getTaps(), engine->currentKernelLength);
    const int fade = 960;   // 20 ms at 48 kHz

    for (int n = change; n < (int) inLeft.size(); ++n)
    {
        const int k = n - change;
        // The weight is 0 on the first sample after the change, 0.5 at k = 480 and 1 from k = 960
        // on, so the change itself makes no step.
        const double weight = k < fade ? 1.0 - (double) (fade - k) / fade : 1.0;
        const auto i = (size_t) n;
        ASSERT_NEAR (left[i], before[i] + (after[i] - before[i]) * weight, 1e-9) << n;
    }

    EXPECT_LT (maxDifference (left, before, 0, (size_t) change), 1e-9);
    EXPECT_FALSE (engine->convolverFadeActive);
}

TEST (EqCutV2Core, LongerKernelWarmsUpBeforeTheConvolverPlaysIt)
{
    // Kernel A (1,601 taps) has just taken over in the convolver when kernel B (5,505 taps,
    // reading 1,952 samples further back) replaces it: B is cross-faded in from the
    // direct form until the convolver holds all the input B reads, with no step.
    auto engine = makeEngine ({ CutType::lowCut, 960.0, 1.0, 8, true, 48000.0, 128 });
    const auto input = noise (16384, 11);
    auto left = input, right = input;
    // Late enough for kernel A to play from the convolver, yet fewer samples than the 5,505 that
    // kernel B reads.
    const int change = 4992;
    run (*engine, left, right, 128, 0, change);
    ASSERT_EQ (engine->currentKernelLength, 1601);
    ASSERT_EQ (engine->convolverWarmup, 0);

    const std::vector<double> oldTaps (engine->getTaps(), engine->getTaps() + engine->currentKernelLength);
    engine->setFrequency (20.0);
    run (*engine, left, right, 128, change);
    ASSERT_EQ (engine->currentKernelLength, 5505);
    // The remaining 11,392 samples must be enough for the convolver to warm up again and take B
    // over from the direct form.
    EXPECT_EQ (engine->convolverWarmup, 0);

    const auto before = convolve (input, oldTaps.data(), (int) oldTaps.size());
    const auto after = convolve (input, engine->getTaps(), engine->currentKernelLength);
    const int fade = 960;

    for (int n = 0; n < (int) input.size(); ++n)
    {
        const int k = n - change;
        // The zero weight before the change puts kernel A, its own hand-over included, under the
        // same check.
        const double weight = k < 0 ? 0.0 : (k < fade ? 1.0 - (double) (fade - k) / fade : 1.0);
        const auto i = (size_t) n;
        ASSERT_NEAR (left[i], before[i] + (after[i] - before[i]) * weight, 1e-9) << n;
    }
}

TEST (EqCutV2Core, PhaseModeChangesCrossFadeOverSixtyMilliseconds)
{
    const Settings settings { CutType::highCut, 4000.0, 1.0, 3 };
    auto engine = makeEngine (settings);
    auto minimumOnly = makeEngine (settings);
    auto linearOnly = makeEngine ({ CutType::highCut, 4000.0, 1.0, 3, true });

    const auto input = noise (12000, 5);
    auto left = input, right = input, minLeft = input, minRight = input, linLeft = input, linRight = input;
    // 2,880 samples are 60 ms at 48 kHz. The change at 3,000 is no multiple of 128, so the run
    // before it ends in a short block of 56.
    const int change = 3000, fade = 2880;

    run (*engine, left, right, 128, 0, change);
    switchLinearPhaseOn (*engine);
    EXPECT_EQ (engine->getLatencySamples(), latency) << "reported at once";
    run (*engine, left, right, 128, change);
    run (*minimumOnly, minLeft, minRight, 128);
    run (*linearOnly, linLeft, linRight, 128);

    for (int n = 0; n < (int) input.size(); ++n)
    {
        const auto i = (size_t) n;
        const int k = n - change;
        const double weight = k < 0 ? 0.0 : (k < fade ? 1.0 - (double) (fade - k) / fade : 1.0);
        // The linear reference had its history from the start, so the match also requires the
        // switched engine to have kept its past input.
        ASSERT_NEAR (left[i], minLeft[i] + (linLeft[i] - minLeft[i]) * weight, 1e-12) << n;
    }

    EXPECT_EQ (engine->activeMode, 1.0);
    EXPECT_EQ (engine->modeFadeRemaining, 0);

    // Switching back and forth again within the fade returns to the mode still heard at once.
    auto quick = makeEngine (settings);
    left = input;
    right = input;
    run (*quick, left, right, 128, 0, change);
    switchLinearPhaseOn (*quick);
    // Only 256 of the 2,880 fade samples have played, a weight of about 0.09, so minimum phase
    // still counts as the mode heard.
    run (*quick, left, right, 128, change, change + 256);
    quick->setLinearPhase (0.0);
    EXPECT_EQ (quick->modeFadeRemaining, 0);
    EXPECT_EQ (quick->getLatencySamples(), 0);
    run (*quick, left, right, 128, change + 256);
    // Equality from the very next sample requires the minimum-phase filter to have kept running,
    // with its state intact, during the broken-off fade.
    EXPECT_LT (maxDifference (left, minLeft, (size_t) change + 256), 1e-12);
}

TEST (EqCutV2Core, SettingChangesAreSmooth)
{
    // A 500 Hz tone in the transition band, through settings changed every 1,024 samples
    // (each change fades in over 20 ms): the output stays as smooth as the tone, its
    // curvature within the largest gain the settings reach (about 2.2), in either phase
    // mode. A click of 0.01 would be four times over the bound.
    for (const bool linear : { false, true })
        for (const auto type : { CutType::highCut, CutType::lowCut })
        {
            const bool high = type == CutType::highCut;
            auto engine = makeEngine ({ type, high ? 2000.0 : 100.0, 1.0, 3, linear });
            const auto input = sine (96000, 500.0, 48000.0);
            auto left = input, right = input;
            // The start of the tone and, in linear phase, the delay must be over before the first
            // change.
            const int settle = linear ? 8192 : 2048;
            run (*engine, left, right, 128, 0, settle);

            for (int offset = settle, step = 0; offset < 96000; offset += 1024, ++step)
            {
                // The cutoff moves towards the tone, from 2,000 down to 830 Hz or from 100 up to
                // 412 Hz; then the slope jumps to the steepest and Q climbs to 3.03. A step lasts
                // 1,024 samples and a fade 960, so each fade ends before the next change.
                if (step < 40)
                    engine->setFrequency (high ? 2000.0 - 30.0 * step : 100.0 + 8.0 * step);
                else if (step == 45)
                    engine->setSlopeIndex (8.0);
                else if (step > 50 && step < 80)
                    engine->setQ (1.0 + 0.07 * (step - 50));

                run (*engine, left, right, 128, offset, std::min (offset + 1024, 96000));
            }

            const double toneCurvature = maxCurvature (input);
            // The tone's curvature is about 0.5 × 0.0654² = 0.0021, which puts the bound near
            // 0.0054.
            EXPECT_LT (maxCurvature (left, (size_t) settle + (linear ? latency : 0)), 2.5 * toneCurvature)
                << nameOf (type) << (linear ? ", linear phase" : ", minimum phase");
        }
}

TEST (EqCutV2Core, SecondChangeRestartsTheCoefficientFadeFromTheFirst)
{
    auto engine = makeEngine ({ CutType::highCut, 1000.0 });
    auto left = noise (512, 6), right = left;
    run (*engine, left, right, 128, 0, 128);

    engine->setFrequency (2000.0);
    run (*engine, left, right, 128, 128, 256);
    // After one block 832 samples of the first fade remain, so the next change arrives in the
    // middle of it.
    EXPECT_EQ (engine->filterFadeRemaining, 960 - 128);

    engine->setFrequency (3000.0);
    // The same settings through the same design function give the same numbers, hence the exact
    // comparisons. The new fade starts from the full 2,000 Hz design, not from the mix heard at
    // that moment, and runs its whole 960 samples.
    const auto first = CutV2::designFilterSet ({ CutType::highCut, 2000.0, 1.0, 3, 48000.0 });
    EXPECT_EQ (engine->previousSections.biquads[0].b0, first.biquads[0].b0);
    EXPECT_EQ (engine->previousSections.biquads[1].a1, first.biquads[1].a1);
    EXPECT_EQ (engine->filterFadeRemaining, 960);
    EXPECT_EQ (engine->filterFadeLength, 960);
}

TEST (EqCutV2Core, NonFiniteInputDoesNotSilenceTheFilter)
{
    for (const bool linear : { false, true })
    {
        auto engine = makeEngine ({ CutType::lowCut, 100.0, 4.0, 5, linear });
        const auto input = sine (48000, 1000.0, 48000.0);
        auto left = input, right = input;
        // The two bad samples fall in the same block but in different channels, one NaN and one
        // infinite.
        left[5000] = std::numeric_limits<double>::quiet_NaN();
        right[5001] = std::numeric_limits<double>::infinity();
        run (*engine, left, right, 128);

        // The output must be finite throughout, at the bad samples themselves as well as after
        // them.
        for (size_t i = 0; i < left.size(); ++i)
            ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << i << (linear ? " linear" : " minimum");

        // Well after the bad samples have left the history, the tone passes again.
        const double peak = *std::max_element (left.begin() + 30000, left.end());
        // The longest kernel reads 5,504 samples back, so the bad input is out of reach by sample
        // 10,505, long before 30,000. At 48 samples per cycle the tone is sampled close enough to
        // its crest for the 0.01 tolerance.
        EXPECT_NEAR (peak, 0.5, 0.01) << (linear ? "linear phase" : "minimum phase");
    }
}

TEST (EqCutV2Core, RunsStablyFrom8To192Kilohertz)
{
    for (const double rate : { 8000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        for (const bool linear : { false, true })
            for (const auto type : { CutType::highCut, CutType::lowCut })
            {
                // Extreme settings: 20 Hz or 20 kHz, the steepest slope, the highest Q.
                const double frequency = type == CutType::lowCut ? 20.0 : 20000.0;
                // At 8 kHz the high cut's 20 kHz lies far above Nyquist, so the engine also has to
                // cope with a cutoff its rate cannot carry.
                auto engine = makeEngine ({ type, frequency, 10.0, 8, linear, rate, 512 });
                const int length = (int) (rate / 4) + 8192;   // well past the linear-phase delay
                auto left = noise (length, 7, 1.0), right = noise (length, 8, 1.0);
                run (*engine, left, right, 512);

                double peak = 0.0;

                for (size_t i = 0; i < left.size(); ++i)
                {
                    ASSERT_TRUE (std::isfinite (left[i])) << rate;
                    peak = std::max (peak, std::abs (left[i]));
                }

                // Leaves room for the resonance of Q 10 on full-scale noise; an unstable filter
                // would grow past it.
                EXPECT_LT (peak, 20.0) << nameOf (type) << " at " << rate << (linear ? ", linear" : "");

                // A tone well inside the passband keeps its level.
                const double tone = type == CutType::lowCut ? 0.2 * rate : 100.0;
                auto passEngine = makeEngine ({ type, type == CutType::lowCut ? 20.0 : 0.4 * rate, 1.0, 3, linear, rate, 512 });
                // The limit makes the low cut's tone 1 kHz at every rate listed, since 0.2 × 8,000
                // is already 1,600; the high cut gets 100 Hz.
                auto toneLeft = sine (length, std::min (tone, 1000.0), rate), toneRight = toneLeft;
                run (*passEngine, toneLeft, toneRight, 512);
                // Only the second half counts. At 8 kHz it starts at sample 5,096, past the 2,752
                // samples of delay.
                const double level = *std::max_element (toneLeft.begin() + length / 2, toneLeft.end());
                EXPECT_NEAR (level, 0.5, 0.01) << nameOf (type) << " at " << rate << (linear ? ", linear" : "");
            }
}

TEST (EqCutV2Core, ASwitchToLinearPhasePlaysAsIfTheHistoryHadBeenThereAllAlong)
{
    // Until its linear-phase buffers arrive an engine keeps only the frames their history
    // will read; the history takes them on arrival. From there on, the output is the very
    // output of an engine that had its buffers, and wrote their history, from the start:
    // the fade, the direct form and the FFT path of a long kernel, sample for sample.
    // Switched on before the kept frames have wrapped round, and after.
    for (const auto type : { CutType::highCut, CutType::lowCut })
    {
        // Neither change is a multiple of 128, so the blocks after it start off the grid of those
        // before.
        for (const int change : { 2000, 9001 })
        {
            const Settings settings { type, 60.0, 0.9, 5 };
            auto late = makeEngine (settings);
            auto early = makeEngine (settings);
            auto made = EqCutV2Core::makeBuffers();
            ASSERT_TRUE (early->adoptBuffers (made));
            ASSERT_FALSE (late->hasBuffers());

            const auto inLeft = noise (24000, 13), inRight = noise (24000, 14);
            auto lateLeft = inLeft, lateRight = inRight, earlyLeft = inLeft, earlyRight = inRight;

            run (*late, lateLeft, lateRight, 128, 0, change);
            run (*early, earlyLeft, earlyRight, 128, 0, change);
            switchLinearPhaseOn (*late);
            // The early engine goes through the same call although it already holds buffers, so
            // both get the same sequence from here on.
            switchLinearPhaseOn (*early);
            run (*late, lateLeft, lateRight, 128, change);
            run (*early, earlyLeft, earlyRight, 128, change);

            EXPECT_EQ (late->activeMode, 1.0);
            EXPECT_EQ (late->convolverWarmup, 0) << "the FFT path plays by the end";
            // Compared bit for bit; the largest difference is worked out for the message alone.
            EXPECT_TRUE (lateLeft == earlyLeft && lateRight == earlyRight)
                << nameOf (type) << ", switched on at " << change << ": differs by "
                << std::max (maxDifference (lateLeft, earlyLeft), maxDifference (lateRight, earlyRight));
        }
    }
}

TEST (EqCutV2Core, MissingRightChannelPlaysTheLeftInDirectForm)
{
    auto engine = makeEngine ({ CutType::lowCut, 20.0, 1.0, 8, true, 48000.0, 128 });
    const auto inLeft = noise (24576, 9), inRight = noise (24576, 10);
    auto left = inLeft, right = inRight;
    const int gap = 12800;

    run (*engine, left, right, 128, 0, gap);
    ASSERT_EQ (engine->convolverWarmup, 0);

    double* channels[] { left.data() + gap, nullptr };
    // The engine is still told there are two channels, and has to notice the null pointer itself.
    engine->process (channels, 2, 128);
    EXPECT_GT (engine->convolverWarmup, 0) << "the convolver missed a block and warms up again";

    run (*engine, left, right, 128, gap + 128);
    EXPECT_EQ (engine->convolverWarmup, 0);

    // The left channel is exact throughout; the right was left alone in the gap and reads
    // it as silence afterwards.
    auto heardRight = inRight;
    // The reference hears silence where the right channel was missing, as the engine's history
    // should.
    std::fill (heardRight.begin() + gap, heardRight.begin() + gap + 128, 0.0);
    const auto expectedLeft = convolve (inLeft, engine->getTaps(), engine->currentKernelLength);
    const auto expectedRight = convolve (heardRight, engine->getTaps(), engine->currentKernelLength);

    EXPECT_LT (maxDifference (left, expectedLeft), 1e-9);
    EXPECT_LT (maxDifference (right, expectedRight, 0, (size_t) gap), 1e-9);
    // Processing is in place, so a channel left alone still holds its input.
    EXPECT_EQ (std::vector<double> (right.begin() + gap, right.begin() + gap + 128),
               std::vector<double> (inRight.begin() + gap, inRight.begin() + gap + 128));
    // Starts after the gap, where the right channel's buffer holds untouched input instead of
    // filtered output.
    EXPECT_LT (maxDifference (right, expectedRight, (size_t) gap + 128), 1e-9);
}
}
