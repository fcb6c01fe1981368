// How loud each factory preset plays against the product's initial settings: voices at
// -20 LUFS (espeak-ng speaking in four voices and languages, and the synthetic sung phrase)
// rendered through the plug-in with the preset loaded as a user loads it, measured as
// BS.1770 integrated loudness. Every preset plays within 1 LU of the initial settings on
// every voice. The test prints the table; rerun it after a change of the rack or a preset:
//
//     build/tests/qelta-tests --gtest_filter='FactoryPresetSound.*'

#include "shell/EditorTestSupport.h"

#include "presets/Presets.h"

#include "support/AudioMeasures.h"
#include "support/SyntheticVoice.h"

#include <cmath>
#include <cstdio>

using namespace Quorvex;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double voiceLufs = -20.0;
    // The limit applies to the unrounded difference for each voice and preset, so a table entry
    // shown as 1.0 may stand for 1.04 and fail.
    constexpr double toleranceLu = 1.0;

    // A test signal with the name that heads its table column and appears in failure messages. The
    // audio must be stereo, since render() copies channels 0 and 1.
    struct Voice
    {
        juce::String name;
        juce::AudioBuffer<float> audio;
    };

    /** The voice scaled to an integrated loudness. */
    void scaleToLoudness (juce::AudioBuffer<float>& audio, double lufs)
    {
        const auto measured = QeltaTest::Measure::integratedLoudness (audio, sampleRate);
        // One gain for the whole signal shifts its level without changing its dynamics: a voice
        // measured at -26 LUFS gets +6 dB, a factor of about 2.
        audio.applyGain ((float) juce::Decibels::decibelsToGain (lufs - measured));
    }

    /** espeak-ng saying a phrase, at the test's rate in stereo; empty when it cannot speak. */
    juce::AudioBuffer<float> speak (const juce::String& voice, const juce::String& phrase, const juce::File& folder)
    {
        // The voice alone names the file ("en-gb+f3" becomes "en-gb_f3.wav"), so two phrases in
        // the same voice would overwrite each other.
        const auto wav = folder.getChildFile (voice.replaceCharacter ('+', '_') + ".wav");
        juce::ChildProcess espeak;

        // Passing the arguments as an array keeps the phrase, spaces included, as one argument.
        // The exit code is asked for only once the process has ended within 30 seconds.
        if (! espeak.start (juce::StringArray { "espeak-ng", "-v", voice, "-s", "150", "-w", wav.getFullPathName(), phrase })
            || ! espeak.waitForProcessToFinish (30000) || espeak.getExitCode() != 0)
            return {};

        juce::WavAudioFormat format;
        // The reader takes over the released stream and deletes it, also when the format cannot be
        // opened (the true).
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));

        if (reader == nullptr || reader->lengthInSamples <= 0)
            return {};

        juce::AudioBuffer<float> spoken (1, (int) reader->lengthInSamples);
        reader->read (&spoken, 0, spoken.getNumSamples(), 0, true, false);

        // Input samples per output sample: a 22050 Hz file gives about 0.459, so 22050 samples
        // become about 48000.
        const auto ratio = reader->sampleRate / sampleRate;
        juce::AudioBuffer<float> out (2, (int) (spoken.getNumSamples() / ratio));
        juce::LagrangeInterpolator interpolator;
        interpolator.process (ratio, spoken.getReadPointer (0), out.getWritePointer (0), out.getNumSamples(),
                              spoken.getNumSamples(), 0);
        out.copyFrom (1, 0, out, 0, 0, out.getNumSamples());
        return out;
    }

    std::vector<Voice> makeVoices (const juce::File& folder)
    {
        std::vector<Voice> voices;
        const std::pair<const char*, const char*> spoken[] = {
            { "en-us", "Take a breath and sing the chorus one more time, a little softer on the last line." },
            { "en-gb+f3", "Welcome back to the show. Today we talk about recording vocals at home." },
            { "de+m3", "Die Stimme traegt den ganzen Song, also halte sie warm und nah am Mikrofon." },
            { "fr+f2", "La voix porte toute la chanson, alors garde la chaude et proche." },
        };

        for (const auto& [name, phrase] : spoken)
        {
            auto audio = speak (name, phrase, folder);

            // A voice that could not be spoken is left out, so the test also runs where espeak-ng
            // is missing; the sung phrase below is then the only voice.
            if (audio.getNumSamples() > 0)
                voices.push_back ({ name, std::move (audio) });
        }

        voices.push_back ({ "sung", QeltaTest::makeSungPhrase (sampleRate, 3.6, voiceLufs) });

        // Levelled last, after the resampling, and with the same meter that later measures the
        // output, so every voice enters at the same loudness.
        for (auto& voice : voices)
            scaleToLoudness (voice.audio, voiceLufs);

        return voices;
    }

    /** The plug-in's output for the input, lined up with it, after a second of silence that
        lets switches fade and the previous render's tails die away. */
    juce::AudioBuffer<float> render (TheDrovaneProcessor& processor, const juce::AudioBuffer<float>& input)
    {
        juce::AudioBuffer<float> block (2, blockSize), output (2, input.getNumSamples());
        juce::MidiBuffer midi;

        // Whole blocks only: 48000 / 512 gives 93, or 47616 samples, just under a second.
        for (int i = 0; i < (int) sampleRate / blockSize; ++i)
        {
            block.clear();
            processor.processBlock (block, midi);
        }

        const auto latency = processor.getLatencySamples();

        // The output position starts at minus the latency and the loop ends by it, so blocks run
        // on past the input's end until the delayed tail is out. With a latency of 100, samples
        // 100 to 511 of the first block land at 0 to 411.
        for (int in = 0, out = -latency; out < input.getNumSamples(); in += blockSize, out += blockSize)
        {
            // processBlock() works in place, so the last output must be wiped; past the input's
            // end the block stays silent.
            block.clear();

            for (int c = 0; c < 2; ++c)
                if (in < input.getNumSamples())
                    block.copyFrom (c, 0, input, c, in, juce::jmin (blockSize, input.getNumSamples() - in));

            processor.processBlock (block, midi);

            // Skips the samples that fall before the output's start and stops at its end.
            for (int i = juce::jmax (0, -out); i < blockSize && out + i < input.getNumSamples(); ++i)
                for (int c = 0; c < 2; ++c)
                    output.setSample (c, out + i, block.getSample (c, i));
        }

        return output;
    }

    // One value per voice, in the order of the voices; the test pairs results by index.
    std::vector<double> loudnessOf (TheDrovaneProcessor& processor, const std::vector<Voice>& voices)
    {
        std::vector<double> values;

        for (const auto& voice : voices)
            values.push_back (QeltaTest::Measure::integratedLoudness (render (processor, voice.audio), sampleRate));

        return values;
    }
}

/** A home folder of its own, where the presets are unpacked. */
struct FactoryPresetSound : QeltaTest::EditorFixture {};

TEST_F (FactoryPresetSound, EachPresetPlaysWithin1LUOfTheInitialSettingsOnEveryVoice)
{
    const auto voices = makeVoices (home.folder.folder);
    ASSERT_GE (voices.size(), 1u);

    TheDrovaneProcessor processor;
    processor.setNonRealtime (true);
    processor.prepareToPlay (sampleRate, blockSize);
    QeltaTest::pumpMessages (2);

    auto* presets = processor.getCreatorPresets();
    ASSERT_NE (presets, nullptr);
    const auto files = presets->getPresetFiles();
    ASSERT_FALSE (files.isEmpty());

    // Must be measured before the loop below loads a preset into this same processor.
    const auto reference = loudnessOf (processor, voices);

    juce::String table = "integrated loudness (LUFS) of voices at -20 LUFS, and the preset's difference (LU)\n";
    table << juce::String ("preset").paddedRight (' ', 22);

    for (const auto& voice : voices)
        table << voice.name.paddedLeft (' ', 16);

    table << "      mean\n" << juce::String ("(initial settings)").paddedRight (' ', 22);

    for (auto value : reference)
        table << juce::String (value, 1).paddedLeft (' ', 16);

    table << "\n";

    for (const auto& file : files)
    {
        // Stays false if the callback reports failure or has not run by the end of the message
        // pumping, and the test then stops without printing the table.
        bool loaded = false;
        presets->processLoadCurrentStateFromPreset (file, true, [&] (bool ok, juce::File) { loaded = ok; });
        QeltaTest::pumpMessages (2);
        ASSERT_TRUE (loaded) << file.getFileName();

        const auto values = loudnessOf (processor, voices);
        double sum = 0.0;
        table << file.getFileNameWithoutExtension().paddedRight (' ', 22);

        for (size_t i = 0; i < values.size(); ++i)
        {
            const auto difference = values[i] - reference[i];
            sum += difference;
            table << (juce::String (values[i], 1) + " (" + (difference >= 0.0 ? "+" : "") + juce::String (difference, 1) + ")").paddedLeft (' ', 16);

            // An expectation rather than an assertion, so one preset out of range still leaves the
            // table complete.
            EXPECT_LE (std::abs (difference), toleranceLu)
                << file.getFileNameWithoutExtension() << " on " << voices[i].name << ": " << difference << " LU from the initial settings";
        }

        // Signed and for information only: +0.8 and -0.8 average to 0, so the check is made per
        // voice.
        const auto mean = sum / (double) values.size();
        table << juce::String ((mean >= 0.0 ? "+" : "") + juce::String (mean, 2)).paddedLeft (' ', 10) << "\n";
    }

    std::printf ("%s", table.toRawUTF8());
    processor.releaseResources();
}
