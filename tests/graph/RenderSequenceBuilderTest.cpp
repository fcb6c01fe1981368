#include "graph/GraphTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace QeltaTest;
using Ops = std::vector<std::string>;

Graph::Node::Ptr addScale (Graph& graph, int numInputs, int numOutputs, NodeID id = {})
{
    ScaleNode::Options options;
    options.numInputs = numInputs;
    options.numOutputs = numOutputs;
    return graph.addNode (std::make_unique<ScaleNode> (options), id);
}

TEST (RenderSequenceBuilder, AnEmptyGraphNeedsOnlyTheSilentBuffers)
{
    Graph graph;
    prepareAndTakeSequence (graph);

    auto* pair = graph.getPimpl().getRenderSequenceExchange().getAudioSequence();
    ASSERT_NE (pair, nullptr);

    for (auto* sequence : { &pair->floatSequence })
    {
        EXPECT_EQ (sequence->getNumOperations(), 0);
        EXPECT_EQ (sequence->numBuffersNeeded, 1);
        EXPECT_EQ (sequence->numMidiBuffersNeeded, 1);
    }

    EXPECT_EQ (pair->doubleSequence.numBuffersNeeded, 1);
}

TEST (RenderSequenceBuilder, OperationsForTypicalAndAwkwardTopologies)
{
    struct Case
    {
        const char* name;
        std::function<void (Graph&)> build;
        Ops expected;
    };

    const Case cases[] {
        { "unconnected inputs: written ones are cleared, read-only ones share channel 0",
          [] (Graph& g)
          {
              addScale (g, 2, 2);
              addScale (g, 2, 1);
          },
          { "clear 1", "clear 2", "process 1 [1,2] midi 1", "clear 1", "process 2 [1,0] midi 1" } },

        { "two readers of one channel: the first works on a copy, the last in place",
          [] (Graph& g)
          {
              auto in = g.addNode (std::make_unique<IO> (IO::audioInputNode));
              auto a = addScale (g, 1, 1);
              auto b = addScale (g, 1, 1);
              g.addConnection (audio (in, 0, a, 0));
              g.addConnection (audio (in, 0, b, 0));
          },
          { "process 1 [1,2] midi 1", "copy 1>2", "process 2 [2] midi 1", "process 3 [1] midi 1" } },

        { "three sources on one input: mixed into the first source's channel",
          [] (Graph& g)
          {
              auto d = addScale (g, 1, 1, NodeID (10));

              for (int i = 0; i < 3; ++i)
                  g.addConnection (audio (addScale (g, 0, 1, NodeID ((juce::uint32) i + 1)), 0, d, 0));
          },
          { "process 1 [1] midi 1", "process 2 [2] midi 1", "process 3 [3] midi 1",
            "add 2>1", "add 3>1", "process 10 [1] midi 1" } },

        { "three sources still needed later: mixed into a fresh channel",
          [] (Graph& g)
          {
              auto d = addScale (g, 1, 1, NodeID (10));
              auto e = addScale (g, 1, 1, NodeID (11));

              for (int i = 0; i < 3; ++i)
              {
                  auto source = addScale (g, 0, 1, NodeID ((juce::uint32) i + 1));
                  g.addConnection (audio (source, 0, d, 0));
                  g.addConnection (audio (source, 0, e, 0));
              }
          },
          { "process 1 [1] midi 1", "process 2 [2] midi 1", "process 3 [3] midi 1",
            "copy 1>4", "add 2>4", "add 3>4", "process 10 [4] midi 1",
            "add 2>1", "add 3>1", "process 11 [1] midi 1" } },

        { "a node comes after what feeds it, whatever the ids",
          [] (Graph& g)
          {
              auto five = addScale (g, 1, 1, NodeID (5));
              auto nine = addScale (g, 0, 1, NodeID (9));
              g.addConnection (audio (nine, 0, five, 0));
          },
          { "process 9 [1] midi 1", "process 5 [1] midi 1" } },

        { "a feedback loop builds; the late input is silence on a channel of its own",
          [] (Graph& g)
          {
              auto a = addScale (g, 1, 1);
              auto b = addScale (g, 1, 1);
              g.addConnection (audio (a, 0, b, 0));
              g.addConnection (audio (b, 0, a, 0));
          },
          { "clear 1", "process 2 [1] midi 1", "process 1 [1] midi 1" } },

        { "a node without channels still gets one entry and is processed",
          [] (Graph& g) { addScale (g, 0, 0); },
          { "process 1 [0] midi 1" } },

        { "MIDI: a node that uses MIDI gets a cleared buffer, a fed one its source's",
          [] (Graph& g)
          {
              ScaleNode::Options options;
              options.numInputs = options.numOutputs = 0;
              options.midiIn = options.midiOut = true;
              auto a = g.addNode (std::make_unique<ScaleNode> (options));
              auto b = g.addNode (std::make_unique<ScaleNode> (options));
              g.addConnection (midiConnection (a, b));
          },
          { "midi clear 1", "process 1 [0] midi 1", "process 2 [0] midi 1" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Graph graph;
        c.build (graph);

        // A node that reports latency changes nothing: no delay is ever inserted.
        for (auto* node : graph.getNodes())
            node->getProcessor()->setLatencySamples (100);

        prepareAndTakeSequence (graph);
        EXPECT_EQ (describeSequence (graph), c.expected);
        EXPECT_EQ (graph.getLatencySamples(), 0);
    }
}

TEST (RenderSequenceBuilder, ChannelsAreReusedSoALongChainNeedsFew)
{
    IOGraph g;
    auto previous = g.in;

    for (int i = 0; i < 32; ++i)
    {
        auto node = g.graph.addNode (makeScale (1.0));
        connectChannels (g.graph, previous, node);
        previous = node;
    }

    connectChannels (g.graph, previous, g.out);
    prepareAndTakeSequence (g.graph);

    auto* pair = g.graph.getPimpl().getRenderSequenceExchange().getAudioSequence();
    ASSERT_NE (pair, nullptr);
    EXPECT_EQ (pair->floatSequence.numBuffersNeeded, 3);   // the silent channel and one stereo pair
}

} // namespace
