// The de-esser against a plain per-sample model of itself: every sample through the
// detector, the followers, the gain computer and the smoothing in turn. The module works
// over runs of samples in passes and leaves a run without reduction untouched; it must
// render the model's output to the bit (levels and gains from the same lane-wise logarithm
// and exponential, one sample in both lanes).

#include "modules/dynamics/deesser/Deesser.h"
#include "modules/dsp/CpuFeatures.h"
#include "modules/dsp/Decibels.h"
#include "modules/dsp/LevelDetector.h"
#include "modules/dsp/SamplePairMath.h"

#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
using namespace Quorvex::CppFx::Deesser;
namespace Dsp = Quorvex::Dsp;

/** The de-esser one sample at a time, reading the module's stored values as it does. */
struct DeesserModel
{
    // The inputs to the detector design other than Q. A new design is due when one of them differs
    // from the values last designed for, so the comparison is exact, with no tolerance.
    struct Settings
    {
        double frequency;
        int fullRange, focus;

        bool operator== (const Settings& o) const { return frequency == o.frequency && fullRange == o.fullRange && focus == o.focus; }
    };

    // Build it after the module has its initial values and is prepared, and before the first
    // block: the ramps aim at the values stored at that moment and must start on the same sample
    // as the module's.
    DeesserModel (const Processor& m, double r) : module (m), rate (r)
    {
        const auto steps = rate * rampMilliseconds * 0.001;

        // Ramps begin at 0, not at the stored values, so a threshold of -36 dB is approached from
        // 0 dB and the reduction fades in. The peak's Q rises from 0 to 1 the same way, which
        // keeps new designs coming during start-up.
        for (auto* ramp : { &thresholds, &ranges, &peakQs })
            ramp->jumpTo (0.0);

        thresholds.start (module.getStoredValue (thresholdIndex), steps);
        ranges.start (module.getStoredValue (rangeIndex), steps);
        peakQs.start (1.0, steps);
        programme.prepare (rate);
    }

    // Call after the module's setParameter, since the target is read back from the module. Only
    // threshold and range glide; process() picks up the other parameters from the module at the
    // start of the next block.
    void parameterChanged (int index)
    {
        const auto steps = rate * rampMilliseconds * 0.001;

        if (index == rangeIndex)
            ranges.start (module.getStoredValue (rangeIndex), steps);
        else if (index == thresholdIndex)
            thresholds.start (module.getStoredValue (thresholdIndex), steps);
    }

    Settings settings() const
    {
        const bool fullRange = std::round (module.getStoredValue (modeIndex)) > 0.0;
        // Only the frequency of the chosen mode counts, so moving the other one causes no
        // redesign. The focus is compared in both modes. It is rounded and held to 0 to 3.
        return { fullRange ? module.getStoredValue (fullRangeFrequencyIndex) : module.getStoredValue (frequencyIndex),
                 fullRange ? 1 : 0, std::clamp ((int) std::round (module.getStoredValue (focusTypeIndex)), 0, 3) };
    }

    // Fractional counts are kept: 10.5 ms gives 504 samples at 48 kHz, but 4 ms at 44.1 kHz would
    // be 176.4.
    static double samples (double ms, double r) { return std::max (ms * r * 0.001, 0.0); }

    // Works in place, and right and reductionOut may be null. Switches, times and detector
    // settings are read once here and hold for the whole call, while ramps, envelopes and the
    // design countdown move per sample.
    void process (double* left, double* right, double* reductionOut, int numSamples)
    {
        const auto response = module.getStoredValue (responseTimeIndex);
        const auto attackSamples = samples (attackMsForResponse (response), rate);
        const auto releaseLength = Dsp::StepCount::of (std::max (samples (releaseMsForResponse (response), rate), 1.0));
        const auto fullAttackLength = Dsp::StepCount::of (std::max (attackSamples, 1.0));
        const auto sumRelease = Dsp::StepCount::of (std::max (rate * 0.004, 1.0));
        // The share of the distance to a lower level covered per sample: 1/96 at 48 kHz.
        const auto channelRelease = 1.0 / std::max (rate * 0.002, 1.0);
        const bool monitor = module.getStoredValue (monitorIndex) >= 0.5;
        const auto wanted = settings();
        const bool relative = module.getStoredValue (relativeThresholdIndex) >= 0.5;
        // Decided once per call: a ramp that ends inside the block still takes the full level
        // calculation until the next call. A relative threshold moves with the programme, so it
        // never counts as steady.
        const bool thresholdSteady = ! relative && thresholds.remaining <= 0.0;
        // The threshold as a linear peak, so quiet samples can be settled by a comparison without
        // a logarithm: -20 dB becomes 0.1.
        const auto thresholdPeak = thresholdSteady ? std::pow (10.0, thresholds.current / 20.0) : 0.0;

        for (int n = 0; n < numSamples; ++n)
        {
            const Dsp::SamplePair x { left[n], right != nullptr ? right[n] : 0.0 };
            auto threshold = thresholds.take();
            const auto range = ranges.take(), q = peakQs.take();

            // The programme level hears the unfiltered input, and only while the relative
            // threshold is on. Switched off, it stands still and later resumes from its old state,
            // so it must not be fed unconditionally.
            if (relative)
                threshold += programme.next (x[0], x[1]);

            // The countdown runs only while a change is pending. After a design, a change
            // therefore waits designIntervalSamples samples and is designed on the one after,
            // using the Q of that moment; until then the old design keeps filtering. The starting
            // values match no real setting and the countdown starts below zero, so the first
            // sample designs at once.
            if (q != designedQ || ! (wanted == designed))
            {
                if (countdown > 0)
                {
                    --countdown;
                }
                else
                {
                    design = designDetector (wanted.frequency, wanted.fullRange != 0, wanted.focus, q, rate);
                    designed = wanted;
                    designedQ = q;
                    countdown = designIntervalSamples;
                }
            }

            auto d = x;

            // The three stages run in series. Their states carry over when the design changes;
            // only the coefficients are swapped.
            for (int s = 0; s < 3; ++s)
                d = stages[s].processFlushingSubnormals (d, design.stages[s]);

            d = d * detectorScale;

            // This envelope follows the sum of the channels, so equal and opposite samples cancel:
            // 0.3 and -0.3 count as silence here, though the channel envelopes below still see
            // 0.3.
            sumEnvelope = Dsp::followPeak (sumEnvelope, std::abs (d[0] + d[1]), sumRelease.perStep);

            // Without this cut to zero a decaying subnormal tail would keep the presence target at
            // 1 long after the signal had gone.
            if (sumEnvelope < std::numeric_limits<double>::min())
                sumEnvelope = 0.0;

            const auto p = presence.track (sumEnvelope > 0.0 ? 1.0 : 0.0, [sumRelease] (double, double) { return sumRelease; });

            for (int c = 0; c < 2; ++c)
            {
                const auto level = std::abs (d[c]);
                auto& e = envelopes[c];
                // A rise is taken at once and a fall is gradual: from 1.0 with a level of 0.5 at
                // 48 kHz the next value is about 0.9948. A NaN level fails the comparison, becomes
                // next and is zeroed below. After an infinite envelope, a finite level gives
                // infinity minus infinity, which is NaN and is zeroed too.
                const auto next = level <= e ? e + (level - e) * channelRelease : level;
                e = std::abs (next) >= std::numeric_limits<double>::min() ? next : 0.0;   // NaN too
            }

            // The louder channel sets one reduction for both, which keeps the stereo image in
            // place.
            const auto peak = std::max (envelopes[0], envelopes[1]);
            const auto target = thresholdSteady && peak <= thresholdPeak
                                    ? 0.0 : reductionForLevel (Dsp::levelDecibels (Dsp::SamplePair { peak, peak })[0], threshold);

            const auto smoothed = reduction.track (target, [&] (double newTarget, double current)
                                                   {
                                                       // Reductions are negative, so a greater target means
                                                       // less reduction: going from -8 to -3 dB is a
                                                       // release.
                                                       if (newTarget > current)
                                                           return releaseLength;

                                                       // Presence shortens the attack after silence: with
                                                       // 504 attack samples and a presence of 0.25 the
                                                       // segment takes 126. The length never drops below
                                                       // one sample.
                                                       return p == 1.0 ? fullAttackLength
                                                                       : Dsp::StepCount::of (std::max (p * attackSamples, 1.0));
                                                   });

            // The range limits the result, not the smoother: -11 dB with a range of -8 is applied
            // as -8, and the smoother must climb back past -8 before the gain moves. Keep the
            // argument order, as std::max returns its first argument when the second is NaN, so a
            // NaN reduction becomes the range.
            const auto applied = smoothed > 0.0 ? 0.0 : std::max (range, smoothed);
            const auto y = (monitor ? d : x) * Dsp::gainForDecibels (Dsp::SamplePair { applied, applied })[0];

            left[n] = y[0];

            if (right != nullptr)
                right[n] = y[1];

            if (reductionOut != nullptr)
                reductionOut[n] = applied;
        }

        // Runs once per call, after the last sample, so its timing follows the block cuts. The
        // test hands the module and the model the same blocks.
        for (auto& stage : stages)
            stage.settleIfAtRest (1.0e-15);
    }

    // Held by reference: the module must outlive the model, and its stored values are read afresh
    // in each process() call.
    const Processor& module;
    double rate;

    DetectorDesign design {};
    Dsp::Biquad::DirectFormIPair stages[3];
    double envelopes[2] {}, sumEnvelope = 0.0;
    Dsp::LinearSegment presence, reduction, thresholds, ranges, peakQs;
    ProgrammeLevel programme;
    Settings designed { -1.0, -1, -1 };
    double designedQ = -1.0;
    int countdown = -1;
};

// A parameter value due at a sample position. Lists of changes must be in ascending order of
// position; for initial settings the position is ignored.
struct Change { int at, index; float value; };

struct ModelCase
{
    std::string what;
    double rate;
    int numChannels;          // 1: the right channel missing; 3: with the reduction channel
    std::vector<Change> initial, changes;
    bool nonFinite = false;   // a few infinite and NaN input samples
    double silentFrom = 0.0, silentTo = 0.0;   // a stretch of digital silence (s), for tails that end
    // Replaces the generated input, silence included. Constant levels only reach the envelopes
    // through a detector that passes DC, so such a case must choose one.
    bool steadyLevels = false;                  // constant levels instead, loud and quiet in turn
};

/** Noise bursts over a sine, with a stretch of digital silence, 4.5 s; the right
    channel its own noise. Bursts of different loudness cross the thresholds both ways. */
std::vector<std::vector<double>> makeInput (double rate)
{
    const auto length = (size_t) (rate * 4.5);
    std::vector<std::vector<double>> input (2, std::vector<double> (length));
    uint32_t seed = 0x2545f491u;

    const auto noise = [&seed]
    {
        // Relies on unsigned wrap-around. The top 24 bits are scaled to -1 up to just under 1, and
        // the fixed seed repeats the same noise on every run.
        seed = seed * 1664525u + 1013904223u;
        return (double) (seed >> 8) / (double) (1u << 23) - 1.0;
    };

    for (size_t n = 0; n < length; ++n)
    {
        const auto t = (double) n / rate;
        // A burst fills the first 0.12 s of every 0.37 s: at 0.4 s it is loud (0.5), at 0.75 s
        // soft (0.08). Between bursts a little noise remains.
        const auto burst = std::fmod (t, 0.37) < 0.12 ? (std::fmod (t, 1.1) < 0.55 ? 0.5 : 0.08) : 0.004;
        const auto silent = t > 1.6 && t < 1.75;

        for (int c = 0; c < 2; ++c)
            input[(size_t) c][n] = silent ? 0.0 : 0.2 * std::sin (2.0 * M_PI * (190.0 + 30.0 * c) * t) * (1.0 - burst) + burst * noise();
    }

    return input;
}

/** How many output samples (audio and reduction) differ from the model's by any bit, in
    the module's given build. */
int differingSamples (const ModelCase& c, Processor::Build build)
{
    Processor module;
    module.useBuild (build);

    for (const auto& s : c.initial)
        module.setParameter (s.index, s.value);

    // Prepared for far longer blocks than it is given, as hosts do: what it designs when
    // depends on the samples alone.
    constexpr int maximumBlock = 128;
    module.prepare (c.rate, 4096);
    DeesserModel model (module, c.rate);

    auto input = makeInput (c.rate);
    const auto length = (int) input[0].size();

    // With both times at their default of 0 the range is empty and nothing is cleared. From 0.5 to
    // 3.1 s at 8 kHz clears samples 4000 to 24799.
    for (auto& channel : input)
        std::fill (channel.begin() + (long) (c.silentFrom * c.rate), channel.begin() + (long) (c.silentTo * c.rate), 0.0);

    // Held levels let the smoothing land and rest on a reduction, then let it go.
    if (c.steadyLevels)
        for (auto& channel : input)
            for (int n = 0; n < length; ++n)
                channel[(size_t) n] = (n / (int) (c.rate * 0.5)) % 2 == 0 ? 0.5 : 0.002;

    if (c.nonFinite)
    {
        // Written last so that no earlier step overwrites them. The fixed positions need more than
        // 80001 samples, which a case at 8 kHz, with 36000, would not have.
        input[0][1000] = std::numeric_limits<double>::infinity();
        input[1][40000] = std::numeric_limits<double>::quiet_NaN();
        input[0][80000] = -std::numeric_limits<double>::infinity();
        input[1][80001] = std::numeric_limits<double>::infinity();
    }
    auto expected = input;
    std::vector<double> reduction ((size_t) length), expectedReduction ((size_t) length);

    // Uneven blocks, 1 to 128 samples.
    static constexpr int blockSizes[] = { 128, 1, 77, 128, 64, 3, 128, 100, 65, 2, 128, 127 };
    size_t nextChange = 0, nextBlock = 0;
    constexpr double guardValue = 12345.0;
    std::vector<std::vector<double>> block (3, std::vector<double> (maximumBlock + 1));

    {
        QeltaTest::RealtimeGuard guard;

        for (int start = 0; start < length;)
        {
            const auto n = std::min (blockSizes[nextBlock++ % std::size (blockSizes)], length - start);

            // Changes take effect at the first block start at or after their position: one due at
            // 30000 lands at 30010 with these block sizes. Those sharing a position are applied in
            // list order.
            for (; nextChange < c.changes.size() && c.changes[nextChange].at <= start; ++nextChange)
            {
                module.setParameter (c.changes[nextChange].index, c.changes[nextChange].value);
                model.parameterChanged (c.changes[nextChange].index);
            }

            // The module works on copies of the block with a guard sample after each end.
            for (int ch = 0; ch < 3; ++ch)
            {
                const auto* from = ch < 2 ? input[(size_t) ch].data() : reduction.data();
                std::copy (from + start, from + start + n, block[(size_t) ch].begin());
                block[(size_t) ch][(size_t) n] = guardValue;
            }

            // The reduction buffer is passed whatever the channel count, but is only compared when
            // the count is 3.
            double* channels[] = { block[0].data(), c.numChannels >= 2 ? block[1].data() : nullptr, block[2].data() };
            module.process (channels, c.numChannels, n);

            for (int ch = 0; ch < 3; ++ch)
            {
                EXPECT_EQ (block[(size_t) ch][(size_t) n], guardValue) << c.what << ": written past the block at " << start;
                auto* to = ch < 2 ? input[(size_t) ch].data() : reduction.data();
                std::copy (block[(size_t) ch].begin(), block[(size_t) ch].begin() + n, to + start);
            }

            // Runs after the module on the same stretch, before any further parameter change, so
            // both read the same stored values.
            model.process (expected[0].data() + start, c.numChannels >= 2 ? expected[1].data() + start : nullptr,
                           c.numChannels >= 3 ? expectedReduction.data() + start : nullptr, n);
            start += n;
        }
    }

    // Compares bits because == would accept 0.0 for -0.0 and reject two identical NaNs, which the
    // non-finite cases may produce.
    const auto sameBits = [] (double a, double b) { return std::memcmp (&a, &b, sizeof (a)) == 0; };
    int differing = 0;

    for (int ch = 0; ch < std::min (c.numChannels, 2); ++ch)
        for (int n = 0; n < length; ++n)
            differing += sameBits (input[(size_t) ch][(size_t) n], expected[(size_t) ch][(size_t) n]) ? 0 : 1;

    if (c.numChannels >= 3)
        for (int n = 0; n < length; ++n)
            differing += sameBits (reduction[(size_t) n], expectedReduction[(size_t) n]) ? 0 : 1;

    return differing;
}

TEST (Deesser, RendersAsItsPerSampleModelToTheBitWithControlsStillAndMoving)
{
    const std::vector<ModelCase> cases {
        { "default", 48000.0, 3, {}, {} },
        { "reducing at the band edge, threshold and range moving", 48000.0, 3,
          { { 0, frequencyIndex, 6500.0f }, { 0, thresholdIndex, -36.0f }, { 0, rangeIndex, -10.0f } },
          { { 30000, thresholdIndex, -24.0f }, { 50011, rangeIndex, -4.0f }, { 70000, responseTimeIndex, 60.0f },
            { 90000, thresholdIndex, -50.0f }, { 90000, rangeIndex, -18.0f } } },
        { "full range, focus and frequency swept", 44100.0, 3,
          { { 0, modeIndex, 1.0f }, { 0, focusTypeIndex, 1.0f }, { 0, fullRangeFrequencyIndex, 2000.0f },
            { 0, thresholdIndex, -40.0f }, { 0, rangeIndex, -18.0f } },
          { { 20000, focusTypeIndex, 2.0f }, { 40000, fullRangeFrequencyIndex, 5000.0f }, { 40100, fullRangeFrequencyIndex, 5600.0f },
            { 60000, focusTypeIndex, 3.0f }, { 80000, focusTypeIndex, 0.0f } } },
        { "monitor, narrow band, low rate", 8000.0, 3,
          { { 0, monitorIndex, 1.0f }, { 0, modeIndex, 1.0f }, { 0, focusTypeIndex, 3.0f }, { 0, fullRangeFrequencyIndex, 1500.0f },
            { 0, thresholdIndex, -45.0f }, { 0, rangeIndex, -12.0f } },
          { { 12000, monitorIndex, 0.0f } } },
        { "high rate, no right channel, quick response", 192000.0, 1,
          { { 0, thresholdIndex, -40.0f }, { 0, rangeIndex, -14.0f }, { 0, frequencyIndex, 9000.0f } },
          { { 200000, responseTimeIndex, 100.0f }, { 400000, thresholdIndex, -20.0f } } },
        { "low rate, tails into subnormals and an onset after them", 8000.0, 3, { { 0, thresholdIndex, -40.0f }, { 0, rangeIndex, -12.0f } }, {}, false, 0.5, 3.1 },
        { "held levels through a detector that passes them", 48000.0, 3,
          { { 0, modeIndex, 1.0f }, { 0, focusTypeIndex, 1.0f }, { 0, fullRangeFrequencyIndex, 20000.0f },
            { 0, thresholdIndex, -30.0f }, { 0, rangeIndex, -18.0f } }, {}, false, 0.0, 0.0, true },
        { "infinite and NaN samples", 48000.0, 3, { { 0, thresholdIndex, -40.0f } }, {}, true },
        { "threshold following the programme's level, moving", 48000.0, 3,
          { { 0, relativeThresholdIndex, 1.0f }, { 0, thresholdIndex, -40.0f }, { 0, rangeIndex, -12.0f } },
          { { 30000, thresholdIndex, -30.0f }, { 60000, relativeThresholdIndex, 0.0f }, { 80000, relativeThresholdIndex, 1.0f } } },
        { "threshold following the programme's level, one channel", 44100.0, 1,
          { { 0, relativeThresholdIndex, 1.0f }, { 0, thresholdIndex, -45.0f }, { 0, rangeIndex, -18.0f } }, {} },
        { "infinite and NaN samples, monitor", 48000.0, 3, { { 0, monitorIndex, 1.0f } }, {}, true },
    };

    // Both builds of the module's block work: the plain one everywhere, the AVX2 one where
    // the processor has it.
    const bool avx2Available = Dsp::processorHasAvx2();

    for (const auto build : { Processor::Build::plain, Processor::Build::avx2 })
    {
        const auto avx2 = build == Processor::Build::avx2;

        // Without AVX2 that build is skipped, not failed; the plain build has already been
        // checked.
        if (avx2 && ! avx2Available)
            continue;

        for (const auto& c : cases)
            EXPECT_EQ (differingSamples (c, build), 0) << c.what << (avx2 ? " (AVX2 build)" : " (plain build)");
    }
}

} // namespace
