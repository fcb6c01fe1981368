// A node that tells the graph it rests is not called while it rests and the block passes
// it untouched; a wake from anywhere brings it back at the graph's next block, also one
// that comes while the node is deciding to rest. With the skip turned off (the reference
// renders) every node renders every block.

#include "GraphTestSupport.h"

#include "graph/NodeRenderLock.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace QeltaTest;

namespace
{
/** Adds 1 to every sample while awake; at rest it would hand the block on as it is, so
    every block it is called for shows. At the end of each block it rests when asked to. */
class RestingNode final : public PlainStereoNode, public Quorvex::NodeRenderLock
{
public:
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        const auto mark = beginRestDecision();
        ++calls;

        if (! restsNow.load())
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                juce::FloatVectorOperations::add (buffer.getWritePointer (c), 1.0f, buffer.getNumSamples());

        // Something that changes the node while its block runs.
        if (wakeInsideBlock.exchange (false))
            wakeFromRest();

        endRestDecision (mark, restsNow.load());
    }

    std::atomic<bool> restsNow { false }, wakeInsideBlock { false };
    std::atomic<int> calls { 0 };
};

struct Rig
{
    Rig()
    {
        auto owned = std::make_unique<RestingNode>();
        node = owned.get();
        auto added = io.graph.addNode (std::move (owned));
        connectChannels (io.graph, io.in, added);
        connectChannels (io.graph, added, io.out);
        io.graph.prepareToPlay (48000.0, 32);
    }

    /** One block of the test signal; true when the node's +1 shows in it. Allocates
        nothing. */
    bool renderShowsNode()
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 32; ++i)
                expected.setSample (c, i, (float) testSample (c, i + blocks * 32));

        buffer.makeCopyOf (expected, true);
        io.graph.processBlock (buffer, midi);
        ++blocks;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 32; ++i)
                if (buffer.getSample (c, i) != expected.getSample (c, i))
                {
                    EXPECT_EQ (buffer.getSample (c, i), expected.getSample (c, i) + 1.0f) << "channel " << c << " sample " << i;
                    return true;
                }

        return false;
    }

    IOGraph io;
    juce::AudioBuffer<float> buffer { 2, 32 }, expected { 2, 32 };
    juce::MidiBuffer midi;
    RestingNode* node = nullptr;
    int blocks = 0;
};
}

TEST (GraphNodeRest, ARestingNodeIsSkippedUntilAWakeFromAnyThreadBringsItBackAtTheNextBlock)
{
    Rig rig;
    EXPECT_TRUE (rig.renderShowsNode());
    EXPECT_FALSE (rig.node->isAtRest());

    // Its last block before the rest is called; none after it.
    rig.node->restsNow = true;
    EXPECT_FALSE (rig.renderShowsNode());
    EXPECT_TRUE (rig.node->isAtRest());
    const auto callsAtRest = rig.node->calls.load();

    QeltaTest::expectRealtimeSafe ([&] {
        for (int i = 0; i < 10; ++i)
            EXPECT_FALSE (rig.renderShowsNode());
    });
    EXPECT_EQ (rig.node->calls.load(), callsAtRest);

    // A wake from another thread: one block renders (and decides to rest again).
    std::thread ([&] { rig.node->wakeFromRest(); }).join();
    EXPECT_FALSE (rig.node->isAtRest());
    rig.renderShowsNode();
    EXPECT_EQ (rig.node->calls.load(), callsAtRest + 1);
    EXPECT_TRUE (rig.node->isAtRest());

    // Woken and switched on: it plays every block again.
    rig.node->restsNow = false;
    rig.node->wakeFromRest();

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (rig.renderShowsNode());

    EXPECT_EQ (rig.node->calls.load(), callsAtRest + 4);
}

TEST (GraphNodeRest, AWakeDuringTheBlockThatDecidesToRestIsNotLost)
{
    struct Case
    {
        const char* name;
        bool restingBefore; // the block is one the graph calls while the node rests (skip off)
    };

    for (const auto& c : { Case { "awake node", false }, Case { "resting node rendered anyway", true } })
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.renderShowsNode();

        if (c.restingBefore)
        {
            rig.node->restsNow = true;
            rig.renderShowsNode();
            ASSERT_TRUE (rig.node->isAtRest());
            Graph::setSkippingUnchangedBlocks (false);
        }

        rig.node->restsNow = true;
        rig.node->wakeInsideBlock = true;
        const auto before = rig.node->calls.load();
        rig.renderShowsNode();
        Graph::setSkippingUnchangedBlocks (true);

        EXPECT_EQ (rig.node->calls.load(), before + 1);
        EXPECT_FALSE (rig.node->isAtRest());

        // The next block is rendered, and only then does the node rest.
        rig.renderShowsNode();
        EXPECT_EQ (rig.node->calls.load(), before + 2);
        EXPECT_TRUE (rig.node->isAtRest());
    }
}

TEST (GraphNodeRest, WithoutTheSkipARestingNodeRendersEveryBlock)
{
    Rig rig;
    rig.node->restsNow = true;
    rig.renderShowsNode();
    ASSERT_TRUE (rig.node->isAtRest());

    Graph::setSkippingUnchangedBlocks (false);
    const auto before = rig.node->calls.load();

    for (int i = 0; i < 5; ++i)
        rig.renderShowsNode();

    Graph::setSkippingUnchangedBlocks (true);
    EXPECT_EQ (rig.node->calls.load(), before + 5);
}

TEST (GraphNodeRest, ARestingNodeWhoseMidiIsUnfedStillStartsItsBufferEmpty)
{
    // The first node takes no MIDI in, so its buffer starts each block empty, and it rests;
    // the second works on the same buffer after it and leaves a note there. Each block must
    // still hand the second an empty buffer: the resting node's step empties it.
    struct MidiNode : PlainStereoNode
    {
        bool acceptsMidi() const override { return true; }
        bool producesMidi() const override { return true; }
    };

    struct Resting final : MidiNode, Quorvex::NodeRenderLock
    {
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override
        {
            const auto mark = beginRestDecision();
            ++calls;
            endRestDecision (mark, true);
        }

        int calls = 0;
    };

    struct Echo final : MidiNode
    {
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer& midi) override
        {
            received += midi.getNumEvents();
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
        }

        int received = 0;
    };

    Graph graph;
    auto resting = std::make_unique<Resting>();
    auto echo = std::make_unique<Echo>();
    auto* restingNode = resting.get();
    auto* echoNode = echo.get();
    const auto first = graph.addNode (std::move (resting));
    const auto second = graph.addNode (std::move (echo));
    ASSERT_TRUE (graph.addConnection (midiConnection (first, second)));
    graph.prepareToPlay (48000.0, 32);

    juce::AudioBuffer<float> buffer (2, 32);
    juce::MidiBuffer midi;

    for (int block = 0; block < 6; ++block)
    {
        buffer.clear();
        midi.clear();
        graph.processBlock (buffer, midi);
        EXPECT_EQ (echoNode->received, 0) << "block " << block;
    }

    // It rendered its first block only, and rested through the others.
    EXPECT_TRUE (restingNode->isAtRest());
    EXPECT_EQ (restingNode->calls, 1);
}
