#include "shell/TheDrovaneProcessor.h"

#include "rack/Processor.h"
#include "support/MessageLoop.h"
#include "support/RackMacroStates.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <thread>
#include <vector>

// The product as a host plays it: sound from the first block after a preparation on a host
// thread, the tail it reports, and its bypass. One processor serves every test (building
// the built-in rack takes seconds); each test prepares it afresh and puts back what it
// changes.

namespace
{
using Quorvex::TheDrovaneProcessor;
using QeltaTest::RealtimeGuard;

constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr double pi = 3.14159265358979323846;

/** A steady sine, block by block, with phase kept across blocks. */
struct Tone
{
    double frequency = 440.0, level = 0.25;
    long long position = 0;

    void fill (juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto value = (float) (level * std::sin (2.0 * pi * frequency * (double) position++ / rate));

            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.setSample (c, i, value);
        }
    }

    /** The largest step between neighbouring samples of the tone. */
    double maximumStep() const { return level * 2.0 * std::sin (pi * frequency / rate); }
};

/** What came out of a run of blocks, left channel, one sample after the other. */
struct Recording
{
    std::vector<float> samples;

    void append (const juce::AudioBuffer<float>& block)
    {
        samples.insert (samples.end(), block.getReadPointer (0), block.getReadPointer (0) + block.getNumSamples());
    }

    double maximumStep (size_t from = 1) const
    {
        double step = 0.0;

        for (auto i = juce::jmax ((size_t) 1, from); i < samples.size(); ++i)
            step = juce::jmax (step, (double) std::abs (samples[i] - samples[i - 1]));

        return step;
    }

    /** The peak over a stretch, in samples. */
    double peak (size_t from, size_t length) const
    {
        double result = 0.0;

        for (auto i = from; i < juce::jmin (samples.size(), from + length); ++i)
            result = juce::jmax (result, (double) std::abs (samples[i]));

        return result;
    }
};

class Playback : public ::testing::Test
{
protected:
    static void SetUpTestSuite()  { processor = std::make_unique<TheDrovaneProcessor>(); }
    static void TearDownTestSuite() { processor.reset(); }

    /** Prepares for real-time playback the way a host does it: on a thread of its own,
        while the message thread is busy elsewhere (here: waiting for that thread). */
    static void prepareOnAHostThread()
    {
        processor->setNonRealtime (false);
        std::thread host ([] { processor->prepareToPlay (rate, blockSize); });
        host.join();
    }

    /** Plays blocks of the tone (or of silence) and records them. */
    static Recording play (Tone* tone, int numBlocks, std::function<void (int)> beforeBlock = {})
    {
        Recording recording;
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (int b = 0; b < numBlocks; ++b)
        {
            if (beforeBlock)
                beforeBlock (b);

            block.clear();

            if (tone != nullptr)
                tone->fill (block);

            processor->processBlock (block, midi);
            recording.append (block);
        }

        return recording;
    }

    static int blocksFor (double seconds) { return (int) std::ceil (seconds * rate / blockSize); }

    static inline std::unique_ptr<TheDrovaneProcessor> processor;
};

//==============================================================================
TEST_F (Playback, SoundsFromTheFirstBlockAfterAPreparationOnAHostThreadWithoutAStep)
{
    prepareOnAHostThread();
    const auto latency = processor->getLatencySamples();
    ASSERT_GT (latency, 0);

    // The rack waits for its first block, passing its input on: what it will play rings on
    // all the same, and a host asking before that block hears of the whole tail.
    EXPECT_GT (processor->getTailLengthSeconds(), 1.0);

    // No message is handled from here on: the audio thread needs nothing of that thread.
    Tone tone;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    tone.fill (block);

    RealtimeGuard guard;
    processor->processBlock (block, midi);
    guard.disarm();
    EXPECT_TRUE (guard.clean()) << guard.report();

    Recording first;
    first.append (block);

    // The input, late by the reported latency: the sine's first samples at that point.
    for (int i = 0; i < latency; ++i)
        EXPECT_EQ (first.samples[(size_t) i], 0.0f) << i;

    EXPECT_NEAR (first.peak ((size_t) latency, (size_t) (blockSize - latency)), tone.level, 0.01);

    // The processed signal fades in once the modules have warmed up, without a step: no
    // jump between samples beyond what the tone itself has (a little for the fade).
    auto rest = play (&tone, blocksFor (0.5));
    rest.samples.insert (rest.samples.begin(), first.samples.begin(), first.samples.end());

    EXPECT_LE (rest.maximumStep(), tone.maximumStep() * 1.1);

    // From then on it is the rack that plays.
    const auto& mixer = processor->getRack()->getBypassMixer();
    EXPECT_FALSE (mixer.isBypassed());
    EXPECT_FALSE (mixer.isRamping());
    EXPECT_LT (mixer.getWarmUpCount(), 0);
    EXPECT_GT (rest.peak (rest.samples.size() - 4800, 4800), 0.05);
}

//==============================================================================
TEST_F (Playback, ReportsTheTailOfWhatPlaysBeforeAndAfterProcessingStarts)
{
    // The default state plays the hall: a few seconds of tail, also before any preparation.
    {
        TheDrovaneProcessor fresh;
        EXPECT_GT (fresh.getTailLengthSeconds(), 1.0);
        EXPECT_LT (fresh.getTailLengthSeconds(), 10.0);
    }

    processor->prepareToPlay (rate, blockSize);
    const auto prepared = processor->getTailLengthSeconds();
    EXPECT_GT (prepared, 1.0);
    EXPECT_LT (prepared, 10.0);

    Tone tone;
    play (&tone, blocksFor (1.0));
    QeltaTest::pumpMessages (200);
    EXPECT_NEAR (processor->getTailLengthSeconds(), prepared, 1.0e-6);

    // Echoes switched on ring longer; switched off again, the tail is back.
    juce::AudioProcessorParameter* space = nullptr;

    for (auto* parameter : processor->getParameters())
        if (parameter->getName (64) == "Space")
            space = parameter;

    ASSERT_NE (space, nullptr);
    const auto initialSpace = space->getValue();
    const auto playFor = [&] (const juce::String& text, std::function<bool (double)> expected)
    {
        space->setValueNotifyingHost (space->getValueForText (text));
        EXPECT_EQ (space->getCurrentValueAsText(), text);

        return QeltaTest::pumpMessagesUntil ([&]
        {
            play (&tone, 4);
            return expected (processor->getTailLengthSeconds());
        });
    };

    EXPECT_TRUE (playFor ("Verb + Echo", [&] (double tail) { return tail > prepared + 1.0; }));
    EXPECT_TRUE (playFor ("Dry", [&] (double tail) { return tail < 1.0; }));

    space->setValueNotifyingHost (initialSpace);
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { play (&tone, 4); return std::abs (processor->getTailLengthSeconds() - prepared) < 1.0e-6; }));

    // Bypassed, nothing rings on.
    processor->getBypassParameter()->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { play (&tone, 4); return processor->getTailLengthSeconds() == 0.0; }));
    processor->getBypassParameter()->setValueNotifyingHost (0.0f);
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { play (&tone, 4); return processor->getTailLengthSeconds() == prepared; }));
}

TEST_F (Playback, ReportsAsLongATailAtEveryRate)
{
    // The tail follows the hall, whose lengths are the same in time at every rate: the rack
    // reports the same tail at each, and rings as long.
    processor->prepareToPlay (44100.0, blockSize);
    const auto atReferenceRate = processor->getTailLengthSeconds();
    EXPECT_GT (atReferenceRate, 1.0);

    for (const auto sampleRate : { 22050.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        processor->prepareToPlay (sampleRate, blockSize);
        EXPECT_NEAR (processor->getTailLengthSeconds(), atReferenceRate, 1.0e-3 * atReferenceRate) << sampleRate;
    }

    processor->prepareToPlay (rate, blockSize);
}

TEST_F (Playback, TheBypassedSignalIsAsLateAsTheReportedLatency)
{
    processor->prepareToPlay (rate, blockSize);
    const auto latency = processor->getLatencySamples();
    ASSERT_GT (latency, 0);
    ASSERT_LT (latency, blockSize);

    auto* bypass = processor->getBypassParameter();
    bypass->setValueNotifyingHost (1.0f);
    play (nullptr, blocksFor (0.5));

    // An impulse in the middle of a block comes out `latency` samples later, whole.
    const auto at = blockSize / 2;

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    Recording out;

    for (int b = 0; b < 2; ++b)
    {
        block.clear();

        if (b == 0)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, at, 1.0f);

        processor->processBlock (block, midi);
        out.append (block);
    }

    for (size_t i = 0; i < out.samples.size(); ++i)
        EXPECT_NEAR (out.samples[i], i == (size_t) (at + latency) ? 1.0f : 0.0f, 1.0e-6) << i;

    bypass->setValueNotifyingHost (0.0f);
}

/** The drive styles oversample their distortion, which delays them a little: the rack
    aligns every style with the latest, so the latency it reports at the preparation is the
    one it keeps, whichever style is on then and whichever comes on later (a style not on
    when the host prepares is prepared only when first heard). On an instance of its own:
    the styles it goes through leave their levels in the compressor and the match. */
TEST (PlaybackStyles, TheLatencyReportedAtThePreparationHoldsForEveryStyle)
{
    TheDrovaneProcessor processor;
    processor.setNonRealtime (false);
    const auto styleValue = [] (int item) { return ((float) item + 0.25f) / 7.0f; };

    for (const auto first : { 0, 6 })
    {
        SCOPED_TRACE (first);
        ASSERT_TRUE (QeltaTest::setMacro (processor, "Style", styleValue (first)));
        std::thread host ([&] { processor.prepareToPlay (rate, blockSize); });
        host.join();
        const auto latency = processor.getLatencySamples();
        Tone tone;
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (int item = 0; item < 8; ++item)
        {
            ASSERT_TRUE (QeltaTest::setMacro (processor, "Style", styleValue (item)));

            for (int b = 0; b < (int) (0.3 * rate / blockSize); ++b)
            {
                tone.fill (block);
                processor.processBlock (block, midi);

                if (b % 8 == 0)
                    QeltaTest::pumpMessages (1);
            }

            EXPECT_EQ (processor.getLatencySamples(), latency) << "style " << item;
        }
    }

    processor.releaseResources();
}

/** The switch is judged against the two tones either side of its fade, and the dip looked
    for within it: the processed level goes on moving for a good while after the fade (its
    dynamics adapt), by how much depending on what the shared processor played before,
    and that motion is not the fade's. The processed tone comes out turned against the
    bypassed one (the chain's low cuts alone turn 440 Hz by about 40 degrees), so a fade
    between the two dips by itself (by 5 %, 0.5 dB, here): the switch must dip no deeper
    than that fade does. */
TEST_F (Playback, SwitchingTheBypassOnAToneDipsNoDeeperThanTheFade)
{
    processor->prepareToPlay (rate, blockSize);
    auto* bypass = processor->getBypassParameter();
    const auto& mixer = processor->getRack()->getBypassMixer();

    for (const auto target : { 1.0f, 0.0f })
    {
        SCOPED_TRACE (target);

        Tone tone;
        play (&tone, blocksFor (1.0));

        // The fade is over where the first block begins that the mixer, having warmed up
        // or ramped since the switch, starts doing neither.
        const auto switchBlock = blocksFor (0.2);
        auto fading = false;
        auto fadeOverBlock = -1;
        const auto recording = play (&tone, blocksFor (0.6), [&] (int b)
        {
            if (b == switchBlock)
                bypass->setValueNotifyingHost (target);

            if (b <= switchBlock || fadeOverBlock >= 0)
                return;

            if (mixer.isRamping() || mixer.getWarmUpCount() >= 0)
                fading = true;
            else if (fading)
                fadeOverBlock = b;
        });

        ASSERT_GT (fadeOverBlock, switchBlock);

        // The level, as the peak over each period of the tone.
        const auto switchAt = (size_t) switchBlock * blockSize;
        const auto fadeOverAt = (size_t) fadeOverBlock * blockSize;
        const auto period = (size_t) std::ceil (rate / tone.frequency);
        ASSERT_LE (fadeOverAt + 8 * period, recording.samples.size());

        auto lowest = std::numeric_limits<double>::max();

        for (auto start = switchAt - 4 * period; start < fadeOverAt + 4 * period; start += period / 4)
            lowest = juce::jmin (lowest, recording.peak (start, period));

        // The tone either side of the fade as a phasor (a Hann-windowed projection on it over
        // 20 periods), and the deepest a linear fade between the two goes.
        const auto window = 20 * period;
        ASSERT_LE (fadeOverAt + window, recording.samples.size());
        ASSERT_GE (switchAt, window);

        const auto phasor = [&] (size_t from)
        {
            std::complex<double> sum;
            double weights = 0.0;

            for (size_t i = 0; i < window; ++i)
            {
                const auto w = 0.5 - 0.5 * std::cos (2.0 * pi * (double) i / (double) window);
                sum += w * (double) recording.samples[from + i] * std::polar (1.0, -2.0 * pi * tone.frequency * (double) (from + i) / rate);
                weights += w;
            }

            return 2.0 * sum / weights;
        };

        const auto before = phasor (switchAt - window), after = phasor (fadeOverAt);
        auto deepest = std::numeric_limits<double>::max();

        for (int k = 0; k <= 200; ++k)
            deepest = juce::jmin (deepest, std::abs ((1.0 - k / 200.0) * before + (k / 200.0) * after));

        EXPECT_GE (lowest, deepest * 0.98) << "levels " << std::abs (before) << " and " << std::abs (after);
    }
}

} // namespace
