/*
 * Drives the graph's audio and MIDI input and output nodes, mostly through whole graphs that are
 * wired, prepared and then given blocks with processBlock. The block is both input and output: the
 * input nodes read it, the output nodes' result replaces its contents, and the assertions look at
 * what is left in it. Tests that care how the result was made render the same signal along two
 * paths and compare bytes, or look at the described steps of the render sequence. A render probe
 * is installed globally, so a test that sets one takes it out again right after the block.
 */
#include "graph/GraphTestSupport.h"
#include "graph/RenderProbe.h"
#include "platform/BusesProperties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace
{
using namespace QeltaTest;

TEST (AudioGraphIOProcessor, TakesItsChannelLayoutFromTheGraph)
{
    struct Case { const char* name; juce::AudioChannelSet in, out; };

    const Case cases[] {
        { "stereo",         juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo() },
        { "mono to quad",   juce::AudioChannelSet::mono(),   juce::AudioChannelSet::quadraphonic() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The graph's own buses are the sole source of the channel counts here, because the nodes
        // below are created from a type alone.
        Graph graph (Quorvex::Platform::BusesProperties().withInput ("In", c.in, true).withOutput ("Out", c.out, true));

        struct Expected { IO::IODeviceType type; int ins, outs; };
        // Directions swap: the graph's inputs appear as outputs of the audio input node, and its
        // outputs as inputs of the audio output node. For "mono to quad" that means 0 in and 1 out
        // for the first, 4 in and 0 out for the second. The MIDI nodes carry no audio channels in
        // either case.
        const Expected expected[] {
            { IO::audioInputNode,  0, c.in.size() },
            { IO::audioOutputNode, c.out.size(), 0 },
            { IO::midiInputNode,   0, 0 },
            { IO::midiOutputNode,  0, 0 },
        };

        for (const auto& e : expected)
        {
            auto node = graph.addNode (std::make_unique<IO> (e.type));
            // The cast is valid because the node was created from an IO on the line above. The
            // pointer is borrowed; the node keeps ownership.
            auto* io = static_cast<IO*> (node->getProcessor());
            EXPECT_EQ (io->getParentGraph(), &graph);
            EXPECT_EQ (io->getTotalNumInputChannels(), e.ins) << io->getName();
            EXPECT_EQ (io->getTotalNumOutputChannels(), e.outs) << io->getName();
        }
    }
}

TEST (AudioGraphIOProcessor, DescribesItselfAsAnInternalDevice)
{
    struct Case { IO::IODeviceType type; const char* name; bool acceptsMidi, producesMidi; };

    const Case cases[] {
        { IO::audioInputNode,  "Audio Input",  false, false },
        { IO::audioOutputNode, "Audio Output", false, false },
        { IO::midiInputNode,   "MIDI Input",   false, true },
        { IO::midiOutputNode,  "MIDI Output",  true,  false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        IO io (c.type);
        Graph graph;
        // This processor is never added to the graph as a node, so its parent has to be set by
        // hand. In the layout test above, addNode is enough for getParentGraph to return the
        // graph.
        io.setParentGraph (&graph);

        EXPECT_EQ (io.getName(), c.name);
        EXPECT_EQ (io.acceptsMidi(), c.acceptsMidi);
        EXPECT_EQ (io.producesMidi(), c.producesMidi);
        EXPECT_TRUE (io.supportsDoublePrecisionProcessing());
        EXPECT_EQ (io.getTailLengthSeconds(), 0.0);

        juce::PluginDescription description;
        io.fillInPluginDescription (description);
        EXPECT_EQ (description.name, c.name);
        EXPECT_EQ (description.category, "I/O devices");
        EXPECT_EQ (description.pluginFormatName, "Internal");
        EXPECT_EQ (description.manufacturerName, "JUCE");
        EXPECT_EQ (description.version, "1.0");
        EXPECT_FALSE (description.isInstrument);
        // The identifier derives from the display name alone, so renaming a node also changes its
        // uniqueId and deprecatedUid.
        EXPECT_EQ (description.uniqueId, juce::String (c.name).hashCode());
        EXPECT_EQ (description.deprecatedUid, description.uniqueId);
        // The description must agree with the processor's current channel counts, so it is
        // compared with those and not with fixed numbers.
        EXPECT_EQ (description.numInputChannels, io.getTotalNumInputChannels());
        EXPECT_EQ (description.numOutputChannels, io.getTotalNumOutputChannels());
    }

    // Stable across runs: the name's hash, not anything of this process.
    EXPECT_EQ (juce::String ("Audio Input").hashCode(), 610272960);
}

TEST (AudioGraphIOProcessor, TheOutputNodeSumsEverythingThatReachesIt)
{
    IOGraph g;
    // The input is split over two parallel branches with gains 2 and 3, which meet again at the
    // output node. Its sum is therefore 5 times the input: sample 0 of channel 0 is 0.1255 and
    // must come out as 0.6275.
    auto a = g.graph.addNode (makeScale (2.0));
    auto b = g.graph.addNode (makeScale (3.0));
    connectChannels (g.graph, g.in, a);
    connectChannels (g.graph, g.in, b);
    connectChannels (g.graph, a, g.out);
    connectChannels (g.graph, b, g.out);
    g.graph.setProcessingPrecision (juce::AudioProcessor::doublePrecision);
    g.graph.prepareToPlay (48000.0, 256);

    auto buffer = makeSignal<double> (2, 256);
    juce::MidiBuffer midi;
    g.graph.processBlock (buffer, midi);

    // Steps of 17 check 16 samples per channel and end exactly on the last one, since 15 * 17 =
    // 255. The tolerance leaves room for rounding in the two products and their sum.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; i += 17)
            ASSERT_NEAR (buffer.getSample (c, i), 5.0 * testSample (c, i), 1.0e-12);

    // An input block marked clear reaches the nodes as silence.
    buffer.clear();
    // Both scale nodes have an offset of 0, so silence stays silence through them. Anything the
    // graph's channels still held from the first block would show up here as a nonzero sample.
    g.graph.processBlock (buffer, midi);
    EXPECT_TRUE (isSilent (buffer));
}

TEST (AudioGraphIOProcessor, TheOutputIsWrittenIntoTheBlockExactlyAsItsSumWouldBe)
{
    // The output node writes the block itself: the highest channel it sums is a copy,
    // the lower ones are added to zero (a negative zero comes out positive), and a channel
    // of the block that it does not reach comes out silent.
    IOGraph g;
    connectChannels (g.graph, g.in, g.out);
    g.graph.setProcessingPrecision (juce::AudioProcessor::doublePrecision);
    g.graph.prepareToPlay (48000.0, 64);

    // Three channels, while just channels 0 and 1 are wired. Channel 2 starts out nonzero (0.3845
    // at sample 9), so a zero there afterwards proves that the render wrote it.
    auto buffer = makeSignal<double> (3, 64);

    // A negative zero tells an add from a copy: 0.0 + -0.0 gives +0.0, while a copy keeps the sign
    // bit.
    for (int c = 0; c < 2; ++c)
        buffer.setSample (c, 5, -0.0);

    juce::MidiBuffer midi;
    g.graph.processBlock (buffer, midi);

    EXPECT_EQ (buffer.getSample (0, 9), testSample (0, 9));
    EXPECT_EQ (buffer.getSample (1, 9), testSample (1, 9));
    // The sign bit is tested because -0.0 == 0.0 holds, so an equality check would accept either
    // result. Channel 0 is the lower one and is added; channel 1 is the highest and is copied.
    EXPECT_FALSE (std::signbit (buffer.getSample (0, 5)));
    EXPECT_TRUE (std::signbit (buffer.getSample (1, 5)));
    EXPECT_EQ (buffer.getSample (2, 9), 0.0);
    // The flag covers the whole buffer. Silencing channel 2 must not set it while channels 0 and 1
    // hold signal, or later readers would take the entire block for silent.
    EXPECT_FALSE (buffer.hasBeenCleared());

    // Without anything reaching the output node the block is silent.
    IOGraph unwired;
    unwired.graph.prepareToPlay (48000.0, 64);
    auto other = makeSignal<float> (2, 64);
    unwired.graph.processBlock (other, midi);
    EXPECT_TRUE (isSilent (other));
}

TEST (AudioGraphIOProcessor, MidiOfTheBlockPassesAndLaterEventsDoNot)
{
    IOGraph g;
    ScaleNode::Options options;
    // Both flags are needed for the two connections below: the node must accept MIDI to be a
    // destination and produce it to be a source.
    options.midiIn = options.midiOut = true;
    auto node = g.graph.addNode (std::make_unique<ScaleNode> (options));
    ASSERT_TRUE (g.graph.addConnection (midiConnection (g.midiIn, node)));
    ASSERT_TRUE (g.graph.addConnection (midiConnection (node, g.midiOut)));
    // Prepared for 512 samples but rendered with 64, so the cut-off for events has to follow the
    // length of the actual block. With the prepared size as the limit, positions 64 and 100 would
    // pass as well.
    g.graph.prepareToPlay (48000.0, 512);

    auto* scale = static_cast<ScaleNode*> (node->getProcessor());
    auto buffer = makeSignal<float> (2, 64);
    juce::MidiBuffer midi;

    // A block of 64 samples covers positions 0 to 63, so 63 is the last event that belongs to it
    // and 64 the first that does not.
    for (auto position : { 10, 63, 64, 100 })
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), position);

    g.graph.processBlock (buffer, midi);

    // Fatal, so that the positions below are not read when fewer than two were recorded.
    ASSERT_EQ (scale->numMidiPositions.load(), 2);
    EXPECT_EQ (scale->midiPositions[0], 10);
    EXPECT_EQ (scale->midiPositions[1], 63);

    std::vector<int> out;

    // After the call the buffer holds what the MIDI output node delivered and no longer the four
    // events put in, so the late ones must be gone from it too.
    for (const auto metadata : midi)
        out.push_back (metadata.samplePosition);

    EXPECT_EQ (out, (std::vector<int> { 10, 63 }));
}

TEST (AudioGraphIOProcessor, MidiReachesEveryNodeThatTakesItAndNoStepGoesWhereNoneFlows)
{
    // "taker" takes MIDI and gives none; "passer" takes MIDI and passes it on. A node whose
    // MIDI input is unfed gets an empty buffer, even where the buffer it is given held the
    // events of a node before it. The MIDI input node gets no step when nobody reads it,
    // the output node none when nothing reaches it.
    struct Case
    {
        const char* name;
        // Hands the two nodes back through references: gtest's fatal assertions compile only in
        // functions returning void. The lambdas capture the node helper, which rules out plain
        // function pointers.
        std::function<void (IOGraph&, Graph::Node::Ptr& first, Graph::Node::Ptr& second)> build;
        // Events expected per block. A fed node sees 2 of the 4 events sent, those at 10 and 63.
        int firstEvents, secondEvents, outputEvents;
        bool inputStep, outputStep;
    };

    const auto node = [] (IOGraph& g, bool takes, bool gives) {
        ScaleNode::Options options;
        options.midiIn = takes;
        options.midiOut = gives;
        return g.graph.addNode (std::make_unique<ScaleNode> (options));
    };

    const Case cases[] {
        { "a passer fed by the input, then an unfed taker given the buffer the passer left",
          [&] (IOGraph& g, Graph::Node::Ptr& first, Graph::Node::Ptr& second)
          {
              first = node (g, true, true);
              second = node (g, true, false);
              // No MIDI connection leads to second, so it must see 0 events although first, which
              // renders before it, had 2 in its buffer.
              ASSERT_TRUE (g.graph.addConnection (midiConnection (g.midiIn, first)));
          },
          2, 0, 0, true, false },
        { "input, passer, taker, output: the taker is fed, the output gets nothing from it",
          [&] (IOGraph& g, Graph::Node::Ptr& first, Graph::Node::Ptr& second)
          {
              first = node (g, true, true);
              second = node (g, true, false);
              ASSERT_TRUE (g.graph.addConnection (midiConnection (g.midiIn, first)));
              ASSERT_TRUE (g.graph.addConnection (midiConnection (first, second)));
              // The graph refuses this connection because second produces no MIDI. The MIDI output
              // node therefore stays unreached, which is why the case expects no output step and 0
              // events left in the block.
              ASSERT_FALSE (g.graph.addConnection (midiConnection (second, g.midiOut)));
          },
          2, 2, 0, true, false },
        { "input, passer, output",
          [&] (IOGraph& g, Graph::Node::Ptr& first, Graph::Node::Ptr& second)
          {
              first = node (g, true, true);
              second = node (g, false, false);
              ASSERT_TRUE (g.graph.addConnection (midiConnection (g.midiIn, first)));
              ASSERT_TRUE (g.graph.addConnection (midiConnection (first, g.midiOut)));
          },
          2, 0, 2, true, true },
        { "input straight to output",
          [&] (IOGraph& g, Graph::Node::Ptr& first, Graph::Node::Ptr& second)
          {
              first = node (g, false, false);
              second = node (g, false, false);
              // The events bypass both nodes, so the two MIDI nodes must get their steps although
              // no node between them handles MIDI.
              ASSERT_TRUE (g.graph.addConnection (midiConnection (g.midiIn, g.midiOut)));
          },
          0, 0, 2, true, true },
        { "no node takes or gives MIDI",
          [&] (IOGraph& g, Graph::Node::Ptr& first, Graph::Node::Ptr& second)
          {
              first = node (g, false, false);
              second = node (g, false, false);
          },
          0, 0, 0, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        IOGraph g;
        Graph::Node::Ptr first, second;
        c.build (g, first, second);
        connectChannels (g.graph, g.in, first);
        // This audio link makes second depend on first, which fixes their order even in the cases
        // with no MIDI connection between them.
        ASSERT_TRUE (g.graph.addConnection (audio (first, 0, second, 0)));
        connectChannels (g.graph, second, g.out);
        // Renders one silent block without events, so the position counts checked at the end still
        // start from 0.
        prepareAndTakeSequence (g.graph, 48000.0, 64);

        const auto ops = describeSequence (g.graph);
        const auto hasStep = [&ops] (const Graph::Node::Ptr& n) {
            // The space after the number matters: without it, the prefix for node 1 would also
            // match the step of node 12. The comparison with position 0 makes this a starts-with
            // test.
            const auto prefix = "process " + std::to_string (n->nodeID.uid) + " ";
            return std::any_of (ops.begin(), ops.end(), [&prefix] (const std::string& op) { return op.rfind (prefix, 0) == 0; });
        };

        EXPECT_EQ (hasStep (g.midiIn), c.inputStep) << testing::PrintToString (ops);
        EXPECT_EQ (hasStep (g.midiOut), c.outputStep) << testing::PrintToString (ops);

        if (! c.inputStep && ! c.outputStep)
            for (const auto& op : ops)
                EXPECT_EQ (op.find ("midi clear"), std::string::npos) << op;

        // Two blocks: the second finds whatever the first left in the MIDI buffers.
        for (int block = 0; block < 2; ++block)
        {
            // The nodes' position counts run on over both blocks, hence the factor 2 in the last
            // check: a fed node ends at 4. The block's own MIDI buffer is new each time and is
            // checked per block.
            auto buffer = makeSignal<float> (2, 64);
            juce::MidiBuffer midi;

            for (auto position : { 10, 63, 64, 100 })
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), position);

            g.graph.processBlock (buffer, midi);
            EXPECT_EQ (midi.getNumEvents(), c.outputEvents);
        }

        // What a node that takes no MIDI is handed is not its business.
        for (const auto& [n, events] : { std::pair { first, c.firstEvents }, std::pair { second, c.secondEvents } })
            if (n->getProcessor()->acceptsMidi())
                EXPECT_EQ (static_cast<ScaleNode*> (n->getProcessor())->numMidiPositions.load(), 2 * events);
    }
}

TEST (AudioGraphIOProcessor, TheSequenceGivesTheSameBlockAsTheNodesOwnProcessBlock)
{
    // Without a probe the sequence does the input and output nodes' work on the render
    // channels itself; with one it calls each node's processBlock (timed). Both give the
    // block bit for bit, negative zeros, clear flags and unreached channels included.
    struct CountingProbe final : Quorvex::RenderProbe
    {
        void rendered (const juce::AudioProcessor&, int, std::int64_t) noexcept override { ++calls; }
        std::atomic<int> calls { 0 };
    };

    struct Case
    {
        const char* name;
        std::function<void (IOGraph&)> wire;
        int blockChannels;
        bool inputMarkedClear;
    };

    const std::vector<Case> cases {
        { "straight through, in place", [] (IOGraph& g) { connectChannels (g.graph, g.in, g.out); }, 2, false },
        { "through a node, block with a channel the graph does not reach",
          [] (IOGraph& g) {
              auto scale = g.graph.addNode (makeScale (-1.5, -0.25));
              connectChannels (g.graph, g.in, scale);
              connectChannels (g.graph, scale, g.out);
          },
          3, false },
        { "two output nodes summed (not in place)",
          [] (IOGraph& g) {
              // A second audio output node in the same graph. Both write to the same block, so one
              // node's signal and the other's half-level copy have to be summed instead of the
              // later one replacing the earlier.
              auto second = g.graph.addNode (std::make_unique<IO> (IO::audioOutputNode));
              auto scale = g.graph.addNode (makeScale (0.5));
              connectChannels (g.graph, g.in, g.out);
              connectChannels (g.graph, g.in, scale);
              connectChannels (g.graph, scale, second);
          },
          2, false },
        { "input block marked clear", [] (IOGraph& g) { connectChannels (g.graph, g.in, g.out); }, 2, true },
        { "input block of one channel", [] (IOGraph& g) { connectChannels (g.graph, g.in, g.out); }, 1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        const auto render = [&c] (Quorvex::RenderProbe* probe) {
            // A new graph for each call keeps the two renders independent: no channel contents or
            // sequence of the direct render can reach the probed one.
            IOGraph g;
            c.wire (g);
            g.graph.setProcessingPrecision (juce::AudioProcessor::doublePrecision);
            g.graph.prepareToPlay (48000.0, 64);

            auto buffer = makeSignal<double> (c.blockChannels, 64);

            for (int ch = 0; ch < c.blockChannels; ++ch)
                buffer.setSample (ch, 7, -0.0);

            // Comes after the negative zeros are written, so in this case they are overwritten
            // too. Besides zeroing the samples, clear() sets the flag that the case is about.
            if (c.inputMarkedClear)
                buffer.clear();

            juce::MidiBuffer midi;
            Quorvex::RenderProbe::install (probe);
            g.graph.processBlock (buffer, midi);
            // Removed before returning, because the probe is a local of the loop body and an
            // installed pointer to it would outlive it. It also keeps graphs rendered later from
            // being timed.
            Quorvex::RenderProbe::install (nullptr);
            return buffer;
        };

        CountingProbe probe;
        const auto direct = render (nullptr);
        const auto probed = render (&probe);
        // Proves that the probe was really in use. Otherwise both renders could have taken the
        // direct path and the comparison would show nothing.
        EXPECT_GT (probe.calls.load(), 0);

        ASSERT_EQ (direct.getNumChannels(), probed.getNumChannels());
        EXPECT_EQ (direct.hasBeenCleared(), probed.hasBeenCleared());

        // Compares bytes, since == would treat 0.0 and -0.0 as equal and miss a difference in
        // sign.
        for (int ch = 0; ch < direct.getNumChannels(); ++ch)
            EXPECT_EQ (std::memcmp (direct.getReadPointer (ch), probed.getReadPointer (ch), 64 * sizeof (double)), 0) << "channel " << ch;
    }
}

TEST (AudioGraphIOProcessor, AChainRendersOnTheBlocksOwnChannels)
{
    // A graph whose nodes all work on the input's channels in place (one with side-chain
    // inputs of its own elsewhere) renders on the block's channels: its nodes are handed
    // those. Blocks from other buffers, a block with a channel the graph does not reach and
    // blocks under a probe (which times the input and output nodes, so the graph renders
    // on its own channels then) all come out bit for bit as the usual render gives them.
    // A node that takes only one of the channels keeps the usual render.
    struct PointerNode final : ScaleNode
    {
        explicit PointerNode (ScaleNode::Options o) : ScaleNode (o) {}

        void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override
        {
            // Notes the address before the base class does its work. Just the double overload
            // records it, so the graph has to run in double precision for this test.
            handed = buffer.getReadPointer (0);
            ScaleNode::processBlock (buffer, midi);
        }

        // Serves for comparing addresses and is never dereferenced. It must be compared while the
        // block it may point into still exists.
        const double* handed = nullptr;
    };

    struct NullProbe final : Quorvex::RenderProbe
    {
        void rendered (const juce::AudioProcessor&, int, std::int64_t) noexcept override {}
    };

    struct Rendered
    {
        IOGraph g;
        // Borrowed from the graph in g, which owns the node, so it is valid for as long as this
        // struct is.
        PointerNode* first = nullptr;
    };

    // Fills a Rendered passed by reference because the fatal assertion inside needs a function
    // that returns void.
    const auto build = [] (Rendered& r, bool chain) {
        ScaleNode::Options options;
        options.gain = -1.5;
        options.offset = 0.25;
        auto first = r.g.graph.addNode (std::make_unique<PointerNode> (options));
        r.first = static_cast<PointerNode*> (first->getProcessor());

        ScaleNode::Options sideChained;
        // Inputs 0 and 1 are fed by first; 2 and 3 stay unconnected and act as the side-chain,
        // which must not stop the graph from using the block's channels.
        sideChained.numInputs = 4;
        sideChained.gain = 0.5;
        auto second = r.g.graph.addNode (std::make_unique<ScaleNode> (chain ? sideChained : ScaleNode::Options {}));

        connectChannels (r.g.graph, r.g.in, first);
        connectChannels (r.g.graph, first, second, chain ? 2 : 1);
        connectChannels (r.g.graph, second, r.g.out);

        // Without the chain, second receives channel 0 alone, and channel 1 of first also goes
        // straight to the output. That is the shape that must keep the usual render.
        if (! chain)
            ASSERT_TRUE (r.g.graph.addConnection (audio (first, 1, r.g.out, 1)));

        r.g.graph.setProcessingPrecision (juce::AudioProcessor::doublePrecision);
        r.g.graph.prepareToPlay (48000.0, 64);
    };

    for (const auto chain : { true, false })
    {
        SCOPED_TRACE (chain ? "chain" : "a node on one channel");

        Rendered direct, reference;
        build (direct, chain);
        build (reference, chain);

        auto a = makeSignal<double> (3, 64);
        // Starts 11 samples into the signal, so its contents differ from a's and a block rendered
        // from stale channels would be noticed.
        auto b = makeSignal<double> (2, 64, 11);
        NullProbe probe;

        // Block, its buffer, and whether a probe is installed.
        const std::vector<std::pair<int, bool>> blocks { { 0, false }, { 1, false }, { 0, false }, { 1, true }, { 0, true }, { 0, false } };

        // The order changes buffer between blocks and goes into probed renders and back out, so
        // pointers kept from an earlier block or mode would show up.
        for (size_t n = 0; n < blocks.size(); ++n)
        {
            SCOPED_TRACE ("block " + std::to_string (n));
            const auto [which, probed] = blocks[n];
            // Copies, so a and b keep their input for later rounds, and expected has storage
            // separate from block.
            auto block = which == 0 ? a : b;
            auto expected = block;
            juce::MidiBuffer midi;

            // The reference always renders under a probe and thus on its own channels. The probe
            // is then set again for the direct graph, as the block asks.
            Quorvex::RenderProbe::install (&probe);
            reference.g.graph.processBlock (expected, midi);
            Quorvex::RenderProbe::install (probed ? &probe : nullptr);
            direct.g.graph.processBlock (block, midi);
            Quorvex::RenderProbe::install (nullptr);

            // True for blocks 0, 1, 2 and 5 of the chain, false for the probed blocks 3 and 4, and
            // false throughout for the other graph.
            EXPECT_EQ (direct.first->handed == block.getReadPointer (0), chain && ! probed);

            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                EXPECT_EQ (std::memcmp (block.getReadPointer (ch), expected.getReadPointer (ch), 64 * sizeof (double)), 0) << "channel " << ch;
        }
    }
}

TEST (AudioGraphIOProcessor, WithoutAGraphNothingHappens)
{
    // No parent is set, so processBlock has no graph to read input from and must return with the
    // buffer untouched. The sample checked is nonzero (0.2555), so a cleared buffer would fail.
    IO io (IO::audioInputNode);
    auto buffer = makeSignal<float> (2, 16);
    const auto original = buffer;
    juce::MidiBuffer midi;
    io.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (1, 5), original.getSample (1, 5));
}

} // namespace
