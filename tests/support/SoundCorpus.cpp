#include "support/SoundCorpus.h"
#include "support/AudioMeasures.h"
#include "support/SyntheticVoice.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace QeltaTest
{

namespace
{
    using Kind = CorpusItem::Kind;

    std::vector<CorpusItem> makeItems()
    {
        return {
            // Tuning items.
            { "phrase", Kind::phrase, true, {} },
            { "speech-m3", Kind::speech, true,
              { { "en+m3", 50, 165, "Every singer hears the room before the song begins, and then forgets it." } } },
            { "sung-m3", Kind::sung, true,
              { { "en+m3", 25, 80, "[[l'A::::::]]" }, { "en+m3", 45, 80, "[[n'o::::::]]" },
                { "en+m3", 35, 80, "[[m'i::::::]]" }, { "en+m3", 60, 80, "[[j'u::::::]]" } } },
            { "pink", Kind::noise, true, {}, "synth 4 pinknoise" },

            // Checking items.
            { "speech-f3", Kind::speech, false,
              { { "en+f3", 55, 160, "She walked across the old bridge and waited for the evening train to come." } } },
            { "speech-us", Kind::speech, false,
              { { "en-us", 40, 140, "Turn the music down a little, I can barely hear myself think in here." } } },
            { "speech-f5", Kind::speech, false,
              { { "en+f5", 70, 175, "Yellow lights were dancing on the water, long after the boats came home." } } },
            { "sibilant-f2", Kind::sibilant, false,
              { { "en+f2", 60, 155, "Sixty sisters sat in silence, sewing silky scarves for Sunday's service." } } },
            { "sibilant-m7", Kind::sibilant, false,
              { { "en+m7", 45, 150, "Sam says the fast ships sail past six stone walls, hissing through the spray." } } },
            { "sung-f4", Kind::sung, false,
              { { "en+f4", 60, 80, "[[l'A::::::]]" }, { "en+f4", 85, 80, "[[s'e::::::]]" },
                { "en+f4", 70, 80, "[[m'o::::::]]" }, { "en+f4", 95, 80, "[[h'A::::::]]" } } },
            { "sine-220", Kind::sine, false, {}, "synth 3 sine 220" },
            { "sine-1k", Kind::sine, false, {}, "synth 3 sine 1000" },
            { "sine-3k", Kind::sine, false, {}, "synth 3 sine 3000" },
        };
    }

    bool run (const juce::StringArray& command, juce::String& error)
    {
        juce::ChildProcess process;

        if (! process.start (command, juce::ChildProcess::wantStdErr))
        {
            error = "cannot run " + command[0] + " (is it installed? scripts/bootstrap installs it)";
            return false;
        }

        const auto output = process.readAllProcessOutput();

        if (! process.waitForProcessToFinish (60000) || process.getExitCode() != 0)
        {
            error = command.joinIntoString (" ") + " failed: " + output.trim();
            return false;
        }

        return true;
    }

    /** sox's output options: 48 kHz, one channel, 32-bit float. */
    void addOutput (juce::StringArray& command, const juce::File& file)
    {
        command.addArray ({ "-r", "48000", "-c", "1", "-b", "32", "-e", "floating-point", file.getFullPathName() });
    }

    bool make (const CorpusItem& item, const juce::File& file, juce::String& error)
    {
        const auto work = file.getSiblingFile (file.getFileNameWithoutExtension() + ".parts");
        work.createDirectory();

        juce::StringArray sox { "sox", "-V1", "-R" };

        if (item.kind == Kind::noise || item.kind == Kind::sine)
        {
            sox.addArray ({ "-n" });
            addOutput (sox, file);
            sox.addTokens (item.synth, " ", "");
            sox.addArray ({ "fade", "0.02", "-0", "0.02" });
        }
        else
        {
            for (size_t i = 0; i < item.utterances.size(); ++i)
            {
                const auto& u = item.utterances[i];
                const auto piece = work.getChildFile ("piece" + juce::String ((int) i) + ".wav");

                if (! run ({ "espeak-ng", "-v", u.voice, "-p", juce::String (u.pitch), "-s", juce::String (u.speed),
                             "-w", piece.getFullPathName(), u.text }, error))
                    return false;

                sox.add (piece.getFullPathName());
            }

            addOutput (sox, file);
        }

        const auto ok = run (sox, error);
        work.deleteRecursively();
        return ok;
    }

    juce::AudioBuffer<float> read (const juce::File& file, juce::String& error)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

        if (reader == nullptr || reader->lengthInSamples <= 0 || std::abs (reader->sampleRate - corpusSampleRate) > 0.5)
        {
            error = "cannot read " + file.getFullPathName();
            return {};
        }

        juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, false);
        audio.copyFrom (1, 0, audio, 0, 0, audio.getNumSamples());
        return audio;
    }
}

const std::vector<CorpusItem>& corpusItems()
{
    static const auto items = makeItems();
    return items;
}

const CorpusItem* findCorpusItem (const juce::String& name)
{
    for (const auto& item : corpusItems())
        if (name == item.name)
            return &item;

    return nullptr;
}

const std::vector<double>& corpusLevels()
{
    static const std::vector<double> levels { -26.0, -20.0, -14.0 };
    return levels;
}

juce::AudioBuffer<float> loadCorpusItem (const CorpusItem& item, const juce::File& folder, juce::String& error)
{
    if (item.kind == Kind::phrase)
        return makeSungPhrase (corpusSampleRate, 3.6, -20.0);

    if (! folder.createDirectory())
    {
        error = "cannot create " + folder.getFullPathName();
        return {};
    }

    const auto file = folder.getChildFile (juce::String (item.name) + ".wav");

    if (! file.existsAsFile())
    {
        // A name of its own, so that processes making the corpus at once do not meet.
        const auto partial = folder.getChildFile (juce::String (item.name) + "." + juce::Uuid().toString() + ".wav");

        if (! make (item, partial, error))
            return {};

        if (! partial.moveFileTo (file))
        {
            error = "cannot write " + file.getFullPathName();
            return {};
        }
    }

    return read (file, error);
}

juce::AudioBuffer<float> atLoudness (const juce::AudioBuffer<float>& audio, double lufs)
{
    juce::AudioBuffer<float> result (audio);
    const auto loudness = Measure::integratedLoudness (audio, corpusSampleRate);

    if (loudness > -200.0)
        result.applyGain ((float) std::pow (10.0, (lufs - loudness) / 20.0));

    return result;
}

juce::AudioBuffer<float> loudThenSoft (const juce::AudioBuffer<float>& audio, double lufs, double gapDb,
                                       std::pair<std::pair<int, int>, std::pair<int, int>>& halves)
{
    const auto loud = atLoudness (audio, lufs + 0.5 * gapDb);
    const auto soft = atLoudness (audio, lufs - 0.5 * gapDb);
    const auto n = audio.getNumSamples(), pause = (int) (0.5 * corpusSampleRate);

    juce::AudioBuffer<float> result (2, 2 * n + pause);
    result.clear();

    for (int c = 0; c < 2; ++c)
    {
        result.copyFrom (c, 0, loud, c, 0, n);
        result.copyFrom (c, n + pause, soft, c, 0, n);
    }

    halves = { { 0, n }, { n + pause, 2 * n + pause } };
    return result;
}

} // namespace QeltaTest
