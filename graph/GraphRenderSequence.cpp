#include "graph/GraphRenderSequence.h"

#include "graph/AudioGraphIOProcessor.h"
#include "graph/BackgroundAudioThread.h"
#include "graph/GraphWorkerPool.h"
#include "graph/NodeRenderLock.h"
#include "graph/RenderProbe.h"
#include "graph/ProcessorGraphPimpl.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace Quorvex
{

namespace
{
    constexpr int midiBufferReserveBytes = 512;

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
        explicit ClearChannelOp (int channelIndex) : index (channelIndex)  { this->audioChannelsUsed.add (index); }

        void prepare (FloatType* const* channels, juce::MidiBuffer*, int, double) override  { channel = channels[index]; }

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

        juce::String describe() const override  { return "clear " + juce::String (index); }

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
        explicit ClearMidiBufferOp (int bufferIndex) : index (bufferIndex)  { this->midiBuffersUsed.add (index); }

        void prepare (FloatType* const*, juce::MidiBuffer* buffers, int, double) override  { buffer = buffers + index; }

        void process (const typename GraphRenderSequence<FloatType>::Context&) override  { buffer->clear(); }

        juce::String describe() const override  { return "midi clear " + juce::String (index); }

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

    bool processorUsesMidi (const juce::AudioProcessor& processor)
    {
        return processor.acceptsMidi() || processor.producesMidi();
    }

    juce::SpinLock* findRenderLock (juce::AudioProcessor& processor)
    {
        auto* guarded = dynamic_cast<NodeRenderLock*> (&processor);
        return guarded != nullptr ? &guarded->getRenderLock() : nullptr;
    }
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

//==============================================================================
template <typename FloatType>
GraphRenderSequence<FloatType>::GraphRenderSequence() = default;

template <typename FloatType>
GraphRenderSequence<FloatType>::~GraphRenderSequence() = default;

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

template <typename FloatType>
void GraphRenderSequence<FloatType>::addProcessOp (Node::Ptr node, const juce::Array<int>& channelsToUse, int totalChannels,
                                                   int midiBufferToUse, ProcessorGraph::Pimpl* graph)
{
    renderOps.push_back (std::make_unique<ProcessOp> (std::move (node), channelsToUse, totalChannels, midiBufferToUse, graph));
}

//==============================================================================
template <typename FloatType>
void GraphRenderSequence<FloatType>::prepareBuffers (int newBlockSize, double newSampleRate)
{
    blockSize = juce::jmax (0, newBlockSize);
    sampleRate = newSampleRate;

    renderingBuffer.setSize (numBuffersNeeded + 1, blockSize);
    renderingBuffer.clear();
    channelContents.assign ((size_t) renderingBuffer.getNumChannels(), ChannelContent::unknown);
    currentMidiOutputBuffer.clear();
    currentMidiOutputBuffer.ensureSize (midiBufferReserveBytes);

    midiBuffers.clear();
    midiBuffers.resize ((size_t) juce::jmax (1, numMidiBuffersNeeded));

    for (auto& buffer : midiBuffers)
        buffer.ensureSize (midiBufferReserveBytes);

    midiChunk.ensureSize (midiBufferReserveBytes);

    maxParallelRun = parallelRunCounter = 0;
    int numParallelOps = 0;

    for (auto& op : renderOps)
    {
        op->prepare (renderingBuffer.getArrayOfWritePointers(), midiBuffers.data(), blockSize, sampleRate);

        if (auto* processOp = op->asProcessOp())
        {
            if (processOp->parallelOp != nullptr)
            {
                maxParallelRun = juce::jmax (maxParallelRun, ++parallelRunCounter);
                ++numParallelOps;
            }
            else
            {
                parallelRunCounter = 0;
            }
        }
    }

    steps.assign (renderOps.size(), {});
    ProcessOp* next = nullptr;

    for (auto i = (int) renderOps.size(); --i >= 0;)
    {
        auto& step = steps[(size_t) i];
        step.op = renderOps[(size_t) i].get();
        step.processOp = step.op->asProcessOp();
        step.nextProcessOp = next;

        if (step.processOp != nullptr)
            next = step.processOp;
    }

    findSafeSchedules();

    // The output node may write the block in place when it is the only one and nothing
    // reads the block after it.
    int numOutputNodes = 0;
    bool inputAfterOutput = false;

    for (auto& step : steps)
        if (step.processOp != nullptr)
            if (auto* io = dynamic_cast<ProcessorGraph::AudioGraphIOProcessor*> (&step.processOp->getProcessor()))
            {
                if (io->getType() == ProcessorGraph::AudioGraphIOProcessor::audioOutputNode)
                    ++numOutputNodes;
                else if (io->getType() == ProcessorGraph::AudioGraphIOProcessor::audioInputNode && numOutputNodes > 0)
                    inputAfterOutput = true;
            }

    writesOutputInPlace = numOutputNodes == 1 && ! inputAfterOutput;

    // A graph whose output node writes the block itself never sums into the output buffer.
    currentAudioOutputBuffer.setSize (writesOutputInPlace ? 0 : numBuffersNeeded + 1, writesOutputInPlace ? 0 : blockSize);
    currentAudioOutputBuffer.clear();

    pending.clear();
    pending.reserve ((size_t) numParallelOps);
    deferred = nullptr;
}

// The render loop lets a serial row wait until its group's parallel rows are under way,
// and lets parallel rows run while the audio thread goes on. That is only sound when
// nothing that runs in the meantime reads or writes the same buffers; where something
// does (rows wired one after the other, for instance), the row is rendered in order.
template <typename FloatType>
void GraphRenderSequence<FloatType>::findSafeSchedules()
{
    std::vector<int> members;
    bool groupOpen = false;

    const auto closeGroup = [&] (int flushIndex)
    {
        checkGroup (members, flushIndex);
        members.clear();
        groupOpen = false;
    };

    for (int i = 0; i < (int) steps.size(); ++i)
    {
        const auto& step = steps[(size_t) i];
        const auto nextIsParallel = step.nextProcessOp != nullptr && step.nextProcessOp->parallelOp != nullptr;

        if (auto* processOp = step.processOp)
        {
            processOp->deferrable = processOp->workerSafe = false;

            if (processOp->parallelOp != nullptr)
            {
                members.push_back (i);
                groupOpen = true;
            }
            else if (nextIsParallel)
            {
                if (! processOp->mustRunInline)
                {
                    members.push_back (i);
                    groupOpen = true;
                }
            }
            else if (groupOpen)
            {
                closeGroup (i);
            }
        }
        else if (groupOpen && ! nextIsParallel)
        {
            closeGroup (i);
        }
    }

    if (groupOpen)
        closeGroup ((int) steps.size());
}

template <typename FloatType>
void GraphRenderSequence<FloatType>::checkGroup (const std::vector<int>& members, int flushIndex)
{
    for (auto member : members)
    {
        auto* processOp = steps[(size_t) member].processOp;
        bool independent = true;

        for (int i = member + 1; i < flushIndex && independent; ++i)
            independent = ! processOp->sharesBuffersWith (*steps[(size_t) i].op);

        if (processOp->parallelOp != nullptr)
            processOp->workerSafe = independent;
        else
            processOp->deferrable = independent;
    }
}

//==============================================================================
template <typename FloatType>
void GraphRenderSequence<FloatType>::perform (juce::AudioBuffer<FloatType>& buffer, juce::MidiBuffer& midi,
                                              juce::AudioPlayHead* playHead)
{
    const auto numSamples = buffer.getNumSamples();

    if (numSamples > blockSize)
    {
        if (blockSize <= 0)
        {
            buffer.clear();
            midi.clear();
            return;
        }

        const auto numChannels = buffer.getNumChannels();

        for (int start = 0; start < numSamples; start += blockSize)
        {
            const auto length = juce::jmin (blockSize, numSamples - start);
            juce::AudioBuffer<FloatType> chunk (buffer.getArrayOfWritePointers(), numChannels, start, length);

            midiChunk.clear();
            midiChunk.addEvents (midi, start, length, -start);
            perform (chunk, midiChunk, playHead);
        }

        return;
    }

    if (writesOutputInPlace)
    {
        // No output buffer to clear and copy back: the output node writes the block.
        currentAudioInputBuffer = &buffer;
        currentMidiInputBuffer = &midi;
        currentMidiOutputBuffer.clear();
        inPlaceOutput = &buffer;
        inPlaceOutputWritten = false;

        renderSteps ({ playHead, numSamples, contentsToTrack() });

        // Without anything written, the block is silent (its clear flag left as it is).
        if (! inPlaceOutputWritten && ! buffer.hasBeenCleared())
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                juce::FloatVectorOperations::clear (buffer.getWritePointer (channel), numSamples);

        inPlaceOutput = nullptr;
        midi.clear();
        midi.addEvents (currentMidiOutputBuffer, 0, numSamples, 0);
        currentAudioInputBuffer = nullptr;
        currentMidiInputBuffer = nullptr;
        return;
    }

    currentAudioInputBuffer = &buffer;
    currentAudioOutputBuffer.setSize (juce::jmax (1, buffer.getNumChannels()), numSamples, false, false, true);
    currentAudioOutputBuffer.clear();
    currentMidiInputBuffer = &midi;
    currentMidiOutputBuffer.clear();

    renderSteps ({ playHead, numSamples, contentsToTrack() });

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        buffer.copyFrom (channel, 0, currentAudioOutputBuffer, channel, 0, numSamples);

    midi.clear();
    midi.addEvents (currentMidiOutputBuffer, 0, numSamples, 0);
    currentAudioInputBuffer = nullptr;
    currentMidiInputBuffer = nullptr;
}

template <typename FloatType>
typename GraphRenderSequence<FloatType>::ChannelContent* GraphRenderSequence<FloatType>::contentsToTrack() noexcept
{
    // The reference render (nothing skipped) moves every sample as the operations say.
    return ProcessorGraph::isSkippingUnchangedBlocks() && ! channelContents.empty() ? channelContents.data() : nullptr;
}

template <typename FloatType>
void GraphRenderSequence<FloatType>::settleLateRows() const noexcept
{
    for (const auto& step : steps)
        if (step.processOp != nullptr && step.processOp->parallelOp != nullptr && step.processOp->parallelOp->wasLate())
            step.processOp->parallelOp->settle();
}

template <typename FloatType>
void GraphRenderSequence<FloatType>::renderSteps (const Context& context)
{
    pending.clear();
    deferred = nullptr;

    // Nothing is known of the channels' samples at the start of a block.
    std::fill (channelContents.begin(), channelContents.end(), ChannelContent::unknown);

    // A row that came late last block may still be rendering on its worker. It reads what
    // the rows before it wrote (a send's bus, for one), and this block is about to write
    // those again: it ends before anything of this block renders.
    settleLateRows();

    const auto groupIsOpen = [this] { return ! pending.empty() || deferred != nullptr; };

    for (const auto& step : steps)
    {
        const auto nextIsParallel = step.nextProcessOp != nullptr && step.nextProcessOp->parallelOp != nullptr;

        if (auto* processOp = step.processOp)
        {
            if (auto* parallel = processOp->parallelOp.get())
            {
                processOp->process (context);

                if (! processOp->armed)
                    continue;

                pending.push_back (parallel);

                BackgroundAudioThread* worker = nullptr;

                // A resting row only passes its input on: cheaper here than a hand-over.
                if (! processOp->mustRunInline && processOp->workerSafe && processOp->graph != nullptr
                     && ! (processOp->nestedGraph != nullptr && processOp->nestedGraph->isResting()))
                    worker = processOp->graph->getWorkerPool().getIdleWorker();

                if (worker != nullptr)
                    parallel->handOver (*worker);
                else
                    parallel->runHere();
            }
            else if (nextIsParallel)
            {
                if (processOp->mustRunInline || ! processOp->deferrable)
                {
                    processOp->process (context);
                }
                else
                {
                    // One serial row waits at a time; an earlier one may go now, as
                    // nothing since touched its buffers.
                    if (deferred != nullptr)
                        deferred->process (context);

                    deferred = processOp;
                }
            }
            else
            {
                if (groupIsOpen())
                    flush (context);

                processOp->process (context);
            }
        }
        else
        {
            if (groupIsOpen() && ! nextIsParallel)
                flush (context);

            step.op->process (context);
        }
    }

    if (groupIsOpen())
        flush (context);
}

template <typename FloatType>
void GraphRenderSequence<FloatType>::flush (const Context& context)
{
    if (deferred != nullptr)
    {
        deferred->process (context);
        deferred = nullptr;
    }

    const auto timeout = sampleRate > 0.0 ? ParallelProcessingOp::getWaitMilliseconds (context.numSamples, sampleRate)
                                          : 0.0;

    for (auto* parallel : pending)
        parallel->collect (timeout);

    pending.clear();
}

//==============================================================================
template <typename FloatType>
GraphRenderSequence<FloatType>::ProcessOp::ProcessOp (Node::Ptr n, const juce::Array<int>& channelsToUse, int totalChannels,
                                                      int midiBufferIndex, ProcessorGraph::Pimpl* owningGraph)
    : graph (owningGraph),
      node (std::move (n)),
      processor (*node->getProcessor()),
      isGraphIO (dynamic_cast<ProcessorGraph::AudioGraphIOProcessor*> (&processor) != nullptr),
      renderLock (findRenderLock (processor)),
      audioChannelsToUse (channelsToUse),
      midiBufferToUse (midiBufferIndex)
{
    while (audioChannelsToUse.size() < juce::jmax (1, totalChannels))
        audioChannelsToUse.add (0);

    this->audioChannelsUsed = audioChannelsToUse;

    if (processorUsesMidi (processor))
        this->midiBuffersUsed.add (midiBufferToUse);
}

template <typename FloatType>
juce::String GraphRenderSequence<FloatType>::ProcessOp::describe() const
{
    juce::StringArray channels;

    for (auto channel : audioChannelsToUse)
        channels.add (juce::String (channel));

    return "process " + juce::String (node->nodeID.uid) + " [" + channels.joinIntoString (",") + "] midi "
         + juce::String (midiBufferToUse);
}

template <typename FloatType>
GraphRenderSequence<FloatType>::ProcessOp::~ProcessOp()
{
    // The parallel operation goes first: it waits for any worker still using the processor.
    parallelOp.reset();
}

template <typename FloatType>
void GraphRenderSequence<FloatType>::ProcessOp::prepare (FloatType* const* renderChannels, juce::MidiBuffer* midiRenderBuffers,
                                                         int blockSize, double sampleRate)
{
    audioChannels.resize ((size_t) audioChannelsToUse.size());

    for (int i = 0; i < audioChannelsToUse.size(); ++i)
        audioChannels[(size_t) i] = renderChannels[audioChannelsToUse.getUnchecked (i)];

    midiBuffer = midiRenderBuffers + midiBufferToUse;

    // The scratch buffer of a processor of the other precision, sized only where the graph
    // renders in this sequence's precision: in the other sequence, one that is never played
    // in a graph that keeps to its precision, it grows on the first block that needs it.
    const auto sequenceIsDouble = std::is_same_v<FloatType, double>;
    const auto graphRendersThis = graph == nullptr
                                  || (graph->getOwner().getProcessingPrecision() == juce::AudioProcessor::doublePrecision) == sequenceIsDouble;

    if (! isGraphIO && graphRendersThis && processor.isUsingDoublePrecision() != sequenceIsDouble)
        scratch.setSize ((int) audioChannels.size(), juce::jmax (1, blockSize));
    else
        scratch.setSize (0, 0);

    nestedGraph = dynamic_cast<ProcessorGraph*> (&processor);
    const auto role = nestedGraph != nullptr ? nestedGraph->getParallelRole() : ProcessorGraph::ParallelRole {};
    mustRunInline = role.mustRunOnAudioThread;

    // The private copy a worker renders into: only where a worker may get the row (in real
    // time, in the sequence of the graph's own precision). Without it the row renders in
    // place on the audio thread.
    const auto mayUseWorkers = graphRendersThis && graph != nullptr && ! graph->getOwner().isNonRealtime();

    if (role.runsInParallel)
        parallelOp = std::make_unique<ParallelProcessingOp> (*this, (int) audioChannels.size(), mayUseWorkers ? blockSize : 0, sampleRate);
    else
        parallelOp.reset();
}

template <typename FloatType>
void GraphRenderSequence<FloatType>::ProcessOp::process (const Context& context)
{
    armed = false;

    if (nestedGraph != nullptr)
        nestedGraph->aboutToRender();

    // Storing the play head is a full barrier: only when it changed.
    if (processor.getPlayHead() != context.playHead)
        processor.setPlayHead (context.playHead);

    const auto numChannels = processor.getTotalNumInputChannels() == 0 && processor.getTotalNumOutputChannels() == 0
                                 ? 0 : (int) audioChannels.size();

    juce::AudioBuffer<FloatType> buffer (audioChannels.data(), numChannels, context.numSamples);

    // A nested graph at rest that would hand the block on untouched is not rendered.
    if (nestedGraph != nullptr && nestedGraph->isResting() && ProcessorGraph::isSkippingUnchangedBlocks()
         && skipsUnchangedBlock())
        return;

    // From here on the processor may write its channels (a parallel row when it runs or is
    // collected, which no step before that touches).
    if (context.channelContents != nullptr)
        for (auto index : audioChannelsToUse)
            context.channelContents[index] = ChannelContent::unknown;

    // A parallel row takes its callback lock where it runs (ParallelProcessingOp::process),
    // so that its render and whatever resizes what it reads never overlap.
    if (parallelOp != nullptr)
    {
        parallelOp->arm (buffer, *midiBuffer, audioChannels.data());
        armed = true;
        return;
    }

    if (! tryProcess (buffer, *midiBuffer))
        buffer.clear();
}

template <typename FloatType>
bool GraphRenderSequence<FloatType>::ProcessOp::skipsUnchangedBlock() const noexcept
{
    // Asked under the callback lock, as a render would be: a graph that is being changed,
    // or is suspended, renders (or is silenced) as usual.
    const juce::ScopedTryLock callbackLock (processor.getCallbackLock());

    return callbackLock.isLocked() && ! processor.isSuspended() && nestedGraph->wouldPassBlockUnchanged();
}

template <typename FloatType>
bool GraphRenderSequence<FloatType>::ProcessOp::tryProcess (juce::AudioBuffer<FloatType>& buffer, juce::MidiBuffer& midi)
{
    // The graph's input and output nodes read the sequence's own buffers, which nothing
    // changes while it renders.
    if (isGraphIO)
    {
        callProcess (buffer, midi);
        return true;
    }

    // The lock is only tried: whoever holds it is changing the processor, and the block
    // is silent rather than the rendering thread waiting.
    if (renderLock != nullptr)
    {
        const juce::SpinLock::ScopedTryLockType lock (*renderLock);

        if (! lock.isLocked() || processor.isSuspended())
            return false;

        callProcess (buffer, midi);
        return true;
    }

    const juce::ScopedTryLock callbackLock (processor.getCallbackLock());

    if (! callbackLock.isLocked() || processor.isSuspended())
        return false;

    callProcess (buffer, midi);
    return true;
}

template <typename FloatType>
void GraphRenderSequence<FloatType>::ProcessOp::callProcess (juce::AudioBuffer<FloatType>& buffer, juce::MidiBuffer& midi)
{
    if (auto* probe = RenderProbe::get(); probe != nullptr)
    {
        const auto start = std::chrono::steady_clock::now();
        callProcessUnprobed (buffer, midi);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        probe->rendered (processor, buffer.getNumSamples(),
                         (std::int64_t) std::chrono::duration_cast<std::chrono::nanoseconds> (elapsed).count());
        return;
    }

    callProcessUnprobed (buffer, midi);
}

template <typename FloatType>
void GraphRenderSequence<FloatType>::ProcessOp::callProcessUnprobed (juce::AudioBuffer<FloatType>& buffer, juce::MidiBuffer& midi)
{
    // The graph's own input and output nodes always work on the sequence that renders.
    if (isGraphIO || processor.isUsingDoublePrecision() == std::is_same_v<FloatType, double>)
    {
        processor.processBlock (buffer, midi);
        return;
    }

    scratch.makeCopyOf (buffer, true);
    processor.processBlock (scratch, midi);
    buffer.makeCopyOf (scratch, true);
}

//==============================================================================
template <typename FloatType>
GraphRenderSequence<FloatType>::ParallelProcessingOp::ParallelProcessingOp (ProcessOp& ownerToUse, int capacity,
                                                                            int blockSize, double rate)
    : owner (ownerToUse),
      channelCapacity (capacity),
      usesMidi (processorUsesMidi (ownerToUse.getProcessor())),
      sampleRate (rate),
      privateChannels (juce::jmax (1, capacity), juce::jmax (1, blockSize)),
      bridgeLength (juce::jmax (1, (int) std::lround (bridgeSeconds * rate))),
      lastHeard ((size_t) juce::jmax (1, capacity), (FloatType) 0),
      leaveFrom ((size_t) juce::jmax (1, capacity), (FloatType) 0),
      leaveDone (bridgeLength)
{
    privateMidi.ensureSize (midiBufferReserveBytes);
}

template <typename FloatType>
GraphRenderSequence<FloatType>::ParallelProcessingOp::~ParallelProcessingOp()
{
    // A worker that was late may still be on its way out of run().
    while (isHeldByWorker())
        juce::Thread::sleep (1);

    const juce::SpinLock::ScopedLockType sl (runLock);
}

template <typename FloatType>
double GraphRenderSequence<FloatType>::ParallelProcessingOp::getWaitMilliseconds (int blockLength, double rate) noexcept
{
    if (blockLength <= 0 || rate <= 0.0)
        return 0.0;

    return (double) blockLength / (0.001 * rate) * 4.0;
}

template <typename FloatType>
bool GraphRenderSequence<FloatType>::ParallelProcessingOp::waitUntilDone (double timeoutMilliseconds) const noexcept
{
    if (done.load())
        return true;

    if (timeoutMilliseconds <= 0.0)
        return false;

    const auto ticksPerSecond = (double) juce::Time::getHighResolutionTicksPerSecond();
    const auto deadline = juce::Time::getHighResolutionTicks()
                        + (juce::int64) std::ceil (timeoutMilliseconds * 0.001 * ticksPerSecond);

    for (int spins = 0;; ++spins)
    {
        if (done.load())
            return true;

        if (juce::Time::getHighResolutionTicks() >= deadline)
            return done.load();

        if (spins >= 64)
            juce::Thread::yield();
    }
}

template <typename FloatType>
void GraphRenderSequence<FloatType>::ParallelProcessingOp::arm (juce::AudioBuffer<FloatType>& block, juce::MidiBuffer& midiBuffer,
                                                                FloatType* const* channelPointers) noexcept
{
    // The processor is not to be entered twice.
    settle();

    {
        const juce::SpinLock::ScopedLockType sl (runLock);
        channels = channelPointers;
        midi = &midiBuffer;
        numSamples.store (block.getNumSamples());
        numChannels.store (juce::jmin (block.getNumChannels(), channelCapacity));
        runPending = false;
        onWorker = false;
    }

    handedOut = false;
    done.store (false);
}

template <typename FloatType>
void GraphRenderSequence<FloatType>::ParallelProcessingOp::settle() noexcept
{
    // A run that is still going gets four block durations, then it is waited for.
    waitUntilDone (getWaitMilliseconds (numSamples.load(), sampleRate.load()));
    const juce::SpinLock::ScopedLockType sl (runLock);

    // A worker that has not begun the run by now (woken, but not yet scheduled) would read
    // the rows before it while the next block writes them. Its block is over and its
    // result was dropped, but the row's own state must not skip the block: the run is
    // made here, before anything is rewritten, and the worker finds nothing left to do.
    if (runPending)
    {
        runPending = false;
        process (onWorker);
        done.store (true);
    }
}

template <typename FloatType>
void GraphRenderSequence<FloatType>::ParallelProcessingOp::runHere() noexcept
{
    {
        const juce::SpinLock::ScopedLockType sl (runLock);
        runPending = true;
        onWorker = false;
    }

    late = false;
    handedOut = false;
    run();
}

template <typename FloatType>
void GraphRenderSequence<FloatType>::ParallelProcessingOp::handOver (BackgroundAudioThread& worker) noexcept
{
    const auto n = numSamples.load();
    const auto channelCount = numChannels.load();

    if (n > privateChannels.getNumSamples() || channelCount > privateChannels.getNumChannels())
    {
        runHere();
        return;
    }

    {
        const juce::SpinLock::ScopedLockType sl (runLock);

        for (int channel = 0; channel < channelCount; ++channel)
            juce::FloatVectorOperations::copy (privateChannels.getWritePointer (channel), channels[channel], n);

        privateMidi.clear();

        if (usesMidi)
            privateMidi.addEvents (*midi, 0, -1, 0);

        runPending = true;
        onWorker = true;
    }

    late = false;
    handedOut = true;
    markHandedOver();
    worker.handOver (*this);
}

template <typename FloatType>
bool GraphRenderSequence<FloatType>::ParallelProcessingOp::collect (double timeoutMilliseconds) noexcept
{
    const auto n = numSamples.load();
    const auto channelCount = numChannels.load();

    if (! handedOut)
    {
        shapeOutput (channelCount, n, true);
        return true;
    }

    handedOut = false;

    if (! waitUntilDone (timeoutMilliseconds))
    {
        // Too late: the row is left out of this block, and its worker keeps to its own copy.
        late = true;
        shapeOutput (channelCount, n, false);
        return false;
    }

    for (int channel = 0; channel < channelCount; ++channel)
        juce::FloatVectorOperations::copy (channels[channel], privateChannels.getReadPointer (channel), n);

    if (usesMidi)
    {
        midi->clear();
        midi->addEvents (privateMidi, 0, -1, 0);
    }

    shapeOutput (channelCount, n, true);
    return true;
}

template <typename FloatType>
void GraphRenderSequence<FloatType>::ParallelProcessingOp::shapeOutput (int channelCount, int n, bool rowPlays) noexcept
{
    if (n < 1 || channelCount < 1)
        return;

    if (! rowPlays)
    {
        // Leaving: from the last sample the mix heard (ramps included) down to nothing.
        std::copy (lastHeard.begin(), lastHeard.begin() + channelCount, leaveFrom.begin());
        leaveDone = 0;
        returning = true;
        returnDone = 0;
    }

    if (rowPlays && ! returning && leaveDone >= bridgeLength)
    {
        for (int channel = 0; channel < channelCount; ++channel)
            lastHeard[(size_t) channel] = channels[channel][n - 1];

        return;
    }

    const auto length = (FloatType) bridgeLength;

    for (int channel = 0; channel < channelCount; ++channel)
    {
        auto* samples = channels[channel];
        const auto from = leaveFrom[(size_t) channel];
        auto left = leaveDone, faded = returnDone;

        for (int i = 0; i < n; ++i)
        {
            auto value = (FloatType) 0;

            if (rowPlays)
            {
                value = samples[i];

                if (returning && faded < bridgeLength)
                    value *= (FloatType) ++faded / length;
            }

            if (left < bridgeLength)
                value += from * (FloatType) (bridgeLength - ++left) / length;

            samples[i] = value;
        }

        lastHeard[(size_t) channel] = samples[n - 1];
    }

    leaveDone = juce::jmin (bridgeLength, leaveDone + n);

    if (rowPlays && returning)
    {
        returnDone = juce::jmin (bridgeLength, returnDone + n);
        returning = returnDone < bridgeLength;
    }
}

template <typename FloatType>
void GraphRenderSequence<FloatType>::ParallelProcessingOp::run()
{
    const juce::SpinLock::ScopedLockType sl (runLock);

    if (channels == nullptr || midi == nullptr || ! runPending)
        return;

    runPending = false;
    process (onWorker);
    done.store (true);
}

template <typename FloatType>
void GraphRenderSequence<FloatType>::ParallelProcessingOp::process (bool usePrivateCopy)
{
    const auto n = numSamples.load();
    const auto channelCount = numChannels.load();

    juce::AudioBuffer<FloatType> buffer (usePrivateCopy ? privateChannels.getArrayOfWritePointers() : channels, channelCount, n);
    auto& midiToUse = usePrivateCopy ? privateMidi : *midi;

    if (! owner.tryProcess (buffer, midiToUse))
        buffer.clear();
}

template class GraphRenderSequence<float>;
template class GraphRenderSequence<double>;

} // namespace Quorvex
