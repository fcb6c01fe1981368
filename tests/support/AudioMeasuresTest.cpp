// The measures the sound tests and the sound-check tool read rendered audio with, checked
// on signals whose answers are known.

#include "support/AudioMeasures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace
{
namespace Measure = QeltaTest::Measure;
constexpr double rate = 48000.0;

/** Stereo sum of sines (frequency, amplitude, phase in radians) plus a constant; the
    sines fade in and out over 20 ms, so no edge rings. */
juce::AudioBuffer<float> tones (std::vector<std::array<double, 3>> partials, double seconds, double offset = 0.0)
{
    juce::AudioBuffer<float> audio (2, (int) (seconds * rate));

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto fade = juce::jlimit (0.0, 1.0, juce::jmin (i, audio.getNumSamples() - 1 - i) / (0.02 * rate));
        auto x = 0.0;

        for (const auto& p : partials)
            x += p[1] * std::sin (2.0 * juce::MathConstants<double>::pi * p[0] * i / rate + p[2]);

        x = offset + x * 0.5 * (1.0 - std::cos (juce::MathConstants<double>::pi * fade));

        audio.setSample (0, i, (float) x);
        audio.setSample (1, i, (float) x);
    }

    return audio;
}

/** The true peak finds the crest a sine hides between its samples (a quarter of the rate,
    sampled 45 degrees off its crests, reads 3 dB low on the samples); where the samples
    hit the crests, true and sample peak agree. Near the top of the band it finds crests
    that lie between the points of a four times over-sampled reading (which reads those of
    an 18 kHz sine at 48 kHz 0.4 dB low), and between its own eight. */
TEST (AudioMeasures, TruePeakReadsBetweenTheSamples)
{
    const auto pi = juce::MathConstants<double>::pi;

    struct Case { double frequency, phase, sampleDb, trueDb; };
    const Case cases[] {
        { rate / 4.0, pi / 4.0, -3.01, 0.0 },    // every sample 45 degrees from a crest
        { rate / 4.0, 0.0, 0.0, 0.0 },           // samples on the crests
        { 997.0, 0.3, -0.01, 0.0 },              // low enough that the samples nearly meet the crests
        { 11000.0, 1.0, 0.0, 0.0 },              // a high tone, near the band edge of the interpolator
        { 18000.0, 1.2763, 0.0, 0.0 },           // crests an eighth of a sample after the samples
        { 18000.0, 1.4236, 0.0, 0.0 },           // and a sixteenth
    };

    for (const auto& c : cases)
    {
        const auto audio = tones ({ { c.frequency, 0.5, c.phase } }, 0.5);
        const auto half = Measure::amplitudeDb (0.5);
        EXPECT_NEAR (Measure::amplitudeDb (Measure::truePeak (audio)) - half, c.trueDb, 0.05) << c.frequency;
        EXPECT_LE (Measure::amplitudeDb (Measure::samplePeak (audio)) - half, c.sampleDb + 0.01) << c.frequency;
    }
}

/** What a sine carries besides its harmonics reads against the sine: a tone 70 dB under it
    between the harmonics reads -70 dBc and is the strongest part; the harmonics themselves
    (here a second one at -40 dBc) and a clean sine read nothing. */
TEST (AudioMeasures, InharmonicResidueReadsWhatIsNotAHarmonic)
{
    struct Case { std::vector<std::array<double, 3>> partials; double residueDbc, strongestHz; };
    const auto under = [] (double db) { return 0.25 * std::pow (10.0, db / 20.0); };
    const std::vector<Case> cases {
        { { { 3700.0, 0.25, 0.0 }, { 7400.0, under (-40.0), 0.3 }, { 10300.0, under (-70.0), 1.0 } }, -70.0, 10300.0 },
        { { { 3700.0, 0.25, 0.0 }, { 14700.0, under (-60.0), 0.0 } }, -60.0, 14700.0 },
        { { { 3700.0, 0.25, 0.0 }, { 7400.0, under (-30.0), 0.3 } }, -130.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        const auto audio = tones (c.partials, 2.0);
        const auto residue = Measure::inharmonicResidue (audio, 0, (int) (0.2 * rate), (int) (1.6 * rate), rate, 3700.0);

        if (c.strongestHz > 0.0)
        {
            EXPECT_NEAR (residue.inharmonicDbc, c.residueDbc, 0.5) << c.strongestHz;
            EXPECT_NEAR (residue.strongestDbc, c.residueDbc, 0.5) << c.strongestHz;
            EXPECT_NEAR (residue.strongestHz, c.strongestHz, 2.0);
        }
        else
        {
            EXPECT_LT (residue.inharmonicDbc, c.residueDbc);
        }
    }
}

/** A line is named after the harmonic whose alias it is: the third of 10 kHz folds to 14.1 kHz
    at 44.1 kHz and to 18 kHz at 48 kHz, the 43rd of 1 kHz to 1.1 kHz at 44.1 kHz (folded
    twice); a harmonic under half the rate, or a line no harmonic up to the 64th folds to,
    is none. */
TEST (AudioMeasures, FoldedHarmonicNamesTheHarmonicALineIsTheAliasOf)
{
    struct Case { double lineHz, toneHz, rate; int harmonic; };

    for (const auto c : { Case { 14100.0, 10000.0, 44100.0, 3 }, Case { 18000.0, 10000.0, 48000.0, 3 },
                          Case { 1100.0, 1000.0, 44100.0, 43 }, Case { 11600.0, 2500.0, 44100.0, 13 },
                          Case { 7400.0, 3700.0, 44100.0, 0 }, Case { 1234.0, 1000.0, 48000.0, 0 } })
        EXPECT_EQ (Measure::foldedHarmonic (c.lineHz, c.toneHz, c.rate), c.harmonic) << c.lineHz << " of " << c.toneHz;
}

/** An offset reads as the mean, and power under 10 Hz as its share of the whole: a 5 Hz
    sine 30 dB under a 1 kHz one, a constant 20 dB under a sine, and no low share at all. */
TEST (AudioMeasures, DcOffsetAndSubsonicShare)
{
    struct Case { std::vector<std::array<double, 3>> partials; double offset, shareDb; };
    const std::vector<Case> cases {
        { { { 1000.0, 0.5, 0.0 }, { 5.0, 0.5 * std::pow (10.0, -30.0 / 20.0), 0.0 } }, 0.0, -30.0 },
        { { { 1000.0, 0.5, 0.0 } }, 0.5 / std::sqrt (2.0) * 0.1, -20.0 },
        { { { 1000.0, 0.5, 0.0 } }, 0.0, -80.0 },
    };

    for (const auto& c : cases)
    {
        const auto audio = tones (c.partials, 4.0, c.offset);
        EXPECT_NEAR (Measure::dcOffset (audio), c.offset, 1.0e-4);

        if (c.shareDb > -60.0)
            EXPECT_NEAR (Measure::subsonicShareDb (audio, rate), c.shareDb, 0.5);
        else
            EXPECT_LT (Measure::subsonicShareDb (audio, rate), c.shareDb);
    }
}

/** A step is read against the signal's own: a sine steps by 2 a sin (pi f / rate) at most,
    and a click put into it stands out in the step and, on a low tone, as a burst above
    8 kHz where the tone has nothing; the burst is found in its window. */
TEST (AudioMeasures, StepsAndHighBandBurstsShowAClickOnALowTone)
{
    const auto ownStep = 2.0 * 0.1 * std::sin (juce::MathConstants<double>::pi * 330.0 / rate);
    const auto window = (int) (0.005 * rate);

    struct Case { double click; int at; };

    for (const auto c : { Case { 0.0, 0 }, Case { 0.01, 60000 }, Case { 0.05, 90123 } })
    {
        auto audio = tones ({ { 330.0, 0.1, 0.3 } }, 2.5);

        for (int channel = 0; channel < 2 && c.click > 0.0; ++channel)
            audio.setSample (channel, c.at, audio.getSample (channel, c.at) + (float) c.click);

        const auto step = Measure::largestStep (audio, 1, audio.getNumSamples());
        const auto burst = Measure::highBandBurst (audio, rate, 8000.0, 0.005, (int) (0.05 * rate), audio.getNumSamples());

        if (c.click == 0.0)
        {
            EXPECT_LE (step, ownStep + 1.0e-6);
            EXPECT_GT (step, 0.99 * ownStep);
            EXPECT_LT (burst.levelDb, -130.0);
            continue;
        }

        // The click's own step beside the tone's, and its energy above 8 kHz (two thirds of
        // an impulse's, the band's share of the spectrum) spread over the window.
        EXPECT_NEAR (step, c.click + ownStep / 2.0, ownStep / 2.0 + 1.0e-6);
        EXPECT_NEAR (burst.levelDb, Measure::powerDb (c.click * c.click * (2.0 / 3.0) / window), 1.5);
        EXPECT_LE (burst.at, c.at);
        EXPECT_GT (burst.at + window, c.at);
    }
}

} // namespace
