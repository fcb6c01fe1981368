// The operations that clear, copy and add render channels and MIDI buffers, with the
// tracking of silent channels that lets them skip work, and the functions that add them
// to a sequence.

#include "graph/GraphRenderSequence.h"

#include <cstring>
#include <type_traits>

namespace Quorvex
{

namespace
{
    /** Whether every sample is +0.0 (all bits clear): a -0.0 does not count as silence,
        since adding it is not always a no-op. */
    template <typename FloatType>
    bool holdsPositiveZerosOnly (const FloatType* samples, int numSamples) noexcept
    {
        using Bits = std::conditional_t<sizeof (FloatType) == 8, std::uint64_t, std::uint32_t>;
        constexpr int run = 16;
        int i = 0;

        for (; i + run <= numSamples; i += run)
        {
            Bits any = 0;

            for (int k = 0; k < run; ++k)
            {
                Bits bits;
                std::memcpy (&bits, samples + i + k, sizeof (bits));
                any |= bits;
            }

            if (any != 0)
                return false;
        }

        for (; i < numSamples; ++i)
        {
            Bits bits;
            std::memcpy (&bits, samples + i, sizeof (bits));

            if (bits != 0)
                return false;
        }

        return true;
    }

    template <typename FloatType>
    using ChannelContent = typename GraphRenderSequence<FloatType>::ChannelContent;

    /** Whether the channel is silent in this block, looking at it once when nothing is known. */
    template <typename FloatType>
    bool isSilentChannel (ChannelContent<FloatType>& content, const FloatType* samples, int numSamples) noexcept
    {
        using Content = ChannelContent<FloatType>;

        if (content == Content::unknown || content == Content::settled)
        {
            if (holdsPositiveZerosOnly (samples, numSamples))
                content = Content::silent;
            else if (content == Content::unknown)
                content = Content::sounding;
        }

        return content == Content::silent;
    }

    template <typename FloatType>
    class ClearChannelOp final : public GraphRenderSequence<FloatType>::RenderOp
    {
    public:
        explicit ClearChannelOp (int channelIndex) : index (channelIndex) { this->audioChannelsUsed.add (index); }

        void prepare (FloatType* const* channels, juce::MidiBuffer*, int, double) override { channel = channels[index]; }

        void process (const typename GraphRenderSequence<FloatType>::Context& context) override
        {
            using Content = ChannelContent<FloatType>;

            if (context.channelContents == nullptr)
            {
                juce::FloatVectorOperations::clear (channel, context.numSamples);
                return;
            }

            auto& content = context.channelContents[index];

            if (content != Content::silent)
                juce::FloatVectorOperations::clear (channel, context.numSamples);

            content = Content::silent;
        }

        juce::String describe() const override { return "clear " + juce::String (index); }

    private:
        const int index;
        FloatType* channel = nullptr;
    };

    /** Copies one render channel into another, or adds it there. */
    template <typename FloatType, bool adds>
    class ChannelTransferOp final : public GraphRenderSequence<FloatType>::RenderOp
    {
    public:
        ChannelTransferOp (int sourceIndex, int destinationIndex) : from (sourceIndex), to (destinationIndex)
        {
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
            const auto numSamples = context.numSamples;

            if (context.channelContents == nullptr || from == to)
            {
                transfer (numSamples);

                if (context.channelContents != nullptr && adds)
                    context.channelContents[to] = ChannelContent<FloatType>::unknown;

                return;
            }

            // Silence (a row that is switched off, a send's muted output) is the common
            // source here: copying it is clearing, and adding it to a channel that adding
            // +0.0 leaves as it is changes nothing, bit for bit.
            using Content = ChannelContent<FloatType>;
            auto& sourceContent = context.channelContents[from];
            auto& destinationContent = context.channelContents[to];
            const auto silentSource = isSilentChannel<FloatType> (sourceContent, source, numSamples);

            if constexpr (adds)
            {
                if (silentSource)
                {
                    if (destinationContent != Content::silent && destinationContent != Content::settled)
                    {
                        transfer (numSamples);
                        destinationContent = Content::settled;
                    }

                    return;
                }

                transfer (numSamples);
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
                    transfer (numSamples);
                }

                destinationContent = sourceContent;
            }
        }

        void transfer (int numSamples) noexcept
        {
            if constexpr (adds)
                juce::FloatVectorOperations::add (destination, source, numSamples);
            else
                juce::FloatVectorOperations::copy (destination, source, numSamples);
        }

        juce::String describe() const override
        {
            return juce::String (adds ? "add " : "copy ") + juce::String (from) + ">" + juce::String (to);
        }

    private:
        const int from, to;
        const FloatType* source = nullptr;
        FloatType* destination = nullptr;
    };

    template <typename FloatType>
    class ClearMidiBufferOp final : public GraphRenderSequence<FloatType>::RenderOp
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
    template <typename FloatType, bool adds>
    class MidiTransferOp final : public GraphRenderSequence<FloatType>::RenderOp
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
    for (auto channel : audioChannelsUsed)
        if (channel != 0 && other.audioChannelsUsed.contains (channel))
            return true;

    for (auto buffer : midiBuffersUsed)
        if (other.midiBuffersUsed.contains (buffer))
            return true;

    return false;
}

template <typename FloatType>
void GraphRenderSequence<FloatType>::addClearChannelOp (int index)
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

template <typename FloatType>
void GraphRenderSequence<FloatType>::addClearMidiBufferOp (int index)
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

template void GraphRenderSequence<float>::addClearChannelOp (int);
template void GraphRenderSequence<float>::addCopyChannelOp (int, int);
template void GraphRenderSequence<float>::addAddChannelOp (int, int);
template void GraphRenderSequence<float>::addClearMidiBufferOp (int);
template void GraphRenderSequence<float>::addCopyMidiBufferOp (int, int);
template void GraphRenderSequence<float>::addAddMidiBufferOp (int, int);

template void GraphRenderSequence<double>::addClearChannelOp (int);
template void GraphRenderSequence<double>::addCopyChannelOp (int, int);
template void GraphRenderSequence<double>::addAddChannelOp (int, int);
template void GraphRenderSequence<double>::addClearMidiBufferOp (int);
template void GraphRenderSequence<double>::addCopyMidiBufferOp (int, int);
template void GraphRenderSequence<double>::addAddMidiBufferOp (int, int);

} // namespace Quorvex
