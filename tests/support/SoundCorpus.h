#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <vector>

/*  The voice corpus the product's sound is judged on: voices of espeak-ng (male and female,
    spoken and sung, sibilant-heavy lines), pink noise and sines made with sox, and the
    synthetic sung phrase of SyntheticVoice.h. Nothing of it is stored: the items are made
    when first asked for, into a folder the caller gives, and read back from there. Each
    item is mono, played on both channels of a 48 kHz stereo buffer; `atLoudness` sets its
    level (BS.1770 integrated loudness).

    Part of the corpus is marked for tuning: the rack's levels are set on those items, and
    the rest only checks them.
*/
namespace QeltaTest
{
    struct CorpusItem
    {
        enum class Kind { phrase, speech, sibilant, sung, noise, sine };

        /** One espeak-ng utterance: a voice, a pitch (0..99), a speed (words a minute) and
            a text, or phonemes in [[ ]]. */
        struct Utterance
        {
            const char* voice;
            int pitch;
            int speed;
            const char* text;
        };

        const char* name;
        Kind kind;
        bool tuning;
        std::vector<Utterance> utterances;   // speech, sibilant and sung items
        const char* synth = "";               // sox synth arguments of noise and sine items

        bool isVoice() const noexcept { return kind == Kind::phrase || kind == Kind::speech || kind == Kind::sibilant || kind == Kind::sung; }
    };

    /** Every item, tuning items first. */
    const std::vector<CorpusItem>& corpusItems();

    /** The item of that name, or nullptr. */
    const CorpusItem* findCorpusItem (const juce::String& name);

    /** The levels each item is played at (LUFS). */
    const std::vector<double>& corpusLevels();

    constexpr double corpusSampleRate = 48000.0;

    /** The item's audio at 48 kHz in two equal channels, at the level it was made at.
        Makes it in the folder with espeak-ng and sox when it is not there yet (the folder
        is created). An empty buffer and the reason in `error` when a tool is missing or
        fails. */
    juce::AudioBuffer<float> loadCorpusItem (const CorpusItem& item, const juce::File& folder, juce::String& error);

    /** The audio scaled to an integrated loudness (LUFS). */
    juce::AudioBuffer<float> atLoudness (const juce::AudioBuffer<float>& audio, double lufs);

    /** The audio twice, loud then soft: at `lufs` + gap / 2, half a second of silence, then at
        `lufs` - gap / 2. `halves` receives the two stretches (samples). What a compressor
        narrows. */
    juce::AudioBuffer<float> loudThenSoft (const juce::AudioBuffer<float>& audio, double lufs, double gapDb,
                                           std::pair<std::pair<int, int>, std::pair<int, int>>& halves);
}
