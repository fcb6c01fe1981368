#include "graph/GraphTestSupport.h"
#include "platform/BusesProperties.h"

#include <gtest/gtest.h>

#include <cmath>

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
        Graph graph (Quorvex::Platform::BusesProperties().withInput ("In", c.in, true).withOutput ("Out", c.out, true));

        struct Expected { IO::IODeviceType type; int ins, outs; };
        const Expected expected[] {
            { IO::audioInputNode,  0, c.in.size() },
            { IO::audioOutputNode, c.out.size(), 0 },
            { IO::midiInputNode,   0, 0 },
            { IO::midiOutputNode,  0, 0 },
        };

        for (const auto& e : expected)
        {
            auto node = graph.addNode (std::make_unique<IO> (e.type));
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
        EXPECT_EQ (description.uniqueId, juce::String (c.name).hashCode());
        EXPECT_EQ (description.deprecatedUid, description.uniqueId);
        EXPECT_EQ (description.numInputChannels, io.getTotalNumInputChannels());
        EXPECT_EQ (description.numOutputChannels, io.getTotalNumOutputChannels());
    }

    // Stable across runs: the name's hash, not anything of this process.
    EXPECT_EQ (juce::String ("Audio Input").hashCode(), 610272960);
}

TEST (AudioGraphIOProcessor, TheOutputNodeSumsEverythingThatReachesIt)
{
    IOGraph g;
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

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; i += 17)
            ASSERT_NEAR (buffer.getSample (c, i), 5.0 * testSample (c, i), 1.0e-12);

    // An input block marked clear reaches the nodes as silence.
    buffer.clear();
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

    auto buffer = makeSignal<double> (3, 64);

    for (int c = 0; c < 2; ++c)
        buffer.setSample (c, 5, -0.0);

    juce::MidiBuffer midi;
    g.graph.processBlock (buffer, midi);

    EXPECT_EQ (buffer.getSample (0, 9), testSample (0, 9));
    EXPECT_EQ (buffer.getSample (1, 9), testSample (1, 9));
    EXPECT_FALSE (std::signbit (buffer.getSample (0, 5)));
    EXPECT_TRUE (std::signbit (buffer.getSample (1, 5)));
    EXPECT_EQ (buffer.getSample (2, 9), 0.0);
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
    options.midiIn = options.midiOut = true;
    auto node = g.graph.addNode (std::make_unique<ScaleNode> (options));
    ASSERT_TRUE (g.graph.addConnection (midiConnection (g.midiIn, node)));
    ASSERT_TRUE (g.graph.addConnection (midiConnection (node, g.midiOut)));
    g.graph.prepareToPlay (48000.0, 512);

    auto* scale = static_cast<ScaleNode*> (node->getProcessor());
    auto buffer = makeSignal<float> (2, 64);
    juce::MidiBuffer midi;

    for (auto position : { 10, 63, 64, 100 })
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), position);

    g.graph.processBlock (buffer, midi);

    ASSERT_EQ (scale->numMidiPositions.load(), 2);
    EXPECT_EQ (scale->midiPositions[0], 10);
    EXPECT_EQ (scale->midiPositions[1], 63);

    std::vector<int> out;

    for (const auto metadata : midi)
        out.push_back (metadata.samplePosition);

    EXPECT_EQ (out, (std::vector<int> { 10, 63 }));
}

TEST (AudioGraphIOProcessor, WithoutAGraphNothingHappens)
{
    IO io (IO::audioInputNode);
    auto buffer = makeSignal<float> (2, 16);
    const auto original = buffer;
    juce::MidiBuffer midi;
    io.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (1, 5), original.getSample (1, 5));
}

} // namespace
