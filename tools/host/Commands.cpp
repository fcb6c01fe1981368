/*
 * Runs a plug-in under JUCE for four console commands: describing it, rendering an audio file
 * through it, checking that its state survives a save and a restore, and comparing its reported
 * latency with a measured one. Each command loads and prepares the plug-in, drives it block by
 * block where audio is needed, and prints its results as lines of text. The exit code tells a bad
 * setting, a failed load, an audio file problem and a failed check apart. Settings are resolved to
 * a parameter pointer and a normalised value before the audio runs, and those pointers hold only
 * while the plug-in instance lives.
 */
#include "tools/host/Commands.h"
#include "tools/host/HostSupport.h"
#include "tools/host/PluginLoader.h"
#include "tools/lv2ttl/Lv2Ttl.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>

namespace QeltaHost
{

namespace support
{
    // Used by the info, roundtrip and latency commands when no rate is given; a render falls back
    // on its input file's rate instead.
    constexpr double defaultSampleRate = 48000.0;
    // Serves twice in a render: as the cap on a tail that was asked for, and as the length to try
    // when none was given and the output decides.
    constexpr double maximumTailSeconds = 10.0;

    /** A render's tail, when its length is not given, ends on the last sample over this level
        (-120 dBFS) once the output has stayed under it for this long (longer than the gap
        between two echoes of a slow delay). */
    constexpr float silenceFloor = 1.0e-6f;
    constexpr double silenceHoldSeconds = 3.0;

    //==============================================================================
    juce::String number (double value)
    {
        // Six significant digits, whatever the magnitude: 48000 prints as 48000, 0.123456789 as
        // 0.123457 and 1234567 as 1.23457e+06.
        char text[64];
        std::snprintf (text, sizeof (text), "%.6g", value);
        return text;
    }

    juce::String quoted (const juce::String& text)
    {
        // Backslashes are doubled first. In the other order, the ones put in front of quotes and
        // line breaks would be doubled as well, and the quotes would end the text early. Escaping
        // the line breaks keeps each report on one line.
        return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"").replace ("\n", "\\n") + "\"";
    }

    const char* yesNo (bool value) { return value ? "yes" : "no"; }

    // std::endl flushes every line, so what was printed before a plug-in brings the process down
    // has already gone out.
    void printLine (const juce::String& line) { std::cout << line.toRawUTF8() << std::endl; }
    void printError (const juce::String& line) { std::cerr << "qelta-host: " << line.toRawUTF8() << std::endl; }

    /** What a command did not do as asked, though it went on: on the error stream, marked. */
    void printWarning (const juce::String& line) { printError ("warning: " + line); }

    juce::String decibels (double amplitude)
    {
        // Zero has no logarithm, so it gets a text of its own. An amplitude of 0.5 gives -6.0 dBFS
        // and 1.0e-6 gives -120.0 dBFS.
        return amplitude > 0.0 ? juce::String (20.0 * std::log10 (amplitude), 1) + " dBFS" : juce::String ("-inf dBFS");
    }

    juce::String getParameterId (const juce::AudioProcessorParameter& parameter)
    {
        // Only hosted parameters carry an id of their own. For others the index stands in, which
        // identifies a parameter only as long as the plug-in keeps its order.
        if (auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter))
            return hosted->getParameterID();

        return juce::String (parameter.getParameterIndex());
    }

    /** Gives the host's message queue a moment, for whatever a plug-in posted to it. */
    void dispatchPendingMessages()
    {
        // Blocks for up to 20 ms while messages are handled. JUCE expects this on the message
        // thread.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    //==============================================================================
    /** A transport that plays from zero at 120 bpm in 4/4, for plug-ins that follow the tempo. */
    class RenderPlayHead final : public juce::AudioPlayHead
    {
    public:
        explicit RenderPlayHead (double rate) : sampleRate (rate) {}

        juce::Optional<PositionInfo> getPosition() const override
        {
            // Everything here derives from the sample count. At 120 bpm a second holds two quarter
            // notes and a 4/4 bar four: at sample 120000 and 48000 Hz, 2.5 s have passed, the
            // position is 5.0 quarter notes, and the last bar started at floor (5.0 / 4) * 4 =
            // 4.0.
            PositionInfo info;
            const auto seconds = (double) samplePosition / sampleRate;
            info.setTimeInSamples (samplePosition);
            info.setTimeInSeconds (seconds);
            info.setBpm (120.0);
            info.setTimeSignature (TimeSignature { 4, 4 });
            info.setPpqPosition (seconds * 2.0);
            info.setPpqPositionOfLastBarStart (std::floor (seconds * 2.0 / 4.0) * 4.0);
            info.setIsPlaying (true);
            return info;
        }

        // To be called after a block has been processed, so that during the block the plug-in sees
        // the position of its first sample.
        void advance (int numSamples) { samplePosition += numSamples; }

    private:
        double sampleRate;
        // Counts the frames handed to the plug-in, including those a render later drops as
        // latency.
        juce::int64 samplePosition = 0;
    };

    //==============================================================================
    bool load (PluginLoader& loader, const Options& options, double sampleRate, Plugin& plugin)
    {
        juce::String error;

        // A description that is already filled in is taken as it is. The roundtrip command relies
        // on this: it copies the first instance's description, so the second load cannot resolve
        // to another plug-in.
        if (plugin.description.fileOrIdentifier.isEmpty()
            && ! loader.resolve (options.plugin, plugin.description, error))
        {
            printError (error);
            return false;
        }

        // The block size to prepare for may be given apart from the size of the blocks that are
        // later processed; without it the two are the same.
        plugin.instance = loader.createInstance (plugin.description, sampleRate,
                                                 options.preparedBlockSize.value_or (options.blockSize), error);

        if (plugin.instance == nullptr)
        {
            printError ("cannot load " + options.plugin + ": " + error);
            return false;
        }

        // JUCE's LV2 host shows no units: the bundle's own descriptions name them.
        plugin.units.clear();

        // Reads every .ttl file at the top level of the bundle, not in its subfolders, and skips
        // those of 16 MiB or more. When two files name a unit for the same id, the one read later
        // wins. Other formats leave the map empty, and unitOf then relies on the parameter's label
        // alone.
        if (plugin.description.pluginFormatName == "LV2")
            if (const auto bundle = loader.getLv2Bundle (plugin.description.fileOrIdentifier); bundle.isDirectory())
                for (const auto& entry : juce::RangedDirectoryIterator (bundle, false, "*.ttl", juce::File::findFiles))
                    if (entry.getFile().getSize() < (16 << 20))
                        for (const auto& [id, unit] : QeltaLv2Ttl::readParameterUnits (entry.getFile().loadFileAsString()))
                            plugin.units[id] = unit;

        return true;
    }

    // Used to let parameter changes, ramps and LV2 output ports take effect before something is
    // read from the plug-in. The output is thrown away.
    void processSilence (juce::AudioPluginInstance& plugin, int numBlocks, int blockSize)
    {
        // processBlock works in place, so the buffer needs as many channels as the larger of the
        // two sides, and at least one for a plug-in without any.
        juce::AudioBuffer<float> buffer (juce::jmax (1, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()),
                                         blockSize);
        juce::MidiBuffer midi;

        for (int i = 0; i < numBlocks; ++i)
        {
            // The buffer holds the last block's output by now; without clearing, it would be fed
            // back in as input.
            buffer.clear();
            midi.clear();
            plugin.processBlock (buffer, midi);
        }
    }

    //==============================================================================
    juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& input, double fromRate, double toRate)
    {
        // Equal rates return an untouched copy, so a render at the file's own rate goes through no
        // interpolation. Empty audio takes the same way out.
        if (fromRate == toRate || input.getNumSamples() == 0)
            return input;

        // MemoryAudioSource wants a buffer it may write to, hence the copy of the const input. It
        // is told not to copy again, so this local has to outlive the resampler.
        juce::AudioBuffer<float> source (input);
        juce::MemoryAudioSource memory (source, false, false);
        juce::ResamplingAudioSource resampler (&memory, false, input.getNumChannels());
        // The ratio is input samples per output sample: from 44100 to 48000 Hz it is 0.91875, so
        // the source is read more slowly than the output is filled.
        resampler.setResamplingRatio (fromRate / toRate);

        constexpr int chunk = 1024;
        resampler.prepareToPlay (chunk, toRate);

        // The length scales with the rates and is rounded to the nearest frame: 44100 frames at
        // 44100 Hz become 48000 frames at 48000 Hz.
        const auto numFrames = (int) std::llround ((double) input.getNumSamples() * toRate / fromRate);
        juce::AudioBuffer<float> output (input.getNumChannels(), numFrames);

        // No block may be longer than the chunk size given to prepareToPlay; the last one takes
        // what is left.
        for (int start = 0; start < numFrames; start += chunk)
            resampler.getNextAudioBlock (juce::AudioSourceChannelInfo (&output, start, juce::jmin (chunk, numFrames - start)));

        resampler.releaseResources();
        return output;
    }

    // Gives every file two channels: a mono file is copied to both, and channels past the second
    // are dropped. The outputs are set only on success.
    bool readStereo (const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate)
    {
        juce::AudioFormatManager formatManager;
        formatManager.registerBasicFormats();

        std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));

        if (reader == nullptr)
        {
            printError ("cannot read audio from " + file.getFullPathName());
            return false;
        }

        // Frame counts are int from here on. Limiting the file to half of that range leaves room
        // for the tail and latency that a render adds to the length.
        if (reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max() / 2 || reader->numChannels == 0)
        {
            printError ("unsupported input " + file.getFullPathName());
            return false;
        }

        const auto numFrames = (int) reader->lengthInSamples;
        juce::AudioBuffer<float> fileAudio ((int) reader->numChannels, numFrames);

        if (! reader->read (&fileAudio, 0, numFrames, 0, true, true))
        {
            printError ("cannot read audio from " + file.getFullPathName());
            return false;
        }

        audio.setSize (2, numFrames);
        audio.copyFrom (0, 0, fileAudio, 0, 0, numFrames);
        audio.copyFrom (1, 0, fileAudio, fileAudio.getNumChannels() > 1 ? 1 : 0, 0, numFrames);
        sampleRate = reader->sampleRate;
        return true;
    }

    bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, bool asFloat)
    {
        // A FileOutputStream on an existing file starts writing at its end, so an old file has to
        // go first or the new WAV data would follow the old.
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file);

        if (! stream->openedOk())
        {
            printError ("cannot write " + file.getFullPathName());
            return false;
        }

        juce::WavAudioFormat wav;
        // At 32 bits JUCE's WAV writer stores floating point, at 24 bits integers. It takes the
        // stream over only if it can be created; on failure the unique_ptr still owns the stream
        // and deletes it.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                              (unsigned int) audio.getNumChannels(),
                                                                              asFloat ? 32 : 24, {}, 0));
        if (writer == nullptr)
        {
            printError ("cannot write a WAV file at " + number (sampleRate) + " Hz");
            return false;
        }

        stream.release(); // the writer owns it now

        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        {
            printError ("cannot write " + file.getFullPathName());
            return false;
        }

        // Destroying the writer completes the file's header and closes the stream, so the file is
        // finished when this returns.
        writer.reset();
        return true;
    }

    //==============================================================================
    juce::String describeBus (const juce::AudioProcessor::Bus& bus)
    {
        const auto layout = bus.getCurrentLayout();
        return "name=" + quoted (bus.getName())
             + " channels=" + juce::String (layout.size())
             + " enabled=" + yesNo (bus.isEnabled())
             + " main=" + yesNo (bus.isMain())
             + " layout=" + quoted (layout.getDescription())
             + " default-channels=" + juce::String (bus.getDefaultLayout().size());
    }

    /** The id as the plug-in's developer wrote it, where the format keeps it: JUCE's LV2 host
        prefixes the plug-in URI ("des:<uri>:gain") or the port symbol ("sym:enabled"); VST3
        only has numbers. */
    juce::String getShortParameterId (const juce::AudioPluginInstance& plugin, const juce::AudioProcessorParameter& parameter)
    {
        const auto id = getParameterId (parameter);
        // The prefix is built from the plug-in's whole identifier because a URI has colons of its
        // own; cutting at a colon would split it in the wrong place.
        const auto uriPrefix = "des:" + plugin.getPluginDescription().fileOrIdentifier + ":";

        if (id.startsWith (uriPrefix))
            return id.substring (uriPrefix.length());

        if (id.startsWith ("sym:"))
            return id.substring (4);

        return id;
    }

    // The label the parameter itself gives comes first. Only when it is empty is the map filled by
    // load() consulted, and a parameter found in neither has an empty unit.
    juce::String Plugin::unitOf (const juce::AudioProcessorParameter& parameter) const
    {
        const auto label = parameter.getLabel().trim();

        if (label.isNotEmpty() || units.empty() || instance == nullptr)
            return label;

        // The map is keyed by the ids the bundle's descriptions use, so the lookup goes by the
        // short id and not by JUCE's prefixed one.
        const auto found = units.find (getShortParameterId (*instance, parameter));
        return found != units.end() ? found->second : juce::String();
    }

    juce::String describeParameter (const Plugin& plugin, const juce::AudioProcessorParameter& parameter)
    {
        // Read once, so that the value and the text on the line belong together even if the
        // parameter moves meanwhile.
        const auto value = parameter.getValue();
        return "id=" + quoted (getParameterId (parameter))
             + " short-id=" + quoted (getShortParameterId (*plugin.instance, parameter))
             + " name=" + quoted (parameter.getName (1024))
             + " default=" + number (parameter.getDefaultValue())
             + " value=" + number (value)
             + " text=" + quoted (parameter.getText (value, 1024))
             + " label=" + quoted (plugin.unitOf (parameter))
             + " automatable=" + yesNo (parameter.isAutomatable())
             + " discrete=" + yesNo (parameter.isDiscrete())
             + " boolean=" + yesNo (parameter.isBoolean())
             + " steps=" + juce::String (parameter.getNumSteps())
             + " bypass=" + yesNo (plugin.instance->getBypassParameter() == &parameter);
    }

    //==============================================================================
    /** The parameter a command line names: by id, by short id, then by name (exactly, then
        ignoring case). A name more than one parameter answers to is an error. */
    juce::AudioProcessorParameter* findParameter (const juce::AudioPluginInstance& plugin, const juce::String& name,
                                                  juce::String& error)
    {
        using Match = std::function<bool (const juce::AudioProcessorParameter&)>;
        // From strictest to loosest. With parameters named "Gain" and "gain", the text "Gain" is
        // settled by the exact match and never reaches the one that ignores case, where it would
        // be ambiguous.
        const Match matches[] {
            [&] (const auto& p) { return getParameterId (p) == name; },
            [&] (const auto& p) { return getShortParameterId (plugin, p) == name; },
            [&] (const auto& p) { return p.getName (1024) == name; },
            [&] (const auto& p) { return p.getName (1024).equalsIgnoreCase (name); },
        };

        for (const auto& match : matches)
        {
            // Starts empty for each kind of match, so a parameter that answers to both its id and
            // its name is not counted twice.
            juce::Array<juce::AudioProcessorParameter*> found;

            for (auto* parameter : plugin.getParameters())
                if (match (*parameter))
                    found.add (parameter);

            if (found.size() == 1)
                return found.getFirst();

            // Two matches of one kind end the search: a looser comparison could not tell them
            // apart either. The ids are listed so that the user can pick one.
            if (found.size() > 1)
            {
                juce::StringArray ids;

                for (auto* parameter : found)
                    ids.add (quoted (getParameterId (*parameter)));

                error = "\"" + name + "\" names " + juce::String (found.size()) + " parameters (ids " + ids.joinIntoString (", ")
                      + "): use an id";
                return nullptr;
            }
        }

        error = "no parameter \"" + name + "\" (qelta-host info lists them)";
        return nullptr;
    }

    /** The number a text starts with, if it is one (a unit may follow). */
    std::optional<double> leadingNumber (const juce::String& text)
    {
        const auto trimmed = text.trim();
        // Takes the longest run of characters a number can be written with: "-6 dB" gives "-6".
        // The check for a digit below refuses a run such as the "e" of "eq", which would otherwise
        // read as 0.
        const auto digits = trimmed.initialSectionContainingOnly ("0123456789.eE+-");

        if (digits.isEmpty() || ! digits.containsAnyOf ("0123456789"))
            return std::nullopt;

        return digits.getDoubleValue();
    }

    /** The normalised value of a setting's text: "norm:<0..1>", one of a stepped parameter's
        texts, or a number in a continuous parameter's units that it can show. */
    std::optional<float> valueForSetting (const juce::AudioProcessorParameter& parameter, const juce::String& unit,
                                          const juce::String& text, juce::String& error)
    {
        const auto parameterName = parameter.getName (1024);

        if (text.startsWithIgnoreCase ("norm:"))
        {
            double value = 0.0;
            const auto number = text.fromFirstOccurrenceOf (":", false, false).trim();

            // The conditions run in order, and the value is assigned inside the third. The text
            // must hold a digit and consist of number characters throughout, so "norm:0.5x" fails
            // although it starts with a number, and "norm:1.5" fails on its range.
            if (! leadingNumber (number).has_value() || number.initialSectionContainingOnly ("0123456789.eE+-") != number
                || (value = number.getDoubleValue()) < 0.0 || value > 1.0)
            {
                error = parameterName + ": a normalised value lies from 0 to 1: " + text;
                return std::nullopt;
            }

            return (float) value;
        }

        // The unit may be written or left out: "-6dB", "-6 dB" and "-6" are the same.
        auto wanted = text.trim();
        const auto label = unit.trim();

        // The length check keeps a text that is nothing but the unit, which would otherwise become
        // empty.
        if (label.isNotEmpty() && wanted.endsWithIgnoreCase (label) && wanted.length() > label.length())
            wanted = wanted.dropLastCharacters (label.length()).trim();

        // Strips the unit from what the parameter shows in the same way as from the wanted text,
        // so that both are compared without it.
        const auto textOf = [&] (float value)
        {
            auto shown = parameter.getText (value, 1024).trim();

            if (label.isNotEmpty() && shown.endsWithIgnoreCase (label) && shown.length() > label.length())
                shown = shown.dropLastCharacters (label.length()).trim();

            return shown;
        };

        // A parameter counts as stepped here only with 2 to 100000 steps. Fewer than two would
        // divide by zero below, and a larger count, such as the huge one JUCE reports by default,
        // would make trying every step too slow; those are read as numbers instead.
        const auto numSteps = parameter.getNumSteps();

        if ((parameter.isDiscrete() || parameter.isBoolean()) && numSteps >= 2 && numSteps <= 100000)
        {
            juce::StringArray texts;

            for (int step = 0; step < numSteps; ++step)
            {
                // Steps are spread evenly over 0 to 1 with both ends included: of 5 steps, step 2
                // is 2 / 4 = 0.5. When two steps show the same text, the lower one is taken.
                const auto value = (float) step / (float) (numSteps - 1);
                const auto shown = textOf (value);

                if (shown.equalsIgnoreCase (wanted))
                    return value;

                // Only for the error message, which would be unreadable with thousands of values;
                // the search itself goes through every step.
                if (texts.size() < 64)
                    texts.addIfNotAlreadyThere (shown);
            }

            error = parameterName + " has no value \"" + text + "\" (it has " + texts.joinIntoString (", ") + ")";
            return std::nullopt;
        }

        const auto number = leadingNumber (wanted);

        // The whole text has to be made of number characters. "12abc" is refused here rather than
        // read as 12.
        if (! number.has_value() || wanted.initialSectionContainingOnly ("0123456789.eE+-") != wanted)
        {
            error = parameterName + " takes a number" + (label.isNotEmpty() ? " in " + label : juce::String())
                  + " or norm:<0..1>: " + text;
            return std::nullopt;
        }

        // The parameter reads the text itself; what it then shows must be the number asked
        // for, to the precision it shows (a value out of its range shows its limit).
        const auto value = juce::jlimit (0.0f, 1.0f, parameter.getValueForText (wanted));
        const auto shown = textOf (value);
        const auto shownNumber = leadingNumber (shown);
        // Half a unit of the last decimal shown is allowed, plus a millionth of the number for
        // float rounding. A parameter showing "-6.0" has one decimal, so -6.04 passes with a
        // tolerance of about 0.05. One showing "440" has none and allows about 0.5. Asking for 30
        // where the limit shows "24.0" is off by 6 and fails.
        const auto decimals = shown.fromFirstOccurrenceOf (".", false, false).initialSectionContainingOnly ("0123456789").length();
        const auto tolerance = 0.5 * std::pow (10.0, -decimals) + 1.0e-6 * std::abs (*number);

        if (! shownNumber.has_value() || std::abs (*shownNumber - *number) > tolerance)
        {
            error = parameterName + " cannot be " + text + " (the nearest it shows is " + shown
                  + (label.isNotEmpty() ? " " + label : juce::String()) + ")";
            return std::nullopt;
        }

        return value;
    }

    /** A setting resolved against the loaded plug-in. */
    struct ResolvedSetting
    {
        // Not owned: it points into the plug-in the setting was resolved against.
        juce::AudioProcessorParameter* parameter = nullptr;
        // Normalised, from 0 to 1.
        float value = 0.0f;
        // The time as a frame number at the processing rate, not at the input file's.
        juce::int64 sample = 0;
        // The time as given on the command line, kept for messages.
        double seconds = 0.0;
    };

    // Stops at the first setting that does not resolve, after printing why. Nothing is applied to
    // the plug-in here, so a mistake in a later setting shows before an earlier one has taken
    // effect.
    bool resolveSettings (const Plugin& plugin, const std::vector<ParameterSetting>& settings,
                          double sampleRate, std::vector<ResolvedSetting>& resolved)
    {
        for (const auto& setting : settings)
        {
            juce::String error;
            auto* parameter = findParameter (*plugin.instance, setting.name, error);
            // When no parameter was found, findParameter has already filled in the error, and the
            // empty value leads to the same exit as a value that does not fit.
            const auto value = parameter != nullptr ? valueForSetting (*parameter, plugin.unitOf (*parameter), setting.value, error)
                                                    : std::nullopt;

            if (! value.has_value())
            {
                printError (error);
                return false;
            }

            resolved.push_back ({ parameter, *value, (juce::int64) std::llround (setting.seconds * sampleRate), setting.seconds });
        }

        // Automation in time order; settings at the same time in the order given.
        std::stable_sort (resolved.begin(), resolved.end(), [] (const auto& a, const auto& b) { return a.sample < b.sample; });
        return true;
    }

    void applySetting (const Plugin& plugin, const ResolvedSetting& setting, const juce::String& prefix)
    {
        // The change is wrapped in a gesture, as when a user moves a control; hosts and plug-ins
        // use the pair to tell where an edit starts and ends.
        auto& parameter = *setting.parameter;
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (setting.value);
        parameter.endChangeGesture();
        printLine (prefix + "id=" + quoted (getShortParameterId (*plugin.instance, parameter)) + " name=" + quoted (parameter.getName (1024))
                   + " value=" + number (setting.value) + " text=" + quoted (parameter.getText (setting.value, 1024))
                   + " label=" + quoted (plugin.unitOf (parameter)));
    }

    //==============================================================================
    /** A value for a parameter the round trip changes: away from its default, and one a
        stepped parameter can hold exactly. */
    float pickValue (const juce::AudioProcessorParameter& parameter, int ordinal)
    {
        const auto defaultValue = parameter.getDefaultValue();
        const auto numSteps = parameter.getNumSteps();

        // Moves on from the default's step by one plus the ordinal, wrapping round. With 4 steps
        // and the default on step 1, ordinal 0 gives step 2, or 2 / 3 = 0.667. Ordinal 3 wraps
        // back to step 1, the default itself, and is pushed on to step 2.
        if (parameter.isDiscrete() && numSteps >= 2 && numSteps <= 100000)
        {
            const auto last = numSteps - 1;
            const auto defaultStep = juce::roundToInt (defaultValue * (float) last);
            auto step = (defaultStep + 1 + ordinal) % numSteps;

            if (step == defaultStep)
                step = (step + 1) % numSteps;

            return (float) step / (float) last;
        }

        // Even ordinals try 0.75 first and odd ones 0.25, so that neighbouring changes differ. A
        // candidate within 0.1 of the default is passed over: with a default of 0.7, an even
        // ordinal gets 0.25, since 0.75 is too close to show that the value was restored.
        for (auto candidate : { (ordinal % 2) == 0 ? 0.75f : 0.25f, (ordinal % 2) == 0 ? 0.25f : 0.75f, 0.5f })
            if (std::abs (candidate - defaultValue) > 0.1f)
                return candidate;

        return 0.9f;
    }

    // Keeps the plug-in's own parameter order, which countDifferences relies on to pair the
    // entries by index.
    std::vector<ParameterSnapshot> snapshot (const juce::AudioPluginInstance& plugin)
    {
        std::vector<ParameterSnapshot> result;

        for (auto* parameter : plugin.getParameters())
        {
            const auto value = parameter->getValue();
            result.push_back ({ getParameterId (*parameter), parameter->getName (1024), parameter->getText (value, 1024), value });
        }

        return result;
    }

    int countDifferences (const std::vector<ParameterSnapshot>& expected, const std::vector<ParameterSnapshot>& actual,
                          double tolerance)
    {
        int numDifferences = 0;

        // A different number of parameters counts as one difference, however many are missing. The
        // loop then compares as many as both lists have.
        if (actual.size() != expected.size())
        {
            printLine ("differs parameter-count original=" + juce::String ((int) expected.size())
                       + " restored=" + juce::String ((int) actual.size()));
            ++numDifferences;
        }

        for (size_t i = 0; i < juce::jmin (actual.size(), expected.size()); ++i)
        {
            const auto& a = expected[i];
            const auto& b = actual[i];
            const auto delta = std::abs (a.value - b.value);

            // Stepped parameters snap what a host writes; the same text within a small
            // distance is the same setting.
            const auto sameValue = delta <= tolerance
                                || (a.text == b.text && a.text.isNotEmpty() && delta <= 0.01);

            // An id or name that changed at the same index counts as well, even with an equal
            // value: the plug-in's parameters then no longer line up. Each index adds at most one
            // difference.
            if (a.id != b.id || a.name != b.name || ! sameValue)
            {
                printLine ("differs " + juce::String ((int) i) + " id=" + quoted (a.id) + " name=" + quoted (a.name)
                           + " original=" + number (a.value) + " " + quoted (a.text)
                           + " restored-id=" + quoted (b.id) + " restored-name=" + quoted (b.name)
                           + " restored=" + number (b.value) + " " + quoted (b.text));
                ++numDifferences;
            }
        }

        return numDifferences;
    }
}

using namespace support;

//==============================================================================
int runInfo (const Options& options)
{
    // The bus layout is left as loaded here, unlike in the other commands, so the listing shows
    // what the plug-in comes up with and not a stereo layout chosen by the host.
    const auto sampleRate = options.sampleRate.value_or (defaultSampleRate);
    // Declared before the plug-in and so destroyed after it: the loader outlives the instance it
    // created.
    PluginLoader loader;
    Plugin plugin;

    if (! load (loader, options, sampleRate, plugin))
        return exitLoadFailed;

    auto& instance = *plugin.instance;
    const auto& description = plugin.description;

    printLine ("name: " + description.name);
    printLine ("manufacturer: " + description.manufacturerName);
    printLine ("version: " + description.version);
    printLine ("format: " + description.pluginFormatName);
    printLine ("identifier: " + description.fileOrIdentifier);
    printLine ("category: " + description.category);
    printLine ("instance-name: " + instance.getName());

    printLine ("input-buses: " + juce::String (instance.getBusCount (true)));

    for (int i = 0; i < instance.getBusCount (true); ++i)
        printLine ("bus input " + juce::String (i) + " " + describeBus (*instance.getBus (true, i)));

    printLine ("output-buses: " + juce::String (instance.getBusCount (false)));

    for (int i = 0; i < instance.getBusCount (false); ++i)
        printLine ("bus output " + juce::String (i) + " " + describeBus (*instance.getBus (false, i)));

    printLine ("total-input-channels: " + juce::String (instance.getTotalNumInputChannels()));
    printLine ("total-output-channels: " + juce::String (instance.getTotalNumOutputChannels()));
    // The first operand has to be a juce::String, since yesNo returns a plain C string and two of
    // those cannot be added.
    printLine (juce::String ("accepts-midi: ") + yesNo (instance.acceptsMidi()));
    printLine (juce::String ("produces-midi: ") + yesNo (instance.producesMidi()));
    printLine ("programs: " + juce::String (instance.getNumPrograms()));

    const auto& parameters = instance.getParameters();
    printLine ("parameters: " + juce::String (parameters.size()));

    for (auto* parameter : parameters)
        printLine ("param " + juce::String (parameter->getParameterIndex()) + " " + describeParameter (plugin, *parameter));

    // Latency and tail are only meaningful once the plug-in knows the rate and block size.
    instance.setRateAndBufferSizeDetails (sampleRate, options.blockSize);
    instance.prepareToPlay (sampleRate, options.blockSize);
    const auto latency = readLatency (instance);
    printLine ("sample-rate: " + number (sampleRate));
    printLine ("block-size: " + juce::String (options.blockSize));
    printLine ("latency-samples: " + juce::String (latency));
    printLine ("tail-seconds: " + number (instance.getTailLengthSeconds()));
    instance.releaseResources();

    std::cout.flush();
    return exitOk;
}

//==============================================================================
int runRender (const Options& options)
{
    juce::AudioBuffer<float> input;
    double fileRate = 0.0;

    // The file is read before the plug-in is loaded because its rate is the default processing
    // rate.
    if (! readStereo (options.input, input, fileRate))
        return exitAudioIoFailed;

    const auto processingRate = options.sampleRate.value_or (fileRate);
    const auto blockSize = options.blockSize;

    PluginLoader loader;
    Plugin plugin;

    if (! load (loader, options, processingRate, plugin))
        return exitLoadFailed;

    auto& instance = *plugin.instance;
    // Changes the bus layout, so it comes before prepareToPlay and before any channel count is
    // read.
    useStereoMainBuses (instance);

    // The plug-in runs at the processing rate throughout. The input is brought to it here, and the
    // result is taken back to the file's rate just before it is written.
    const auto source = resample (input, fileRate, processingRate);

    std::vector<ResolvedSetting> settings, automation;

    // Both lists are resolved before any audio runs, so a misspelt automation entry ends the
    // command at once and not in the middle of a render.
    if (! resolveSettings (plugin, options.settings, processingRate, settings)
        || ! resolveSettings (plugin, options.automation, processingRate, automation))
        return exitUsage;

    // Settings first, as a host restores a session before playing it.
    for (const auto& setting : settings)
        applySetting (plugin, setting, "set: ");

    if (! settings.empty())
        dispatchPendingMessages();

    RenderPlayHead playHead (processingRate);
    instance.setPlayHead (&playHead);
    instance.setNonRealtime (true);
    // What the plug-in is prepared for; the render loop still cuts its blocks by blockSize. A
    // difference between the two is printed in the summary.
    const auto preparedBlockSize = options.preparedBlockSize.value_or (blockSize);
    instance.setRateAndBufferSizeDetails (processingRate, preparedBlockSize);
    instance.prepareToPlay (processingRate, preparedBlockSize);

    // JUCE's LV2 host makes the plug-in anew when it prepares it, from a state whose control
    // ports hold what the ports held: a value set before reaches its port only with a block,
    // so the new instance would start from the port's old value. The settings again, then.
    if (plugin.description.pluginFormatName == "LV2")
        for (const auto& setting : settings)
            setting.parameter->setValueNotifyingHost (setting.value);

    // The output is aligned by the latency the plug-in reports once prepared. LV2 plug-ins
    // report it through a port that they write while running: it is read after the first
    // block of the render. (A block of silence run only to learn it would start the
    // plug-in's modulation a block ahead of a VST3's, and by the block size.)
    const auto latencyAfterFirstBlock = plugin.description.pluginFormatName == "LV2";
    // For an LV2 the 0 is a placeholder that the first block replaces, together with the total
    // length that depends on it.
    auto latency = latencyAfterFirstBlock ? 0 : readLatency (instance);
    // The tail: as long as asked, or else until the output has fallen silent. A plug-in's own
    // report of its tail is not used: an LV2 has no way to give one (JUCE's LV2 host answers
    // 0), so a render of each format would end elsewhere. Going by what the output does, both
    // formats of one plug-in end on the same sample.
    const auto untilSilent = ! options.tailSeconds.has_value();
    auto tailSeconds = options.tailSeconds.value_or (maximumTailSeconds);

    // An infinite or undefined length is brought down to the limit like one that is too long. The
    // warning is only for a length that was asked for.
    if (! std::isfinite (tailSeconds) || tailSeconds > maximumTailSeconds)
    {
        if (! untilSilent)
            printWarning ("--tail " + number (tailSeconds) + " is longer than a render's tail can be: rendering "
                          + number (maximumTailSeconds) + " s of tail");

        tailSeconds = maximumTailSeconds;
    }

    tailSeconds = juce::jmax (0.0, tailSeconds);
    // At 48000 Hz the 10 s limit makes 480000 frames, and the 3 s of held silence 144000.
    auto tailFrames = (int) std::llround (tailSeconds * processingRate);
    auto numOutputFrames = source.getNumSamples() + tailFrames;
    const auto silenceHoldFrames = (int) std::llround (silenceHoldSeconds * processingRate);
    // -1 means that nothing audible has come out yet, so that lastAudibleFrame + 1 is the length
    // up to the last sound, or 0.
    int lastAudibleFrame = -1;

    // The channels of the main buses in the buffer processBlock works on.
    const auto* mainInput = instance.getBus (true, 0);
    const auto* mainOutput = instance.getBus (false, 0);
    // A missing or disabled main input counts as no channels: a plug-in that only generates sound
    // is run without being fed.
    const auto numMainIn = mainInput != nullptr && mainInput->isEnabled() ? mainInput->getNumberOfChannels() : 0;
    const auto numMainOut = mainOutput != nullptr && mainOutput->isEnabled() ? mainOutput->getNumberOfChannels() : 0;

    // Has to be settled before the loop, which picks output channels up to numMainOut - 1.
    if (numMainOut == 0)
    {
        printError ("the plug-in has no audio output");
        return exitLoadFailed;
    }

    juce::AudioBuffer<float> buffer (juce::jmax (1, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()),
                                     blockSize);
    juce::AudioBuffer<float> rendered (2, numOutputFrames);
    rendered.clear();
    juce::MidiBuffer midi;

    // The plug-in runs longer than the output by its latency, since as many frames are dropped
    // from the front. For 48000 frames of output at a latency of 512 it processes 48512.
    auto totalFrames = numOutputFrames + latency;
    // Set at the first change only, so a plug-in whose latency keeps moving is reported once.
    std::optional<int> latencyChange;
    bool fellSilent = false;

    // Automation lands on its sample: a block that reaches past the next change ends there.
    auto nextChange = automation.cbegin();

    // The position counts frames given to the plug-in; the matching output frame is the position
    // less the latency. Blocks vary in length, so the step is whatever the last one used.
    for (int position = 0, numFrames = 0; position < totalFrames; position += numFrames)
    {
        // Applies everything due by now, including several changes on one sample, in their sorted
        // order. What remains lies after the position, which guarantees that the next block has at
        // least one frame and the loop moves on.
        for (; nextChange != automation.cend() && nextChange->sample <= position; ++nextChange)
            applySetting (plugin, *nextChange, "at: " + number (nextChange->seconds) + " sample=" + juce::String (position) + " ");

        numFrames = juce::jmin (blockSize, totalFrames - position);

        // With blocks of 512 at position 1024 and a change due at 1300, this block gets 276 frames
        // and the next one starts at 1300, with the change applied.
        if (nextChange != automation.cend())
            numFrames = (int) juce::jmin ((juce::int64) numFrames, nextChange->sample - position);

        // Shrinks or grows the buffer within the memory it already has; the last argument asks
        // JUCE not to reallocate. The contents are undefined after that, hence the clearing.
        buffer.setSize (buffer.getNumChannels(), numFrames, false, false, true);
        buffer.clear();
        midi.clear();

        // How much input is left for this block. With 1000 frames of input, a 512-frame block at
        // position 900 gets 100 and stays silent after them; in the tail and the latency run-out
        // it gets none.
        const auto available = juce::jlimit (0, numFrames, source.getNumSamples() - position);

        if (available > 0)
        {
            // A mono input gets the average of both channels, so a mono file, which readStereo
            // doubled, arrives at its original level and not 6 dB louder.
            if (numMainIn == 1)
            {
                const auto channel = instance.getChannelIndexInProcessBlockBuffer (true, 0, 0);
                buffer.addFrom (channel, 0, source, 0, position, available, 0.5f);
                buffer.addFrom (channel, 0, source, 1, position, available, 0.5f);
            }
            else
            {
                // Channels are addressed through the bus, as their place in the buffer depends on
                // the plug-in's layout. Those past the second, and any side-chain, stay silent.
                for (int c = 0; c < juce::jmin (2, numMainIn); ++c)
                    buffer.copyFrom (instance.getChannelIndexInProcessBlockBuffer (true, 0, c), 0, source, c, position, available);
            }
        }

        instance.processBlock (buffer, midi);
        playHead.advance (numFrames);

        // This comes before the copy below, so that even the first block drops the right number of
        // frames.
        if (position == 0 && latencyAfterFirstBlock)
        {
            latency = readLatency (instance);
            totalFrames = numOutputFrames + latency;
        }
        else if (const auto now = readLatency (instance); now != latency && ! latencyChange.has_value())
        {
            // A change during the render is reported, not followed: the output stays aligned
            // by the latency the render started with, whenever a host would have heard of it.
            latencyChange = now;
            printLine ("render: the plug-in's latency changed from " + juce::String (latency) + " to "
                       + juce::String (now) + " by sample " + juce::String (position + numFrames)
                       + "; the output stays aligned by " + juce::String (latency));
        }

        // Drop the first `latency` frames so that the output lines up with the input.
        const auto firstWanted = juce::jmax (position, latency);
        const auto end = position + numFrames;

        // A block that lies wholly within the latency writes nothing. With a latency of 700 and
        // blocks of 512, the second block covers 512 to 1024: it skips 188 frames and writes 324
        // from output frame 0. As the end never passes totalFrames, the copy stays within the
        // rendered buffer.
        if (firstWanted < end)
        {
            const auto count = end - firstWanted;
            const auto sourceOffset = firstWanted - position;
            const auto destination = firstWanted - latency;

            for (int c = 0; c < 2; ++c)
            {
                // A mono output is written to both channels of the file.
                const auto outChannel = instance.getChannelIndexInProcessBlockBuffer (false, 0, juce::jmin (c, numMainOut - 1));
                rendered.copyFrom (c, destination, buffer, outChannel, sourceOffset, count);

                const auto* written = rendered.getReadPointer (c, destination);

                // Searches backwards, so the first sample over the floor is the block's last
                // audible one and the rest need not be looked at. The later of the two channels
                // counts.
                for (int i = count; --i >= 0;)
                {
                    if (std::abs (written[i]) > silenceFloor)
                    {
                        lastAudibleFrame = juce::jmax (lastAudibleFrame, destination + i);
                        break;
                    }
                }
            }

            // Silent for long enough after the input (and after the last echo): done.
            const auto heard = juce::jmax (source.getNumSamples(), lastAudibleFrame + 1);

            // Compares the output frames written so far with the end of the last sound plus the
            // hold. At 48000 Hz, with the last sound on frame 120000, the render stops once 264001
            // frames are out. This is checked at block ends only; the held silence is cut off
            // again after the loop.
            if (untilSilent && end - latency >= heard + silenceHoldFrames)
            {
                fellSilent = true;
                break;
            }
        }
    }

    // A tail that the limit ended before it had fallen silent for long enough: the level it
    // ended at, the peak of its last tenth of a second.
    const auto cutLevel = [&]() -> std::optional<double>
    {
        // There is nothing to warn about when the length was asked for, when the silence lasted
        // long enough, or when no sound came after the input's end.
        if (! untilSilent || fellSilent || lastAudibleFrame < source.getNumSamples())
            return std::nullopt;

        const auto last = juce::jmax (0, numOutputFrames - (int) std::lround (0.1 * processingRate));
        return (double) juce::jmax (rendered.getMagnitude (0, last, numOutputFrames - last),
                                    rendered.getMagnitude (1, last, numOutputFrames - last));
    }();
    // Measured against the full length, so it has to stay ahead of the trimming below, after which
    // the output ends on the last sound and this would come out as 0. The cut level above reads
    // the untrimmed buffer for the same reason.
    const auto lastSoundSeconds = (double) (numOutputFrames - 1 - lastAudibleFrame) / processingRate;

    if (untilSilent)
    {
        // Ends the output on its last audible frame but never before the input's end, so a file
        // with a silent ending keeps its length. tailFrames follows, as the messages below print
        // it.
        numOutputFrames = juce::jmin (numOutputFrames, juce::jmax (source.getNumSamples(), lastAudibleFrame + 1));
        tailFrames = numOutputFrames - source.getNumSamples();
        rendered.setSize (2, numOutputFrames, true);
    }

    // What the render left out: changes it ended before, and a tail it cut.
    for (; nextChange != automation.cend(); ++nextChange)
        printWarning ("--at " + number (nextChange->seconds) + ":" + nextChange->parameter->getName (1024) + " was not applied: "
                      + "the render ended at " + number ((double) numOutputFrames / processingRate) + " s (the input's "
                      + number ((double) source.getNumSamples() / processingRate) + " s and "
                      + number ((double) tailFrames / processingRate) + " s of tail)");

    // Two ways to reach the limit. A tail still over the floor in its last tenth of a second was
    // really cut. One whose last sound came at, say, 8 s of the 10 s had gone quiet, but for 2 s
    // instead of the 3 s that count as silence.
    if (cutLevel.has_value() && *cutLevel > silenceFloor)
        printWarning ("the tail was cut at the " + number (maximumTailSeconds) + " s limit while still at " + decibels (*cutLevel)
                      + " (the peak of its last 0.1 s; a render without --tail ends once the output stays under "
                      + decibels (silenceFloor) + " for " + number (silenceHoldSeconds) + " s)");
    else if (cutLevel.has_value())
        printWarning ("the tail ended at the " + number (maximumTailSeconds) + " s limit " + number (lastSoundSeconds)
                      + " s after its last sound over " + decibels (silenceFloor) + ", before " + number (silenceHoldSeconds)
                      + " s under it showed that nothing more comes");

    instance.releaseResources();
    instance.setPlayHead (nullptr);

    // Checked on the plug-in's own output, before resampling spreads a bad sample over its
    // neighbours.
    bool finite = true;

    for (int c = 0; c < rendered.getNumChannels(); ++c)
    {
        const auto* samples = rendered.getReadPointer (c);

        for (int i = 0; i < rendered.getNumSamples(); ++i)
            finite = finite && std::isfinite (samples[i]);
    }

    const auto output = resample (rendered, processingRate, fileRate);

    if (! writeWav (options.output, output, fileRate, options.floatOutput))
        return exitAudioIoFailed;

    printLine ("render: plugin=" + quoted (plugin.description.name) + " format=" + plugin.description.pluginFormatName);
    printLine ("render: input=" + quoted (options.input.getFullPathName()) + " frames=" + juce::String (input.getNumSamples())
               + " rate=" + number (fileRate));
    printLine ("render: processing-rate=" + number (processingRate) + " block=" + juce::String (blockSize)
               + (preparedBlockSize != blockSize ? " prepared-block=" + juce::String (preparedBlockSize) : juce::String())
               + " latency=" + juce::String (latency) + " tail-frames=" + juce::String (tailFrames));
    printLine ("render: output=" + quoted (options.output.getFullPathName()) + " frames=" + juce::String (output.getNumSamples())
               + " rate=" + number (fileRate) + " format=" + (options.floatOutput ? "float32" : "pcm24"));

    for (int c = 0; c < output.getNumChannels(); ++c)
        printLine ("render: channel " + juce::String (c) + " peak=" + number (output.getMagnitude (c, 0, output.getNumSamples()))
                   + " rms=" + number (output.getRMSLevel (c, 0, output.getNumSamples())));

    // Comes after the file and the summary have been written, so the output can still be examined
    // when this check fails.
    if (! finite)
    {
        printError ("the plug-in produced non-finite samples");
        return exitCheckFailed;
    }

    return exitOk;
}

//==============================================================================
int runRoundtrip (const Options& options)
{
    const auto sampleRate = options.sampleRate.value_or (defaultSampleRate);
    const auto blockSize = options.blockSize;
    // The same number of blocks runs on both instances before their parameters are read.
    constexpr int settleBlocks = 4;

    PluginLoader loader;
    Plugin original;

    if (! load (loader, options, sampleRate, original))
        return exitLoadFailed;

    useStereoMainBuses (*original.instance);
    original.instance->prepareToPlay (sampleRate, blockSize);

    // Change every third parameter a host may write. Bypass is left alone: it is the host's
    // own switch (as an LV2, the lv2:enabled port), not a setting the state carries.
    const auto* bypass = original.instance->getBypassParameter();
    // The name is compared as well as the pointer, so that another parameter that goes by the
    // bypass parameter's name is left alone too.
    const auto bypassName = bypass != nullptr ? bypass->getName (1024) : juce::String();
    int numChanged = 0;

    for (auto* parameter : original.instance->getParameters())
    {
        const auto index = parameter->getParameterIndex();

        // Takes indices 0, 3, 6 and so on. The parameters in between stay as they are, so a
        // restore that writes a value to the wrong parameter can show up there.
        if (index % 3 != 0 || ! parameter->isAutomatable())
            continue;

        if (parameter == bypass || (bypassName.isNotEmpty() && parameter->getName (1024) == bypassName))
            continue;

        // The count of changes so far is the ordinal, which varies the choice from one changed
        // parameter to the next.
        const auto value = pickValue (*parameter, numChanged);
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (value);
        parameter->endChangeGesture();
        printLine ("set " + juce::String (index) + " id=" + quoted (getParameterId (*parameter))
                   + " name=" + quoted (parameter->getName (1024)) + " value=" + number (value)
                   + " text=" + quoted (parameter->getText (value, 1024)));
        ++numChanged;
    }

    // Hosts deliver parameter changes to the plug-in's audio side with the next blocks.
    processSilence (*original.instance, settleBlocks, blockSize);
    dispatchPendingMessages();

    // The reference is what the plug-in holds after the blocks, not the values picked above: a
    // plug-in may have snapped or linked them. The state is fetched right after, with nothing
    // processed in between, so both describe the same moment.
    const auto expected = snapshot (*original.instance);
    juce::MemoryBlock state;
    original.instance->getStateInformation (state);
    original.instance->releaseResources();

    Plugin restored;
    // With the description filled in, load() skips resolving the name.
    restored.description = original.description;

    if (! load (loader, options, sampleRate, restored))
        return exitLoadFailed;

    useStereoMainBuses (*restored.instance);
    restored.instance->prepareToPlay (sampleRate, blockSize);
    // The state goes to an instance that is already prepared. The blocks and messages that follow
    // give it the same chance to settle as the first one had.
    restored.instance->setStateInformation (state.getData(), (int) state.getSize());
    processSilence (*restored.instance, settleBlocks, blockSize);
    dispatchPendingMessages();

    const auto actual = snapshot (*restored.instance);
    restored.instance->releaseResources();

    const auto numDifferences = countDifferences (expected, actual, options.tolerance);

    printLine ("roundtrip: plugin=" + quoted (original.description.name) + " format=" + original.description.pluginFormatName
               + " parameters=" + juce::String ((int) expected.size()) + " changed=" + juce::String (numChanged)
               + " state-bytes=" + juce::String ((juce::int64) state.getSize())
               + " differences=" + juce::String (numDifferences));

    // An empty state fails the check even without differences, as when no parameter qualified for
    // a change and the defaults agree by themselves.
    if (state.isEmpty())
    {
        printError ("the plug-in returned an empty state");
        return exitCheckFailed;
    }

    printLine (numDifferences == 0 ? "roundtrip: OK" : "roundtrip: FAILED");
    return numDifferences == 0 ? exitOk : exitCheckFailed;
}

//==============================================================================
int runLatency (const Options& options)
{
    const auto sampleRate = options.sampleRate.value_or (defaultSampleRate);
    const auto blockSize = options.blockSize;

    PluginLoader loader;
    Plugin plugin;

    if (! load (loader, options, sampleRate, plugin))
        return exitLoadFailed;

    auto& instance = *plugin.instance;
    useStereoMainBuses (instance);
    instance.setNonRealtime (true);
    instance.setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance.prepareToPlay (sampleRate, blockSize);

    const auto* mainOutput = instance.getBus (false, 0);

    // The measurement reads the first channel of the main output, so there has to be one.
    if (mainOutput == nullptr || ! mainOutput->isEnabled() || mainOutput->getNumberOfChannels() == 0)
    {
        printError ("the plug-in has no audio output");
        return exitLoadFailed;
    }

    // Half a second of silence first, so that whatever a plug-in ramps in after being
    // prepared has settled; then a click on every main input channel, and enough output to
    // hold the reported delay and the response. The click is band-limited (a sinc up to a
    // quarter of the rate, Hann-windowed, 129 samples): the half-band filters of a stage
    // that runs over-sampled answer a lone sample's top octave a few samples ahead of their
    // delay, while a click's peak comes out right at it.
    // (LV2 plug-ins report their latency through a port that they write while running.)
    const auto preRoll = (int) std::lround (sampleRate * 0.5);
    // The extra block rounds up: at 48000 Hz and blocks of 512, 24000 / 512 + 1 is 47 blocks, or
    // 24064 frames. It also makes sure that at least one block runs when a block is longer than
    // half a second.
    processSilence (instance, preRoll / blockSize + 1, blockSize);

    // Read after the silence, since the frames to record below depend on it.
    const auto reported = readLatency (instance);
    // With its centre on frame 64, the click's first sample falls on frame 0 and none of it is cut
    // off.
    constexpr int clickHalfLength = 64, clickCentre = clickHalfLength;
    // Takes the distance k from the centre. At k = 0 the sinc formula would divide by zero, so its
    // limit of 0.5 is given; the window is 1 there, making 0.5 the click's peak, against about
    // 0.318 at k = 1. Dividing by 65 and not 64 puts the window's zeros just outside the click, so
    // its end samples still count.
    const auto clickSample = [] (int k)
    {
        const auto pi = juce::MathConstants<double>::pi;
        const auto sinc = k == 0 ? 0.5 : std::sin (0.5 * pi * k) / (pi * k);
        return (float) (sinc * (0.5 + 0.5 * std::cos (pi * k / (clickHalfLength + 1))));
    };
    // Room for the centre's offset, the reported delay and 8192 frames more, in which a peak that
    // comes later than reported is still found. A reported latency of 512 gives 8768 frames.
    const auto numFrames = clickCentre + reported + 8192;
    juce::AudioBuffer<float> buffer (juce::jmax (1, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()),
                                     blockSize);
    juce::AudioBuffer<float> output (1, numFrames);
    juce::MidiBuffer midi;
    const auto* mainInput = instance.getBus (true, 0);
    const auto numMainIn = mainInput != nullptr && mainInput->isEnabled() ? mainInput->getNumberOfChannels() : 0;
    const auto outChannel = instance.getChannelIndexInProcessBlockBuffer (false, 0, 0);

    for (int position = 0; position < numFrames; position += blockSize)
    {
        const auto n = juce::jmin (blockSize, numFrames - position);
        buffer.setSize (buffer.getNumChannels(), n, false, false, true);
        buffer.clear();
        midi.clear();

        // k is counted from the absolute position, so a click that spans several short blocks
        // continues without a break. Frames more than 64 from the centre stay silent.
        for (int i = 0; i < n; ++i)
            if (const auto k = position + i - clickCentre; std::abs (k) <= clickHalfLength)
                for (int c = 0; c < numMainIn; ++c)
                    buffer.setSample (instance.getChannelIndexInProcessBlockBuffer (true, 0, c), i, clickSample (k));

        instance.processBlock (buffer, midi);
        output.copyFrom (0, position, buffer, outChannel, 0, n);
    }

    instance.releaseResources();

    // The delay is where the click's peak comes out (the first sample of that magnitude).
    const auto peak = output.getMagnitude (0, 0, numFrames);
    int measured = -1;

    // Looks for the sample whose magnitude is the peak itself, so the comparison can be exact. The
    // test for a peak over 0 keeps a silent output from matching on its first sample. A peak on
    // frame 576 means a delay of 576 - 64 = 512.
    for (int i = 0; i < numFrames && measured < 0; ++i)
        if (std::abs (output.getSample (0, i)) >= peak && peak > 0.0f)
            measured = i - clickCentre;

    printLine ("latency: plugin=" + quoted (plugin.description.name) + " format=" + plugin.description.pluginFormatName
               + " rate=" + number (sampleRate) + " block=" + juce::String (blockSize)
               + " reported=" + juce::String (reported) + " measured=" + juce::String (measured)
               + " peak=" + number (peak));

    if (measured < 0)
    {
        printError ("the impulse did not come out");
        return exitCheckFailed;
    }

    // The two have to agree to the sample; being off by one fails.
    printLine (measured == reported ? "latency: OK" : "latency: FAILED");
    return measured == reported ? exitOk : exitCheckFailed;
}

} // namespace QeltaHost
