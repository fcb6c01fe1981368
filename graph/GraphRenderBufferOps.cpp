// The operations that clear, copy and add render channels and MIDI buffers, with the
// tracking of silent channels that lets them skip work, and the functions that add them
// to a sequence.

#include "graph/GraphRenderSequence.h"
#include "graph/SampleSilence.h"

#include <cstring>
#include <optional>
#include <type_traits>

namespace Quorvex
{

namespace
{
    // What is recorded of a channel's samples: silent means positive zeros throughout, settled
    // that adding +0.0 changes no bit, sounding that a look found something other than silence,
    // and unknown that nothing is recorded, so the samples must be looked at.
    template <typename FloatType> using ChannelContent = typename GraphRenderSequence<FloatType>::ChannelContent;

    /** Whether the channel is silent in this block, looking at it once when nothing is known. */
    template <typename FloatType>
    bool isSilentChannel (ChannelContent<FloatType>& content, const FloatType* samples, int numSamples) noexcept
    {
        using Content = ChannelContent<FloatType>;

        // A settled channel is looked at too, as it may be silent without being marked so: one
        // holding -0.0 throughout becomes +0.0 when silence is added. A sounding channel is
        // answered without a scan.
        if (content == Content::unknown || content == Content::settled)
        {
            // Where the look finds no silence, a settled channel keeps its mark, because sounding
            // would lose the knowledge that adding silence can be skipped; it is scanned again at
            // the next question.
            if (holdsPositiveZerosOnly (samples, numSamples))
                content = Content::silent;
            else if (content == Content::unknown)
                content = Content::sounding;
        }

        return content == Content::silent;
    }

    /** Clears a render channel (skipped where it is known silent). */
    template <typename FloatType> inline void
    clearChannel (int index, FloatType* channel, ChannelContent<FloatType>* contents, int numSamples) noexcept
    {
        using Content = ChannelContent<FloatType>;

        if (contents == nullptr)
        {
            juce::FloatVectorOperations::clear (channel, numSamples);
            return;
        }

        auto& content = contents[index];

        // A wrong silent mark would leave old samples in the channel here, so whatever writes a
        // channel has to update its record.
        if (content != Content::silent)
            juce::FloatVectorOperations::clear (channel, numSamples);

        content = Content::silent;
    }

    template <typename FloatType, bool adds>
    inline void transferSamples (FloatType* destination, const FloatType* source, int numSamples) noexcept
    {
        if constexpr (adds)
            juce::FloatVectorOperations::add (destination, source, numSamples);
        else
            juce::FloatVectorOperations::copy (destination, source, numSamples);
    }

    /** Copies one render channel into another, or adds it there. */
    template <typename FloatType, bool adds>
    inline void transferChannel (int from, int to, const FloatType* source, FloatType* destination,
                                 ChannelContent<FloatType>* contents, int numSamples) noexcept
    {
        // A channel moved onto itself stays out of the silence logic, where source and destination
        // would be two references to the same record.
        if (contents == nullptr || from == to)
        {
            transferSamples<FloatType, adds> (destination, source, numSamples);

            // Adding a channel to itself doubles it, say 0.25 to 0.5, so its record is dropped;
            // copying it onto itself alters nothing and the record stands.
            if (contents != nullptr && adds)
                contents[to] = ChannelContent<FloatType>::unknown;

            return;
        }

        // Silence (a row that is switched off, a send's muted output) is the common
        // source here: copying it is clearing, and adding it to a channel that adding
        // +0.0 leaves as it is changes nothing, bit for bit.
        using Content = ChannelContent<FloatType>;
        auto& sourceContent = contents[from];
        auto& destinationContent = contents[to];
        // This call also updates the source's record through the reference, and the copy branch
        // below relies on that: afterwards sourceContent is never unknown.
        const auto silentSource = isSilentChannel<FloatType> (sourceContent, source, numSamples);

        if constexpr (adds)
        {
            if (silentSource)
            {
                // The first silent add onto an unknown or sounding channel is really made, since a
                // -0.0 sample plus +0.0 gives +0.0 and skipping it would leave a different bit.
                // From then on the channel is settled, and further silent adds return without
                // touching it.
                if (destinationContent != Content::silent && destinationContent != Content::settled)
                {
                    transferSamples<FloatType, adds> (destination, source, numSamples);
                    destinationContent = Content::settled;
                }

                return;
            }

            transferSamples<FloatType, adds> (destination, source, numSamples);
            // Two signals can cancel, as 0.5 and -0.5 add up to zero, so the result's state is
            // open until it is looked at.
            destinationContent = Content::unknown;
        }
        else
        {
            if (silentSource)
            {
                if (destinationContent != Content::silent)
                    juce::FloatVectorOperations::clear (destination, numSamples);
            }
            else
            {
                transferSamples<FloatType, adds> (destination, source, numSamples);
            }

            // Equal samples get equal records: a copy of a settled channel is settled and a copy
            // of silence is silent, whether or not the clear above was skipped.
            destinationContent = sourceContent;
        }
    }

    /** One clear, copy or add of render channels, as a member of a run of them. */
    template <typename FloatType> using ChannelMove = typename GraphRenderSequence<FloatType>::ChannelRun::Move;

    // Clears one render channel. prepare fetches the channel's pointer from the render channels,
    // so it has to run before process, and again whenever those buffers move.
    template <typename FloatType> class ClearChannelOp final : public GraphRenderSequence<FloatType>::RenderOp
    {
    public:
        // The channels listed here are what sharesBuffersWith compares to tell whether two
        // operations touch the same buffers.
        explicit ClearChannelOp (int channelIndex) : index (channelIndex) { this->audioChannelsUsed.add (index); }

        void prepare (FloatType* const* channels, juce::MidiBuffer*, int, double) override
        {
            channel = channels[index];
        }

        void process (const typename GraphRenderSequence<FloatType>::Context& context) override
        {
            clearChannel (index, channel, context.channelContents, context.numSamples);
        }

        juce::String describe() const override { return "clear " + juce::String (index); }

        ChannelMove<FloatType> getMove() const noexcept
        {
            // Giving the index as both source and destination lets ChannelRun treat its moves
            // alike; its constructor fills in unchangedWhere and its prepare the pointers.
            return { ChannelMove<FloatType>::Kind::clear, 0, index, index };
        }

    private:
        const int index;
        FloatType* channel = nullptr;
    };

    /** Copies one render channel into another, or adds it there. */
    template <typename FloatType, bool adds> class ChannelTransferOp final
        : public GraphRenderSequence<FloatType>::RenderOp
    {
    public:
        ChannelTransferOp (int sourceIndex, int destinationIndex) : from (sourceIndex), to (destinationIndex)
        {
            // The source is listed as well as the destination, though it is only read: another
            // operation must not overwrite it out of order.
            this->audioChannelsUsed.add (from);
            this->audioChannelsUsed.add (to);
        }

        void prepare (FloatType* const* channels, juce::MidiBuffer*, int, double) override
        {
            source = channels[from];
            destination = channels[to];
        }

        void process (const typename GraphRenderSequence<FloatType>::Context& context) override
        {
            transferChannel<FloatType, adds> (from, to, source, destination, context.channelContents,
                                              context.numSamples);
        }

        juce::String describe() const override
        {
            return juce::String (adds ? "add " : "copy ") + juce::String (from) + ">" + juce::String (to);
        }

        ChannelMove<FloatType> getMove() const noexcept
        {
            return { adds ? ChannelMove<FloatType>::Kind::add : ChannelMove<FloatType>::Kind::copy, 0, from, to };
        }

    private:
        const int from, to;
        const FloatType* source = nullptr;
        FloatType* destination = nullptr;
    };

    /** The channel move the operation makes, if it is one. */
    template <typename FloatType>
    std::optional<ChannelMove<FloatType>> findChannelMove (const typename GraphRenderSequence<FloatType>::RenderOp& op)
    {
        // Each cast matches one concrete class, and the add and copy forms of ChannelTransferOp
        // are distinct types, so each needs its own test. MIDI operations fall through to nullopt.
        if (auto* clear = dynamic_cast<const ClearChannelOp<FloatType>*> (&op))
            return clear->getMove();

        if (auto* add = dynamic_cast<const ChannelTransferOp<FloatType, true>*> (&op))
            return add->getMove();

        if (auto* copy = dynamic_cast<const ChannelTransferOp<FloatType, false>*> (&op))
            return copy->getMove();

        return std::nullopt;
    }

    template <typename FloatType> class ClearMidiBufferOp final : public GraphRenderSequence<FloatType>::RenderOp
    {
    public:
        explicit ClearMidiBufferOp (int bufferIndex) : index (bufferIndex) { this->midiBuffersUsed.add (index); }

        void prepare (FloatType* const*, juce::MidiBuffer* buffers, int, double) override { buffer = buffers + index; }

        void process (const typename GraphRenderSequence<FloatType>::Context&) override { buffer->clear(); }

        juce::String describe() const override { return "midi clear " + juce::String (index); }

    private:
        const int index;
        juce::MidiBuffer* buffer = nullptr;
    };

    /** Copies one MIDI render buffer into another, or adds its events there. */
    template <typename FloatType, bool adds> class MidiTransferOp final
        : public GraphRenderSequence<FloatType>::RenderOp
    {
    public:
        MidiTransferOp (int sourceIndex, int destinationIndex) : from (sourceIndex), to (destinationIndex)
        {
            this->midiBuffersUsed.add (from);
            this->midiBuffersUsed.add (to);
        }

        void prepare (FloatType* const*, juce::MidiBuffer* buffers, int, double) override
        {
            source = buffers + from;
            destination = buffers + to;
        }

        void process (const typename GraphRenderSequence<FloatType>::Context& context) override
        {
            if constexpr (adds)
            {
                // Events from 0 up to but not including numSamples are added at unchanged times:
                // in a block of 512, an event at 511 goes in and one at 512 stays out.
                destination->addEvents (*source, 0, context.numSamples, 0);
            }
            else
            {
                // Every event, whatever its time; clear-and-add keeps the destination's storage.
                destination->clear();
                destination->addEvents (*source, 0, -1, 0);
            }
        }

        juce::String describe() const override
        {
            return juce::String (adds ? "midi add " : "midi copy ") + juce::String (from) + ">" + juce::String (to);
        }

    private:
        const int from, to;
        const juce::MidiBuffer* source = nullptr;
        juce::MidiBuffer* destination = nullptr;
    };
}

//==============================================================================
template <typename FloatType>
bool GraphRenderSequence<FloatType>::RenderOp::sharesBuffersWith (const RenderOp& other) const noexcept
{
    // Channel 0 is left out: two operations that have only it in common count as independent.
    // Other channels count even when both operations merely read them, as the lists do not tell
    // reads from writes.
    for (auto channel : audioChannelsUsed)
        if (channel != 0 && other.audioChannelsUsed.contains (channel))
            return true;

    // MIDI has no such exception, so buffer 0 counts like the others.
    for (auto buffer : midiBuffersUsed)
        if (other.midiBuffersUsed.contains (buffer))
            return true;

    return false;
}

// Tells whether makeChannelRun would keep the operation: audio clears, copies and adds qualify,
// anything else does not.
template <typename FloatType> bool GraphRenderSequence<FloatType>::isChannelMove (const RenderOp& op)
{
    return findChannelMove<FloatType> (op).has_value();
}

// Turns the operations' moves, in the given order, into a single run. An operation that is no
// channel move is left out, so callers should test with isChannelMove first. The moves are copied,
// and the run keeps no pointer to the operations.
template <typename FloatType> std::unique_ptr<typename GraphRenderSequence<FloatType>::ChannelRun>
GraphRenderSequence<FloatType>::makeChannelRun (const RenderOp* const* ops, int numOps)
{
    std::vector<typename ChannelRun::Move> moves;

    for (int i = 0; i < numOps; ++i)
        if (const auto move = findChannelMove<FloatType> (*ops[i]))
            moves.push_back (*move);

    return std::make_unique<ChannelRun> (std::move (moves));
}

//==============================================================================
template <typename FloatType> GraphRenderSequence<FloatType>::ChannelRun::ChannelRun (std::vector<Move> movesInOrder)
    : moves (std::move (movesInOrder))
{
    using Content = ChannelContent;
    // One bit for each state, so that a single mask can name several; eight states at most fit in
    // the byte.
    const auto bit = [] (Content content) { return (std::uint8_t) (1u << (unsigned) content); };

    // unchangedWhere names the destination states in which a move changes nothing; for a copy or
    // an add this presumes a silent source. The cases mirror the tests in clearChannel and
    // transferChannel and have to change with them. Clears are tested first, since their from and
    // to are equal too.
    for (auto& move : moves)
    {
        this->audioChannelsUsed.addIfNotAlreadyThere (move.from);
        this->audioChannelsUsed.addIfNotAlreadyThere (move.to);

        // A clear of a silent channel; a copy of silence onto silence; an add of silence
        // onto what adding +0.0 leaves as it is. A channel moved onto itself always moves.
        if (move.kind == Move::Kind::clear)
            move.unchangedWhere = bit (Content::silent);
        else if (move.from == move.to)
            move.unchangedWhere = 0;
        else
            move.unchangedWhere = move.kind == Move::Kind::copy
                                    ? bit (Content::silent)
                                    : (std::uint8_t) (bit (Content::silent) | bit (Content::settled));
    }
}

// Fetches both pointers of each move, and has to run before makeMove. A clear gets the same
// pointer twice, as its from and to are equal.
template <typename FloatType> void
GraphRenderSequence<FloatType>::ChannelRun::prepare (FloatType* const* renderChannels, juce::MidiBuffer*, int, double)
{
    for (auto& move : moves)
    {
        move.source = renderChannels[move.from];
        move.destination = renderChannels[move.to];
    }
}

// Makes one move through the same functions as the single operations, so it leaves the same
// samples and records as the operation it came from. contents may be null, and then nothing is
// skipped.
template <typename FloatType> void GraphRenderSequence<FloatType>::ChannelRun::makeMove (const Move& move,
                                                                                         ChannelContent* contents,
                                                                                         int numSamples) noexcept
{
    switch (move.kind)
    {
        case Move::Kind::clear: clearChannel (move.to, move.destination, contents, numSamples); break;
        case Move::Kind::copy:
            transferChannel<FloatType, false> (move.from, move.to, move.source, move.destination, contents, numSamples);
            break;
        case Move::Kind::add:
            transferChannel<FloatType, true> (move.from, move.to, move.source, move.destination, contents, numSamples);
            break;
    }
}

// Words the moves as the single operations describe themselves, joined in order: a clear of 3
// followed by an add of 1 to 3 gives "clear 3; add 1>3".
template <typename FloatType> juce::String GraphRenderSequence<FloatType>::ChannelRun::describe() const
{
    juce::StringArray parts;

    for (const auto& move : moves)
    {
        if (move.kind == Move::Kind::clear)
            parts.add ("clear " + juce::String (move.to));
        else
            parts.add (juce::String (move.kind == Move::Kind::add ? "add " : "copy ") + juce::String (move.from) + ">"
                       + juce::String (move.to));
    }

    return parts.joinIntoString ("; ");
}

// This and the functions below append to renderOps, so the order of the calls is the order of the
// operations. A new operation holds only indices until its prepare has run.
template <typename FloatType> void GraphRenderSequence<FloatType>::addClearChannelOp (int index)
{
    renderOps.push_back (std::make_unique<ClearChannelOp<FloatType>> (index));
}

template <typename FloatType>
void GraphRenderSequence<FloatType>::addCopyChannelOp (int sourceIndex, int destinationIndex)
{
    renderOps.push_back (std::make_unique<ChannelTransferOp<FloatType, false>> (sourceIndex, destinationIndex));
}

template <typename FloatType>
void GraphRenderSequence<FloatType>::addAddChannelOp (int sourceIndex, int destinationIndex)
{
    renderOps.push_back (std::make_unique<ChannelTransferOp<FloatType, true>> (sourceIndex, destinationIndex));
}

template <typename FloatType> void GraphRenderSequence<FloatType>::addClearMidiBufferOp (int index)
{
    renderOps.push_back (std::make_unique<ClearMidiBufferOp<FloatType>> (index));
}

template <typename FloatType>
void GraphRenderSequence<FloatType>::addCopyMidiBufferOp (int sourceIndex, int destinationIndex)
{
    renderOps.push_back (std::make_unique<MidiTransferOp<FloatType, false>> (sourceIndex, destinationIndex));
}

template <typename FloatType>
void GraphRenderSequence<FloatType>::addAddMidiBufferOp (int sourceIndex, int destinationIndex)
{
    renderOps.push_back (std::make_unique<MidiTransferOp<FloatType, true>> (sourceIndex, destinationIndex));
}

//==============================================================================
template class GraphRenderSequence<float>::RenderOp;
template class GraphRenderSequence<double>::RenderOp;
template class GraphRenderSequence<float>::ChannelRun;
template class GraphRenderSequence<double>::ChannelRun;

// The sequence class's own members are instantiated one by one, as they are defined across several
// source files. A member added here needs a line for float and one for double, or calls from other
// files do not link.
template bool GraphRenderSequence<float>::isChannelMove (const RenderOp&);
template std::unique_ptr<GraphRenderSequence<float>::ChannelRun>
GraphRenderSequence<float>::makeChannelRun (const RenderOp* const*, int);
template void GraphRenderSequence<float>::addClearChannelOp (int);
template void GraphRenderSequence<float>::addCopyChannelOp (int, int);
template void GraphRenderSequence<float>::addAddChannelOp (int, int);
template void GraphRenderSequence<float>::addClearMidiBufferOp (int);
template void GraphRenderSequence<float>::addCopyMidiBufferOp (int, int);
template void GraphRenderSequence<float>::addAddMidiBufferOp (int, int);

template bool GraphRenderSequence<double>::isChannelMove (const RenderOp&);
template std::unique_ptr<GraphRenderSequence<double>::ChannelRun>
GraphRenderSequence<double>::makeChannelRun (const RenderOp* const*, int);
template void GraphRenderSequence<double>::addClearChannelOp (int);
template void GraphRenderSequence<double>::addCopyChannelOp (int, int);
template void GraphRenderSequence<double>::addAddChannelOp (int, int);
template void GraphRenderSequence<double>::addClearMidiBufferOp (int);
template void GraphRenderSequence<double>::addCopyMidiBufferOp (int, int);
template void GraphRenderSequence<double>::addAddMidiBufferOp (int, int);

} // namespace Quorvex
