#include "module-host/oversampling/OversamplingSwitcher.h"
#include "module-host/oversampling/OversamplingParameters.h"

#include "support/MessageLoop.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;
constexpr int crossfadeSamples = 960;   // 20 ms at 48 kHz
constexpr double input = 0.5;

/** Shared with the processors, which may outlive their switcher in a posted release. */
struct Counters
{
    std::atomic<int> live { 0 }, destroyedOffMessageThread { 0 };
};

/** An oversampled path whose inner processing scales by a fixed gain; it claims the
    module latency it is given (at the base rate). */
struct GainProcessor final : KT::OversamplingProcessor
{
    GainProcessor (int exponentToUse, double gainToUse, int latencyToUse, std::shared_ptr<Counters> countersToUse)
        : KT::OversamplingProcessor (2, exponentToUse), gain (gainToUse), moduleLatency (latencyToUse),
          counters (std::move (countersToUse))
    {
        ++counters->live;
    }

    ~GainProcessor() override
    {
        --counters->live;

        if (! juce::MessageManager::existsAndIsCurrentThread())
            ++counters->destroyedOffMessageThread;
    }

    void prepare (int blockSizeToUse, double rate) override   { preparedBlockSize = blockSizeToUse; preparedRate = rate; }

    void processOversampled (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) override
    {
        buffer.applyGain (gain);
    }

    int getModuleLatency (int) override                        { return moduleLatency; }

    int refreshParametersAndLatency (bool) override
    {
        ++refreshCount;
        latencySamples = moduleLatency + getOversamplingLatency();
        return latencySamples;
    }

    void parameterChanged (int, float) override {}
    void afterPrepare (bool flag) override                     { afterPrepareFlag = flag; }
    void latencyChanged() override {}

    const double gain;
    const int moduleLatency;
    int preparedBlockSize = 0;
    double preparedRate = 0.0;
    bool afterPrepareFlag = false;
    std::atomic<int> refreshCount { 0 };
    std::shared_ptr<Counters> counters;
};

/** A thread object that is never started: what the updater passes when it polls. */
struct PollThread final : juce::Thread
{
    PollThread() : juce::Thread ("test poll") {}
    void run() override {}
};

/** A switcher whose processors scale by `nextGain`. With `joinUpdater` false it is served
    by the test alone: poll() does what the updater thread does every 10 ms. */
struct TestSwitcher final : KT::OversamplingSwitcher
{
    TestSwitcher (KT::OversamplingParameter& factor, bool joinUpdater)
        : KT::OversamplingSwitcher (2, factor)
    {
        if (joinUpdater)
            attachToUpdates();
        else
            startListening();
    }

    ~TestSwitcher() override { detachFromUpdates(); }

    ProcessorPtr createProcessor (int exponent, int type, int, double) override
    {
        ++created;
        lastExponent = exponent;
        lastFilterType = type;
        ProcessorPtr processor = new GainProcessor (exponent, nextGain.load(), nextLatency.load(), counters);

        // A build on another thread can be held here, its processor made, while the test
        // goes on.
        if (duringBuildElsewhere != nullptr && std::this_thread::get_id() != ownerThread)
            duringBuildElsewhere();

        return processor;
    }

    bool isNonRealtime() const override        { return nonRealtime.load(); }
    bool canSwapImmediately() const override   { return idle.load(); }
    void processorCreated (KT::OversamplingProcessor&) override { ++createdHooks; }

    void latencyChanged() override
    {
        ++latencyNotifications;
        latencyOnMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    }

    void poll()
    {
        if (takeRebuildRequest())
            rebuildProcessor (&pollThread);

        serviceFromUpdaterThread (pollThread);
    }

    GainProcessor* current() const { return dynamic_cast<GainProcessor*> (getCurrentProcessor().get()); }

    PollThread pollThread;
    const std::thread::id ownerThread = std::this_thread::get_id();
    std::function<void()> duringBuildElsewhere; // set before such a build starts
    std::atomic<bool> nonRealtime { false }, idle { false };
    std::atomic<double> nextGain { 1.0 };
    std::atomic<int> nextLatency { 0 };
    std::atomic<int> created { 0 }, createdHooks { 0 }, lastExponent { -1 }, lastFilterType { -1 };
    std::atomic<int> latencyNotifications { 0 };
    std::shared_ptr<Counters> counters = std::make_shared<Counters>();
    std::atomic<bool> latencyOnMessageThread { false };
};

struct SwitcherFixture : ::testing::Test
{
    void SetUp() override
    {
        // Leftovers of earlier tests (posted releases) go first.
        QeltaTest::pumpMessages (5);
    }

    /** Processes a block of the constant input and returns it. */
    juce::AudioBuffer<double> run (TestSwitcher& s, int numSamples = blockSize)
    {
        juce::AudioBuffer<double> block (2, numSamples);

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), input, numSamples);

        s.processBlock (block, midi);
        return block;
    }

    void setExponent (int exponent)
    {
        factor.setValueNotifyingHost (factor.convertTo0to1 ((float) exponent));
    }

    KT::OversamplingParameter factor { juce::Array<int> { 1, 2, 3, 4 } };
    juce::MidiBuffer midi;
};

//==============================================================================
TEST_F (SwitcherFixture, NothingIsBuiltOrHeardBeforePreparation)
{
    TestSwitcher s (factor, false);

    setExponent (2);
    s.poll();
    EXPECT_EQ (s.created.load(), 0);

    const auto block = run (s);
    EXPECT_EQ (block.getMagnitude (0, blockSize), 0.0) << "no processor: silence";

    s.prepare (sampleRate, blockSize);
    EXPECT_EQ (s.created.load(), 1);
    EXPECT_EQ (s.lastExponent.load(), 2);
    EXPECT_EQ (s.lastFilterType.load(), 1) << "the polyphase IIR filter by default";
    EXPECT_EQ (s.createdHooks.load(), 1);

    // Prepared at the oversampled size and rate, its stages for the base block size.
    // A real-time owner hears it from its next block, and knows its latency before.
    const auto handedOver = s.getCurrentProcessor();
    ASSERT_NE (handedOver, nullptr) << "current when the preparation ends";
    EXPECT_FALSE (s.hasPendingProcessor());

    run (s);
    auto* current = s.current();
    ASSERT_EQ (current, handedOver.get());
    EXPECT_EQ (current->preparedBlockSize, 4 * blockSize);
    EXPECT_EQ (current->preparedRate, 4 * sampleRate);
    EXPECT_EQ (current->oversampledBlockSize, 4 * blockSize);
    EXPECT_EQ (current->maximumBlockSize, blockSize);
    EXPECT_TRUE (current->afterPrepareFlag);
    EXPECT_EQ (current->oversampling->getOversamplingFactor(), 4u);
}

TEST_F (SwitcherFixture, ABuildThatAPreparationOverlapsHandsNothingOver)
{
    // The updater thread has taken a factor change and is building for it when the host
    // prepares. What it builds is for the rate and size before the preparation: it must
    // neither wait in the pending slot (the first block would install it unfaded, with
    // its own latency) nor become current, for the preparation has made the processor to
    // hear. At 1x a processor's output is its gain exactly.
    struct Case
    {
        const char* name;
        bool idleOwner;
        double newRate;
        int newBlockSize;
    };

    const Case cases[] {
        { "a playing owner, same rate and size", false, sampleRate, blockSize },
        { "a playing owner, 96 kHz and blocks of 64", false, 96000.0, 64 },
        { "an idle owner, which swaps as soon as a build is done", true, sampleRate, blockSize },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setExponent (0);
        TestSwitcher s (factor, false);
        setExponent (1);
        s.prepare (sampleRate, blockSize);
        run (s);

        // The change the updater serves: its processor scales by 3 and claims 40 samples.
        s.nextGain = 3.0;
        s.nextLatency = 40;
        setExponent (0);
        ASSERT_TRUE (s.isRebuildRequested());
        s.idle = c.idleOwner;

        std::promise<void> built, released;
        auto builtFuture = built.get_future();
        auto releasedFuture = released.get_future().share();
        s.duringBuildElsewhere = [&built, releasedFuture] {
            built.set_value();
            releasedFuture.wait();
        };

        std::thread updater ([&s] { s.poll(); });
        builtFuture.wait();

        // The preparation's own processor scales by 5 and claims nothing.
        s.nextGain = 5.0;
        s.nextLatency = 0;
        s.prepare (c.newRate, c.newBlockSize);
        const auto prepared = s.getCurrentProcessor();
        ASSERT_NE (prepared, nullptr);

        released.set_value();
        updater.join();
        s.duringBuildElsewhere = nullptr;

        EXPECT_EQ (s.created.load(), 3) << "one build each: first preparation, updater, second preparation";
        EXPECT_FALSE (s.hasPendingProcessor());
        EXPECT_EQ (s.getCurrentProcessor(), prepared);
        EXPECT_EQ (s.getCurrentLatencySamples(), 0);

        for (int b = 0; b < 4; ++b)
        {
            if (b == 2)
                s.poll(); // nothing is left for the updater to hand over either

            const auto block = run (s, c.newBlockSize);
            EXPECT_EQ (block.getSample (0, 0), 5.0 * input) << "block " << b;
            EXPECT_EQ (block.getSample (1, c.newBlockSize - 1), 5.0 * input) << "block " << b;
            EXPECT_FALSE (s.isSwitching()) << "block " << b;
        }

        EXPECT_EQ (s.getCurrentProcessor(), prepared);
        EXPECT_EQ (s.current()->preparedRate, c.newRate);
        EXPECT_EQ (s.current()->maximumBlockSize, c.newBlockSize);
    }
}

TEST_F (SwitcherFixture, TheFirstBlockAfterPreparationInstallsWithoutWarmUpOrFade)
{
    TestSwitcher s (factor, false);
    s.nextGain = 3.0;
    s.nextLatency = 500;
    s.prepare (sampleRate, blockSize);

    const auto block = run (s);
    EXPECT_DOUBLE_EQ (block.getSample (0, 0), 3.0 * input);
    EXPECT_DOUBLE_EQ (block.getSample (1, blockSize - 1), 3.0 * input);
    EXPECT_FALSE (s.isSwitching());
}

TEST_F (SwitcherFixture, ANewFilterFadesInOverTwentyMillisecondsWhateverTheBlockSize)
{
    for (const auto size : { 128, 100, 1024 })
    {
        TestSwitcher s (factor, false);
        s.prepare (sampleRate, size);
        run (s, size);

        s.nextGain = 2.0;
        s.setFilterType (0);
        EXPECT_TRUE (s.isRebuildRequested());
        s.poll();
        ASSERT_TRUE (s.hasPendingProcessor());

        // Old gain 1, new gain 2: the output is input * (2 - w), w falling by 1/960 a sample.
        int sample = 0;

        for (int b = 0; sample < crossfadeSamples + 2 * size; ++b)
        {
            const auto block = run (s, size);

            for (int i = 0; i < size; ++i, ++sample)
            {
                const auto w = sample < crossfadeSamples ? 1.0 - (double) (sample + 1) / crossfadeSamples : 0.0;
                ASSERT_NEAR (block.getSample (0, i), input * (2.0 - w), 1.0e-12) << "block size " << size << ", sample " << sample;
                ASSERT_NEAR (block.getSample (1, i), input * (2.0 - w), 1.0e-12);
            }

            // The new processor becomes current at the end of the block in which the fade ends.
            const auto fadeEnded = sample >= crossfadeSamples;
            EXPECT_EQ (s.current()->gain, fadeEnded ? 2.0 : 1.0) << "after block " << b << " of " << size;
        }

        EXPECT_FALSE (s.isSwitching());
    }
}

TEST_F (SwitcherFixture, AProcessorStaysUnheardUntilItsLatencyHasPassed)
{
    TestSwitcher s (factor, false);
    s.prepare (sampleRate, blockSize);
    run (s);

    s.nextGain = 2.0;
    s.nextLatency = 300;
    setExponent (1);
    s.poll();

    // 300 samples: three blocks of the old output, then the fade starts.
    for (int b = 0; b < 3; ++b)
    {
        const auto block = run (s);
        EXPECT_DOUBLE_EQ (block.getSample (0, 0), input) << b;
        EXPECT_DOUBLE_EQ (block.getSample (0, blockSize - 1), input) << b;
        EXPECT_TRUE (s.isSwitching());
    }

    const auto fading = run (s);
    EXPECT_NEAR (fading.getSample (0, 0), input * (1.0 + 1.0 / crossfadeSamples), 1.0e-12);
}

TEST_F (SwitcherFixture, ABuildThatFinishesDuringAFadeWaitsUntilTheFadeIsOver)
{
    TestSwitcher s (factor, false);
    s.prepare (sampleRate, blockSize);
    run (s);

    s.nextGain = 2.0;
    s.setFilterType (0);
    s.poll();
    run (s);   // no latency at 1x: the fade towards gain 2 starts at once

    s.nextGain = 4.0;
    s.setFilterType (1);
    s.poll();
    EXPECT_TRUE (s.hasPendingProcessor());

    int blocks = 1;

    while (s.current()->gain != 2.0)
    {
        ASSERT_TRUE (s.hasPendingProcessor()) << "taken only once the running fade has finished";
        run (s);
        ASSERT_LT (++blocks, 20);
    }

    EXPECT_EQ (blocks, 8);   // 960 samples: the fade ends in the eighth block of 128
    run (s);
    EXPECT_FALSE (s.hasPendingProcessor());
}

TEST_F (SwitcherFixture, ChangesWithinOnePollBuildOneProcessorForTheLastValue)
{
    TestSwitcher s (factor, false);
    s.prepare (sampleRate, blockSize);
    run (s);
    ASSERT_EQ (s.created.load(), 1);

    setExponent (1);
    setExponent (3);
    setExponent (2);
    s.setFilterType (0);
    s.poll();
    EXPECT_EQ (s.created.load(), 2);
    EXPECT_EQ (s.lastExponent.load(), 2);
    EXPECT_EQ (s.lastFilterType.load(), 0);

    // Back to the value already requested: nothing to build.
    setExponent (2);
    s.setFilterType (0);
    s.poll();
    EXPECT_EQ (s.created.load(), 2);

    // Back and forth within a poll still builds, for the value already running.
    setExponent (3);
    setExponent (2);
    s.poll();
    EXPECT_EQ (s.created.load(), 3);
    EXPECT_EQ (s.lastExponent.load(), 2);
}

TEST_F (SwitcherFixture, AnIdleOwnerSwapsAtOnceOnTheMessageThreadAndOnlyRequestsElsewhere)
{
    TestSwitcher s (factor, false);
    s.prepare (sampleRate, blockSize);
    run (s);
    ASSERT_EQ (s.latencyNotifications.load(), 0);
    QeltaTest::pumpMessagesUntil ([&] { return s.latencyNotifications.load() > 0; }, 200);
    s.latencyNotifications = 0;

    s.idle = true;
    s.nextGain = 2.0;
    s.nextLatency = 10;
    setExponent (1);

    EXPECT_EQ (s.current()->gain, 2.0) << "swapped at once, on the changing thread";
    EXPECT_FALSE (s.hasPendingProcessor());
    run (s);
    EXPECT_FALSE (s.isSwitching()) << "no warm-up, no fade";

    for (int b = 0; b < 3; ++b)
        run (s);

    EXPECT_NEAR (run (s).getSample (0, blockSize - 1), 2.0 * input, 1.0e-3) << "the new path alone, settled";

    EXPECT_EQ (s.latencyNotifications.load(), 0) << "told asynchronously";
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return s.latencyNotifications.load() == 1; }, 2000));
    EXPECT_TRUE (s.latencyOnMessageThread.load());

    // From any other thread (the audio thread, a host thread) building is left to the updater.
    s.nextGain = 3.0;
    std::thread other ([&] { setExponent (3); });
    other.join();

    EXPECT_EQ (s.current()->gain, 2.0);
    EXPECT_TRUE (s.isRebuildRequested());
    s.poll();
    EXPECT_EQ (s.current()->gain, 3.0) << "the updater swaps at once too while the owner is idle";
}

TEST_F (SwitcherFixture, OfflineEveryChangeSwapsAtOnceAndReportsLatencySynchronously)
{
    TestSwitcher s (factor, false);
    s.nonRealtime = true;
    s.prepare (sampleRate, blockSize);
    EXPECT_NE (s.current(), nullptr) << "prepared offline: current at once";
    EXPECT_EQ (s.latencyNotifications.load(), 1);

    s.nextGain = 2.0;
    s.nextLatency = 64;
    setExponent (1);
    EXPECT_EQ (s.current()->gain, 2.0);
    EXPECT_EQ (s.latencyNotifications.load(), 2);

    // Same latency: nothing to report.
    s.nextGain = 3.0;
    s.setFilterType (0);
    EXPECT_EQ (s.current()->gain, 3.0);
    EXPECT_EQ (s.latencyNotifications.load(), 2);

    // A request still waiting when rendering goes offline is dropped by the updater.
    s.nonRealtime = false;
    s.setFilterType (1);
    s.nonRealtime = true;
    s.poll();
    EXPECT_EQ (s.current()->gain, 3.0);
    EXPECT_FALSE (s.isRebuildRequested());
}

TEST_F (SwitcherFixture, TheAudioThreadLeavesLatencyNewsForTheUpdaterToPost)
{
    TestSwitcher s (factor, false);
    s.prepare (sampleRate, blockSize);
    run (s);
    s.poll();
    QeltaTest::pumpMessagesUntil ([&] { return s.latencyNotifications.load() == 1; }, 2000);
    ASSERT_EQ (s.latencyNotifications.load(), 1);

    s.nextLatency = 0;
    s.nextGain = 2.0;
    s.setFilterType (0);
    s.poll();

    for (int b = 0; b < 9; ++b)
        run (s);

    ASSERT_EQ (s.current()->gain, 2.0);
    QeltaTest::pumpMessages (20);
    EXPECT_EQ (s.latencyNotifications.load(), 1) << "same latency: nothing to tell";

    s.nextLatency = 200;
    s.nextGain = 1.0;
    s.setFilterType (1);
    s.poll();

    for (int b = 0; b < 12; ++b)
        run (s);

    ASSERT_EQ (s.current()->gain, 1.0);
    QeltaTest::pumpMessages (20);
    EXPECT_EQ (s.latencyNotifications.load(), 1) << "not posted from the audio thread";

    s.poll();
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return s.latencyNotifications.load() == 2; }, 2000));
    EXPECT_TRUE (s.latencyOnMessageThread.load());
}

TEST_F (SwitcherFixture, SwitchingOnTheAudioThreadNeitherAllocatesNorLocks)
{
    TestSwitcher s (factor, false);
    s.prepare (sampleRate, blockSize);
    run (s);

    juce::AudioBuffer<double> block (2, blockSize);
    const auto processBlocks = [&] (int count)
    {
        for (int b = 0; b < count; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), input, blockSize);

            s.processBlock (block, midi);
        }
    };

    // Take-over, warm-up, fade, installation; then a swap made elsewhere is refreshed.
    s.nextLatency = 200;
    s.setFilterType (0);
    s.poll();
    QeltaTest::expectRealtimeSafe ([&] { processBlocks (12); }, "warm-up and fade");

    s.idle = true;
    setExponent (2);
    s.idle = false;
    QeltaTest::expectRealtimeSafe ([&] { processBlocks (2); }, "first blocks after an immediate swap");
    EXPECT_EQ (s.current()->refreshCount.load(), 2) << "one refresh when built, one on its first block";

    // Shorter blocks than prepared reuse the storage.
    QeltaTest::expectRealtimeSafe ([&]
    {
        juce::AudioBuffer<double> shorter (block.getArrayOfWritePointers(), 2, 17);
        s.processBlock (shorter, midi);
    }, "a shorter block");
}

TEST_F (SwitcherFixture, WorkBuffersAreHeldOnlyForAnOversampledPathOrAFadeAndMadeBeforeTheAudioThreadNeedsThem)
{
    struct Case
    {
        const char* what;
        int exponent;   // the factor asked for after a preparation at 1x
        bool newFilter; // a new filter type rather than a new factor
        bool idle;      // the owner inaudible: swapped at once, no fade
        bool held;      // the buffers held once the change is heard
    };

    const Case cases[] = {
        { "a new filter at 1x fades", 0, true, false, true },
        { "2x fades in", 1, false, false, true },
        { "2x swapped at once", 1, false, true, true },
        { "a new filter at 1x swapped at once", 0, true, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setExponent (0);
        TestSwitcher s (factor, false);
        s.nextGain = 0.5;
        s.prepare (sampleRate, blockSize);
        run (s);
        run (s);
        ASSERT_EQ (s.current()->exponent, 0);
        EXPECT_FALSE (s.holdsWorkBuffers()) << "settled at 1x";

        s.nextGain = 2.0;
        s.idle = c.idle;

        if (c.newFilter)
            s.setFilterType (0);
        else
            setExponent (c.exponent);

        s.poll();
        s.idle = false;
        EXPECT_EQ (s.holdsWorkBuffers(), c.held) << "before the audio thread takes the new path";

        juce::AudioBuffer<double> block (2, blockSize);
        QeltaTest::expectRealtimeSafe ([&]
        {
            for (int b = 0; b < 12; ++b)
            {
                for (int ch = 0; ch < 2; ++ch)
                    juce::FloatVectorOperations::fill (block.getWritePointer (ch), input, blockSize);

                s.processBlock (block, midi);
            }
        }, c.what);

        EXPECT_EQ (s.current()->gain, 2.0);
        EXPECT_FALSE (s.isSwitching());
        EXPECT_NEAR (block.getSample (0, blockSize - 1), 2.0 * input, 1.0e-3);

        // Prepared again at the factor now heard: only an oversampled path keeps them.
        s.prepare (sampleRate, blockSize);
        run (s);
        EXPECT_EQ (s.holdsWorkBuffers(), c.exponent > 0);
    }

    setExponent (0);
}

TEST_F (SwitcherFixture, AWarmUpOrFadeRefreshesTheIncomingProcessorEveryBlock)
{
    TestSwitcher s (factor, false);
    s.prepare (sampleRate, blockSize);
    run (s);

    s.nextLatency = 256;
    s.setFilterType (0);
    s.poll();
    run (s);   // take-over and first warm-up block

    juce::ReferenceCountedObjectPtr<GainProcessor> incoming;

    for (int b = 0; b < 10 && incoming == nullptr; ++b)
    {
        run (s);

        if (s.current()->moduleLatency == 256)
            incoming = s.current();
    }

    ASSERT_NE (incoming, nullptr);
    // Built (1), two warm-up blocks, eight fade blocks, installed (1).
    EXPECT_EQ (incoming->refreshCount.load(), 1 + 2 + 8 + 1);
}

//==============================================================================
TEST_F (SwitcherFixture, TheSharedUpdaterBuildsRequestsAndReleasesOldProcessorsOnTheMessageThread)
{
    // Switchers of other tests may still be alive in this process: count from here.
    const auto hadUpdater = KT::OversamplingSwitcher::getUpdaterThread() != nullptr;

    {
        auto s = std::make_unique<TestSwitcher> (factor, true);
        auto updater = KT::OversamplingSwitcher::getUpdaterThread();
        ASSERT_NE (updater, nullptr);
        EXPECT_TRUE (updater->isThreadRunning());
        EXPECT_EQ (updater->getThreadName(), juce::String ("OversamplingSwitcherUpdaterThread"));
        const auto switchers = updater->getNumSwitchers();

        KT::OversamplingParameter otherFactor { juce::Array<int> { 1 } };
        {
            TestSwitcher second (otherFactor, true);
            EXPECT_EQ (KT::OversamplingSwitcher::getUpdaterThread(), updater) << "one thread for the process";
            EXPECT_EQ (updater->getNumSwitchers(), switchers + 1);
        }
        EXPECT_EQ (updater->getNumSwitchers(), switchers);

        s->prepare (sampleRate, blockSize);
        run (*s);
        ASSERT_NE (s->current(), nullptr);

        s->nextGain = 2.0;
        setExponent (3);
        ASSERT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return s->hasPendingProcessor(); }, 5000)) << "built within a poll";
        EXPECT_EQ (s->lastExponent.load(), 3);

        for (int b = 0; b < 12; ++b)
            run (*s);

        ASSERT_EQ (s->current()->gain, 2.0);
        EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return s->getNumProcessors() == 1 && s->counters->live.load() == 1; }, 5000))
            << "the old processor is released once nothing uses it";
        EXPECT_EQ (s->counters->destroyedOffMessageThread.load(), 0);

        updater.reset();
    }

    if (! hadUpdater)
        EXPECT_EQ (KT::OversamplingSwitcher::getUpdaterThread(), nullptr) << "the last switcher takes the thread with it";
}

TEST_F (SwitcherFixture, DestroyingASwitcherReleasesEveryProcessor)
{
    auto s = std::make_unique<TestSwitcher> (factor, false);
    const auto counters = s->counters;
    s->prepare (sampleRate, blockSize);
    run (*s);
    s->setFilterType (0);
    s->poll();
    run (*s);
    s->setFilterType (1);
    s->poll();
    EXPECT_EQ (counters->live.load(), 3) << "current, incoming and pending";

    auto kept = s->getCurrentProcessor();
    s.reset();
    EXPECT_EQ (kept->getReferenceCount(), 1) << "only the copy taken before is left";
    EXPECT_EQ (counters->live.load(), 1);
    kept = nullptr;
    EXPECT_EQ (counters->live.load(), 0);
}

//==============================================================================
/** An inner processing with memory (a one-pole per channel, fed by the other channel too)
    that notes where each event reaches it and which memory it works on. */
struct RecursiveProcessor final : KT::OversamplingProcessor
{
    RecursiveProcessor() : KT::OversamplingProcessor (2, 0) {}

    void prepare (int, double) override {}

    void processOversampled (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override
    {
        lastData = buffer.getReadPointer (0);

        for (const auto event : midi)
            eventTimes.add (offset + event.samplePosition);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto left = buffer.getSample (0, i), right = buffer.getSample (1, i);
            stateL = 0.9 * stateL + 0.1 * left - 0.05 * right;
            stateR = 0.8 * stateR + 0.2 * right + 0.03 * left;
            buffer.setSample (0, i, stateL);
            buffer.setSample (1, i, stateR);
        }

        offset += buffer.getNumSamples();
    }

    int getModuleLatency (int) override             { return 0; }
    int refreshParametersAndLatency (bool) override { return 0; }
    void parameterChanged (int, float) override {}
    void afterPrepare (bool) override {}
    void latencyChanged() override {}

    double stateL = 0.0, stateR = 0.0;
    int offset = 0;
    juce::Array<int> eventTimes;
    const double* lastData = nullptr;
};

TEST (OversamplingAtUnity, RunsTheModuleOnTheBlockItselfWithThePassThroughStagesOutput)
{
    constexpr int prepared = 128;
    RecursiveProcessor inPlace, staged;

    for (auto* p : { &inPlace, &staged })
    {
        p->buildOversampling (1);
        p->initialiseOversampling (prepared);
        p->eventTimes.ensureStorageAllocated (64);
    }

    // Shorter, equal and longer than the prepared size (the last goes in pieces), each
    // with events at its edges and inside.
    const int lengths[] = { 1, 17, prepared, 300, 64 };
    juce::Random random (7);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);

    for (const auto length : lengths)
    {
        juce::AudioBuffer<double> source (2, length), output (2, length), block (2, length);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                source.setSample (ch, i, random.nextDouble() * 2.0 - 1.0);

        midi.clear();

        for (const auto position : { 0, length / 2, length - 1 })
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), position);

        block.makeCopyOf (source);
        const juce::dsp::AudioBlock<const double> input (source);
        juce::dsp::AudioBlock<double> out (output);
        staged.processBlock (input, out, midi);

        bool handled = false;
        QeltaTest::expectRealtimeSafe ([&] { handled = inPlace.processInPlaceAtUnity (block, midi); }, "in place at 1x");
        ASSERT_TRUE (handled) << length;

        if (length <= prepared)
            EXPECT_EQ (inPlace.lastData, block.getReadPointer (0)) << "no copy of a block of " << length;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (block.getSample (ch, i), output.getSample (ch, i)) << "length " << length << " ch " << ch << " at " << i;
    }

    EXPECT_EQ (inPlace.eventTimes, staged.eventTimes);

    // Not at 1x, or not the processor's channels: the caller takes the staged path.
    KT::OversamplingProcessor::Ptr doubled (new GainProcessor (1, 1.0, 0, std::make_shared<Counters>()));
    doubled->buildOversampling (1);
    doubled->initialiseOversampling (prepared);
    juce::AudioBuffer<double> stereo (2, 16), mono (1, 16);
    stereo.clear();
    mono.clear();
    juce::MidiBuffer none;
    EXPECT_FALSE (doubled->processInPlaceAtUnity (stereo, none));
    EXPECT_FALSE (inPlace.processInPlaceAtUnity (mono, none));

    RecursiveProcessor unprepared;
    EXPECT_FALSE (unprepared.processInPlaceAtUnity (stereo, none));
}

TEST_F (SwitcherFixture, AtOneTimesASettledSwitcherRendersWhatItsProcessorRendersInPlace)
{
    TestSwitcher s (factor, false);
    s.nextGain = 0.25;
    setExponent (0);
    s.prepare (sampleRate, blockSize);
    run (s);
    ASSERT_NE (s.current(), nullptr);
    ASSERT_EQ (s.current()->exponent, 0);

    juce::AudioBuffer<double> block (2, blockSize);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), input, blockSize);

    QeltaTest::expectRealtimeSafe ([&] { s.processBlock (block, midi); }, "a settled block at 1x");
    EXPECT_EQ (block.getSample (0, 0), 0.125);
    EXPECT_EQ (block.getSample (1, blockSize - 1), 0.125);
}

} // namespace
