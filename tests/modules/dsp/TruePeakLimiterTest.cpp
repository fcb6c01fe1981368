#include "modules/dsp/TruePeakLimiter.h"

#include "modules/dsp/BiquadDesign.h"
#include "modules/dsp/BiquadFilter.h"

#include "support/AudioMeasures.h"
#include "support/DrumTrain.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <vector>

namespace
{
using namespace Quorvex::Dsp;
namespace Measure = QeltaTest::Measure;

constexpr double pi = 3.14159265358979323846;

struct Stereo
{
    std::vector<double> left, right;
};

/** The meter of the tests (32 taps a phase) on a stretch of both channels. */
double meteredTruePeak (const Stereo& s, size_t from = 0)
{
    const auto n = (int) (s.left.size() - from);
    juce::AudioBuffer<float> audio (2, n);

    for (int i = 0; i < n; ++i)
    {
        audio.setSample (0, i, (float) s.left[from + (size_t) i]);
        audio.setSample (1, i, (float) s.right[from + (size_t) i]);
    }

    return Measure::truePeak (audio);
}

Stereo sine (double rate, double frequency, double amplitude, int length, double phase = 0.0)
{
    Stereo s { std::vector<double> ((size_t) length), std::vector<double> ((size_t) length) };

    for (int i = 0; i < length; ++i)
    {
        s.left[(size_t) i] = amplitude * std::sin (2.0 * pi * frequency * i / rate + phase);
        s.right[(size_t) i] = amplitude * std::sin (2.0 * pi * frequency * i / rate + phase + 0.3);
    }

    return s;
}

/** The signal faded in over 20 samples and out over 20 samples ending 200 samples before
    its end (silence after): a sudden start or end is a step, whose ringing between the
    samples no short reading follows and no band-limited signal has. */
Stereo faded (Stereo s)
{
    const auto n = s.left.size();

    for (size_t i = 0; i < n; ++i)
    {
        const auto toEnd = (double) n - 200.0 - (double) i;
        const auto edge = std::clamp (std::min ((double) i, toEnd) / 20.0, 0.0, 1.0);
        const auto fade = 0.5 - 0.5 * std::cos (pi * edge);
        s.left[i] *= fade;
        s.right[i] *= fade;
    }

    return s;
}

/** A sung-like tone: a 180 Hz fundamental and its harmonics to 9 kHz, with a vibrato; the
    right channel has the harmonics in other phases. From `quietFrom` on it is 26 dB
    softer. */
Stereo harmonics (double rate, double amplitude, int length, int quietFrom = INT_MAX)
{
    Stereo s { std::vector<double> ((size_t) length), std::vector<double> ((size_t) length) };
    auto phase = 0.0;

    for (int i = 0; i < length; ++i)
    {
        phase += 2.0 * pi * 180.0 * (1.0 + 0.02 * std::sin (2.0 * pi * 5.0 * i / rate)) / rate;
        double x = 0.0, y = 0.0;

        for (int h = 1; h * 180 < 9000; ++h)
        {
            x += std::sin (h * phase + h * h) / h;
            y += std::sin (h * phase + 3.0 * h) / h;
        }

        const auto gain = (i < quietFrom ? amplitude : 0.05 * amplitude) / 2.0;
        s.left[(size_t) i] = gain * x;
        s.right[(size_t) i] = gain * y;
    }

    return s;
}

/** White noise, up to half the rate, uniform in +-amplitude. */
Stereo whiteNoise (double amplitude, int length)
{
    Stereo s { std::vector<double> ((size_t) length), std::vector<double> ((size_t) length) };
    std::mt19937 random (7);
    std::uniform_real_distribution<double> noise (-amplitude, amplitude);

    for (int i = 0; i < length; ++i)
    {
        s.left[(size_t) i] = noise (random);
        s.right[(size_t) i] = noise (random);
    }

    return s;
}

/** Two seconds of the drum train at -10 LUFS, times `gain`; `clipped` bends it first into
    a hard, lopsided clip (+0.35 and -0.25 of full scale), as a driven stage does. */
Stereo drums (double rate, double gain, bool clipped)
{
    const auto train = QeltaTest::makeDrumTrain (rate, 2.0, -10.0);
    const auto n = (size_t) train.getNumSamples();
    Stereo s { std::vector<double> (n), std::vector<double> (n) };

    for (size_t i = 0; i < n; ++i)
    {
        const auto bend = [clipped] (double x) { return clipped ? std::clamp (2.0 * x, -0.25, 0.35) : x; };
        s.left[i] = gain * bend (train.getSample (0, (int) i));
        s.right[i] = gain * bend (train.getSample (1, (int) i));
    }

    return s;
}

/** The signal through a fourth-order Butterworth low pass at 20 kHz (at 44.1 kHz and over),
    as the clipper band-limits what its limiter reads and passes. */
Stereo bandLimited (Stereo s, double rate)
{
    const auto w = 2.0 * pi * std::min (20000.0, rate * 20000.0 / 44100.0) / rate;
    const Biquad::Coefficients sections[] { Biquad::lowPass (w, 0.54119610014619701), Biquad::lowPass (w, 1.3065629648763766) };

    for (auto* channel : { &s.left, &s.right })
        for (const auto& c : sections)
        {
            Biquad::DirectFormI state;

            for (auto& x : *channel)
                x = state.process (x, c);
        }

    return s;
}

Stereo limited (Stereo s, double rate, int blockSize, double limit)
{
    TruePeakLimiter limiter;
    limiter.prepare (rate);
    const auto n = (int) s.left.size();

    for (int start = 0; start < n; start += blockSize)
        limiter.process (s.left.data() + start, s.right.data() + start, std::min (blockSize, n - start), limit);

    return s;
}

//==============================================================================
TEST (TruePeakDetector, ReadsThePeaksBetweenTheSamplesAsTheMeterDoes)
{
    // Sines faded in and out over 200 samples: the detector reads at most 0.05 dB less than
    // the meter, and at most 0.15 dB more (the side that only limits a little early). At a
    // quarter of the rate and 45 degrees the samples sit 3 dB under the crest.
    const double frequencies[] { 1000.0, 3000.0, 5000.0, 9000.0, 12000.0, 15000.0, 18000.0 };

    for (const auto frequency : frequencies)
    {
        for (const auto phase : { 0.1, pi / 4.0, 1.0, 2.0 })
        {
            auto s = sine (48000.0, frequency, 0.5, 1000, phase);

            for (size_t i = 0; i < 200; ++i)
            {
                const auto fade = 0.5 - 0.5 * std::cos (pi * (double) i / 200.0);
                s.left[i] *= fade;  s.right[i] *= fade;
                s.left[999 - i] *= fade;  s.right[999 - i] *= fade;
            }

            TruePeakDetector detector;
            auto reading = 0.0;

            for (size_t i = 0; i < s.left.size() + TruePeakDetector::latencySamples; ++i)
                reading = std::max (reading, detector.push (i < s.left.size() ? SamplePair { s.left[i], s.right[i] } : SamplePair {}));

            const auto difference = Measure::amplitudeDb (reading) - Measure::amplitudeDb (meteredTruePeak (s));
            EXPECT_GE (difference, -0.05) << frequency << " Hz, phase " << phase;
            EXPECT_LE (difference, 0.15) << frequency << " Hz, phase " << phase;
        }
    }
}

TEST (TruePeakLimiter, HoldsTheTruePeakAtTheLimitAtEveryRateAndBlockSize)
{
    const auto limit = std::pow (10.0, -0.5 / 20.0);

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        // The meter is the tests' strict one (eight times over-sampled, a sinc of 128 taps a
        // phase, crests refined): on steady tones, a voice's harmonics and white noise up to
        // 20 kHz (band-limited as the clipper does) it reads at most 0.01 dB over the limit,
        // on drum hits plain and clipped as a distortion style leaves them, band-limited too,
        // at most 0.05 dB (measured 0.024: what the gain's fade ahead of a hit leaves; the
        // product's ceiling leaves 0.2 dB). Without the band limit what lies right under
        // half the rate reads higher on the meter's long sinc than on the detector's: up to
        // 0.45 dB over on these drums.
        struct Case { const char* name; Stereo input; double toleranceDb; };
        const Case cases[] {
            { "1 kHz sine, 12 dB over", faded (sine (rate, 1000.0, 4.0, (int) (0.3 * rate))), 0.01 },
            { "9 kHz sine, 6 dB over", faded (sine (rate, 9000.0, 2.0, (int) (0.3 * rate), 0.7)), 0.01 },
            { "80 Hz sine, 20 dB over", faded (sine (rate, 80.0, 10.0, (int) (0.3 * rate))), 0.01 },
            { "harmonics, 18 dB over", faded (harmonics (rate, 8.0, (int) (0.3 * rate))), 0.01 },
            { "white noise, 12 dB over", faded (bandLimited (whiteNoise (4.0, (int) (0.3 * rate)), rate)), 0.01 },
            { "clipped drum train, 18 dB over", faded (bandLimited (drums (rate, 8.0, true), rate)), 0.05 },
            { "drum train, 24 dB over", faded (bandLimited (drums (rate, 16.0, false), rate)), 0.05 },
        };

        for (const auto& c : cases)
        {
            for (const auto blockSize : { 1, 33, 512, 4096 })
            {
                const auto out = limited (c.input, rate, blockSize, limit);
                const auto peak = meteredTruePeak (out);
                EXPECT_LE (Measure::amplitudeDb (peak), Measure::amplitudeDb (limit) + c.toleranceDb)
                    << c.name << " at " << rate << " Hz, blocks of " << blockSize;
            }
        }
    }
}

TEST (TruePeakLimiter, UnderTheLimitItOnlyDelaysAndBlocksDoNotChangeWhatComesOut)
{
    const auto rate = 48000.0;
    TruePeakLimiter probe;
    probe.prepare (rate);
    const auto latency = probe.getLatencySamples();
    EXPECT_EQ (latency, 48);   // 1 ms

    // Quiet: the input delayed, exactly.
    const auto quiet = harmonics (rate, 0.3, 20000);
    const auto out = limited (quiet, rate, 128, 1.0);

    for (size_t i = 0; i < quiet.left.size(); ++i)
    {
        const auto expected = i >= (size_t) latency ? quiet.left[i - (size_t) latency] : 0.0;
        ASSERT_EQ (out.left[i], expected) << i;
    }

    // Loud and quiet in turns: every block size gives the same samples.
    const auto mixed = harmonics (rate, 6.0, 40000, 10000);

    const auto reference = limited (mixed, rate, 1, 1.0);

    for (const auto blockSize : { 7, 32, 128, 4096 })
    {
        const auto other = limited (mixed, rate, blockSize, 1.0);
        EXPECT_EQ (other.left, reference.left) << blockSize;
        EXPECT_EQ (other.right, reference.right) << blockSize;
    }

    // The gain comes back up once the loud part has passed.
    EXPECT_GT (QeltaTest::Measure::amplitudeDb (std::abs (reference.left[(size_t) (latency + 14990)])), -60.0);
}

TEST (TruePeakLimiter, AttackIsAFadeNotAStep)
{
    // A sine under the limit that jumps 12 dB over it: the gain goes down over the
    // look-ahead before the first loud sample comes out, in even steps, and not before.
    const auto rate = 48000.0;
    auto s = sine (rate, 440.0, 4.0, 4000);

    for (size_t i = 0; i < 1000; ++i)
    {
        s.left[i] *= 0.2;
        s.right[i] *= 0.2;
    }

    const auto out = limited (s, rate, 64, 1.0);
    const auto latency = 48;
    std::vector<double> gains;

    for (size_t i = 900 + latency; i < 1000 + latency + 20; ++i)
        if (const auto x = s.left[i - latency]; std::abs (x) > 1.0e-3)
            gains.push_back (out.left[i] / x);
        else
            gains.push_back (gains.empty() ? 1.0 : gains.back());

    // The fade is over flatSamples before the first loud sample.
    const auto loudFrom = (size_t) 100;   // the first loud sample, in `gains`
    const auto flat = (size_t) TruePeakLimiter::flatSamples;
    const auto attack = (size_t) (latency - TruePeakDetector::latencySamples - TruePeakLimiter::flatSamples + 1);
    const auto final = gains.back();
    EXPECT_LT (final, 0.26);

    for (size_t j = 0; j < gains.size(); ++j)
    {
        if (j < loudFrom - flat - attack)
            EXPECT_NEAR (gains[j], 1.0, 1.0e-12) << j;
        else if (j >= loudFrom - flat)
            EXPECT_NEAR (gains[j], final, 1.0e-9) << j;

        // (The offset the limiter gives back, a few parts in a billion of the sine here,
        // rides on the gain read this way.)
        if (j > 0)
        {
            EXPECT_LE (gains[j], gains[j - 1] + 1.0e-9) << j;
            EXPECT_GE (gains[j], gains[j - 1] - (1.0 - final) / (double) attack - 1.0e-9) << j;
        }
    }
}

/** A gain that follows a drum's hits takes more off one half wave than off the next; the
    limiter gives that back, so that a train of hits without an offset (through a 20 Hz low
    cut, as in front of the product's ceiling) comes out without one, however far over the
    limit and in whatever blocks. */
TEST (TruePeakLimiter, LeavesNoOffsetOfItsOwn)
{
    for (const auto rate : { 44100.0, 48000.0 })
        for (const auto gain : { 4.0, 16.0 })
        {
            auto input = drums (rate, gain, false);

            for (auto* channel : { &input.left, &input.right })
            {
                Biquad::DirectFormI lowCut;
                const auto c = Biquad::highPass (2.0 * pi * 20.0 / rate, 0.7071);

                for (auto& x : *channel)
                    x = lowCut.process (x, c);
            }

            for (const auto blockSize : { 33, 4096 })
            {
                const auto out = limited (input, rate, blockSize, 0.9);
                double sum = 0.0;

                for (size_t i = 0; i < out.left.size(); ++i)
                    sum += out.left[i] + out.right[i];

                const auto offsetDb = Measure::amplitudeDb (std::abs (sum) / (2.0 * (double) out.left.size()));
                EXPECT_LT (offsetDb, -85.0) << rate << " Hz, " << gain << " times, blocks of " << blockSize;
            }
        }
}

TEST (TruePeakLimiter, ProcessingIsRealtimeSafe)
{
    TruePeakLimiter limiter;
    limiter.prepare (48000.0);
    auto s = harmonics (48000.0, 4.0, 4096);

    QeltaTest::expectRealtimeSafe ([&]
    {
        limiter.process (s.left.data(), s.right.data(), 4096, 0.9);
        limiter.process (s.left.data(), nullptr, 4096, 0.9);
        limiter.reset();
        limiter.prepare (48000.0);   // the same rate: nothing to size
        limiter.process (s.left.data(), s.right.data(), 100, 0.9);
    });
}

} // namespace
