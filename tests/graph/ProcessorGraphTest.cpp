#include "graph/GraphRenderSequence.h"
#include "graph/GraphTestSupport.h"
#include "support/MessageLoop.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <thread>

namespace
{
using namespace QeltaTest;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

//==============================================================================
TEST (ProcessorGraphTopology, IdsAreHandedOutAfterTheHighestAndRefusalsSpendThem)
{
    {
        Graph graph;
        EXPECT_EQ (graph.addNode (makeScale (1.0))->nodeID.uid, 1u);
        EXPECT_EQ (graph.addNode (makeScale (1.0))->nodeID.uid, 2u);
        EXPECT_EQ (graph.addNode (makeScale (1.0))->nodeID.uid, 3u);
    }
    {
        Graph graph;
        EXPECT_EQ (graph.addNode (makeScale (1.0), NodeID (7))->nodeID.uid, 7u);
        EXPECT_EQ (graph.addNode (makeScale (1.0))->nodeID.uid, 8u);
    }
    {
        Graph graph;
        EXPECT_EQ (graph.addNode (nullptr), nullptr);                      // spends 1
        EXPECT_EQ (graph.addNode (makeScale (1.0))->nodeID.uid, 2u);
    }
}

TEST (ProcessorGraphTopology, RefusedProcessorsAreNeitherKeptTwiceNorLeaked)
{
    // The flags outlive the graph: its nodes set them as the graph goes.
    std::atomic<bool> firstDestroyed { false }, secondDestroyed { false };
    Graph graph;

    auto first = makeScale (1.0);
    first->destroyed = &firstDestroyed;
    auto* firstRaw = first.get();
    ASSERT_NE (graph.addNode (std::move (first), NodeID (5)), nullptr);

    // An id in use: the handed processor is deleted, the first node untouched.
    auto second = makeScale (1.0);
    second->destroyed = &secondDestroyed;
    EXPECT_EQ (graph.addNode (std::move (second), NodeID (5)), nullptr);
    EXPECT_TRUE (secondDestroyed);
    EXPECT_FALSE (firstDestroyed);
    EXPECT_EQ (graph.getNodeForId (NodeID (5))->getProcessor(), firstRaw);

    // A processor that is already a node: refused, and still owned once.
    EXPECT_EQ (graph.addNode (std::unique_ptr<juce::AudioProcessor> (firstRaw)), nullptr);
    EXPECT_FALSE (firstDestroyed);
    EXPECT_EQ (graph.getNodes().size(), 1);

    // The graph itself.
    EXPECT_EQ (graph.addNode (std::unique_ptr<juce::AudioProcessor> (&graph)), nullptr);
    EXPECT_EQ (graph.getNodes().size(), 1);
}

TEST (ProcessorGraphTopology, OnlyLegalNewConnectionsAreAdded)
{
    IOGraph g;
    auto a = g.graph.addNode (makeScale (1.0));
    ScaleNode::Options midiOptions;
    midiOptions.midiIn = midiOptions.midiOut = true;
    auto m = g.graph.addNode (std::make_unique<ScaleNode> (midiOptions));
    const auto missing = NodeID (99);
    const auto midi = Graph::midiChannelIndex;

    struct Case { const char* name; Graph::Connection connection; };

    const Case illegal[] {
        { "source channel equal to the output count", audio (g.in, 2, a, 0) },
        { "negative source channel",                  audio (g.in, -1, a, 0) },
        { "negative destination channel",             audio (g.in, 0, a, -1) },
        { "destination channel equal to the inputs",  audio (g.in, 0, a, 2) },
        { "audio to MIDI",                            { { g.in->nodeID, 0 }, { m->nodeID, midi } } },
        { "MIDI to audio",                            { { g.midiIn->nodeID, midi }, { m->nodeID, 0 } } },
        { "source and destination the same node",     audio (a, 0, a, 1) },
        { "no such source",                           { { missing, 0 }, { a->nodeID, 0 } } },
        { "no such destination",                      { { a->nodeID, 0 }, { missing, 0 } } },
        { "MIDI from a node without MIDI output",     { { a->nodeID, midi }, { m->nodeID, midi } } },
        { "MIDI into a node without MIDI input",      { { g.midiIn->nodeID, midi }, { a->nodeID, midi } } },
    };

    for (const auto& c : illegal)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (g.graph.addConnection (c.connection));
        EXPECT_FALSE (g.graph.isConnected (c.connection));
    }

    const auto legal = audio (g.in, 1, a, 0);
    EXPECT_TRUE (g.graph.addConnection (legal));
    EXPECT_FALSE (g.graph.addConnection (legal));
    EXPECT_TRUE (g.graph.addConnection (midiConnection (g.midiIn, m)));
    EXPECT_TRUE (g.graph.removeConnection (legal));
    EXPECT_FALSE (g.graph.removeConnection (legal));
    EXPECT_EQ (g.graph.getConnections().size(), 1u);
}

TEST (ProcessorGraphTopology, RemovingANodeRemovesEveryConnectionNamingIt)
{
    IOGraph g;
    ScaleNode::Options options;
    options.midiIn = options.midiOut = true;
    auto a = g.graph.addNode (makeScale (1.0));
    auto b = g.graph.addNode (std::make_unique<ScaleNode> (options));
    connectChannels (g.graph, g.in, a);
    connectChannels (g.graph, a, b);
    connectChannels (g.graph, b, g.out);
    ASSERT_TRUE (g.graph.addConnection (audio (g.in, 0, b, 1)));
    ASSERT_TRUE (g.graph.addConnection (midiConnection (g.midiIn, b)));
    ASSERT_TRUE (g.graph.addConnection (midiConnection (b, g.midiOut)));

    auto removed = g.graph.removeNode (b->nodeID);
    ASSERT_EQ (removed, b);

    for (const auto& c : g.graph.getConnections())
    {
        EXPECT_NE (c.source.nodeID, b->nodeID);
        EXPECT_NE (c.destination.nodeID, b->nodeID);
    }

    EXPECT_EQ (g.graph.getConnections().size(), 2u);   // in -> a stays
    EXPECT_EQ (g.graph.removeNode (b->nodeID), nullptr);
}

//==============================================================================
template <typename Sample>
void checkPassThrough()
{
    IOGraph g;
    connectChannels (g.graph, g.in, g.out);
    g.graph.prepareToPlay (sampleRate, blockSize);

    auto buffer = makeSignal<Sample> (2, blockSize);
    const auto original = buffer;
    juce::MidiBuffer midi;
    g.graph.processBlock (buffer, midi);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (buffer.getSample (c, i), original.getSample (c, i));
}

TEST (ProcessorGraphRender, InputWiredToOutputPassesEitherPrecisionUnchanged)
{
    checkPassThrough<float>();
    checkPassThrough<double>();
}

//==============================================================================
/** Blocks of every kind of quiet a render meets: +0.0, -0.0, denormals of either sign
    beside plain samples, and one channel silent beside a sounding one. */
template <typename Sample>
void fillQuietBlock (juce::AudioBuffer<Sample>& buffer, int kind)
{
    const auto denormal = std::numeric_limits<Sample>::denorm_min() * (Sample) 3;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto plain = (Sample) ((i % 2 == 0 ? 1.0 : -1.0) * testSample (c, i));
            Sample value = 0;

            switch (kind)
            {
                case 0:  value = (Sample) 0; break;
                case 1:  value = -(Sample) 0; break;
                case 2:  value = plain; break;
                case 3:  value = i % 3 == 0 ? denormal : (i % 3 == 1 ? -denormal : -(Sample) 0); break;
                default: value = c == 0 ? (Sample) 0 : plain; break;
            }

            buffer.setSample (c, i, value);
        }
    }
}

/** Nodes side by side between input and output (the input copied to each, their outputs
    summed), each scaling by its gain (-0.0 offset: a -0.0 stays one), rendered over
    blocks of every kind of quiet. */
template <typename Sample>
std::vector<Sample> renderSideBySide (const std::vector<double>& gains, bool skipping, bool flushDenormals)
{
    Graph::setSkippingUnchangedBlocks (skipping);
    IOGraph g;

    for (auto gain : gains)
    {
        auto node = g.graph.addNode (makeScale (gain, -0.0));
        connectChannels (g.graph, g.in, node);
        connectChannels (g.graph, node, g.out);
    }

    g.graph.prepareToPlay (sampleRate, blockSize);
    std::optional<juce::ScopedNoDenormals> noDenormals;

    if (flushDenormals)
        noDenormals.emplace();

    std::vector<Sample> result;
    juce::AudioBuffer<Sample> buffer (2, 64);
    juce::MidiBuffer midi;

    for (int block = 0; block < 10; ++block)
    {
        fillQuietBlock (buffer, block % 5);
        g.graph.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            result.insert (result.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());
    }

    Graph::setSkippingUnchangedBlocks (true);
    return result;
}

template <typename Sample>
void checkSilenceShortcuts (const std::vector<double>& gains, bool flushDenormals)
{
    const auto full = renderSideBySide<Sample> (gains, false, flushDenormals);
    const auto skipping = renderSideBySide<Sample> (gains, true, flushDenormals);

    ASSERT_EQ (full.size(), skipping.size());
    EXPECT_EQ (std::memcmp (full.data(), skipping.data(), full.size() * sizeof (Sample)), 0);
}

TEST (ProcessorGraphRender, SilenceCopiedOrAddedIsSkippedWithoutChangingABit)
{
    // Gain 0 gives +0.0 from a positive sample and -0.0 from a negative one; gain -1 turns
    // +0.0 into -0.0. Adding a silent channel turns a -0.0 into +0.0 (and, flushed, a
    // denormal into +0.0) once: the first such add must happen, the others change nothing.
    const std::vector<std::vector<double>> cases {
        { 0.0, 0.0, 0.0 }, { -1.0, 0.0, 0.0 }, { 0.0, -1.0, 1.0 }, { 0.0, 0.0, -1.0 }, { 1.0, 0.0, 0.0, -1.0 }, { 1.0 },
    };

    for (const auto& gains : cases)
    {
        for (const auto flush : { false, true })
        {
            SCOPED_TRACE (testing::PrintToString (gains) + (flush ? " flushed" : ""));
            checkSilenceShortcuts<double> (gains, flush);
            checkSilenceShortcuts<float> (gains, flush);
        }
    }
}

struct ChannelOp
{
    int kind = 0; // clear, copy, add
    int from = 0, to = 0;
};

constexpr int runChannels = 6;

/** A run of clears, copies and adds of render channels, walked as one step, against the
    same operations each walked on its own: runs over channels that start with every
    kind of quiet (the silent channel 0 is only read, as a graph's sequence has it). */
template <typename Sample>
void checkChannelRun (const std::vector<ChannelOp>& ops, int seed, bool skipping, bool flushDenormals)
{
    using Sequence = Quorvex::GraphRenderSequence<Sample>;
    constexpr int numChannels = runChannels, numSamples = 24;

    juce::Random random (seed);
    Sequence walked, single;

    for (const auto [kind, from, to] : ops)
    {
        for (auto* sequence : { &walked, &single })
        {
            if (kind == 0)
                sequence->addClearChannelOp (to);
            else if (kind == 1)
                sequence->addCopyChannelOp (from, to);
            else
                sequence->addAddChannelOp (from, to);
        }
    }

    for (auto* sequence : { &walked, &single })
    {
        sequence->numBuffersNeeded = numChannels - 1;
        sequence->prepareBuffers (numSamples, sampleRate);
    }

    ASSERT_EQ (walked.getNumSteps(), 1);

    Graph::setSkippingUnchangedBlocks (skipping);
    std::optional<juce::ScopedNoDenormals> noDenormals;

    if (flushDenormals)
        noDenormals.emplace();

    juce::AudioBuffer<Sample> quiet (1, numSamples), block (2, numSamples);
    juce::MidiBuffer midi;
    std::vector<typename Sequence::ChannelContent> contents ((size_t) numChannels);

    for (int round = 0; round < 6; ++round)
    {
        for (int c = 1; c < numChannels; ++c)
        {
            fillQuietBlock (quiet, random.nextInt (5));

            for (auto* sequence : { &walked, &single })
            {
                sequence->forgetKnownSilence();
                sequence->renderingBuffer.copyFrom (c, 0, quiet, 0, 0, numSamples);
            }
        }

        block.clear();
        walked.perform (block, midi, nullptr);

        std::fill (contents.begin(), contents.end(), Sequence::ChannelContent::unknown);
        const typename Sequence::Context context { nullptr, numSamples, skipping ? contents.data() : nullptr, &single, skipping };

        for (int i = 0; i < single.getNumOperations(); ++i)
            single.getOperation (i)->process (context);

        for (int c = 0; c < numChannels; ++c)
            ASSERT_EQ (std::memcmp (walked.renderingBuffer.getReadPointer (c), single.renderingBuffer.getReadPointer (c),
                                    sizeof (Sample) * (size_t) numSamples),
                       0)
                << "round " << round << ", channel " << c;
    }

    Graph::setSkippingUnchangedBlocks (true);
}

std::vector<ChannelOp> makeRandomRun (int seed)
{
    juce::Random random (seed);
    std::vector<ChannelOp> ops ((size_t) (2 + random.nextInt (12)));

    for (auto& op : ops)
    {
        op.kind = random.nextInt (3);
        op.from = random.nextInt (runChannels);
        op.to = 1 + random.nextInt (runChannels - 1);
    }

    return ops;
}

TEST (ProcessorGraphRender, ARunOfChannelOperationsDoesWhatEachOfThemDoes)
{
    for (int seed = 1; seed <= 150; ++seed)
    {
        for (const auto skipping : { true, false })
        {
            for (const auto flush : { false, true })
            {
                SCOPED_TRACE ("seed " + std::to_string (seed) + (skipping ? "" : ", nothing skipped") + (flush ? ", flushed" : ""));
                checkChannelRun<double> (makeRandomRun (seed), seed, skipping, flush);
                checkChannelRun<float> (makeRandomRun (seed), seed, skipping, flush);
            }
        }
    }
}

TEST (ProcessorGraphRender, SilenceMovedOntoSilenceInARunLeavesBothAsTheyAre)
{
    // A parallel group's switched-off rows: silence copied and added onto channels already
    // known silent, beside channels moved onto themselves and ones that sound or hold -0.0.
    const std::vector<std::vector<ChannelOp>> runs {
        { { 0, 1, 1 }, { 0, 2, 2 }, { 1, 1, 3 }, { 2, 2, 3 }, { 2, 1, 2 }, { 1, 2, 4 }, { 2, 3, 4 } },
        { { 0, 1, 1 }, { 2, 1, 1 }, { 1, 1, 1 }, { 2, 1, 2 }, { 1, 1, 2 }, { 2, 2, 2 }, { 2, 2, 3 } },
        { { 1, 0, 2 }, { 1, 0, 3 }, { 2, 3, 2 }, { 2, 4, 2 }, { 2, 2, 3 }, { 1, 3, 5 }, { 2, 5, 5 }, { 2, 0, 5 } },
        { { 2, 0, 1 }, { 1, 0, 2 }, { 2, 2, 1 }, { 1, 1, 3 }, { 0, 4, 4 }, { 2, 4, 3 }, { 1, 4, 1 }, { 2, 1, 4 } },
    };

    for (int seed = 1; seed <= 20; ++seed)
        for (size_t r = 0; r < runs.size(); ++r)
            for (const auto flush : { false, true })
            {
                SCOPED_TRACE ("run " + std::to_string (r) + ", seed " + std::to_string (seed) + (flush ? ", flushed" : ""));
                checkChannelRun<double> (runs[r], seed, true, flush);
                checkChannelRun<float> (runs[r], seed, true, flush);
            }
}

TEST (ProcessorGraphRender, EveryTopologyChangeReachesTheAudioThread)
{
    IOGraph g;
    auto doubler = g.graph.addNode (makeScale (2.0));
    connectChannels (g.graph, g.in, doubler);
    connectChannels (g.graph, doubler, g.out);
    g.graph.topologyChanged();
    g.graph.prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer midi;
    auto buffer = makeSignal<float> (2, blockSize);
    g.graph.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 10), 2.0f * (float) testSample (1, 10));

    // A second node after the first one; connections alone do not rebuild.
    auto tripler = g.graph.addNode (makeScale (3.0));

    for (int c = 0; c < 2; ++c)
    {
        ASSERT_TRUE (g.graph.removeConnection (audio (doubler, c, g.out, c)));
        ASSERT_TRUE (g.graph.addConnection (audio (doubler, c, tripler, c)));
        ASSERT_TRUE (g.graph.addConnection (audio (tripler, c, g.out, c)));
    }

    buffer = makeSignal<float> (2, blockSize);
    g.graph.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 10), 2.0f * (float) testSample (1, 10));

    g.graph.topologyChanged();
    buffer = makeSignal<float> (2, blockSize);
    g.graph.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 10), 6.0f * (float) testSample (1, 10));
    EXPECT_EQ (static_cast<ScaleNode*> (tripler->getProcessor())->prepares.load(), 1);
}

TEST (ProcessorGraphRender, BlocksAreSilentUntilASequenceForTheRequestedSettingsArrives)
{
    IOGraph g;
    connectChannels (g.graph, g.in, g.out);
    juce::MidiBuffer midi;

    // Unprepared: silence.
    auto buffer = makeSignal<float> (2, blockSize);
    g.graph.processBlock (buffer, midi);
    EXPECT_TRUE (isSilent (buffer));

    g.graph.prepareToPlay (sampleRate, blockSize);
    buffer = makeSignal<float> (2, blockSize);
    g.graph.processBlock (buffer, midi);
    EXPECT_FALSE (isSilent (buffer));

    // A host thread asks for another rate: the rebuild waits for the message thread, and
    // until then the old sequence no longer matches.
    std::thread host ([&] { g.graph.prepareToPlay (44100.0, blockSize); });
    host.join();

    buffer = makeSignal<float> (2, blockSize);
    g.graph.processBlock (buffer, midi);
    EXPECT_TRUE (isSilent (buffer));

    ASSERT_TRUE (pumpMessagesUntil ([&]
    {
        auto next = makeSignal<float> (2, blockSize);
        juce::MidiBuffer m;
        g.graph.processBlock (next, m);
        return ! isSilent (next);
    }));

    EXPECT_EQ (g.graph.getPimpl().getRenderSequenceExchange().getAudioSequence()->settings.sampleRate, 44100.0);

    // Released: silent again, and every node has been released.
    g.graph.releaseResources();
    buffer = makeSignal<float> (2, blockSize);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 4);
    g.graph.processBlock (buffer, midi);
    EXPECT_TRUE (isSilent (buffer));
    EXPECT_TRUE (midi.isEmpty());
}

/** A graph the audio thread renders before any sequence exists (not prepared yet, or
    released) neither locks nor allocates: it does not ask JUCE which thread it is on. */
TEST (ProcessorGraphRender, ABlockWithoutASequenceOnTheAudioThreadNeitherLocksNorAllocates)
{
    IOGraph g;
    connectChannels (g.graph, g.in, g.out);
    auto buffer = makeSignal<float> (2, blockSize);
    juce::MidiBuffer midi;
    ::testing::AssertionResult safe = ::testing::AssertionSuccess();

    std::thread audio ([&] { safe = runsRealtimeSafe ([&] { g.graph.processBlock (buffer, midi); }); });
    audio.join();

    EXPECT_TRUE (safe);
    EXPECT_TRUE (isSilent (buffer));
}

TEST (ProcessorGraphRender, LongBlocksRenderInChunksOfThePreparedSize)
{
    IOGraph g;
    ScaleNode::Options options;
    options.midiIn = true;
    auto node = g.graph.addNode (std::make_unique<ScaleNode> (options));
    auto* scale = static_cast<ScaleNode*> (node->getProcessor());
    connectChannels (g.graph, g.in, node);
    connectChannels (g.graph, node, g.out);
    ASSERT_TRUE (g.graph.addConnection (midiConnection (g.midiIn, node)));
    g.graph.prepareToPlay (sampleRate, blockSize);

    struct Case { int length; std::vector<int> chunks; std::vector<int> midiIn, midiSeen; };

    const Case cases[] {
        { 1024, { 512, 512 },      {},          {} },
        { 1300, { 512, 512, 276 }, { 600, 1100 }, { 88, 76 } },
        { 300,  { 300 },           { 299 },     { 299 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.length);
        scale->blocks = 0;
        scale->numMidiPositions = 0;

        auto buffer = makeSignal<float> (2, c.length);
        const auto original = buffer;
        juce::MidiBuffer midi;

        for (auto position : c.midiIn)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), position);

        g.graph.processBlock (buffer, midi);

        ASSERT_EQ (scale->blocks.load(), (int) c.chunks.size());

        for (size_t i = 0; i < c.chunks.size(); ++i)
            EXPECT_EQ (scale->blockSizes[i], c.chunks[i]);

        ASSERT_EQ (scale->numMidiPositions.load(), (int) c.midiSeen.size());

        for (size_t i = 0; i < c.midiSeen.size(); ++i)
            EXPECT_EQ (scale->midiPositions[i], c.midiSeen[i]);

        for (int i = 0; i < c.length; i += 37)
            ASSERT_EQ (buffer.getSample (1, i), original.getSample (1, i)) << "sample " << i;
    }
}

TEST (ProcessorGraphRender, ProcessorsGetTheirOwnPrecisionAndSuspendedOnesAreSilent)
{
    IOGraph g;
    ScaleNode::Options floatOnly;
    floatOnly.doublePrecision = false;
    floatOnly.gain = 2.0;
    auto a = g.graph.addNode (std::make_unique<ScaleNode> (floatOnly));
    auto b = g.graph.addNode (makeScale (3.0));
    connectChannels (g.graph, g.in, a);
    connectChannels (g.graph, a, b);
    connectChannels (g.graph, b, g.out);
    g.graph.setProcessingPrecision (juce::AudioProcessor::doublePrecision);
    g.graph.prepareToPlay (sampleRate, blockSize);

    auto* floatNode = static_cast<ScaleNode*> (a->getProcessor());
    auto* doubleNode = static_cast<ScaleNode*> (b->getProcessor());
    juce::MidiBuffer midi;

    auto doubles = makeSignal<double> (2, blockSize);
    g.graph.processBlock (doubles, midi);
    EXPECT_FALSE (floatNode->lastWasDouble);
    EXPECT_TRUE (doubleNode->lastWasDouble);
    EXPECT_NEAR (doubles.getSample (0, 3), 6.0 * testSample (0, 3), 1.0e-6);

    auto floats = makeSignal<float> (2, blockSize);
    g.graph.processBlock (floats, midi);
    EXPECT_FALSE (floatNode->lastWasDouble);
    EXPECT_TRUE (doubleNode->lastWasDouble);
    EXPECT_NEAR (floats.getSample (0, 3), 6.0 * testSample (0, 3), 1.0e-5);

    doubleNode->suspendProcessing (true);
    floats = makeSignal<float> (2, blockSize);
    g.graph.processBlock (floats, midi);
    EXPECT_TRUE (isSilent (floats));
}

TEST (ProcessorGraphRender, ABlockWithFewerChannelsKeepsItsOwnCount)
{
    IOGraph g;
    auto node = g.graph.addNode (makeScale (2.0));
    connectChannels (g.graph, g.in, node);
    connectChannels (g.graph, node, g.out);
    g.graph.prepareToPlay (sampleRate, blockSize);

    auto mono = makeSignal<float> (1, 64);
    juce::MidiBuffer midi;
    g.graph.processBlock (mono, midi);
    ASSERT_EQ (mono.getNumChannels(), 1);
    EXPECT_FLOAT_EQ (mono.getSample (0, 9), 2.0f * (float) testSample (0, 9));

    // More channels than the graph has: the extra ones come out silent.
    auto wide = makeSignal<float> (4, 64);
    g.graph.processBlock (wide, midi);
    EXPECT_FLOAT_EQ (wide.getSample (1, 9), 2.0f * (float) testSample (1, 9));
    EXPECT_EQ (wide.getSample (3, 9), 0.0f);
}

//==============================================================================
TEST (ProcessorGraphHandOver, TheAudioThreadKeepsTheOldSequenceWhileTheExchangeIsBusy)
{
    IOGraph g;
    auto node = g.graph.addNode (makeScale (2.0));
    connectChannels (g.graph, g.in, node);
    connectChannels (g.graph, node, g.out);
    g.graph.prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer midi;
    auto buffer = makeSignal<float> (2, blockSize);
    g.graph.processBlock (buffer, midi);

    // The new sequence waits on the message side.
    auto replacement = g.graph.addNode (makeScale (5.0));
    g.graph.removeNode (node->nodeID);
    connectChannels (g.graph, g.in, replacement);
    connectChannels (g.graph, replacement, g.out);
    g.graph.topologyChanged();

    {
        const juce::SpinLock::ScopedLockType busy (g.graph.getPimpl().getRenderSequenceExchange().getLock());

        for (int block = 0; block < 3; ++block)
        {
            buffer = makeSignal<float> (2, blockSize);
            expectRealtimeSafe ([&] { g.graph.processBlock (buffer, midi); }, "render while the exchange is busy");
            EXPECT_FLOAT_EQ (buffer.getSample (0, 7), 2.0f * (float) testSample (0, 7));
        }
    }

    buffer = makeSignal<float> (2, blockSize);
    expectRealtimeSafe ([&] { g.graph.processBlock (buffer, midi); }, "render that takes the new sequence");
    EXPECT_FLOAT_EQ (buffer.getSample (0, 7), 5.0f * (float) testSample (0, 7));
}

/** The audio thread remembers that its sequence matched the requested settings, and asks
    again only after a new request: one that names other settings (or none) silences the
    sequence it still holds, one that names the same settings lets it play on. */
TEST (ProcessorGraphHandOver, ASequenceFoundMatchingIsAskedAgainAfterEveryRequest)
{
    struct Case
    {
        const char* name;
        std::function<void (Graph&)> request;
        bool oldSequencePlays;
    };

    const std::vector<Case> cases {
        { "the same settings again", [] (Graph& g) { g.prepareToPlay (sampleRate, blockSize); }, true },
        { "another block size", [] (Graph& g) { g.prepareToPlay (sampleRate, blockSize / 2); }, false },
        { "another rate", [] (Graph& g) { g.prepareToPlay (44100.0, blockSize); }, false },
        { "released", [] (Graph& g) { g.releaseResources(); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        IOGraph g;
        auto node = g.graph.addNode (makeScale (2.0));
        connectChannels (g.graph, g.in, node);
        connectChannels (g.graph, node, g.out);
        g.graph.prepareToPlay (sampleRate, blockSize);

        juce::MidiBuffer midi;
        const auto render = [&] {
            auto buffer = makeSignal<float> (2, blockSize / 2);
            expectRealtimeSafe ([&] { g.graph.processBlock (buffer, midi); }, "render");
            return buffer;
        };

        // Found matching (and remembered) over a few blocks.
        for (int block = 0; block < 3; ++block)
            ASSERT_FLOAT_EQ (render().getSample (1, 5), 2.0f * (float) testSample (1, 5));

        c.request (g.graph);

        // The sequence built for the request waits on the message side: the audio thread
        // keeps the one it has, which plays only where it still matches.
        const juce::SpinLock::ScopedLockType busy (g.graph.getPimpl().getRenderSequenceExchange().getLock());

        for (int block = 0; block < 2; ++block)
        {
            const auto buffer = render();

            if (c.oldSequencePlays)
            {
                auto expected = makeSignal<float> (2, blockSize / 2);

                for (int channel = 0; channel < 2; ++channel)
                    juce::FloatVectorOperations::multiply (expected.getWritePointer (channel), 2.0f, blockSize / 2);

                for (int channel = 0; channel < 2; ++channel)
                    EXPECT_EQ (std::memcmp (buffer.getReadPointer (channel), expected.getReadPointer (channel),
                                            sizeof (float) * (size_t) (blockSize / 2)),
                               0);
            }
            else
            {
                EXPECT_TRUE (isSilent (buffer));
            }
        }
    }
}

TEST (ProcessorGraphHandOver, RenderingNeverWaitsForTheTopologyOrSettingsLock)
{
    IOGraph g;
    connectChannels (g.graph, g.in, g.out);
    g.graph.prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer midi;
    auto buffer = makeSignal<float> (2, blockSize);
    g.graph.processBlock (buffer, midi);

    std::promise<void> held, finished;
    auto finishedFuture = finished.get_future();

    std::thread messageSide ([&]
    {
        const juce::ScopedLock topology (g.graph.getPimpl().getTopologyLock());
        const std::lock_guard<std::mutex> settings (g.graph.getPimpl().getSettingsMutex());
        held.set_value();
        finishedFuture.wait_for (std::chrono::seconds (20));
    });

    held.get_future().wait();

    for (int block = 0; block < 4; ++block)
    {
        buffer = makeSignal<float> (2, blockSize);
        expectRealtimeSafe ([&] { g.graph.processBlock (buffer, midi); }, "render while the message side holds its locks");
        EXPECT_FLOAT_EQ (buffer.getSample (1, 3), (float) testSample (1, 3));
    }

    finished.set_value();
    messageSide.join();
}

TEST (ProcessorGraphHandOver, RetiredSequencesAreDeletedOnTheMessageThread)
{
    IOGraph g;
    connectChannels (g.graph, g.in, g.out);
    std::atomic<bool> destroyed { false };
    auto extra = makeScale (1.0);
    extra->destroyed = &destroyed;
    const auto extraId = g.graph.addNode (std::move (extra))->nodeID;
    g.graph.prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer midi;
    auto buffer = makeSignal<float> (2, blockSize);
    g.graph.processBlock (buffer, midi);

    // The sequence that holds the node is the audio thread's: the node lives on.
    g.graph.removeNode (extraId);
    EXPECT_FALSE (destroyed);

    // The audio thread lets go of it without deleting anything ...
    buffer = makeSignal<float> (2, blockSize);
    expectRealtimeSafe ([&] { g.graph.processBlock (buffer, midi); }, "render that retires a sequence");
    EXPECT_FALSE (destroyed);

    // ... and the exchange's timer deletes it on the message thread.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return destroyed.load(); }, 5000));
}

TEST (ProcessorGraphHandOver, ASequenceReplacedBeforeItWasTakenIsDeletedAtOnce)
{
    IOGraph g;
    connectChannels (g.graph, g.in, g.out);
    g.graph.prepareToPlay (sampleRate, blockSize);

    std::atomic<bool> destroyed { false };
    auto extra = makeScale (1.0);
    extra->destroyed = &destroyed;
    const auto extraId = g.graph.addNode (std::move (extra))->nodeID;   // sequence 2, never played

    g.graph.removeNode (extraId);                                         // sequence 3 replaces it
    EXPECT_TRUE (destroyed);

    juce::MidiBuffer midi;
    auto buffer = makeSignal<float> (2, blockSize);
    g.graph.processBlock (buffer, midi);
    EXPECT_EQ (g.graph.getPimpl().getRenderSequenceExchange().getAudioSequence()->floatSequence.getNumOperations(),
               (int) describeSequence (g.graph).size());
    EXPECT_FLOAT_EQ (buffer.getSample (0, 1), (float) testSample (0, 1));
}

TEST (ProcessorGraphHandOver, RenderingIsRealtimeSafeAfterTheFirstBlock)
{
    IOGraph g;
    ScaleNode::Options midiNode;
    midiNode.midiIn = midiNode.midiOut = true;
    auto a = g.graph.addNode (makeScale (0.5));
    auto b = g.graph.addNode (std::make_unique<ScaleNode> (midiNode));
    connectChannels (g.graph, g.in, a);
    connectChannels (g.graph, g.in, b);
    connectChannels (g.graph, a, g.out);
    connectChannels (g.graph, b, g.out);
    ASSERT_TRUE (g.graph.addConnection (midiConnection (g.midiIn, b)));
    ASSERT_TRUE (g.graph.addConnection (midiConnection (b, g.midiOut)));
    g.graph.prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer midi;
    auto floats = makeSignal<float> (2, 2 * blockSize);
    auto doubles = makeSignal<double> (2, 2 * blockSize);
    g.graph.processBlock (floats, midi);
    g.graph.processBlock (doubles, midi);

    for (int block = 0; block < 3; ++block)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 5);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), 700);
        floats = makeSignal<float> (2, 2 * blockSize);
        expectRealtimeSafe ([&] { g.graph.processBlock (floats, midi); }, "float render");
        expectRealtimeSafe ([&] { g.graph.processBlock (doubles, midi); }, "double render");
    }

    EXPECT_NEAR (floats.getSample (0, 900), 1.5 * testSample (0, 900), 1.0e-5);
}

//==============================================================================
TEST (ProcessorGraphOffline, ARenderWaitsForTheSequenceThatIsOnItsWay)
{
    IOGraph g;
    auto node = g.graph.addNode (makeScale (2.0));
    connectChannels (g.graph, g.in, node);
    connectChannels (g.graph, node, g.out);
    g.graph.setNonRealtime (true);
    g.graph.prepareToPlay (sampleRate, blockSize);   // rebuilt at once; not taken yet

    auto& lock = g.graph.getPimpl().getRenderSequenceExchange().getLock();
    lock.enter();

    auto buffer = makeSignal<float> (2, blockSize);
    juce::WaitableEvent rendered;

    std::thread renderer ([&]
    {
        juce::MidiBuffer midi;
        g.graph.processBlock (buffer, midi);
        rendered.signal();
    });

    EXPECT_FALSE (rendered.wait (30));   // it waits while the sequence cannot be taken
    lock.exit();
    EXPECT_TRUE (rendered.wait (10000));
    renderer.join();

    EXPECT_FLOAT_EQ (buffer.getSample (0, 7), 2.0f * (float) testSample (0, 7));
}

TEST (ProcessorGraphOffline, WithoutASequenceTheWaitIsBoundedAndTheBlockSilent)
{
    IOGraph g;
    connectChannels (g.graph, g.in, g.out);
    g.graph.setNonRealtime (true);
    g.graph.prepareToPlay (sampleRate, blockSize);

    auto& lock = g.graph.getPimpl().getRenderSequenceExchange().getLock();
    lock.enter();   // the sequence never reaches the render

    auto buffer = makeSignal<float> (2, blockSize);
    juce::WaitableEvent rendered;
    std::thread renderer ([&]
    {
        juce::MidiBuffer midi;
        g.graph.processBlock (buffer, midi);
        rendered.signal();
    });

    const auto returned = rendered.wait (20000);
    lock.exit();
    renderer.join();

    EXPECT_TRUE (returned) << "an offline render without a sequence must give up";
    EXPECT_TRUE (isSilent (buffer));

    // Nothing requested: nothing to wait for.
    g.graph.releaseResources();
    buffer = makeSignal<float> (2, blockSize);
    juce::MidiBuffer midi;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    g.graph.processBlock (buffer, midi);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, (double) Graph::Pimpl::offlineWaitLimitMilliseconds);
    EXPECT_TRUE (isSilent (buffer));
}

} // namespace
