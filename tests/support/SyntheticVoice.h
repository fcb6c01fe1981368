#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <utility>
#include <vector>

/*  Deterministic test signals for judging a vocal chain by ear's measures.
*/
namespace QeltaTest
{
    /** A sung phrase, mono duplicated to stereo: syllables of 600 ms, each a plosive click,
        a vowel and an "s". The vowels are a harmonic tone (falling 6 dB an octave up to
        12 kHz, gliding around 200 Hz with vibrato) through three formants that cycle
        through "a", "e", "i", "o"; their levels change from syllable to syllable over
        12 dB, as a singer's do; the "s" is noise between 4 and 10 kHz, about 9 dB under
        the vowels. The whole is scaled to the given integrated loudness (LUFS). The same
        arguments give the same samples on every machine. */
    juce::AudioBuffer<float> makeSungPhrase (double sampleRate, double seconds, double loudnessLufs);

    /** makeSungPhrase after leadSeconds of digital silence, so that what a render does while
        it starts up runs on silence. */
    juce::AudioBuffer<float> makeSungPhraseAfterSilence (double sampleRate, double seconds, double loudnessLufs, double leadSeconds);

    /** The times (s) within each 600 ms syllable of makeSungPhrase. */
    struct SungPhraseTimes
    {
        static constexpr double syllable = 0.6;
        static constexpr double vowelStart = 0.01, vowelEnd = 0.33;
        static constexpr double esStart = 0.38, esEnd = 0.52;
    };

    /** The vowels', or the "s"es', stretches (samples) of a phrase of this length, each
        trimmed by a margin at both ends. */
    std::vector<std::pair<int, int>> sungPhraseStretches (double sampleRate, double seconds, bool sibilants);

    /** A sine in stereo at a peak level in dBFS. */
    juce::AudioBuffer<float> makeSine (double sampleRate, double seconds, double frequencyHz, double peakDb);
}
