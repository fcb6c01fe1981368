#include "modules/eq/highcutv2/EqHighCutV2.h"
#include "support/KeepGoing.h"
#include "support/ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using namespace Quorvex::CppFx;
using QeltaTest::ChannelBlock;
using Processor = EqHighCutV2::Processor;

constexpr int frequencyIndex = 0, linearPhaseIndex = 3;

using QeltaTest::keepGoingUntil;

struct Fixture
{
    Fixture()
    {
        module->prepare (48000.0, 128);
        module->setParameter (linearPhaseIndex, 1.0f);
        processBlock();   // the first kernel is designed on the audio thread
    }

    void processBlock() { module->process (block.channels(), 2, 128); }

    const EqCutV2Core& engine() const { return module->getEngine(); }
    const Processor::LinearPhaseFirDesigner& designer() const { return module->getDesigner(); }

    /** Processes blocks until the engine plays a kernel designed for `frequency`. */
    bool processUntilKernelFor (double frequency)
    {
        return keepGoingUntil ([&] { return engine().kernelFrequency == frequency; }, [&] { processBlock(); });
    }

    /** Processes blocks until the design asked for when linear phase came on has been
        delivered and taken, so that no kernel for the first settings arrives later.
    */
    bool settle()
    {
        return keepGoingUntil ([&] { return designer().getNumDesignsDelivered() >= 1 && ! designer().isKernelWaiting(); },
                               [&] { processBlock(); })
            && processUntilKernelFor (4000.0);
    }

    std::unique_ptr<Processor> module = std::make_unique<Processor>();
    ChannelBlock block { 2, 128, 0.25 };
};

TEST (LinearPhaseFirDesigner, DesignsNewKernelsWhileAudioRuns)
{
    Fixture f;
    EXPECT_TRUE (f.designer().isThreadRunning());
    EXPECT_EQ (f.designer().getThreadName(), "EqHighCutV2LinearPhaseFirDesigner");

    f.module->setParameter (frequencyIndex, 300.0f);
    ASSERT_TRUE (f.processUntilKernelFor (300.0));

    // The delivered kernel is the one the audio thread would have designed itself.
    auto reference = std::make_unique<EqHighCutV2Core>();
    reference->designFor (f.engine().getDesignRequest());
    ASSERT_EQ (f.engine().currentKernelLength, reference->currentKernelLength);
    EXPECT_EQ (std::vector<double> (f.engine().getTaps(), f.engine().getTaps() + 5505),
               std::vector<double> (reference->getTaps(), reference->getTaps() + 5505));
    EXPECT_FALSE (f.engine().kernelStale);

    for (const auto& channel : f.block.data)
        for (const double x : channel)
            ASSERT_TRUE (std::isfinite (x));
}

TEST (LinearPhaseFirDesigner, BurstOfChangesEndsInOneDesign)
{
    Fixture f;
    ASSERT_TRUE (f.settle());
    const int before = f.designer().getNumDesignsDelivered();

    // Ten changes, as a dragged knob makes them: the designer waits for the burst to settle.
    for (int i = 0; i < 10; ++i)
        f.module->setParameter (frequencyIndex, 1000.0f + (float) i);

    ASSERT_TRUE (f.processUntilKernelFor (1009.0));
    const int designs = f.designer().getNumDesignsDelivered() - before;
    EXPECT_GE (designs, 1);
    EXPECT_LE (designs, 2);
}

TEST (LinearPhaseFirDesigner, StaleKernelIsTakenAndReplaced)
{
    Fixture f;
    ASSERT_TRUE (f.settle());

    // A kernel for 500 Hz is delivered and left waiting (no audio runs) ...
    f.module->setParameter (frequencyIndex, 500.0f);
    ASSERT_TRUE (keepGoingUntil ([&] { return f.designer().isKernelWaiting(); }));
    const int delivered = f.designer().getNumDesignsDelivered();

    // ... a change to 600 Hz cannot be delivered while it waits ...
    f.module->setParameter (frequencyIndex, 600.0f);
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    EXPECT_EQ (f.designer().getNumDesignsDelivered(), delivered);
    EXPECT_EQ (f.designer().getDeliveredSettings().frequency, 500.0);

    // ... the next block takes the 500 Hz kernel, finds it stale and asks again.
    const auto generation = f.designer().getGeneration();
    f.processBlock();
    EXPECT_EQ (f.engine().kernelFrequency, 500.0);
    EXPECT_GT (f.designer().getGeneration(), generation);
    EXPECT_TRUE (f.processUntilKernelFor (600.0));
}

TEST (LinearPhaseFirDesigner, AsksOnlyWhileLinearPhaseIsOn)
{
    Fixture f;
    ASSERT_TRUE (f.settle());

    f.module->setParameter (linearPhaseIndex, 0.0f);
    auto generation = f.designer().getGeneration();
    f.module->setParameter (frequencyIndex, 2000.0f);
    f.module->setParameter (1, 2.0f);
    EXPECT_EQ (f.designer().getGeneration(), generation) << "changes while off ask for nothing";

    // Switching on asks for the changed settings ...
    f.module->setParameter (linearPhaseIndex, 1.0f);
    EXPECT_EQ (f.designer().getGeneration(), generation + 1);
    ASSERT_TRUE (f.processUntilKernelFor (2000.0));
    ASSERT_TRUE (keepGoingUntil ([&] { return ! f.designer().isKernelWaiting(); }, [&] { f.processBlock(); }));

    // ... but not again when the kernel already matches them.
    f.module->setParameter (linearPhaseIndex, 0.0f);
    generation = f.designer().getGeneration();
    f.module->setParameter (linearPhaseIndex, 1.0f);
    EXPECT_EQ (f.designer().getGeneration(), generation);
}

/** Offline the thread designs nothing: the block after a change designs its kernel on
    the processing thread, so two renders of the same changes come out the same, however
    busy the machine. */
TEST (LinearPhaseFirDesigner, OfflineEveryRequestIsDesignedAtTheNextBlockOnTheProcessingThread)
{
    Fixture f;
    f.module->setNonRealtime (true);
    EXPECT_TRUE (f.designer().isOffline());

    f.module->setParameter (frequencyIndex, 300.0f);
    f.processBlock();
    EXPECT_EQ (f.engine().kernelFrequency, 300.0) << "heard from the very next block";
    EXPECT_FALSE (f.designer().isKernelWaiting());

    // A block without a change designs nothing.
    const auto designs = f.designer().getNumDesignsDelivered();
    f.processBlock();
    EXPECT_EQ (f.designer().getNumDesignsDelivered(), designs);

    const auto render = []
    {
        auto module = std::make_unique<Processor>();
        module->setNonRealtime (true);
        module->prepare (48000.0, 128);

        std::vector<double> output;
        ChannelBlock block { 2, 128, 0.0 };

        for (int b = 0; b < 60; ++b)
        {
            if (b == 0)  module->setParameter (linearPhaseIndex, 1.0f);
            if (b == 5)  module->setParameter (frequencyIndex, 1200.0f);
            if (b == 6)  module->setParameter (frequencyIndex, 900.0f);
            if (b == 30) module->setParameter (frequencyIndex, 250.0f);

            for (auto& channel : block.data)
                for (size_t i = 0; i < channel.size(); ++i)
                    channel[i] = std::sin (0.01 * (double) (b * 128 + (int) i)) + ((b * 128 + (int) i) % 97 == 0 ? 0.5 : 0.0);

            module->process (block.channels(), 2, 128);
            output.insert (output.end(), block.data[0].begin(), block.data[0].end());
        }

        return output;
    };

    EXPECT_EQ (render(), render());
}

TEST (LinearPhaseFirDesigner, RequestMadeRightAfterPrepareIsDesigned)
{
    // The thread may not run yet when the first request comes: it must still be designed.
    for (int i = 0; i < 5; ++i)
    {
        auto module = std::make_unique<Processor>();
        module->prepare (48000.0, 128);
        module->setParameter (linearPhaseIndex, 1.0f);
        EXPECT_TRUE (keepGoingUntil ([&] { return module->getDesigner().isKernelWaiting(); }));
        EXPECT_EQ (module->getDesigner().getDeliveredSettings().frequency, 4000.0);
    }
}

/** A host that changes its rate prepares the module again while the designer runs: the
    thread goes on (nothing waits for it), and no kernel designed before the preparation is
    ever played after it, whether it was waiting or still being designed. */
TEST (LinearPhaseFirDesigner, PreparingAgainKeepsTheThreadAndNeverPlaysAnEarlierKernel)
{
    struct Case { const char* name; int msBeforePrepare; bool waitForDelivery; };

    const Case cases[] {
        { "kernel waiting in the hand-over", 0, true },
        { "design asked for just before", 0, false },
        { "design under way", 9, false },
        { "design nearly done", 20, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Fixture f;
        ASSERT_TRUE (f.settle());
        const auto thread = f.designer().getThreadId();

        // A long kernel, so that the design takes a while.
        f.module->setParameter (frequencyIndex, 60.0f);

        if (c.waitForDelivery)
            ASSERT_TRUE (keepGoingUntil ([&] { return f.designer().isKernelWaiting(); }));
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (c.msBeforePrepare));

        f.module->prepare (44100.0, 128);
        EXPECT_TRUE (f.designer().isThreadRunning());
        EXPECT_EQ (f.designer().getThreadId(), thread);
        EXPECT_FALSE (f.designer().isKernelWaiting());
        EXPECT_EQ (f.designer().getGeneration(), 0);

        // Whatever the thread was doing ends unheard ...
        for (int i = 0; i < 20; ++i)
        {
            f.processBlock();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
            ASSERT_NE (f.engine().kernelSampleRate, 48000.0) << "block " << i;
        }

        // ... and the session's own requests are designed at its rate.
        f.module->setParameter (frequencyIndex, 700.0f);
        EXPECT_EQ (f.designer().getGeneration(), 1);
        ASSERT_TRUE (f.processUntilKernelFor (700.0));
        EXPECT_EQ (f.engine().kernelSampleRate, 44100.0);
    }
}

TEST (LinearPhaseFirDesigner, StopsPromptlyWhenTheModuleGoesWhileItDesigns)
{
    // A long design (20 Hz, dB96, 192 kHz) asked for just before the module is destroyed:
    // the destructor stops the thread and frees its temporary engine.
    for (int i = 0; i < 3; ++i)
    {
        auto module = std::make_unique<Processor>();
        module->prepare (192000.0, 512);
        module->setParameter (2, 8.0f);
        module->setParameter (linearPhaseIndex, 1.0f);
        module->setParameter (frequencyIndex, 20.0f);
        std::this_thread::sleep_for (std::chrono::milliseconds (9 + 2 * i));
        module.reset();
    }

    SUCCEED();
}
}
