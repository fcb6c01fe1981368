/*
 * Checks the operations a processor graph is turned into before rendering: which node runs when,
 * on which buffer channels, and where a clear, copy or add is needed. The first tests compare
 * operation lists and buffer counts for small hand-wired graphs. The last one renders random
 * graphs and compares the sound with a direct evaluation of the same wiring, which catches channel
 * mistakes whatever operations were chosen. Channel 0 is the shared silent channel throughout, so
 * channels that nodes write are numbered from 1.
 */
#include "graph/GraphTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using namespace QeltaTest;
using Ops = std::vector<std::string>;

// With the default id the graph numbers nodes itself, from 1 in the order they are added, which
// the expected operation strings rely on. An explicit id sets the number apart from the order of
// adding.
Graph::Node::Ptr addScale (Graph& graph, int numInputs, int numOutputs, NodeID id = {})
{
    ScaleNode::Options options;
    options.numInputs = numInputs;
    options.numOutputs = numOutputs;
    return graph.addNode (std::make_unique<ScaleNode> (options), id);
}

/** Output c = gain x (input c + every input beyond the outputs); the inputs beyond the
    outputs are only read, never written. */
class MixDownNode : public Quorvex::ProcessorDefaults
{
public:
    MixDownNode (int numInputs, int numOutputs, double g)
        : ProcessorDefaults (ScaleNode::makeBuses (numInputs, numOutputs)), gain (g) {}

    const juce::String getName() const override  { return "Mix Down"; }
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    // The double runs of the random graphs need this, as a host should use the double overload of
    // processBlock only where it is supported.
    bool supportsDoublePrecisionProcessing() const override  { return true; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override   { process (buffer); }
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) override  { process (buffer); }

    const double gain;

private:
    // Works in place: channel c holds input c on entry and output c on return. The sum is formed
    // in double for either sample type. With 3 inputs holding 1, 2 and 3, one output and a gain of
    // 2, channel 0 becomes 2 x (1 + 5) = 12.
    template <typename Sample>
    void process (juce::AudioBuffer<Sample>& buffer)
    {
        const auto numIns = getTotalNumInputChannels(), numOuts = getTotalNumOutputChannels();

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            double readOnly = 0.0;

            // Runs zero times when there are no inputs beyond the outputs. These channels may be
            // the shared silent one or hold a signal another node still needs, so a write here
            // would corrupt other nodes.
            for (int c = numOuts; c < numIns; ++c)
                readOnly += (double) buffer.getSample (c, i);

            for (int c = 0; c < numOuts; ++c)
                buffer.setSample (c, i, (Sample) (gain * ((double) buffer.getSample (c, i) + readOnly)));
        }
    }
};

TEST (RenderSequenceBuilder, AnEmptyGraphNeedsOnlyTheSilentBuffers)
{
    Graph graph;
    prepareAndTakeSequence (graph);

    auto* pair = graph.getPimpl().getRenderSequenceExchange().getAudioSequence();
    // Stops the test before the null pointer is dereferenced below.
    ASSERT_NE (pair, nullptr);

    for (auto* sequence : { &pair->floatSequence })
    {
        EXPECT_EQ (sequence->getNumOperations(), 0);
        // The silent channel is counted even when no node uses it.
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
        // "process 2 [1,0] midi 1" means node 2 runs with its channel 0 on buffer channel 1, its
        // channel 1 on the silent channel, and MIDI buffer 1. "copy 1>2" and "add 2>1" go from the
        // left channel to the right one. The bracket has as many entries as the larger of inputs
        // and outputs, and at least one.
        Ops expected;
    };

    const Case cases[] {
        { "unconnected inputs: written ones are cleared, read-only ones share channel 0",
          [] (Graph& g)
          {
              // This node overwrites both inputs, so each needs a cleared channel of its own. The
              // next node reuses channel 1, which must be cleared again because it now holds this
              // node's output.
              addScale (g, 2, 2);
              addScale (g, 2, 1);
          },
          { "clear 1", "clear 2", "process 1 [1,2] midi 1", "clear 1", "process 2 [1,0] midi 1" } },

        { "two readers of one channel: the first works on a copy, the last in place",
          [] (Graph& g)
          {
              // The input node occupies channels 1 and 2, but nothing reads its second one, so
              // channel 2 is free to take the copy. Without the copy, node 2 would overwrite
              // channel 1 before node 3 reads it.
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
              // Added first, yet processed last because the three sources feed it. No one else
              // reads them, so channel 1 can be overwritten with the sum.
              auto d = addScale (g, 1, 1, NodeID (10));

              for (int i = 0; i < 3; ++i)
                  g.addConnection (audio (addScale (g, 0, 1, NodeID ((juce::uint32) i + 1)), 0, d, 0));
          },
          { "process 1 [1] midi 1", "process 2 [2] midi 1", "process 3 [3] midi 1",
            "add 2>1", "add 3>1", "process 10 [1] midi 1" } },

        { "three sources still needed later: mixed into a fresh channel",
          [] (Graph& g)
          {
              // Node 10 must leave channels 1 to 3 intact for node 11, so its sum is built in
              // channel 4. Node 11 is the last reader and can mix into channel 1.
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
              // The reader has the lower id and is added first, so neither order could give the
              // expected result by accident.
              auto five = addScale (g, 1, 1, NodeID (5));
              auto nine = addScale (g, 0, 1, NodeID (9));
              g.addConnection (audio (nine, 0, five, 0));
          },
          { "process 9 [1] midi 1", "process 5 [1] midi 1" } },

        { "a feedback loop builds; the late input is silence on a channel of its own",
          [] (Graph& g)
          {
              // Node 2 runs before node 1 has produced anything, so its input is a cleared
              // channel. Node 1 then reads node 2's output in place.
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
              // The first node has no MIDI source, so its buffer is emptied before use. The second
              // is the only reader of that buffer and takes it over without a copy.
              ScaleNode::Options options;
              options.numInputs = options.numOutputs = 0;
              options.midiIn = options.midiOut = true;
              auto a = g.addNode (std::make_unique<ScaleNode> (options));
              auto b = g.addNode (std::make_unique<ScaleNode> (options));
              g.addConnection (midiConnection (a, b));
          },
          { "process 1 [0] midi 1 cleared", "process 2 [0] midi 1" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh graph for each case, so automatic ids start at 1 again.
        Graph graph;
        c.build (graph);

        // A node that reports latency changes nothing: no delay is ever inserted.
        for (auto* node : graph.getNodes())
            node->getProcessor()->setLatencySamples (100);

        prepareAndTakeSequence (graph);
        // Compares the whole list in order, so a harmless reordering of operations also fails
        // here.
        EXPECT_EQ (describeSequence (graph), c.expected);
        EXPECT_EQ (graph.getLatencySamples(), 0);
    }
}

TEST (RenderSequenceBuilder, ChannelsAreReusedSoALongChainNeedsFew)
{
    IOGraph g;
    auto previous = g.in;

    // Each node is the only reader of the one before and can work in place on its channels. A new
    // pair for the input and each of the 32 nodes would take 1 + 33 x 2 = 67 buffers.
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

TEST (RenderSequenceBuilder, AChannelIsFreeForTheNextNodeOnceItsLastReaderIsDone)
{
    // The reader writes its first input in place and only reads its second (the input's
    // channel 1, which no one reads after it). The writer after it takes its input over and
    // needs two new channels for its extra outputs: channel 2 is one of them.
    IOGraph g;
    auto reader = g.graph.addNode (std::make_unique<MixDownNode> (2, 1, 1.0));
    auto writer = addScale (g.graph, 1, 3);
    connectChannels (g.graph, g.in, reader);
    ASSERT_TRUE (g.graph.addConnection (audio (reader, 0, writer, 0)));
    connectChannels (g.graph, writer, g.out);
    prepareAndTakeSequence (g.graph);

    const auto ops = describeSequence (g.graph);
    const auto processWriter = "process " + std::to_string (writer->nodeID.uid) + " [1,2,3] midi 1";
    EXPECT_NE (std::find (ops.begin(), ops.end(), processWriter), ops.end()) << testing::PrintToString (ops);
    // Channels 0 to 3. Had channel 2 stayed reserved, the writer would have needed a channel 4 and
    // the count would be 5.
    EXPECT_EQ (g.graph.getPimpl().getRenderSequenceExchange().getAudioSequence()->floatSequence.numBuffersNeeded, 4);
}

/*  Random acyclic graphs of mix-down nodes (inputs written in place and inputs only read,
    fan-out, several sources on one input, unconnected inputs, ids that do not follow the
    wiring) must render what their wiring computes, in both precisions: a channel reused
    while still needed, or a source read from the wrong channel, shows in the output. */
template <typename Sample>
void checkRandomGraph (int seed)
{
    // No draw depends on Sample, so one seed gives the same graph in both precisions.
    juce::Random random ((juce::int64) seed * 1000003);
    random.nextInt();   // the first draws of nearby seeds are alike
    IOGraph g;

    // Has to be set before prepareToPlay and agree with the buffer type passed to processBlock.
    if constexpr (std::is_same_v<Sample, double>)
        g.graph.setProcessingPrecision (juce::AudioProcessor::doublePrecision);

    struct Made { Graph::Node::Ptr node; int numIns, numOuts; double gain; };
    struct Wire { int fromNode, fromChannel, toNode, toChannel; };   // node -1: the graph's input; toNode -1: its output
    std::vector<Made> made;
    std::vector<Wire> wires;

    const auto numNodes = 2 + random.nextInt (8);
    std::vector<juce::uint32> ids;

    for (int k = 0; k < numNodes; ++k)
        ids.push_back (100 + (juce::uint32) k);

    // Shuffles the ids so that their order says nothing about the order of the wiring.
    for (int k = numNodes - 1; k > 0; --k)
        std::swap (ids[(size_t) k], ids[(size_t) random.nextInt (k + 1)]);

    // Returns a node index from -1 to before - 1, then one of its channels. Drawing only from
    // nodes already made keeps the graph acyclic; with before = 0 the result is the graph's input.
    const auto pickSource = [&] (int before) -> std::pair<int, int>
    {
        const auto from = random.nextInt (before + 1) - 1;
        return { from, from < 0 ? random.nextInt (2) : random.nextInt (made[(size_t) from].numOuts) };
    };

    const auto connect = [&] (int fromNode, int fromChannel, const Graph::Node::Ptr& to, int toNode, int toChannel)
    {
        const auto& from = fromNode < 0 ? g.in : made[(size_t) fromNode].node;

        // Only accepted connections are recorded, so the expected sum follows the real wiring even
        // if the same source is drawn twice for one input.
        if (g.graph.addConnection (audio (from, fromChannel, to, toChannel)))
            wires.push_back ({ fromNode, fromChannel, toNode, toChannel });
    };

    for (int k = 0; k < numNodes; ++k)
    {
        const auto numIns = 1 + random.nextInt (4);
        // Between 1 and numIns, so every output has an input on the same channel, and any inputs
        // left over are read-only.
        const auto numOuts = 1 + random.nextInt (numIns);
        const double gains[] { 0.5, -1.0, 2.0, 0.25, 1.5 };
        const auto gain = gains[random.nextInt (5)];
        auto node = g.graph.addNode (std::make_unique<MixDownNode> (numIns, numOuts, gain), NodeID (ids[(size_t) k]));

        for (int c = 0; c < numIns; ++c)
            for (int n = random.nextInt (4); --n >= 0;)
            {
                const auto [fromNode, fromChannel] = pickSource (k);
                connect (fromNode, fromChannel, node, k, c);
            }

        // Added after its inputs are wired, so index k in made always matches the node number used
        // in wires.
        made.push_back ({ node, numIns, numOuts, gain });
    }

    for (int c = 0; c < 2; ++c)
        for (int n = 1 + random.nextInt (3); --n >= 0;)
        {
            const auto [fromNode, fromChannel] = pickSource (numNodes);
            connect (fromNode, fromChannel, g.out, -1, c);
        }

    g.graph.prepareToPlay (48000.0, 64);
    juce::MidiBuffer midi;

    // Several blocks in a row, so that samples left in the channels by one block can show up as
    // errors in the next.
    for (int block = 0; block < 3; ++block)
    {
        auto buffer = makeSignal<Sample> (2, 64, block * 64);
        // Kept because processBlock replaces the contents of buffer with the output.
        const auto input = buffer;
        g.graph.processBlock (buffer, midi);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            std::vector<std::vector<double>> outputs;
            const auto valueOf = [&] (int node, int channel)
            {
                return node < 0 ? (double) input.getSample (channel, i) : outputs[(size_t) node][(size_t) channel];
            };
            const auto sumInto = [&] (int node, int channel)
            {
                double sum = 0.0;

                for (const auto& wire : wires)
                    if (wire.toNode == node && wire.toChannel == channel)
                        sum += valueOf (wire.fromNode, wire.fromChannel);

                return sum;
            };

            // Index order is a valid processing order, since each source has a lower index than
            // its reader; valueOf therefore finds its entry in outputs already filled.
            for (int k = 0; k < numNodes; ++k)
            {
                const auto& m = made[(size_t) k];
                double readOnly = 0.0;

                for (int c = m.numOuts; c < m.numIns; ++c)
                    readOnly += sumInto (k, c);

                std::vector<double> out;

                for (int c = 0; c < m.numOuts; ++c)
                    out.push_back (m.gain * (sumInto (k, c) + readOnly));

                outputs.push_back (std::move (out));
            }

            for (int c = 0; c < 2; ++c)
            {
                const auto expected = sumInto (-1, c);
                // Grows with the size of the signal: for an expected value of 3 the float limit is
                // 4.0e-4, and near zero it stays at 1.0e-4.
                const auto tolerance = (std::is_same_v<Sample, float> ? 1.0e-4 : 1.0e-10) * (1.0 + std::abs (expected));
                // A failure leaves only this function, so the other precision and the remaining
                // seeds still run.
                ASSERT_NEAR ((double) buffer.getSample (c, i), expected, tolerance)
                    << "block " << block << ", sample " << i << ", channel " << c << "; operations:\n"
                    << testing::PrintToString (describeSequence (g.graph));
            }
        }
    }
}

TEST (RenderSequenceBuilder, RandomGraphsRenderWhatTheirWiringComputes)
{
    for (int seed = 1; seed <= 60; ++seed)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        checkRandomGraph<double> (seed);
        checkRandomGraph<float> (seed);
    }
}

} // namespace
