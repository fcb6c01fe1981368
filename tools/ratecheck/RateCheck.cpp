// qelta-ratecheck: whether things sound the same at every sample rate.
//
//   qelta-ratecheck modules [--only MODULE]
//       every case of tests/support/ModuleTimeConstants.h (a module's own time constants,
//       measured on what it renders) at 22.05, 44.1, 48, 88.2, 96 and 192 kHz, each figure
//       with its difference from 44.1 kHz; "!" marks one outside its tolerance (times 5 %,
//       delays a sample, levels 1 dB). Exits 1 when any is.
//
//   qelta-ratecheck decay INPUT.wav OUTPUT.wav [OUTPUT.wav...]
//       how each output, a render of the input at the input's rate (a burst through a
//       reverb, say), rings: the reverberation time T60 from T30 of the whole and of each
//       octave from 125 Hz to 8 kHz, and each octave's level against the input's. An input
//       and outputs at other rates are read each at its own rate: give one input per rate
//       as "--input INPUT.wav" before its outputs.

#include "support/AudioMeasures.h"
#include "support/ModuleTimeConstants.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
namespace Measure = QeltaTest::Measure;
namespace TimeConstants = QeltaTest::TimeConstants;

int usage()
{
    std::fprintf (stderr, "usage:\n  qelta-ratecheck modules [--only MODULE]\n"
                          "  qelta-ratecheck decay INPUT.wav OUTPUT.wav... [--input INPUT.wav OUTPUT.wav...]...\n");
    return 2;
}

int runModules (const juce::StringArray& args)
{
    if (! (args.isEmpty() || (args.size() == 2 && args[0] == "--only")))
        return usage();

    const auto only = args[1];

    // A module the table does not know would check nothing and pass: an error, with the names it knows.
    if (args.size() == 2)
    {
        juce::StringArray known;

        for (const auto& c : TimeConstants::cases())
            known.addIfNotAlreadyThere (c.module);

        if (! known.contains (only))
        {
            std::fprintf (stderr, "qelta-ratecheck: no module \"%s\" in the table (known: %s)\n", only.toRawUTF8(),
                          known.joinIntoString (", ").toRawUTF8());
            return 2;
        }
    }

    auto failures = 0;

    for (const auto& c : TimeConstants::cases())
    {
        if (only.isNotEmpty() && only != c.module)
            continue;

        std::printf ("%s: %s\n", c.module, c.measures);
        const auto reference = c.measure (TimeConstants::referenceRate);

        for (const auto rate : TimeConstants::rates)
        {
            const auto figures = rate == TimeConstants::referenceRate ? reference : c.measure (rate);
            std::printf ("  %6.2f kHz", rate / 1000.0);

            for (const auto& figure : figures)
            {
                const auto expected = std::find_if (reference.begin(), reference.end(),
                                                    [&] (const auto& f) { return f.name == figure.name; });

                if (expected == reference.end())
                    continue;

                const auto comparison = TimeConstants::compare (*expected, figure, rate);
                failures += comparison.agrees ? 0 : 1;
                std::printf ("  %s %s%s", figure.name.c_str(), TimeConstants::describe (figure, comparison).c_str(),
                             comparison.agrees ? "" : " !");
            }

            std::printf ("\n");
        }
    }

    std::printf ("%d figure%s outside the tolerance\n", failures, failures == 1 ? "" : "s");
    return failures == 0 ? 0 : 1;
}

/** A WAV file's channels in double precision, and its rate. */
struct Audio
{
    std::vector<std::vector<double>> channels;
    double rate = 0.0;
};

bool read (const juce::File& file, Audio& audio)
{
    juce::WavAudioFormat wav;
    auto stream = file.createInputStream();
    std::unique_ptr<juce::AudioFormatReader> reader (stream != nullptr ? wav.createReaderFor (stream.release(), true)
                                                                       : nullptr);

    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > (1 << 28))
    {
        std::fprintf (stderr, "cannot read %s\n", file.getFullPathName().toRawUTF8());
        return false;
    }

    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    audio.rate = reader->sampleRate;
    audio.channels.assign ((size_t) buffer.getNumChannels(), std::vector<double> ((size_t) buffer.getNumSamples()));

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            audio.channels[(size_t) c][(size_t) i] = buffer.getSample (c, i);

    return true;
}

/** The power summed over the channels, sample by sample, each channel through `band`. */
template <typename Band> std::vector<double> powerOf (const Audio& audio, Band&& band)
{
    std::vector<double> power (audio.channels.empty() ? 0 : audio.channels[0].size(), 0.0);

    for (const auto& channel : audio.channels)
    {
        const auto filtered = band (channel);

        for (size_t i = 0; i < power.size(); ++i)
            power[i] += filtered[i] * filtered[i];
    }

    return power;
}

double sum (const std::vector<double>& v)
{
    double total = 0.0;

    for (const auto x : v)
        total += x;

    return total;
}

void printDecay (const Audio& input, const Audio& output, const juce::String& name)
{
    const auto rate = output.rate;
    const auto whole = [] (const std::vector<double>& x) { return x; };
    std::printf ("%s (%.2f kHz): T60 %.3f s", name.toRawUTF8(), rate / 1000.0,
                 Measure::reverberationTime (powerOf (output, whole), rate));

    for (const auto centre : { 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 })
    {
        if (centre * std::sqrt (2.0) > 0.45 * rate)
            continue;

        const auto band = [&] (const std::vector<double>& x) { return Measure::octaveBand (x, rate, centre); };
        const auto power = powerOf (output, band);

        // The input's energy as many channels as the output has (a mono input fed both).
        const auto in = sum (powerOf (input, band)) * (double) output.channels.size() / (double) input.channels.size();
        std::printf (" | %g Hz: T60 %.3f s, %+.2f dB", centre, Measure::reverberationTime (power, rate),
                     Measure::powerDb (sum (power) / in));
    }

    std::printf ("\n");
}

int runDecay (const juce::StringArray& args)
{
    Audio input;
    bool haveInput = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto isInput = args[i] == "--input" || ! haveInput;

        if (args[i] == "--input" && ++i >= args.size())
            return usage();

        const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (args[i]));

        if (isInput)
        {
            if (! read (file, input))
                return 1;

            haveInput = true;
            continue;
        }

        Audio output;

        if (! read (file, output))
            return 1;

        if (output.rate != input.rate)
        {
            std::fprintf (stderr, "%s is at %g Hz, its input at %g Hz\n", args[i].toRawUTF8(), output.rate, input.rate);
            return 1;
        }

        printDecay (input, output, file.getFileName());
    }

    return 0;
}
}

int main (int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    if (args.isEmpty())
        return usage();

    const auto command = args[0];
    args.remove (0);

    if (command == "modules")
        return runModules (args);

    if (command == "decay" && args.size() >= 2)
        return runDecay (args);

    return usage();
}
