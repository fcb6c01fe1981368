// What a bounce must not depend on. A fresh instance of the product, prepared offline and
// rendered on a host thread of its own, plays the same samples whether the message loop ran
// between prepare and the first block, between blocks, or not at all; and a NaN or an
// infinity in the host's input is played as a zero.

#include "shell/TheDrovaneProcessor.h"

#include "support/MessageLoopIdle.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <limits>
#include <functional>
#include <mutex>
#include <thread>

namespace
{
using Quorvex::TheDrovaneProcessor;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int numBlocks = 120;

/** The host's audio thread: one thread that runs one job at a time while the message thread
    waits for it. */
class HostThread
{
public:
    HostThread() : thread ([this] { loop(); }) {}

    ~HostThread()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            quit = true;
        }

        wake.notify_all();
        thread.join();
    }

    void run (const std::function<void()>& work)
    {
        std::unique_lock<std::mutex> lock (mutex);
        job = &work;
        wake.notify_all();
        finished.wait (lock, [this] { return job == nullptr; });
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock (mutex);

        for (;;)
        {
            wake.wait (lock, [this] { return job != nullptr || quit; });

            if (quit)
                return;

            (*job)();
            job = nullptr;
            finished.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable wake, finished;
    const std::function<void()>* job = nullptr;
    bool quit = false;
    std::thread thread;
};

/** When the message loop runs while a fresh instance is prepared and rendered. */
enum class MessageLoop
{
    never,              // not between prepare and the last block
    afterPrepare,       // until idle, once, between prepare and the first block
    betweenBlocks       // until idle, after prepare and after every block
};

const char* nameOf (MessageLoop when)
{
    switch (when)
    {
        case MessageLoop::never:         return "never";
        case MessageLoop::afterPrepare:  return "after prepare";
        case MessageLoop::betweenBlocks: return "between blocks";
    }

    return "?";
}

const juce::AudioBuffer<float>& input()
{
    static const auto phrase = QeltaTest::makeSungPhrase (sampleRate, (double) (numBlocks * blockSize) / sampleRate + 0.1, -18.0);
    return phrase;
}

/** How a fresh instance is rendered. */
struct Render
{
    MessageLoop when = MessageLoop::never;
    bool offline = true;
    bool doublePrecision = false;
    double sampleAtStart = 0.0;     // put in place of the input's tenth sample, on both channels
};

/** A fresh instance, made on the message thread as hosts do, prepared there and rendered
    block by block on a thread of its own. */
juce::AudioBuffer<float> renderFreshInstance (const Render& render)
{
    QeltaTest::runMessagesUntilIdle();

    auto processor = std::make_unique<TheDrovaneProcessor>();
    HostThread audio;

    processor->setNonRealtime (render.offline);
    processor->prepareToPlay (sampleRate, blockSize);

    if (render.when != MessageLoop::never)
        QeltaTest::runMessagesUntilIdle();

    juce::AudioBuffer<float> output (2, numBlocks * blockSize);
    juce::AudioBuffer<double> block (2, blockSize);
    juce::AudioBuffer<float> floatBlock (2, blockSize);
    juce::MidiBuffer midi;

    for (int b = 0; b < numBlocks; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (c, i, b == 0 && i == 10 ? render.sampleAtStart : (double) input().getSample (c, b * blockSize + i));

        if (render.doublePrecision)
        {
            audio.run ([&] { processor->processBlock (block, midi); });
            floatBlock.makeCopyOf (block, true);
        }
        else
        {
            floatBlock.makeCopyOf (block, true);
            audio.run ([&] { processor->processBlock (floatBlock, midi); });
        }

        midi.clear();

        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, b * blockSize, floatBlock, c, 0, blockSize);

        if (render.when == MessageLoop::betweenBlocks)
            QeltaTest::runMessagesUntilIdle();
    }

    processor->releaseResources();
    processor.reset();
    QeltaTest::runMessagesUntilIdle();
    return output;
}

::testing::AssertionResult sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return ::testing::AssertionFailure() << "first difference in channel " << c << ", sample " << i
                                                     << " (block " << i / blockSize << "): " << a.getSample (c, i)
                                                     << " vs " << b.getSample (c, i);

    return ::testing::AssertionSuccess();
}

//==============================================================================
TEST (OfflineRender, AFreshInstanceRendersTheSameWhetherOrNotTheMessageLoopRuns)
{
    const auto reference = renderFreshInstance ({});

    // It is the product's sound from the first block on, not silence.
    ASSERT_GT (reference.getRMSLevel (0, 0, blockSize * 8), 1.0e-3f);
    ASSERT_GT (reference.getRMSLevel (0, reference.getNumSamples() - blockSize * 8, blockSize * 8), 1.0e-3f);

    for (auto when : { MessageLoop::afterPrepare, MessageLoop::betweenBlocks })
        EXPECT_TRUE (sameSamples (renderFreshInstance ({ when }), reference)) << "message loop " << nameOf (when);
}

/** A NaN or an infinity from the host (a fault upstream) is one silent sample: the rack
    plays on exactly as if the sample had been zero, in either precision, instead of
    carrying it in its filters and going quiet. */
TEST (OfflineRender, ANonFiniteInputSampleIsPlayedAsSilence)
{
    const auto reference = renderFreshInstance ({});
    ASSERT_GT (reference.getRMSLevel (0, reference.getNumSamples() - blockSize * 8, blockSize * 8), 1.0e-3f);

    const double faults[] { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity() };

    for (const bool doublePrecision : { false, true })
    {
        for (const auto fault : faults)
        {
            Render render;
            render.doublePrecision = doublePrecision;
            render.sampleAtStart = fault;

            EXPECT_TRUE (sameSamples (renderFreshInstance (render), reference))
                << fault << (doublePrecision ? " in double precision" : " in single precision");
        }
    }
}

} // namespace
