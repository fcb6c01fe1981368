/*
 * Builds test signals arithmetically, with a fixed noise seed and no outside input. For the sung
 * phrase, a harmonic tone passes through three resonators tuned to the current vowel, noise passes
 * through two more for the "s", and time gates place both within each syllable. The left channel
 * is written sample by sample and copied to the right, then one gain brings the whole to the
 * target loudness. The stretch finder reads the same syllable times as the synthesis, so a change
 * to those times moves both together.
 */
#include "support/SyntheticVoice.h"
#include "support/AudioMeasures.h"

#include <array>
#include <cmath>

namespace QeltaTest
{

namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;

    /** A two-pole resonator (constant peak gain band pass, RBJ) in double precision. */
    struct Resonator
    {
        double b0 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        // The last two inputs and outputs. `set` leaves them alone, so retuning mid-signal
        // continues the ringing instead of restarting from zero.
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

        // The frequency must lie strictly between 0 and half the sample rate, since the formula
        // divides by sin (w). The width enters as the ratio bandwidth / frequency: 90 Hz at 730 Hz
        // gives about 0.12.
        void set (double frequency, double bandwidth, double sampleRate) noexcept
        {
            const auto w = 2.0 * pi * frequency / sampleRate;
            const auto alpha = std::sin (w) * std::sinh (std::log (2.0) / 2.0 * (bandwidth / frequency) * w / std::sin (w));
            const auto a0 = 1.0 + alpha;
            b0 = alpha / a0;
            b2 = -alpha / a0;
            a1 = -2.0 * std::cos (w) / a0;
            a2 = (1.0 - alpha) / a0;
        }

        double process (double x) noexcept
        {
            const auto y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1; x1 = x;
            y2 = y1; y1 = y;
            return y;
        }
    };

    /** A raised-cosine window over [start, end) with ramps of the given length. */
    double gate (double t, double start, double end, double ramp) noexcept
    {
        // The end is exclusive. With start 0.01 and ramp 0.025, t = 0.0225 is halfway up the ramp
        // and gives 0.5.
        if (t < start || t >= end)
            return 0.0;

        const auto in = juce::jmin (1.0, (t - start) / ramp), out = juce::jmin (1.0, (end - t) / ramp);
        const auto shape = [] (double x) { return 0.5 - 0.5 * std::cos (pi * x); };
        return shape (in) * shape (out);
    }

    /** Small, fast, and the same everywhere: a 64-bit LCG's top bits as noise in [-1, 1). */
    struct Noise
    {
        uint64_t state = 0x9E3779B97F4A7C15ull;

        double next() noexcept
        {
            // The unsigned product wraps modulo 2^64, which is well defined. Dropping 11 bits
            // leaves 53, as many as a double holds exactly, so the result never rounds up to 1.
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return (double) (state >> 11) * (2.0 / 9007199254740992.0) - 1.0;
        }
    };
}

juce::AudioBuffer<float> makeSungPhrase (double sampleRate, double seconds, double loudnessLufs)
{
    using T = SungPhraseTimes;
    const auto numSamples = (int) std::lround (seconds * sampleRate);
    juce::AudioBuffer<float> audio (2, numSamples);

    // Formants (Hz, bandwidth Hz, gain) of "a", "e", "i", "o".
    struct Vowel { std::array<double, 3> frequency, bandwidth, gain; };
    const Vowel vowels[] {
        { { 730.0, 1090.0, 2440.0 }, { 90.0, 110.0, 170.0 }, { 1.0, 0.5, 0.25 } },
        { { 530.0, 1840.0, 2480.0 }, { 70.0, 120.0, 170.0 }, { 1.0, 0.45, 0.3 } },
        { { 300.0, 2290.0, 3010.0 }, { 60.0, 130.0, 200.0 }, { 1.0, 0.4, 0.35 } },
        { { 570.0, 840.0, 2410.0 },  { 80.0, 100.0, 170.0 }, { 1.0, 0.6, 0.2 } },
    };
    // Six levels against four vowels: the pairing repeats only after 12 syllables (7.2 s).
    // Syllable 5 is an "e" at -5 dB.
    const double syllableGainsDb[] { 0.0, -7.0, -3.0, -12.0, -1.0, -5.0 };

    std::array<Resonator, 3> formants;
    Resonator esLow, esHigh;
    esLow.set (5500.0, 3000.0, sampleRate);
    // This centre needs a sample rate above 16 kHz.
    esHigh.set (8000.0, 4000.0, sampleRate);
    Noise noise;
    double phase = 0.0, presence = 0.0;
    const auto presenceCoefficient = 1.0 - std::exp (-2.0 * pi * 3000.0 / sampleRate);
    int currentSyllable = -1;

    auto* out = audio.getWritePointer (0);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = (double) i / sampleRate;
        const auto syllable = (int) (t / T::syllable);
        const auto s = t - syllable * T::syllable;

        // Starting from -1 makes the first sample tune the formants. Later changes fall where the
        // vowel gate is shut, so the jump in coefficients is not heard directly.
        if (syllable != currentSyllable)
        {
            currentSyllable = syllable;
            const auto& vowel = vowels[syllable % 4];

            for (size_t f = 0; f < formants.size(); ++f)
                formants[f].set (vowel.frequency[f], vowel.bandwidth[f], sampleRate);
        }

        const auto& vowel = vowels[syllable % 4];
        const auto level = std::pow (10.0, syllableGainsDb[syllable % 6] / 20.0);

        // The glottal tone: a slow melodic glide with 5.5 Hz vibrato; harmonics falling
        // 6 dB an octave, up to 12 kHz.
        const auto f0 = 200.0 + 30.0 * std::sin (2.0 * pi * 0.45 * t) + 3.0 * std::sin (2.0 * pi * 5.5 * t);
        // Phase is accumulated because f0 moves; multiplying f0 by t would bend the pitch.
        // Wrapping to [0, 1) is harmless, as each harmonic is a whole multiple.
        phase += f0 / sampleRate;
        phase -= std::floor (phase);
        double source = 0.0;

        // The limit keeps harmonics below Nyquist. At 48 kHz and f0 = 200 Hz, k stops at 59.
        for (int k = 1; k * f0 < juce::jmin (12000.0, 0.45 * sampleRate); ++k)
            source += std::sin (2.0 * pi * k * phase) / k;

        double voiced = 0.0;

        for (size_t f = 0; f < formants.size(); ++f)
            voiced += vowel.gain[f] * formants[f].process (source);

        // The spectrum between and above the formants, falling faster above 3 kHz.
        voiced += 0.08 * (presence = presence + presenceCoefficient * (source - presence));

        const auto n = noise.next();
        // The filters run on every sample, so they have already settled when the gate opens.
        const auto es = esLow.process (n) + 0.8 * esHigh.process (n);

        // The plosive: a broadband click decaying over a few milliseconds.
        const auto plosive = s < 0.012 ? n * std::exp (-s / 0.0025) : 0.0;

        // `level` scales vowel and plosive but not the "s", which stays equally strong in every
        // syllable.
        const auto sample = level * (0.6 * gate (s, T::vowelStart, T::vowelEnd, 0.025) * voiced
                                     + 0.3 * plosive)
                          + 0.06 * gate (s, T::esStart, T::esEnd, 0.03) * es;
        out[i] = (float) sample;
    }

    audio.copyFrom (1, 0, audio, 0, 0, numSamples);

    // Measured after the copy, so the figure is that of the stereo buffer returned. A measured -20
    // and a target of -23 give a gain of about 0.71. Nothing limits peaks here.
    const auto gain = std::pow (10.0, (loudnessLufs - Measure::integratedLoudness (audio, sampleRate)) / 20.0);
    audio.applyGain ((float) gain);
    return audio;
}

std::vector<std::pair<int, int>> sungPhraseStretches (double sampleRate, double seconds, bool sibilants)
{
    using T = SungPhraseTimes;
    // At least as long as either gate's ramp, so stretches hold only full-level signal.
    constexpr double margin = 0.03;
    std::vector<std::pair<int, int>> stretches;

    // Only whole syllables count: 1.0 s yields one stretch. The tolerance absorbs rounding in the
    // repeated additions of 0.6.
    for (double start = 0.0; start + T::syllable <= seconds + 1.0e-9; start += T::syllable)
    {
        const auto from = start + (sibilants ? T::esStart : T::vowelStart) + margin;
        const auto to = start + (sibilants ? T::esEnd : T::vowelEnd) - margin;
        // At 48 kHz the first vowel spans samples 1920 to 14400. Positions count from the phrase's
        // own start, without any leading silence.
        stretches.emplace_back ((int) std::lround (from * sampleRate), (int) std::lround (to * sampleRate));
    }

    return stretches;
}

juce::AudioBuffer<float> makeSine (double sampleRate, double seconds, double frequencyHz, double peakDb)
{
    const auto numSamples = (int) std::lround (seconds * sampleRate);
    const auto amplitude = std::pow (10.0, peakDb / 20.0);
    juce::AudioBuffer<float> audio (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = (float) (amplitude * std::sin (2.0 * pi * frequencyHz * i / sampleRate));
        audio.setSample (0, i, x);
        audio.setSample (1, i, x);
    }

    return audio;
}

juce::AudioBuffer<float> makeSungPhraseAfterSilence (double sampleRate, double seconds, double loudnessLufs, double leadSeconds)
{
    const auto voice = makeSungPhrase (sampleRate, seconds, loudnessLufs);
    const auto lead = (int) (leadSeconds * sampleRate);
    juce::AudioBuffer<float> result (voice.getNumChannels(), lead + voice.getNumSamples());
    // The buffer's memory starts uninitialised, so the lead is silent only through this call.
    result.clear();

    for (int channel = 0; channel < voice.getNumChannels(); ++channel)
        result.copyFrom (channel, lead, voice, channel, 0, voice.getNumSamples());

    return result;
}

} // namespace QeltaTest
