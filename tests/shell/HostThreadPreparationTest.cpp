#include "platform/MessageThreadGuard.h"
#include "rack/Processor.h"
#include "shell/TheDrovaneProcessor.h"

#include "support/MessageLoop.h"
#include "support/MessageLoopIdle.h"
#include "support/RackMacroStates.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

// A JUCE plug-in on Linux has a message thread of its own (the LV2 client's always, a VST3's
// until its host lends it a run loop), and its host makes, prepares, restores and deletes the
// processor on a thread of its own meanwhile. JUCE's LV2 client prepares the processor inside
// the host's instantiate, right after making it. What the construction left for the message
// thread (a row's latency to align, the sidechain sources to list) once ran while the
// preparation rebuilt the same rows: both threads inserting a row's latency compensation at
// once crashed the host. A restore on the host's thread was posted to the message thread, so
// the blocks a host rendered right after it could still play the state before.
//
// The tests below keep the message thread busy in a call of their own, which lets it go only
// once the host's thread has finished or waits to hold the message thread off: whatever the
// host's thread does without holding it off then overlaps that call, deterministically.

namespace
{
using Quorvex::TheDrovaneProcessor;
using Quorvex::Platform::MessageThreadGuard;

constexpr int safetyBoundMs = 600000; // only against a hang: no outcome depends on it

/** Waits, spinning, until the condition holds or the bound passes; the condition's last answer. */
template <typename Condition>
bool spinUntil (Condition&& condition)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) safetyBoundMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return condition();

        std::this_thread::yield();
    }

    return true;
}

/** A call posted to the message thread that keeps it busy until the host's thread is done or
    waits to hold the message thread off, and notes whether host work ran meanwhile. */
class BusyMessageThread
{
public:
    /** Posts the call; the host's thread starts its work once isRunning() says so. */
    void post (std::function<bool()> hostWorkSeenToRun)
    {
        seen = std::move (hostWorkSeenToRun);
        juce::MessageManager::callAsync ([this] { occupy(); });
    }

    /** Host thread: waits until the message thread is in the call. */
    bool waitUntilRunning() const
    {
        return spinUntil ([this] { return running.load(); });
    }

    std::atomic<bool> hostDone { false };
    std::atomic<bool> ended { false };
    bool hostWorkRanMeanwhile = false; // read once ended
    bool gaveUp = false;

private:
    void occupy()
    {
        running = true;
        const auto released = spinUntil ([this] {
            hostWorkRanMeanwhile = hostWorkRanMeanwhile || seen();
            return hostDone.load() || MessageThreadGuard::getNumThreadsWaiting() > 0;
        });

        hostWorkRanMeanwhile = hostWorkRanMeanwhile || seen();
        gaveUp = ! released;
        ended = true;
    }

    std::function<bool()> seen;
    std::atomic<bool> running { false };
};

std::unique_ptr<TheDrovaneProcessor> makeAs (juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto processor = std::make_unique<TheDrovaneProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

/** Runs the host's work on a thread of its own while this (the message) thread turns. */
bool runOnHostThread (const std::function<void()>& work)
{
    const auto finished = QeltaTest::runOnHostThread (work, safetyBoundMs);
    QeltaTest::runMessagesUntilIdle();
    return finished;
}

/** A deterministic stereo signal: two sines and a little noise. */
juce::AudioBuffer<float> makeInput (int numSamples, double sampleRate)
{
    juce::AudioBuffer<float> input (2, numSamples);
    juce::Random random (1234);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = (double) i / sampleRate;
        input.setSample (0, i, (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)) + 0.02f * (random.nextFloat() - 0.5f));
        input.setSample (1, i, (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t)) + 0.02f * (random.nextFloat() - 0.5f));
    }

    return input;
}

/** Renders samples [start, end) of the buffer in place, block by block. */
void renderPart (TheDrovaneProcessor& processor, juce::AudioBuffer<float>& buffer, int start, int end, int blockSize)
{
    juce::MidiBuffer midi;

    for (; start < end; start += blockSize)
    {
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, juce::jmin (blockSize, end - start));
        processor.processBlock (block, midi);
    }
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = juce::jmax (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));

    return largest;
}

juce::MemoryBlock stateAwayFromDefaults()
{
    TheDrovaneProcessor source;
    auto& parameters = source.getParameters();

    for (int i = 0; i < parameters.size(); ++i)
        parameters[i]->setValueNotifyingHost ((float) ((i * 53) % 97) / 96.0f);

    // The rows' own settings too, which the rack's part of the state carries.
    auto* rack = source.getRack();

    for (int r = 0; r < rack->getNumRows(); ++r)
        if (auto* row = rack->getRow (r))
            for (int n = 0; n < row->getNumNodes(); ++n)
                if (auto* node = row->getNodeProcessor (n))
                    for (auto* parameter : node->getParameters())
                        parameter->setValueNotifyingHost ((float) (((r + 3) * (n + 5) * 37 + parameter->getParameterIndex() * 11) % 89) / 88.0f);

    QeltaTest::runMessagesUntilIdle();
    juce::MemoryBlock chunk;
    source.getStateInformation (chunk);
    return chunk;
}
} // namespace

/** The host's thread makes instances and prepares each at once, the second while the first
    still lives, as JUCE's LV2 client does in instantiate (and a VST3 host may, before it lends
    the plug-in a run loop): no message-thread work may run while a preparation rebuilds the rows. */
TEST (HostThreadPreparation, NoMessageThreadWorkOverlapsAPreparationOnAHostThread)
{
    struct Preparation
    {
        double sampleRate;
        int blockSize;
    };

    std::vector<std::unique_ptr<TheDrovaneProcessor>> instances;

    for (const auto type : { juce::AudioProcessor::wrapperType_LV2, juce::AudioProcessor::wrapperType_VST3 })
    for (const auto preparation : { Preparation { 44100.0, 1024 }, Preparation { 48000.0, 512 }, Preparation { 96000.0, 64 } })
    {
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (type));
        SCOPED_TRACE (preparation.sampleRate);

        std::unique_ptr<TheDrovaneProcessor> made;
        ASSERT_TRUE (runOnHostThread ([&] { made = makeAs (type); }));

        // What the construction posted waits on the message thread behind the busy call.
        auto* processor = made.get();
        std::atomic<bool> prepared { false };
        BusyMessageThread busy;
        busy.post ([&] { return processor->insidePrepareToPlay.load() || prepared.load(); });

        std::thread host ([&] {
            if (! busy.waitUntilRunning())
                return;

            processor->prepareToPlay (preparation.sampleRate, preparation.blockSize);
            prepared = true;
            busy.hostDone = true;
        });

        const auto finished = QeltaTest::pumpMessagesUntil ([&] { return prepared.load() && busy.ended.load(); }, safetyBoundMs);
        host.join();
        QeltaTest::runMessagesUntilIdle();

        ASSERT_TRUE (finished && ! busy.gaveUp);
        EXPECT_FALSE (busy.hostWorkRanMeanwhile) << "the message thread ran while a host thread prepared the rack";
        EXPECT_EQ (processor->getLatencySamples(), processor->getRack()->getLatencySamples());

        instances.push_back (std::move (made));
    }

    ASSERT_TRUE (runOnHostThread ([&] { instances.clear(); }));
}

/** A host reads the plug-in's latency the moment its preparation returns (JUCE's VST3
    hosting asks it before the preparation and learns it again only through a notice that
    passes both message threads; a host under load that waited a while for that notice and
    got none read 0). The plug-in reports the latency it renders with at once, whatever its
    message thread does meanwhile: turning slowly under load, or (a VST3's, which is the
    host's once it lends the plug-in a run loop) not turning at all while the host's thread
    prepares, which then goes on without holding it off. */
TEST (HostThreadPreparation, TheLatencyIsKnownTheMomentAPreparationReturns)
{
    /** Keeps the message thread busy: every turn it takes sleeps. */
    struct SlowMessageThread final : juce::Timer
    {
        void timerCallback() override { juce::Thread::sleep (20); }
    };

    enum class MessageThread { slow, stopped };

    struct Case
    {
        juce::AudioProcessor::WrapperType type;
        double sampleRate;
        bool everythingOn;
        MessageThread messageThread;
    };

    const Case cases[] { { juce::AudioProcessor::wrapperType_VST3, 96000.0, true, MessageThread::slow },
                         { juce::AudioProcessor::wrapperType_VST3, 96000.0, true, MessageThread::stopped },
                         { juce::AudioProcessor::wrapperType_LV2, 96000.0, true, MessageThread::slow },
                         { juce::AudioProcessor::wrapperType_VST3, 44100.0, false, MessageThread::stopped },
                         { juce::AudioProcessor::wrapperType_LV2, 44100.0, false, MessageThread::slow } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (c.type));
        SCOPED_TRACE (c.sampleRate);
        SCOPED_TRACE (c.messageThread == MessageThread::slow ? "a slow message thread" : "a message thread that does not turn");

        std::unique_ptr<TheDrovaneProcessor> processor;
        ASSERT_TRUE (runOnHostThread ([&] { processor = makeAs (c.type); }));

        if (c.everythingOn)
            EXPECT_EQ (QeltaTest::applyRackMacroState (*processor, QeltaTest::RackMacroState::everythingOn), juce::String());

        processor->setNonRealtime (true);
        QeltaTest::runMessagesUntilIdle();
        ASSERT_EQ (processor->getLatencySamples(), 0) << "no latency before the first preparation";

        int atOnce = -1;
        const auto prepare = [&] {
            processor->prepareToPlay (c.sampleRate, 512);
            atOnce = processor->getLatencySamples();
        };

        if (c.messageThread == MessageThread::slow)
        {
            SlowMessageThread slow;
            slow.startTimer (1);
            ASSERT_TRUE (QeltaTest::runOnHostThread (prepare, safetyBoundMs));
            slow.stopTimer();
        }
        else
        {
            std::thread (prepare).join();
        }

        QeltaTest::runMessagesUntilIdle();
        EXPECT_GT (atOnce, 0);
        EXPECT_EQ (atOnce, processor->getLatencySamples()) << "the latency moved after the preparation had returned";
        EXPECT_EQ (atOnce, processor->getRack()->getLatencySamples());

        ASSERT_TRUE (runOnHostThread ([&] { processor.reset(); }));
    }
}

/** A host restores a project on its own thread and renders offline at once: the blocks after
    the restore play the restored state, from the first on, and nothing the message thread runs
    later changes them. */
TEST (HostThreadPreparation, ARestoreOnAHostThreadPlaysFromTheFirstBlock)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int half = 4 * blockSize;
    const auto chunk = stateAwayFromDefaults();
    const auto input = makeInput (2 * half, sampleRate);

    const auto prepareAndRestore = [&] (TheDrovaneProcessor& processor, bool restore) {
        processor.setNonRealtime (true);
        processor.prepareToPlay (sampleRate, blockSize);

        if (restore)
            processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    };

    // On the message thread the restore has always been applied at once.
    auto reference = makeAs (juce::AudioProcessor::wrapperType_LV2);
    auto untouched = makeAs (juce::AudioProcessor::wrapperType_LV2);
    auto expected = input, unrestored = input;
    prepareAndRestore (*reference, true);
    renderPart (*reference, expected, 0, 2 * half, blockSize);
    prepareAndRestore (*untouched, false);
    renderPart (*untouched, unrestored, 0, 2 * half, blockSize);
    ASSERT_GT (largestDifference (expected, unrestored), 0.01f) << "the state should change the sound";

    // The host's thread renders the first half while the message thread is busy, the second
    // once the message thread has run what it found posted.
    auto restored = makeAs (juce::AudioProcessor::wrapperType_LV2);
    std::atomic<bool> firstHalfDone { false }, settled { false }, rendered { false };
    BusyMessageThread busy;
    busy.post ([] { return false; });

    auto output = input;
    std::thread host ([&] {
        if (! busy.waitUntilRunning())
            return;

        prepareAndRestore (*restored, true);
        renderPart (*restored, output, 0, half, blockSize);
        firstHalfDone = true;
        busy.hostDone = true;

        if (! spinUntil ([&] { return settled.load(); }))
            return;

        renderPart (*restored, output, half, 2 * half, blockSize);
        rendered = true;
    });

    const auto firstHalf = QeltaTest::pumpMessagesUntil ([&] { return firstHalfDone.load() && busy.ended.load(); }, safetyBoundMs);
    QeltaTest::runMessagesUntilIdle();
    settled = true;
    const auto secondHalf = QeltaTest::pumpMessagesUntil ([&] { return rendered.load(); }, safetyBoundMs);
    host.join();
    QeltaTest::runMessagesUntilIdle();

    ASSERT_TRUE (firstHalf && secondHalf && ! busy.gaveUp);
    EXPECT_EQ (restored->getLatencySamples(), reference->getLatencySamples());

    struct Part
    {
        const char* name;
        int start;
    };

    for (const auto part : { Part { "the blocks right after the restore", 0 }, Part { "the blocks once the message thread ran", half } })
    {
        SCOPED_TRACE (part.name);
        float largest = 0.0f;

        for (int c = 0; c < 2; ++c)
            for (int i = part.start; i < part.start + half; ++i)
                largest = juce::jmax (largest, std::abs (output.getSample (c, i) - expected.getSample (c, i)));

        EXPECT_LE (largest, 1.0e-6f) << "the restored instance played another sound than the reference";
    }
}
