#include "graph/GraphTestSupport.h"
#include "graph/RenderScratch.h"
#include "rack/Processor.h"
#include "rack/ProcessorRow.h"
#include "macros/RowParameters.h"
#include "module-host/FxModuleProcessor.h"
#include "module-host/sidechain/SendBus.h"
#include "support/RealtimeGuard.h"
#include "support/TestWrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <thread>


namespace
{
using namespace QeltaTest;
using Quorvex::GraphWorkerPool;
using Quorvex::FxRack::ProcessorRow;

/** Rack rows, each with the given connection flow and one node, all reading the graph's
    input and summed into its output: the shape of one stage of parallel rows. Rows of
    flow 1 have a parent rack, so they render as parallel operations. */
struct RowGraph
{
    RowGraph (std::vector<int> flows, const std::function<std::unique_ptr<juce::AudioProcessor> (int)>& makeNode,
              bool withParentRack = true)
        : graph (std::make_unique<Graph>())
    {
        in = graph->addNode (std::make_unique<IO> (IO::audioInputNode));
        out = graph->addNode (std::make_unique<IO> (IO::audioOutputNode));

        for (size_t i = 0; i < flows.size(); ++i)
        {
            auto row = std::make_unique<ProcessorRow> (wrapper, withParentRack ? wrapper.getRack() : nullptr);
            row->connectionFlow = flows[i];
            nodes.push_back (row->appendNode (makeNode ((int) i)));
            rows.push_back (row.get());

            auto node = graph->addNode (std::move (row));
            connectChannels (*graph, in, node);
            connectChannels (*graph, node, out);
        }

        graph->setProcessingPrecision (juce::AudioProcessor::doublePrecision);
        graph->topologyChanged();
    }

    GraphWorkerPool& pool()  { return graph->getPimpl().getWorkerPool(); }

    /** The process operation of a row in the current double sequence. */
    Quorvex::GraphRenderSequence<double>::ProcessOp* processOpOf (int rowIndex)
    {
        auto* pair = graph->getPimpl().getRenderSequenceExchange().getAudioSequence();

        for (int i = 0; pair != nullptr && i < pair->doubleSequence.getNumOperations(); ++i)
            if (auto* op = pair->doubleSequence.getOperation (i)->asProcessOp())
                if (&op->getProcessor() == rows[(size_t) rowIndex])
                    return op;

        return nullptr;
    }

    juce::AudioBuffer<double> render (int numSamples, int offset = 0)
    {
        auto buffer = makeSignal<double> (2, numSamples, offset);
        juce::MidiBuffer midi;
        graph->processBlock (buffer, midi);
        return buffer;
    }

    TestWrapper wrapper { TestWrapper::stereoBuses() };
    std::unique_ptr<Graph> graph;
    Graph::Node::Ptr in, out;
    std::vector<ProcessorRow*> rows;
    std::vector<juce::AudioProcessor*> nodes;
};

// A long block duration makes the audio thread's wait for its workers (four blocks)
// last seconds: results never come late, however slow the machine.
constexpr double patientRate = 1000.0;

std::unique_ptr<juce::AudioProcessor> makeHeavy (int index)
{
    return std::make_unique<HeavyNode> (48, 0.05 + 0.1 * index);
}

//==============================================================================
TEST (ParallelRows, RenderExactlyWhatTheSameRowsRenderSerially)
{
    const ScopedPoolHooks hooks (4);

    const std::vector<std::vector<int>> layouts { { 1, 1, 1, 1 }, { 0, 1, 1, 1 }, { 1, 0, 1, 1 } };

    for (const auto& flows : layouts)
    {
        SCOPED_TRACE (testing::Message() << "flows " << flows[0] << flows[1] << flows[2] << flows[3]);

        RowGraph serial ({ 0, 0, 0, 0 }, makeHeavy);
        RowGraph parallel (flows, makeHeavy);
        serial.graph->prepareToPlay (patientRate, 256);
        parallel.graph->prepareToPlay (patientRate, 256);
        ASSERT_GT (parallel.pool().getNumWorkers(), 0);

        std::set<std::thread::id> threads;

        for (int block = 0; block < 6; ++block)
        {
            const auto expected = serial.render (256, block * 256);
            const auto actual = parallel.render (256, block * 256);

            for (auto* node : parallel.nodes)
                threads.insert (static_cast<HeavyNode*> (node)->lastThread.load());

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    ASSERT_EQ (actual.getSample (c, i), expected.getSample (c, i)) << "block " << block << ", sample " << i;
        }

        // Which worker takes which row is the scheduler's business (a real-time worker
        // may well finish one row before this thread hands out the next).
        threads.erase (std::this_thread::get_id());
        EXPECT_FALSE (threads.empty()) << "some rows ran on workers";
    }
}

TEST (ParallelRows, ParallelRowsWiredOneAfterTheOtherStillRenderInOrder)
{
    const ScopedPoolHooks hooks (4);
    TestWrapper wrapper (TestWrapper::stereoBuses());

    const auto render = [&] (int flow)
    {
        Graph graph;
        auto in = graph.addNode (std::make_unique<IO> (IO::audioInputNode));
        auto out = graph.addNode (std::make_unique<IO> (IO::audioOutputNode));
        auto previous = in;
        std::vector<ProcessorRow*> rows;

        for (double gain : { 2.0, 3.0, 5.0 })
        {
            auto row = std::make_unique<ProcessorRow> (wrapper, wrapper.getRack());
            row->connectionFlow = flow;
            row->appendNode (makeScale (gain, 0.5));
            rows.push_back (row.get());
            auto node = graph.addNode (std::move (row));
            connectChannels (graph, previous, node);
            previous = node;
        }

        connectChannels (graph, previous, out);
        graph.setProcessingPrecision (juce::AudioProcessor::doublePrecision);
        graph.prepareToPlay (patientRate, 128);

        auto buffer = makeSignal<double> (2, 128);
        juce::MidiBuffer midi;
        graph.processBlock (buffer, midi);

        // Each row needs the one before it: only the last may go to a worker, as its
        // result is read after the group has been collected.
        int parallelOps = 0, safeOps = 0;

        if (auto* pair = graph.getPimpl().getRenderSequenceExchange().getAudioSequence())
        {
            for (int i = 0; i < pair->doubleSequence.getNumOperations(); ++i)
            {
                if (auto* op = pair->doubleSequence.getOperation (i)->asProcessOp(); op != nullptr && op->parallelOp != nullptr)
                {
                    ++parallelOps;
                    safeOps += op->workerSafe ? 1 : 0;
                }
            }
        }

        EXPECT_EQ (parallelOps, flow == 1 ? 3 : 0);
        EXPECT_EQ (safeOps, flow == 1 ? 1 : 0);
        return buffer;
    };

    const auto serial = render (0);
    const auto parallel = render (1);

    for (int i = 0; i < 128; i += 9)
    {
        EXPECT_EQ (parallel.getSample (0, i), serial.getSample (0, i));
        EXPECT_NEAR (serial.getSample (0, i), ((testSample (0, i) * 2.0 + 0.5) * 3.0 + 0.5) * 5.0 + 0.5, 1.0e-12);
    }
}

TEST (ParallelRows, WorkersFollowTheLongestRunOfParallelRowsUpToTheCoreCount)
{
    struct Case { const char* name; std::vector<int> flows; int cores; bool parentRack; int wanted, workers; };

    const Case cases[] {
        { "no parallel row",              { 0, 0, 0 }, 8, true,  0, 0 },
        { "two after a serial one",       { 0, 1, 1 }, 8, true,  2, 2 },
        { "a serial row breaks the run",  { 1, 0, 1 }, 8, true,  1, 1 },
        { "more than the cores",          { 1, 1, 1 }, 2, true,  3, 2 },
        { "one core still gets one",      { 0, 1 },    0, true,  1, 1 },
        { "rows of no rack",              { 1, 1 },    8, false, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const ScopedPoolHooks hooks (c.cores);
        RowGraph g (c.flows, [] (int) { return makeScale (1.0); }, c.parentRack);

        g.graph->prepareToPlay (48000.0, 256);
        EXPECT_EQ (g.graph->getPimpl().wantedWorkers.load(), c.wanted);
        EXPECT_EQ (g.pool().getNumWorkers(), c.workers);

        for (int i = 0; i < g.pool().getNumWorkers(); ++i)
        {
            EXPECT_TRUE (g.pool().getWorker (i)->getThreadName().startsWith ("audioworker-"));
            EXPECT_EQ (g.pool().getWorker (i)->getThreadName().length(), 12 + 32);
        }

        g.graph->releaseResources();
        EXPECT_EQ (g.pool().getNumWorkers(), 0);
        EXPECT_TRUE (isSilent (g.render (256)));
    }
}

TEST (ParallelRows, ThePoolGrowsOnlyWhenTheGraphIsPrepared)
{
    const ScopedPoolHooks hooks (8);
    RowGraph g ({ 0, 0 }, [] (int) { return makeScale (1.0); });
    g.graph->prepareToPlay (48000.0, 256);
    EXPECT_EQ (g.pool().getNumWorkers(), 0);

    g.rows[0]->connectionFlow = g.rows[1]->connectionFlow = 1;
    g.graph->topologyChanged();
    EXPECT_EQ (g.graph->getPimpl().wantedWorkers.load(), 2);
    EXPECT_EQ (g.pool().getNumWorkers(), 0);

    g.graph->prepareToPlay (48000.0, 256);
    EXPECT_EQ (g.pool().getNumWorkers(), 2);
}

/** A host's release does not wait for idle workers to end: they are told to stop and set
    aside, deleted once ended, and the graph prepared again gets new ones at once. */
TEST (ParallelRows, ReleasingSetsIdleWorkersAsideWithoutWaitingForThemToEnd)
{
    const ScopedPoolHooks hooks (2);
    juce::WaitableEvent mayEnd { true };
    std::atomic<int> ending { 0 };
    GraphWorkerPool::hooks().workerEnding = [&]
    {
        ++ending;
        mayEnd.wait (20000);
    };

    {
        RowGraph g ({ 1, 1 }, makeHeavy);
        g.graph->prepareToPlay (patientRate, 256);
        ASSERT_EQ (g.pool().getNumWorkers(), 2);
        g.render (256);

        g.graph->releaseResources();
        EXPECT_EQ (g.pool().getNumWorkers(), 0);
        EXPECT_EQ (g.pool().getNumStoppingWorkers(), 2) << "set aside, still ending";

        // Both are held on their way out: the release returned without them.
        for (int tries = 0; tries < 2000 && ending.load() < 2; ++tries)
            juce::Thread::sleep (10);

        EXPECT_EQ (ending.load(), 2);

        // Prepared again while the old ones are still ending: two new workers render.
        g.graph->prepareToPlay (patientRate, 256);
        EXPECT_EQ (g.pool().getNumWorkers(), 2);
        EXPECT_EQ (g.pool().getNumStoppingWorkers(), 2);
        EXPECT_TRUE (g.render (256).getMagnitude (0, 256) > 0.0);

        // Once ended, the next release deletes them.
        mayEnd.signal();

        for (int tries = 0; tries < 2000 && g.pool().getNumStoppingWorkers() > 0; ++tries)
        {
            juce::Thread::sleep (10);
            g.pool().grow (0, patientRate, 256);
        }

        EXPECT_EQ (g.pool().getNumStoppingWorkers(), 0);
    }

    // The graph's destruction waited for every one of them.
    EXPECT_EQ (ending.load(), 4);
}

/** A worker still inside a row that came late is the exception: the release waits for the
    row to end before the nodes are released or prepared again. */
TEST (ParallelRows, ReleasingWaitsForAWorkerStillInsideALateRow)
{
    const ScopedPoolHooks hooks (1);
    RowGraph g ({ 0, 1 }, [] (int) { return std::make_unique<GateNode>(); });
    auto* late = static_cast<GateNode*> (g.nodes[1]);

    constexpr int tinyBlock = 8;
    g.graph->prepareToPlay (48000.0, tinyBlock);
    ASSERT_EQ (g.pool().getNumWorkers(), 1);

    late->close();

    // A block waits for a row that came late in the one before (taking it over when its
    // worker has not begun it), so no block renders while the worker may still take the
    // row: one inside it would hold that block until the gate gave up.
    auto* worker = g.pool().getWorker (0);

    for (int tries = 0; tries < 100 && ! late->entered.wait (0); ++tries)
    {
        g.render (tinyBlock);

        for (int waits = 0; waits < 2000 && worker->isBusy(); ++waits)
            if (late->entered.wait (10))
                break;
    }

    ASSERT_TRUE (late->entered.wait (0)) << "no worker took the row";
    late->left.reset();

    std::thread opener ([&]
    {
        juce::Thread::sleep (100);
        late->open();
    });

    g.graph->releaseResources();
    const auto rowEndedFirst = late->left.wait (0);
    opener.join();

    EXPECT_TRUE (rowEndedFirst) << "the release returned while the row still ran";
    EXPECT_EQ (g.pool().getNumWorkers(), 0);
    EXPECT_FALSE (late->timedOut);
}

TEST (ParallelRows, AParallelRowRunsOnTheAudioThreadWhenEveryWorkerIsBusy)
{
    const ScopedPoolHooks hooks (2);
    RowGraph g ({ 1, 1, 1 }, [] (int) { return std::make_unique<GateNode>(); });
    auto* first = static_cast<GateNode*> (g.nodes[0]);
    auto* second = static_cast<GateNode*> (g.nodes[1]);
    auto* third = static_cast<GateNode*> (g.nodes[2]);

    g.graph->prepareToPlay (patientRate, 256);
    ASSERT_EQ (g.pool().getNumWorkers(), 2);

    first->close();
    second->close();

    // The workers are let go only once the third row has been rendered.
    std::thread releaser ([&]
    {
        first->entered.wait (20000);
        second->entered.wait (20000);
        third->left.wait (20000);
        first->open();
        second->open();
    });

    g.render (256);
    releaser.join();

    const auto audioThread = std::this_thread::get_id();
    EXPECT_NE (first->lastThread.load(), audioThread);
    EXPECT_NE (second->lastThread.load(), audioThread);
    EXPECT_NE (first->lastThread.load(), second->lastThread.load());
    EXPECT_EQ (third->lastThread.load(), audioThread);
    EXPECT_FALSE (first->timedOut || second->timedOut);
}

TEST (ParallelRows, ARowHoldingASendAlwaysRendersOnTheAudioThread)
{
    const ScopedPoolHooks hooks (4);
    RowGraph g ({ 0, 1, 1 }, [] (int) { return makeScale (1.0); });
    ASSERT_NE (g.rows[0]->appendFxNode ("qx_cppfx_send"), nullptr);
    ASSERT_NE (g.rows[1]->appendFxNode ("qx_cppfx_send"), nullptr);
    g.graph->topologyChanged();
    g.graph->prepareToPlay (patientRate, 256);
    ASSERT_GE (g.pool().getNumWorkers(), 2);

    for (int block = 0; block < 3; ++block)
        g.render (256);

    const auto audioThread = std::this_thread::get_id();
    EXPECT_EQ (static_cast<ScaleNode*> (g.nodes[0])->lastThread.load(), audioThread);
    EXPECT_EQ (static_cast<ScaleNode*> (g.nodes[1])->lastThread.load(), audioThread);

    ASSERT_NE (g.processOpOf (0), nullptr);
    EXPECT_TRUE (g.processOpOf (0)->mustRunInline);    // serial: never deferred
    EXPECT_TRUE (g.processOpOf (1)->mustRunInline);    // parallel: never handed out
    EXPECT_NE (g.processOpOf (1)->parallelOp, nullptr);
    EXPECT_FALSE (g.processOpOf (2)->mustRunInline);
}

TEST (ParallelRows, ASwitchedOffRowRendersOnTheAudioThreadAndTheOthersStillGoToWorkers)
{
    const ScopedPoolHooks hooks (4);
    RowGraph g ({ 1, 1, 1 }, [] (int) { return makeScale (1.0); });
    g.graph->prepareToPlay (patientRate, 256);
    ASSERT_GE (g.pool().getNumWorkers(), 2);

    const auto audioThread = std::this_thread::get_id();
    const auto threadOf = [&] (int row) { return static_cast<ScaleNode*> (g.nodes[(size_t) row])->lastThread.load(); };

    // Row 0 switched off: it fades out within this block and runs on empty (its input
    // fading to silence) before it rests, all of it inside the first block at this rate
    // (50 samples of fade, then 21 of drain), and does so on the audio thread, since all it
    // does is pass its input on.
    g.rows[0]->getEnabledParameter()->setValue (0.0f);
    bool othersReachedAWorker = false;

    for (int block = 0; block < 8; ++block)
    {
        for (auto* node : g.nodes)
            static_cast<ScaleNode*> (node)->lastThread = std::thread::id();

        g.render (256);

        if (block == 0)
            EXPECT_EQ (threadOf (0), audioThread) << "block " << block;
        else
            EXPECT_EQ (threadOf (0), std::thread::id()) << "at rest the row's node does not run";

        othersReachedAWorker = othersReachedAWorker || threadOf (1) != audioThread || threadOf (2) != audioThread;
    }

    EXPECT_TRUE (othersReachedAWorker);
    EXPECT_TRUE (g.rows[0]->isResting());
    EXPECT_FALSE (g.rows[1]->isResting());
}

TEST (ParallelRows, ANonRealtimeGraphHasNoWorkersAndRendersEveryRowItself)
{
    const ScopedPoolHooks hooks (4);
    RowGraph g ({ 1, 1, 1 }, [] (int) { return makeScale (1.0); });
    g.graph->setNonRealtime (true);
    g.graph->prepareToPlay (48000.0, 256);

    EXPECT_EQ (g.graph->getPimpl().wantedWorkers.load(), 3);
    EXPECT_EQ (g.pool().getNumWorkers(), 0);

    const auto output = g.render (256);
    EXPECT_NEAR (output.getSample (0, 5), 3.0 * testSample (0, 5), 1.0e-12);

    for (auto* node : g.nodes)
        EXPECT_EQ (static_cast<ScaleNode*> (node)->lastThread.load(), std::this_thread::get_id());
}

TEST (ParallelRows, AWorkerRefusedRealtimeSchedulingStillTakesWork)
{
    const ScopedPoolHooks hooks (4, true);
    RowGraph g ({ 1 }, [] (int) { return makeScale (2.0); });
    g.graph->prepareToPlay (patientRate, 128);

    ASSERT_EQ (g.pool().getNumWorkers(), 1);
    auto* worker = g.pool().getWorker (0);
    EXPECT_FALSE (worker->isRealtime());
    EXPECT_TRUE (worker->isReady());
    EXPECT_TRUE (worker->isThreadRunning());

    const auto output = g.render (128);
    EXPECT_NEAR (output.getSample (1, 3), 2.0 * testSample (1, 3), 1.0e-12);
    EXPECT_NE (static_cast<ScaleNode*> (g.nodes[0])->lastThread.load(), std::this_thread::get_id());
}

TEST (ParallelRows, TheAudioThreadWaitsFourBlockDurationsAtMostWithoutRoundingShortBlocksAway)
{
    using Op = Quorvex::GraphRenderSequence<float>::ParallelProcessingOp;

    struct Case { int samples; double rate, expected; };

    const Case cases[] {
        { 512, 48000.0, 512.0 / 48.0 * 4.0 },   // 42.67 ms, not 42
        { 8,   48000.0, 8.0 / 48.0 * 4.0 },     // 0.67 ms, not 0
        { 1,   192000.0, 4.0 / 192.0 },
        { 0,   48000.0, 0.0 },
        { 64,  0.0,     0.0 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (Op::getWaitMilliseconds (c.samples, c.rate), c.expected) << c.samples << " at " << c.rate;
}

TEST (ParallelRows, ALateWorkersResultIsDroppedAndNeverReachesTheRenderChannels)
{
    const ScopedPoolHooks hooks (2);
    RowGraph g ({ 0, 1 }, [] (int index) -> std::unique_ptr<juce::AudioProcessor>
    {
        if (index == 0)
            return makeScale (2.0);

        return std::make_unique<GateNode>();
    });

    constexpr int tinyBlock = 8;   // at 48 kHz the wait is 0.67 ms
    g.graph->prepareToPlay (48000.0, tinyBlock);
    ASSERT_EQ (g.pool().getNumWorkers(), 1);

    auto* gate = static_cast<GateNode*> (g.nodes[1]);
    g.graph->getPimpl().getRenderSequenceExchange().updateAudioSide();   // as the first block would
    auto* op = g.processOpOf (1);
    ASSERT_NE (op, nullptr);
    ASSERT_NE (op->parallelOp, nullptr);

    // The parallel row is stuck on its worker; the render goes on without it. (Where the
    // worker had not begun in time, the row ran in place, where the gate lets it through:
    // then again.)
    juce::AudioBuffer<double> output;
    int tries = 0;

    for (; tries < 2000; ++tries)
    {
        gate->close();
        output = g.render (tinyBlock);

        if (op->parallelOp->wasLate())
            break;

        gate->open();
        juce::Thread::sleep (5);
    }

    ASSERT_TRUE (op->parallelOp->wasLate()) << "the row never went to a worker";
    EXPECT_TRUE (gate->entered.wait (20000));

    // The row leaves along its ramp from the last sample heard of it: the gate's mark where
    // an earlier try played it, nothing where this was the first block.
    using Op = Quorvex::GraphRenderSequence<double>::ParallelProcessingOp;
    const auto rampLength = (double) std::lround (Op::bridgeSeconds * 48000.0);
    const auto lastHeard = tries > 0 ? 0.25 : 0.0;

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < tinyBlock; ++i)
            ASSERT_NEAR (output.getSample (c, i), 2.0 * testSample (c, i) + lastHeard * (rampLength - (i + 1)) / rampLength,
                         1.0e-12);

    // Now the worker ends its run: what it wrote stays in its own copy.
    gate->open();
    EXPECT_TRUE (gate->left.wait (20000));

    for (int spins = 0; ! op->parallelOp->isDone() && spins < 20000; ++spins)
        juce::Thread::sleep (1);

    auto& channels = g.graph->getPimpl().getRenderSequenceExchange().getAudioSequence()->doubleSequence.renderingBuffer;

    // The row's channels hold its leaving ramp (nothing after a first block), not the mark.
    for (auto index : op->getChannelsToUse())
        for (int i = 0; i < tinyBlock; ++i)
            ASSERT_NEAR (channels.getSample (index, i), lastHeard * (rampLength - (i + 1)) / rampLength, 1.0e-12)
                << "render channel " << index;

    EXPECT_FALSE (gate->timedOut);
}

/** A parallel row whose worker comes late leaves the mix along a short ramp from the last
    sample it gave instead of dropping to silence, and fades back in when it next plays: the
    row's steady output (a constant here, so any step is a click) never jumps by more than a
    ramp step. Blocks of 8 at 1 kHz: a wait of 32 ms for the worker, and ramps of 5 samples. */
TEST (ParallelRows, ALateRowLeavesTheMixAndComesBackWithoutAStep)
{
    const ScopedPoolHooks hooks (2);
    RowGraph g ({ 1 }, [] (int) -> std::unique_ptr<juce::AudioProcessor> { return std::make_unique<GateNode>(); });

    constexpr int block = 8;
    constexpr double slowRate = 1000.0;
    g.graph->prepareToPlay (slowRate, block);
    ASSERT_EQ (g.pool().getNumWorkers(), 1);

    using Op = Quorvex::GraphRenderSequence<double>::ParallelProcessingOp;
    const auto rampLength = (int) std::lround (Op::bridgeSeconds * slowRate);
    ASSERT_EQ (rampLength, 5);

    auto* gate = static_cast<GateNode*> (g.nodes[0]);
    std::vector<double> heard;
    int position = 0;

    const auto render = [&]
    {
        const auto out = g.render (block, position);
        position += block;

        for (int i = 0; i < block; ++i)
            heard.push_back (out.getSample (0, i));
    };

    for (int b = 0; b < 4; ++b)
        render();

    ASSERT_EQ (heard.back(), 0.25) << "the row plays";

    // The worker is held inside the row until the block is over (when every worker is
    // busy the row runs in place, where the gate lets it through: then try again).
    auto* op = g.processOpOf (0);
    ASSERT_NE (op, nullptr);
    ASSERT_NE (op->parallelOp, nullptr);
    const auto lateAt = [&]
    {
        for (int tries = 0; tries < 2000; ++tries)
        {
            gate->close();
            const auto start = heard.size();
            render();

            if (op->parallelOp->wasLate())
                return (int) start;

            gate->open();
            juce::Thread::sleep (5);
        }

        return -1;
    }();

    ASSERT_GE (lateAt, 0) << "the row never went to a worker";

    gate->open();
    EXPECT_TRUE (gate->left.wait (20000));

    // The late block: a ramp down from the last sample heard, not silence.
    EXPECT_NEAR (heard[(size_t) lateAt], 0.25 * (rampLength - 1) / rampLength, 1.0e-12);

    for (int b = 0; b < 20; ++b)
        render();

    double largestStep = 0.0;

    for (size_t i = 1; i < heard.size(); ++i)
        largestStep = std::max (largestStep, std::abs (heard[i] - heard[i - 1]));

    EXPECT_LE (largestStep, 0.25 / rampLength + 1.0e-12) << "a step of the row's output is a click";

    const auto backInFull = std::any_of (heard.begin() + lateAt + block, heard.end(), [] (double x) { return x == 0.25; });
    EXPECT_TRUE (backInFull) << "the row came back";
}

/** A graph rebuilt while one of its parallel rows is late on its worker: the row goes
    on reading and writing what the rows before it share with it, so nothing of the new
    sequence renders before it has ended. The row renders into a closed gate on its worker
    (where it runs on the audio thread instead, the gate lets it through: the block is tried
    again). The block after the rebuild must then wait for it: a witness in the first row of
    the new sequence sees whether the gated row has ended, and while the gate is held shut
    for a while it must not render at all. */
TEST (ParallelRows, ARowLateInASequenceBeingReplacedEndsBeforeTheNewSequenceRenders)
{
    constexpr int bound = 20000;   // milliseconds; only a broken render waits this long

    struct Witness : PlainStereoNode
    {
        using PlainStereoNode::processBlock;

        void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override
        {
            if (gate == nullptr || ! watching.exchange (false))
                return;

            lateRowHadEnded = gate->left.wait (0);
            ran.signal();
        }

        GateNode* gate = nullptr;
        std::atomic<bool> watching { false }, lateRowHadEnded { false };
        juce::WaitableEvent ran { true };
    };

    const ScopedPoolHooks hooks (2);
    RowGraph g ({ 0, 1 }, [] (int index) -> std::unique_ptr<juce::AudioProcessor>
    {
        if (index == 0)
            return std::make_unique<Witness>();

        return std::make_unique<GateNode>();
    });

    auto* witness = static_cast<Witness*> (g.nodes[0]);
    auto* gate = static_cast<GateNode*> (g.nodes[1]);
    witness->gate = gate;

    // However the test ends, nothing is left waiting.
    struct LetGo
    {
        ~LetGo()  { gate->open(); }
        GateNode* gate;
    } letGo { gate };

    constexpr int tinyBlock = 8;
    g.graph->prepareToPlay (48000.0, tinyBlock);
    ASSERT_EQ (g.pool().getNumWorkers(), 1);

    auto& exchange = g.graph->getPimpl().getRenderSequenceExchange();
    exchange.updateAudioSide();
    auto* gateRow = g.processOpOf (1);
    ASSERT_TRUE (gateRow != nullptr && gateRow->parallelOp != nullptr && gateRow->workerSafe);

    const auto late = [&]
    {
        for (int tries = 0; tries < 2000; ++tries)
        {
            gate->close();
            g.render (tinyBlock);

            if (gateRow->parallelOp->wasLate())
                return true;

            gate->open();
            juce::Thread::sleep (5);
        }

        return false;
    }();

    ASSERT_TRUE (late) << "the row never went to a worker";
    ASSERT_TRUE (gate->entered.wait (bound));
    EXPECT_NE (gate->lastThread.load(), std::this_thread::get_id());

    // A rebuild offers a new sequence, which the next block takes.
    const auto* replaced = exchange.getAudioSequence();
    g.graph->topologyChanged();
    ASSERT_TRUE (exchange.hasMessageSideSequence());
    gate->left.reset();
    witness->watching = true;

    std::thread audio ([&] { g.render (tinyBlock); });
    const auto renderedBesideTheLateRow = witness->ran.wait (300);
    gate->open();
    audio.join();

    EXPECT_FALSE (renderedBesideTheLateRow) << "the new sequence rendered while the late row was still rendering";
    EXPECT_NE (exchange.getAudioSequence(), replaced);
    EXPECT_TRUE (witness->ran.wait (0)) << "the new sequence rendered";
    EXPECT_TRUE (witness->lateRowHadEnded.load()) << "the new sequence rendered beside the late row";
    EXPECT_FALSE (gate->timedOut);
}

//==============================================================================
/** While a row renders, on whichever thread, nobody else can take its render lock: the
    message thread's latency update, which resizes the row's dry paths under that lock,
    waits for the render to end. */
TEST (ParallelRows, ARowRendersHoldingItsRenderLockOnWhicheverThreadRendersIt)
{
    struct Case { const char* name; int flow; bool offline; };

    const Case cases[] {
        { "serial row", 0, false },
        { "parallel row on a worker", 1, false },
        { "parallel row on the rendering thread (offline)", 1, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const ScopedPoolHooks hooks (2);
        RowGraph g ({ 0, c.flow }, [] (int index) -> std::unique_ptr<juce::AudioProcessor>
        {
            if (index == 0)
                return makeScale (1.0);

            return std::make_unique<GateNode>();
        });

        g.graph->setNonRealtime (c.offline);
        g.graph->prepareToPlay (patientRate, 256);

        auto* gate = static_cast<GateNode*> (g.nodes[1]);
        auto& rowLock = g.rows[1]->getRenderLock();
        gate->close();

        std::thread audio ([&] { g.render (256); });
        const auto entered = gate->entered.wait (20000);
        const auto someoneElseGotTheLock = entered && rowLock.tryEnter();

        if (someoneElseGotTheLock)
            rowLock.exit();

        gate->open();
        audio.join();

        EXPECT_TRUE (entered);
        EXPECT_FALSE (someoneElseGotTheLock);
        EXPECT_FALSE (gate->timedOut);
    }
}

/** The message thread grows a parallel row's latency past the length of its dry lines
    again and again while an audio thread keeps rendering it with workers: the lines are
    reallocated only while the row does not render. */
TEST (ParallelRows, ALatencyGrowingPastTheDryLinesWhileWorkersRenderIsSafe)
{
    const ScopedPoolHooks hooks (4);
    RowGraph g ({ 0, 1, 1 }, [] (int) { return makeScale (0.5); });
    g.graph->prepareToPlay (patientRate, 64);
    ASSERT_GE (g.pool().getNumWorkers(), 2);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };

    std::thread audio ([&]
    {
        for (int offset = 0; ! stop.load(); ++offset)
        {
            const auto output = g.render (64, offset);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 64; ++i)
                    if (! std::isfinite (output.getSample (c, i)))
                        finite = false;

            ++blocks;
        }
    });

    // At 1 kHz the lines hold 2 s: from the third step on, every step outgrows them.
    for (int step = 1; step <= 60; ++step)
    {
        for (int row = 1; row <= 2; ++row)
        {
            g.nodes[(size_t) row]->setLatencySamples (step * 900 + row);
            g.rows[(size_t) row]->updateLatency (true);
        }

        // Let the audio thread render at least once with these lines before the next growth.
        const auto seen = blocks.load();

        for (int spins = 0; blocks.load() == seen && spins < 200000; ++spins)
            std::this_thread::yield();
    }

    stop = true;
    audio.join();

    EXPECT_GT (g.rows[1]->getMixParameter()->getDryLineLength(), 60 * 900);
    EXPECT_EQ (g.rows[2]->getLatencySamples(), 60 * 900 + 2);
    EXPECT_TRUE (finite.load());
}

//==============================================================================
/** Counts the blocks of the row it sits in; placed after a send, a new count means the
    send has just written its bus again. */
class BlockCounterNode : public PlainStereoNode
{
public:
    using PlainStereoNode::processBlock;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override  { ++blocks; }

    std::atomic<int> blocks { 0 };
};

/** Reads a send's bus the way a sidechain input does, and holds on to it for a while:
    records what it saw per block, and whether the bus changed under it. */
class BusReaderNode : public PlainStereoNode
{
public:
    BusReaderNode()
    {
        for (auto& s : seen)
            s = 0.0;
    }

    using PlainStereoNode::processBlock;

    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override
    {
        if (send == nullptr || counter == nullptr)
            return;

        const auto block = counter->blocks.load();
        const auto before = sum();

        if (juce::isPositiveAndBelow (block, (int) seen.size()))
            seen[(size_t) block] = before;

        // Gives the audio thread every chance to come round to the send again.
        for (int spins = 0; counter->blocks.load() == block && spins < 20000; ++spins)
            std::this_thread::yield();

        if (sum() != before)
            ++changedWhileReading;
    }

    double sum() const
    {
        double total = 0.0;

        for (int c = 0; c < send->buffer.getNumChannels(); ++c)
            for (int i = 0; i < send->buffer.getNumSamples(); ++i)
                total += send->buffer.getSample (c, i) * (1.0 + c + 0.001 * i);

        return total;
    }

    Quorvex::extdsp_Send* send = nullptr;
    BlockCounterNode* counter = nullptr;
    std::array<std::atomic<double>, 64> seen;
    std::atomic<int> changedWhileReading { 0 };
};

/** A send in one row and a reader of its bus in a parallel row after it: the reader sees
    the block the send wrote in the same block, and the send never rewrites its bus while
    the reader still reads it, also when the reader's worker came late (the wait for a
    worker is a fraction of a millisecond here, so it nearly always does). */
TEST (ParallelRows, AReceiverOfASendReadsTheSendersCurrentBlockAndNeverARewrite)
{
    const ScopedPoolHooks hooks (2);
    constexpr int tinyBlock = 8;
    constexpr int numBlocks = 24;

    const auto run = [&] (int readerFlow)
    {
        RowGraph g ({ 0, readerFlow }, [] (int index) -> std::unique_ptr<juce::AudioProcessor>
        {
            if (index == 0)
                return makeScale (1.0);

            return std::make_unique<BusReaderNode>();
        });

        auto* sendNode = dynamic_cast<Quorvex::FxRack::FxModuleProcessor*> (g.rows[0]->appendFxNode ("qx_cppfx_send"));
        auto* counter = static_cast<BlockCounterNode*> (g.rows[0]->appendNode (std::make_unique<BlockCounterNode>()));
        auto* reader = static_cast<BusReaderNode*> (g.nodes[1]);
        EXPECT_NE (sendNode, nullptr);
        EXPECT_NE (counter, nullptr);

        std::vector<double> seen;

        if (sendNode == nullptr || sendNode->getSend() == nullptr || counter == nullptr)
            return std::make_pair (seen, -1);

        reader->send = sendNode->getSend();
        reader->counter = counter;
        g.graph->topologyChanged();
        g.graph->prepareToPlay (48000.0, tinyBlock);

        for (int block = 0; block < numBlocks; ++block)
            g.render (tinyBlock, block * tinyBlock);

        // The last block's reader may still be on its worker.
        if (auto* op = g.processOpOf (1); op != nullptr && op->parallelOp != nullptr)
            for (int spins = 0; ! op->parallelOp->isDone() && spins < 20000; ++spins)
                juce::Thread::sleep (1);

        for (int block = 1; block <= numBlocks; ++block)
            seen.push_back (reader->seen[(size_t) block].load());

        return std::make_pair (seen, reader->changedWhileReading.load());
    };

    const auto [serial, serialChanges] = run (0);
    const auto [parallel, parallelChanges] = run (1);

    ASSERT_EQ (serial.size(), (size_t) numBlocks);
    ASSERT_EQ (parallel.size(), (size_t) numBlocks);
    EXPECT_EQ (serialChanges, 0);
    EXPECT_EQ (parallelChanges, 0) << "the send rewrote its bus while a parallel row read it";

    const std::set<double> distinct (serial.begin(), serial.end());
    EXPECT_GT (distinct.size(), (size_t) numBlocks / 2) << "the send carries the signal, block by block";

    // A row whose worker is still busy when its next block is armed sits that block out
    // (its output is dropped), so under load a block may go unread; every block the reader
    // did read is the one the send wrote in that block.
    int read = 0;

    for (int block = 0; block < numBlocks; ++block)
    {
        if (parallel[(size_t) block] == 0.0)
            continue;

        ++read;
        EXPECT_EQ (parallel[(size_t) block], serial[(size_t) block]) << "block " << block;
    }

    EXPECT_GT (read, 0) << "the parallel reader read no block at all";
}

/** A worker the system wakes late (held here between taking the row and beginning it,
    until the block is over): the audio thread, once it has given the worker a quarter of
    a block to begin, takes the row back and runs it itself, so the row is heard in full
    in every block instead of being left out as a late row is. */
TEST (ParallelRows, ARowWhoseWorkerHasNotBegunItIsTakenBackAndHeardInFull)
{
    const ScopedPoolHooks hooks (2);
    std::atomic<bool> holdNext { true };
    juce::WaitableEvent taken { true }, blockOver { true };

    GraphWorkerPool::hooks().runJob = [&] (Quorvex::ProcessingOpBase& job)
    {
        if (holdNext.exchange (false))
        {
            taken.signal();
            blockOver.wait (20000);
        }

        job.run();
    };

    RowGraph g ({ 0, 1 }, [] (int index) { return makeScale (index == 0 ? 2.0 : 3.0); });
    constexpr int block = 64;
    g.graph->prepareToPlay (48000.0, block);
    ASSERT_EQ (g.pool().getNumWorkers(), 1);

    g.graph->getPimpl().getRenderSequenceExchange().updateAudioSide();   // as the first block would
    auto* op = g.processOpOf (1);
    ASSERT_TRUE (op != nullptr && op->parallelOp != nullptr);
    auto* parallelRow = static_cast<ScaleNode*> (g.nodes[1]);
    bool held = false;

    // (A worker that has only just started may not take work yet: then the row runs in
    // place, and the block is tried again.)
    for (int b = 0; b < 200 && ! held; ++b)
    {
        SCOPED_TRACE ("block " + std::to_string (b));
        const auto output = g.render (block, b * block);
        held = taken.wait (200);
        blockOver.signal();

        EXPECT_FALSE (op->parallelOp->wasLate());

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                ASSERT_NEAR (output.getSample (c, i), 5.0 * testSample (c, i + b * block), 1.0e-12) << "the row was left out";

        if (held)
            EXPECT_EQ (parallelRow->lastThread.load(), std::this_thread::get_id()) << "the audio thread ran the row";
    }

    EXPECT_TRUE (held) << "no worker took the row";
}

/** A worker woken for a parallel row that has not begun it by the end of the row's block
    (the system had not scheduled it yet) never runs that block later: it would read the
    send's bus while the next block writes it again. The audio thread takes the row back
    and runs it within its block, before the send's bus is written again, so the row's own
    state skips no block; it runs once. The worker is held between taking the row and
    starting it; a node after the send lets it go in the next block and waits for it. */
TEST (ParallelRows, ARowItsWorkerHadNotBegunWhenItsBlockEndedRunsOnceBeforeTheNextBlock)
{
    const ScopedPoolHooks hooks (2);
    std::atomic<bool> holdNext { true }, held { false }, release { false }, returned { false };
    std::atomic<int> heldInBlock { -1 };
    std::atomic<BlockCounterNode*> sendRowCounter { nullptr };

    Quorvex::GraphWorkerPool::hooks().runJob = [&] (Quorvex::ProcessingOpBase& job)
    {
        const auto hold = holdNext.exchange (false);

        if (hold)
        {
            if (auto* c = sendRowCounter.load())
                heldInBlock = c->blocks.load();

            held = true;

            for (int waited = 0; ! release.load() && waited < 5000; ++waited)
                juce::Thread::sleep (1);
        }

        job.run();

        if (hold)
            returned = true;
    };

    /** After the send: in the first block after the worker was held, lets it go and waits
        until it is done with its job. */
    struct ReleasingCounter : public BlockCounterNode
    {
        using BlockCounterNode::processBlock;

        void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override
        {
            BlockCounterNode::processBlock (buffer, midi);

            if (held->load() && ! release->load())
            {
                *release = true;

                for (int waited = 0; ! returned->load() && waited < 5000; ++waited)
                    juce::Thread::sleep (1);
            }
        }

        std::atomic<bool>* held = nullptr;
        std::atomic<bool>* release = nullptr;
        std::atomic<bool>* returned = nullptr;
    };

    /** Counts its runs per count of the send row's blocks. */
    struct RunRecorder : public PlainStereoNode
    {
        using PlainStereoNode::processBlock;

        void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override
        {
            if (counter != nullptr)
                if (const auto block = counter->blocks.load(); juce::isPositiveAndBelow (block, (int) runs.size()))
                    ++runs[(size_t) block];
        }

        BlockCounterNode* counter = nullptr;
        std::array<std::atomic<int>, 128> runs {};
    };

    RowGraph g ({ 0, 1 }, [] (int index) -> std::unique_ptr<juce::AudioProcessor>
    {
        if (index == 0)
            return makeScale (1.0);

        return std::make_unique<RunRecorder>();
    });

    ASSERT_NE (g.rows[0]->appendFxNode ("qx_cppfx_send"), nullptr);
    auto counterNode = std::make_unique<ReleasingCounter>();
    counterNode->held = &held;
    counterNode->release = &release;
    counterNode->returned = &returned;
    auto* counter = static_cast<ReleasingCounter*> (g.rows[0]->appendNode (std::move (counterNode)));
    auto* recorder = static_cast<RunRecorder*> (g.nodes[1]);
    recorder->counter = counter;
    sendRowCounter = counter;
    g.graph->topologyChanged();
    g.graph->prepareToPlay (48000.0, 8);

    int block = 0;

    // Twice, with blocks in time between: a row late again after the last late one settled
    // is settled again.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE ("late row " + std::to_string (round + 1));

        if (round > 0)
        {
            held = false;
            release = false;
            returned = false;
            holdNext = true;
        }

        // (A worker that has only just started may not take work yet: up to 20 s of tries.)
        for (const auto limit = block + 2000; ! held.load() && block < limit; ++block)
        {
            g.render (8, block * 8);

            if (! held.load())
                juce::Thread::sleep (10);
        }

        ASSERT_TRUE (held.load()) << "no worker took the parallel row";

        for (const auto end = block + 4; block < end; ++block)
            g.render (8, block * 8);

        EXPECT_TRUE (returned.load());

        ASSERT_TRUE (juce::isPositiveAndBelow (heldInBlock.load(), (int) recorder->runs.size()));
        EXPECT_EQ (recorder->runs[(size_t) heldInBlock.load()].load(), 1) << "the block its worker never began was skipped";
    }

    for (size_t count = 0; count < recorder->runs.size(); ++count)
        EXPECT_LE (recorder->runs[count].load(), 1) << "the row ran twice in the block the send row counted " << count;
}

/** A node that borrows the graph's work memory and checks that nobody else writes it
    while it may: it fills both lent buffers with its own mark, works a while, and finds
    its mark intact at the end of the call. It scales its block by its gain. */
class ScratchMarkingNode final : public Quorvex::ProcessorDefaults, public Quorvex::ScratchBorrower
{
public:
    ScratchMarkingNode (double markToUse, double gainToUse)
        : ProcessorDefaults (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          mark (markToUse), gain (gainToUse)
    {
    }

    static constexpr int channelsWanted = 3;

    const juce::String getName() const override                 { return "Scratch Marking Node"; }
    void getStateInformation (juce::MemoryBlock&) override      {}
    void setStateInformation (const void*, int) override        {}
    bool supportsDoublePrecisionProcessing() const override     { return true; }
    void prepareToPlay (double, int) override                   {}
    void releaseResources() override                            {}
    Need getScratchNeed() const noexcept override               { return { channelsWanted, channelsWanted }; }

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override { ++unlentBlocks; }

    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) override
    {
        auto* scratch = getLentScratch();
        const auto numSamples = buffer.getNumSamples();

        if (scratch == nullptr || scratch->dryCopy.getNumChannels() < channelsWanted || scratch->work.getNumChannels() < channelsWanted
            || scratch->dryCopy.getNumSamples() < numSamples || scratch->work.getNumSamples() < numSamples)
        {
            ++unlentBlocks;
            return;
        }

        for (auto* memory : { &scratch->dryCopy, &scratch->work })
            for (int c = 0; c < channelsWanted; ++c)
                juce::FloatVectorOperations::fill (memory->getWritePointer (c), mark, numSamples);

        // Long enough for another row's call to overlap this one if it could.
        auto sum = 0.0;
        for (int round = 0; round < 200; ++round)
            for (int i = 0; i < numSamples; ++i)
                sum += std::sin (scratch->work.getSample (round % channelsWanted, i) + round);

        for (auto* memory : { &scratch->dryCopy, &scratch->work })
            for (int c = 0; c < channelsWanted; ++c)
                for (int i = 0; i < numSamples; ++i)
                    if (memory->getSample (c, i) != mark)
                        ++overwritten;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.applyGain (c, 0, numSamples, gain + 0.0 * sum);

        lastThread = std::this_thread::get_id();
        ++blocks;
    }

    const double mark, gain;
    std::atomic<int> blocks { 0 }, unlentBlocks { 0 }, overwritten { 0 };
    std::atomic<std::thread::id> lastThread {};
};

/** Rows that render at once on the workers and the audio thread, each with several
    borrowing nodes, beside a borrowing node of the outer graph that renders meanwhile:
    every call is lent memory that nobody else writes during it, no call keeps it, and
    the mix is exactly the serial one. */
TEST (ParallelRows, NodesBorrowWorkMemoryThatNoOtherRenderWritesMeanwhile)
{
    const ScopedPoolHooks hooks (4);
    const std::vector<std::vector<int>> layouts { { 0, 0, 0, 0 }, { 1, 1, 1, 1 }, { 0, 1, 1, 1 } };
    std::vector<double> reference;

    for (const auto& flows : layouts)
    {
        SCOPED_TRACE (testing::Message() << "flows " << flows[0] << flows[1] << flows[2] << flows[3]);

        std::vector<ScratchMarkingNode*> borrowers;
        RowGraph g (flows, [&borrowers] (int index) -> std::unique_ptr<juce::AudioProcessor> {
            auto node = std::make_unique<ScratchMarkingNode> (1.0 + index, 0.5 + 0.1 * index);
            borrowers.push_back (node.get());
            return node;
        });

        // A second borrower in each row, and one in the outer graph after the rows.
        for (size_t i = 0; i < g.rows.size(); ++i)
        {
            auto node = std::make_unique<ScratchMarkingNode> (11.0 + (double) i, 1.5);
            borrowers.push_back (node.get());
            g.rows[i]->appendNode (std::move (node));
        }

        auto outer = std::make_unique<ScratchMarkingNode> (100.0, 0.25);
        borrowers.push_back (outer.get());
        auto outerNode = g.graph->addNode (std::move (outer));
        connectChannels (*g.graph, g.in, outerNode);
        connectChannels (*g.graph, outerNode, g.out);
        g.graph->topologyChanged();

        g.graph->prepareToPlay (patientRate, 256);

        std::vector<double> output;
        for (int block = 0; block < 8; ++block)
        {
            const auto rendered = g.render (256, block * 256);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    output.push_back (rendered.getSample (c, i));
        }

        for (auto* node : borrowers)
        {
            EXPECT_EQ (node->blocks.load(), 8);
            EXPECT_EQ (node->unlentBlocks.load(), 0);
            EXPECT_EQ (node->overwritten.load(), 0);
            EXPECT_EQ (node->getLentScratch(), nullptr) << "lent only for the call";
            EXPECT_TRUE (node->hasLendingGraph());
        }

        if (reference.empty())
            reference = output;
        else
            EXPECT_EQ (output, reference);
    }
}

TEST (ParallelRows, RenderingWithWorkersIsRealtimeSafe)
{
    const ScopedPoolHooks hooks (4);
    RowGraph g ({ 0, 1, 1, 1 }, makeHeavy);
    g.graph->prepareToPlay (patientRate, 128);

    juce::MidiBuffer midi;
    auto buffer = makeSignal<double> (2, 128);
    g.graph->processBlock (buffer, midi);

    for (int block = 0; block < 8; ++block)
    {
        buffer = makeSignal<double> (2, 128, block);
        expectRealtimeSafe ([&] { g.graph->processBlock (buffer, midi); }, "render with parallel rows");
    }
}

} // namespace
