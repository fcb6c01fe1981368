// qelta-drivecheck: what the drive styles and the output ceiling leave that a listener
// should not hear, measured on the built-in product (offline, in-process):
//
//   alias   sines at 1, 2.5, 3.7, 5, 7 and 10 kHz at -12 dBFS (or --tone-levels; or a --sweep of
//           tones from:to:step, each moved off the rate's fractions), Space Dry, through every
//           style at Character 0, 50 and 100: the power between 20 Hz and 16 kHz that is not a
//           harmonic of the sine, against the sine (dBc), its strongest line and the harmonic
//           it is the alias of; then, for each render above the limit (-60 dBc), the same
//           with every de-esser off (what goes is the de-essers' gain, what stays folded
//           back from the saturation);
//   deess   what the de-essers take off the sibilants of four sibilant voices of the corpus
//           (tests/support/SoundCorpus.h) at each level, in every style: the sibilants
//           against the vowels with every de-esser off less the same with them on (dB);
//   peaks   the drum train (tests/support/DrumTrain.h) at each level and peaking at +6 dBFS,
//           at Volume +24 with every effect on and each style at Character 100, in blocks of
//           33, 256 and 4096: the true peak (the tests' strict reading: 8x over-sampled,
//           128-tap sinc a phase, crests refined);
//   dc      the drum train at Volume +24 through every style (Space Dry, Character 50 and
//           100): the DC offset and the share of the power under 10 Hz.
//
//   qelta-drivecheck [--only alias,deess,peaks,dc] [--rates 44100,48000] [--blocks 33,256,4096]
//                    [--styles Natural,Crunch] [--levels -23,-10] [--seconds 8]
//                    [--tones 1000,2500,3700,5000,7000,10000] [--characters 0,50,100]
//                    [--tone-levels -12,-3] [--sweep 1500:11000:50] [--tone-seconds 4]
//                    [--limit -60] [--off ROW/type,...] [--node ROW/type:parameter=value,...]
//                    [--oversampling off|2|4|8|16]
//
// --oversampling sets the rack-wide factor the modules that oversample follow (the rack's
// own by default): what another factor would give. --off switches nodes off for the whole
// alias table: "LEAD/deesser" the lead's de-esser, "*/deesser" every de-esser, "CRUNCH/clipper"
// (a row's name, or * for every row, and a part of a module type id). --node sets a parameter
// of such nodes for the alias table ("DYNAMICS/clipper:enable_oversampling=1").

#include "support/ToolArguments.h"
#include "support/AudioMeasures.h"
#include "support/DrumTrain.h"
#include "support/ProductRender.h"
#include "support/RackMacroStates.h"
#include "support/SoundCorpus.h"
#include "support/SyntheticVoice.h"

#include "macros/OversamplingManager.h"
#include "module-host/FxModuleProcessor.h"
#include "rack/Processor.h"
#include "rack/ProcessorRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace
{
using namespace QeltaTest;
namespace Measure = QeltaTest::Measure;

struct Options
{
    juce::StringArray only;
    std::vector<double> rates { 44100.0, 48000.0 };
    std::vector<int> blocks { 33, 256, 4096 };
    std::vector<int> styles { 0, 1, 2, 3, 4, 5, 6, 7 };
    std::vector<double> levels { -23.0, -10.0 };
    std::vector<double> tones { 1000.0, 2500.0, 3700.0, 5000.0, 7000.0, 10000.0 };
    std::vector<double> toneLevels { -12.0 };
    double sweepFrom = 0.0, sweepTo = 0.0, sweepStep = 0.0; // --sweep: tones at each rate
    std::vector<double> characters { 0.0, 50.0, 100.0 };
    double limitDbc = -60.0;
    juce::StringArray off, nodeSettings;
    double seconds = 8.0, toneSeconds = 4.0;
    int oversamplingExponent = -1; // the rack's own

    bool wants (const char* section) const { return only.isEmpty() || only.contains (section); }
};

/** The product at a rate and block size, at the rack-wide oversampling asked for. */
struct Product : ProductRender
{
    Product (double rate, int block, const Options& options) : ProductRender (rate, block)
    {
        if (options.oversamplingExponent < 0)
            return;

        auto* rack = getProcessor().getRack();
        auto* manager = rack != nullptr ? rack->getOversamplingManager() : nullptr;

        if (auto* factor = manager != nullptr ? manager->getParameter() : nullptr)
            factor->setValueNotifyingHost (factor->convertTo0to1 ((float) options.oversamplingExponent));

        restart();
    }
};

//==============================================================================
/** Switches the nodes of the specs ("ROW/type": a row's name, or * for every row, and a
    part of a module type id) on or off. */
void switchNodes (Product& product, const juce::StringArray& specs, bool on)
{
    auto* rack = product.getProcessor().getRack();

    if (rack == nullptr)
        return;

    for (auto* row : rack->getRows())
        for (int n = 0; n < row->getNumNodes(); ++n)
            if (auto* node = dynamic_cast<Quorvex::FxRack::FxModuleProcessor*> (row->getNodeProcessor (n)))
                for (const auto& spec : specs)
                {
                    const auto rowName = spec.upToFirstOccurrenceOf ("/", false, false);
                    const auto type = spec.fromFirstOccurrenceOf ("/", false, false);

                    if ((rowName == "*" || rowName.equalsIgnoreCase (row->getName()))
                        && node->getModuleTypeId().containsIgnoreCase (type))
                        if (auto* enabled = node->getEnabledParameter())
                            enabled->setValueNotifyingHost (on ? 1.0f : 0.0f);
                }
}

/** Sets parameters of the nodes of the specs ("ROW/type:parameter=value": a row's name or *,
    a part of a module type id, a parameter id and its plain value), e.g.
    "DYNAMICS/clipper:enable_oversampling=1". */
void setNodeParameters (Product& product, const juce::StringArray& specs)
{
    auto* rack = product.getProcessor().getRack();

    if (rack == nullptr)
        return;

    for (const auto& spec : specs)
    {
        const auto where = spec.upToFirstOccurrenceOf (":", false, false);
        const auto rowName = where.upToFirstOccurrenceOf ("/", false, false);
        const auto type = where.fromFirstOccurrenceOf ("/", false, false);
        const auto id = spec.fromFirstOccurrenceOf (":", false, false).upToFirstOccurrenceOf ("=", false, false);
        const auto value = spec.fromFirstOccurrenceOf ("=", false, false).getFloatValue();

        for (auto* row : rack->getRows())
            for (int n = 0; n < row->getNumNodes(); ++n)
                if (auto* node = dynamic_cast<Quorvex::FxRack::FxModuleProcessor*> (row->getNodeProcessor (n)))
                    if ((rowName == "*" || rowName.equalsIgnoreCase (row->getName()))
                        && node->getModuleTypeId().containsIgnoreCase (type))
                        if (auto* parameter = node->getParameterById (id))
                            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
}

/** The residue of a sine through a style at a Character. */
Measure::Residue aliasResidue (Product& product, const juce::AudioBuffer<float>& sine, int style, double character,
                               double toneHz)
{
    const auto rate = product.getSampleRate();
    product.resetToDefaults();
    product.set ("Style", style);
    product.set ("Character", character);
    product.restart();
    const auto out = product.render (sine);
    // The second half of the render, once the de-essers and the match have settled.
    const auto half = sine.getNumSamples() / 2;
    return Measure::worstInharmonicResidue (out, half, (int) (0.95 * half), rate, toneHz);
}

/** "hK" for the harmonic a line is the alias of, else "-". */
juce::String lineName (const Measure::Residue& residue, double toneHz, double rate)
{
    const auto k = Measure::foldedHarmonic (residue.strongestHz, toneHz, rate);
    return k > 0 ? "h" + juce::String (k) : juce::String ("-");
}

/** The tones to play at a rate: --tones as given, or the --sweep from its first to its last
    every step, each moved off the rate's fractions. A tone near rate / k folds its k-th
    harmonic to k times its distance from it, so right on a fraction the aliases land on
    the tone's own harmonics and cannot be told apart; the sweep moves such a tone until
    every alias of its first 16 harmonics lies at least 40 Hz from every harmonic. */
std::vector<double> tonesAt (const Options& options, double rate)
{
    if (options.sweepStep <= 0.0)
        return options.tones;

    const auto clearOfFractions = [rate] (double tone)
    {
        for (int k = 2; k <= 16; ++k)
        {
            if (k * tone <= 0.5 * rate)
                continue;

            // Where the harmonic folds to, and how near that lies to a harmonic.
            const auto folded = std::abs (k * tone - std::round (k * tone / rate) * rate);
            const auto offset = std::fmod (folded, tone);

            if (std::min (offset, tone - offset) < 40.0)
                return false;
        }

        return true;
    };

    std::vector<double> tones;

    for (auto tone = options.sweepFrom; tone <= options.sweepTo + 0.5; tone += options.sweepStep)
    {
        auto moved = tone;

        for (int step = 0; step < 40 && ! clearOfFractions (moved); ++step)
            moved = tone + (step % 2 == 0 ? 1.0 : -1.0) * 3.0 * (step / 2 + 1);

        tones.push_back (moved);
    }

    return tones;
}

void measureAliases (const Options& options)
{
    std::printf ("\nSines, Space Dry%s: inharmonic power 20 Hz-16 kHz (dBc); strongest line (dBc at Hz),\n"
                 "hK where it is the alias of harmonic K\n\n",
                 options.off.isEmpty() ? "" : (", off: " + options.off.joinIntoString (", ")).toRawUTF8());
    std::printf ("| style | rate | tone | level |");

    for (const auto character : options.characters)
        std::printf (" Character %.0f |", character);

    std::printf ("\n|---|---|---|---|");

    for (size_t i = 0; i < options.characters.size(); ++i)
        std::printf ("---|");

    std::printf ("\n");

    struct Over
    {
        juce::String where;
        Measure::Residue residue;
        juce::String line;
        int style;
        double rate, tone, level, character;
    };

    std::vector<Over> over;
    double worst = -300.0;
    int renders = 0;
    std::vector<double> worstOfStyle ((size_t) numStyles, -300.0);
    std::vector<int> rendersOfStyle ((size_t) numStyles, 0), overOfStyle ((size_t) numStyles, 0);

    for (const auto rate : options.rates)
    {
        Product product (rate, 256, options);
        switchNodes (product, options.off, false);
        setNodeParameters (product, options.nodeSettings);
        product.restart();

        for (const auto tone : tonesAt (options, rate))
            for (const auto level : options.toneLevels)
        {
            const auto sine = makeSine (rate, options.toneSeconds, tone, level);

            for (const auto style : options.styles)
            {
                std::printf ("| %s | %.1f kHz | %.0f Hz | %.0f dBFS |", styleNames[style], rate / 1000.0, tone, level);

                for (const auto character : options.characters)
                {
                    const auto residue = aliasResidue (product, sine, style, character, tone);
                    const auto line = lineName (residue, tone, rate);
                    std::printf (" %.1f (%.1f at %.0f, %s) |", residue.inharmonicDbc, residue.strongestDbc,
                                 residue.strongestHz, line.toRawUTF8());
                    std::fflush (stdout);

                    worst = std::max (worst, residue.inharmonicDbc);
                    ++renders;
                    worstOfStyle[(size_t) style] = std::max (worstOfStyle[(size_t) style], residue.inharmonicDbc);
                    ++rendersOfStyle[(size_t) style];
                    overOfStyle[(size_t) style] += residue.inharmonicDbc > options.limitDbc ? 1 : 0;

                    if (residue.inharmonicDbc > options.limitDbc)
                        over.push_back ({ juce::String::formatted ("%s, %.0f Hz at %.0f dBFS, %.1f kHz, Character %.0f",
                                                                   styleNames[style], tone, level, rate / 1000.0,
                                                                   character),
                                          residue, line, style, rate, tone, level, character });
                }

                std::printf ("\n");
            }
        }
    }

    std::printf ("\nworst %.1f dBc; %d of %d renders above %.0f dBc\n", worst, (int) over.size(), renders,
                 options.limitDbc);
    std::printf ("\n| style | renders | worst (dBc) | above %.0f dBc |\n|---|---|---|---|\n", options.limitDbc);

    for (const auto style : options.styles)
        std::printf ("| %s | %d | %.1f | %d |\n", styleNames[style], rendersOfStyle[(size_t) style],
                     worstOfStyle[(size_t) style], overOfStyle[(size_t) style]);

    if (over.empty() || ! options.off.isEmpty())
        return;

    // What each one leaves with every de-esser off: the part that goes is the de-essers' gain.
    std::printf ("\n| above the limit | dBc | strongest line | with every de-esser off |\n|---|---|---|---|\n");

    for (const auto& o : over)
    {
        Product product (o.rate, 256, options);
        switchNodes (product, { "*/deesser" }, false);
        setNodeParameters (product, options.nodeSettings);
        product.restart();
        const auto without = aliasResidue (product, makeSine (o.rate, options.toneSeconds, o.tone, o.level), o.style, o.character, o.tone);
        std::printf ("| %s | %.1f | %.1f at %.0f (%s) | %.1f (%.1f at %.0f, %s) |\n", o.where.toRawUTF8(),
                     o.residue.inharmonicDbc, o.residue.strongestDbc, o.residue.strongestHz, o.line.toRawUTF8(),
                     without.inharmonicDbc, without.strongestDbc, without.strongestHz,
                     lineName (without, o.tone, o.rate).toRawUTF8());
        std::fflush (stdout);
    }
}

//==============================================================================
/** The level of the sibilants against the vowels (dB): the 4-12 kHz band over the frames
    where the input is sibilant (that band over the 100 Hz-3 kHz one), against the whole
    signal over the frames where the input is voiced (the 100 Hz-3 kHz band ten times the
    other), in frames of 10 ms; frames under -60 dBFS count as neither. */
struct SibilantFrames
{
    std::vector<bool> sibilant, voiced;
    int frameLength = 0;
};

std::vector<std::pair<double, double>> bandPowers (const juce::AudioBuffer<float>& audio, double rate, int frameLength)
{
    const auto frames = audio.getNumSamples() / frameLength;
    std::vector<std::pair<double, double>> powers ((size_t) frames);

    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        juce::IIRFilter highA, highB, lowA, lowB;
        highA.setCoefficients (juce::IIRCoefficients::makeHighPass (rate, 4000.0));
        highB.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, 12000.0));
        lowA.setCoefficients (juce::IIRCoefficients::makeHighPass (rate, 100.0));
        lowB.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, 3000.0));

        for (int f = 0; f < frames; ++f)
            for (int i = f * frameLength; i < (f + 1) * frameLength; ++i)
            {
                const auto x = audio.getSample (c, i);
                const auto high = highB.processSingleSampleRaw (highA.processSingleSampleRaw (x));
                const auto low = lowB.processSingleSampleRaw (lowA.processSingleSampleRaw (x));
                powers[(size_t) f].first += (double) high * high;
                powers[(size_t) f].second += (double) low * low;
            }
    }

    return powers;
}

SibilantFrames findSibilantFrames (const juce::AudioBuffer<float>& input, double rate)
{
    SibilantFrames frames;
    frames.frameLength = (int) (0.01 * rate);
    const auto powers = bandPowers (input, rate, frames.frameLength);
    const auto floor = std::pow (10.0, -6.0) * frames.frameLength * input.getNumChannels();

    for (const auto& [high, low] : powers)
    {
        frames.sibilant.push_back (high > low && high + low > floor);
        frames.voiced.push_back (low > 10.0 * high && high + low > floor);
    }

    return frames;
}

double sibilanceDb (const juce::AudioBuffer<float>& output, const SibilantFrames& frames, double rate)
{
    const auto powers = bandPowers (output, rate, frames.frameLength);
    double sibilant = 0.0, voiced = 0.0;
    int numSibilant = 0, numVoiced = 0;

    for (size_t f = 0; f < powers.size() && f < frames.sibilant.size(); ++f)
    {
        if (frames.sibilant[f])
        {
            sibilant += powers[f].first;
            ++numSibilant;
        }

        if (frames.voiced[f])
        {
            voiced += powers[f].first + powers[f].second;
            ++numVoiced;
        }
    }

    return numSibilant > 0 && numVoiced > 0 ? Measure::powerDb ((sibilant / numSibilant) / (voiced / numVoiced))
                                            : 0.0;
}

/** What the de-essers take off the sibilants of sibilant voices, in every style at the
    default Character: the sibilants against the vowels with every de-esser off, less the
    same with them on (dB). */
void measureDeessing (const Options& options)
{
    const auto rate = corpusSampleRate;
    std::printf ("\nWhat the de-essers take off the sibilants against the vowels (dB), Space Dry, default "
                 "Character, %.0f kHz\n\n",
                 rate / 1000.0);
    std::printf ("| item | level |");

    for (const auto style : options.styles)
        std::printf (" %s |", styleNames[style]);

    std::printf ("\n|---|---|");

    for (size_t i = 0; i < options.styles.size(); ++i)
        std::printf ("---|");

    std::printf ("\n");

    const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                            .getSiblingFile ("corpus");
    Product product (rate, 256, options);

    for (const auto* name : { "sibilant-m1", "sibilant-f2", "sibilant-m7", "sibilant-pl" })
    {
        const auto* item = findCorpusItem (name);
        juce::String error;
        const auto audio = item != nullptr ? loadCorpusItem (*item, folder, error) : juce::AudioBuffer<float>();

        if (audio.getNumSamples() == 0)
        {
            std::printf ("| %s | %s |\n", name, error.toRawUTF8());
            continue;
        }

        for (const auto level : options.levels)
        {
            const auto take = atLoudness (audio, level);
            const auto frames = findSibilantFrames (take, rate);
            std::printf ("| %s | %.0f LUFS |", name, level);

            for (const auto style : options.styles)
            {
                double sibilance[2] {};

                for (const auto on : { false, true })
                {
                    product.resetToDefaults();
                    product.set ("Style", style);
                    switchNodes (product, { "*/deesser" }, on);
                    product.restart();
                    sibilance[on ? 1 : 0] = sibilanceDb (product.render (take), frames, rate);
                }

                std::printf (" %.2f |", sibilance[0] - sibilance[1]);
                std::fflush (stdout);
            }

            std::printf ("\n");
        }
    }
}

//==============================================================================
/** The sample peak of the loudest drum train the peaks table plays (dBFS), beside the
    loudness levels asked for. */
constexpr double drumPeakDbfs = 6.0;

void measurePeaks (const Options& options)
{
    std::printf ("\nDrum train at Volume +24, every effect on, each style at Character 100: true peak (dBTP, strict reading)\n\n");
    std::printf ("| rate | block | level | highest | where | sample peak |\n|---|---|---|---|---|---|\n");

    double overall = -300.0;

    for (const auto rate : options.rates)
        for (const auto block : options.blocks)
        {
            Product product (rate, block, options);

            // Each loudness asked for, then the train peaking at +6 dBFS.
            std::vector<std::pair<double, bool>> inputs;

            for (const auto level : options.levels)
                inputs.emplace_back (level, false);

            inputs.emplace_back (drumPeakDbfs, true);

            for (const auto& [level, peaking] : inputs)
            {
                const auto drums = peaking ? makeDrumTrainPeakingAt (rate, options.seconds, level)
                                           : makeDrumTrain (rate, options.seconds, level);
                double highest = -300.0, samples = -300.0;
                juce::String where;

                for (const auto style : options.styles)
                {
                    product.resetToDefaults();
                    applyRackMacroState (product.getProcessor(), RackMacroState::everythingOn);
                    product.set ("Style", style);
                    product.set ("Character", 100.0);
                    product.set ("Volume", 24.0);
                    product.restart();
                    const auto out = product.render (drums, 1.0);
                    const auto peak = Measure::amplitudeDb (Measure::truePeak (out));
                    samples = std::max (samples, Measure::amplitudeDb (Measure::samplePeak (out)));

                    if (peak > highest)
                    {
                        highest = peak;
                        where = styleNames[style];
                    }
                }

                overall = std::max (overall, highest);
                std::printf ("| %.1f kHz | %d | %s | %.3f | %s | %.3f |\n", rate / 1000.0, block,
                             (peaking ? juce::String::formatted ("peak %+.0f dBFS", level)
                                      : juce::String::formatted ("%.0f LUFS", level))
                                 .toRawUTF8(),
                             highest, where.toRawUTF8(), samples);
                std::fflush (stdout);
            }
        }

    std::printf ("\nhighest of all: %.3f dBTP\n", overall);
}

//==============================================================================
void measureDc (const Options& options)
{
    std::printf ("\nDrum train at Volume +24, Space Dry: DC offset (dBFS) and power under 10 Hz against the whole (dB)\n\n");
    std::printf ("| style | rate | level | Character 50 | Character 100 |\n|---|---|---|---|---|\n");

    for (const auto rate : options.rates)
    {
        Product product (rate, 256, options);

        for (const auto level : options.levels)
        {
            const auto drums = makeDrumTrain (rate, options.seconds, level);

            for (const auto style : options.styles)
            {
                std::printf ("| %s | %.1f kHz | %.0f LUFS |", styleNames[style], rate / 1000.0, level);

                for (const auto character : { 50.0, 100.0 })
                {
                    product.resetToDefaults();
                    product.set ("Style", style);
                    product.set ("Character", character);
                    product.set ("Volume", 24.0);
                    product.restart();
                    const auto out = product.render (drums, 1.0);
                    std::printf (" DC %.1f, under 10 Hz %.1f |", Measure::amplitudeDb (std::abs (Measure::dcOffset (out))),
                                 Measure::subsonicShareDb (out, rate));
                    std::fflush (stdout);
                }

                std::printf ("\n");
            }
        }
    }
}

//==============================================================================
const juce::StringArray sections { "alias", "deess", "peaks", "dc" };

bool knownNames (const char* option, const juce::StringArray& given, const juce::StringArray& known, bool ignoreCase)
{
    return QeltaTest::knownNames ("qelta-drivecheck", option, given, known, ignoreCase);
}

bool parse (int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto value = [&] { return i + 1 < argc ? juce::String (argv[++i]) : juce::String(); };
        const auto numbers = [&] { return juce::StringArray::fromTokens (value(), ",", ""); };

        if (arg == "--only")
        {
            options.only = numbers();

            if (options.only.isEmpty())
                options.only.add ({});

            if (! knownNames ("--only", options.only, sections, false))
                return false;
        }
        else if (arg == "--rates")
        {
            options.rates.clear();

            for (const auto& n : numbers())
                options.rates.push_back (juce::jlimit (8000.0, 384000.0, n.getDoubleValue()));
        }
        else if (arg == "--blocks")
        {
            options.blocks.clear();

            for (const auto& n : numbers())
                options.blocks.push_back (juce::jlimit (1, 65536, n.getIntValue()));
        }
        else if (arg == "--levels")
        {
            options.levels.clear();

            for (const auto& n : numbers())
                options.levels.push_back (n.getDoubleValue());
        }
        else if (arg == "--tones" || arg == "--characters")
        {
            auto& list = arg == "--tones" ? options.tones : options.characters;
            list.clear();

            for (const auto& n : numbers())
                list.push_back (arg == "--tones" ? juce::jlimit (20.0, 20000.0, n.getDoubleValue())
                                                 : juce::jlimit (0.0, 100.0, n.getDoubleValue()));
        }
        else if (arg == "--tone-levels")
        {
            options.toneLevels.clear();

            for (const auto& n : numbers())
                options.toneLevels.push_back (juce::jlimit (-60.0, 0.0, n.getDoubleValue()));
        }
        else if (arg == "--sweep")
        {
            const auto parts = juce::StringArray::fromTokens (value(), ":", "");
            options.sweepFrom = juce::jlimit (20.0, 20000.0, parts[0].getDoubleValue());
            options.sweepTo = juce::jlimit (options.sweepFrom, 20000.0, parts[1].getDoubleValue());
            options.sweepStep = juce::jmax (1.0, parts[2].getDoubleValue());
        }
        else if (arg == "--limit")
            options.limitDbc = value().getDoubleValue();
        else if (arg == "--off")
            options.off = numbers();
        else if (arg == "--node")
            options.nodeSettings = numbers();
        else if (arg == "--styles")
        {
            options.styles.clear();
            auto names = numbers();

            if (names.isEmpty())
                names.add ({});

            if (! knownNames ("--styles", names, juce::StringArray (styleNames, numStyles), true))
                return false;

            for (const auto& name : names)
                for (int s = 0; s < numStyles; ++s)
                    if (name.equalsIgnoreCase (styleNames[s]))
                        options.styles.push_back (s);
        }
        else if (arg == "--oversampling")
        {
            const auto factor = value();
            options.oversamplingExponent = factor == "off" ? 0 : (int) std::lround (std::log2 (juce::jmax (1, factor.getIntValue())));
        }
        else if (arg == "--tone-seconds")
            options.toneSeconds = juce::jlimit (1.0, 60.0, value().getDoubleValue());
        else if (arg == "--seconds")
            options.seconds = juce::jlimit (1.0, 120.0, value().getDoubleValue());
        else
        {
            std::fprintf (stderr, "usage: qelta-drivecheck [--only alias,deess,peaks,dc] [--rates 44100,48000] [--blocks 33,256,4096]\n"
                                  "                        [--styles Natural,Crunch] [--levels -23,-10] [--seconds 8]\n"
                                  "                        [--tones 1000,2500,3700,5000,7000,10000] [--characters 0,50,100]\n"
                                  "                        [--tone-levels -12,-3] [--sweep 1500:11000:50] [--tone-seconds 4]\n"
                                  "                        [--limit -60] [--off ROW/type,...] [--node ROW/type:parameter=value,...]\n"
                                  "                        [--oversampling off|2|4|8|16]\n");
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

    if (options.wants ("alias"))
        measureAliases (options);

    if (options.wants ("deess"))
        measureDeessing (options);

    if (options.wants ("peaks"))
        measurePeaks (options);

    if (options.wants ("dc"))
        measureDc (options);

    return 0;
}
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    return run (argc, argv);
}
