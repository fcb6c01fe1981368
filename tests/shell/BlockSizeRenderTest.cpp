// A bounce sounds as the session played: the product rendered offline at the block sizes
// hosts use, with the transport a host hands over, gives the same samples as at 512, from
// the first sample to the end of the tail. The effect rows at an ordinary level; then loud
// input at each rate a host may run, with every effect on and the output ceiling at work,
// at odd block sizes and with blocks whose length changes from one to the next.

#include "shell/TheDrovaneProcessor.h"
#include "support/AudioMeasures.h"
#include "support/GappedNoise.h"
#include "support/HostTransport.h"
#include "support/MessageLoop.h"
#include "support/RackMacroStates.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Quorvex::TheDrovaneProcessor;

/** Macro names and normalised values: a list's item i of n is i / (n - 1). */
using Settings = std::vector<std::pair<const char*, float>>;

/** How a host hands the audio over: the block size it prepares, and the lengths of the
    blocks it then plays, in turn and over again. */
struct Blocks
{
    int prepared;
    std::vector<int> lengths;

    static Blocks of (int size) { return { size, { size } }; }
};

/** A macro set to a normalised value from a sample on. */
struct Change
{
    double seconds;
    const char* macro;
    float value;
};

/** The render of the input in the host's blocks; the changes land on their samples: a block
    that reaches past a change ends there, as a host that automates sample-accurately cuts it. */
juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, double sampleRate, const Blocks& blocks,
                                 const std::function<void (TheDrovaneProcessor&)>& setUp,
                                 const std::vector<Change>& changes = {})
{
    TheDrovaneProcessor processor;
    setUp (processor);

    QeltaTest::pumpMessages (1);
    // The tempo-locked modulations follow the transport a host hands over with every block.
    QeltaTest::HostTransport transport (sampleRate);
    processor.setPlayHead (&transport);
    processor.setNonRealtime (true);
    processor.prepareToPlay (sampleRate, blocks.prepared);
    QeltaTest::pumpMessages (1);

    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    auto next = changes.begin();
    const auto sampleOf = [sampleRate] (const Change& c) { return (int) std::lround (c.seconds * sampleRate); };

    for (int position = 0, k = 0; position < output.getNumSamples(); ++k)
    {
        for (; next != changes.end() && sampleOf (*next) <= position; ++next)
            EXPECT_TRUE (QeltaTest::setMacro (processor, next->macro, next->value)) << next->macro;

        auto n = juce::jmin (blocks.lengths[(size_t) k % blocks.lengths.size()], output.getNumSamples() - position);

        if (next != changes.end())
            n = juce::jmin (n, sampleOf (*next) - position);

        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, position, n);
        processor.processBlock (block, midi);
        midi.clear();
        position += n;
        transport.advance (n);
    }

    processor.releaseResources();
    processor.setPlayHead (nullptr);
    return output;
}

void setMacros (TheDrovaneProcessor& processor, const Settings& settings)
{
    for (const auto& [name, value] : settings)
        EXPECT_TRUE (QeltaTest::setMacro (processor, name, value)) << name;
}

//==============================================================================
TEST (BlockSizeRender, EffectRowsSoundTheSameAtTheBlockSizesHostsUse)
{
    constexpr double sampleRate = 48000.0;
    constexpr double seconds = 2.0;

    // The voice comes in after half a second: what each effect does while it starts up
    // runs on silence.
    const auto phrase = QeltaTest::makeSungPhraseAfterSilence (sampleRate, seconds, -18.0, 0.5);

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
        const auto bounce = [&] (int blockSize) {
            return render (phrase, sampleRate, Blocks::of (blockSize), [&c] (auto& p) { setMacros (p, c.settings); });
        };

        const auto reference = bounce (512);
        ASSERT_GT (reference.getRMSLevel (0, 0, reference.getNumSamples()), 1.0e-3f);

        for (const auto blockSize : { 64, 256, 1024, 4096 })
        {
            const auto d = QeltaTest::Measure::difference (reference, bounce (blockSize));
            EXPECT_EQ (d.largest, 0.0) << "blocks of " << blockSize << " differ from blocks of 512 by up to " << d.largest
                                       << " from " << d.first / sampleRate << " s on, " << d.relativeDb << " dB relative";
        }
    }
}

//==============================================================================
/*  A change that lands on a sample plays the same at every block size, as a bounce without
    changes does: every list, switch and knob, each changed and changed back while the voice
    plays. A switch turned off stays off long enough for its row (or its module) to fade out,
    run on empty and come to rest before it is switched on again: it starts again from where
    it stopped, and where it stops never depends on the blocks. */
TEST (BlockSizeRender, AChangeOnItsSamplePlaysTheSameAtEveryBlockSize)
{
    constexpr double sampleRate = 44100.0;
    const auto phrase = QeltaTest::makeSungPhraseAfterSilence (sampleRate, 2.2, -18.0, 0.2);

    const auto item = [] (int i, int n) { return (float) i / (float) (n - 1); };
    const auto onOffOn = [] (const char* macro) {
        return std::vector<Change> { { 0.45, macro, 1.0f }, { 0.9, macro, 0.0f }, { 1.5, macro, 1.0f } };
    };

    struct Case
    {
        const char* what;
        Settings settings;
        std::vector<Change> changes;
    };

    const Case cases[] {
        // Lists.
        { "Style", { { "Space", 0.0f } }, { { 0.5, "Style", item (1, 8) }, { 0.9, "Style", item (6, 8) }, { 1.5, "Style", item (1, 8) } } },
        { "Space", {}, { { 0.5, "Space", item (7, 8) }, { 0.9, "Space", 0.0f }, { 1.5, "Space", item (3, 8) } } },
        { "Echo Time", { { "Space", item (2, 8) } }, { { 0.5, "Echo Time", item (0, 6) }, { 1.1, "Echo Time", item (5, 6) } } },
        // Switches: effect rows, modules of the chain, the dry lead.
        { "Plate", { { "Space", 0.0f } }, onOffOn ("Plate") },
        { "Throw", { { "Space", 0.0f } }, onOffOn ("Throw") },
        { "Chorus", { { "Space", 0.0f } }, onOffOn ("Chorus") },
        { "Flanger", { { "Space", 0.0f } }, onOffOn ("Flanger") },
        { "Phaser", { { "Space", 0.0f } }, onOffOn ("Phaser") },
        { "Octave", { { "Space", 0.0f } }, onOffOn ("Octave") },
        { "Room Control", {}, onOffOn ("Room Control") },
        { "Mono In", {}, onOffOn ("Mono In") },
        { "Tighten", {}, onOffOn ("Tighten") },
        { "Smooth", {}, onOffOn ("Smooth") },
        { "Dry", { { "Space", item (3, 8) } }, { { 0.5, "Dry", 0.0f }, { 1.0, "Dry", 1.0f } } },
        // Knobs, some of which switch rows at their ends (Shimmer at 0, the effect levels).
        { "Volume", {}, { { 0.5, "Volume", 0.9f }, { 1.1, "Volume", 0.2f } } },
        { "Reverb", {}, { { 0.5, "Reverb", 0.0f }, { 1.1, "Reverb", 0.8f } } },
        { "Echo", { { "Space", item (3, 8) } }, { { 0.5, "Echo", 0.0f }, { 1.1, "Echo", 0.9f } } },
        { "Double", { { "Space", item (4, 8) } }, { { 0.5, "Double", 0.0f }, { 1.1, "Double", 1.0f } } },
        { "Shimmer", {}, { { 0.5, "Shimmer", 0.7f }, { 0.9, "Shimmer", 0.0f }, { 1.5, "Shimmer", 0.4f } } },
        { "Low Cut", {}, { { 0.5, "Low Cut", 0.9f }, { 1.1, "Low Cut", 0.1f } } },
        { "Body", {}, { { 0.5, "Body", 1.0f }, { 1.1, "Body", 0.0f } } },
        { "Air", {}, { { 0.5, "Air", 1.0f }, { 1.1, "Air", 0.0f } } },
        { "De-ess", {}, { { 0.5, "De-ess", 1.0f }, { 1.1, "De-ess", 0.0f } } },
        { "Compress", {}, { { 0.5, "Compress", 1.0f }, { 1.1, "Compress", 0.0f } } },
        { "Character", {}, { { 0.5, "Character", 1.0f }, { 1.1, "Character", 0.0f } } },
        { "Width", {}, { { 0.5, "Width", 1.0f }, { 1.1, "Width", 0.0f } } },
        { "Pan", {}, { { 0.5, "Pan", 0.0f }, { 1.1, "Pan", 1.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto bounce = [&] (int blockSize) {
            return render (phrase, sampleRate, Blocks::of (blockSize), [&c] (auto& p) { setMacros (p, c.settings); },
                           c.changes);
        };
        const auto reference = bounce (1024);
        ASSERT_GT (reference.getRMSLevel (0, 0, reference.getNumSamples()), 1.0e-3f);

        const auto d = QeltaTest::Measure::difference (reference, bounce (32));
        EXPECT_EQ (d.largest, 0.0) << "blocks of 32 differ from blocks of 1024 by up to " << d.largest << " from "
                                   << d.first / sampleRate << " s on, " << d.relativeDb << " dB relative";
    }
}

//==============================================================================
/** A rate, and the style that plays at it. */
struct LoudCase
{
    double sampleRate;
    const char* style;
    float styleValue; // item i of the eight at i / 7
    bool voiceToo = true; // the voice besides the noise (at 192 kHz the noise alone keeps the test short)
};

void PrintTo (const LoudCase& c, std::ostream* out) { *out << c.sampleRate << " Hz, " << c.style; }

class LoudBlockSizeRender : public ::testing::TestWithParam<LoudCase>
{
};

/** The input followed by the seconds of silence in which the effects ring out. */
juce::AudioBuffer<float> withTail (const juce::AudioBuffer<float>& input, double sampleRate, double tailSeconds)
{
    juce::AudioBuffer<float> result (input.getNumChannels(), input.getNumSamples() + (int) (tailSeconds * sampleRate));
    result.clear();

    for (int channel = 0; channel < input.getNumChannels(); ++channel)
        result.copyFrom (channel, 0, input, channel, 0, input.getNumSamples());

    return result;
}

/** The sung phrase, louder than any mix would give it: its peak at -0.5 dBFS, its first
    syllable on the first sample; then half a second of its tail. */
juce::AudioBuffer<float> loudVoice (double sampleRate)
{
    auto voice = QeltaTest::makeSungPhrase (sampleRate, 2.0, -14.0);
    voice.applyGain (juce::Decibels::decibelsToGain (-0.5f) / voice.getMagnitude (0, voice.getNumSamples()));
    return withTail (voice, sampleRate, 0.5);
}

/** Noise near full scale (peaks at -0.8 dBFS, its RMS 5 dB under that), far denser than a
    voice, with a third of a second of digital silence between two stretches of it; then a
    half a second of its tail. */
juce::AudioBuffer<float> loudNoise (double sampleRate)
{
    auto noise = QeltaTest::makeGappedNoise<float> (64u, (int) (1.0 * sampleRate), true);
    noise.applyGain (juce::Decibels::decibelsToGain (-0.8f) / noise.getMagnitude (0, noise.getNumSamples()));
    return withTail (noise, sampleRate, 0.5);
}

TEST_P (LoudBlockSizeRender, EveryEffectOnAndTheCeilingAtWorkSoundTheSameFromTheFirstSample)
{
    const auto& c = GetParam();
    const auto rate = c.sampleRate;
    const auto ceiling = juce::Decibels::decibelsToGain (-0.3);

    // Every effect on, the chosen style, and Volume at +12 dB, so that the ceiling limits.
    const auto setUp = [&c] (TheDrovaneProcessor& processor) {
        EXPECT_EQ (QeltaTest::applyRackMacroState (processor, QeltaTest::RackMacroState::everythingOn), juce::String());
        setMacros (processor, { { "Style", c.styleValue }, { "Volume", 36.0f / 48.0f } });
    };

    const Blocks others[] {
        Blocks::of (33),
        Blocks::of (1000),
        Blocks::of (4096),
        { 1024, { 700, 3, 1024, 64, 1, 333, 1000, 17 } }, // a host whose blocks vary
    };

    const struct
    {
        const char* what;
        juce::AudioBuffer<float> input;
    } signals[] { { "noise near full scale", loudNoise (rate) },
                  { "a voice peaking at -0.5 dBFS", c.voiceToo ? loudVoice (rate) : juce::AudioBuffer<float>() } };

    for (const auto& signal : signals)
    {
        if (signal.input.getNumSamples() == 0)
            continue;

        SCOPED_TRACE (signal.what);
        const auto reference = render (signal.input, rate, Blocks::of (512), setUp);

        // Loud enough that the ceiling holds it, and held there.
        const auto peak = (double) juce::jmax (reference.getMagnitude (0, 0, reference.getNumSamples()),
                                               reference.getMagnitude (1, 0, reference.getNumSamples()));
        EXPECT_GT (peak, juce::Decibels::decibelsToGain (-1.0));
        EXPECT_LE (peak, ceiling * (1.0 + 1.0e-6));

        for (const auto& blocks : others)
        {
            const auto d = QeltaTest::Measure::difference (reference, render (signal.input, rate, blocks, setUp));
            EXPECT_EQ (d.largest, 0.0) << "prepared for " << blocks.prepared << " and played in blocks of " << blocks.lengths[0]
                                       << (blocks.lengths.size() > 1 ? " and others" : "") << ", the render differs from blocks of 512 by up to "
                                       << d.largest << " from " << d.first / rate << " s on, " << d.relativeDb << " dB relative";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, LoudBlockSizeRender,
                          ::testing::Values (LoudCase { 22050.0, "Radio", 1.0f }, LoudCase { 44100.0, "Natural", 0.0f },
                                             LoudCase { 48000.0, "Crunch", 6.0f / 7.0f }, LoudCase { 88200.0, "Gritty", 5.0f / 7.0f },
                                             LoudCase { 96000.0, "Warm", 1.0f / 7.0f }, LoudCase { 192000.0, "Tape", 2.0f / 7.0f, false }),
                          [] (const auto& info) { return std::string (info.param.style) + std::to_string ((int) info.param.sampleRate); });

} // namespace
