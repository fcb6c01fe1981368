// What the render knows of a channel being silent is kept from one block to the next
// where nothing wrote the channel since, so that moving silence onto it again is skipped.
// Each case renders a sequence of blocks (rows switched off and on again, blocks of
// uneven length, longer ones rendered in chunks) with the skip and again without it (the
// reference render, where every move does its full work), and the two must agree bit for
// bit, in single and double precision.

#include "GraphTestSupport.h"

#include "graph/NodeRenderLock.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

using namespace QeltaTest;

namespace
{
/** A row: adds its level (scaled per channel and sample) while it plays, writes nothing
    while switched off, and rests after a call when asked to. */
class RowNode final : public PlainStereoNode, public Quorvex::NodeRenderLock
{
public:
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override   { render (buffer); }
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) override  { render (buffer); }

    double level = 0.0;
    bool restsAfter = true;

private:
    template <typename Sample>
    void render (juce::AudioBuffer<Sample>& buffer)
    {
        const auto mark = beginRestDecision();

        if (level != 0.0)
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.getWritePointer (c)[i] += (Sample) (level * testSample (c, i));

        // A row that rests after this call has played its last (a long block's first chunk,
        // where the block comes in chunks): the reference render calls it again.
        if (restsAfter)
            level = 0.0;

        endRestDecision (mark, restsAfter);
    }
};

/** One block: its length, whether the graph's input sounds ('s') or is silent ('0'),
    each row's state ('.' switched off, 'p' plays, 'l' plays its last block and rests), and
    whether a render with the skip has it for this block (without, the walk tracks nothing
    and every node is called). */
struct Block
{
    int length;
    char input;
    const char* rows;
    bool skips = true;
};

constexpr int numRows = 4; // the group's own node, then three rows fed from it
constexpr int preparedBlock = 32;

/** The group node g takes the graph's input and feeds rows a, b and c; b also feeds c;
    all four reach the output. The moves between them copy and add the group's channels,
    silent while its input is. */
struct Rig
{
    explicit Rig (bool inDouble)
    {
        for (auto& row : rows)
        {
            auto owned = std::make_unique<RowNode>();
            row = owned.get();
            nodes.push_back (io.graph.addNode (std::move (owned)));
        }

        connectChannels (io.graph, io.in, nodes[0]);

        for (int r = 1; r < numRows; ++r)
            connectChannels (io.graph, nodes[0], nodes[(size_t) r]);

        connectChannels (io.graph, nodes[2], nodes[3]);

        for (auto& node : nodes)
            connectChannels (io.graph, node, io.out);

        if (inDouble)
            io.graph.setProcessingPrecision (juce::AudioProcessor::doublePrecision);

        io.graph.prepareToPlay (48000.0, preparedBlock);
    }

    /** Sets the rows for the block, waking those that play again. */
    void setRows (const Block& block)
    {
        for (int r = 0; r < numRows; ++r)
        {
            const auto state = block.rows[r];
            auto& row = *rows[(size_t) r];
            row.level = state == '.' ? 0.0 : 0.25 * (r + 1);
            row.restsAfter = state != 'p';

            if (state != '.' && row.isAtRest())
                row.wakeFromRest();
        }
    }

    template <typename Sample>
    void render (juce::AudioBuffer<Sample>& buffer, const Block& block, int offset)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block.length; ++i)
                buffer.setSample (c, i, block.input == 's' ? (Sample) testSample (c, i + offset) : (Sample) 0);

        setRows (block);
        juce::AudioBuffer<Sample> view (buffer.getArrayOfWritePointers(), 2, block.length);
        io.graph.processBlock (view, midi);
    }

    IOGraph io;
    std::vector<Graph::Node::Ptr> nodes;
    std::array<RowNode*, numRows> rows {};
    juce::MidiBuffer midi;
};

/** The blocks' output, one after the other. */
template <typename Sample>
std::vector<Sample> renderBlocks (const std::vector<Block>& blocks, bool skipping)
{
    Rig rig (std::is_same_v<Sample, double>);

    int longest = 0, total = 0;

    for (const auto& block : blocks)
    {
        longest = juce::jmax (longest, block.length);
        total += block.length;
    }

    juce::AudioBuffer<Sample> buffer (2, longest);
    std::vector<Sample> out ((size_t) (2 * total));
    int offset = 0;

    const auto renderAll = [&] {
        for (const auto& block : blocks)
        {
            Graph::setSkippingUnchangedBlocks (skipping && block.skips);
            rig.render (buffer, block, offset);

            for (int c = 0; c < 2; ++c)
                std::memcpy (out.data() + 2 * offset + c * block.length, buffer.getReadPointer (c), sizeof (Sample) * (size_t) block.length);

            offset += block.length;
        }
    };

    if (skipping)
        expectRealtimeSafe (renderAll);
    else
        renderAll();

    Graph::setSkippingUnchangedBlocks (true);
    return out;
}

struct Case
{
    const char* name;
    std::vector<Block> blocks;
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> all {
        { "rows switched off over a silent input, switched on mid-stream",
          { { 32, '0', "...." }, { 32, '0', "...." }, { 32, '0', "...." }, { 32, '0', ".p.." },
            { 32, '0', ".p.p" }, { 32, '0', "...l" }, { 32, '0', "...." }, { 32, '0', "..p." } } },
        { "the input sounds, then falls silent under rows at rest",
          { { 32, 's', "...." }, { 32, 's', "...." }, { 32, '0', "...." }, { 32, '0', "...." },
            { 32, 's', "...." }, { 32, '0', "...." }, { 32, '0', "p..." }, { 32, '0', "...." } } },
        { "a row's last block long, the next short, then the row woken in a long one",
          { { 32, '0', "...." }, { 32, '0', ".l.l" }, { 16, '0', "...." }, { 32, '0', ".p.p" },
            { 32, '0', "...." }, { 8, '0', "..l." }, { 16, '0', "...." }, { 32, '0', "..p." } } },
        { "a block rendered without the skip between rows at rest",
          { { 32, '0', "...." }, { 32, '0', "...." }, { 32, '0', ".l.l", false }, { 32, '0', "...." },
            { 32, '0', ".p.." }, { 32, '0', "...." }, { 32, '0', "...l", false }, { 32, '0', "...p" } } },
        { "blocks longer than prepared, in chunks of uneven length",
          { { 32, '0', "...." }, { 48, '0', "l..l" }, { 48, '0', "...." }, { 64, '0', "...." },
            { 20, 's', ".pl." }, { 44, '0', "...." }, { 32, '0', "...." }, { 7, '0', "...." } } },
        { "rows that play and rest in turns over a sounding input",
          { { 32, 's', "pppp" }, { 32, 's', "l.l." }, { 32, 's', ".l.l" }, { 32, '0', "...." },
            { 32, '0', "p.p." }, { 32, '0', "...." }, { 32, 's', "...." }, { 32, '0', "...." } } },
    };

    return all;
}

template <typename Sample>
void expectRendersMatchTheReference()
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        const auto reference = renderBlocks<Sample> (c.blocks, false);
        const auto skipping = renderBlocks<Sample> (c.blocks, true);

        ASSERT_EQ (reference.size(), skipping.size());
        EXPECT_EQ (std::memcmp (reference.data(), skipping.data(), sizeof (Sample) * reference.size()), 0);
    }
}
}

TEST (GraphCarriedSilence, RendersMatchTheReferenceBitForBitInFloat)
{
    expectRendersMatchTheReference<float>();
}

TEST (GraphCarriedSilence, RendersMatchTheReferenceBitForBitInDouble)
{
    expectRendersMatchTheReference<double>();
}
