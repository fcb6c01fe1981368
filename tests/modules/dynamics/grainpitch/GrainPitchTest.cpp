/*
 * Checks a pitch shifter built on two windowed delay taps, from its pure helper functions up to
 * whole runs of audio. Several tests build a module with makeShifter, push a signal through it
 * with run and compare the left output with a closed form: a fixed delay at pitch 0, an exact copy
 * at mix 0, or a spectral peak at the shifted frequency. Others read the ramps between blocks to
 * see how far a setting has moved. Settings made before the first processed block apply at once
 * and later ones glide, so the order of setParameter, prepare and process decides what a test
 * sees.
 */
#include "modules/dynamics/grainpitch/GrainPitch.h"
#include "module-host/ModuleRegistry.h"
#include "support/ModuleTestSupport.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
using namespace Quorvex::CppFx::GrainPitch;
using QeltaTest::ChannelBlock;

// Filled by position: { 7.9f, 125.0f, 1.0f } sets pitch, window and note lock and leaves the mix
// at 100 %. Reordering the fields would silently change the meaning of the braced lists below.
struct Settings { float pitch = 0.0f, window = 125.0f, noteLock = 0.0f, mix = 100.0f; };

// The settings go in before prepare, which takes stored values up at once, so the module starts on
// its pitch, window and mix with no glide under way.
std::unique_ptr<Processor> makeShifter (Settings s, double rate = 48000.0)
{
    auto module = std::make_unique<Processor>();
    module->setParameter (pitchIndex, s.pitch);
    module->setParameter (pitchWindowIndex, s.window);
    module->setParameter (noteLockIndex, s.noteLock);
    module->setParameter (mixIndex, s.mix);
    module->prepare (rate, 256);
    return module;
}

/** Runs a mono signal through both channels in blocks of 256 and returns the left output. */
std::vector<double> run (Processor& module, const std::vector<double>& input, int blockSize = 256)
{
    std::vector<double> left = input, right = input;

    for (size_t done = 0; done < input.size(); done += (size_t) blockSize)
    {
        // The last block holds the remainder: 6000 samples make 23 blocks of 256 and one of 112.
        const auto n = (int) std::min ((size_t) blockSize, input.size() - done);
        // Processing is in place, so the pointers walk along the two copies and the caller's input
        // stays intact for comparison.
        double* channels[] { left.data() + done, right.data() + done };
        module.process (channels, 2, n);
    }

    return left;
}

std::vector<double> sine (double frequency, double rate, double seconds)
{
    std::vector<double> x ((size_t) (rate * seconds));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (double) i / rate);
    return x;
}

/** The frequency of the strongest spectral peak between `from` and `to` seconds, found by
    scanning a Hann-windowed DFT on a 0.5 Hz grid between `lowHz` and `highHz`.
*/
double peakFrequency (const std::vector<double>& x, double rate, double from, double to, double lowHz, double highHz)
{
    // The range is not checked against the vector, so `to` must not lie past its end. A signal
    // from sine with the same rate and length is cut to whole samples by the same product, which
    // makes 0.6 s of a 0.6 s signal just fit.
    const auto start = (size_t) (from * rate), end = (size_t) (to * rate);
    const auto n = end - start;
    std::vector<double> windowed (n);

    // The Hann window keeps the leakage of the sweep's sidebands low, so that they do not shift
    // the strongest peak.
    for (size_t i = 0; i < n; ++i)
        windowed[i] = x[start + i] * (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (double) i / (double) n));

    const auto magnitude = [&] (double f)
    {
        // One fixed rotation per sample replaces a sine and cosine call for each term. The start
        // phase does not matter, as only the magnitude of the sum is used.
        const std::complex<double> rotation = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * f / rate);
        std::complex<double> phasor = 1.0, sum = 0.0;

        for (const auto v : windowed)
        {
            sum += v * phasor;
            phasor *= rotation;
        }

        return std::abs (sum);
    };

    // The start value of -1 lies below any magnitude, so the first grid point is always taken. On
    // a tie the lower frequency stays.
    double best = lowHz, bestMagnitude = -1.0;
    for (double f = lowHz; f <= highHz; f += 0.5)
        if (const auto m = magnitude (f); m > bestMagnitude)
            best = f, bestMagnitude = m;

    return best;
}

TEST (GrainPitch, Helpers)
{
    // The rate is (1 - 2^(pitch / 12)) sweeps per window, given per second. An octave up in 125 ms
    // is (1 - 2) / 0.125 = -8, an octave down (1 - 0.5) / 0.125 = 4.
    EXPECT_DOUBLE_EQ (sweepRateForPitch (12.0, 125.0), -8.0);
    EXPECT_DOUBLE_EQ (sweepRateForPitch (-12.0, 125.0), 4.0);
    EXPECT_DOUBLE_EQ (sweepRateForPitch (0.0, 25.0), 0.0);
    EXPECT_DOUBLE_EQ (sweepRateForPitch (-12.0, 0.0), 500.0);   // window held at 1 ms at least

    struct Case { double rate; int maximumDelay, length; };
    // The longest delay is one second in whole samples, with a fraction cut off (2.5 gives 2). The
    // buffer is the next power of two that holds it, and a delay that is itself a power of two,
    // such as 65536, is not doubled.
    for (const auto c : { Case { 44100.0, 44100, 65536 }, Case { 48000.0, 48000, 65536 }, Case { 192000.0, 192000, 262144 },
                          Case { 65536.0, 65536, 65536 }, Case { 2.5, 2, 2 }, Case { 3.0, 3, 4 } })
    {
        EXPECT_EQ (maximumDelayForRate (c.rate), c.maximumDelay) << c.rate;
        EXPECT_EQ (bufferLengthForDelay (c.maximumDelay), c.length) << c.rate;
    }

    // The ends must be exactly 0, since a tap jumps by a whole window there and any remaining
    // level would click. The value 0.75 at a quarter fits the parabola 4 p (1 - p); a Hann window
    // would give 0.5.
    EXPECT_EQ (grainWindow (0.0), 0.0);
    EXPECT_EQ (grainWindow (1.0), 0.0);
    EXPECT_EQ (grainWindow (0.5), 1.0);
    EXPECT_DOUBLE_EQ (grainWindow (0.25), 0.75);

    // The ends are compared exactly, because a cosine of a rounded pi / 2 would leave a trace of
    // the other path. In the middle both gains are the square root of a half, which keeps the
    // power constant.
    EXPECT_EQ (mixGainsFor (1.0).dry, 0.0);
    EXPECT_EQ (mixGainsFor (1.0).wet, 1.0);
    EXPECT_EQ (mixGainsFor (0.0).wet, 0.0);
    EXPECT_EQ (mixGainsFor (0.0).dry, 1.0);
    EXPECT_NEAR (mixGainsFor (0.5).dry, std::sqrt (0.5), 1e-15);

    // A glide of a fractional number of steps lands on its target on the last one.
    Quorvex::Dsp::LinearSegment ramp;
    ramp.jumpTo (0.0);
    ramp.start (1.0, glideSteps (50.0, 1001.0));   // 50.05 steps
    EXPECT_EQ (ramp.take(), 0.0);             // the value before the step
    for (int i = 1; i < 50; ++i)
        ramp.take();
    // One take before the loop and 49 in it make 50 steps of 1 / 50.05, so 0.05 of a step is left.
    // The next take must land on 1 and not overshoot to 51 / 50.05.
    EXPECT_NEAR (ramp.current, 50.0 / 50.05, 1e-12);
    EXPECT_TRUE (ramp.isMoving());
    ramp.take();
    EXPECT_EQ (ramp.current, 1.0);
    EXPECT_FALSE (ramp.isMoving());
}

TEST (GrainPitch, DescriptionAndParameters)
{
    Processor module;
    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_grainPitch");
    EXPECT_STREQ (module.getName(), "Grain Pitch");
    EXPECT_STREQ (module.getCategory(), "Pitch & Time");
    EXPECT_EQ (module.getNumParameters(), 4);
    EXPECT_FALSE (module.supportsOversampling());
    EXPECT_EQ (module.getLatencySamples(), 0);
    EXPECT_NE (Quorvex::CppFx::createModule ("qx_cppfx_grainPitch"), nullptr);

    auto info = std::make_unique<Quorvex::CppModuleParameterInfo>();
    ASSERT_TRUE (module.getParameterInfo (noteLockIndex, info.get()));
    EXPECT_STREQ (info->style, "toggle");
    EXPECT_EQ (info->numChoices, 2);
    EXPECT_EQ (info->order, 3);
    EXPECT_FALSE (module.getParameterInfo (4, info.get()));

    // The locked pitch is the snapped pitch cut toward zero.
    struct Case { float pitch; double stored, locked; };
    // The value is clamped and snapped first and cut afterwards: -23.996 snaps to -24 and locks at
    // -24, where cutting the raw value would give -23. Cutting toward zero takes -2.4 to -2, not
    // to -3.
    for (const auto c : { Case { 3.7f, 3.7, 3.0 }, Case { -2.4f, -2.4, -2.0 }, Case { 0.0f, 0.0, 0.0 },
                          Case { 7.9f, 7.9, 7.0 }, Case { -0.6f, -0.6, 0.0 }, Case { 30.0f, 24.0, 24.0 },
                          Case { 1.004f, 1.0, 1.0 }, Case { -23.996f, -24.0, -24.0 } })
    {
        module.setParameter (pitchIndex, c.pitch);
        EXPECT_NEAR (module.getStoredValue (pitchIndex), c.stored, 1e-12) << c.pitch;
        EXPECT_EQ (module.getLockedPitch(), c.locked) << c.pitch;
    }

    module.setParameter (pitchWindowIndex, 10.0f);
    EXPECT_EQ (module.getStoredValue (pitchWindowIndex), 25.0);
    // A toggle is stored as 0 or 1, and 0.4 falls to 0.
    module.setParameter (noteLockIndex, 0.4f);
    EXPECT_EQ (module.getStoredValue (noteLockIndex), 0.0);
    // Index 7 is past the four parameters; the call has to return without harm.
    module.setParameter (7, 1.0f);
}

TEST (GrainPitch, ShiftsASineByTheRatio)
{
    // The input frequencies are whole multiples of 2 / window, so that the two taps, half
    // a sweep apart, are in phase: the shifted tone then dominates the sidebands that the
    // sweep's jumps spread at multiples of the sweep rate.
    struct Case { double rate; Settings settings; double inputHz, semitones; };

    // For example, 125 ms gives 2 / 0.125 = 16 Hz and 448 = 28 * 16, while 60 ms gives 33.33 Hz
    // and 1300 / 3 = 13 * 33.33. A new case needs an input frequency that fits its window in the
    // same way.
    const Case cases[]
    {
        { 48000.0,  { 12.0f },                  448.0, 12.0 },
        { 48000.0,  { -12.0f },                 448.0, -12.0 },
        { 48000.0,  { 7.0f, 60.0f },            1300.0 / 3.0, 7.0 },
        { 48000.0,  { 7.9f, 125.0f, 1.0f },     448.0, 7.0 },    // note lock
        { 48000.0,  { -0.6f, 125.0f, 1.0f },    448.0, 0.0 },
        { 44100.0,  { -5.0f, 250.0f },          664.0, -5.0 },
        { 192000.0, { 12.0f },                  448.0, 12.0 },   // as with 4x oversampling
        { 96000.0,  { 24.0f, 25.0f },           240.0, 24.0 },
        { 96000.0,  { -24.0f, 250.0f },         800.0, -24.0 },
    };

    for (const auto& c : cases)
    {
        auto module = makeShifter (c.settings, c.rate);
        const auto out = run (*module, sine (c.inputHz, c.rate, 0.6));
        const auto expectedHz = c.inputHz * std::exp2 (c.semitones / 12.0);
        // Measuring from 0.3 s leaves out the start, as the longest window of 250 ms has filled by
        // then. The scan of 6 % to each side still includes a neighbouring semitone (5.9 %), so an
        // error of that size shows up as a wrong peak.
        const auto measured = peakFrequency (out, c.rate, 0.3, 0.6, expectedHz * 0.94, expectedHz * 1.06);
        EXPECT_NEAR (measured / expectedHz, 1.0, 0.004)
            << c.rate << " Hz, " << c.settings.pitch << " st, window " << c.settings.window << ": " << measured;
    }
}

TEST (GrainPitch, PitchZeroIsAFixedDelayOfHalfAWindow)
{
    // Pitch 0: the sweep stands at phase 0, where tap 1 is silent and tap 2 reads half a
    // window back at full level.
    auto module = makeShifter ({ 0.0f, 125.0f });
    // A window of 125 ms is 6000 samples at 48 kHz, so the two impulses come out at 3010 and 3100,
    // inside the run.
    std::vector<double> input (6000, 0.0);
    input[10] = 1.0;
    input[100] = -0.5;
    const auto out = run (*module, input);

    for (size_t i = 0; i < out.size(); ++i)
    {
        const auto expected = i >= 3000 ? input[i - 3000] : 0.0;
        ASSERT_NEAR (out[i], expected, 1e-15) << i;
    }

    EXPECT_EQ (module->getPhase(), 0.0);
}

TEST (GrainPitch, MixEnds)
{
    std::vector<double> input (2000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin (0.01 * (double) i) + 0.1;

    // The pitch of 5 makes the wet path differ from the input, so any leak of it would break the
    // exact comparison.
    auto dry = makeShifter ({ 5.0f, 125.0f, 0.0f, 0.0f });
    EXPECT_EQ (run (*dry, input), input);   // exactly the input

    // The 2000 samples end before the delay of 3000 has passed, so what the wet path gives here is
    // still the cleared buffer.
    auto wet = makeShifter ({ 0.0f, 125.0f, 0.0f, 100.0f });
    const auto out = run (*wet, input);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], 0.0) << i;       // no dry at all (the wet path is still delayed)

    // A window of 25 ms is 1200 samples, so the wet path lags by 600: sample 2 holds the dry part
    // alone, and sample 1700 adds input 1100.
    auto half = makeShifter ({ 0.0f, 25.0f, 0.0f, 50.0f });
    const auto blended = run (*half, input);
    EXPECT_NEAR (blended[2], input[2] * std::sqrt (0.5), 1e-15);
    EXPECT_NEAR (blended[1700], input[1700] * std::sqrt (0.5) + input[1100] * std::sqrt (0.5), 1e-12);
}

TEST (GrainPitch, ChangesApplyAtOnceUntilRunningThenGlide)
{
    constexpr double rate = 48000.0;
    auto module = makeShifter ({ 0.0f, 125.0f }, rate);

    module->setParameter (pitchIndex, 12.0f);        // prepared, not yet running: a jump
    EXPECT_FALSE (module->getRateRamp().isMoving());
    EXPECT_DOUBLE_EQ (module->getRateRamp().current, -8.0);

    ChannelBlock block (2, 100, 0.1);
    // The first processed block is what turns later changes from jumps into glides; its length
    // does not matter.
    module->process (block.channels(), 2, 100);
    module->setParameter (pitchIndex, -12.0f);       // running: 50 ms to +4
    EXPECT_TRUE (module->getRateRamp().isMoving());

    // The glide from -8 to 4 takes 50 ms, 2400 samples at 48 kHz, so 1200 samples in the rate is
    // -8 + 6 = -2.
    run (*module, std::vector<double> (1200, 0.0), 100);
    EXPECT_NEAR (module->getRateRamp().current, -2.0, 1e-9);   // half way
    run (*module, std::vector<double> (1200, 0.0), 100);
    EXPECT_EQ (module->getRateRamp().current, 4.0);
    EXPECT_FALSE (module->getRateRamp().isMoving());

    // Window 25 -> 250 ms: the rate follows within 50 ms, the sweep length within 750 ms.
    module->setParameter (pitchWindowIndex, 25.0f);
    // 40000 samples outlast the window glide of 36000, so the next change starts from a settled 25
    // ms.
    run (*module, std::vector<double> (40000, 0.0));
    module->setParameter (pitchWindowIndex, 250.0f);
    run (*module, std::vector<double> (2400, 0.0));
    EXPECT_FALSE (module->getRateRamp().isMoving());
    EXPECT_DOUBLE_EQ (module->getRateRamp().current, sweepRateForPitch (-12.0, 250.0));
    EXPECT_TRUE (module->getWindowRamp().isMoving());
    run (*module, std::vector<double> (36000 - 2400, 0.0));
    EXPECT_FALSE (module->getWindowRamp().isMoving());
    // The window ramp counts in samples: 250 ms at 48 kHz is 12000.
    EXPECT_DOUBLE_EQ (module->getWindowRamp().current, 12000.0);

    // Mix glides over 10 ms; note lock switches the rate to the locked pitch.
    module->setParameter (mixIndex, 0.0f);
    run (*module, std::vector<double> (480, 0.0), 480);
    EXPECT_EQ (module->getMixRamp().current, 0.0);
    module->setParameter (pitchIndex, 7.9f);
    module->setParameter (noteLockIndex, 1.0f);
    // The target moves as soon as the setting is made, so it can be read without processing a
    // block.
    EXPECT_DOUBLE_EQ (module->getRateRamp().target, sweepRateForPitch (7.0, 250.0));
    module->setParameter (pitchIndex, 0.0f);
    EXPECT_EQ (module->getEffectivePitch(), 0.0);
}

TEST (GrainPitch, UnpreparedOrResetPassesAudioUnchanged)
{
    Processor module;
    module.setParameter (pitchIndex, 12.0f);
    ChannelBlock block (2, 64, 0.25);
    module.process (block.channels(), 2, 64);
    EXPECT_EQ (block.data[0], std::vector<double> (64, 0.25));

    module.prepare (48000.0, 64);
    EXPECT_DOUBLE_EQ (module.getRateRamp().current, -8.0);   // stored values taken up
    module.reset();
    EXPECT_FALSE (module.isInitialised());
    module.process (block.channels(), 2, 64);
    EXPECT_EQ (block.data[1], std::vector<double> (64, 0.25));

    // Argument checks: nothing touched.
    module.prepare (48000.0, 64);
    module.process (nullptr, 2, 64);
    module.process (block.channels(), 0, 64);
    module.process (block.channels(), 2, 0);
    block.pointers[0] = nullptr;
    module.process (block.channels(), 2, 64);
    EXPECT_EQ (block.data[1], std::vector<double> (64, 0.25));

    // A rate below 1 is taken as 1.
    module.prepare (0.0, 64);
    // One second at a rate of 1 would be a single sample; the delay has a lower limit of 2.
    EXPECT_EQ (module.getMaximumDelay(), 2);
    EXPECT_EQ (module.getBufferLength(), 2);
}

TEST (GrainPitch, OneChannelShiftsTheLeftAndFeedsTheRightBufferZeros)
{
    for (const bool nullRight : { false, true })
    {
        auto module = makeShifter ({ 0.0f, 25.0f });   // a fixed delay of 600 samples
        ChannelBlock mono (2, 1000, 0.5);
        if (nullRight)
            mono.pointers[1] = nullptr;

        // A missing right channel comes in two forms, a channel count of 1 or a null pointer with
        // a count of 2, and both have to act alike.
        module->process (mono.channels(), nullRight ? 2 : 1, 1000);
        EXPECT_EQ (mono.data[0][599], 0.0);
        EXPECT_EQ (mono.data[0][600], 0.5);
        EXPECT_EQ (mono.data[1][700], 0.5);             // untouched

        ChannelBlock stereo (2, 100, 0.0);
        module->process (stereo.channels(), 2, 100);
        // This is sample 1050 of the run and reads 600 back, inside the mono block. The right side
        // gives 0 because its buffer was fed zeros then and so stayed in step with the left.
        EXPECT_EQ (stereo.data[0][50], 0.5);
        EXPECT_EQ (stereo.data[1][50], 0.0);             // the right buffer only heard zeros
    }
}

TEST (GrainPitch, FiniteAtEveryExtremeWithLoudInput)
{
    for (const double rate : { 1.0, 8000.0, 44100.0, 192000.0 })
        for (const float pitch : { -24.0f, 0.0f, 24.0f })
            for (const float window : { 25.0f, 250.0f })
                for (const float mix : { 0.0f, 50.0f, 100.0f })
                {
                    auto module = makeShifter ({ pitch, window, 0.0f, mix }, rate);
                    std::vector<double> input (6000);
                    for (size_t i = 0; i < input.size(); ++i)
                        input[i] = (i % 3 == 0 ? 1.0e6 : -7.0e5) * std::sin (0.1 * (double) i);

                    // Swing the settings to the other ends while running.
                    auto out = run (*module, input);
                    module->setParameter (pitchIndex, -pitch);
                    // The difference from 275 swaps the two window lengths, 25 and 250, just as
                    // the other lines mirror pitch and mix.
                    module->setParameter (pitchWindowIndex, 275.0f - window);
                    module->setParameter (noteLockIndex, 1.0f);
                    module->setParameter (mixIndex, 100.0f - mix);
                    const auto more = run (*module, input);
                    out.insert (out.end(), more.begin(), more.end());

                    for (const auto v : out)
                    {
                        ASSERT_TRUE (std::isfinite (v)) << rate << " " << pitch << " " << window << " " << mix;
                        // The input peaks at 1e6, so the dry path and two taps at full gain reach
                        // 3e6 at most; the limit leaves some room above that.
                        ASSERT_LE (std::abs (v), 4.0e6);   // dry + two windowed taps
                    }
                }
}

TEST (GrainPitch, ProcessIsRealtimeSafe)
{
    auto module = makeShifter ({ 7.0f, 80.0f, 0.0f, 60.0f });
    ChannelBlock block (2, 512, 0.3);

    // The module and the block are built outside the lambda because that allocates. The changes
    // between the blocks make the second one run with its glides under way.
    QeltaTest::expectRealtimeSafe ([&]
    {
        module->process (block.channels(), 2, 512);
        module->setParameter (pitchIndex, -9.0f);
        module->setParameter (mixIndex, 20.0f);
        module->setParameter (pitchWindowIndex, 200.0f);
        module->process (block.channels(), 2, 512);
        module->process (block.channels(), 1, 512);
    });
}
} // namespace
