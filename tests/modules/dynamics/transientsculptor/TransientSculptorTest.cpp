/*
 * Checks the Transient Sculptor from its control curves up to whole renders. The module follows
 * the louder channel with a fast and a slow envelope, and their difference picks one gain for both
 * channels: attack gain while the fast one leads, sustain gain while it trails. The tests compare
 * output or envelope getters with closed formulas for one-pole smoothing. Envelope state carries
 * over from one render to the next on the same module, so the order of the renders matters.
 */
#include "modules/dynamics/transientsculptor/TransientSculptor.h"
#include "modules/dynamics/DynamicsTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace Quorvex::CppFx::TransientSculptor;
using namespace QeltaTest::Dynamics;
using QeltaTest::ChannelBlock;

constexpr double rate = 48000.0;

double dbToGain (double db) { return std::pow (10.0, db / 20.0); }

// Applies the settings before prepare, so tests start with the controls already in place. An empty
// list keeps the defaults.
std::unique_ptr<Processor> preparedSculptor (std::initializer_list<Setting> settings, double sampleRate = rate)
{
    auto module = std::make_unique<Processor>();
    applySettings (*module, settings);
    module->prepare (sampleRate, 128);
    return module;
}

//==============================================================================
TEST (TransientSculptor, IdentityAndParameterTable)
{
    Processor module;
    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_transientSculptor");
    EXPECT_STREQ (module.getName(), "Transient Sculptor");
    EXPECT_STREQ (module.getCategory(), "Dynamics");
    EXPECT_EQ (module.getNumInputChannels(), 2);
    EXPECT_EQ (module.getNumOutputChannels(), 2);
    EXPECT_EQ (module.getNumOutputParameters(), 0);
    EXPECT_FALSE (module.supportsOversampling());
    // The module describes one entry more than the parameters it counts.
    EXPECT_EQ (module.getNumParameterDescriptions(), numParameters + 1);

    ASSERT_EQ (module.getNumParameters(), 2);
    EXPECT_STREQ (parameterInfo (module, sustainIndex)->paramId, "transientSculptor/sustain");
    EXPECT_EQ (parameterInfo (module, sustainIndex)->order, 1);
    EXPECT_STREQ (parameterInfo (module, attackIndex)->paramId, "transientSculptor/attack");
    EXPECT_EQ (parameterInfo (module, attackIndex)->order, 0);
    EXPECT_EQ (parameterInfo (module, attackIndex)->minimum, -100.0f);

    struct Case { float value; double stored; };

    // Values are rounded to whole percent with halves going upwards, so 12.5 becomes 13 but -12.5
    // becomes -12. Values beyond 100 either way are limited.
    for (const auto c : { Case { 12.5f, 13.0 }, Case { -12.5f, -12.0 }, Case { 150.0f, 100.0 }, Case { -150.0f, -100.0 } })
    {
        module.setParameter (attackIndex, c.value);
        EXPECT_EQ (module.getStoredValue (attackIndex), c.stored) << c.value;
    }
}

TEST (TransientSculptor, ControlCurvesAndTheShapingGain)
{
    struct Curve { double percent, attackDb, sustainDb; };

    // Upwards the points lie on straight lines, 0.3 dB per percent for attack and 0.73 dB for
    // sustain. Downwards attack falls by 0.48 dB per percent, while sustain follows a fourth root:
    // -50 % gives 0.8409 x 150 - 150, about -23.9 dB, and the last half covers the rest down to
    // -150 dB.
    for (const auto c : { Curve { -100.0, -48.0, -150.0 }, Curve { -50.0, -24.0, std::pow (0.5, 0.25) * 150.0 - 150.0 },
                          Curve { 0.0, 0.0, 0.0 }, Curve { 50.0, 15.0, 36.5 }, Curve { 100.0, 30.0, 73.0 } })
    {
        EXPECT_NEAR (attackGainDb (c.percent), c.attackDb, 1e-12) << c.percent;
        EXPECT_NEAR (sustainGainDb (c.percent), c.sustainDb, 1e-12) << c.percent;
    }

    struct Gain { double fast, slow, attackDb, sustainDb, gain; };

    // The gain in dB is the size of the difference, at most 1, times the dB value of the side that
    // applies. 0.66 x -150 = -99 dB still passes a trace, while 0.67 x -150 = -100.5 dB gives 0.
    // The tolerance scales with the gain, so the silent row must match exactly.
    for (const auto g : { Gain { 0.5, 0.0, 30.0, -150.0, dbToGain (15.0) },        // onset: attack gain only
                          Gain { 2.0, 0.0, 30.0, 0.0, dbToGain (30.0) },           // difference limited to 1
                          Gain { 0.0, 0.5, 30.0, -150.0, dbToGain (-75.0) },       // decay: sustain gain only
                          Gain { 0.0, 0.66, 0.0, -150.0, dbToGain (-99.0) },
                          Gain { 0.0, 0.67, 0.0, -150.0, 0.0 },                    // -100 dB or less silences
                          Gain { 0.1, 0.6, 0.0, 73.0, dbToGain (36.5) },
                          Gain { 0.3, 0.3, 30.0, -150.0, 1.0 } })
        EXPECT_NEAR (shapingGain (g.fast, g.slow, g.attackDb, g.sustainDb), g.gain, g.gain * 1e-12) << g.fast << " " << g.slow;
}

//==============================================================================
TEST (TransientSculptor, BothControlsAtZeroPassTheAudioBitForBit)
{
    auto module = preparedSculptor ({});
    QeltaTest::Dynamics::Noise noise;
    // Loud and 40 dB quieter stretches of 3000 samples alternate, so the envelopes keep moving
    // apart while the output must stay identical.
    const auto out = render (*module, [&] (int, int n) { return (n / 3000) % 2 == 0 ? noise.next() : 0.01 * noise.next(); }, 24000);
    EXPECT_EQ (out[0], out.input[0]);
    EXPECT_EQ (out[1], out.input[1]);

    // The envelopes ran all along, so turning a control up starts from settled envelopes.
    EXPECT_GT (module->getSlowEnvelope(), 0.01);
}

TEST (TransientSculptor, EnvelopesFollowStepsWithTheirAttackAndReleaseTimes)
{
    // From silence to 0.5: the fast envelope attacks in 0.1 ms (4.8 samples), the slow one
    // in 10 ms; then from 0.5 back to silence they release in 50 ms and 1000 ms.
    auto module = preparedSculptor ({});
    // 480 samples are 10 ms, one slow attack time. Each sample closes 1/480 of the gap, which
    // leaves the slow envelope at about 0.3163; the ideal exponential gives 0.3161, hence the
    // wider tolerance of the second check.
    render (*module, constant (0.5), 480);
    EXPECT_NEAR (module->getFastEnvelope(), 0.5, 1e-12);
    EXPECT_NEAR (module->getSlowEnvelope(), 0.5 * (1.0 - std::pow (1.0 - 1.0 / 480.0, 480.0)), 1e-12);
    EXPECT_NEAR (module->getSlowEnvelope(), 0.5 * (1.0 - std::exp (-1.0)), 5e-4);

    // Another 48000 samples bring the slow envelope up to 0.5, the start value both release
    // formulas assume. The 2400 silent samples are one fast release time, so the fast envelope
    // falls to about 0.184 and the slow one only to about 0.476.
    render (*module, constant (0.5), 48000);
    render (*module, constant (0.0), 2400);
    EXPECT_NEAR (module->getFastEnvelope(), 0.5 * std::pow (1.0 - 1.0 / 2400.0, 2400.0), 1e-12);
    EXPECT_NEAR (module->getSlowEnvelope(), 0.5 * std::pow (1.0 - 1.0 / 48000.0, 2400.0), 1e-12);
}

TEST (TransientSculptor, AttackBoostsTheOnsetAndFadesAsTheSlowEnvelopeCatchesUp)
{
    auto module = preparedSculptor ({ { attackIndex, 100.0f } });
    // The 480 silent samples keep both envelopes at 0, so the onset begins at index 480.
    const auto out = render (*module, step (constant (0.0), constant (0.5), 480), 480 + 9600);

    double largestBoostDb = 0.0;
    size_t largestAt = 0;

    for (size_t i = 480; i < out.size(); ++i)
    {
        const auto boostDb = 20.0 * std::log10 (out[0][i] / 0.5);

        if (boostDb > largestBoostDb)
        {
            largestBoostDb = boostDb;
            largestAt = i - 480;
        }
    }

    // Up to about 30 dB x 0.5 at the largest difference, within the first millisecond.
    EXPECT_GT (largestBoostDb, 13.0);
    EXPECT_LT (largestBoostDb, 15.0);
    EXPECT_LT (largestAt, 48u);

    // 100 ms on, the slow envelope has caught up.
    EXPECT_LT (20.0 * std::log10 (out[0].back() / 0.5), 0.01);
    EXPECT_EQ (out[0], out[1]);
}

TEST (TransientSculptor, SustainCutSilencesTheDecayBeyondTwoThirdsOfFullScale)
{
    // From 1.0 to 0.01: the fast envelope falls away from the slow one. Run sample by
    // sample so each output can be checked against that sample's envelopes.
    auto module = preparedSculptor ({ { sustainIndex, -100.0f } });
    // Two seconds at full scale settle both envelopes at 1.0, so the difference starts at 0.
    render (*module, constant (1.0), 96000);

    ChannelBlock block (2, 1, 0.0);
    bool sawPartialCut = false, sawSilence = false;

    for (int n = 0; n < 9600; ++n)
    {
        // The block is processed in place, so the input has to be written again for each sample.
        block.data[0][0] = block.data[1][0] = 0.01;
        module->process (block.channels(), 2, 1);

        const auto difference = module->getSlowEnvelope() - module->getFastEnvelope();
        // Mirrors shapingGain for a trailing fast envelope. A difference of 0.4 gives -60 dB and
        // an output of 1e-5, and from two thirds upwards the result is 0. The gap grows to about
        // 0.8 here, so both cases occur.
        const auto expected = difference * -150.0 <= -100.0 ? 0.0 : 0.01 * dbToGain (-150.0 * std::min (difference, 1.0));
        ASSERT_NEAR (block.data[0][0], expected, 1e-15) << n;

        // These flags make sure the loop really passed through a partial cut and full silence, as
        // the checks inside it would also hold without them.
        sawPartialCut = sawPartialCut || (expected > 0.0 && expected < 0.009);
        sawSilence = sawSilence || difference >= 0.67;

        if (difference >= 0.67)
            ASSERT_EQ (block.data[0][0], 0.0) << n;
    }

    EXPECT_TRUE (sawPartialCut);
    EXPECT_TRUE (sawSilence);
}

TEST (TransientSculptor, BothChannelsGetOneGainFromTheLouderChannel)
{
    auto module = preparedSculptor ({ { attackIndex, 60.0f }, { sustainIndex, 40.0f } });
    // Both channels carry the same sine at different levels, and its level drops to a tenth every
    // other 2000 samples to trigger both gains.
    const auto out = render (*module, [] (int ch, int n) { return (ch == 0 ? 0.8 : 0.2) * ((n / 2000) % 2 == 0 ? 1.0 : 0.1) * std::sin (0.07 * n); }, 16000);

    // Output over input is the gain applied to that sample. Zero input has no such ratio and is
    // skipped, as at sample 0.
    for (size_t i = 0; i < out.size(); ++i)
        if (out.input[1][i] != 0.0)
            ASSERT_NEAR (out[0][i] / out.input[0][i], out[1][i] / out.input[1][i], 1e-9) << i;

    // The right channel alone would give other envelopes: the detector follows the louder one.
    auto right = preparedSculptor ({ { attackIndex, 60.0f }, { sustainIndex, 40.0f } });
    // The same right signal rendered as mono is detected at its own, lower level, so its gain
    // differs.
    const auto alone = render (*right, [] (int, int n) { return 0.2 * ((n / 2000) % 2 == 0 ? 1.0 : 0.1) * std::sin (0.07 * n); }, 16000, 1);
    EXPECT_NE (alone[0], out[1]);
}

TEST (TransientSculptor, MonoAndMissingChannels)
{
    // One channel: shaped and detected alone; a null right channel: the left detects and
    // the right is left alone.
    for (const bool nullRight : { false, true })
    {
        auto a = preparedSculptor ({ { attackIndex, 100.0f } });
        auto b = preparedSculptor ({ { attackIndex, 100.0f } });
        ChannelBlock x (2, 256, 0.3), y (2, 256, 0.3);
        // With a silent right channel the left is the louder one, so this stereo run must match
        // the mono and null-right runs exactly.
        y.data[1].assign (256, 0.0);

        if (nullRight)
            x.pointers[1] = nullptr;

        a->process (x.channels(), nullRight ? 2 : 1, 256);
        b->process (y.channels(), 2, 256);
        EXPECT_EQ (x.data[0], y.data[0]) << nullRight;
        EXPECT_EQ (x.data[1][17], 0.3);
        // Confirms that the attack boost was active, so the equality above does not just compare
        // two untouched signals.
        EXPECT_GT (x.data[0][10], 0.3);
    }

    // A null left channel: nothing happens and the envelopes stand still.
    auto module = preparedSculptor ({ { attackIndex, 100.0f } });
    ChannelBlock block (2, 64, 0.5);
    block.pointers[0] = nullptr;
    module->process (block.channels(), 2, 64);
    EXPECT_EQ (block.data[1][5], 0.5);
    EXPECT_EQ (module->getFastEnvelope(), 0.0);

    Processor fresh;
    expectArgumentChecks (fresh, 2);
}

TEST (TransientSculptor, SilenceStaysSilentAndTheEnvelopesDecayToZero)
{
    auto module = preparedSculptor ({ { attackIndex, 100.0f }, { sustainIndex, 100.0f } });
    // Even with both controls at full, silence gives exact zeros; no noise is added.
    const auto quiet = render (*module, constant (0.0), 4800);
    EXPECT_EQ (peak (quiet[0]), 0.0);

    // At 1 kHz the slow envelope releases over 1000 samples: from full scale it reaches the
    // smallest normal double in some 710,000 samples and then ends at 0, not in denormals.
    auto slowRate = preparedSculptor ({ { sustainIndex, 100.0f } }, 1000.0);
    render (*slowRate, constant (1.0), 4000);
    ChannelBlock block (2, 4096, 0.0);

    // 196 blocks make 802816 samples, past the point where the slow envelope leaves the normal
    // doubles. Each block is refilled because process writes into it.
    for (int done = 0; done < 800000; done += 4096)
    {
        block.data[0].assign (4096, 0.0);
        block.data[1].assign (4096, 0.0);
        slowRate->process (block.channels(), 2, 4096);
    }

    EXPECT_EQ (slowRate->getSlowEnvelope(), 0.0);
    EXPECT_EQ (slowRate->getFastEnvelope(), 0.0);
    EXPECT_EQ (peak (block.data[0]), 0.0);
}

TEST (TransientSculptor, StaysFiniteAtEveryExtremeWithLoudInput)
{
    for (const auto r : { 8000.0, 44100.0, 192000.0 })
        for (const float attack : { -100.0f, 0.0f, 100.0f })
            for (const float sustain : { -100.0f, 0.0f, 100.0f })
            {
                auto module = preparedSculptor ({ { attackIndex, attack }, { sustainIndex, sustain } }, r);
                QeltaTest::Dynamics::Noise noise;
                // Loud and very quiet stretches of 700 samples alternate, so onsets and decays
                // both occur. The limit of 103 dB is a factor of about 141254, or 4.24 million for
                // an input of 30.
                const auto out = render (*module, [&] (int, int n) { return (n / 700) % 2 == 0 ? 30.0 * noise.next() : 0.001 * noise.next(); }, 8400);

                // At most the input times 30 + 73 dB.
                EXPECT_LT (std::max (peak (out[0]), peak (out[1])), 30.0 * dbToGain (103.0)) << r << " " << attack << " " << sustain;
            }
}

TEST (TransientSculptor, ProcessingIsRealtimeSafe)
{
    // Both controls are away from zero, so the guarded run includes the shaping and not just the
    // unchanged pass-through.
    expectRealtimeSafeProcessing<Processor> ({ { attackIndex, 70.0f }, { sustainIndex, -30.0f } }, 2);
}
} // namespace
