// The whole built-in rack renders, to the bit, what it rendered before its modules' inner
// loops were made cheaper: the sung phrase and a second of silence after it (tails end)
// through the plug-in processor, offline, in its default state and with every Space,
// Style-independent effect and button on, in blocks of 128 and in blocks of uneven sizes.
// Each case is compared with a committed render: every 499th sample of each channel, the
// sum, the energy, and a hash of the bit patterns of all samples. The message loop is
// never run, so nothing posted to it can change the render: it depends on nothing but
// the code.
//
// To write the committed render again from the present code (only when a change of the
// sound is intended):
//   QELTA_WRITE_RACK_GOLDEN=<file> ./qelta-tests --gtest_filter='BuiltInRenderGolden*'

#include "shell/TheDrovaneProcessor.h"
#include "support/RackMacroStates.h"
#include "support/RenderGoldenFile.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int maximumBlock = 128;
constexpr int sampleStride = 499;

struct GoldenCase
{
    const char* name;
    bool everythingOn;
    bool unevenBlocks;
};

const GoldenCase cases[] {
    { "default-128", false, false },
    { "default-uneven", false, true },
    { "everything-on-128", true, false },
};

std::vector<double> render (const GoldenCase& c)
{
    Quorvex::TheDrovaneProcessor processor;
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, maximumBlock);

    if (c.everythingOn)
        EXPECT_EQ (QeltaTest::applyRackMacroState (processor, QeltaTest::RackMacroState::everythingOn), juce::String());

    processor.prepareToPlay (sampleRate, maximumBlock);

    const auto phrase = QeltaTest::makeSungPhrase (sampleRate, 2.4, -20.0);
    const auto total = phrase.getNumSamples() + (int) sampleRate;
    juce::AudioBuffer<float> output (2, total);
    output.clear();

    for (int c2 = 0; c2 < 2; ++c2)
        output.copyFrom (c2, 0, phrase, juce::jmin (c2, phrase.getNumChannels() - 1), 0, phrase.getNumSamples());

    constexpr int unevenSizes[] { 128, 61, 128, 7, 100, 128, 1, 64 };
    juce::AudioBuffer<float> block (juce::jmax (2, processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()),
                                    maximumBlock);
    juce::MidiBuffer midi;
    int index = 0;

    for (int position = 0; position < total;)
    {
        const auto n = juce::jmin (c.unevenBlocks ? unevenSizes[index++ % 8] : maximumBlock, total - position);
        block.setSize (block.getNumChannels(), n, false, false, true);
        block.clear();

        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, output, ch, position, n);

        midi.clear();
        processor.processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, position, block, ch, 0, n);

        position += n;
    }

    processor.releaseResources();

    std::vector<double> values;

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* samples = output.getReadPointer (ch);
        double sum = 0.0, energy = 0.0;

        for (int i = 0; i < total; ++i)
        {
            if (i % sampleStride == 0)
                values.push_back (samples[i]);

            sum += samples[i];
            energy += (double) samples[i] * samples[i];
        }

        values.push_back (sum);
        values.push_back (energy);
        QeltaTest::appendBitHash (values, samples, (size_t) total);
    }

    return values;
}

std::string goldenPath()
{
    return std::string (QELTA_SOURCE_DIR) + "/tests/shell/BuiltInRenderGolden.txt";
}

TEST (BuiltInRenderGolden, TheRackRendersExactlyAsTheCommittedRender)
{
    if (QeltaTest::writeRenderGoldensIfAsked ("QELTA_WRITE_RACK_GOLDEN",
                                              "case, then per channel every 499th sample, the sum, the energy and the hash",
                                              cases, render))
        GTEST_SKIP() << "wrote the committed render";

    const auto goldens = QeltaTest::readRenderGoldens (goldenPath());
    ASSERT_EQ (goldens.size(), std::size (cases)) << goldenPath();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto found = goldens.find (c.name);
        ASSERT_NE (found, goldens.end());
        QeltaTest::expectSameRender (render (c), found->second);
    }
}
}
