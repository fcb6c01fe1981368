// The product prepared again after playing renders what a new instance renders. A host
// prepares again at every change of rate or block size, some hosts at every stop, and a
// bounce after playing must equal the bounce of a fresh project: no tail, echo, LFO phase,
// smoother, oversampling filter or random generator may carry the first run into it.
//
// Each case sets the same macros on a new instance and on one that has played noise in
// real time (at the case's first rate and block size) and been released; both then render
// the same input offline, noise, silence (where tails and echoes show), then noise.

#include "shell/TheDrovaneProcessor.h"
#include "macros/MacroParameter.h"
#include "support/GappedNoise.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Quorvex::TheDrovaneProcessor;

constexpr double rate = 48000.0;
constexpr int blockSize = 256;

struct Case
{
    const char* name;
    std::vector<std::pair<const char*, const char*>> macros;   // name, value as text
    double firstRate;
    int firstBlockSize;
};

const std::vector<std::pair<const char*, const char*>> everyEffectButTheEchoes
{
    { "Space", "Double + Verb" }, { "Shimmer", "60 %" }, { "Plate", "On" }, { "Throw", "On" }, { "Chorus", "On" },
    { "Flanger", "On" }, { "Phaser", "On" }, { "Octave", "On" }, { "Room Control", "On" }, { "Tighten", "On" },
    { "Smooth", "On" }, { "Style", "Crunch" }
};

const std::vector<std::pair<const char*, const char*>> everyEffect
{
    { "Space", "Verb + Echo + Double" }, { "Shimmer", "60 %" }, { "Plate", "On" }, { "Throw", "On" }, { "Chorus", "On" },
    { "Flanger", "On" }, { "Phaser", "On" }, { "Octave", "On" }, { "Room Control", "On" }, { "Tighten", "On" },
    { "Smooth", "On" }, { "Style", "Crunch" }
};

const Case cases[]
{
    { "the Echo space",                               { { "Space", "Echo" } },  rate,    blockSize },
    { "the Echo space, rate changed",                 { { "Space", "Echo" } },  44100.0, 512 },
    { "every effect",                                 everyEffect,              rate,    blockSize },
    { "the default Verb space",                       {},                       rate,    blockSize },
    { "every effect but the echoes",                  everyEffectButTheEchoes,  rate,    blockSize },
    { "every effect but the echoes, rate changed",    everyEffectButTheEchoes,  44100.0, 512 },
    { "every effect but the echoes, block changed",   everyEffectButTheEchoes,  rate,    1024 },
};

void setMacros (TheDrovaneProcessor& processor, const Case& c)
{
    for (const auto& [name, text] : c.macros)
    {
        juce::AudioProcessorParameter* macro = nullptr;

        for (auto* parameter : processor.getParameters())
            if (parameter->getName (64) == name)
                macro = parameter;

        ASSERT_NE (macro, nullptr) << name;
        macro->setValueNotifyingHost (macro->getValueForText (text));
        EXPECT_TRUE (macro->getCurrentValueAsText().startsWith (juce::String (text).upToFirstOccurrenceOf (" %", false, false)))
            << name << ": " << macro->getCurrentValueAsText();
    }

    QeltaTest::pumpMessages (1);
}

/** Noise in three parts of 0.4 s, the middle one silent, stereo, from a fixed seed. */
juce::AudioBuffer<float> makeProbe (uint32_t seed, int numSamples, bool withSilence)
{
    return QeltaTest::makeGappedNoise<float> (seed, numSamples, withSilence);
}

juce::AudioBuffer<float> play (TheDrovaneProcessor& processor, const juce::AudioBuffer<float>& input, int maximumBlock)
{
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;

    for (int position = 0; position < output.getNumSamples(); position += maximumBlock)
    {
        const auto n = juce::jmin (maximumBlock, output.getNumSamples() - position);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, position, n);
        processor.processBlock (block, midi);
    }

    return output;
}

/** The offline render every instance of a case is compared on. */
juce::AudioBuffer<float> bounce (TheDrovaneProcessor& processor)
{
    processor.setNonRealtime (true);
    processor.prepareToPlay (rate, blockSize);
    QeltaTest::pumpMessages (1);
    return play (processor, makeProbe (12345u, (int) (rate * 1.2), true), blockSize);
}

std::string firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double largest = 0.0, energy = 0.0;
    int first = -1;

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const auto difference = (double) a.getSample (c, i) - (double) b.getSample (c, i);

            if (difference != 0.0 && (first < 0 || i < first))
                first = i;

            largest = juce::jmax (largest, std::abs (difference));
            energy += (double) a.getSample (c, i) * a.getSample (c, i);
        }

    if (first < 0)
        return {};

    return "differs from sample " + std::to_string (first) + ", by up to "
         + std::to_string (juce::Decibels::gainToDecibels (largest)) + " dBFS (the render's RMS "
         + std::to_string (juce::Decibels::gainToDecibels (std::sqrt (energy / (2.0 * a.getNumSamples())))) + " dBFS)";
}

TEST (ProductPreparedAgain, BouncesLikeANewInstanceAfterPlayingAndBeingReleased)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        TheDrovaneProcessor fresh;
        setMacros (fresh, c);
        const auto expected = bounce (fresh);

        TheDrovaneProcessor played;
        setMacros (played, c);
        played.setNonRealtime (false);
        played.prepareToPlay (c.firstRate, c.firstBlockSize);
        QeltaTest::pumpMessages (1);
        play (played, makeProbe (777u, (int) (c.firstRate * 3.0), false), c.firstBlockSize);
        QeltaTest::pumpMessages (1);
        played.releaseResources();

        const auto actual = bounce (played);
        EXPECT_EQ (firstDifference (expected, actual), "");
    }
}

} // namespace
