/*
 * Checks a phaser that sends each channel through a swept chain of all-pass sections with
 * feedback, then mixes the chain with the input. The first tests pin the parameter curves, the
 * sweep limits and the filter stability, and later ones check the LFO phase against the host's
 * transport and the output against energy, level and channel rules. PhaserModel writes the same
 * sound out one sample at a time from the module's stored values, and the last test compares the
 * two while controls move. The model keeps its own ramps, LFO phase and filter state, so it must
 * hear of each ramped change after the module has stored it.
 */
#include "modules/space/phaser/Phaser.h"
#include "modules/space/modulation/ModulationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using namespace Quorvex::CppFx::Phaser;
using Quorvex::CppModuleTimeInfo;
using QeltaTest::ChannelBlock;
namespace QeltaModulation = Quorvex::CppFx::Modulation;

constexpr double rate = 48000.0;

// Both flags are set here; a host that reports neither is represented by a default
// CppModuleTimeInfo in the cases below.
CppModuleTimeInfo hostAt (double ppq, bool playing, double bpm = 120.0)
{
    CppModuleTimeInfo position;
    position.flags = CppModuleTimeInfo::hasBpmFlag | CppModuleTimeInfo::hasPpqPositionFlag;
    position.bpm = bpm;
    position.ppqPosition = ppq;
    position.isPlaying = playing ? 1 : 0;
    return position;
}

TEST (Phaser, ParameterMappings)
{
    // The depth curve is not linear, as 25 % already gives 0.5, and full spread puts the right
    // channel half a cycle away. Tone follows a power curve: 50 % gives about 497 Hz, far below
    // half of 5000. Full depth brings a feedback of 0.7.
    EXPECT_DOUBLE_EQ (depthForPercent (25.0), 0.5);
    EXPECT_DOUBLE_EQ (spreadForPercent (100.0), 0.5);
    EXPECT_DOUBLE_EQ (toneHzForPercent (100.0), 5000.0);
    EXPECT_NEAR (toneHzForPercent (50.0), 5000.0 * std::pow (0.5, 3.33), 1e-9);
    EXPECT_DOUBLE_EQ (qForColour (0.0), 0.1);
    EXPECT_DOUBLE_EQ (qForColour (100.0), 1.0);
    EXPECT_DOUBLE_EQ (feedbackForDepth (1.0), 0.7);
    EXPECT_DOUBLE_EQ (wetScaleForFeedback (0.0), std::sqrt (1.4) * 0.77);
}

TEST (Phaser, SweepStaysBelowNyquistAndTheAllPassStable)
{
    struct Case { double rate, frequency, expected; };

    // The ceiling is the lower of 20000 Hz and 0.49 times the rate, and the floor is 80 Hz: 16000
    // * 0.49 = 7840. At a rate of 100 the ceiling of 49 lies below the floor and wins, since
    // passing Nyquist would break the filter design.
    for (const auto c : { Case { 44100.0, 30000.0, 20000.0 }, Case { 48000.0, 10.0, 80.0 },
                          Case { 16000.0, 10080.0, 7840.0 }, Case { 8000.0, 5000.0, 3920.0 },
                          Case { 100.0, 500.0, 49.0 } })
        EXPECT_DOUBLE_EQ (clampSweepFrequency (c.frequency, c.rate), c.expected) << c.rate;

    // Poles inside the unit circle: |a| < 1 and |b| < 1 + a, across the whole clamped range.
    for (const auto r : { 8000.0, 16000.0, 22050.0, 44100.0, 192000.0 })
        for (const auto f : { 0.0, 80.0, 1000.0, 9000.0, 15000.0, 20000.0, 1.0e6 })
            for (const auto q : { 0.0, 0.1, 1.0 })
            {
                // An all-pass biquad has its feedback coefficients mirrored in its feedforward
                // ones: b0 equals the last feedback coefficient and b1 the middle one. That lets
                // both stability conditions be tested on b0 and b1 alone. A q of 0 goes below the
                // 0.1 that the colour control gives at its lowest.
                const auto c = allPassCoefficients (clampSweepFrequency (f, r), q, r);
                EXPECT_LT (std::abs (c.b0), 1.0) << r << " " << f << " " << q;
                EXPECT_LT (std::abs (c.b1), 1.0 + c.b0) << r << " " << f << " " << q;
            }
}

TEST (Phaser, ALockedLfoRendersTheSameWhereverTheHostsBlocksStart)
{
    // At its fastest note: a phase re-read at every block would round differently at each
    // block size, and a bounce would depend on it.
    QeltaTest::Modulation::expectTheSameWhereverTheHostsBlocksStart (rate, [] {
        auto module = std::make_unique<Processor>();
        module->prepare (rate, 1024);
        module->setParameter (lfoSyncIndex, 1.0f);
        module->setParameter (lfoBeatsIndex, 0.0f);
        // At the default depth of 0 the LFO would not reach the sound, and a wrong phase would go
        // unnoticed.
        module->setParameter (depthIndex, 80.0f);
        module->setParameter (mixIndex, 50.0f);
        return module;
    });
}

TEST (Phaser, LfoPhaseFollowsTheHostPosition)
{
    // One block of 480 samples (10 ms) at 48 kHz, after a first block of the same kind.
    struct Case
    {
        const char* what;
        float sync, beats, hz;
        CppModuleTimeInfo first, second;
        double expectedEnd;
    };

    // The second block decides the result when a playing host gives the phase: ppq 5.6 in quarters
    // starts at 0.6 and 10 ms at 120 bpm adds 0.02. In the loop case note 0 runs eight cycles per
    // quarter, so restarting from ppq 0 ends at 8 * 0.02 = 0.16 whatever came before. When
    // stopped, the first block's 0.3 + 0.02 stays. In Hz mode both blocks add up, 2 * 5 * 0.01 =
    // 0.1.
    const Case cases[]
    {
        { "n1/4 at 120 bpm: 2 Hz from the ppq",  1.0f, 3.0f, 0.0f, hostAt (0.0, true), hostAt (5.6, true),          0.6 + 0.02 },
        { "n1/2 at 60 bpm",                      1.0f, 4.0f, 0.0f, hostAt (0.0, true), hostAt (1.0, true, 60.0),    0.5 + 0.005 },
        { "loop back to bar 1",                  1.0f, 0.0f, 0.0f, hostAt (7.9, true), hostAt (0.0, true),          0.16 },
        { "stopped: frozen where it was",        1.0f, 3.0f, 0.0f, hostAt (0.3, true), hostAt (9.0, false),         0.32 },
        { "default position: synced LFO still",  1.0f, 3.0f, 0.0f, CppModuleTimeInfo {}, CppModuleTimeInfo {},     0.0 },
        { "Hz runs free across blocks",          0.0f, 3.0f, 5.0f, hostAt (9.0, false), hostAt (2.0, true),         0.1 },
        { "Hz 0 stands still",                   0.0f, 3.0f, 0.0f, hostAt (0.0, true), hostAt (0.0, true),          0.0 },
    };

    for (const auto& c : cases)
    {
        Processor module;
        module.prepare (rate, 480);
        module.setParameter (lfoSyncIndex, c.sync);
        module.setParameter (lfoBeatsIndex, c.beats);
        module.setParameter (lfoHzIndex, c.hz);

        ChannelBlock block (2, 480, 0.1);
        // The second call processes the output of the first, which does no harm because only the
        // phase is checked.
        module.processWithPosition (block.channels(), 2, 480, &c.first);
        module.processWithPosition (block.channels(), 2, 480, &c.second);
        EXPECT_NEAR (module.getLfoPhase(), c.expectedEnd, 1e-9) << c.what;
    }
}

TEST (Phaser, DefaultDepthIsAStaticAllPass)
{
    // Depth 0: no sweep and no feedback, so the wet chain is a fixed all-pass: the energy
    // of a long noise burst comes through unchanged.
    Processor module;
    module.prepare (rate, 128);
    module.setParameter (mixIndex, 100.0f);

    QeltaTest::Modulation::Noise noise;
    double inputEnergy = 0.0, chainEnergy = 0.0;
    const auto scale = wetScaleForFeedback (0.0);

    for (int b = 0; b < 800; ++b)
    {
        ChannelBlock block (1, 128, 0.0);
        std::vector<double> input (128);
        for (int i = 0; i < 128; ++i)
            block.data[0][(size_t) i] = input[(size_t) i] = noise.next();

        module.process (block.channels(), 1, 128);

        // The sweep closes in on its target with a time constant of 5000 * 48000 / 44100, about
        // 5442 samples. The 400 skipped blocks are 51200 samples, over nine of those, so the
        // filters have practically stopped moving when the measurement starts.
        if (b >= 400)   // past the sweep's glide from 0
            for (int i = 0; i < 128; ++i)
            {
                // At full mix the output is (chain + input) * scale, so dividing by the scale and
                // taking the input away leaves the chain alone.
                const auto chain = block.data[0][(size_t) i] / scale - input[(size_t) i];
                inputEnergy += input[(size_t) i] * input[(size_t) i];
                chainEnergy += chain * chain;
            }
    }

    // The tolerance allows for energy held in the filter state at both ends of the measured
    // stretch.
    EXPECT_NEAR (chainEnergy / inputEnergy, 1.0, 0.02);
}

TEST (Phaser, StaysFiniteAndBoundedAtExtremeSettingsAndRates)
{
    // This is a copy, so the extra rates do not reach other users of the shared list.
    auto rates = QeltaTest::Modulation::testRates;
    rates.push_back (8000.0);    // the sweep would pass Nyquist here without its clamp
    rates.push_back (16000.0);

    for (const auto r : rates)
        for (const auto colour : { 0.0f, 100.0f })
        {
            Processor module;
            module.prepare (r, 128);
            module.setParameter (depthIndex, 100.0f);
            module.setParameter (toneIndex, 100.0f);
            module.setParameter (colorIndex, colour);
            module.setParameter (lfoHzIndex, 15.0f);
            // Feedback of 0.7 may lift peaks well above the input level. The limit is a loose one,
            // meant to catch a loop that runs away.
            EXPECT_LT (QeltaTest::Modulation::largestOutput (module, r, 0.25), 20.0) << r << " " << colour;
        }
}

TEST (Phaser, MonoAndNullRightChannelRunTheLeftPathOnly)
{
    for (const int numChannels : { 1, 2 })
    {
        Processor module;
        module.prepare (rate, 64);
        ChannelBlock block (2, 64, 0.5);

        if (numChannels == 2)
            block.pointers[1] = nullptr;

        module.process (block.channels(), numChannels, 64);
        // The left sample must have changed, which shows that the call was not simply skipped,
        // while the unused right buffer keeps its value.
        EXPECT_NE (block.data[0][40], 0.5);
        EXPECT_EQ (block.data[1][40], 0.5);
    }
}

TEST (Phaser, DescriptionArgumentsAndRealtimeSafety)
{
    Processor module;
    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_phaser");
    EXPECT_EQ (module.getNumParameters(), 9);
    EXPECT_EQ (QeltaTest::Modulation::linkedLists (module, lfoSyncIndex), (std::vector<std::string> { "lfoHz", "lfoBeats" }));

    // The rate is clamped to 15 Hz, and a list index between two entries is rounded to a whole
    // one, here 2.5 to 3.
    module.setParameter (lfoHzIndex, 20.0f);
    EXPECT_EQ (module.getStoredValue (lfoHzIndex), 15.0);
    module.setParameter (lfoBeatsIndex, 2.5f);
    EXPECT_EQ (module.getStoredValue (lfoBeatsIndex), 3.0);

    QeltaTest::Modulation::expectArgumentChecks (module);
    QeltaTest::Modulation::expectRealtimeSafeProcessing<Processor> ({ { depthIndex, 100.0f }, { lfoSyncIndex, 1.0f } });
}
TEST (Phaser, MonoRendersAsTheLeftChannelOfStereo)
{
    // The stereo path runs both channels as lanes of one vector, the mono path one channel
    // alone: the left lane must give the mono output to the bit, with controls moving.
    Processor mono, stereo;

    for (auto* module : { &mono, &stereo })
    {
        module->setParameter (depthIndex, 70.0f);
        module->setParameter (colorIndex, 90.0f);
        module->prepare (rate, 256);
    }

    constexpr int length = 4800;
    std::vector<double> monoData (length), leftData (length), rightData (length);

    for (int n = 0; n < length; ++n)
    {
        // The clicks every 97 samples excite the whole chain. The right signal differs from the
        // left, so anything leaking between the lanes would show up in the left output.
        monoData[(size_t) n] = leftData[(size_t) n] = std::sin (0.031 * n) + (n % 97 == 0 ? 0.5 : 0.0);
        rightData[(size_t) n] = std::cos (0.017 * n);
    }

    for (int done = 0; done < length; done += 100)
    {
        // Both modules get the change before the same sample, so their ramps start together and
        // the outputs stay comparable.
        if (done == 2400)
            for (auto* module : { &mono, &stereo })
            {
                module->setParameter (toneIndex, 80.0f);
                module->setParameter (mixIndex, 40.0f);
            }

        double* monoChannels[] { monoData.data() + done };
        double* stereoChannels[] { leftData.data() + done, rightData.data() + done };
        mono.process (monoChannels, 1, 100);
        stereo.process (stereoChannels, 2, 100);
    }

    for (int n = 0; n < length; ++n)
        ASSERT_EQ (monoData[(size_t) n], leftData[(size_t) n]) << n;
}

/** The phaser as a plain per-sample model: each channel on its own, its all-pass sections
    designed with the library's sine and cosine and summed in the order of the formula.
    Free-running LFO in Hz.
*/
struct PhaserModel
{
    // Holds what one channel carries from sample to sample. Left and right never share it; they
    // only receive the same control values.
    struct Channel
    {
        Quorvex::Dsp::Biquad::DirectFormI sections[numSections];
        double feedbackSample = 0.0, sweepHz = 0.0;

        // Moves the sweep one step, designs the sections for the new frequency, then runs the
        // input plus feedback through them. The result is returned and also kept as the next
        // sample's feedback, so the loop has a delay of one sample.
        double process (double input, double triangleValue, double tone, double depth, double q, double feedback, double r)
        {
            // The triangle's 0 to 1 becomes -1 to 1, which moves the target by tone * depth to
            // either side of lowestSweepHz + tone. At full depth with a tone of 5000 it spans
            // lowestSweepHz to lowestSweepHz + 10000.
            const auto target = lowestSweepHz + tone + tone * depth * (2.0 * triangleValue - 1.0);
            // 5000 samples at 44.1 kHz, as long in time at every rate.
            sweepHz += (target - sweepHz) / (5000.0 * r / 44100.0);
            // Only the design sees the clamped frequency. The glide itself starts at 0 and may
            // pass the ceiling at low rates, and clamping its state would change how it comes back
            // down.
            const auto coefficients = allPassCoefficients (clampSweepFrequency (sweepHz, r), q, r);
            auto y = input + feedback * feedbackSample;

            // One set of coefficients serves every section, each feeding the next with its own
            // state.
            for (auto& section : sections)
                y = section.processFlushingBelow (y, coefficients, 1.0e-24);

            feedbackSample = y;
            return y;
        }
    };

    // Reads the stored parameters at once, so settings made on the module later need a call to
    // parameterChanged. The module is held by reference and must outlive the model.
    PhaserModel (const Processor& m, double r) : module (m), sampleRate (r)
    {
        for (int i = 0; i < numParameters; ++i)
            parameterChanged (i);
    }

    // Call this after the module has taken the new value, since the ramp's target is read back
    // from there, already rounded and clamped.
    void parameterChanged (int index)
    {
        const auto v = module.getStoredValue (index);
        const auto steps = QeltaModulation::controlRampSteps (sampleRate);

        switch (index)
        {
            case depthIndex:      depth.start (depthForPercent (v), steps); break;
            case modulationIndex: modulation.start (std::clamp (v, 0.0, 1.0), steps); break;
            case spreadIndex:     spread.start (spreadForPercent (v), steps); break;
            case toneIndex:       tone.start (toneHzForPercent (v), steps); break;
            case colorIndex:      colour.start (qForColour (v), steps); break;
            case mixIndex:        mix.start (std::clamp (v * 0.01, 0.0, 1.0), steps); break;
            // The LFO rate has no ramp: process reads it again at each call. Sync and note length
            // play no part in a free-running model.
            default:              break;
        }
    }

    void process (double* left, double* right, int numSamples)
    {
        const auto increment = std::max (module.getStoredValue (lfoHzIndex), 0.0) / sampleRate;
        QeltaModulation::RampedMixGains gains (mix);

        for (int n = 0; n < numSamples; ++n)
        {
            const auto& g = gains.next();
            // Modulation scales the phase and not the depth: at 0.5 the triangle covers only its
            // first half cycle before jumping back, and at 0 it stands still.
            const auto x = lfoPhase * modulation.take();
            // Each ramp is taken exactly once per sample, before either channel runs, so both use
            // the same values and the ramps last as long as intended.
            const auto s = spread.take(), d = depth.take(), q = colour.take(), t = tone.take();
            const auto feedback = feedbackForDepth (d);
            const auto wet = wetScaleForFeedback (feedback) * g.wet;
            // Wrapping is needed because the spread can push the phase past 1: 0.8 + 0.5 = 1.3
            // reads the triangle at 0.3.
            const auto triangleAt = [] (double phase) { return QeltaModulation::triangle (QeltaModulation::wrapPhase (phase)); };

            const auto l = left[n], r = right[n];
            // Adding the input to the chain makes the notches, at the frequencies where the
            // all-pass sections have turned the phase half a cycle.
            left[n] = l * g.dry + (channels[0].process (l, triangleAt (x), t, d, q, feedback, sampleRate) + l) * wet;
            right[n] = r * g.dry + (channels[1].process (r, triangleAt (x + s), t, d, q, feedback, sampleRate) + r) * wet;
            // The phase advances after use, so the first sample of a call uses the phase left by
            // the call before.
            lfoPhase = QeltaModulation::wrapPhase (lfoPhase + increment);
        }
    }

    const Processor& module;
    double sampleRate;
    Channel channels[2];
    Quorvex::Dsp::LinearSegment modulation, depth, spread, colour, tone, mix;
    double lfoPhase = 0.0;
};

// At 8000 Hz the full sweep aims above 10000 Hz and is held at 3920. At 192000 Hz a tone of 3 %
// adds only about 0.04 Hz, which keeps the sections at their lowest frequency.
TEST (Phaser, RendersAsItsPerSampleModelWithControlsStillAndMoving)
{
    // The module runs both channels as one vector, designs its sections with polynomials
    // and adds each section's input last: only the last bits of the output may move.
    QeltaTest::Modulation::expectRendersAsModel<Processor, PhaserModel> ({
        { "still, deep and narrow", 48000.0, { { depthIndex, 70.0f }, { colorIndex, 90.0f } }, {} },
        { "moving", 48000.0, { { depthIndex, 80.0f }, { lfoHzIndex, 3.0f } },
          { { 24000, toneIndex, 90.0f }, { 36017, colorIndex, 0.0f }, { 36017, spreadIndex, 100.0f },
            { 60000, depthIndex, 20.0f }, { 60100, mixIndex, 35.0f }, { 90000, lfoHzIndex, 15.0f },
            { 100000, modulationIndex, 0.0f }, { 120000, modulationIndex, 1.0f } } },
        { "sweeping up to 0.49 of a low rate", 8000.0, { { depthIndex, 100.0f }, { toneIndex, 100.0f }, { lfoHzIndex, 15.0f } },
          { { 8000, colorIndex, 100.0f } } },
        { "lowest frequencies at a high rate", 192000.0, { { depthIndex, 100.0f }, { toneIndex, 3.0f }, { colorIndex, 0.0f } }, {} },
    });
}

} // namespace
