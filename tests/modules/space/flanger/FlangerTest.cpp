/*
 * Tests the flanger in two ways: single facts worked out by hand, such as parameter curves, phase,
 * echo timing and memory, and whole renders held against FlangerModel, which computes one sample
 * at a time. The audio tests set parameters, call prepare, then process, and the control ramps
 * start from 0 after prepare. The model reads its values from the module it refers to, so a
 * setting has to reach the module before the model is told of it.
 */
#include "modules/space/flanger/Flanger.h"
#include "modules/space/modulation/ModulationTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using namespace Quorvex::CppFx::Flanger;
using QeltaTest::ChannelBlock;

constexpr double rate = 48000.0;

TEST (Flanger, ParameterMappings)
{
    struct Case { double percent, depthMs, rateHz, spread; };

    // The 25 % row tells the curves apart: depth is linear, 0.5 + 0.25 * 19.5 = 5.375 ms, rate
    // fits a cube, 4 * 0.25^3 = 0.0625 Hz, and spread a square, 0.5 * 0.25^2 = 0.03125 cycles.
    for (const auto c : { Case { 0.0, 0.5, 0.0, 0.0 }, Case { 25.0, 5.375, 0.0625, 0.03125 }, Case { 100.0, 20.0, 4.0, 0.5 } })
    {
        EXPECT_DOUBLE_EQ (depthMsForPercent (c.percent), c.depthMs);
        EXPECT_DOUBLE_EQ (rateHzForPercent (c.percent), c.rateHz);
        EXPECT_DOUBLE_EQ (spreadCyclesForPercent (c.percent), c.spread);
    }

    EXPECT_DOUBLE_EQ (feedbackForColour (-100.0), -0.9);
    EXPECT_DOUBLE_EQ (feedbackForColour (0.0), 0.0);
    EXPECT_DOUBLE_EQ (feedbackForColour (100.0), 0.9);

    // The sweep: the depth at the bottom of the triangle, 0.25 ms at the top.
    EXPECT_DOUBLE_EQ (targetDelaySamples (0.0, 20.0, rate), 960.0);
    EXPECT_DOUBLE_EQ (targetDelaySamples (1.0, 20.0, rate), 12.0);
    // 18 samples. A straight line from 0.5 ms to 0.25 ms would give 21, so the sweep heads for 0
    // and 0.25 ms is the floor it stops at.
    EXPECT_DOUBLE_EQ (targetDelaySamples (0.25, 0.5, rate), (0.5 - 0.5 * 0.25) * 48.0);
}

TEST (Flanger, LfoPhaseFollowsTheRateRampFromZero)
{
    // The rate ramps from 0 over 480 samples: the phase after it is the sum of the values
    // read (each the value before its step), then it advances by rate / 48000 per sample.
    Processor module;
    module.setParameter (rateIndex, 100.0f);   // 4 Hz
    module.prepare (rate, 1000);

    ChannelBlock block (2, 1000, 0.1);
    module.process (block.channels(), 2, 1000);

    // The 480 ramp reads add up to 4 / 480 * 114960 = 958 and the 520 settled ones to 2080, so the
    // phase is 3038 / 48000, about 0.0633 cycles.
    const auto duringRamp = 4.0 / 480.0 * (479.0 * 480.0 / 2.0);
    EXPECT_NEAR (module.getLfoPhase(), Quorvex::CppFx::Modulation::wrapPhase ((duringRamp + 520.0 * 4.0) / rate), 1e-9);
}

/** The largest difference between left and right for the same noise on both inputs. */
double sideDifference (float modulation, float spread)
{
    Processor module;
    module.setParameter (modulationIndex, modulation);
    module.setParameter (spreadIndex, spread);
    module.setParameter (rateIndex, 100.0f);
    module.prepare (rate, 9600);

    return QeltaTest::Modulation::sideDifferenceForSameNoise (module, 9600);
}

TEST (Flanger, SpreadOffsetsTheRightSweepWithOrWithoutModulation)
{
    // Without spread both sides do the same arithmetic on the same input, so they match to the bit
    // and need no tolerance.
    EXPECT_EQ (sideDifference (1.0f, 0.0f), 0.0);
    EXPECT_EQ (sideDifference (0.0f, 0.0f), 0.0);
    EXPECT_GT (sideDifference (1.0f, 100.0f), 1e-3);
    EXPECT_GT (sideDifference (0.0f, 100.0f), 1e-3);   // held, but at the point given by the spread
}

TEST (Flanger, ColourFeedsBackWithItsSign)
{
    // A held sweep (modulation off) at the shortest depth: an impulse comes back every
    // 24 samples with the feedback's sign.
    for (const auto& [colour, sign] : { std::pair { -100.0f, -1.0 }, { 100.0f, 1.0 } })
    {
        Processor module;
        module.setParameter (modulationIndex, 0.0f);
        module.setParameter (depthIndex, 0.0f);
        module.setParameter (colorIndex, colour);
        module.prepare (rate, 48000);

        ChannelBlock block (1, 48000, 0.0);
        // The impulse comes late because the smoothed delay starts at 0 and grows with a time
        // constant of about 5442 samples at 48 kHz. After 40000 samples it is within about 0.02
        // samples of 24.
        block.data[0][40000] = 1.0;
        module.process (block.channels(), 1, 48000);

        const auto first = block.data[0][40024];
        const auto second = block.data[0][40048];
        EXPECT_GT (first, 0.1);
        EXPECT_GT (second * sign, 0.0) << colour;
        // The second echo is the first sent round the loop once more, so the mix gain cancels and
        // the ratio is the feedback. The tolerance leaves room for the low cut's tail and the
        // interpolation.
        EXPECT_NEAR (second / first, 0.9 * sign, 0.05) << colour;
    }
}

TEST (Flanger, MixZeroPassesTheInput)
{
    Processor module;
    module.setParameter (mixIndex, 0.0f);
    module.setParameter (colorIndex, 100.0f);
    module.prepare (rate, 512);

    QeltaTest::Modulation::expectPassesTheInput (module, 512);
}

TEST (Flanger, StaysFiniteAndBoundedAtExtremeSettingsAndRates)
{
    for (const auto r : QeltaTest::Modulation::testRates)
        for (const auto colour : { -100.0f, 100.0f })
            for (const auto depth : { 0.0f, 100.0f })
            {
                Processor module;
                module.setParameter (colorIndex, colour);
                module.setParameter (depthIndex, depth);
                module.setParameter (rateIndex, 100.0f);
                module.prepare (r, 128);
                // By the model below, the low cut passes at most 2 for a full-scale input, and
                // feedback of 0.9 builds that up to at most 2 / (1 - 0.9) = 20. The output then
                // stays under 0.7 * (20 + 1) + 1 = 15.7, so 25 is only passed if the loop runs
                // away.
                EXPECT_LT (QeltaTest::Modulation::largestOutput (module, r, 0.2), 25.0) << r << " " << colour << " " << depth;
            }
}

TEST (Flanger, MemoryMonoArgumentsAndRealtimeSafety)
{
    Processor module;
    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_flanger");
    EXPECT_EQ (module.getLineBytes(), 0u);
    EXPECT_EQ (QeltaTest::Modulation::linkedLists (module, modulationIndex), (std::vector<std::string> { "NONE", "rate" }));

    module.setParameter (colorIndex, -250.0f);
    EXPECT_EQ (module.getStoredValue (colorIndex), -100.0);

    module.prepare (rate, 64);
    // Two lines of 4096 doubles. The longest sweep, 20 ms, takes 960 samples at 48 kHz and 3840 at
    // 192 kHz, so it fits at both rates.
    EXPECT_EQ (module.getLineBytes(), 2u * 4096u * sizeof (double));
    ChannelBlock block (2, 64, 0.5);
    // With a channel count of 1 the right buffer has to stay untouched, even though its pointer is
    // valid.
    module.process (block.channels(), 1, 64);
    EXPECT_EQ (block.data[1][10], 0.5);
    EXPECT_NE (block.data[0][10], 0.5);

    QeltaTest::Modulation::expectArgumentChecks (module);
    QeltaTest::Modulation::expectRealtimeSafeProcessing<Processor> ({ { colorIndex, 100.0f }, { mixIndex, 40.0f } });
}

/** The flanger as a plain per-sample model: each channel on its own, its low cut designed
    with the library's exp.
*/
struct FlangerModel
{
    struct Line
    {
        std::vector<double> buffer = std::vector<double> ((size_t) lineLength, 0.0);
        int writeIndex = 0;
        // Starts at 0, so a new line glides up to its first target instead of starting there.
        double smoothedDelay = 0.0, lowPass = 0.0;
        bool written = false;

        double process (double input, double triangleValue, double depthMs, double feedback, double r)
        {
            // A growing delay closes 1/5000 of the gap per sample at 44.1 kHz, a shrinking one
            // 1/100, so the direction is chosen anew for each sample.
            const auto target = targetDelaySamples (triangleValue, depthMs, r);
            // Time constants of 5000 and 100 samples at 44.1 kHz, as long in time at every rate.
            smoothedDelay += (target - smoothedDelay) / ((target > smoothedDelay ? 5000.0 : 100.0) * r / 44100.0);
            // The line is read before it is written, so the slot at writeIndex still holds the
            // oldest sample. A delay below 1 would blend that in; only on the first call, with the
            // buffer all zeros, is 0 harmless. The clamp leaves smoothedDelay itself alone.
            const auto delay = std::clamp (smoothedDelay, written ? 1.0 : 0.0, maximumDelaySamples);
            // Adding lineLength keeps the position positive before the modulo. With writeIndex 10
            // and a delay of 2.25 it falls at slot 7.75: slot 7 plus 0.75 of the way to slot 8.
            const auto position = (double) (lineLength + writeIndex) - delay;
            const auto whole = std::floor (position);
            const auto k = (int) whole % lineLength;
            const auto a = buffer[(size_t) k];
            const auto delayed = a + (buffer[(size_t) ((k + 1) % lineLength)] - a) * (position - whole);

            // The low cut rises from 50 Hz at the longest delay to 250 Hz at the top of the
            // triangle. It filters the input alone; the feedback goes back into the line
            // unfiltered.
            const auto coefficient = Quorvex::Dsp::onePoleCoefficient (50.0 + 200.0 * triangleValue, r);
            lowPass = coefficient * input + (1.0 - coefficient) * lowPass;
            buffer[(size_t) writeIndex] = (input - lowPass) + feedback * delayed;
            writeIndex = (writeIndex + 1) % lineLength;
            written = true;
            return delayed;
        }
    };

    // Build it after the module's prepare, and keep the module alive as long as the model.
    // Starting every ramp here matches the ramps from 0 that the module runs after prepare.
    FlangerModel (const Processor& m, double r) : module (m), sampleRate (r)
    {
        for (int i = 0; i < numParameters; ++i)
            parameterChanged (i);
    }

    void parameterChanged (int index)
    {
        const auto v = module.getStoredValue (index);
        const auto steps = std::max (1.0, sampleRate * 0.01);

        switch (index)
        {
            case depthIndex:  depth.start (depthMsForPercent (v), steps); break;
            case spreadIndex: spread.start (spreadCyclesForPercent (v), steps); break;
            case rateIndex:   rateHz.start (rateHzForPercent (v), steps); break;
            case colorIndex:  colour.start (feedbackForColour (v), steps); break;
            case mixIndex:    mix.start (std::clamp (v * 0.01, 0.0, 1.0), steps); break;
            // Modulation has no ramp; process reads it directly.
            default:          break;
        }
    }

    void process (double* left, double* right, int numSamples)
    {
        namespace M = Quorvex::CppFx::Modulation;
        // Read once per block, so a switch takes effect at a block's start. The phase keeps
        // running while modulation is off, and switching it on again joins the sweep where it
        // would have been.
        const bool modulationOn = module.getStoredValue (modulationIndex) >= 0.5;
        M::RampedMixGains gains (mix);

        for (int n = 0; n < numSamples; ++n)
        {
            const auto phase = lfoPhase;
            lfoPhase = M::wrapPhase (lfoPhase + rateHz.take() / sampleRate);
            const auto& g = gains.next();
            const auto feedback = std::clamp (colour.take(), -0.99, 0.99);
            // Each ramp is read once per sample and shared by both lines; a read per channel would
            // run it at double speed.
            const auto d = depth.take(), s = spread.take();

            const auto leftPosition = M::wrapPhase (modulationOn ? phase : 0.0);
            const auto l = left[n], r = right[n];
            // The wet part is the delayed signal plus the input, scaled by 0.7, so the comb is
            // there even at full mix.
            left[n] = l * g.dry + (lines[0].process (l, M::triangle (leftPosition), d, feedback, sampleRate) + l) * 0.7 * g.wet;
            right[n] = r * g.dry + (lines[1].process (r, M::triangle (M::wrapPhase (leftPosition + s)), d, feedback, sampleRate) + r) * 0.7 * g.wet;
        }
    }

    const Processor& module;
    double sampleRate;
    Line lines[2];
    Quorvex::Dsp::LinearSegment rateHz, colour, depth, spread, mix;
    double lfoPhase = 0.0;
};

// Blocks are cut so that each change lands on its exact sample. Three seconds at 44.1 kHz are
// 132300 samples, which leaves time to render after the last change at 110000.
TEST (Flanger, RendersAsItsPerSampleModelWithControlsStillAndMoving)
{
    // The module runs both channels as one vector and designs both low cuts at once with
    // a polynomial exponential: only the last bits of the output may move.
    QeltaTest::Modulation::expectRendersAsModel<Processor, FlangerModel> ({
        { "still, strong feedback", 48000.0, { { depthIndex, 90.0f }, { rateIndex, 60.0f }, { colorIndex, 90.0f } }, {} },
        { "moving", 44100.0, { { colorIndex, -80.0f } },
          { { 22050, depthIndex, 100.0f }, { 30011, spreadIndex, 100.0f }, { 50000, rateIndex, 100.0f },
            { 60000, mixIndex, 30.0f }, { 80000, modulationIndex, 0.0f }, { 100000, modulationIndex, 1.0f },
            { 110000, colorIndex, 50.0f } } },
        { "low rate", 8000.0, { { depthIndex, 100.0f }, { rateIndex, 100.0f }, { colorIndex, 100.0f } }, {} },
        { "high rate", 192000.0, { { depthIndex, 30.0f }, { rateIndex, 40.0f }, { colorIndex, -100.0f } }, {} },
    });
}

} // namespace
