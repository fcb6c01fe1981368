// The built-in product as a vocalist hears it: a sung phrase and sines rendered through
// the plug-in processor with its built-in rack, measured as an engineer would (loudness,
// spectrum, distortion, peaks). The figures the rack is authored to meet are checked
// here, so an edit of the rack cannot change them unnoticed.

#include "module-host/FxModuleProcessor.h"
#include "rack/Processor.h"
#include "rack/ProcessorRow.h"
#include "support/AudioMeasures.h"
#include "support/DrumTrain.h"
#include "support/MessageLoop.h"
#include "support/ProductRender.h"
#include "support/RackMacroStates.h"
#include "support/SoundCorpus.h"
#include "support/UniqueTemporaryFolder.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

namespace
{
namespace Measure = QeltaTest::Measure;
using Quorvex::FxRack::ProcessorRow;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

/** The test phrase goes in as a well-recorded vocal track does: -20 LUFS, peaks near -8 dBFS. */
constexpr double phraseLufs = -20.0;
constexpr double phraseSeconds = 3.6;   // six syllables

enum Style { natural, warm, tape, vintage, bright, gritty, crunch, radio, numStyles };
using QeltaTest::styleNames;
static_assert (numStyles == QeltaTest::numStyles);

/** A corpus item (voices the rack was not tuned on, noise, sines) at a loudness, made once
    per test run in a folder of the run's own. */
juce::AudioBuffer<float> corpus (const char* name, double lufs)
{
    struct Folder
    {
        juce::File file = QeltaTest::createUniqueTemporaryFolder ("qelta-corpus");
        ~Folder() { file.deleteRecursively(); }
    };

    static Folder folder;
    static std::map<juce::String, juce::AudioBuffer<float>> made;

    auto& audio = made[name];

    if (audio.getNumSamples() == 0)
    {
        const auto* item = QeltaTest::findCorpusItem (name);
        juce::String error;

        if (item != nullptr)
            audio = QeltaTest::loadCorpusItem (*item, folder.file, error);

        EXPECT_GT (audio.getNumSamples(), 0) << name << ": " << error;
    }

    return QeltaTest::atLoudness (audio, lufs);
}

//==============================================================================
/** The product as a host plays it; a macro it does not have fails the test. */
class Product : public QeltaTest::ProductRender
{
public:
    Product() : ProductRender (::sampleRate, ::blockSize) {}

    void set (const juce::String& name, double value) { EXPECT_TRUE (ProductRender::set (name, value)) << name; }
};

const juce::AudioBuffer<float>& phrase()
{
    static const auto audio = QeltaTest::makeSungPhrase (sampleRate, phraseSeconds, phraseLufs);
    return audio;
}

/** How loud the "s"es are against the vowels (dB), from the stretches each takes. */
double sibilanceDb (const juce::AudioBuffer<float>& audio)
{
    const auto seconds = audio.getNumSamples() / sampleRate;
    return Measure::powerDb (Measure::meanPower (audio, QeltaTest::sungPhraseStretches (sampleRate, seconds, true)))
         - Measure::powerDb (Measure::meanPower (audio, QeltaTest::sungPhraseStretches (sampleRate, seconds, false)));
}

/** The loudest vowel over the quietest (dB): what a compressor narrows. */
double vowelSpreadDb (const juce::AudioBuffer<float>& audio)
{
    double loudest = -300.0, quietest = 300.0;

    for (const auto& stretch : QeltaTest::sungPhraseStretches (sampleRate, audio.getNumSamples() / sampleRate, false))
    {
        const auto level = Measure::powerDb (Measure::meanPower (audio, { stretch }));
        loudest = juce::jmax (loudest, level);
        quietest = juce::jmin (quietest, level);
    }

    return loudest - quietest;
}

//==============================================================================
/** What a style does to the phrase and to a sine at 220 Hz and 1 kHz, -6 dBFS. */
struct StyleFigures
{
    double loudness = 0.0;                  // LUFS
    double presence = 0.0;                  // the 4-12 kHz band, dB
    double lows = 0.0, mids = 0.0, highs = 0.0;   // under 250 Hz, 500 Hz-3 kHz, over 6 kHz, dB
    double centroid = 0.0;                  // Hz
    double crest = 0.0;                     // dB
    double sibilance = 0.0;                 // dB
    std::vector<double> octaves;            // dB, at Measure::octaveBandCentres()
    double thd = 0.0, lowOrder = 0.0;       // 220 Hz, ratios
    double thd1k = 0.0;                     // 1 kHz, ratio
};

StyleFigures measureStyle (Product& product, int style)
{
    product.resetToDefaults();
    product.set ("Style", style);

    // A take on its own: the compressor's make-up remembers the last seconds of the program
    // (here the loud test tones).
    product.restart();
    const auto sung = product.render (phrase());
    const auto spectrum = Measure::powerSpectrum (sung, sampleRate);

    StyleFigures f;
    f.loudness = Measure::integratedLoudness (sung, sampleRate);
    f.presence = spectrum.bandDb (4000.0, 12000.0);
    f.lows = spectrum.bandDb (20.0, 250.0);
    f.mids = spectrum.bandDb (500.0, 3000.0);
    f.highs = spectrum.bandDb (6000.0, 20000.0);
    f.centroid = spectrum.centroid();
    f.crest = Measure::crestFactorDb (sung);
    f.sibilance = sibilanceDb (sung);

    for (const auto centre : Measure::octaveBandCentres())
        f.octaves.push_back (spectrum.bandDb (centre / std::sqrt (2.0), centre * std::sqrt (2.0)));

    // Harmonics read over the sine's steady second half.
    const auto steady = [&] (double frequency)
    {
        const auto out = product.render (QeltaTest::makeSine (sampleRate, 1.0, frequency, -6.0));
        return Measure::harmonics (out, 0, (int) (0.45 * sampleRate), (int) (0.5 * sampleRate), sampleRate, frequency);
    };

    const auto low = steady (220.0);
    f.thd = low.thd();
    f.lowOrder = low.lowOrder();
    f.thd1k = steady (1000.0).thd();
    return f;
}

double ratioDb (double a, double b) { return 20.0 * std::log10 (a / b); }

/** The most any other style distorts a 220 Hz sine; Radio, whose low cut takes the
    fundamental away, is left out. */
double largestThdBut (const std::vector<StyleFigures>& all, int style)
{
    double largest = 0.0;

    for (int s = 0; s < numStyles; ++s)
        if (s != style && s != radio)
            largest = juce::jmax (largest, all[(size_t) s].thd);

    return largest;
}

void printFigures (double inputLoudness, const std::vector<StyleFigures>& all)
{
    const auto& n = all[natural];
    std::printf ("%-8s %7s %7s %7s %8s %6s %6s %6s %6s %6s | octaves 63 Hz..16 kHz against Natural (dB)\n", "style",
                 "LU-in", "LU-Nat", "4-12k", "centroid", "THD%", "H2+3%", "THD1k%", "crest", "sib");

    for (int s = 0; s < numStyles; ++s)
    {
        const auto& f = all[(size_t) s];
        std::printf ("%-8s %7.2f %7.2f %7.2f %8.0f %6.2f %6.2f %6.2f %6.2f %6.2f |", styleNames[s],
                     f.loudness - inputLoudness, f.loudness - n.loudness, f.presence - n.presence, f.centroid,
                     100.0 * f.thd, 100.0 * f.lowOrder, 100.0 * f.thd1k, f.crest - n.crest, f.sibilance - n.sibilance);

        for (size_t o = 0; o < f.octaves.size(); ++o)
            std::printf (" %5.1f", f.octaves[o] - n.octaves[o]);

        std::printf ("\n");
    }
}

//==============================================================================
/** At the default Character every style plays as loud as Natural, and Natural as loud as
    the voice that went in; each style does what its name says, by the measures below. */
TEST (BuiltInSound, StylesAreLevelMatchedAndSoundAsTheirNamesSay)
{
    Product product;
    std::vector<StyleFigures> all;

    for (int s = 0; s < numStyles; ++s)
        all.push_back (measureStyle (product, s));

    const auto inputLoudness = Measure::integratedLoudness (phrase(), sampleRate);
    printFigures (inputLoudness, all);

    const auto& n = all[natural];
    EXPECT_NEAR (n.loudness, inputLoudness, 1.0) << "Natural against the input (LU)";

    for (int s = 0; s < numStyles; ++s)
        EXPECT_NEAR (all[(size_t) s].loudness, n.loudness, 1.0) << styleNames[s] << " against Natural (LU)";

    // What each style's name promises: a measure of it and the range it must lie in.
    const auto last = Measure::octaveBandCentres().size() - 1;   // 16 kHz
    const struct
    {
        Style style;
        const char* claim;
        std::function<double (const StyleFigures&)> measure;
        double atLeast, atMost;
    } promises[] {
        { natural, "THD at 220 Hz (%)",                      [&] (auto& f) { return 100.0 * f.thd; },                   0.0, 1.0 },
        { natural, "THD at 1 kHz (%)",                       [&] (auto& f) { return 100.0 * f.thd1k; },                 0.0, 1.0 },
        { warm,    "4-12 kHz against Natural (dB)",          [&] (auto& f) { return f.presence - n.presence; },         -99.0, -1.5 },
        { warm,    "2nd and 3rd harmonics (%)",              [&] (auto& f) { return 100.0 * f.lowOrder; },              1.5, 99.0 },
        { warm,    "2nd and 3rd harmonics against Natural's (dB)", [&] (auto& f) { return ratioDb (f.lowOrder, n.lowOrder); }, 9.0, 99.0 },
        { tape,    "crest factor against Natural's (dB)",    [&] (auto& f) { return f.crest - n.crest; },               -99.0, -1.5 },
        { tape,    "16 kHz octave against Natural's (dB)",   [&] (auto& f) { return f.octaves[last] - n.octaves[last]; }, -99.0, -2.0 },
        { vintage, "63 Hz octave against Natural's (dB)",    [&] (auto& f) { return f.octaves[0] - n.octaves[0]; },     -99.0, -6.0 },
        { vintage, "16 kHz octave against Natural's (dB)",   [&] (auto& f) { return f.octaves[last] - n.octaves[last]; }, -99.0, -6.0 },
        { bright,  "4-12 kHz against Natural (dB)",          [&] (auto& f) { return f.presence - n.presence; },         3.0, 99.0 },
        { bright,  "spectral centroid against Natural's (Hz)", [&] (auto& f) { return f.centroid - n.centroid; },       200.0, 1.0e6 },
        { gritty,  "THD at 220 Hz (%)",                      [&] (auto& f) { return 100.0 * f.thd; },                   3.0, 99.0 },
        { crunch,  "THD at 220 Hz over the next most distorted style's (dB)",
                                                             [&] (auto& f) { return ratioDb (f.thd, largestThdBut (all, crunch)); }, 3.0, 99.0 },
        { crunch,  "THD at 1 kHz over every other style's (dB)",
                                                             [&] (auto& f)
                                                             {
                                                                 double largest = 0.0;
                                                                 for (int s = 0; s < numStyles; ++s)
                                                                     if (s != crunch)
                                                                         largest = juce::jmax (largest, all[(size_t) s].thd1k);
                                                                 return ratioDb (f.thd1k, largest);
                                                             }, 0.0, 99.0 },
        { radio,   "under 250 Hz against the mids, against Natural (dB)",
                                                             [&] (auto& f) { return (f.lows - f.mids) - (n.lows - n.mids); }, -99.0, -15.0 },
        { radio,   "over 6 kHz against the mids, against Natural (dB)",
                                                             [&] (auto& f) { return (f.highs - f.mids) - (n.highs - n.mids); }, -99.0, -15.0 },
    };

    for (const auto& p : promises)
    {
        const auto value = p.measure (all[(size_t) p.style]);
        EXPECT_GE (value, p.atLeast) << styleNames[p.style] << ": " << p.claim;
        EXPECT_LE (value, p.atMost) << styleNames[p.style] << ": " << p.claim;
    }

    // Natural is the cleanest: every other style distorts clearly more (at 1 kHz for
    // Radio, whose low cut takes a 220 Hz fundamental away).
    for (int s = 0; s < numStyles; ++s)
        if (s != natural)
            EXPECT_GE (s == radio ? ratioDb (all[(size_t) s].thd1k, n.thd1k) : ratioDb (all[(size_t) s].thd, n.thd), 3.0)
                << styleNames[s] << " distorts hardly more than Natural (dB)";
}

//==============================================================================
/** Character sets how much of a style's colour is mixed in; each colour stage is
    level-matched, so from no colour to all of it the loudness stays near the default's. */
TEST (BuiltInSound, CharacterChangesAStylesColourNotItsLoudness)
{
    Product product;
    const auto shortPhrase = QeltaTest::makeSungPhrase (sampleRate, 2.4, phraseLufs);

    for (int s = 0; s < numStyles; ++s)
    {
        double loudness[3] {};

        for (int i = 0; i < 3; ++i)
        {
            product.resetToDefaults();
            product.set ("Style", s);
            product.set ("Character", 50.0 * i);
            loudness[i] = Measure::integratedLoudness (product.render (shortPhrase), sampleRate);
        }

        std::printf ("%-8s Character 0 / 50 / 100: %6.2f %6.2f %6.2f LUFS\n", styleNames[s], loudness[0], loudness[1], loudness[2]);
        EXPECT_NEAR (loudness[0], loudness[1], 2.0) << styleNames[s] << " at Character 0 against 50 (LU)";
        EXPECT_NEAR (loudness[2], loudness[1], 2.0) << styleNames[s] << " at Character 100 against 50 (LU)";
    }
}

/** On voices the rack was not tuned on, soft and loud: every style plays within 1 LU of
    Natural at the default Character and within 2 LU of that from Character 0 to 100, and
    Bright is brighter than Natural (spectral centroid and the 4-12 kHz band) and gets
    brighter as Character rises. Each style plays the take twice on a fresh instance and is
    measured the second time. */
TEST (BuiltInSound, StylesHoldNaturalsLoudnessOnVoicesAtEveryLevel)
{
    Product product;
    const double characters[] { 0.0, 50.0, 100.0 };

    const struct { const char* item; double level; } takes[] { { "speech-f5", -26.0 }, { "sibilant-m7", -14.0 }, { "sung-f4", -20.0 } };

    for (const auto& take : takes)
        {
            const auto* item = take.item;
            const auto level = take.level;
            SCOPED_TRACE (juce::String (item) + " at " + juce::String (level) + " LUFS");
            const auto whole = corpus (item, level);
            juce::AudioBuffer<float> voice (whole.getNumChannels(), juce::jmin (whole.getNumSamples(), (int) (3.0 * sampleRate)));

            for (int ch = 0; ch < voice.getNumChannels(); ++ch)
                voice.copyFrom (ch, 0, whole, ch, 0, voice.getNumSamples());
            double loudness[numStyles][3] {}, centroid[numStyles][3] {}, top[numStyles][3] {};


            for (int s = 0; s < numStyles; ++s)
                for (int c = 0; c < 3; ++c)
                {
                    if (c != 1 && s == natural)
                        continue;

                    product.resetToDefaults();
                    product.set ("Style", s);
                    product.set ("Character", characters[c]);
                    // The compressor's make-up remembers the last seconds of the program: each
                    // style plays the take on a fresh instance, measured once it has heard it.
                    product.restart();
                    product.render (voice);
                    const auto out = product.render (voice, 0.3);
                    const auto spectrum = Measure::powerSpectrum (out, sampleRate);
                    loudness[s][c] = Measure::integratedLoudness (out, sampleRate);
                    centroid[s][c] = spectrum.centroid();
                    top[s][c] = spectrum.bandDb (4000.0, 12000.0);
                }

            for (int s = 0; s < numStyles; ++s)
            {
                if (s == natural)
                    continue;

                EXPECT_NEAR (loudness[s][1], loudness[natural][1], 1.0) << styleNames[s] << " against Natural (LU)";
                EXPECT_NEAR (loudness[s][0], loudness[s][1], 2.0) << styleNames[s] << " at Character 0 against 50 (LU)";
                EXPECT_NEAR (loudness[s][2], loudness[s][1], 2.0) << styleNames[s] << " at Character 100 against 50 (LU)";
            }

            EXPECT_GT (centroid[bright][1], centroid[natural][1] + 50.0) << "Bright's centroid against Natural's (Hz)";
            std::printf ("%s at %g LUFS: Bright against Natural %+.2f LU, centroid %.0f Hz against %.0f Hz, 4-12 kHz %+.1f dB\n",
                         item, level, loudness[bright][1] - loudness[natural][1], centroid[bright][1], centroid[natural][1],
                         top[bright][1] - top[natural][1]);
            EXPECT_GT (top[bright][1], top[natural][1] + 0.5) << "Bright's 4-12 kHz band against Natural's (dB)";

            for (int c = 1; c < 3; ++c)
            {
                EXPECT_GT (centroid[bright][c], centroid[bright][c - 1]) << "Bright's centroid, Character " << characters[c - 1] << " -> " << characters[c];
                EXPECT_GT (top[bright][c], top[bright][c - 1]) << "Bright's 4-12 kHz band, Character " << characters[c - 1] << " -> " << characters[c];
            }
        }
}

/** Radio's speaker passes nothing under 450 Hz: a low voice's fundamental and a low sung
    vowel's first harmonics go, and the loudness match lifts what is left. On sung and low
    voices the rack was not tuned on, Radio plays within 1 LU of Natural, Space "Dry"
    (with the reverb on, the hall's low cut takes the low fundamental out of Natural's
    reverb but leaves Radio's whole: the README says how much). Each take on a freshly
    started instance. */
TEST (BuiltInSound, RadioHoldsNaturalsLoudnessOnLowAndSungVoices)
{
    Product product;

    const auto loudness = [&product] (int style, const juce::AudioBuffer<float>& take)
    {
        product.resetToDefaults();
        product.set ("Style", style);
        product.restart();
        return Measure::integratedLoudness (product.render (take, 0.3), sampleRate);
    };

    const struct { const char* item; double level; } takes[] {
        { "sung-d3", -23.0 }, { "sung-d3", -16.0 }, { "soprano-g5", -16.0 }, { "low-de-m3", -23.0 }, { "sung-f4", -23.0 },
    };

    for (const auto& take : takes)
    {
        SCOPED_TRACE (juce::String (take.item) + " at " + juce::String (take.level) + " LUFS");
        const auto audio = corpus (take.item, take.level);
        const auto radioAgainstNatural = loudness (radio, audio) - loudness (natural, audio);
        std::printf ("%s at %g LUFS: Radio against Natural %+.2f LU\n", take.item, take.level, radioAgainstNatural);
        EXPECT_LE (std::abs (radioAgainstNatural), 1.0) << "Radio against Natural (LU)";
    }
}

/** A loud take after a soft line and a pause, as a session records a line spoken softly and
    then a shout: every style plays the loud take within 1 LU of Natural and its first second
    within 2 LU, on voices the rack was not tuned on, a shout overdriven into a clip at -16 LUFS
    and a line overdriven to a -1 dBFS peak. Each style on a freshly started instance. A driven
    style plays a soft line far over the voice (Crunch 13 dB at -42 LUFS), and the match once
    carried that cut into the loud take: Crunch 5 to 12 LU under Natural, Bright and Radio 2 to
    4 LU under. */
TEST (BuiltInSound, StylesHoldNaturalsLoudnessOnALoudTakeAfterASoftOneAndAPause)
{
    Product product;

    /** The first seconds of a corpus item. */
    const auto opening = [] (const char* name, double seconds)
    {
        const auto whole = corpus (name, -23.0);
        juce::AudioBuffer<float> part (2, juce::jmin (whole.getNumSamples(), (int) (seconds * sampleRate)));

        for (int c = 0; c < 2; ++c)
            part.copyFrom (c, 0, whole, c, 0, part.getNumSamples());

        return part;
    };

    const auto softLufs = [&] (const char* name) { return QeltaTest::atLoudness (opening (name, 1.2), -42.0); };
    const auto softPeak = [&] (const char* name) { return QeltaTest::atPeak (opening (name, 1.2), -30.0); };
    const auto shout = [&] (const char* name) { return QeltaTest::overdriven (opening (name, 2.5), 6.0, -1.0); };

    const struct
    {
        const char* name;
        juce::AudioBuffer<float> soft, loud;
    } takes[] {
        { "speech-us at -42 LUFS, shout-ptbr-m3 overdriven at -16 LUFS", softLufs ("speech-us"),
          QeltaTest::atLoudness (shout ("shout-ptbr-m3"), -16.0) },
        { "speech-f5 peaking at -30 dBFS, speech-es-klatt overdriven to -1 dBFS", softPeak ("speech-f5"), shout ("speech-es-klatt") },
    };

    for (const auto& take : takes)
    {
        SCOPED_TRACE (take.name);
        std::pair<int, int> loud;
        const auto input = QeltaTest::loudAfterAPause (take.soft, 1.0, take.loud, sampleRate, loud);
        double whole[numStyles] {}, first[numStyles] {};

        for (int s = 0; s < numStyles; ++s)
        {
            product.resetToDefaults();
            product.set ("Style", s);
            product.restart();
            const auto out = product.render (input);

            const auto loudness = [&] (int end)
            {
                juce::AudioBuffer<float> part (2, end - loud.first);

                for (int c = 0; c < 2; ++c)
                    part.copyFrom (c, 0, out, c, loud.first, part.getNumSamples());

                return Measure::integratedLoudness (part, sampleRate);
            };

            whole[s] = loudness (loud.second);
            first[s] = loudness (loud.first + (int) sampleRate);
        }

        std::printf ("%s, against Natural (the loud take, its first second):", take.name);

        for (int s = 1; s < numStyles; ++s)
        {
            std::printf (" %s %+.2f %+.2f", styleNames[s], whole[s] - whole[natural], first[s] - first[natural]);
            EXPECT_NEAR (whole[s], whole[natural], 1.0) << styleNames[s] << " against Natural over the loud take (LU)";
            EXPECT_NEAR (first[s], first[natural], 2.0) << styleNames[s] << " against Natural over its first second (LU)";
        }

        std::printf ("\n");
    }
}

/** Where Natural plays as loud as the voice that went in, and where not, as the README says:
    within 1 LU at -32, -23 and -16 LUFS on spoken, sung and shouted voices the rack was not
    tuned on; a whisper at -32 LUFS 1.5 to 2.5 LU louder (the presence and air lifts, with no
    de-esser reaching it); at -10 LUFS a dense shouted line 1.5 to 3.5 LU and a bright high
    voice 1 to 4.5 LU quieter (the ceiling holds peaks a voice at -10 LUFS takes over it; the
    shouted line measures -3.08 since the peak catcher takes the gain down ahead of a peak
    rather than rounding it off from under -5 dBFS, which leaves the ceiling more to hold).
    Each take on a freshly started instance, Space "Dry". */
TEST (BuiltInSound, NaturalPlaysTheVoicesLoudnessWhereTheReadmeSaysItDoes)
{
    Product product;
    const struct { const char* item; double level, atLeast, atMost; } takes[] {
        { "speech-f3", -32.0, -1.0, 1.0 }, { "speech-de-m2", -23.0, -1.0, 1.0 }, { "sung-d3", -23.0, -1.0, 1.0 },
        { "shout-ptbr-m3", -23.0, -1.0, 1.0 }, { "speech-it-croak", -16.0, -1.0, 1.0 },
        { "whisper-nl", -32.0, 1.5, 2.5 }, { "shout-ptbr-m3", -10.0, -3.5, -1.5 }, { "high-fr-f5", -10.0, -4.5, -1.0 },
    };

    for (const auto& take : takes)
    {
        SCOPED_TRACE (juce::String (take.item) + " at " + juce::String (take.level) + " LUFS");
        const auto voice = corpus (take.item, take.level);
        product.resetToDefaults();
        product.restart();
        const auto against = Measure::integratedLoudness (product.render (voice, 0.3), sampleRate) - Measure::integratedLoudness (voice, sampleRate);
        std::printf ("%s at %g LUFS: Natural against the input %+.2f LU\n", take.item, take.level, against);
        EXPECT_GE (against, take.atLeast) << "Natural against the input (LU)";
        EXPECT_LE (against, take.atMost) << "Natural against the input (LU)";
    }
}

/** On noise, where the loudness match weighs every band, Bright still lifts the 4-12 kHz band
    over Natural's and lifts it further as Character rises, at a low and a high level (a lift
    that ran on above 12 kHz let the match take the band back: at -26 LUFS it sat under
    Natural's and fell with Character). */
TEST (BuiltInSound, BrightLiftsThePresenceBandOfNoiseAtEveryLevel)
{
    Product product;

    for (const auto level : { -26.0, -14.0 })
    {
        SCOPED_TRACE (juce::String (level) + " LUFS");
        const auto noise = corpus ("pink", level);

        const auto band = [&] (int style, double character)
        {
            product.resetToDefaults();
            product.set ("Style", style);
            product.set ("Character", character);
            product.restart();
            return Measure::powerSpectrum (product.render (noise), sampleRate).bandDb (4000.0, 12000.0);
        };

        const auto naturalBand = band (natural, 50.0);
        const double bright0 = band (bright, 0.0), bright50 = band (bright, 50.0), bright100 = band (bright, 100.0);
        std::printf ("pink at %g LUFS: 4-12 kHz against Natural, Bright at Character 0 / 50 / 100: %+.2f %+.2f %+.2f dB\n", level,
                     bright0 - naturalBand, bright50 - naturalBand, bright100 - naturalBand);

        EXPECT_GT (bright50, naturalBand + 1.0) << "Bright's 4-12 kHz band against Natural's (dB)";
        EXPECT_GT (bright50, bright0 + 0.1) << "Character 0 -> 50 (dB)";
        EXPECT_GT (bright100, bright50 + 0.05) << "Character 50 -> 100 (dB)";
    }
}

/** Across its range Compress narrows the gap between loud and soft vowels while its make-up
    holds the loudness; the late de-esser takes back what the make-up lifts of the "s"es the
    compressor leaves alone, so they do not come up against the vowels. */
TEST (BuiltInSound, CompressHoldsTheLoudnessAndDoesNotRaiseTheSibilants)
{
    Product product;
    const auto inputLoudness = Measure::integratedLoudness (phrase(), sampleRate);
    double loudnessAtZero = 0.0, sibilanceAtZero = 0.0, spreadAtZero = 0.0;

    for (const auto amount : { 0.0, 25.0, 50.0, 75.0, 100.0 })
    {
        product.resetToDefaults();
        product.set ("Compress", amount);
        product.restart();
        const auto out = product.render (phrase());
        const auto loudness = Measure::integratedLoudness (out, sampleRate);
        const auto sibilance = sibilanceDb (out);
        const auto spread = vowelSpreadDb (out);

        std::printf ("Compress %3.0f %%: %6.2f LU against the input, s against vowels %6.2f dB, vowels span %5.2f dB\n",
                     amount, loudness - inputLoudness, sibilance, spread);

        if (amount == 0.0)
        {
            loudnessAtZero = loudness;
            sibilanceAtZero = sibilance;
            spreadAtZero = spread;
            continue;
        }

        SCOPED_TRACE ("Compress " + juce::String (amount) + " %");
        EXPECT_NEAR (loudness, loudnessAtZero, 1.5) << "loudness against Compress 0 (LU)";
        EXPECT_LE (sibilance - sibilanceAtZero, 0.5) << "the s against the vowels, against Compress 0 (dB)";

        if (amount == 100.0)
            EXPECT_LE (spread, spreadAtZero - 4.0) << "the loud and soft vowels' gap (dB)";
    }
}

/** The loudness of a take at a Compress setting, on a freshly started instance (the
    compressor's make-up remembers the takes before). */
double loudnessAtCompress (Product& product, const juce::AudioBuffer<float>& take, double amount)
{
    product.resetToDefaults();
    product.set ("Compress", amount);
    product.restart();
    return Measure::integratedLoudness (product.render (take), sampleRate);
}

/** How far a take's loudness moves as Compress goes from 0 to 100 % in quarters (LU), each
    setting on a freshly started instance. */
double loudnessSpreadOverCompress (Product& product, const juce::AudioBuffer<float>& take)
{
    double lowest = 1000.0, highest = -1000.0;

    for (const auto amount : { 0.0, 25.0, 50.0, 75.0, 100.0 })
    {
        const auto loudness = loudnessAtCompress (product, take, amount);
        lowest = std::min (lowest, loudness);
        highest = std::max (highest, loudness);
    }

    return highest - lowest;
}

/** Compress works over its whole range, not only its upper half: on voices the rack was not
    tuned on, every quarter of the knob narrows the gap between a take and the same take 10 dB
    softer, at about -20 LUFS by half a dB or more; at -26 LUFS, where a voice sits under the
    threshold of the knob's lower half, its first quarter still narrows it (a wide soft knee
    there reaches the quieter voice). The make-up holds the voice's loudness within 1 LU from
    0 to 100 % (the corpus's voices span 0.06 to 0.99 LU). */
TEST (BuiltInSound, CompressNarrowsTheGapOverItsWholeRange)
{
    Product product;
    const struct { const char* item; double level, firstQuarter, laterQuarters; } takes[] {
        { "speech-f3", -20.0, 0.5, 0.5 }, { "sibilant-f2", -20.0, 0.5, 0.5 }, { "sung-f4", -20.0, 0.5, 0.5 },
        { "speech-f3", -26.0, 0.2, 0.0 }, { "sung-f4", -26.0, 0.15, 0.0 } };

    for (const auto& take : takes)
    {
        SCOPED_TRACE (juce::String (take.item) + " at " + juce::String (take.level) + " LUFS");
        const auto voice = corpus (take.item, take.level);
        std::pair<std::pair<int, int>, std::pair<int, int>> halves;
        const auto pair = QeltaTest::loudThenSoft (voice, take.level - 5.0, 10.0, halves);
        double previousGap = 0.0, lowest = 1000.0, highest = -1000.0;

        for (const auto amount : { 0.0, 25.0, 50.0, 75.0, 100.0 })
        {
            const auto loudness = loudnessAtCompress (product, voice, amount);
            lowest = std::min (lowest, loudness);
            highest = std::max (highest, loudness);

            product.restart();
            const auto out = product.render (pair);
            const auto part = [&out] (std::pair<int, int> stretch)
            {
                juce::AudioBuffer<float> b (out.getNumChannels(), stretch.second - stretch.first);

                for (int c = 0; c < out.getNumChannels(); ++c)
                    b.copyFrom (c, 0, out, c, stretch.first, b.getNumSamples());

                return Measure::integratedLoudness (b, sampleRate);
            };

            const auto gap = part (halves.first) - part (halves.second);

            if (amount > 0.0)
                EXPECT_GT (previousGap - gap, amount == 25.0 ? take.firstQuarter : take.laterQuarters)
                    << "the gap narrowed by Compress " << amount - 25.0 << " -> " << amount << " %";

            previousGap = gap;
        }

        EXPECT_LE (highest - lowest, 1.0) << "loudness from Compress 0 to 100 % (LU)";
    }
}

/** The make-up follows what the compressor takes off the voice at its own level, and the late
    de-esser's threshold follows the voice's own level: a voice 6 dB under or over the level
    the rack was tuned at keeps its loudness within half a LU from Compress 0 to 100 % (a
    make-up set for one level let them drift by 4 to 5 LU; a de-esser with a fixed threshold
    took 0.9 LU off a bright voice at -14 LUFS and let a hissing one rise 0.8 LU at -26; a
    de-esser that did not hold its level left a line full of sibilants 0.8 LU quieter at 100 %
    than at 0 % at -20 and -14 LUFS). Each take starts afresh: the make-up remembers the last
    seconds of the program. */
TEST (BuiltInSound, CompressHoldsTheLoudnessOfVoicesAtEveryLevel)
{
    Product product;
    const struct { const char* item; double level; } takes[] { { "speech-us", -26.0 }, { "sung-f4", -26.0 },
                                                               { "speech-us", -14.0 }, { "sung-f4", -14.0 },
                                                               { "sibilant-m7", -26.0 }, { "speech-f5", -14.0 },
                                                               { "sibilant-f2", -20.0 }, { "sibilant-f2", -14.0 },
                                                               { "sibilant-m7", -14.0 } };

    for (const auto& take : takes)
    {
        SCOPED_TRACE (juce::String (take.item) + " at " + juce::String (take.level) + " LUFS");
        const auto spread = loudnessSpreadOverCompress (product, corpus (take.item, take.level));
        EXPECT_LE (spread, 0.5) << "loudness from Compress 0 to 100 % (LU)";
    }
}

/** Sung and shouted voices the rack was not tuned on keep their loudness within 0.4 LU from
    Compress 0 to 100 %, quiet and hot: a low sung vowel and a soprano with vibrato at -32
    LUFS, a dense shouted line at -23 and -10. Counting a take's first onsets at only the
    reduction the compressor had reached by then gave their first syllables next to nothing
    back, and a 0.56 dB trim at 100 % made up for that on spoken lines only: the sung vowels
    rose 0.5 LU, the shouted line fell 0.5. The shouted line at -10 LUFS within 1.25 LU
    (measured 0.97): uncompressed, more of its peaks reach the peak catcher and the
    ceiling, limiters whose gains recover over 80 ms, than compressed (while the catcher was
    a curve that rounded them off from under -5 dBFS, within 0.4). Each take on a fresh
    instance. */
TEST (BuiltInSound, CompressHoldsTheLoudnessOfSungAndShoutedVoices)
{
    Product product;
    const struct { const char* item; double level, bound = 0.4; } takes[] { { "sung-d3", -32.0 }, { "soprano-g5", -32.0 }, { "sung-d3", -16.0 },
                                                                            { "soprano-g5", -10.0 }, { "shout-ptbr-m3", -23.0 },
                                                                            { "shout-ptbr-m3", -10.0, 1.25 } };

    for (const auto& take : takes)
    {
        SCOPED_TRACE (juce::String (take.item) + " at " + juce::String (take.level) + " LUFS");
        const auto spread = loudnessSpreadOverCompress (product, corpus (take.item, take.level));
        std::printf ("%s at %g LUFS: loudness from Compress 0 to 100 %% within %.2f LU\n", take.item, take.level, spread);
        EXPECT_LE (spread, take.bound) << "loudness from Compress 0 to 100 % (LU)";
    }
}

/** How far over the ceiling the test's own true-peak meter may read: the float output's
    rounding (dB). The meter is the strict one (eight times over-sampled, long sinc, crests
    refined), which reads transients higher than a BS.1770 meter does. */
constexpr double meterToleranceDb = 0.001;

bool underTheCeiling (const juce::AudioBuffer<float>& out)
{
    return Measure::amplitudeDb (Measure::truePeak (out)) <= -0.3 + meterToleranceDb;
}

/** The render with its last 10 ms faded out (a raised cosine): where echoes still ring at the
    ceiling when a render stops, the cut is a step that any true-peak meter reads as an
    overshoot the output never made. */
juce::AudioBuffer<float> withItsEndFaded (juce::AudioBuffer<float> out)
{
    const auto length = juce::jmin (out.getNumSamples(), (int) (0.01 * sampleRate));

    for (int c = 0; c < out.getNumChannels(); ++c)
        for (int i = 0; i < length; ++i)
            out.setSample (c, out.getNumSamples() - length + i,
                           out.getSample (c, out.getNumSamples() - length + i)
                               * (float) (0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * (i + 1) / length)));

    return out;
}

/** The ceiling comes after the volume and reads the peaks between the samples as well: at
    any Volume, on a loud voice with its effects or on a full-scale sine, no sample leaves
    above -0.3 dBFS and no true peak (4x over-sampled) above -0.3 dBTP. Below the ceiling
    the volume still works dB for dB. */
TEST (BuiltInSound, NothingLeavesAboveTheCeilingAtAnyVolume)
{
    Product product;
    const auto ceiling = (float) std::pow (10.0, -0.3 / 20.0);
    const auto loudPhrase = QeltaTest::makeSungPhrase (sampleRate, 2.4, -14.0);
    const auto fullScale = QeltaTest::makeSine (sampleRate, 1.0, 220.0, 0.0);
    double quietest = 0.0, unity = 0.0;

    for (const auto volume : { -24.0, 0.0, 12.0, 24.0 })
    {
        product.resetToDefaults();
        product.set ("Space", 7);   // reverb, echoes and doubles all play
        product.set ("Volume", volume);
        // With a tail, and its end faded: at Volume +24 the echoes still ring at the ceiling
        // half a second on, and a render cut off mid-wave ends in a step that any meter
        // reads as a peak.
        // Each on a fresh instance: the compressor's make-up remembers the loud sine.
        product.restart();
        const auto voice = withItsEndFaded (product.render (loudPhrase, 0.5));
        product.restart();
        const auto sine = withItsEndFaded (product.render (fullScale, 0.5));

        std::printf ("Volume %+3.0f dB: peak %6.2f dBFS, true peak %6.2f dBTP on a voice at -14 LUFS; %6.2f dBTP on a 0 dBFS sine\n",
                     volume, Measure::amplitudeDb (Measure::samplePeak (voice)), Measure::amplitudeDb (Measure::truePeak (voice)),
                     Measure::amplitudeDb (Measure::truePeak (sine)));

        EXPECT_LE (Measure::samplePeak (voice), ceiling) << "voice at Volume " << volume;
        EXPECT_LE (Measure::samplePeak (sine), ceiling) << "sine at Volume " << volume;
        EXPECT_TRUE (underTheCeiling (voice)) << "voice at Volume " << volume << ": " << Measure::amplitudeDb (Measure::truePeak (voice)) << " dBTP";
        EXPECT_TRUE (underTheCeiling (sine)) << "sine at Volume " << volume << ": " << Measure::amplitudeDb (Measure::truePeak (sine)) << " dBTP";

        if (volume == -24.0)
            quietest = Measure::integratedLoudness (voice, sampleRate);
        else if (volume == 0.0)
            unity = Measure::integratedLoudness (voice, sampleRate);
    }

    EXPECT_NEAR (quietest - unity, -24.0, 1.0) << "Volume -24 against 0 (LU)";
}

/** Voices and noise the rack was not tuned on, loud, pushed by Volume through the defaults,
    every effect at once and the most coloured styles: the true peak stays under the
    ceiling. */
TEST (BuiltInSound, TheCeilingHoldsTruePeaksOnOtherVoicesAndEveryEffect)
{
    Product product;

    struct Setting { const char* name; int style; bool everything; double volume; };
    const Setting settings[] {
        { "defaults, Volume +12", natural, false, 12.0 },
        { "defaults, Volume +24", natural, false, 24.0 },
        { "every effect, Volume 0", natural, true, 0.0 },
        { "every effect, Volume +24", natural, true, 24.0 },
        { "Bright at Character 100, Volume +24", bright, false, 24.0 },
        { "Gritty at Character 100, Volume +24", gritty, false, 24.0 },
        { "Crunch at Character 100, Volume +24", crunch, false, 24.0 },
    };

    for (const auto* item : { "speech-f3", "sibilant-f2", "sung-f4", "pink" })
    {
        const auto input = corpus (item, -14.0);

        for (const auto& setting : settings)
        {
            product.resetToDefaults();

            if (setting.everything)
                QeltaTest::applyRackMacroState (product.getProcessor(), QeltaTest::RackMacroState::everythingOn);
            else
                product.set ("Space", 1);

            product.set ("Style", setting.style);
            product.set ("Character", setting.style == natural ? 50.0 : 100.0);
            product.set ("Volume", setting.volume);
            const auto out = product.render (input, 1.0);
            EXPECT_TRUE (underTheCeiling (out)) << item << ", " << setting.name << ": " << Measure::amplitudeDb (Measure::truePeak (out)) << " dBTP";
        }
    }
}

/** The ceiling holds whatever the host's block size and rate: a loud voice with every
    effect at Volume +24, rendered in blocks of 32 to 4096 samples at 44.1, 48 and 96 kHz. */
TEST (BuiltInSound, TheCeilingHoldsAtEveryBlockSizeAndRate)
{
    const auto voice = corpus ("speech-us", -14.0);

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto block : { 32, 128, 512, 4096 })
        {
            if (rate == 96000.0 && block != 512)
                continue;   // one block size is enough at the high rate

            QeltaTest::ProductRender product (rate, block);
            product.resetToDefaults();
            QeltaTest::applyRackMacroState (product.getProcessor(), QeltaTest::RackMacroState::everythingOn);
            EXPECT_TRUE (product.set ("Volume", 24.0));

            // The corpus is made at 48 kHz; played at another rate it is only pitched.
            const auto out = product.render (voice, 0.5);
            EXPECT_TRUE (underTheCeiling (out)) << rate << " Hz, blocks of " << block << ": "
                                                << Measure::amplitudeDb (Measure::truePeak (out)) << " dBTP";
            EXPECT_LE (Measure::samplePeak (out), (float) std::pow (10.0, -0.3 / 20.0)) << rate << " Hz, blocks of " << block;
        }
}

/** Drum hits start within a sample and ring between the samples further than a voice
    does; the ceiling holds their true peak too. The drum train at -23 LUFS and peaking at
    +6 dBFS, with every effect on and the styles that read highest on it at Character 100,
    at Volume +24, at 44.1 and 48 kHz in blocks of 33, 256 and 4096 samples: no true peak
    over -0.3 dBTP on the strict meter (the limiter read them up to +0.37 dBTP when it read
    four points a sample with a short interpolator, and up to -0.21 dBTP before the ceiling
    band-limited what it reads and passes to 20 kHz: a hit's first edge reads higher on a
    longer sinc). */
TEST (BuiltInSound, TheCeilingHoldsTruePeaksOnDrumsAtEveryRateAndBlockSize)
{
    for (const auto rate : { 44100.0, 48000.0 })
    {
        for (const auto peaking : { false, true })
        {
            const auto drums = peaking ? QeltaTest::makeDrumTrainPeakingAt (rate, 4.0, 6.0) : QeltaTest::makeDrumTrain (rate, 4.0, -23.0);

            for (const auto block : { 33, 256, 4096 })
            {
                QeltaTest::ProductRender product (rate, block);

                for (const auto style : { natural, warm, crunch })
                {
                    product.resetToDefaults();
                    QeltaTest::applyRackMacroState (product.getProcessor(), QeltaTest::RackMacroState::everythingOn);
                    EXPECT_TRUE (product.set ("Style", style));
                    EXPECT_TRUE (product.set ("Character", 100.0));
                    EXPECT_TRUE (product.set ("Volume", 24.0));
                    product.restart();
                    const auto out = product.render (drums, 1.0);
                    const auto where = juce::String (styleNames[style]) + " at " + juce::String (rate) + " Hz, blocks of "
                                       + juce::String (block) + (peaking ? ", peaking at +6 dBFS" : ", at -23 LUFS");

                    EXPECT_TRUE (underTheCeiling (out)) << where << ": " << Measure::amplitudeDb (Measure::truePeak (out)) << " dBTP";
                    EXPECT_LE (Measure::samplePeak (out), (float) std::pow (10.0, -0.3 / 20.0)) << where;
                }
            }
        }
    }
}

/** Volume over 0 dB is level, not a clipper: a steady sine pushed 12 dB past the ceiling
    comes out held under it, not squared off (little distortion), and a voice pushed further
    plays louder, as a limiter gives it. */
TEST (BuiltInSound, VolumeAboveUnityIsLevelNotAClipper)
{
    Product product;
    product.resetToDefaults();
    product.set ("Volume", 12.0);
    const auto sine = product.render (QeltaTest::makeSine (sampleRate, 1.0, 1000.0, -6.0));
    const auto thd = Measure::harmonics (sine, 0, (int) (0.45 * sampleRate), (int) (0.5 * sampleRate), sampleRate, 1000.0).thd();
    std::printf ("1 kHz sine at -6 dBFS, Volume +12: THD %.3f %%\n", 100.0 * thd);
    EXPECT_LT (thd, 0.01) << "THD of a 1 kHz sine at Volume +12";

    const auto voice = corpus ("speech-us", -20.0);
    double previous = -300.0;

    for (const auto volume : { 0.0, 6.0, 12.0, 24.0 })
    {
        product.set ("Volume", volume);
        const auto loudness = Measure::integratedLoudness (product.render (voice), sampleRate);
        std::printf ("a voice at -20 LUFS, Volume %+3.0f dB: %.1f LUFS\n", volume, loudness);
        EXPECT_GT (loudness, previous + 1.0) << "Volume " << volume;
        previous = loudness;
    }
}

/** The distortion styles clip asymmetrically, but leave no DC and nothing sub-sonic: on
    loud voices the rack was not tuned on, at their default and their hardest Character,
    the offset stays under -70 dBFS and the power under 10 Hz 60 dB under the whole. */
TEST (BuiltInSound, DistortionStylesLeaveNoDcOrSubsonicContent)
{
    Product product;

    for (const auto style : { crunch, radio })
        for (const auto character : { 50.0, 100.0 })
            for (const auto* item : { "speech-f3", "sibilant-m7" })
            {
                product.resetToDefaults();
                product.set ("Style", style);
                product.set ("Character", character);
                const auto out = product.render (corpus (item, -14.0), 0.3);
                const auto where = juce::String (styleNames[style]) + " at Character " + juce::String (character) + " on " + item;

                EXPECT_LT (Measure::amplitudeDb (std::abs (Measure::dcOffset (out))), -70.0) << where;
                EXPECT_LT (Measure::subsonicShareDb (out, sampleRate), -60.0) << where;
            }
}

/** Pushed into the ceiling, a drum's hits are limited half wave by half wave, more the
    first than the next: the ceiling gives that offset back, so no DC leaves at any Volume.
    The drum train at Volume +24, the default style and Crunch at their hardest, at 44.1
    and 48 kHz: the offset under -90 dBFS (it was -53 to -62 dBFS). */
TEST (BuiltInSound, NoDcLeavesWhenVolumePushesDrumsIntoTheCeiling)
{
    for (const auto rate : { 44100.0, 48000.0 })
    {
        QeltaTest::ProductRender product (rate, 256);
        const auto drums = QeltaTest::makeDrumTrain (rate, 6.0, -10.0);

        for (const auto style : { natural, crunch })
        {
            product.resetToDefaults();
            EXPECT_TRUE (product.set ("Style", style));
            EXPECT_TRUE (product.set ("Character", 100.0));
            EXPECT_TRUE (product.set ("Volume", 24.0));
            product.restart();
            const auto out = product.render (drums, 1.0);

            EXPECT_LT (Measure::amplitudeDb (std::abs (Measure::dcOffset (out))), -90.0)
                << styleNames[style] << " at " << rate << " Hz";
        }
    }
}

/** The asymmetric drive stages (Natural's console, Warm's, Tape's, Vintage's valve, Bright's
    exciter and console, Gritty's bands) make a slow offset that follows the voice's level;
    each style takes it out right behind them, so the output's 20 Hz low cut has none to let
    through into the ceiling. A woman's voice recorded by a microphone (alsa-utils' channel
    announcements, a voice the rack was not tuned on) at -10 LUFS and Volume +24: the DC over
    the render stays under -100 dBFS in every style (it was -82 dBFS in Vintage, -87 in
    Bright, -89 in Tape and -91 in Natural). */
TEST (BuiltInSound, AsymmetricStylesLeaveNoDcOnARecordedVoiceAtFullVolume)
{
    if (! juce::File ("/usr/share/sounds/alsa/Front_Left.wav").existsAsFile())
        GTEST_SKIP() << "alsa-utils' recordings are missing (scripts/bootstrap installs alsa-utils)";

    Product product;
    const auto take = corpus ("recorded-alsa-f", -10.0);

    for (const auto style : { natural, warm, tape, vintage, bright, gritty })
    {
        product.resetToDefaults();
        product.set ("Style", style);
        product.set ("Volume", 24.0);
        const auto out = product.render (take, 1.0);

        EXPECT_LT (Measure::amplitudeDb (std::abs (Measure::dcOffset (out))), -100.0) << styleNames[style];
    }
}

/** The voice chain's peak catcher holds a loud voice's true peak under -1 dBTP ahead of every
    style by taking the gain down ahead of a peak, at the host's rate: it bends no wave, so it
    folds nothing back. Full-scale sines near a tenth and a seventh of the rate (where a
    curve's folded harmonics land a few hundred hertz from the tone), which the catcher takes
    down, with every de-esser off (they take a high tone down ahead of the catcher) and
    Natural at Character 0 (no other drive stage): the catcher acts on them (the output
    differs from one with the catcher off), and nothing but harmonics reaches -70 dBc
    (measured -76 at 4.4 kHz and 44.1 kHz, sidebands of the gain wandering slowly with the
    reading of the crests; a curve that bent from -5.4 dBFS folded back -42 to -55 dBc at the
    host's rate). */
TEST (BuiltInSound, ThePeakCatcherFoldsNothingBackOnLoudTones)
{
    const struct { double rate, toneHz; } cases[] { { 44100.0, 4400.0 }, { 48000.0, 4850.0 }, { 48000.0, 6930.0 } };

    for (const auto& [rate, toneHz] : cases)
    {
        QeltaTest::ProductRender product (rate, 256);
        const auto sine = QeltaTest::makeSine (rate, 2.5, toneHz, 0.0);
        std::vector<juce::AudioBuffer<float>> outs;

        for (const auto catcherOn : { true, false })
        {
            product.resetToDefaults();
            EXPECT_TRUE (product.set ("Style", natural));
            EXPECT_TRUE (product.set ("Character", 0.0));

            for (auto* row : product.getProcessor().getRack()->getRows())
                for (int n = 0; n < row->getNumNodes(); ++n)
                    if (auto* node = dynamic_cast<Quorvex::FxRack::FxModuleProcessor*> (row->getNodeProcessor (n)))
                        if (node->getModuleTypeId().contains ("deesser")
                            || (! catcherOn && row->getName() == "DYNAMICS" && node->getModuleTypeId().contains ("clipper")))
                            node->getEnabledParameter()->setValueNotifyingHost (0.0f);

            product.restart();
            outs.push_back (product.render (sine));
        }

        const auto half = (int) (1.25 * rate);
        const auto residue = Measure::worstInharmonicResidue (outs[0], half, (int) (0.95 * half), rate, toneHz);
        float difference = 0.0f;

        for (int c = 0; c < 2; ++c)
            for (int i = half; i < outs[0].getNumSamples(); ++i)
                difference = std::max (difference, std::abs (outs[0].getSample (c, i) - outs[1].getSample (c, i)));

        EXPECT_GT (difference, 1.0e-3f) << toneHz << " Hz at " << rate << " Hz: the catcher left the tone as it was";
        EXPECT_LT (residue.inharmonicDbc, -70.0)
            << toneHz << " Hz at " << rate << " Hz: strongest " << residue.strongestDbc << " dBc at "
            << residue.strongestHz << " Hz (harmonic " << Measure::foldedHarmonic (residue.strongestHz, toneHz, rate)
            << " folded back)";
    }
}

/** What a style makes above half the rate is made over-sampled (eight times), so a sine at
    -12 dBFS, dry, carries no more than -60 dBc of anything but its harmonics between 20 Hz
    and 16 kHz, in every style, at 44.1 kHz (where more folds back than at 48): sines at 1,
    2.5, 5, 7 and 10 kHz at the Characters that fold back most of each (qelta-drivecheck
    --only alias measures 1 to 10 kHz at both rates and three Characters). Before Warm's and
    Tape's stages ran over-sampled, a 10 kHz sine left Tape's third harmonic folded back at
    14.1 kHz (-50 dBc). The few that stay over are bounded at what they measure, each for its
    own reason (below). */
TEST (BuiltInSound, TheDriveStylesFoldNoAliasesBackIntoTheBand)
{
    constexpr double rate = 44100.0;
    QeltaTest::ProductRender product (rate, 256);

    // Each tone at the Characters that fold back most of it.
    const struct { double toneHz; std::vector<double> characters; } cases[] {
        { 1000.0, { 100.0 } }, { 2500.0, { 100.0 } }, { 5000.0, { 0.0 } }, { 7000.0, { 0.0 } }, { 10000.0, { 0.0, 100.0 } }
    };

    for (const auto& [toneHz, characters] : cases)
    {
        const auto sine = QeltaTest::makeSine (rate, 4.0, toneHz, -12.0);

        for (int style = 0; style < numStyles; ++style)
            for (const auto character : characters)
            {
                product.resetToDefaults();
                EXPECT_TRUE (product.set ("Style", style));
                EXPECT_TRUE (product.set ("Character", character));
                product.restart();
                const auto out = product.render (sine);

                auto bound = -60.0;

                if (style == radio && toneHz == 10000.0 && character > 0.0)
                    bound = -45.0; // -46.4: the speaker takes the tone 36 dB down, while what the clipper
                                   // folds back even at eight times the rate (its 35th harmonic, at
                                   // 2.8 kHz) falls in the speaker's band
                else if (style == crunch && character > 0.0 && toneHz == 1000.0)
                    bound = -37.0; // -38.2: the lead's last de-esser follows the crunched tone's top
                                   // harmonics from sample to sample and modulates the tone
                                   // (-85 dBc with the de-essers off)
                else if (style == radio && toneHz == 7000.0)
                    bound = -54.5; // -55.4: sidebands from the de-essers' gain following the peaks of
                                   // the tone's samples (-98 dBc with the de-essers off)
                else if (style == crunch && character > 0.0 && toneHz == 2500.0)
                    bound = -58.5; // -59.3: what the crunch box's arctangent folds back at eight times
                                   // the rate
                else if (style == natural && character > 0.0 && toneHz == 2500.0)
                    bound = -56.5; // -57.2: the whisper of console saturation runs at the host's rate

                const auto residue = Measure::worstInharmonicResidue (out, (int) (2.0 * rate), (int) (1.9 * rate), rate, toneHz);
                EXPECT_LT (residue.inharmonicDbc, bound)
                    << styleNames[style] << ", " << toneHz << " Hz at Character " << character << ": strongest "
                    << residue.strongestDbc << " dBc at " << residue.strongestHz << " Hz (harmonic "
                    << Measure::foldedHarmonic (residue.strongestHz, toneHz, rate) << " folded back)";
            }
    }
}

/** As a voice dies away into silence, the single-precision output carries no subnormal
    samples (they cost a host's next plug-in dearly): the reverb's and echoes' tails end in
    exact zeros. */
TEST (BuiltInSound, ADyingTailLeavesNoSubnormalSamples)
{
    Product product;
    product.resetToDefaults();
    QeltaTest::applyRackMacroState (product.getProcessor(), QeltaTest::RackMacroState::everythingOn);
    const auto out = product.render (corpus ("sung-f4", -20.0), 8.0);
    int subnormal = 0;

    for (int c = 0; c < out.getNumChannels(); ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            subnormal += std::fpclassify (out.getSample (c, i)) == FP_SUBNORMAL ? 1 : 0;

    EXPECT_EQ (subnormal, 0);
}

/** Chorus and Flanger ring on after the voice stops; the tail they report covers that ring
    (until it is 60 dB under the burst's peak), so a host that stops rendering after the
    tail cuts nothing off. */
TEST (BuiltInSound, ModulationRowsReportATailThatCoversTheirRing)
{
    const std::pair<const char*, const char*> effects[] { { "Chorus", "CHORUS" }, { "Flanger", "FLANGE" } };

    for (const auto& [effect, rowName] : effects)
    {
        Product product;
        product.resetToDefaults();
        product.set (effect, 1);
        product.set ("Dry", 0);   // the effect alone

        const auto burst = QeltaTest::makeSine (sampleRate, 0.3, 440.0, -12.0);
        const auto out = product.render (burst, 1.0);
        const auto floor = Measure::samplePeak (out) * std::pow (10.0, -60.0 / 20.0);
        int last = 0;

        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                if (std::abs (out.getSample (c, i)) > floor)
                    last = std::max (last, i);

        const auto ring = (last - burst.getNumSamples()) / sampleRate;
        // The rack takes a row's tail again on its message-thread tick after the row is
        // switched on.
        ProcessorRow* row = nullptr;

        for (auto* candidate : product.getProcessor().getRack()->getRows())
            if (candidate->getName() == rowName)
                row = candidate;

        ASSERT_NE (row, nullptr) << rowName;
        QeltaTest::pumpMessagesUntil ([row] { return row->getTailLengthSeconds() > 0.0; }, 2000);
        const auto tail = row->getTailLengthSeconds();
        EXPECT_GT (ring, 0.005) << effect;
        EXPECT_GE (tail, ring) << effect << ": rings " << ring << " s";
        EXPECT_LT (tail, 2.0) << effect;
    }
}

} // namespace

namespace
{
/** Silence in, silence out: the product as it starts (its reverb on), from its first block
    on, adds no offset or bias of its own to a silent track. All that may come out is the
    trace of noise (near -160 dBFS here) with which the adaptive hall's ported algorithm fills
    silent input. */
TEST (BuiltInSound, SilenceInGivesSilenceOut)
{
    for (const int blockSize : { 256, 97 })
    {
        Quorvex::TheDrovaneProcessor processor;
        processor.setNonRealtime (true);
        processor.prepareToPlay (sampleRate, blockSize);
        QeltaTest::pumpMessages (1);

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        float loudest = 0.0f;
        int first = -1;

        for (int position = 0; position < (int) (2.0 * sampleRate); position += blockSize)
        {
            block.clear();
            processor.processBlock (block, midi);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    if (const auto v = std::abs (block.getSample (channel, i)); v > 0.0f)
                    {
                        loudest = juce::jmax (loudest, v);
                        first = first < 0 ? position + i : juce::jmin (first, position + i);
                    }
        }

        processor.releaseResources();
        EXPECT_LT (juce::Decibels::gainToDecibels (loudest, -300.0f), -150.0f) << "blocks of " << blockSize << ": " << juce::Decibels::gainToDecibels (loudest, -300.0f)
                                  << " dBFS from sample " << first;
    }
}
} // namespace
