#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <vector>

/*  The voice corpus the product's sound is judged on: voices of espeak-ng in several
    languages (male, female, klatt, croak and whisper variants, very low and very high
    pitches, spoken, sung, sibilant-heavy and shouted lines, one over room noise and mains
    hum, one recorded in stereo), voices of three other speech engines, flite, festival and
    FreeTTS (men, women, a higher woman's voice, a child, in English, Czech, Finnish, Catalan
    and Italian; two takes carrying a DC offset, as from a poor interface), a woman's voice
    recorded by a microphone (the channel announcements alsa-utils installs), the same voice
    pitched down and up, sung vowels made with sox (a low voice, a soprano with vibrato),
    sampled instruments played by fluidsynth from the General MIDI soundfont FluidR3 (a
    piano, a nylon guitar, a cello, a flute, a trumpet), sung lines of the sampled voices of
    two General MIDI soundfonts (TimGM6mb and FluidR3), drums (a kit made with sox, the drum train
    of DrumTrain.h), pink noise and sines, and the synthetic sung phrase of SyntheticVoice.h.
    Nothing of it is stored: the items are made when first asked for, into a folder the
    caller gives, and read back from there. The tools and their settings are fixed (no
    random seeds, no dither: sox runs repeatable and writes floats), so the same packages
    make the same samples on every machine. Each item plays in a 48 kHz stereo buffer (a
    mono item on both channels); `atLoudness` sets its level (BS.1770 integrated loudness).

    The corpus is two sets that share nothing: the tuning items, on which the rack's levels
    are set, and the checking items, which only check them (the tests' takes are checking
    items). Every figure is reported for both sets apart.
*/
namespace QeltaTest
{
    struct CorpusItem
    {
        enum class Kind { phrase, speech, sibilant, shouted, sung, noise, sine, drums, instrument };

        /** One espeak-ng utterance: a voice (a language and a variant), a pitch (0..99), a
            speed (words a minute) and a text, or phonemes in [[ ]]. */
        struct Utterance
        {
            const char* voice;
            int pitch;
            int speed;
            const char* text;
        };

        /** A vowel sung on one note, made with sox: a sawtooth at the note (sox's note names,
            "D3"), its top falling 12 dB an octave over 900 Hz as a voice's source does,
            through three formants, with a vibrato of that rate and depth (none at 0 Hz). */
        struct Vowel
        {
            const char* note;
            double seconds;
            double formants[3];
            double vibratoHz, vibratoCents;
        };

        /** A line spoken by another speech engine than espeak-ng. flite: one of its voices
            ("awb", "rms", "slt") and the features it sets (flite's --setf, as
            "int_f0_target_mean=280"); festival: a voice's function ("voice_kal_diphone") and
            Scheme expressions evaluated before it speaks; FreeTTS: one of its voices
            ("kevin16"). The text holds no double quote. */
        struct Line
        {
            enum class Engine { flite, festival, freetts };

            Engine engine;
            const char* voice;
            const char* text;
            std::vector<const char*> settings {};
        };

        /** A phrase played by one sampled instrument of a General MIDI soundfont Debian
            packages (FluidR3_GM unless another is named), rendered by fluidsynth: the
            instrument's General MIDI program (0-127), a tempo, the notes (MIDI keys, in
            beats) and the soundfont's file. */
        struct Score
        {
            struct Note
            {
                int key;
                double beat, beats;
                int velocity;
            };

            int program = -1; // none
            double beatsPerMinute = 120.0;
            std::vector<Note> notes {};
            const char* soundfont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
        };

        const char* name;
        Kind kind;
        bool tuning;
        std::vector<Utterance> utterances; // a voice's espeak-ng utterances, one after the other
        const char* synth = "";            // the sox synth arguments and effects of noise and sines
        Vowel vowel {};                    // a sung vowel made with sox (when there are no utterances)
        const char* effects = "";          // sox effects on the joined utterances, lines or hits, or on an instrument's render
                                           // (a shout's density, a room, a repeat, an offset, a length)
        std::vector<const char*> beds {};  // sox synth arguments and effects of what plays under the voice, each at its own level
        std::vector<const char*> hits {};  // sox synth arguments of sounds made from nothing, played one after another (drums)
        int channels = 1;                  // 2: a stereo item (its effects make the two channels)
        std::vector<Line> lines {};        // a voice of flite or festival, its lines one after the other
        Score score {};                    // an instrument's phrase
        std::vector<const char*> recordings {}; // recorded files a package installs, joined as they are

        /** An item made in code at a rate, rather than with espeak-ng and sox. */
        juce::AudioBuffer<float> (*generate) (double sampleRate) = nullptr;

        bool isVoice() const noexcept
        {
            return kind == Kind::phrase || kind == Kind::speech || kind == Kind::sibilant || kind == Kind::shouted || kind == Kind::sung;
        }
    };

    /** Every item, tuning items first. */
    const std::vector<CorpusItem>& corpusItems();

    /** The item of that name, or nullptr. */
    const CorpusItem* findCorpusItem (const juce::String& name);

    /** The levels each item is played at (LUFS): a quiet take, the loudness a delivered
        vocal is often mixed to, a hot take and one driven near full scale. */
    const std::vector<double>& corpusLevels();

    constexpr double corpusSampleRate = 48000.0;

    /** The item's audio at 48 kHz in two channels (equal ones for a mono item), at the level
        it was made at. Makes it in the folder with espeak-ng and sox when it is not there
        yet (the folder is created). An empty buffer and the reason in `error` when a tool is
        missing or fails. */
    juce::AudioBuffer<float> loadCorpusItem (const CorpusItem& item, const juce::File& folder, juce::String& error);

    /** The audio scaled to an integrated loudness (LUFS). */
    juce::AudioBuffer<float> atLoudness (const juce::AudioBuffer<float>& audio, double lufs);

    /** The audio twice, loud then soft: at `lufs` + gap / 2, half a second of silence, then at
        `lufs` - gap / 2. `halves` receives the two stretches (samples). What a compressor
        narrows. */
    juce::AudioBuffer<float> loudThenSoft (const juce::AudioBuffer<float>& audio, double lufs, double gapDb,
                                           std::pair<std::pair<int, int>, std::pair<int, int>>& halves);

    /** The audio with its sample peak at `peakDb` dBFS. */
    juce::AudioBuffer<float> atPeak (const juce::AudioBuffer<float>& audio, double peakDb);

    /** The audio overdriven as a shout into a recorder's full scale: its peak set to 0 dBFS,
        `driveDb` more gain, clipped at full scale, then its peak set to `peakDb`. */
    juce::AudioBuffer<float> overdriven (const juce::AudioBuffer<float>& audio, double driveDb, double peakDb);

    /** A soft line, `pauseSeconds` of digital silence, then a loud take, as a session records
        a line spoken softly and then a shout. `loudStretch` receives where the loud take lies
        (samples). */
    juce::AudioBuffer<float> loudAfterAPause (const juce::AudioBuffer<float>& soft, double pauseSeconds,
                                              const juce::AudioBuffer<float>& loud, double sampleRate,
                                              std::pair<int, int>& loudStretch);
}
