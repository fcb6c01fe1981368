#include "BandTestSupport.h"

#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace
{
using namespace BandTest;

template <typename Traits>
class BandEngineTest : public ::testing::Test
{
protected:
    using Core = typename Traits::Core;

    static std::unique_ptr<Core> make (const Settings& s) { return makeEngine<Traits> (s); }

    static std::string describe (const Settings& s)
    {
        return std::string (Traits::name) + " " + std::to_string (s.frequency) + " Hz, " + std::to_string (s.gainDb)
             + " dB, Q " + std::to_string (s.q) + ", slope " + std::to_string (s.slope) + ", " + std::to_string (s.rate) + " Hz";
    }
};

using Engines = ::testing::Types<Shelf, Peak>;
TYPED_TEST_SUITE (BandEngineTest, Engines);

//==============================================================================
TYPED_TEST (BandEngineTest, MinimumPhaseOutputHasTheDesignedResponse)
{
    const Settings cases[]
    {
        { 1000.0, 12.0, 1.0, 1 },   { 4000.0, -9.0, 1.0, 0 },   { 200.0, 6.0, 3.0, 3 },
        { 2000.0, 18.0, 0.5, 5 },   { 500.0, -24.0, 4.0, 8 },   { 10000.0, 6.0, 1.0, 7 },
        { 700.0, 3.0, 0.2, 2, false, 44100.0 },                 { 15000.0, -12.0, 2.0, 6, false, 96000.0 },
    };

    for (const auto& c : cases)
    {
        auto engine = this->make (c);
        std::vector<double> left (32768, 0.0), right (32768, 0.0);
        left[0] = right[0] = 1.0;
        run (*engine, left, right, 100);

        for (const double ratio : { 0.05, 0.5, 0.9, 1.0, 1.2, 2.0, 8.0 })
        {
            const double w = std::min (2.0 * pi * c.frequency * ratio / c.rate, 0.99 * pi);
            const auto expected = TypeParam::response (engine->currentSections, w);
            const auto measured = dft (left, w);

            // Magnitude and phase of the impulse response are the design's.
            EXPECT_LT (std::abs (measured - expected), 1e-6 * std::abs (expected)) << this->describe (c) << " at " << ratio;
            EXPECT_NEAR (engine->magnitudeAt (w), std::abs (expected), 1e-9 * std::abs (expected));
        }

        EXPECT_EQ (left, right);
        EXPECT_EQ (engine->getLatencySamples(), 0);
    }
}

TYPED_TEST (BandEngineTest, LinearPhaseKernelIsSymmetricAndDelaysByTheLatency)
{
    const Settings cases[]
    {
        { 4000.0, 12.0, 1.0, 1, true, 48000.0 },     // the shortest kernels: direct form
        { 1000.0, -12.0, 1.0, 1, true, 44100.0 },
        { 150.0, 6.0, 1.0, 3, true, 96000.0 },       // long: FFT path
        { 300.0, 9.0, 5.0, 8, true, 192000.0 },
        { 333.0, 6.0, 1.0, 8, true, 48000.0 },
        { 2000.0, -18.0, 3.0, 4, true, 88200.0 },
    };

    for (const auto& c : cases)
    {
        auto engine = this->make (c);
        EXPECT_EQ (engine->getLatencySamples(), latency);

        const int length = 6000 + 2 * latency;
        std::vector<double> left ((size_t) length, 0.0), right ((size_t) length, 0.0);
        left[0] = right[0] = 1.0;
        run (*engine, left, right, 256);

        const int h = engine->currentKernelLength;
        const int centre = (h - 1) / 2;
        ASSERT_EQ (h, TypeParam::expectedLength (c)) << this->describe (c);
        const auto* taps = engine->getTaps();

        for (int i = 0; i < h; ++i)
            ASSERT_EQ (taps[i], taps[h - 1 - i]) << this->describe (c) << " tap " << i;

        for (int i = h; i < EqLinearPhasePartitionedFir::maxKernelLength; ++i)
            ASSERT_EQ (taps[i], 0.0);

        EXPECT_NEAR (TypeParam::normalisedGain (taps, h), 1.0, 1e-12) << this->describe (c);

        // The impulse response is the kernel, its centre exactly at the reported latency:
        // a constant group delay of 2,752 samples, in direct form and from the convolver.
        for (int n = 0; n < length; ++n)
        {
            const int t = n - latency + centre;
            const double expected = t >= 0 && t < h ? taps[t] : 0.0;
            ASSERT_NEAR (left[(size_t) n], expected, 1e-12) << this->describe (c) << " at " << n;
        }

        EXPECT_EQ (left, right);
    }
}

TYPED_TEST (BandEngineTest, LinearPhaseMagnitudeFollowsTheMinimumPhaseDesign)
{
    // Where the kernel resolves the filter, the windowed kernel has the minimum-phase
    // magnitude it was sampled from; the window smooths the top of a bell a little.
    struct Case { Settings settings; double toleranceDb; };

    const Case cases[]
    {
        { { 1000.0, 12.0, 1.0, 1, true }, 0.35 },
        { { 4000.0, -12.0, 1.0, 1, true }, 0.35 },
        { { 300.0, 9.0, 2.0, 3, true }, 0.6 },
        { { 2000.0, 12.0, 0.7, 2, true, 96000.0 }, 0.25 },
        { { 200.0, 12.0, 2.0, 6, true }, 0.6 },
    };

    for (const auto& c : cases)
    {
        auto engine = this->make (c.settings);
        engine->designKernel();
        const std::vector<double> kernel (engine->getTaps(), engine->getTaps() + engine->currentKernelLength);

        for (double ratio = 0.1; ratio < 10.0; ratio *= 1.15)
        {
            const double w = 2.0 * pi * c.settings.frequency * ratio / c.settings.rate;

            if (w >= pi)
                break;

            const double designed = 20.0 * std::log10 (engine->magnitudeAt (w));
            const double measured = 20.0 * std::log10 (std::abs (dft (kernel, w)));
            EXPECT_NEAR (measured, designed, c.toleranceDb) << this->describe (c.settings) << " at " << ratio;
        }
    }
}

TYPED_TEST (BandEngineTest, ZeroGainPassesTheInputOrDelaysItExactly)
{
    const auto input = noise (12000, 11);

    // Minimum phase: sample for sample.
    auto engine = this->make ({ 700.0, 0.0, 1.0 });
    auto left = input, right = input;
    run (*engine, left, right, 128);
    EXPECT_EQ (left, input);

    // Linear phase: the kernel is a unit impulse at its centre (whatever its length), a pure
    // delay of 2,752 samples, in direct form and in the FFT path.
    for (const double frequency : { 1000.0, 30.0 })
    {
        auto linear = this->make ({ frequency, 0.0, 1.0, 1, true });
        left = input;
        right = input;
        run (*linear, left, right, 128);

        const int h = linear->currentKernelLength;
        EXPECT_EQ (h, TypeParam::expectedLength ({ frequency, 0.0, 1.0, 1, true }));
        EXPECT_EQ (linear->getTaps()[(h - 1) / 2], 1.0);

        for (int n = 0; n < (int) input.size(); ++n)
            ASSERT_NEAR (left[(size_t) n], n >= latency ? input[(size_t) (n - latency)] : 0.0, 1e-12) << frequency << " at " << n;
    }
}

//==============================================================================
TYPED_TEST (BandEngineTest, FftPathTakesOverExactlyFromTheDirectForm)
{
    // A long kernel plays in direct form while the convolver warms up, then from the
    // convolver: the output must not change at the hand-over, whatever the block size. The
    // convolver must have seen all the input the kernel's outer taps read.
    for (const int block : { 7, 128, 4096 })
    {
        auto engine = this->make (TypeParam::longKernel (block));
        const int h = engine->currentKernelLength;
        EXPECT_GE (engine->warmUpSamplesFor (h), block + latency + (h - 1) / 2 + 1);

        const auto inLeft = noise (16384, 1), inRight = noise (16384, 2);
        auto left = inLeft, right = inRight;
        run (*engine, left, right, block);

        ASSERT_GT (engine->currentKernelLength, EqShelfV2Core::longestDirectKernel);
        EXPECT_EQ (engine->convolverWarmup, 0) << "the convolver took over";

        const auto expectedLeft = convolve (inLeft, engine->getTaps(), engine->currentKernelLength);
        const auto expectedRight = convolve (inRight, engine->getTaps(), engine->currentKernelLength);
        EXPECT_LT (maxDifference (left, expectedLeft), 1e-9) << "block " << block;
        EXPECT_LT (maxDifference (right, expectedRight), 1e-9) << "block " << block;
    }
}

TYPED_TEST (BandEngineTest, NewKernelCrossFadesInTheFrequencyDomain)
{
    auto engine = this->make (TypeParam::longKernel());
    const auto inLeft = noise (20480, 3), inRight = noise (20480, 4);
    auto left = inLeft, right = inRight;
    const int change = 12800;
    run (*engine, left, right, 128, 0, change);
    ASSERT_EQ (engine->convolverWarmup, 0);

    const std::vector<double> oldTaps (engine->getTaps(), engine->getTaps() + engine->currentKernelLength);
    engine->setFrequency (TypeParam::otherLongKernel().frequency);
    run (*engine, left, right, 128, change, change + 128);
    EXPECT_TRUE (engine->convolverFadeActive) << "the old kernel runs on in a snapshot of the convolver";
    run (*engine, left, right, 128, change + 128);

    const auto before = convolve (inLeft, oldTaps.data(), (int) oldTaps.size());
    const auto after = convolve (inLeft, engine->getTaps(), engine->currentKernelLength);
    EXPECT_LT (maxDifference (left, crossFade (before, after, change, 960)), 1e-9) << "a 20 ms fade at 48 kHz";
    EXPECT_FALSE (engine->convolverFadeActive);
    EXPECT_EQ (engine->kernelFadeRemaining, 0);
}

TYPED_TEST (BandEngineTest, PhaseModeChangesCrossFadeOverSixtyMilliseconds)
{
    const Settings settings { 2000.0, 9.0, 1.0, 3 };
    auto engine = this->make (settings);
    auto minimumOnly = this->make (settings);
    auto linearSettings = settings;
    linearSettings.linear = true;
    auto linearOnly = this->make (linearSettings);

    const auto input = noise (12000, 5);
    auto left = input, right = input, minLeft = input, minRight = input, linLeft = input, linRight = input;
    const int change = 3000;

    run (*engine, left, right, 128, 0, change);
    switchLinearPhaseOn (*engine);
    EXPECT_EQ (engine->getLatencySamples(), latency) << "reported at once";
    run (*engine, left, right, 128, change);
    run (*minimumOnly, minLeft, minRight, 128);
    run (*linearOnly, linLeft, linRight, 128);

    // 2,880 samples at 48 kHz; the first faded frame is all minimum phase.
    EXPECT_LT (maxDifference (left, crossFade (minLeft, linLeft, change, 2880)), 1e-12);
    EXPECT_EQ (engine->activeMode, 1.0);
    EXPECT_EQ (engine->modeFadeRemaining, 0);

    // Back to minimum phase: latency until the fade has ended.
    const int back = 9000;
    auto fadeBack = this->make (settings);
    left = input;
    right = input;
    run (*fadeBack, left, right, 128, 0, change);
    switchLinearPhaseOn (*fadeBack);
    run (*fadeBack, left, right, 128, change, back);
    fadeBack->setLinearPhase (0.0);
    EXPECT_EQ (fadeBack->getLatencySamples(), latency);
    run (*fadeBack, left, right, 128, back, back + 2816);
    EXPECT_EQ (fadeBack->getLatencySamples(), latency);
    run (*fadeBack, left, right, 128, back + 2816);
    EXPECT_EQ (fadeBack->getLatencySamples(), 0);
    EXPECT_LT (maxDifference (left, crossFade (linLeft, minLeft, back, 2880), (size_t) back), 1e-12);

    // Switching back and forth within the fade returns to the mode still heard at once.
    auto quick = this->make (settings);
    left = input;
    right = input;
    run (*quick, left, right, 128, 0, change);
    switchLinearPhaseOn (*quick);
    run (*quick, left, right, 128, change, change + 256);
    quick->setLinearPhase (0.0);
    EXPECT_EQ (quick->modeFadeRemaining, 0);
    EXPECT_EQ (quick->getLatencySamples(), 0);
    run (*quick, left, right, 128, change + 256);
    EXPECT_LT (maxDifference (left, minLeft, (size_t) change + 256), 1e-12);
}

TYPED_TEST (BandEngineTest, ASwitchToLinearPhaseWaitsForItsBuffersPlayingMinimumPhase)
{
    // Prepared with linear phase off, an engine holds no linear-phase buffers. Switched on,
    // it reports the latency at once and goes on in minimum phase until they arrive, then
    // fades over from the block they arrive at, as a switch with them there would.
    const Settings settings { 2000.0, 9.0, 1.0, 3 };
    auto engine = this->make (settings);
    ASSERT_FALSE (engine->hasBuffers());

    auto minimumOnly = this->make (settings);
    auto linearSettings = settings;
    linearSettings.linear = true;
    auto linearOnly = this->make (linearSettings);
    EXPECT_TRUE (linearOnly->hasBuffers());

    const auto input = noise (16000, 7);
    auto left = input, right = input, minLeft = input, minRight = input, linLeft = input, linRight = input;
    const int change = 3000, arrival = 4280;

    run (*engine, left, right, 128, 0, change);

    QeltaTest::expectRealtimeSafe ([&]
    {
        engine->setLinearPhase (1.0);
        EXPECT_EQ (engine->getLatencySamples(), latency) << "reported at once";
        run (*engine, left, right, 128, change, arrival);
    }, "switching on without the buffers");

    EXPECT_EQ (engine->activeMode, 0.0);
    EXPECT_EQ (engine->modeFadeRemaining, 0);
    EXPECT_EQ (engine->getLatencySamples(), latency);

    auto made = TypeParam::Core::makeBuffers();

    QeltaTest::expectRealtimeSafe ([&]
    {
        EXPECT_TRUE (engine->adoptBuffers (made));
        run (*engine, left, right, 128, arrival);
    }, "taking the buffers and fading over");

    EXPECT_EQ (made, nullptr);
    run (*minimumOnly, minLeft, minRight, 128);
    run (*linearOnly, linLeft, linRight, 128);

    EXPECT_LT (maxDifference (left, crossFade (minLeft, linLeft, arrival, 2880)), 1e-12);
    EXPECT_EQ (engine->activeMode, 1.0);

    // Switched off before they arrive: the wait ends, and latency with it.
    auto offAgain = this->make (settings);
    offAgain->setLinearPhase (1.0);
    offAgain->setLinearPhase (0.0);
    EXPECT_EQ (offAgain->getLatencySamples(), 0);
    auto late = TypeParam::Core::makeBuffers();
    offAgain->adoptBuffers (late);
    EXPECT_EQ (offAgain->activeMode, 0.0);
    EXPECT_EQ (offAgain->modeFadeRemaining, 0);
}

TYPED_TEST (BandEngineTest, SettingChangesAreSmooth)
{
    // A tone near the band, through settings changed every 1,024 samples (each change fades
    // in over 20 ms, and in linear phase each new kernel as well): the output stays as
    // smooth as the tone at the largest gain the settings give it. A step from one setting
    // to the next would show as a jump several times that size.
    const double tone = 700.0, w = 2.0 * pi * tone / 48000.0;

    for (const bool linear : { false, true })
    {
        auto engine = this->make ({ 1000.0, 0.0, 1.0, 1, linear });
        const auto input = sine (96000, tone, 48000.0);
        auto left = input, right = input;
        const int settle = linear ? 8192 : 2048;
        run (*engine, left, right, 128, 0, settle);
        double largestGain = 1.0;

        for (int offset = settle, step = 0; offset < 96000; offset += 1024, ++step)
        {
            if (step < 30)
                engine->setGainDb (0.2 * step);
            else if (step < 50)
                engine->setFrequency (1000.0 - 20.0 * (step - 30));
            else if (step < 70)
                engine->setQ (1.0 + 0.1 * (step - 50));
            else if (step == 75)
                engine->setSlopeIndex (4.0);

            run (*engine, left, right, 128, offset, std::min (offset + 1024, 96000));
            largestGain = std::max (largestGain, engine->magnitudeAt (w));
        }

        const double toneCurvature = maxCurvature (input);
        EXPECT_LT (maxCurvature (left, (size_t) settle + (linear ? latency : 0)), 1.15 * largestGain * toneCurvature)
            << (linear ? "linear phase" : "minimum phase");
    }

    // A knob dragged fast: a change every 256 samples, so each fade starts from the one
    // before it, half-way.
    for (const bool linear : { false, true })
    {
        auto engine = this->make ({ 1000.0, 0.0, 1.0, 1, linear });
        const auto input = sine (48000, tone, 48000.0);
        auto left = input, right = input;
        const int settle = linear ? 8192 : 2048;
        run (*engine, left, right, 128, 0, settle);
        double largestGain = 1.0;

        for (int offset = settle, step = 0; offset < 48000; offset += 256, ++step)
        {
            engine->setGainDb (std::min (0.25 * step, 9.0));
            engine->setFrequency (1000.0 - 3.0 * step);
            run (*engine, left, right, 128, offset, std::min (offset + 256, 48000));
            largestGain = std::max (largestGain, engine->magnitudeAt (w));
        }

        EXPECT_LT (maxCurvature (left, (size_t) settle + (linear ? latency : 0)), 1.15 * largestGain * maxCurvature (input))
            << (linear ? "linear phase, " : "minimum phase, ") << "dragged";
    }
}

TYPED_TEST (BandEngineTest, ChangeDuringAFadeWaitsForItToEnd)
{
    const auto sameResponse = [] (const auto& a, const auto& b)
    {
        for (const double w : { 0.01, 0.1, 0.5, 2.0 })
            if (TypeParam::response (a, w) != TypeParam::response (b, w))
                return false;

        return true;
    };

    auto engine = this->make ({ 1000.0, 6.0 });
    auto left = noise (2048, 6), right = left;
    run (*engine, left, right, 128, 0, 128);

    // Changes made before the next block join one fade.
    engine->setGainDb (9.0);
    engine->setFrequency (1200.0);
    run (*engine, left, right, 128, 128, 256);
    EXPECT_EQ (engine->filterFadeRemaining, 960 - 128);
    auto first = this->make ({ 1200.0, 9.0 });
    auto original = this->make ({ 1000.0, 6.0 });
    EXPECT_TRUE (sameResponse (engine->currentSections, first->currentSections));
    EXPECT_TRUE (sameResponse (engine->previousSections, original->currentSections));

    // A change during the fade waits for it: the fade runs on undisturbed ...
    engine->setGainDb (12.0);
    EXPECT_TRUE (engine->filterChangePending);
    run (*engine, left, right, 128, 256, 256 + 768);
    EXPECT_EQ (engine->filterFadeRemaining, 960 - 128 - 768);
    EXPECT_TRUE (sameResponse (engine->currentSections, first->currentSections));

    // ... then the next fades in from the cascade the first brought in.
    run (*engine, left, right, 128, 256 + 768, 256 + 896);
    auto second = this->make ({ 1200.0, 12.0 });
    EXPECT_FALSE (engine->filterChangePending);
    EXPECT_EQ (engine->filterFadeLength, 960);
    EXPECT_EQ (engine->filterFadeRemaining, 960 - 64);
    EXPECT_TRUE (sameResponse (engine->previousSections, first->currentSections));
    EXPECT_TRUE (sameResponse (engine->currentSections, second->currentSections));

    // The same value again changes nothing.
    EXPECT_FALSE (engine->setGainDb (12.0));
    EXPECT_FALSE (engine->filterChangePending);
}

TYPED_TEST (BandEngineTest, NonFiniteInputDoesNotSilenceTheFilter)
{
    for (const bool linear : { false, true })
    {
        auto engine = this->make ({ 1000.0, 6.0, 4.0, 5, linear });
        const auto input = sine (48000, 1000.0, 48000.0);
        auto left = input, right = input;
        left[5000] = std::numeric_limits<double>::quiet_NaN();
        right[5001] = std::numeric_limits<double>::infinity();
        run (*engine, left, right, 128);

        for (size_t i = 0; i < left.size(); ++i)
            ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << i << (linear ? " linear" : " minimum");

        // Well after the bad samples have left the history, the tone passes again.
        const double w = 2.0 * pi * 1000.0 / 48000.0;
        const auto kernel = [&] { return std::vector<double> (engine->getTaps(), engine->getTaps() + engine->currentKernelLength); };
        const double expected = 0.5 * (linear ? std::abs (dft (kernel(), w)) : engine->magnitudeAt (w));
        const double peak = *std::max_element (left.begin() + 30000, left.end());
        EXPECT_NEAR (peak, expected, 0.02 * expected) << (linear ? "linear phase" : "minimum phase");
    }
}

TYPED_TEST (BandEngineTest, RunsStablyFrom44To192Kilohertz)
{
    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        for (const bool linear : { false, true })
        {
            // Extreme settings: the lowest and the highest frequency, the largest boost, the
            // steepest slope and the highest Q.
            for (const double frequency : { 20.0, 20000.0 })
            {
                const Settings s { frequency, 24.0, 10.0, 8, linear, rate, 512 };
                auto engine = this->make (s);
                // Stable designs (a cascade of eight resonances this sharp may ring for
                // seconds), finite output.
                EXPECT_TRUE (isStable (engine->currentSections)) << this->describe (s);
                auto left = noise (16384, 7, 0.1), right = noise (16384, 8, 0.1);
                run (*engine, left, right, 512);

                for (size_t i = 0; i < left.size(); ++i)
                    ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << this->describe (s) << " at " << i;

                if (linear)
                    EXPECT_EQ (engine->currentKernelLength, TypeParam::expectedLength (s)) << this->describe (s);
            }

            // A tone far from the band keeps its level.
            const Settings s { 2000.0, 12.0, 1.0, 3, linear, rate, 512 };
            auto engine = this->make (s);
            const int length = 16384;
            const double tone = 200.0;
            auto left = sine (length, tone, rate), right = left;
            run (*engine, left, right, 512);
            const double expected = 0.5 * engine->magnitudeAt (2.0 * pi * tone / rate);
            const double level = *std::max_element (left.begin() + length / 2, left.end());
            EXPECT_NEAR (level, expected, 0.01 * expected) << this->describe (s);
        }
}

TYPED_TEST (BandEngineTest, MissingRightChannelPlaysTheLeftInDirectForm)
{
    // A new kernel is cross-fading in the frequency domain when a block comes without its
    // right channel: the convolver and its snapshot miss that block, so the convolver warms
    // up again and the fade goes on in direct form. The left channel stays exact.
    auto engine = this->make (TypeParam::longKernel());
    const auto inLeft = noise (24576, 9), inRight = noise (24576, 10);
    auto left = inLeft, right = inRight;
    const int change = 12800, gap = change + 256;

    run (*engine, left, right, 128, 0, change);
    ASSERT_EQ (engine->convolverWarmup, 0);
    const std::vector<double> oldTaps (engine->getTaps(), engine->getTaps() + engine->currentKernelLength);

    engine->setFrequency (TypeParam::otherLongKernel().frequency);
    run (*engine, left, right, 128, change, gap);
    ASSERT_TRUE (engine->convolverFadeActive);

    double* channels[] { left.data() + gap, nullptr };
    engine->process (channels, 2, 128);
    EXPECT_FALSE (engine->convolverFadeActive);
    EXPECT_GT (engine->convolverWarmup, 0) << "the convolver missed a block and warms up again";

    run (*engine, left, right, 128, gap + 128);
    EXPECT_EQ (engine->convolverWarmup, 0);

    const auto before = convolve (inLeft, oldTaps.data(), (int) oldTaps.size());
    const auto after = convolve (inLeft, engine->getTaps(), engine->currentKernelLength);
    EXPECT_LT (maxDifference (left, crossFade (before, after, change, 960)), 1e-9);

    // The right channel was left alone in the gap and reads it as silence afterwards.
    EXPECT_EQ (std::vector<double> (right.begin() + gap, right.begin() + gap + 128),
               std::vector<double> (inRight.begin() + gap, inRight.begin() + gap + 128));
    auto heardRight = inRight;
    std::fill (heardRight.begin() + gap, heardRight.begin() + gap + 128, 0.0);
    const auto expectedRight = convolve (heardRight, engine->getTaps(), engine->currentKernelLength);
    EXPECT_LT (maxDifference (right, expectedRight, (size_t) gap + 128 + 960), 1e-9);
}

TYPED_TEST (BandEngineTest, PrepareAndResetClearTheRunningState)
{
    auto engine = this->make ({ 100.0, 6.0, 1.0, 3, true });
    auto left = noise (8192, 12), right = left;
    run (*engine, left, right, 128);
    ASSERT_TRUE (engine->kernelValid);
    const int length = engine->currentKernelLength;

    engine->clearForReset();
    EXPECT_FALSE (engine->prepared);
    EXPECT_FALSE (engine->getLiveKernel().ready);
    EXPECT_EQ (engine->activeMode, 1.0);

    // The next block prepares with its own size and designs again on this thread.
    std::vector<double> silenceLeft (64, 0.0), silenceRight (64, 0.0);
    double* channels[] { silenceLeft.data(), silenceRight.data() };
    engine->process (channels, 2, 64);
    EXPECT_TRUE (engine->prepared);
    EXPECT_EQ (engine->maxBlockSize, 64);
    EXPECT_TRUE (engine->kernelValid);
    EXPECT_EQ (engine->currentKernelLength, length);

    // Nothing left of the earlier signal: silence in, silence out.
    for (const double x : silenceLeft)
        EXPECT_EQ (x, 0.0);

    // Nothing for empty blocks or missing arrays.
    engine->process (nullptr, 2, 64);
    engine->process (channels, 0, 64);
    engine->process (channels, 2, 0);
}

TYPED_TEST (BandEngineTest, LatencyFollowsThePhaseModeThroughPreparesFadesAndResets)
{
    // The latency is kept as a flag beside the modes: each step that moves them must move it.
    using Core = typename TypeParam::Core;
    Core engine;
    auto left = noise (4096, 3), right = left;

    struct Step
    {
        const char* what;
        std::function<void()> action;
        int expected;
    };

    const Step steps[] {
        { "new", [] {}, 0 },
        { "on before prepare", [&] { engine.setLinearPhase (1.0); }, latency },
        { "off before prepare", [&] { engine.setLinearPhase (0.0); }, 0 },
        { "prepared on", [&] { engine.setLinearPhase (1.0); engine.prepare (48000.0, 128); }, latency },
        { "switched off: fading", [&] { run (engine, left, right, 128, 0, 256); engine.setLinearPhase (0.0); run (engine, left, right, 128, 256, 2816); }, latency },
        { "fade over", [&] { run (engine, left, right, 128, 2816); }, 0 },
        { "reset off", [&] { engine.clearForReset(); }, 0 },
        { "on after reset", [&] { engine.setLinearPhase (1.0); }, latency },
        { "prepared by a block", [&] { run (engine, left, right, 64, 0, 64); }, latency },
        { "reset on", [&] { engine.clearForReset(); }, latency },
        { "off after reset", [&] { engine.setLinearPhase (0.0); }, 0 },
        { "prepared off, then on and back within the fade", [&] { engine.prepare (48000.0, 128); engine.setLinearPhase (1.0); engine.setLinearPhase (0.0); }, 0 },
        { "on and prepared again", [&] { engine.setLinearPhase (1.0); engine.prepare (44100.0, 64); }, latency },
    };

    for (const auto& step : steps)
    {
        step.action();
        EXPECT_EQ (engine.getLatencySamples(), step.expected) << step.what;
        EXPECT_EQ (engine.isLinearPhaseInUse(), step.expected > 0) << step.what;
    }

    Core designing;
    designing.designFor (designing.getDesignRequest());
    EXPECT_EQ (designing.getLatencySamples(), latency) << "a designing engine";
}
}
