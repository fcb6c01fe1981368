// The Reduction meter of the built-in product says "how far the compressor turns the voice
// down right now": what it reads (the rack's aggregate gain reduction) is measured against
// the compressor's own read-out, block by block, on voices and noise it was not tuned on.

#include "macros/AggregateGainReductionParameter.h"
#include "macros/GainReductionParameterManager.h"
#include "module-host/FxModuleProcessor.h"
#include "module-host/GainReductionParameter.h"
#include "rack/Processor.h"
#include "support/MessageLoop.h"
#include "support/ProductRender.h"
#include "support/SoundCorpus.h"
#include "support/SyntheticVoice.h"
#include "support/UniqueTemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
using Quorvex::FxRack::AggregateGainReductionParameter;
using Quorvex::FxRack::GainReductionParameterManager;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

juce::AudioBuffer<float> material (const juce::String& name, double lufs)
{
    if (name == "phrase")
        return QeltaTest::makeSungPhrase (sampleRate, 3.6, lufs);

    struct Folder
    {
        juce::File file = QeltaTest::createUniqueTemporaryFolder ("qelta-reduction");
        ~Folder() { file.deleteRecursively(); }
    };

    static Folder folder;
    juce::String error;
    const auto* item = QeltaTest::findCorpusItem (name);
    EXPECT_NE (item, nullptr) << name;

    if (item == nullptr)
        return {};

    auto audio = QeltaTest::loadCorpusItem (*item, folder.file, error);
    EXPECT_GT (audio.getNumSamples(), 0) << name << ": " << error;
    return QeltaTest::atLoudness (audio, lufs);
}

/** The meter's reading and the compressor's own, in dB (0 = no reduction), after each block. */
struct Readings
{
    std::vector<double> meter, compressor;

    double largestGap() const
    {
        double gap = 0.0;

        for (size_t i = 0; i < meter.size(); ++i)
            gap = juce::jmax (gap, std::abs (meter[i] - compressor[i]));

        return gap;
    }

    static double deepest (const std::vector<double>& dbs) { return dbs.empty() ? 0.0 : *std::min_element (dbs.begin(), dbs.end()); }
};

struct ReductionMeter : ::testing::Test
{
    void SetUp() override
    {
        auto& manager = product.getProcessor().getRack()->getGainReductionParameterManager();
        ASSERT_NE (manager.aggregateParameter, nullptr);
        aggregate = manager.aggregateParameter;

        for (auto& [parameter, module] : manager.modulesByParameter)
            if (module != nullptr && module->getModuleTypeId().containsIgnoreCase ("compressor"))
            {
                ASSERT_EQ (compressor, nullptr) << "the rack has one compressor";
                compressor = parameter;
            }

        ASSERT_NE (compressor, nullptr);
    }

    /** Plays the input block by block as a host does; after each block the meter's value is
        brought up to date as the message thread would. */
    Readings play (const juce::AudioBuffer<float>& input)
    {
        Readings readings;
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (int start = 0; start + blockSize <= input.getNumSamples(); start += blockSize)
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, input, juce::jmin (c, input.getNumChannels() - 1), start, blockSize);

            product.getProcessor().processBlock (block, midi);
            aggregate->handleUpdateNowIfNeeded();

            readings.meter.push_back (KT::GainReductionParameter::valueToDecibels (aggregate->getValue()));
            readings.compressor.push_back (KT::GainReductionParameter::valueToDecibels (compressor->getValue()));
        }

        return readings;
    }

    QeltaTest::ProductRender product { sampleRate, blockSize };
    AggregateGainReductionParameter* aggregate = nullptr;
    KT::GainReductionParameter* compressor = nullptr;
};
}

/*  On voices, quiet and hot, and on pink noise at -18 dBFS, in every style: the meter reads
    the compressor's reduction within 1 dB in every block while the compressor works (a few dB
    deep); with Compress at 0 % it rests at about 0 dB while the de-essers and clippers still work. */
TEST_F (ReductionMeter, ReadsTheCompressorsOwnReductionAndRestsWhenCompressIsOff)
{
    struct Case
    {
        const char* item;
        double lufs;
        const char* style;
    };

    const Case cases[] = {
        { "phrase", -20.0, "Natural" },     { "speech-f3", -26.0, "Natural" }, { "sung-f4", -14.0, "Bright" },
        { "sibilant-m7", -20.0, "Crunch" }, { "speech-us", -14.0, "Radio" },   { "pink", -18.0, "Natural" },
        { "pink", -18.0, "Gritty" },
    };

    const juce::StringArray styles (QeltaTest::styleNames, QeltaTest::numStyles);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.item) + " at " + juce::String (c.lufs) + " LUFS, " + c.style);
        const auto input = material (c.item, c.lufs);
        ASSERT_GT (input.getNumSamples(), blockSize);

        product.restart();
        product.resetToDefaults();
        product.set ("Style", styles.indexOf (c.style));

        const auto working = play (input);
        EXPECT_LT (Readings::deepest (working.compressor), -2.0) << "the compressor hardly works: the case shows nothing";
        EXPECT_LT (working.largestGap(), 1.0) << "the meter reads " << Readings::deepest (working.meter) << " dB at its deepest, the compressor "
                                              << Readings::deepest (working.compressor) << " dB";

        // Played afresh: what the compressor still releases from the passage before is not
        // what Compress at 0 % does.
        product.set ("Compress", 0.0);
        product.restart();
        const auto resting = play (input);
        EXPECT_GT (Readings::deepest (resting.meter), -0.5) << "with Compress at 0 %";

        std::printf ("reduction meter, %s at %.0f LUFS, %s: deepest %.1f dB (compressor %.1f dB), largest gap %.2f dB; "
                     "Compress 0 %%: deepest %.1f dB\n",
                     c.item, c.lufs, c.style, Readings::deepest (working.meter), Readings::deepest (working.compressor), working.largestGap(),
                     Readings::deepest (resting.meter));
    }
}
