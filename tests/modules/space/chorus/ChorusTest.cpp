/*
 * Checks a stereo chorus from its control curves up to its complete output. Small cases pin the
 * percentage mappings, the LFO's advance, the dry path, the zero-depth path, the spread between
 * sides, the output bound and the memory use. The last test compares the processor with a second
 * implementation, which reads its settings back from the processor under test and keeps its own
 * ramps, LFO phase and delay lines. Controls are generally set before prepare, and checks that
 * need settled values first run past the 10 ms ramps.
 */
#include "modules/space/chorus/Chorus.h"
#include "modules/space/modulation/ModulationTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using namespace Quorvex::CppFx::Chorus;
using QeltaTest::ChannelBlock;

constexpr double rate = 48000.0;

TEST (Chorus, ParameterMappingsAndLineLengths)
{
    struct Case { double percent, rateHz, depthMs, spread; };

    // The midpoint tells a curve from a straight line: 0.125 + 7.875 x 0.5 squared is 2.09375 Hz,
    // and 0.5 x 0.5 squared is 0.125 cycles.
    for (const auto c : { Case { 0.0, 0.125, 0.0, 0.0 }, Case { 50.0, 2.09375, 5.0 * std::pow (0.5, 1.325), 0.125 },
                          Case { 100.0, 8.0, 5.0, 0.5 } })
    {
        EXPECT_DOUBLE_EQ (rateHzForPercent (c.percent), c.rateHz);
        EXPECT_DOUBLE_EQ (depthMsForPercent (c.percent), c.depthMs);
        EXPECT_DOUBLE_EQ (spreadCyclesForPercent (c.percent), c.spread);
    }

    // The length stays at 2048 until 5 ms needs more: 192 kHz needs 960 samples, but 500 kHz needs
    // 2500 and gets 4096. A rate of 0 must still give a usable line.
    for (const auto& [r, length] : { std::pair { 22050.0, 2048 }, { 44100.0, 2048 }, { 48000.0, 2048 },
                                    { 192000.0, 2048 }, { 500000.0, 4096 }, { 0.0, 2048 } })
        EXPECT_EQ (delayLineLengthForRate (r), length) << r;

    // The coefficient is held inside 0.00001 to 0.99999, so a cutoff of zero or far above the
    // sample rate still gives a working filter.
    EXPECT_DOUBLE_EQ (Quorvex::Dsp::onePoleCoefficient (0.0, rate), 1.0e-5);
    EXPECT_DOUBLE_EQ (Quorvex::Dsp::onePoleCoefficient (1.0e9, rate), 0.99999);
}

TEST (Chorus, LfoAdvancesAtTheRateOnceSettled)
{
    for (const auto& [percent, hz] : { std::pair { 0.0f, 0.125 }, { 50.0f, 2.09375 }, { 100.0f, 8.0 } })
    {
        Processor module;
        module.setParameter (rateIndex, percent);
        module.prepare (rate, 128);
        ChannelBlock block (2, 1024, 0.1);
        module.process (block.channels(), 2, 1024);   // past the 10 ms fade-in

        const auto before = module.getLfoPhase();
        module.process (block.channels(), 2, 960);
        // Wrapping the difference keeps it right if the phase passes 1 between the readings: 0.95
        // to 0.11 is an advance of 0.16, which is what 960 samples at 8 Hz give.
        const auto advanced = Quorvex::CppFx::Modulation::wrapPhase (module.getLfoPhase() - before);
        EXPECT_NEAR (advanced, Quorvex::CppFx::Modulation::wrapPhase (960.0 * hz / rate), 1e-9) << percent;
    }
}

TEST (Chorus, MixZeroPassesTheInput)
{
    Processor module;
    module.setParameter (mixIndex, 0.0f);
    module.prepare (rate, 256);

    QeltaTest::Modulation::expectPassesTheInput (module, 256);
}

TEST (Chorus, DepthZeroReadsTheBandLimitedInputOneSampleLate)
{
    Processor module;
    module.setParameter (depthIndex, 0.0f);
    module.prepare (rate, 128);

    // Reproduce the path by hand (with the 10 ms fade-in of the mix): the 1 kHz low-pass minus the 50 Hz low-pass of it,
    // one sample old, plus the input, scaled by 0.7.
    const auto a1 = Quorvex::Dsp::onePoleCoefficient (1000.0, rate), a2 = Quorvex::Dsp::onePoleCoefficient (50.0, rate);
    Quorvex::Dsp::ParameterRamp mix;
    mix.prepare (rate, 0.0);
    mix.setTarget (1.0);

    QeltaTest::Modulation::Noise noise;
    double y1 = 0.0, y2 = 0.0, previous = 0.0;
    ChannelBlock block (1, 2000, 0.0);
    std::vector<double> expected;

    // The noise is written into the block while the expected output is computed, because process
    // later overwrites that input in place.
    for (auto& x : block.data[0])
    {
        x = noise.next();
        const auto gains = Quorvex::CppFx::Modulation::equalPowerGains (mix.getNextValue());
        y1 += a1 * (x - y1);
        y2 += a2 * (y1 - y2);
        // The sum uses the band-passed value of the sample before, so this line must run before
        // the update of previous.
        expected.push_back (x * gains.dry + gains.wet * 0.7 * (previous + x));
        previous = y1 - y2;
    }

    module.process (block.channels(), 1, 2000);

    for (size_t i = 0; i < 2000; ++i)
        ASSERT_NEAR (block.data[0][i], expected[i], 1e-12) << i;
}

TEST (Chorus, SpreadDelaysTheRightSweep)
{
    // With the same input on both sides, no spread keeps the sides identical; spread makes
    // them differ once the sweep has moved.
    for (const auto& [spread, identical] : { std::pair { 0.0f, true }, { 100.0f, false } })
    {
        Processor module;
        module.setParameter (spreadIndex, spread);
        module.setParameter (rateIndex, 100.0f);
        module.prepare (rate, 4800);

        // At 8 Hz, 4800 samples cover 0.8 of a sweep, enough for sides half a cycle apart to
        // separate.
        const auto difference = QeltaTest::Modulation::sideDifferenceForSameNoise (module, 4800);

        if (identical)
            EXPECT_EQ (difference, 0.0);
        else
            EXPECT_GT (difference, 1e-3);
    }
}

TEST (Chorus, StaysFiniteAndBoundedAtExtremeSettingsAndRates)
{
    for (const auto r : QeltaTest::Modulation::testRates)
        for (const auto value : { 0.0f, 100.0f })
        {
            Processor module;
            for (int i = 0; i < numParameters; ++i)
                module.setParameter (i, value);
            // Mix is set again after the loop; otherwise the pass with every control at 0 would
            // test only the dry signal.
            module.setParameter (mixIndex, 100.0f);
            module.prepare (r, 128);
            EXPECT_LT (QeltaTest::Modulation::largestOutput (module, r, 0.2), 4.0) << r << " " << value;
        }
}

TEST (Chorus, MemoryMonoArgumentsAndRealtimeSafety)
{
    Processor module;
    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_chorus");
    EXPECT_EQ (module.getLineBytes(), 0u);
    module.prepare (192000.0, 128);
    EXPECT_EQ (module.getLineBytes(), 2u * 2048u * sizeof (double));

    module.setParameter (mixIndex, 33.337f);
    EXPECT_NEAR (module.getStoredValue (mixIndex), 33.34, 1e-9);

    ChannelBlock block (2, 64, 0.5);
    // With a null right pointer the processor must still run, and the right data must keep its
    // 0.5.
    block.pointers[1] = nullptr;
    module.process (block.channels(), 2, 64);
    EXPECT_EQ (block.data[1][10], 0.5);

    QeltaTest::Modulation::expectArgumentChecks (module);
    QeltaTest::Modulation::expectRealtimeSafeProcessing<Processor> ({ { depthIndex, 100.0f }, { mixIndex, 40.0f } });
}

/** The chorus as a plain per-sample model: each channel on its own, its band limits
    designed with the library's exp.
*/
struct ChorusModel
{
    struct Line
    {
        std::vector<double> buffer;
        // A negative lastReadDelay marks that no sample has been processed yet.
        double maximumDelay, smoothedDelay = 0.0, lastReadDelay = -1.0, lowPass = 0.0, highPass = 0.0;
        int writeIndex = 0;
        bool written = false;

        // The 1920-sample floor rules below 384 kHz; above that, 5 ms is longer. Both limits stay
        // below the buffer length, leaving room for the interpolation neighbour.
        explicit Line (double r)
            : buffer ((size_t) delayLineLengthForRate (r), 0.0), maximumDelay (std::max (std::ceil (r * 0.005), 1920.0)) {}

        double process (double input, double triangleValue, double depthMs, double r)
        {
            const auto length = (int) buffer.size();
            // A one-pole of 0.001 per sample at 44.1 kHz: a time constant of 22.7 ms at every rate.
            smoothedDelay += (triangleValue * depthMs * r * 0.001 - smoothedDelay) * (1.0 - std::pow (0.999, 44100.0 / r));
            // Sweep is the smoothed delay as a fraction of the depth: 120 samples at 48 kHz are
            // 2.5 ms, so a 5 ms depth gives 0.5 and cutoffs of 10500 and 150 Hz. It can exceed 1
            // while the depth falls faster than the smoothing follows. Zero depth skips the
            // division.
            const auto sweep = depthMs != 0.0 ? (smoothedDelay * 1000.0 / r) / depthMs : 0.0;
            lowPass += Quorvex::Dsp::onePoleCoefficient (1000.0 + 19000.0 * sweep, r) * (input - lowPass);
            highPass += Quorvex::Dsp::onePoleCoefficient (50.0 + 200.0 * sweep, r) * (lowPass - highPass);

            const auto readDelay = lastReadDelay < 0.0 ? smoothedDelay : lastReadDelay;
            lastReadDelay = smoothedDelay;
            // Adding the length keeps the position positive. With writeIndex 10 and a delay of
            // 2.25 in 2048 cells it is 2055.75: cell 7 plus three quarters of the step to cell 8.
            // After the first write the delay is at least 1, since a shorter one would blend in
            // the oldest cell, not yet overwritten.
            const auto position = (double) (writeIndex + length) - std::clamp (readDelay, written ? 1.0 : 0.0, maximumDelay);
            const auto whole = std::floor (position);
            const auto i = (int) whole % length;
            const auto a = buffer[(size_t) i];
            const auto delayed = a + (buffer[(size_t) ((i + 1) % length)] - a) * (position - whole);

            // Writing follows reading, so a delay of 1 means the previous sample.
            buffer[(size_t) writeIndex] = lowPass - highPass;
            writeIndex = (writeIndex + 1) % length;
            written = true;
            return delayed;
        }
    };

    ChorusModel (const Processor& m, double r) : module (m), sampleRate (r), lines { Line (r), Line (r) }
    {
        mix.prepare (r, 0.0);

        for (int i = 0; i < numParameters; ++i)
            parameterChanged (i);
    }

    // Call this after the module's own setParameter, since the value is read back from the module
    // as stored, rounding included.
    void parameterChanged (int index)
    {
        const auto v = module.getStoredValue (index);
        const auto steps = std::max (1.0, sampleRate * 0.01);

        switch (index)
        {
            case depthIndex:  depth.start (depthMsForPercent (v), steps); break;
            case spreadIndex: spread.start (spreadCyclesForPercent (v), steps); break;
            case rateIndex:   rateHz.start (rateHzForPercent (v), steps); break;
            default:          mix.setTarget (std::clamp (v * 0.01, 0.0, 1.0)); break;
        }
    }

    void process (double* left, double* right, int numSamples)
    {
        namespace M = Quorvex::CppFx::Modulation;

        for (int n = 0; n < numSamples; ++n)
        {
            const auto r = rateHz.take(), d = depth.take(), s = spread.take();
            const auto g = M::equalPowerGains (mix.isRamping() ? mix.getNextValue() : mix.getTargetValue());
            // The wet gain grows with depth, from 0.7 at 0 ms through 0.85 at 2.5 ms to 1 at 5 ms.
            const auto wetScale = g.wet * (0.7 + 0.3 * std::clamp (d, 0.0, 5.0) / 5.0);
            const auto phase = M::wrapPhase (lfoPhase);

            const auto l = left[n], rr = right[n];
            left[n] = l * g.dry + wetScale * (lines[0].process (l, M::triangle (phase), d, sampleRate) + l);
            // Spread moves only the right side's phase; 0.9 + 0.5 wraps to 0.4.
            right[n] = rr * g.dry + wetScale * (lines[1].process (rr, M::triangle (M::wrapPhase (phase + s)), d, sampleRate) + rr);
            lfoPhase = M::wrapPhase (lfoPhase + r / sampleRate);
        }
    }

    const Processor& module;
    double sampleRate;
    Line lines[2];
    Quorvex::Dsp::LinearSegment rateHz, depth, spread;
    Quorvex::Dsp::ParameterRamp mix;
    double lfoPhase = 0.0;
};

// In the moving case each change gives a sample position, a control and a value. Dropping depth
// from 100 to 1 and then 0 drives the sweep above 1 and through its zero-depth branch, and raising
// it to 70 checks the recovery.
TEST (Chorus, RendersAsItsPerSampleModelWithControlsStillAndMoving)
{
    // The module runs both channels as one vector and designs their band limits at once
    // with a polynomial exponential: only the last bits of the output may move.
    QeltaTest::Modulation::expectRendersAsModel<Processor, ChorusModel> ({
        { "still, full depth", 48000.0, { { depthIndex, 100.0f }, { rateIndex, 60.0f } }, {} },
        { "moving", 44100.0, { { depthIndex, 40.0f } },
          { { 22050, depthIndex, 100.0f }, { 30011, spreadIndex, 100.0f }, { 50000, rateIndex, 100.0f },
            { 60000, mixIndex, 30.0f }, { 80000, depthIndex, 1.0f }, { 100000, depthIndex, 0.0f },
            { 110000, depthIndex, 70.0f } } },
        { "low rate", 8000.0, { { depthIndex, 100.0f }, { rateIndex, 100.0f } }, {} },
        { "high rate", 192000.0, { { depthIndex, 30.0f }, { rateIndex, 40.0f } }, {} },
    });
}

} // namespace
