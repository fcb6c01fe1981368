/*
 * Checks a low-shelf module with three shelf types, each with its own gain and Q parameter,
 * against reference sections designed in the tests. Settled responses are compared through impulse
 * responses, and moving ones sample by sample with a reference filter redesigned along the same
 * glide. The point at which a parameter is set decides what is tested: before prepare it applies
 * at once, afterwards it glides over 10 ms, and reset ends a glide at its target. The remaining
 * tests cover clicks, extreme settings, absent channels and the parameter descriptions.
 */
#include "modules/eq/lowshelf/EqLowShelf.h"
#include "modules/eq/EqTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace Quorvex::CppFx::EqLowShelf;
using namespace QeltaTest::Eq;
using QeltaTest::ChannelBlock;

struct Setting { int index; float value; };

/** A module with its settings made before prepare, so nothing glides. */
std::unique_ptr<Processor> makeModule (double rate, std::initializer_list<Setting> settings)
{
    auto module = std::make_unique<Processor>();
    for (const auto& s : settings)
        module->setParameter (s.index, s.value);
    module->prepare (rate, 512);
    return module;
}

/** The gain and Q parameters of a shelf type. */
struct TypeControls { int gain, q; };
// Indexed by the value of the shelf type parameter, 0 to 2, so the rows must stay in the order A,
// B, C. A swapped row would set the pair of a type that is not selected, and the response would
// not follow the shape under test.
constexpr TypeControls controlsOf[] { { gainIndex, qIndex }, { gainBIndex, qBIndex }, { gainCIndex, qCIndex } };

TEST (EqLowShelf, ResponseMatchesTheCookbookAcrossRatesFrequenciesGainsQsAndTypes)
{
    struct Shape { int type; float gain, q; };
    const Shape shapes[] { { 0, -12.0f, 0.1f }, { 0, 6.0f, 0.707f }, { 0, 12.0f, 2.0f },
                           { 1, -24.0f, 1.8f }, { 1, 24.0f, 0.707f }, { 2, 48.0f, 1.1f }, { 2, -48.0f, 0.5f } };

    for (const auto rate : testRates)
        for (const auto frequency : { 20.0, 250.0, 2000.0, 15000.0 })
            for (const auto& shape : shapes)
            {
                const auto controls = controlsOf[shape.type];
                const auto module = makeModule (rate, { { shelfTypeIndex, (float) shape.type }, { frequencyIndex, (float) frequency },
                                                        { controls.gain, shape.gain }, { controls.q, shape.q } });
                const auto q = std::round (shape.q * 1000.0) / 1000.0;   // as the module snaps it
                const auto section = Cookbook::lowShelf (frequency, rate, shape.gain, q);
                // The length of the recorded response follows the pole radius of the reference:
                // the nearer the poles are to the unit circle, the longer the filter rings, and a
                // response cut short would give wrong values at low frequencies.
                const auto h = impulseResponse (*module, decayLength (section.poleRadius()));

                expectResponse (h, rate, probeFrequencies (frequency), [&] (double w) { return section.at (w); },
                                "low shelf " + std::to_string (rate) + " Hz, " + std::to_string (frequency) + " Hz, type "
                                    + std::to_string (shape.type) + ", " + std::to_string (shape.gain) + " dB, Q " + std::to_string (shape.q));
            }
}

TEST (EqLowShelf, DefaultsPassTheAudioAndTypeCReachesFortyEightDecibels)
{
    auto flat = makeModule (48000.0, {});
    const auto input = noise (4096);
    const auto output = processStereo (*flat, input);
    for (size_t n = 0; n < input.size(); ++n)
        ASSERT_NEAR (output[n], input[n], 1e-12) << n;

    // Type C at +48 dB: 48 dB at 0 Hz, 0 dB at half the rate.
    auto module = makeModule (48000.0, { { shelfTypeIndex, 2.0f }, { gainCIndex, 48.0f } });
    // The response at 0 Hz is the plain sum of the impulse response, here about 251 for +48 dB. At
    // pi the signs alternate and the sum must come back to 1, because a low shelf leaves the top
    // of the spectrum alone.
    const auto h = impulseResponse (*module, 1 << 16);
    EXPECT_NEAR (decibels (responseAt (h, 0.0)), 48.0, 1e-6);
    EXPECT_NEAR (decibels (responseAt (h, pi)), 0.0, 1e-6);

    // Gain A stops at 12 dB.
    module->setParameter (gainIndex, 48.0f);
    // Stored values are limited and snapped when they are set: 48 is held at the maximum of 12, a
    // Q of 0 rises to the minimum of 0.1, type 1.6 becomes 2 and 99.5 Hz becomes 100.
    EXPECT_EQ (module->getStoredValue (gainIndex), 12.0);
    module->setParameter (qIndex, 0.0f);
    EXPECT_EQ (module->getStoredValue (qIndex), 0.1);
    module->setParameter (shelfTypeIndex, 1.6f);
    EXPECT_EQ (module->getStoredValue (shelfTypeIndex), 2.0);
    module->setParameter (frequencyIndex, 99.5f);
    EXPECT_EQ (module->getStoredValue (frequencyIndex), 100.0);
}

TEST (EqLowShelf, CoefficientsFollowTheGlideSampleBySample)
{
    // A change of frequency, gain and Q at once glides all three linearly over 10 ms
    // (441 samples at 44.1 kHz, in blocks that cut the glide anywhere), the section
    // redesigned at every sample.
    constexpr double rate = 44100.0;
    constexpr size_t change = 256;
    const auto input = noise (1536);

    auto module = makeModule (rate, { { frequencyIndex, 100.0f }, { gainIndex, -6.0f }, { qIndex, 0.5f } });
    const auto output = processStereoWithChanges (*module, input, { { change, [&]
    {
        module->setParameter (frequencyIndex, 3000.0f);
        module->setParameter (gainIndex, 9.0f);
        module->setParameter (qIndex, 1.5f);
    } } });

    // The filter lives across the whole loop and only its section is replaced, so its history
    // carries over from one design to the next. A new filter per sample would lose that history
    // and could not match the output.
    ReferenceFilter reference (Cookbook::lowShelf (100.0, rate, -6.0, 0.5));

    for (size_t n = 0; n < input.size(); ++n)
    {
        if (n >= change)
        {
            // The first sample after the change has already moved one step, hence the + 1. At n =
            // 256, k is 1/441 and the frequency about 106.6 Hz; at n = 696, k reaches 1 and
            // std::min keeps it there for the rest of the input.
            const auto k = std::min (1.0, (double) (n - change + 1) / 441.0);
            reference.section = Cookbook::lowShelf (100.0 + 2900.0 * k, rate, -6.0 + 15.0 * k, 0.5 + 1.0 * k);
        }

        ASSERT_NEAR (output[n], reference.process (input[n]), 1e-9) << n;
    }
}

TEST (EqLowShelf, AChangeOfTypeGlidesToTheOtherPair)
{
    // Type A at +6 dB to type B at -3 dB: the gain glides from 6 to -3 over 441 samples.
    auto module = makeModule (44100.0, { { gainIndex, 6.0f }, { gainBIndex, -3.0f } });
    // Set after prepare, so this change glides, unlike the two gains above. Both gains were stored
    // beforehand, which makes -3 dB the target as soon as type B is selected.
    module->setParameter (shelfTypeIndex, 1.0f);

    ChannelBlock block (2, 100, 0.1);
    module->process (block.channels(), 2, 100);
    // After 100 of 441 steps the gain has covered 900/441 dB of its 9 dB, so it stands near 3.96
    // dB.
    EXPECT_NEAR (module->getGainRamp().getCurrentValue(), 6.0 - 9.0 * 100.0 / 441.0, 1e-12);
    EXPECT_EQ (module->getGainRamp().getTargetValue(), -3.0);

    // Four more blocks bring the total to 500 samples, past the 441 of the glide, so the ramp must
    // now rest exactly on its target.
    for (int i = 0; i < 4; ++i)
        module->process (block.channels(), 2, 100);

    EXPECT_FALSE (module->getGainRamp().isRamping());
    EXPECT_EQ (module->getGainRamp().getCurrentValue(), -3.0);

    // After reset the next block starts on the targets: no glide.
    module->setParameter (gainBIndex, 10.0f);
    // Type B is still selected, so the new gain B is the live target. Without the reset this block
    // would begin a glide from -3 to 10 dB.
    module->reset();
    module->process (block.channels(), 2, 100);
    EXPECT_FALSE (module->getGainRamp().isRamping());
    EXPECT_EQ (module->getGainRamp().getCurrentValue(), 10.0);
}

TEST (EqLowShelf, GainChangesOnASineMakeNoClick)
{
    // A 100 Hz sine under the shelf; the gain jumps by 24 dB. The glide keeps the output's
    // second difference (a step or a kink shows there) at the level of the sine's own.
    constexpr double rate = 48000.0;
    const auto input = sine (100.0, rate, 24000);

    for (const auto& [from, to] : { std::pair { -12.0f, 12.0f }, std::pair { 12.0f, -12.0f } })
    {
        const auto target = to;   // a structured binding cannot be captured in C++17
        auto module = makeModule (rate, { { frequencyIndex, 300.0f }, { gainIndex, from } });
        const auto output = processStereoWithChanges (*module, input, { { 12032, [&] { module->setParameter (gainIndex, target); } } });

        // The second difference of a sine grows with its level, and the level differs by up to 24
        // dB between the two ends. The louder steady stretch therefore sets the limit, measured
        // well before the change and again about 6,000 samples after it.
        const auto steady = std::max (largestSecondDifference (output, 6000, 12032), largestSecondDifference (output, 18000, 24000));
        EXPECT_LT (largestSecondDifference (output, 12032, 12032 + 2000), 1.5 * steady) << from << " to " << to;
    }
}

TEST (EqLowShelf, StaysFiniteAndBoundedAtExtremesAndLowRates)
{
    // Type, gain, Q and frequency jump between their extremes under loud input; the
    // glides pass through settings where the shelf's root vanishes (beta 0).
    for (const auto rate : { 8000.0, 22050.0, 32000.0, 44100.0, 96000.0, 192000.0, 384000.0 })
    {
        Processor module;
        module.prepare (rate, 128);
        const auto largest = largestOutputUnderStress (module, rate, 1.0, [&] (int block)
        {
            // Settings move on every eighth block only, which leaves audio running on each set of
            // values before the next jump.
            if (block % 8 != 0)
                return;

            // The cycles have different lengths: 3 steps for the type, 2 for the frequency, 4 for
            // the gains and 5 for the Q of type C. The same combination comes back only after 60
            // steps, so each type meets both frequency ends and both gain signs.
            const auto step = block / 8;
            module.setParameter (shelfTypeIndex, (float) (step % 3));
            module.setParameter (frequencyIndex, step % 2 == 0 ? 20000.0f : 20.0f);
            module.setParameter (gainIndex, step % 4 < 2 ? 12.0f : -12.0f);
            module.setParameter (gainBIndex, step % 4 < 2 ? 24.0f : -24.0f);
            module.setParameter (gainCIndex, step % 4 < 2 ? 48.0f : -48.0f);
            module.setParameter (qIndex, 2.0f);
            module.setParameter (qBIndex, 1.8f);
            module.setParameter (qCIndex, step % 5 == 0 ? 0.1f : 1.1f);
        });

        EXPECT_TRUE (std::isfinite (largest)) << rate;
        // +48 dB is a factor of about 251 and +20 dB a factor of 10, which makes roughly 2,500.
        // The limit is some 40 times higher, so it leaves room for overshoot but still catches an
        // output that keeps growing.
        EXPECT_LT (largest, 1.0e5) << rate;   // +48 dB of gain on a +20 dB input
    }
}

TEST (EqLowShelf, MonoCallsAndMissingChannels)
{
    auto module = makeModule (48000.0, { { gainIndex, 12.0f } });

    ChannelBlock mono (2, 64, 0.5);
    // A call with one channel must leave the audio as it was, in both buffers, even though the
    // shelf is set to +12 dB.
    module->process (mono.channels(), 1, 64);
    for (const auto& channel : mono.data)
        EXPECT_EQ (channel, std::vector<double> (64, 0.5));

    ChannelBlock missing (2, 64, 0.5);
    // With two channels announced and the left pointer null, the right one must still be filtered.
    // The left buffer is checked as well, to show that nothing was written to it.
    missing.pointers[0] = nullptr;
    module->process (missing.channels(), 2, 64);
    EXPECT_EQ (missing.data[0], std::vector<double> (64, 0.5));
    EXPECT_NE (missing.data[1][10], 0.5);

    // A null channel array and a block of zero samples must simply return; there is no result to
    // compare, so a crash is the only way these calls can fail.
    module->process (nullptr, 2, 64);
    module->process (missing.channels(), 2, 0);
}

TEST (EqLowShelf, DescriptionAndRealtimeSafety)
{
    Processor module;
    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_eqLowShelf");
    EXPECT_STREQ (module.getName(), "Eq Low Shelf");
    EXPECT_STREQ (module.getCategory(), "EQ Kit");
    EXPECT_EQ (module.getNumParameters(), 8);
    EXPECT_TRUE (module.supportsOversampling());
    EXPECT_EQ (module.getNumOversamplingFactors(), 1);
    EXPECT_EQ (module.getOversamplingFactor (0), 2);

    auto info = std::make_unique<Quorvex::CppModuleParameterInfo>();

    // The listed gains share order 2 and the listed Qs order 1, so the pairs of different types
    // take the same places in the display order. The visibility lists further down name one pair
    // for each type.
    struct Row { int index; const char* id; const char* name; float minimum, maximum; int order; bool hasCentre; };
    const Row rows[] { { frequencyIndex, "eqLowShelf/frequency", "Frequency", 20.0f, 20000.0f, 0, true },
                       { gainIndex, "eqLowShelf/gain", "Gain A", -12.0f, 12.0f, 2, false },
                       { gainCIndex, "eqLowShelf/gainC", "Gain C", -48.0f, 48.0f, 2, false },
                       { qCIndex, "eqLowShelf/qC", "Q C", 0.1f, 1.1f, 1, true },
                       { qIndex, "eqLowShelf/q", "Q A", 0.1f, 2.0f, 1, true },
                       { shelfTypeIndex, "eqLowShelf/shelfType", "Shelf Type", 0.0f, 2.0f, 3, false } };

    for (const auto& row : rows)
    {
        ASSERT_TRUE (module.getParameterInfo (row.index, info.get()));
        EXPECT_STREQ (info->paramId, row.id);
        EXPECT_STREQ (info->name, row.name);
        EXPECT_EQ (info->minimum, row.minimum) << row.id;
        EXPECT_EQ (info->maximum, row.maximum) << row.id;
        EXPECT_EQ (info->order, row.order) << row.id;
        EXPECT_EQ (info->hasSkewCentre, row.hasCentre ? 1 : 0) << row.id;
    }

    EXPECT_EQ (choices (module, shelfTypeIndex), (std::vector<std::string> { "A_12dB", "B_24dB", "C_48dB" }));
    // One entry per choice, in the order of the choices, with parameter ids joined by a plus sign:
    // choice A_12dB goes with eqLowShelf/q and eqLowShelf/gain.
    EXPECT_EQ (visibilityLists (module, shelfTypeIndex),
               (std::vector<std::string> { "eqLowShelf/q+eqLowShelf/gain", "eqLowShelf/qB+eqLowShelf/gainB", "eqLowShelf/qC+eqLowShelf/gainC" }));
    EXPECT_TRUE (choices (module, gainIndex).empty());
    expectNoRecordPastTheTable (module);

    expectRealtimeSafeProcessing<Processor> ({ { gainIndex, 9.0f }, { shelfTypeIndex, 2.0f }, { gainCIndex, -40.0f }, { frequencyIndex, 60.0f } });
}
} // namespace
