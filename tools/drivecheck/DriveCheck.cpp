// qelta-drivecheck: what the drive styles and the output ceiling leave that a listener
// should not hear, measured on the built-in product (offline, in-process):
//
//   alias   a 3.7 kHz sine (--tones: others) at -12 dBFS, Space Dry, through every style at
//           Character 0, 50 and 100: the power between 20 Hz and 16 kHz that is not a harmonic
//           of the sine (aliases, mostly), against the sine (dBc), and its strongest component;
//   peaks   the drum train (tests/support/DrumTrain.h) at Volume +24 with every effect on
//           and each style at Character 100, in blocks of 33, 256 and 4096: the true peak
//           (the tests' strict reading: 8x over-sampled, 64-tap sinc, crests refined);
//   dc      the drum train at Volume +24 through every style (Space Dry, Character 50 and
//           100): the DC offset and the share of the power under 10 Hz.
//
//   qelta-drivecheck [--only alias,peaks,dc] [--rates 44100,48000] [--blocks 33,256,4096]
//                    [--styles Natural,Crunch] [--levels -23,-10] [--seconds 8]
//                    [--oversampling off|2|4|8|16] [--tones 3700,7000]
//
// --oversampling sets the rack-wide factor the modules that oversample follow (the rack's
// own by default): what another factor would give.

#include "support/AudioMeasures.h"
#include "support/DrumTrain.h"
#include "support/ProductRender.h"
#include "support/RackMacroStates.h"
#include "support/SyntheticVoice.h"

#include "macros/OversamplingManager.h"
#include "rack/Processor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
    std::vector<double> tones { 3700.0 };
    double seconds = 8.0;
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
void measureAliases (const Options& options, double toneHz)
{
    std::printf ("\n%g kHz sine at -12 dBFS, Space Dry: inharmonic power 20 Hz-16 kHz (dBc), strongest component (dBc at Hz)\n\n",
                 toneHz / 1000.0);
    std::printf ("| style | rate | Character 0 | Character 50 | Character 100 |\n|---|---|---|---|---|\n");

    for (const auto rate : options.rates)
    {
        Product product (rate, 256, options);
        const auto sine = makeSine (rate, 4.0, toneHz, -12.0);

        for (const auto style : options.styles)
        {
            std::printf ("| %s | %.1f kHz |", styleNames[style], rate / 1000.0);

            for (const auto character : { 0.0, 50.0, 100.0 })
            {
                product.resetToDefaults();
                product.set ("Style", style);
                product.set ("Character", character);
                product.restart();
                const auto out = product.render (sine);
                auto worst = Measure::Residue {};

                for (int c = 0; c < 2; ++c)
                {
                    const auto residue = Measure::inharmonicResidue (out, c, (int) (2.0 * rate), (int) (1.9 * rate), rate, toneHz);

                    if (c == 0 || residue.inharmonicDbc > worst.inharmonicDbc)
                        worst = residue;
                }

                std::printf (" %.1f (%.1f at %.0f) |", worst.inharmonicDbc, worst.strongestDbc, worst.strongestHz);
                std::fflush (stdout);
            }

            std::printf ("\n");
        }
    }
}

//==============================================================================
void measurePeaks (const Options& options)
{
    std::printf ("\nDrum train at Volume +24, every effect on, each style at Character 100: true peak (dBTP, strict reading)\n\n");
    std::printf ("| rate | block | level | highest | where | sample peak |\n|---|---|---|---|---|---|\n");

    double overall = -300.0;

    for (const auto rate : options.rates)
        for (const auto block : options.blocks)
        {
            Product product (rate, block, options);

            for (const auto level : options.levels)
            {
                const auto drums = makeDrumTrain (rate, options.seconds, level);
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
                std::printf ("| %.1f kHz | %d | %.0f LUFS | %.3f | %s | %.3f |\n", rate / 1000.0, block, level, highest,
                             where.toRawUTF8(), samples);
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
bool parse (int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto value = [&] { return i + 1 < argc ? juce::String (argv[++i]) : juce::String(); };
        const auto numbers = [&] { return juce::StringArray::fromTokens (value(), ",", ""); };

        if (arg == "--only")
            options.only = numbers();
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
        else if (arg == "--styles")
        {
            options.styles.clear();

            for (const auto& name : numbers())
                for (int s = 0; s < numStyles; ++s)
                    if (name.equalsIgnoreCase (styleNames[s]))
                        options.styles.push_back (s);
        }
        else if (arg == "--oversampling")
        {
            const auto factor = value();
            options.oversamplingExponent = factor == "off" ? 0 : (int) std::lround (std::log2 (juce::jmax (1, factor.getIntValue())));
        }
        else if (arg == "--tones")
        {
            options.tones.clear();

            for (const auto& n : numbers())
                options.tones.push_back (juce::jlimit (20.0, 20000.0, n.getDoubleValue()));
        }
        else if (arg == "--seconds")
            options.seconds = juce::jlimit (1.0, 120.0, value().getDoubleValue());
        else
        {
            std::fprintf (stderr, "usage: qelta-drivecheck [--only alias,peaks,dc] [--rates 44100,48000] [--blocks 33,256,4096]\n"
                                  "                        [--styles Natural,Crunch] [--levels -23,-10] [--seconds 8]\n"
                                  "                        [--oversampling off|2|4|8|16] [--tones 3700,7000]\n");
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
        for (const auto tone : options.tones)
            measureAliases (options, tone);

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
