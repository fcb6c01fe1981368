// The bypass cross-fade mixes its dry and processed signals with gains of its own: held to
// the bit against juce::dsp::DryWetMixer (linear rule, no wet latency), which it replaced,
// through ramps started, reversed and restarted mid-block, resets, every rate and block
// length, one and two channels.

#include "module-host/CrossfadeGains.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using Quorvex::FxRack::CrossfadeGains;

struct Case
{
    const char* name;
    double sampleRate;
    int maxBlock;
    int numChannels;
};

const Case cases[] {
    { "44.1 kHz, blocks up to 64, stereo", 44100.0, 64, 2 },
    { "48 kHz, blocks up to 512, stereo", 48000.0, 512, 2 },
    { "96 kHz, blocks up to 100, mono", 96000.0, 100, 1 },
    { "8 kHz, blocks up to 7, stereo", 8000.0, 7, 2 },
};

bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof (double)) == 0;
}
}

TEST (CrossfadeGains, MixesAsJucesDryWetMixerDoesToTheBit)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        juce::dsp::DryWetMixer<double> reference;
        reference.prepare ({ c.sampleRate, (juce::uint32) c.maxBlock, (juce::uint32) c.numChannels });
        CrossfadeGains gains;
        gains.prepare (c.sampleRate);

        juce::Random random (42);
        juce::AudioBuffer<double> wetA (c.numChannels, c.maxBlock), wetB (c.numChannels, c.maxBlock);
        juce::AudioBuffer<double> dryA (c.numChannels, c.maxBlock), dryB (c.numChannels, c.maxBlock);
        int differing = 0;

        for (int block = 0; block < 3000; ++block)
        {
            // Targets move at random moments, often before a ramp has ended; now and then
            // both settle at once.
            if (random.nextInt (9) == 0)
            {
                const auto proportion = random.nextBool() ? (double) random.nextInt (2) : random.nextDouble();
                reference.setWetMixProportion (proportion);
                gains.setWetProportion (proportion);
            }

            if (random.nextInt (97) == 0)
            {
                reference.reset();
                gains.reset();
            }

            const auto length = 1 + random.nextInt (c.maxBlock);

            for (int ch = 0; ch < c.numChannels; ++ch)
                for (int i = 0; i < length; ++i)
                {
                    const auto wet = random.nextDouble() * 2.0 - 1.0, dry = random.nextDouble() * 2.0 - 1.0;
                    wetA.setSample (ch, i, wet);
                    wetB.setSample (ch, i, wet);
                    dryA.setSample (ch, i, dry);
                    dryB.setSample (ch, i, dry);
                }

            reference.pushDrySamples (juce::dsp::AudioBlock<double> (dryA).getSubBlock (0, (size_t) length));
            reference.mixWetSamples (juce::dsp::AudioBlock<double> (wetA).getSubBlock (0, (size_t) length));
            gains.mix (wetB.getArrayOfWritePointers(), dryB.getArrayOfWritePointers(), c.numChannels, 0, length);

            for (int ch = 0; ch < c.numChannels; ++ch)
                for (int i = 0; i < length; ++i)
                    if (! sameBits (wetA.getSample (ch, i), wetB.getSample (ch, i)))
                        ++differing;
        }

        EXPECT_EQ (differing, 0);
    }
}

TEST (CrossfadeGains, AMixOverARangeLeavesTheRestAlone)
{
    // A block mixed in two ranges (a warm-up that ends inside it) equals one mixed whole,
    // and nothing outside a range is touched.
    CrossfadeGains whole, split;

    for (auto* gains : { &whole, &split })
    {
        gains->prepare (48000.0);
        gains->setWetProportion (0.0);
    }

    juce::AudioBuffer<double> wetWhole (2, 256), dryWhole (2, 256), wetSplit (2, 256), drySplit (2, 256);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
        {
            wetWhole.setSample (ch, i, 0.25 + i * 0.001);
            wetSplit.setSample (ch, i, 0.25 + i * 0.001);
            dryWhole.setSample (ch, i, -0.5 + i * 0.002);
            drySplit.setSample (ch, i, -0.5 + i * 0.002);
        }

    whole.mix (wetWhole.getArrayOfWritePointers(), dryWhole.getArrayOfWritePointers(), 2, 0, 256);
    split.mix (wetSplit.getArrayOfWritePointers(), drySplit.getArrayOfWritePointers(), 2, 0, 100);
    EXPECT_EQ (wetSplit.getSample (1, 100), 0.25 + 100 * 0.001) << "past the range";
    split.mix (wetSplit.getArrayOfWritePointers(), drySplit.getArrayOfWritePointers(), 2, 100, 156);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE (sameBits (wetWhole.getSample (ch, i), wetSplit.getSample (ch, i))) << ch << " " << i;
}
