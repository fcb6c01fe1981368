/*
 * Checks a six-band equaliser, a low shelf, four peaks and a high shelf in series, against a
 * cascade of reference sections built from the same 18 values. A Values array is the common
 * currency: makeModule sends it to the module before prepare, and cascadeFor turns it into the
 * expected filters. Later changes both glide the values and cross-fade from the old cascade, which
 * one test rebuilds sample by sample. Others compare the stereo path with single-channel calls to
 * the bit, and cover clicks, stability, absent channels and descriptions.
 */
#include "modules/eq/parametriceq/ParametricEq.h"
#include "modules/eq/EqTestSupport.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
using namespace Quorvex::CppFx::ParametricEq;
using namespace QeltaTest::Eq;
using QeltaTest::ChannelBlock;

/** All 18 values, in parameter order. */
using Values = std::array<double, numParameters>;

// Read from the module's own parameter table, so a curve has to name only the values it changes
// and follows the table if a default is altered.
Values defaults()
{
    Values v {};
    for (int i = 0; i < numParameters; ++i)
        v[(size_t) i] = parameterRows[i].defaultValue;
    return v;
}

/** A module with these values set before prepare, so nothing glides. */
std::unique_ptr<Processor> makeModule (double rate, const Values& values)
{
    auto module = std::make_unique<Processor>();
    for (int i = 0; i < numParameters; ++i)
        module->setParameter (i, (float) values[(size_t) i]);
    module->prepare (rate, 512);
    return module;
}

/** The cookbook cascade of a set of values: low shelf, peaks 1 to 4, high shelf. */
Cascade cascadeFor (const Values& v, double rate)
{
    // The Q entries of Values are percentages, not Qs. The band kind has to go along, because the
    // same percentage means different Qs for a peak and a shelf: 100 gives 10 for a peak but 1.8
    // for a shelf.
    const auto q = [&] (int index, BandKind kind) { return qForPercent (v[(size_t) index], kind); };

    // Keep the sections in this order. For fixed settings a cascade gives the same response in
    // whatever order, but while the coefficients move the order changes the samples, and the glide
    // test compares those to 1e-9.
    return { { Cookbook::lowShelf (v[lowshelfHzIndex], rate, v[lowshelfGainIndex], q (lowshelfQIndex, BandKind::lowShelf)),
               Cookbook::peaking (v[peak1HzIndex], rate, v[peak1GainIndex], q (peak1QIndex, BandKind::peak)),
               Cookbook::peaking (v[peak2HzIndex], rate, v[peak2GainIndex], q (peak2QIndex, BandKind::peak)),
               Cookbook::peaking (v[peak3HzIndex], rate, v[peak3GainIndex], q (peak3QIndex, BandKind::peak)),
               Cookbook::peaking (v[peak4HzIndex], rate, v[peak4GainIndex], q (peak4QIndex, BandKind::peak)),
               Cookbook::highShelf (v[highshelfHzIndex], rate, v[highshelfGainIndex], q (highshelfQIndex, BandKind::highShelf)) } };
}

/** A vocal-chain curve: low cut shelf, a little body, honk taken out, presence, air. */
Values vocalCurve()
{
    auto v = defaults();
    v[lowshelfHzIndex] = 120.0;   v[lowshelfGainIndex] = -6.0;  v[lowshelfQIndex] = -40.0;
    v[peak1HzIndex] = 250.0;      v[peak1GainIndex] = 2.5;      v[peak1QIndex] = 10.0;
    v[peak2HzIndex] = 800.0;      v[peak2GainIndex] = -4.0;     v[peak2QIndex] = 60.0;
    v[peak3HzIndex] = 3500.0;     v[peak3GainIndex] = 3.0;      v[peak3QIndex] = -20.0;
    v[peak4HzIndex] = 9000.0;     v[peak4GainIndex] = -2.0;     v[peak4QIndex] = 100.0;
    v[highshelfHzIndex] = 12000.0; v[highshelfGainIndex] = 4.0; v[highshelfQIndex] = 30.0;
    return v;
}

/** Every band at an extreme: full gains, narrowest and widest Qs, the range's ends. */
Values extremeCurve()
{
    auto v = defaults();
    // The low shelf and peak 1 meet at 20 Hz with opposite gains, while peak 4 and the high shelf
    // both cut at 20 kHz, so the curve tests overlapping bands as well as the ends of the range.
    v[lowshelfHzIndex] = 20.0;    v[lowshelfGainIndex] = 24.0;  v[lowshelfQIndex] = 100.0;
    v[peak1HzIndex] = 20.0;       v[peak1GainIndex] = -24.0;    v[peak1QIndex] = 100.0;
    v[peak2HzIndex] = 1000.0;     v[peak2GainIndex] = 24.0;     v[peak2QIndex] = -100.0;
    v[peak3HzIndex] = 5000.0;     v[peak3GainIndex] = 24.0;     v[peak3QIndex] = 100.0;
    v[peak4HzIndex] = 20000.0;    v[peak4GainIndex] = -24.0;    v[peak4QIndex] = 50.0;
    v[highshelfHzIndex] = 20000.0; v[highshelfGainIndex] = -24.0; v[highshelfQIndex] = -100.0;
    return v;
}

TEST (ParametricEq, QPercentagesMapToTheBandsQ)
{
    struct Case { double percent; BandKind kind; double expected; };

    // The points at -100, -50 and 0 lie on a straight line from 0.3 to 1, for example 0.65
    // halfway. Above 0 the peak follows a power curve: 50 gives 1 + 9 * 0.5^2.5, about 2.59.
    // Percentages of 500 and -500 give the same Qs as 100 and -100, so the input is limited first.
    for (const auto& c : { Case { -100.0, BandKind::peak, 0.3 }, Case { -100.0, BandKind::lowShelf, 0.3 }, Case { -50.0, BandKind::peak, 0.65 },
                           Case { 0.0, BandKind::peak, 1.0 }, Case { 0.0, BandKind::highShelf, 1.0 },
                           Case { 100.0, BandKind::peak, 10.0 }, Case { 100.0, BandKind::lowShelf, 1.8 }, Case { 100.0, BandKind::highShelf, 1.8 },
                           Case { 50.0, BandKind::peak, 1.0 + 9.0 * std::pow (0.5, 2.5) }, Case { 500.0, BandKind::peak, 10.0 },
                           Case { -500.0, BandKind::peak, 0.3 } })
        EXPECT_NEAR (qForPercent (c.percent, c.kind), c.expected, 1e-12) << c.percent;

    EXPECT_NEAR (qForPercent (50.0, BandKind::peak), 2.59, 0.01);
}

TEST (ParametricEq, ResponseMatchesTheCookbookCascade)
{
    struct Curve { const char* what; Values values; };
    const Curve curves[] { { "vocal curve", vocalCurve() }, { "extremes", extremeCurve() } };

    for (const auto rate : testRates)
        for (const auto& curve : curves)
        {
            const auto module = makeModule (rate, curve.values);
            const auto cascade = cascadeFor (curve.values, rate);
            const auto h = impulseResponse (*module, decayLength (cascade.poleRadius()));
            // The probes include the frequencies of the bands in both curves, where an error in a
            // gain or Q shows most, and a few points between them.
            const std::vector<double> probes { 20.0, 60.0, 120.0, 250.0, 800.0, 1000.0, 2000.0, 3500.0, 5000.0, 9000.0, 12000.0, 16000.0, 20000.0 };

            expectResponse (h, rate, probes, [&] (double w) { return cascade.at (w); },
                            std::string (curve.what) + " at " + std::to_string (rate), 1.0e-6, 1.0e-6);
        }

    // Each band on its own, across its gain and Q range.
    for (const auto& layout : bandLayout)
        for (const auto gain : { -24.0, -6.0, 12.0, 24.0 })
            for (const auto q : { -100.0, 0.0, 100.0 })
            {
                // The other bands keep their defaults, at which they pass audio unchanged, so a
                // mismatch points to the one band that the failure message names by its gain
                // parameter.
                auto v = defaults();
                v[(size_t) layout.gainIndex] = gain;
                v[(size_t) layout.qIndex] = q;
                const auto module = makeModule (48000.0, v);
                const auto cascade = cascadeFor (v, 48000.0);
                const auto h = impulseResponse (*module, decayLength (cascade.poleRadius()));
                expectResponse (h, 48000.0, probeFrequencies (v[(size_t) layout.frequencyIndex]), [&] (double w) { return cascade.at (w); },
                                std::string (parameterRows[layout.gainIndex].paramId) + " " + std::to_string (gain) + " dB, Q " + std::to_string (q));
            }
}

TEST (ParametricEq, DefaultsPassTheAudio)
{
    auto module = makeModule (48000.0, defaults());
    const auto input = noise (4096);
    const auto output = processStereo (*module, input);

    // The tolerance allows only for rounding as a sample passes through the sections, each of
    // which must be neutral at its default.
    for (size_t n = 0; n < input.size(); ++n)
        ASSERT_NEAR (output[n], input[n], 1e-12) << n;
}

TEST (ParametricEq, AChangeGlidesAndCrossFadesFromTheCascadeAsItWas)
{
    // A 6 dB gain change at 48 kHz: a 480-sample glide of the gain, the cascade
    // redesigned every sample, and a 480-sample cross-fade from the cascade as it was
    // (its own states, its fixed design) to the gliding one.
    constexpr double rate = 48000.0;
    constexpr size_t change = 512;
    constexpr int length = 480;
    const auto input = noise (2048);
    const auto before = vocalCurve();
    auto after = before;
    // Two bands change at once: the gain of peak 2 goes from -4 to +2 dB and peak 3 moves from
    // 3500 to 2000 Hz. Both must share one glide and one cross-fade.
    after[peak2GainIndex] += 6.0;
    after[peak3HzIndex] = 2000.0;

    auto module = makeModule (rate, before);
    const auto output = processStereoWithChanges (*module, input, { { change, [&]
    {
        module->setParameter (peak2GainIndex, (float) after[peak2GainIndex]);
        module->setParameter (peak3HzIndex, (float) after[peak3HzIndex]);
        // Read straight after two settings in a row, before more audio runs. The second setting
        // must neither shorten the fade nor add to it, so the full 480 samples remain.
        EXPECT_EQ (module->getBandFadeRemaining(), length);
        EXPECT_EQ (module->getBandFadeLength(), length);
    } } });

    const auto makeFilters = [&] (const Values& v)
    {
        std::vector<ReferenceFilter> filters;
        for (const auto& section : cascadeFor (v, rate).sections)
            filters.emplace_back (section);
        return filters;
    };

    // Feeds one sample through the filters in series, each output being the next input. It moves
    // their states on, so it must be called exactly once per sample for each set of filters.
    const auto run = [] (std::vector<ReferenceFilter>& filters, double x)
    {
        for (auto& f : filters)
            x = f.process (x);
        return x;
    };

    auto current = makeFilters (before);
    std::vector<ReferenceFilter> previous;

    for (size_t n = 0; n < input.size(); ++n)
    {
        // The copy takes the states as well as the sections, and it is made before sample 512 is
        // processed, so both cascades start from the same history. From here on only current is
        // redesigned; previous keeps its old design.
        if (n == change)
            previous = current;

        if (n >= change)
        {
            // At n = 512, k is 1/480, which puts the gain of peak 2 at -3.9875 dB and peak 3 at
            // 3496.875 Hz. At n = 991, k reaches 1, and std::min holds the targets from then on.
            const auto k = std::min (1.0, (double) (n - change + 1) / (double) length);
            Values v;
            for (size_t i = 0; i < v.size(); ++i)
                v[i] = before[i] + (after[i] - before[i]) * k;

            const auto sections = cascadeFor (v, rate).sections;
            // Only the section is assigned, so each filter keeps its states while its coefficients
            // change under it.
            for (size_t b = 0; b < sections.size(); ++b)
                current[b].section = sections[b];
        }

        // The gliding cascade runs for every sample, also while the old one is still heard,
        // because its states must be up to date when the fade ends.
        const auto y = run (current, input[n]);
        double expected = y;

        // The old cascade is needed for samples 512 to 991 only. Outside that range the output is
        // the current cascade alone, so previous may stay empty before the change and stand still
        // after the fade.
        if (n >= change && n < change + length)
            expected = crossfade (run (previous, input[n]), y, n, change, length);

        ASSERT_NEAR (output[n], expected, 1e-9) << n;
    }

    EXPECT_EQ (module->getBandFadeRemaining(), 0);
    EXPECT_FALSE (module->getRamp (peak2GainIndex).isRamping());
}

TEST (ParametricEq, EqualValuesStartNoFadeAndRampsCountPerBlock)
{
    auto module = makeModule (48000.0, defaults());
    module->setParameter (peak1GainIndex, 0.0f);
    // After snapping, the value equals the stored one, so nothing may start. A fade for every tiny
    // movement of a control would cost a second cascade for no audible change.
    module->setParameter (peak1GainIndex, 0.004f);   // snaps to 0
    EXPECT_EQ (module->getBandFadeRemaining(), 0);

    module->setParameter (peak1GainIndex, 6.0f);
    ChannelBlock block (2, 100, 0.1);
    module->process (block.channels(), 2, 100);
    // Glide and fade count the same samples: 480 less the 100 just processed leaves 380 for both,
    // and the gain has reached 6 * 100 / 480 = 1.25 dB.
    EXPECT_EQ (module->getRamp (peak1GainIndex).getRemainingSteps(), 380);
    EXPECT_EQ (module->getBandFadeRemaining(), 380);
    EXPECT_NEAR (module->getRamp (peak1GainIndex).getCurrentValue(), 6.0 * 100.0 / 480.0, 1e-12);

    // reset: the next block starts at the targets, with nothing fading.
    module->setParameter (peak1GainIndex, -6.0f);
    // The change to -6 dB has just started a new glide and fade. reset must drop both, so that the
    // next block runs on the target from its first sample.
    module->reset();
    EXPECT_EQ (module->getBandFadeRemaining(), 0);
    module->process (block.channels(), 2, 100);
    EXPECT_FALSE (module->getRamp (peak1GainIndex).isRamping());
    EXPECT_EQ (module->getRamp (peak1GainIndex).getCurrentValue(), -6.0);

    // Before prepare a change is stored only.
    Processor fresh;
    // Without prepare there is no rate to measure a fade in, yet the value must still be snapped
    // and limited: 33.4 % is stored as 33 and a gain of 99 as 24.
    fresh.setParameter (peak1HzIndex, 700.0f);
    EXPECT_EQ (fresh.getBandFadeRemaining(), 0);
    EXPECT_EQ (fresh.getStoredValue (peak1HzIndex), 700.0);
    fresh.setParameter (peak1QIndex, 33.4f);
    EXPECT_EQ (fresh.getStoredValue (peak1QIndex), 33.0);
    fresh.setParameter (peak1GainIndex, 99.0f);
    EXPECT_EQ (fresh.getStoredValue (peak1GainIndex), 24.0);
}

TEST (ParametricEq, ChangesOnASineMakeNoClick)
{
    // A 1 kHz sine through peak 2 at 1 kHz: its gain jumps from 0 to +24 dB (and back),
    // its Q from the widest to the narrowest; the glide and the fade keep the output's
    // second difference at the level of the sine's own.
    constexpr double rate = 48000.0;
    const auto input = sine (1000.0, rate, 24000, 0.05);

    struct Case { int index; float from, to; };

    for (const auto& c : { Case { peak2GainIndex, 0.0f, 24.0f }, Case { peak2GainIndex, 24.0f, 0.0f },
                           Case { peak2QIndex, -100.0f, 100.0f }, Case { peak2HzIndex, 2000.0f, 1000.0f } })
    {
        auto v = defaults();
        // Peak 2 needs some gain here, since at 0 dB a change of its Q or frequency would alter
        // nothing. The next line must come second: in the gain cases it replaces the 12 dB with
        // the starting value of the case.
        v[peak2GainIndex] = 12.0;
        v[(size_t) c.index] = c.from;
        auto module = makeModule (rate, v);
        const auto output = processStereoWithChanges (*module, input, { { 12032, [&] { module->setParameter (c.index, c.to); } } });

        // The level of the sine can differ greatly before and after the change, so the larger of
        // the two steady stretches is the yardstick. The checked window of 2,000 samples holds the
        // whole 480-sample glide and the ringing just after it.
        const auto steady = std::max (largestSecondDifference (output, 6000, 12032), largestSecondDifference (output, 18000, 24000));
        EXPECT_LT (largestSecondDifference (output, 12032, 12032 + 2000), 1.2 * steady)
            << parameterRows[c.index].paramId << " " << c.from << " to " << c.to;
    }
}

TEST (ParametricEq, StaysFiniteAndBoundedAtExtremesAndLowRates)
{
    // Curves alternate between the extremes under loud input. Below 40 kHz the top of
    // the frequency range lies above 0.49 of the rate, where the bands are kept (at half
    // the rate a band's poles sit on the unit circle and the output grows after a change).
    const auto extreme = extremeCurve();
    auto mirrored = extreme;
    for (const auto& layout : bandLayout)
    {
        mirrored[(size_t) layout.gainIndex] = -mirrored[(size_t) layout.gainIndex];
        // Mirrors the frequency within the range of 20 to 20,000 Hz: 20 becomes 20,000, 1,000
        // becomes 19,020 and 20,000 becomes 20. With the gains negated too, each switch throws
        // every band to the opposite side, while the Qs stay as they are.
        mirrored[(size_t) layout.frequencyIndex] = 20020.0 - mirrored[(size_t) layout.frequencyIndex];
    }

    for (const auto rate : { 8000.0, 22050.0, 32000.0, 44100.0, 96000.0, 192000.0, 384000.0 })
    {
        Processor module;
        module.prepare (rate, 128);
        const auto largest = largestOutputUnderStress (module, rate, 0.5, [&] (int block)
        {
            // Blocks 0 to 7 run on the extreme curve, 8 to 15 on the mirrored one, and so on. All
            // the values are set again at each switch, as a preset change would do.
            if (block % 8 == 0)
                for (int i = 0; i < numParameters; ++i)
                    module.setParameter (i, (float) ((block / 8) % 2 == 0 ? extreme : mirrored)[(size_t) i]);
        });

        EXPECT_TRUE (std::isfinite (largest)) << rate;
        EXPECT_LT (largest, 1.0e4) << rate;
    }

    // The case that grew: at 32 kHz, peak 4 moved to the top of the range on running audio.
    auto v = defaults();
    v[peak4HzIndex] = 3000.0;
    v[peak4GainIndex] = 12.0;
    auto module = makeModule (32000.0, v);
    // Audio has to run before the change, so that the filters hold a history when the peak moves;
    // growth from silent states could stay hidden.
    processStereo (*module, noise (4096));
    // 0.49 of 32 kHz is 15,680 Hz, so a request for 20,000 Hz, which lies above half the rate,
    // ends up there. The next run is one second long, enough for a growing output to pass the
    // limit.
    module->setParameter (peak4HzIndex, 20000.0f);
    const auto output = processStereo (*module, noise (32000, 0.5));
    EXPECT_LT (*std::max_element (output.begin(), output.end()), 4.0);
}

TEST (ParametricEq, StereoBlocksAreEachChannelOnItsOwnToTheBit)
{
    // The steady stereo path runs both channels at once; each channel run on its own (the
    // other missing) takes the band-by-band path. Through blocks of many sizes (shorter
    // than the cascade too) at rest, a change that glides and cross-fades, and rest again,
    // both give the same samples, to the bit. So does one module taking every other block at
    // rest as two calls, one channel each, the histories passing between both paths (while
    // the values glide, every call moves the glides).
    const auto curve = vocalCurve();
    auto stereo = makeModule (48000.0, curve);
    auto leftOnly = makeModule (48000.0, curve);
    auto rightOnly = makeModule (48000.0, curve);
    auto alternating = makeModule (48000.0, curve);
    const auto input = noise (12000, 0.5);
    // One round of the nine sizes is 517 samples. The sizes 1, 2, 3 and 5 are smaller than the
    // number of bands, so such a block ends before its first sample could have reached the last
    // band if the bands worked on staggered samples.
    constexpr int sizes[] { 300, 1, 3, 5, 6, 7, 64, 2, 129 };

    // The right channel reads 300 samples ahead of the left, so that the two differ. The largest
    // block is 300 as well, hence the 600 samples that must remain: the last index read is at most
    // start + 599.
    for (int start = 0, block = 0; start + 2 * 300 <= (int) input.size(); ++block)
    {
        const int size = sizes[block % std::size (sizes)];

        if (block == 12)
            for (auto* module : { stereo.get(), leftOnly.get(), rightOnly.get(), alternating.get() })
                module->setParameter (peak3GainIndex, -9.0f);

        ChannelBlock both (2, size, 0.0), left (2, size, 0.0), right (2, size, 0.0), mixed (2, size, 0.0);

        for (int i = 0; i < size; ++i)
        {
            both.data[0][(size_t) i] = left.data[0][(size_t) i] = mixed.data[0][(size_t) i] = input[(size_t) (start + i)];
            both.data[1][(size_t) i] = right.data[1][(size_t) i] = mixed.data[1][(size_t) i] = input[(size_t) (start + 300 + i)];
        }

        // The buffer behind a nulled pointer still exists, but the module sees that channel as
        // missing and runs the other one on its own.
        left.pointers[1] = nullptr;
        right.pointers[0] = nullptr;
        stereo->process (both.channels(), 2, size);
        leftOnly->process (left.channels(), 2, size);
        rightOnly->process (right.channels(), 2, size);

        // Blocks 12 to 39 are kept whole because two calls per block would move the glides twice.
        // Those 28 blocks hold 1,556 samples, well past the 480 of the change, so splitting
        // resumes at rest.
        if (block % 2 == 0 || (block >= 12 && block < 40))
        {
            alternating->process (mixed.channels(), 2, size);
        }
        else
        {
            // Both calls cover the same stretch of time, the first with the left channel and the
            // second with the right. Each channel must find its own history where the previous
            // block left it, whichever path ran then.
            double* leftThenRight[2][2] { { mixed.pointers[0], nullptr }, { nullptr, mixed.pointers[1] } };
            alternating->process (leftThenRight[0], 2, size);
            alternating->process (leftThenRight[1], 2, size);
        }

        // Exact comparison is intended: a tolerance would hide a path that orders its arithmetic
        // differently, and switching paths in the middle of a signal would then leave small steps.
        ASSERT_EQ (both.data[0], left.data[0]) << "block " << block << " of " << size;
        ASSERT_EQ (both.data[1], right.data[1]) << "block " << block << " of " << size;
        ASSERT_EQ (both.data, mixed.data) << "block " << block << " of " << size;
        start += size;
    }
}

TEST (ParametricEq, MonoCallsAndMissingChannels)
{
    auto v = defaults();
    // A gain of 12 dB makes processing visible, so that an untouched buffer proves the audio was
    // left alone and not merely passed through a neutral curve.
    v[peak2GainIndex] = 12.0;
    auto module = makeModule (48000.0, v);

    ChannelBlock mono (2, 64, 0.5);
    module->process (mono.channels(), 1, 64);
    for (const auto& channel : mono.data)
        EXPECT_EQ (channel, std::vector<double> (64, 0.5));

    ChannelBlock missing (2, 64, 0.5);
    // Here the right channel is the missing one: the left must still be filtered, and the buffer
    // behind the null pointer must keep its 0.5.
    missing.pointers[1] = nullptr;
    module->process (missing.channels(), 2, 64);
    EXPECT_NE (missing.data[0][10], 0.5);
    EXPECT_EQ (missing.data[1], std::vector<double> (64, 0.5));

    module->process (nullptr, 2, 64);
    module->process (missing.channels(), 2, 0);
}

TEST (ParametricEq, DescriptionAndRealtimeSafety)
{
    Processor module;
    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_parametricEq");
    EXPECT_STREQ (module.getName(), "Parametric Eq");
    EXPECT_STREQ (module.getCategory(), "Filters & EQ");
    EXPECT_EQ (module.getNumParameters(), 18);
    EXPECT_TRUE (module.supportsOversampling());
    EXPECT_EQ (module.getNumOversamplingFactors(), 1);
    EXPECT_EQ (module.getOversamplingFactor (0), 2);

    auto info = std::make_unique<Quorvex::CppModuleParameterInfo>();

    for (int i = 0; i < numParameters; ++i)
    {
        ASSERT_TRUE (module.getParameterInfo (i, info.get()));
        EXPECT_STREQ (info->style, "slider");
        EXPECT_EQ (info->numChoices, 0);
        // The split rests on the index order: parameters up to lowshelfHzIndex must report a skew
        // centre of 2,000, and the rest must report none, with the centre left at 0. A parameter
        // inserted before that index changes what is expected here.
        EXPECT_EQ (info->hasSkewCentre, i <= lowshelfHzIndex ? 1 : 0) << info->paramId;
        EXPECT_EQ (info->skewCentre, i <= lowshelfHzIndex ? 2000.0f : 0.0f) << info->paramId;
    }

    ASSERT_TRUE (module.getParameterInfo (peak3QIndex, info.get()));
    EXPECT_STREQ (info->paramId, "parametricEq/peak3q");
    EXPECT_STREQ (info->name, "Peak 3 Q");
    EXPECT_STREQ (info->unit, "%");
    // The display order is separate from the index and has gaps: the module has 18 parameters, yet
    // the high shelf frequency below reports order 20.
    EXPECT_EQ (info->order, 14);
    EXPECT_STREQ (info->styleKey, "knobCenterFill");
    ASSERT_TRUE (module.getParameterInfo (highshelfHzIndex, info.get()));
    EXPECT_EQ (info->defaultValue, 10000.0f);
    EXPECT_EQ (info->order, 20);
    expectNoRecordPastTheTable (module);

    expectRealtimeSafeProcessing<Processor> ({ { peak1GainIndex, 9.0f }, { lowshelfHzIndex, 60.0f }, { highshelfQIndex, 100.0f } });
}
} // namespace
