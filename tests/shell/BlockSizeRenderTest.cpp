// A bounce sounds as the session played: the product rendered offline at the block sizes
// hosts use gives the same samples as at 512, once the first quarter of a second (where
// start-up ramps and fades run block by block) has passed.

#include "shell/TheDrovaneProcessor.h"
#include "support/MessageLoop.h"
#include "support/RackMacroStates.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace
{
using Quorvex::TheDrovaneProcessor;

constexpr double sampleRate = 48000.0;
constexpr double seconds = 2.0;
constexpr int settleSamples = (int) (0.25 * sampleRate);

/** Macro names and normalised values: a list's item i of n is i / (n - 1). */
using Settings = std::vector<std::pair<const char*, float>>;

juce::AudioBuffer<float> bounce (const Settings& settings, int blockSize)
{
    // The voice comes in after half a second: what each effect does while it starts up
    // runs on silence.
    static const auto phrase = QeltaTest::makeSungPhraseAfterSilence (sampleRate, seconds, -18.0, 0.5);

    TheDrovaneProcessor processor;

    for (const auto& [name, value] : settings)
        EXPECT_TRUE (QeltaTest::setMacro (processor, name, value)) << name;

    QeltaTest::pumpMessages (1);
    processor.setNonRealtime (true);
    processor.prepareToPlay (sampleRate, blockSize);
    QeltaTest::pumpMessages (1);

    juce::AudioBuffer<float> output (phrase);
    juce::MidiBuffer midi;

    for (int position = 0; position < output.getNumSamples(); position += blockSize)
    {
        const auto n = juce::jmin (blockSize, output.getNumSamples() - position);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, position, n);
        processor.processBlock (block, midi);
        midi.clear();
    }

    processor.releaseResources();
    return output;
}

TEST (BlockSizeRender, EffectRowsSoundTheSameAtTheBlockSizesHostsUse)
{
    struct Case { const char* what; Settings settings; };

    const Case cases[] {
        { "the dry voice",            { { "Space", 0.0f } } },
        { "the hall",                 { { "Space", 1.0f / 7.0f } } },
        { "the plate alone",          { { "Space", 0.0f }, { "Dry", 0.0f }, { "Plate", 1.0f } } },
        { "the throw alone",          { { "Space", 0.0f }, { "Dry", 0.0f }, { "Throw", 1.0f } } },
        { "the slap and the echo",    { { "Space", 2.0f / 7.0f } } },
        { "the doubles",              { { "Space", 4.0f / 7.0f } } },
        { "the modulation effects",   { { "Space", 0.0f }, { "Chorus", 1.0f }, { "Flanger", 1.0f }, { "Phaser", 1.0f }, { "Octave", 1.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto reference = bounce (c.settings, 512);
        ASSERT_GT (reference.getRMSLevel (0, settleSamples, reference.getNumSamples() - settleSamples), 1.0e-3f);

        for (const auto blockSize : { 64, 256, 1024, 4096 })
        {
            const auto other = bounce (c.settings, blockSize);
            double largest = 0.0, differenceEnergy = 0.0, energy = 1.0e-30;
            int first = -1;

            for (int channel = 0; channel < 2; ++channel)
            {
                for (int i = settleSamples; i < reference.getNumSamples(); ++i)
                {
                    const auto r = (double) reference.getSample (channel, i);
                    const auto d = (double) other.getSample (channel, i) - r;
                    energy += r * r;
                    differenceEnergy += d * d;

                    if (d != 0.0)
                    {
                        largest = juce::jmax (largest, std::abs (d));
                        first = first < 0 ? i : juce::jmin (first, i);
                    }
                }
            }

            EXPECT_EQ (largest, 0.0) << "blocks of " << blockSize << " differ from blocks of 512 by up to " << largest
                                     << " from " << first / sampleRate << " s on, "
                                     << 10.0 * std::log10 (differenceEnergy / energy + 1.0e-30) << " dB relative";
        }
    }
}

} // namespace
