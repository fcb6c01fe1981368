// qelta-soundcheck: the built-in product measured on the voice corpus. Every item of the
// corpus is played at each level through the plug-in processor (offline, in-process) in
// the settings the README makes claims about, each render on a freshly started instance
// (the compressor's make-up remembers the last seconds it heard), and the figures are printed as tables of
// their spread over the items: the tuning items and the checking items apart.
//
//   qelta-soundcheck [--corpus DIR] [--items a,b,...|tuning|checking] [--levels -32,-23,-16,-10]
//                    [--only styles,compress,dc,peaks,blocks,pause] [--rate HZ] [--block SAMPLES]
//                    [--set NAME=VALUE]... [--warm] [--detail] [--soft ITEM] [--take SOFT.wav,LOUD.wav]
//
//   styles    each style's loudness against Natural's and Natural's against the input, by
//             style and level; Character's reach; Bright's brightness and its lift of the
//             sibilants; DC and sub-sonic power at Volume 0;
//   compress  the loudness from Compress 0 to 100 % and the gap it narrows (voices only);
//   dc        the DC offset at Volume +24, every style at the default Character;
//   peaks     true peaks at the output at Volume 0, +12 and +24;
//   blocks    every effect on, each take rendered from its first sample at several block
//             sizes and compared bit for bit with blocks of 512 (a fresh instance each).
//
// --set moves a macro from the defaults the figures start from (Space "Dry", the voice
// and its style alone), Space=1 plays the reverb too; --warm plays each style's take once
// before the one measured, as a second phrase of a song plays, where the figures otherwise
// measure each take on a freshly started instance. --only pause (not run by default) plays
// each voice loud after a soft line (--soft, an item of the corpus) and 6 s of silence, or
// with --take two recorded lines of one's own (48 kHz WAV files) as they are.
//
// The corpus is made in DIR (default: a folder "corpus" beside the tool) when it is not
// there yet; it needs espeak-ng and sox.

#include "support/ToolArguments.h"
#include "support/AudioMeasures.h"
#include "support/ProductRender.h"
#include "support/RackMacroStates.h"
#include "support/SoundCorpus.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <vector>

namespace
{
using namespace QeltaTest;
namespace Measure = QeltaTest::Measure;

/** The rate the product runs at (--rate); the corpus, made at 48 kHz, is played at it as it
    is (pitched, at another rate). */
double rate = corpusSampleRate;

constexpr int natural = 0, bright = 4;
const double characters[] { 0.0, 50.0, 100.0 };

/** The spread of a figure: its smallest and largest value, and where each was seen. */
struct Spread
{
    double lo = std::numeric_limits<double>::infinity(), hi = -std::numeric_limits<double>::infinity();
    juce::String loWhere, hiWhere;

    void add (double v, const juce::String& where)
    {
        if (v < lo) { lo = v; loWhere = where; }
        if (v > hi) { hi = v; hiWhere = where; }
    }

    bool empty() const { return lo > hi; }

    juce::String text (int decimals) const
    {
        if (empty())
            return "-";

        return juce::String (lo, decimals) + " .. " + juce::String (hi, decimals);
    }
};

/** Spreads by table row, for the tuning and the checking items apart. */
struct Figures
{
    std::map<juce::String, Spread> tuning, checking, all;
    std::vector<juce::String> order;

    void add (const juce::String& row, bool isTuning, double v, const juce::String& where)
    {
        if (all.find (row) == all.end())
            order.push_back (row);

        (isTuning ? tuning : checking)[row].add (v, where);
        all[row].add (v, where);
    }

    void print (const char* title, const char* unit, int decimals) const
    {
        std::printf ("\n%s\n\n| %s | tuning items | checking items | all |\n|---|---|---|---|\n", title, unit);

        for (const auto& row : order)
        {
            const auto find = [&] (const std::map<juce::String, Spread>& m) { auto i = m.find (row); return i != m.end() ? i->second.text (decimals) : juce::String ("-"); };
            std::printf ("| %s | %s | %s | %s |\n", row.toRawUTF8(), find (tuning).toRawUTF8(), find (checking).toRawUTF8(), find (all).toRawUTF8());
        }

        std::fflush (stdout);
    }

    void printExtremes() const
    {
        for (const auto& row : order)
        {
            const auto& s = all.at (row);
            std::printf ("  %-40s lowest %8.2f at %-22s highest %8.2f at %s\n", row.toRawUTF8(), s.lo, s.loWhere.toRawUTF8(), s.hi, s.hiWhere.toRawUTF8());
        }
    }
};

struct Options
{
    juce::File corpus;
    std::vector<const CorpusItem*> items;
    std::vector<double> levels;
    juce::StringArray only;
    double rate = corpusSampleRate;
    int blockSize = 256;
    std::vector<int> styles { 0, 1, 2, 3, 4, 5, 6, 7 };
    std::vector<std::pair<juce::String, double>> settings; // --set: macros moved from their defaults
    juce::String soft = "speech-f3"; // --soft: the soft line before the loud takes of "pause"
    juce::StringArray take;          // --take: a soft and a loud line of one's own for "pause", as recorded
    bool warm = false;   // --warm: styles heard once before the take measured
    bool detail = false;

    bool wants (const char* section) const { return only.isEmpty() || only.contains (section); }
};

struct Source
{
    const CorpusItem* item;
    juce::AudioBuffer<float> audio;   // at the level it was made
};

/** The product's defaults with Space "Dry" (the voice and its style alone), then the
    settings of --set. */
void startFromDefaults (ProductRender& product, const Options& options)
{
    product.resetToDefaults();

    for (const auto& [name, value] : options.settings)
        product.set (name, value);
}

juce::String where (const CorpusItem& item, double level) { return juce::String (item.name) + "@" + juce::String ((int) level); }

//==============================================================================
/** The power of the 4-12 kHz band where the voice is sibilant: frames of 1024 samples (from
    the first, Hann-windowed) of the input in which that band carries more power than the
    20 Hz-4 kHz band, and whose power is within 40 dB of the input's loudest frame. The
    frames are read off the input; their power is summed in a render lined up with it. */
struct SibilantFrames
{
    static constexpr int order = 10;
    std::vector<int> starts;

    SibilantFrames (const juce::AudioBuffer<float>& input)
    {
        std::vector<std::pair<double, double>> frames; // (4-12 kHz, 20 Hz-4 kHz)
        double loudest = 0.0;

        for (int start = 0; start + (1 << order) <= input.getNumSamples(); start += 1 << order)
        {
            const auto spectrum = spectrumAt (input, start);
            frames.emplace_back (spectrum.band (4000.0, 12000.0), spectrum.band (20.0, 4000.0));
            loudest = std::max (loudest, frames.back().first + frames.back().second);
        }

        for (size_t f = 0; f < frames.size(); ++f)
            if (frames[f].first > frames[f].second && frames[f].first + frames[f].second > loudest * 1.0e-4)
                starts.push_back ((int) f << order);
    }

    /** The 4-12 kHz band's power summed over the sibilant frames of a render (0 when there
        are none). */
    double bandPower (const juce::AudioBuffer<float>& render) const
    {
        double sum = 0.0;

        for (const auto start : starts)
            if (start + (1 << order) <= render.getNumSamples())
                sum += spectrumAt (render, start).band (4000.0, 12000.0);

        return sum;
    }

    static Measure::Spectrum spectrumAt (const juce::AudioBuffer<float>& audio, int start)
    {
        const juce::AudioBuffer<float> frame (const_cast<float* const*> (audio.getArrayOfReadPointers()), audio.getNumChannels(), start,
                                              1 << order);
        return Measure::powerSpectrum (frame, rate, order);
    }
};

//==============================================================================
/** Style loudness against Natural, Character's reach, Bright's brightness, DC and
    sub-sonic content of every style. */
void measureStyles (ProductRender& product, const std::vector<Source>& sources, const Options& options)
{
    Figures loudness, loudnessByLevel, loudnessByStyleAndLevel, character, brightness, dc, subsonic, naturalIn;
    std::pair<int, int> characterWithin[2] {}; // takes within 0.5 LU, and all, of the tuning and the checking items

    for (const auto& source : sources)
        for (const auto level : options.levels)
        {
            const auto& item = *source.item;
            const auto input = atLoudness (source.audio, level);
            const auto at = where (item, level);
            const auto inputLoudness = Measure::integratedLoudness (input, rate);

            double lufs[numStyles][3] {}, centroid[numStyles][3] {}, top[numStyles][3] {}, sibilants[numStyles][3] {};
            const SibilantFrames sibilantFrames (input);

            for (const auto s : options.styles)
                for (int c = 0; c < 3; ++c)
                {
                    startFromDefaults (product, options);
                    product.set ("Style", s);
                    product.set ("Character", characters[c]);
                    product.restart();

                    if (options.warm)
                        product.render (input);

                    const auto out = product.render (input, 0.3);
                    const auto spectrum = Measure::powerSpectrum (out, rate);

                    lufs[s][c] = Measure::integratedLoudness (out, rate);
                    centroid[s][c] = spectrum.centroid();
                    top[s][c] = spectrum.bandDb (4000.0, 12000.0);
                    sibilants[s][c] = Measure::powerDb (sibilantFrames.bandPower (out));

                    const auto offset = Measure::amplitudeDb (std::abs (Measure::dcOffset (out)));
                    dc.add (juce::String (styleNames[s]), item.tuning, offset, at + " C" + juce::String ((int) characters[c]));
                    subsonic.add (juce::String (styleNames[s]), item.tuning, Measure::subsonicShareDb (out, rate),
                                  at + " C" + juce::String ((int) characters[c]));
                }

            const auto atLevel = " at " + juce::String ((int) level) + " LUFS";
            naturalIn.add ("Natural against the input" + atLevel, item.tuning, lufs[natural][1] - inputLoudness, at);

            for (const auto s : options.styles)
                if (s != natural)
                {
                    loudness.add (styleNames[s], item.tuning, lufs[s][1] - lufs[natural][1], at);
                    loudnessByLevel.add ("every style but Natural" + atLevel, item.tuning, lufs[s][1] - lufs[natural][1],
                                         at + " " + styleNames[s]);
                    loudnessByStyleAndLevel.add (styleNames[s] + atLevel, item.tuning, lufs[s][1] - lufs[natural][1], at);
                }

            for (const auto s : options.styles)
            {
                character.add (juce::String (styleNames[s]) + ", Character 0", item.tuning, lufs[s][0] - lufs[s][1], at);
                character.add (juce::String (styleNames[s]) + ", Character 100", item.tuning, lufs[s][2] - lufs[s][1], at);

                for (const auto c : { 0, 2 })
                {
                    auto& count = characterWithin[item.tuning ? 0 : 1];
                    count.second++;
                    count.first += std::abs (lufs[s][c] - lufs[s][1]) <= 0.5 ? 1 : 0;
                }
            }

            if (std::find (options.styles.begin(), options.styles.end(), bright) != options.styles.end())
            {
            brightness.add ("centroid against Natural's (Hz)", item.tuning, centroid[bright][1] - centroid[natural][1], at);
            brightness.add ("4-12 kHz against Natural's (dB)", item.tuning, top[bright][1] - top[natural][1], at);
            brightness.add ("centroid, Character 0 -> 50 (Hz)", item.tuning, centroid[bright][1] - centroid[bright][0], at);
            brightness.add ("centroid, Character 50 -> 100 (Hz)", item.tuning, centroid[bright][2] - centroid[bright][1], at);
            brightness.add ("4-12 kHz, Character 0 -> 50 (dB)", item.tuning, top[bright][1] - top[bright][0], at);
            brightness.add ("4-12 kHz, Character 50 -> 100 (dB)", item.tuning, top[bright][2] - top[bright][1], at);

            if (! sibilantFrames.starts.empty())
            {
                brightness.add ("sibilant frames' 4-12 kHz against Natural's (dB)", item.tuning, sibilants[bright][1] - sibilants[natural][1], at);
                brightness.add ("sibilant frames' 4-12 kHz against Natural's, Character 100 (dB)", item.tuning,
                                sibilants[bright][2] - sibilants[natural][1], at);
            }
            }

            if (options.detail)
            {
                std::printf ("%-20s in %6.2f |", at.toRawUTF8(), inputLoudness);

                for (const auto s : options.styles)
                    std::printf (" %s %+5.2f (%+5.2f %+5.2f)", juce::String (styleNames[s]).substring (0, 3).toRawUTF8(),
                                 lufs[s][1] - (s == natural ? inputLoudness : lufs[natural][1]), lufs[s][0] - lufs[s][1], lufs[s][2] - lufs[s][1]);

                std::printf (" | Bright %5.0f Hz vs %5.0f Hz, sibilant frames %+5.2f dB\n", centroid[bright][1], centroid[natural][1],
                             sibilants[bright][1] - sibilants[natural][1]);
                std::fflush (stdout);
            }
        }

    naturalIn.print ("Natural against the input (LU)", "", 2);
    loudness.print ("Each style against Natural, default Character (LU)", "style", 2);
    loudnessByLevel.print ("Every style against Natural by the level that went in, default Character (LU)", "level", 2);
    loudnessByStyleAndLevel.print ("Each style against Natural by the level that went in, default Character (LU)", "style and level", 2);
    character.print ("Character 0 and 100 against the style's default (LU)", "style", 2);
    std::printf ("\nCharacter 0 and 100 within 0.5 LU of the style's default: %d of %d (tuning items), %d of %d (checking items)\n",
                 characterWithin[0].first, characterWithin[0].second, characterWithin[1].first, characterWithin[1].second);
    brightness.print ("Bright against Natural, and as Character rises", "figure", 1);
    dc.print ("DC offset, Character 0, 50, 100 (dBFS)", "style", 1);
    subsonic.print ("Power under 10 Hz against the whole (dB)", "style", 1);

    if (options.detail)
    {
        std::printf ("\nwhere the extremes are\n");
        naturalIn.printExtremes();
        loudness.printExtremes();
        loudnessByStyleAndLevel.printExtremes();
        character.printExtremes();
        brightness.printExtremes();
        dc.printExtremes();
        subsonic.printExtremes();
    }
}

//==============================================================================
/** True peaks at the output at every Volume, with and without the effects, and for every
    style at its most coloured. */
void measurePeaks (ProductRender& product, const std::vector<Source>& sources, const Options& options)
{
    Figures peaks, samplePeaks;

    struct Setting
    {
        juce::String name;
        std::function<void()> apply;
    };

    std::vector<Setting> settings;

    for (const auto volume : { 0.0, 12.0, 24.0 })
    {
        const auto v = juce::String ((int) volume);
        settings.push_back ({ "Volume +" + v + ", dry", [&product, volume] { product.set ("Volume", volume); } });
        settings.push_back ({ "Volume +" + v + ", defaults", [&product, volume] { product.set ("Space", 1); product.set ("Volume", volume); } });
        settings.push_back ({ "Volume +" + v + ", every effect", [&product, volume]
                              {
                                  applyRackMacroState (product.getProcessor(), RackMacroState::everythingOn);
                                  product.set ("Volume", volume);
                              } });
    }

    for (int s = 1; s < numStyles; ++s)
        settings.push_back ({ juce::String ("Volume +24, ") + styleNames[s] + " at Character 100", [&product, s]
                              {
                                  product.set ("Style", s);
                                  product.set ("Character", 100.0);
                                  product.set ("Volume", 24.0);
                              } });

    for (const auto& source : sources)
        for (const auto level : options.levels)
            for (const auto& setting : settings)
            {
                startFromDefaults (product, options);
                setting.apply();
                product.restart();
                const auto out = product.render (atLoudness (source.audio, level), 1.0);
                peaks.add (setting.name, source.item->tuning, Measure::amplitudeDb (Measure::truePeak (out)), where (*source.item, level));
                samplePeaks.add (setting.name, source.item->tuning, Measure::amplitudeDb (Measure::samplePeak (out)), where (*source.item, level));

                if (options.detail && Measure::truePeak (out) > std::pow (10.0, -0.3 / 20.0))
                {
                    int at = 0;
                    float most = 0.0f;
                    for (int c = 0; c < out.getNumChannels(); ++c)
                        for (int i = 0; i < out.getNumSamples(); ++i)
                            if (std::abs (out.getSample (c, i)) > most) { most = std::abs (out.getSample (c, i)); at = i; }
                    std::printf ("  over: %s %s: %.2f dBTP, sample peak %.2f dBFS at %.4f s of %.4f s\n", where (*source.item, level).toRawUTF8(),
                                 setting.name.toRawUTF8(), Measure::amplitudeDb (Measure::truePeak (out)), Measure::amplitudeDb (most), at / rate, out.getNumSamples() / rate);
                }
            }

    peaks.print ("True peak at the output (dBTP)", "setting", 2);

    if (options.detail)
        samplePeaks.print ("Sample peak at the output (dBFS)", "setting", 2);

    if (options.detail)
        peaks.printExtremes();
}

//==============================================================================
/** Compress from 0 to 100 %: the gap between a loud take of each voice and the same take
    10 dB softer, the soft one half a second after the loud one in one instance (so the
    make-up carries the loud one's memory into it) and each on a fresh instance; and the
    loudness of the voice, each take rendered afresh. */
void measureCompress (ProductRender& product, const std::vector<Source>& sources, const Options& options)
{
    Figures gaps, freshGaps, steps, loudness;
    const double amounts[] { 0.0, 25.0, 50.0, 75.0, 100.0 };
    constexpr double gapIn = 10.0;

    for (const auto& source : sources)
    {
        if (! source.item->isVoice())
            continue;

        for (const auto level : options.levels)
        {
            const auto at = where (*source.item, level);
            const auto input = atLoudness (source.audio, level);
            std::pair<std::pair<int, int>, std::pair<int, int>> halves;
            const auto pair = loudThenSoft (source.audio, level - 0.5 * gapIn, gapIn, halves);

            double gap[5] {}, lufs[5] {};

            for (int a = 0; a < 5; ++a)
            {
                startFromDefaults (product, options);
                product.set ("Compress", amounts[a]);
                // The compressor's make-up remembers the last ten seconds or so: each take
                // starts afresh, as a voice at this level alone would play.
                product.restart();
                lufs[a] = Measure::integratedLoudness (product.render (input), rate);
                product.restart();

                const auto out = product.render (pair);
                const auto part = [&] (std::pair<int, int> stretch)
                {
                    juce::AudioBuffer<float> b (2, stretch.second - stretch.first);
                    for (int c = 0; c < 2; ++c)
                        b.copyFrom (c, 0, out, c, stretch.first, b.getNumSamples());
                    return Measure::integratedLoudness (b, rate);
                };

                gap[a] = part (halves.first) - part (halves.second);
                gaps.add ("Compress " + juce::String ((int) amounts[a]) + " %", source.item->tuning, gap[a], at);

                // The same two takes, each on a freshly started instance: the make-up gives
                // each its own average reduction back.
                const auto fresh = [&] (double lufs)
                {
                    product.restart();
                    return Measure::integratedLoudness (product.render (atLoudness (source.audio, lufs)), rate);
                };

                freshGaps.add ("Compress " + juce::String ((int) amounts[a]) + " %", source.item->tuning,
                               fresh (level + 0.5 * gapIn) - fresh (level - 0.5 * gapIn), at);
                loudness.add ("Compress " + juce::String ((int) amounts[a]) + " % against 0 %", source.item->tuning, lufs[a] - lufs[0], at);

                if (a > 0)
                    steps.add ("Compress " + juce::String ((int) amounts[a - 1]) + " -> " + juce::String ((int) amounts[a]) + " %",
                               source.item->tuning, gap[a - 1] - gap[a], at);
            }

            double lo = lufs[0], hi = lufs[0];

            for (const auto l : lufs)
            {
                lo = juce::jmin (lo, l);
                hi = juce::jmax (hi, l);
            }

            loudness.add ("spread from 0 to 100 % at " + juce::String ((int) level) + " LUFS", source.item->tuning, hi - lo, at);

            if (options.detail)
            {
                std::printf ("%-20s gaps", at.toRawUTF8());
                for (const auto g : gap)
                    std::printf (" %5.2f", g);
                std::printf (" | loudness");
                for (const auto l : lufs)
                    std::printf (" %+5.2f", l - lufs[0]);
                std::printf ("\n");
                std::fflush (stdout);
            }
        }
    }

    gaps.print ("A take 5 dB over the level against the same take 10 dB softer half a second after it, in one instance (dB)", "Compress", 2);
    freshGaps.print ("The same two takes, each on a freshly started instance (dB)", "Compress", 2);
    steps.print ("How much each quarter of Compress narrows that gap (dB)", "step", 2);
    loudness.print ("Loudness as Compress moves (LU)", "figure", 2);
}

//==============================================================================
/** The DC offset at Volume +24 (where the ceiling limits hardest), every style at the
    default Character: what a take that carries DC leaves at the output. */
void measureDc (ProductRender& product, const std::vector<Source>& sources, const Options& options)
{
    Figures dc, input;

    for (const auto& source : sources)
        for (const auto level : options.levels)
        {
            const auto take = atLoudness (source.audio, level);
            const auto at = where (*source.item, level);
            input.add ("the input's own", source.item->tuning, Measure::amplitudeDb (std::abs (Measure::dcOffset (take))), at);

            for (const auto s : options.styles)
            {
                startFromDefaults (product, options);
                product.set ("Style", s);
                product.set ("Volume", 24.0);
                product.restart();
                const auto offset = Measure::amplitudeDb (std::abs (Measure::dcOffset (product.render (take, 1.0))));
                dc.add (styleNames[s], source.item->tuning, offset, at);

                if (options.detail)
                    std::printf ("%-24s %-8s in %7.1f out %7.1f dBFS\n", at.toRawUTF8(), styleNames[s],
                                 Measure::amplitudeDb (std::abs (Measure::dcOffset (take))), offset);
            }
        }

    input.print ("DC offset of the takes that went in (dBFS)", "", 1);
    dc.print ("DC offset at Volume +24, default Character (dBFS)", "style", 1);

    if (options.detail)
        dc.printExtremes();
}

//==============================================================================
/** Every effect on (and the settings of --set), each take rendered with its tail on a freshly
    made instance from its first sample, at several block sizes and with blocks whose length
    changes, against blocks of 512: how many takes come out bit for bit the same, and by how
    much and from when on the others differ. */
void measureBlocks (const std::vector<Source>& sources, const Options& options)
{
    struct Blocks
    {
        juce::String name;
        int prepared;
        std::vector<int> lengths;
    };

    const Blocks reference { "512", 512, { 512 } };
    const Blocks others[] { { "33", 33, { 33 } },        { "64", 64, { 64 } },     { "256", 256, { 256 } },
                            { "1000", 1000, { 1000 } }, { "4096", 4096, { 4096 } },
                            { "1024, varying", 1024, { 700, 3, 1024, 64, 1, 333, 1000, 17 } } };
    constexpr double tailSeconds = 4.0;

    const auto bounce = [&] (const juce::AudioBuffer<float>& input, const Blocks& blocks)
    {
        ProductRender product (rate, blocks.prepared);
        startFromDefaults (product, options);
        applyRackMacroState (product.getProcessor(), RackMacroState::everythingOn);

        for (const auto& [name, value] : options.settings)
            product.set (name, value);

        product.restart();

        juce::AudioBuffer<float> output (2, input.getNumSamples() + (int) (tailSeconds * rate));
        output.clear();

        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, 0, input, juce::jmin (c, input.getNumChannels() - 1), 0, input.getNumSamples());

        juce::MidiBuffer midi;

        for (int position = 0, k = 0; position < output.getNumSamples(); ++k)
        {
            const auto n = juce::jmin (blocks.lengths[(size_t) k % blocks.lengths.size()], output.getNumSamples() - position);
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, position, n);
            product.getProcessor().processBlock (block, midi);
            position += n;
        }

        return output;
    };

    Figures largest, first;
    std::map<juce::String, std::pair<int, int>> same; // takes bit for bit the same, and all

    for (const auto& source : sources)
        for (const auto level : options.levels)
        {
            const auto input = atLoudness (source.audio, level);
            const auto at = where (*source.item, level);
            const auto wanted = bounce (input, reference);

            for (const auto& blocks : others)
            {
                const auto d = Measure::difference (wanted, bounce (input, blocks));
                auto& count = same[blocks.name];
                count.first += d.largest == 0.0 ? 1 : 0;
                count.second++;
                largest.add ("blocks of " + blocks.name, source.item->tuning, d.largest, at);

                if (d.first >= 0)
                    first.add ("blocks of " + blocks.name, source.item->tuning, d.first / rate, at);

                if (options.detail && d.largest > 0.0)
                    std::printf ("%-24s blocks of %-14s differ by up to %.3g from %.3f s on (%.1f dB relative)\n", at.toRawUTF8(),
                                 blocks.name.toRawUTF8(), d.largest, d.first / rate, d.relativeDb);
            }
        }

    std::printf ("\nEvery effect on, against blocks of 512: takes bit for bit the same\n\n");

    for (const auto& blocks : others)
        std::printf ("  blocks of %-14s %d of %d\n", blocks.name.toRawUTF8(), same[blocks.name].first, same[blocks.name].second);

    largest.print ("Every effect on: the largest difference of a sample from blocks of 512", "blocks", 9);
    first.print ("Every effect on: where the takes that differ from blocks of 512 start to (s)", "blocks", 3);

    if (options.detail)
        largest.printExtremes();
}

//==============================================================================
/** A loud take after a soft line and a pause (6 s of digital silence), by how it is made. */
struct PauseTake
{
    juce::String name;
    bool tuning;
    juce::AudioBuffer<float> soft, loud;
};

/** The loud takes of the corpus: each voice at each level, as it is and overdriven 6 dB into
    a clip at full scale, after the soft line at -42 LUFS; and each voice overdriven 6 and
    12 dB to a -1 dBFS peak after the soft line peaking at -30 dBFS. */
std::vector<PauseTake> corpusPauseTakes (const std::vector<Source>& sources, const Source& soft, const Options& options)
{
    constexpr double softLufs = -42.0, softPeakDb = -30.0, shoutPeakDb = -1.0;
    const double drives[] { 6.0, 12.0 };
    std::vector<PauseTake> takes;

    for (const auto& source : sources)
    {
        if (! source.item->isVoice())
            continue;

        const juce::String name (source.item->name);
        const auto tuning = source.item->tuning;

        for (const auto level : options.levels)
        {
            const auto at = name + " " + juce::String ((int) level) + " LUFS";
            takes.push_back ({ at, tuning, atLoudness (soft.audio, softLufs), atLoudness (source.audio, level) });
            takes.push_back ({ at + ", overdriven " + juce::String ((int) drives[0]) + " dB", tuning,
                               atLoudness (soft.audio, softLufs),
                               atLoudness (overdriven (source.audio, drives[0], shoutPeakDb), level) });
        }

        for (const auto drive : drives)
            takes.push_back ({ name + " overdriven " + juce::String ((int) drive) + " dB to -1 dBFS", tuning,
                               atPeak (soft.audio, softPeakDb), overdriven (source.audio, drive, shoutPeakDb) });
    }

    return takes;
}

/** Each take: the soft line, 6 s of digital silence, then the loud take; each style against
    Natural over the loud take and over its first second, and over the loud take alone on a
    freshly started instance. */
void measurePause (ProductRender& product, const std::vector<PauseTake>& takes, const Options& options)
{
    Figures figures, byTake;
    constexpr double pauseSeconds = 6.0;

    const auto loudness = [] (const juce::AudioBuffer<float>& audio, int start, int end)
    {
        juce::AudioBuffer<float> part (2, end - start);

        for (int c = 0; c < 2; ++c)
            part.copyFrom (c, 0, audio, c, start, end - start);

        return Measure::integratedLoudness (part, rate);
    };

    for (const auto& take : takes)
    {
        std::pair<int, int> stretch;
        const auto input = loudAfterAPause (take.soft, pauseSeconds, take.loud, rate, stretch);
        const auto firstSecond = juce::jmin (stretch.second, stretch.first + (int) rate);
        const auto& at = take.name;
        double whole[numStyles] {}, first[numStyles] {}, alone[numStyles] {}, aloneFirst[numStyles] {};

        for (const auto s : options.styles)
        {
            startFromDefaults (product, options);
            product.set ("Style", s);
            product.restart();
            const auto out = product.render (input);
            whole[s] = loudness (out, stretch.first, stretch.second);
            first[s] = loudness (out, stretch.first, firstSecond);
            product.restart();
            const auto loudAlone = product.render (take.loud);
            alone[s] = Measure::integratedLoudness (loudAlone, rate);
            aloneFirst[s] = loudness (loudAlone, 0, juce::jmin (loudAlone.getNumSamples(), (int) rate));
        }

        for (const auto s : options.styles)
            if (s != natural)
            {
                const juce::String style (styleNames[s]);
                figures.add (style + ": the loud take", take.tuning, whole[s] - whole[natural], at);
                figures.add (style + ": its first second", take.tuning, first[s] - first[natural], at);
                figures.add (style + ": the loud take alone", take.tuning, alone[s] - alone[natural], at);
                figures.add (style + ": its first second alone", take.tuning, aloneFirst[s] - aloneFirst[natural], at);
                const auto kind = take.name.fromFirstOccurrenceOf (" ", false, false);
                byTake.add ("every style, " + kind + ": the loud take", take.tuning, whole[s] - whole[natural], at + " " + style);
                byTake.add ("every style, " + kind + ": its first second", take.tuning, first[s] - first[natural], at + " " + style);
            }

        if (options.detail)
        {
            std::printf ("%-34s in %6.2f LUFS, Natural %6.2f (first second %6.2f, alone %6.2f) |", at.toRawUTF8(),
                         Measure::integratedLoudness (take.loud, corpusSampleRate), whole[natural], first[natural], alone[natural]);

            for (const auto s : options.styles)
                if (s != natural)
                    std::printf (" %s %+5.2f %+5.2f %+5.2f %+5.2f", juce::String (styleNames[s]).substring (0, 3).toRawUTF8(),
                                 whole[s] - whole[natural], first[s] - first[natural], alone[s] - alone[natural],
                                 aloneFirst[s] - aloneFirst[natural]);

            std::printf ("\n");
            std::fflush (stdout);
        }
    }

    figures.print ("After a soft line and a pause: each style against Natural (LU)", "style", 2);
    byTake.print ("After a soft line and a pause, by take: every style but Natural against Natural (LU)", "take", 2);

    if (options.detail)
        figures.printExtremes();
}

/** A recorded line for --take: a WAV file at the corpus's rate, in two channels (a mono
    file on both). */
bool readTake (const juce::String& path, juce::AudioBuffer<float>& audio)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > (juce::int64) (600 * corpusSampleRate)
        || std::abs (reader->sampleRate - corpusSampleRate) > 0.5)
    {
        std::fprintf (stderr, "cannot read %s (a WAV file at %g Hz, at most 10 minutes)\n", file.getFullPathName().toRawUTF8(),
                      corpusSampleRate);
        return false;
    }

    audio.setSize (2, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, reader->numChannels > 1);

    if (reader->numChannels < 2)
        audio.copyFrom (1, 0, audio, 0, 0, audio.getNumSamples());

    return true;
}

//==============================================================================
bool knownNames (const char* option, const juce::StringArray& given, const juce::StringArray& known, bool ignoreCase)
{
    return QeltaTest::knownNames ("qelta-soundcheck", option, given, known, ignoreCase);
}

bool parse (int argc, char** argv, Options& options)
{
    options.corpus = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("corpus");
    options.levels = corpusLevels();

    for (const auto& item : corpusItems())
        options.items.push_back (&item);

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto value = [&]() -> juce::String { return i + 1 < argc ? juce::String (argv[++i]) : juce::String(); };

        if (arg == "--corpus")
            options.corpus = juce::File::getCurrentWorkingDirectory().getChildFile (value());
        else if (arg == "--items")
        {
            options.items.clear();

            for (const auto& name : juce::StringArray::fromTokens (value(), ",", ""))
            {
                if (auto* item = findCorpusItem (name))
                    options.items.push_back (item);
                else if (name == "tuning" || name == "checking")
                {
                    for (const auto& it : corpusItems())
                        if (it.tuning == (name == "tuning"))
                            options.items.push_back (&it);
                }
                else
                {
                    std::fprintf (stderr, "no corpus item \"%s\"\n", name.toRawUTF8());
                    return false;
                }
            }
        }
        else if (arg == "--levels")
        {
            options.levels.clear();

            for (const auto& level : juce::StringArray::fromTokens (value(), ",", ""))
                options.levels.push_back (level.getDoubleValue());
        }
        else if (arg == "--styles")
        {
            options.styles = { 0 };
            const auto names = juce::StringArray::fromTokens (value(), ",", "");

            if (! knownNames ("--styles", names, juce::StringArray (styleNames, numStyles), true))
                return false;

            for (const auto& name : names)
                for (int s = 1; s < numStyles; ++s)
                    if (name.equalsIgnoreCase (styleNames[s]))
                        options.styles.push_back (s);
        }
        else if (arg == "--only")
        {
            options.only = juce::StringArray::fromTokens (value(), ",", "");

            if (! knownNames ("--only", options.only, { "styles", "compress", "dc", "peaks", "blocks", "pause" }, false))
                return false;
        }
        else if (arg == "--rate")
            options.rate = juce::jlimit (8000.0, 384000.0, value().getDoubleValue());
        else if (arg == "--block")
            options.blockSize = juce::jlimit (1, 65536, value().getIntValue());
        else if (arg == "--set")
        {
            const auto setting = value();
            const auto name = setting.upToFirstOccurrenceOf ("=", false, false);

            if (name.isEmpty() || ! setting.contains ("="))
            {
                std::fprintf (stderr, "--set takes NAME=VALUE, a macro's name and a number (a list's item index)\n");
                return false;
            }

            options.settings.emplace_back (name, setting.fromFirstOccurrenceOf ("=", false, false).getDoubleValue());
        }
        else if (arg == "--soft")
            options.soft = value();
        else if (arg == "--take")
        {
            options.take = juce::StringArray::fromTokens (value(), ",", "");

            if (options.take.size() != 2)
            {
                std::fprintf (stderr, "--take takes SOFT.wav,LOUD.wav\n");
                return false;
            }
        }
        else if (arg == "--warm")
            options.warm = true;
        else if (arg == "--detail")
            options.detail = true;
        else
        {
            std::fprintf (stderr, "usage: qelta-soundcheck [--corpus DIR] [--items a,b|tuning|checking] [--levels -32,-23,-16,-10]\n"
                                  "                        [--only styles,compress,dc,peaks,blocks,pause] [--rate 44100] [--block 32]\n"
                                  "                        [--set Space=1] [--warm] [--detail] [--soft speech-f3] [--take soft.wav,loud.wav]\n");
            return false;
        }
    }

    return true;
}

int run (int argc, char** argv)
{
    Options options;

    if (! parse (argc, argv, options))
        return 2;

    std::vector<Source> sources;

    // Two recorded lines of one's own are all "pause" needs.
    const auto takeOnly = options.take.size() == 2 && options.only == juce::StringArray { "pause" };

    for (const auto* item : takeOnly ? std::vector<const CorpusItem*>() : options.items)
    {
        juce::String error;
        auto audio = loadCorpusItem (*item, options.corpus, error);

        if (audio.getNumSamples() == 0)
        {
            std::fprintf (stderr, "%s\n", error.toRawUTF8());
            return 1;
        }

        sources.push_back ({ item, std::move (audio) });
    }

    std::printf ("Qelta on the voice corpus: %d items at", (int) sources.size());
    for (const auto level : options.levels)
        std::printf (" %g", level);
    std::printf (" LUFS (corpus in %s)\n", options.corpus.getFullPathName().toRawUTF8());

    rate = options.rate;
    std::printf ("at %g Hz in blocks of %d\n", rate, options.blockSize);
    ProductRender product (rate, options.blockSize);

    for (const auto& [name, value] : options.settings)
    {
        if (! product.set (name, value))
        {
            std::fprintf (stderr, "the product has no macro \"%s\"\n", name.toRawUTF8());
            return 2;
        }

        std::printf ("with %s = %g\n", name.toRawUTF8(), value);
    }

    if (options.wants ("styles"))
        measureStyles (product, sources, options);

    if (options.wants ("compress"))
        measureCompress (product, sources, options);

    if (options.wants ("dc"))
        measureDc (product, sources, options);

    if (options.wants ("peaks"))
        measurePeaks (product, sources, options);

    if (options.wants ("blocks"))
        measureBlocks (sources, options);

    if (options.only.contains ("pause") && options.take.isEmpty())
    {
        const auto* item = findCorpusItem (options.soft);
        juce::String error;
        auto audio = item != nullptr ? loadCorpusItem (*item, options.corpus, error) : juce::AudioBuffer<float>();

        if (audio.getNumSamples() == 0)
        {
            std::fprintf (stderr, "no soft line \"%s\": %s\n", options.soft.toRawUTF8(), error.toRawUTF8());
            return 1;
        }

        measurePause (product, corpusPauseTakes (sources, { item, std::move (audio) }, options), options);
    }

    if (options.only.contains ("pause") && ! options.take.isEmpty())
    {
        std::vector<PauseTake> takes (1);
        takes[0].name = options.take.joinIntoString (" + ");

        if (! readTake (options.take[0], takes[0].soft) || ! readTake (options.take[1], takes[0].loud))
            return 1;

        measurePause (product, takes, options);
    }

    return 0;
}
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    return run (argc, argv);
}
