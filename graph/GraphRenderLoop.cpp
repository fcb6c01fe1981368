// The audio thread's render of a block: chunking, the in-place output, and the walk
// through the steps that defers serial rows and hands parallel rows to workers.

#include "graph/GraphRenderSequence.h"

#include "graph/AudioGraphIOProcessor.h"
#include "graph/BackgroundAudioThread.h"
#include "graph/GraphWorkerPool.h"
#include "graph/ProcessorGraphPimpl.h"
#include "graph/RenderProbe.h"

#include <algorithm>

namespace Quorvex
{

//==============================================================================
template <typename FloatType> void GraphRenderSequence<FloatType>::perform (juce::AudioBuffer<FloatType>& buffer,
                                                                            juce::MidiBuffer& midi,
                                                                            juce::AudioPlayHead* playHead)
{
    const auto numSamples = buffer.getNumSamples();

    if (numSamples > blockSize)
    {
        performInChunks (buffer, midi, playHead);
        return;
    }

    const auto skipping = ProcessorGraph::isSkippingUnchangedBlocks();

    if (writesOutputInPlace)
    {
        // No output buffer to clear and copy back: the output node writes the block. (The
        // MIDI buffers are mostly empty already: MidiBuffer's own clear() and isEmpty() are
        // calls.)
        currentAudioInputBuffer = &buffer;
        currentMidiInputBuffer = &midi;

        if (! currentMidiOutputBuffer.data.isEmpty())
            currentMidiOutputBuffer.clear();

        inPlaceOutput = &buffer;
        inPlaceOutputWritten = false;

        const Context context { playHead, numSamples, contentsToTrack (skipping), this, skipping };

        if (renderOnBlock (buffer, context))
            inPlaceOutputWritten = true;
        else
            renderSteps (context);

        // Without anything written, the block is silent (its clear flag left as it is).
        if (! inPlaceOutputWritten && ! buffer.hasBeenCleared())
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                juce::FloatVectorOperations::clear (buffer.getWritePointer (channel), numSamples);

        inPlaceOutput = nullptr;

        if (! midi.data.isEmpty())
            midi.clear();

        if (! currentMidiOutputBuffer.data.isEmpty())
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

    renderSteps ({ playHead, numSamples, contentsToTrack (skipping), this, skipping });

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        buffer.copyFrom (channel, 0, currentAudioOutputBuffer, channel, 0, numSamples);

    midi.clear();

    if (! currentMidiOutputBuffer.isEmpty())
        midi.addEvents (currentMidiOutputBuffer, 0, numSamples, 0);

    currentAudioInputBuffer = nullptr;
    currentMidiInputBuffer = nullptr;
}

template <typename FloatType>
void GraphRenderSequence<FloatType>::performInChunks (juce::AudioBuffer<FloatType>& buffer, juce::MidiBuffer& midi,
                                                      juce::AudioPlayHead* playHead)
{
    if (blockSize <= 0)
    {
        buffer.clear();
        midi.clear();
        return;
    }

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto length = juce::jmin (blockSize, numSamples - start);
        juce::AudioBuffer<FloatType> chunk (buffer.getArrayOfWritePointers(), numChannels, start, length);

        midiChunk.clear();
        midiChunk.addEvents (midi, start, length, -start);
        perform (chunk, midiChunk, playHead);
    }
}

template <typename FloatType>
bool GraphRenderSequence<FloatType>::renderOnBlock (juce::AudioBuffer<FloatType>& buffer, const Context& context)
{
    auto& render = onBlock;

    if (render.input == nullptr)
        return false;

    const auto numChannels = (int) render.renderChannels.size();

    // A block marked clear is copied in as silence (its samples need not be), a probe times
    // the input and output nodes, and a node without its graph does nothing: as usual then.
    const auto onItsChannels = buffer.getNumChannels() >= numChannels && ! buffer.hasBeenCleared()
                            && RenderProbe::get() == nullptr && render.input->getGraphIO()->getParentGraph() != nullptr
                            && render.output->getGraphIO()->getParentGraph() != nullptr;

    auto* const* channels = onItsChannels ? buffer.getArrayOfWritePointers() : render.renderChannels.data();

    // Compared here rather than with std::equal, whose call of memcmp costs more than the
    // one or two channels a row nearly always has.
    const auto* const bound = render.bound.data();
    const auto bindsOthers =
        numChannels <= 2
            ? numChannels > 0 && (channels[0] != bound[0] || channels[numChannels - 1] != bound[numChannels - 1])
            : ! std::equal (channels, channels + numChannels, bound);

    if (bindsOthers)
        bindBlockChannels (channels);

    if (! onItsChannels)
        return false;

    // What renderSteps does, without the input and output nodes' steps (and without
    // parallel rows, which such a graph has none of). The steps' channels are the block's
    // here, which the host writes between blocks: nothing known of them is kept.
    if (context.channelContents != nullptr)
        std::fill (channelContents.begin(), channelContents.end(), ChannelContent::unknown);

    silentCarriedFor = 0;

    for (const auto& step : render.steps)
    {
        if (step.processOp != nullptr)
            processStep (step, context);
        else
            step.op->process (context);
    }

    // The output node's write, in place: the highest channel is as it is, the lower ones
    // are added to zero (a negative zero turns positive), the block's channels beyond the
    // graph's are silent.
    const auto numSamples = context.numSamples;

    for (auto channel = numChannels - 1; --channel >= 0;)
    {
        auto* samples = channels[channel];

        for (int i = 0; i < numSamples; ++i)
            samples[i] = (FloatType) 0 + samples[i];
    }

    for (auto channel = numChannels; channel < buffer.getNumChannels(); ++channel)
        juce::FloatVectorOperations::clear (channels[channel], numSamples);

    return true;
}

template <typename FloatType>
void GraphRenderSequence<FloatType>::bindBlockChannels (FloatType* const* channels) noexcept
{
    for (auto* op : onBlock.onChannels)
        op->pointChannelsAt (channels, (int) onBlock.bound.size());

    std::copy (channels, channels + onBlock.bound.size(), onBlock.bound.begin());
}

template <typename FloatType> typename GraphRenderSequence<FloatType>::ChannelContent*
GraphRenderSequence<FloatType>::contentsToTrack (bool skipsUnchangedBlocks) noexcept
{
    // The reference render (nothing skipped) moves every sample as the operations say.
    return skipsUnchangedBlocks && tracksContents ? channelContents.data() : nullptr;
}

template <typename FloatType> void GraphRenderSequence<FloatType>::carryContents (const Context& context) noexcept
{
    if (context.channelContents == nullptr)
    {
        // Rendered without tracking, the steps write their channels unmarked.
        silentCarriedFor = 0;
        return;
    }

    // Every step marks what it writes as it writes it, so what the last block's walk knew
    // still holds where nothing wrote since: a channel cleared, or a copy of silence, that
    // no processor was handed after it is silent still (a switched-off row's input, its
    // node at rest), and moving silence onto it again changes nothing. Only silence is
    // kept, and only over a block no longer than the one it was known for: what "settled"
    // and "sounding" say holds for the samples that were looked at, and the first can
    // hinge on how the thread treats denormals.
    if (context.numSamples <= silentCarriedFor)
    {
        // A select rather than a branch, which the compiler turns into a few wide steps.
        for (auto& content : channelContents)
            content = content == ChannelContent::silent ? ChannelContent::silent : ChannelContent::unknown;
    }
    else
    {
        std::fill (channelContents.begin(), channelContents.end(), ChannelContent::unknown);
    }

    silentCarriedFor = context.numSamples;
}

template <typename FloatType> void GraphRenderSequence<FloatType>::settleRowsThatCameLate() const noexcept
{
    // A settled row stays late until it next runs, but settling it again does nothing: the
    // flag may go once each has settled.
    for (auto* parallel : parallelOps)
        if (parallel->wasLate())
            parallel->settle();

    rowsCameLate = false;
}

template <typename FloatType> void GraphRenderSequence<FloatType>::renderSteps (const Context& context)
{
    pending.clear();
    deferred = nullptr;

    carryContents (context);

    // A row that came late last block may still be rendering on its worker. It reads what
    // the rows before it wrote (a send's bus, for one), and this block is about to write
    // those again: it ends before anything of this block renders.
    settleLateRows();

    // Without parallel rows nothing waits or is handed over: every step in order.
    if (parallelOps.empty())
    {
        for (const auto& step : steps)
        {
            if (step.processOp != nullptr)
                processStep (step, context);
            else if (auto* run = step.channelRun)
                run->run (context);
            else
                step.op->process (context);
        }

        return;
    }

    // Whether a row waits or runs (pending or deferred), kept here rather than looked up in
    // both at every step: it opens where one is armed or deferred, and closes with flush().
    bool groupIsOpen = false;
    for (const auto& step : steps)
    {
        const auto nextIsParallel = step.nextIsParallel;

        if (auto* processOp = step.processOp)
        {
            if (step.parallelRow)
            {
                // A resting row is not armed: nothing is pending for it.
                if (restsThisBlock (step, context))
                    continue;

                auto* parallel = processOp->parallelOp.get();
                processOp->process (context);

                if (! processOp->armed)
                    continue;

                pending.push_back (parallel);
                groupIsOpen = true;

                BackgroundAudioThread* worker = nullptr;

                // A resting row only passes its input on: cheaper here than a hand-over.
                if (! processOp->mustRunInline && processOp->workerSafe && processOp->graph != nullptr
                    && ! (processOp->nestedGraph != nullptr && processOp->nestedGraphIsResting()))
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
                    processStep (step, context);
                }
                else
                {
                    // One serial row waits at a time; an earlier one may go now, as
                    // nothing since touched its buffers.
                    if (deferred != nullptr)
                        deferred->process (context);

                    deferred = processOp;
                    groupIsOpen = true;
                }
            }
            else
            {
                if (groupIsOpen)
                {
                    flush (context);
                    groupIsOpen = false;
                }

                processStep (step, context);
            }
        }
        else
        {
            if (groupIsOpen && ! nextIsParallel)
            {
                flush (context);
                groupIsOpen = false;
            }

            if (auto* run = step.channelRun)
                run->run (context);
            else
                step.op->process (context);
        }
    }

    if (groupIsOpen)
        flush (context);
}

template <typename FloatType> void GraphRenderSequence<FloatType>::flush (const Context& context)
{
    if (deferred != nullptr)
    {
        deferred->process (context);
        deferred = nullptr;
    }

    const auto timeout =
        sampleRate > 0.0 ? ParallelProcessingOp::getWaitMilliseconds (context.numSamples, sampleRate) : 0.0;

    for (auto* parallel : pending)
        if (! parallel->collect (timeout))
            rowsCameLate = true;

    pending.clear();
}

//==============================================================================
template void GraphRenderSequence<float>::perform (juce::AudioBuffer<float>&, juce::MidiBuffer&, juce::AudioPlayHead*);
template void GraphRenderSequence<float>::performInChunks (juce::AudioBuffer<float>&, juce::MidiBuffer&,
                                                           juce::AudioPlayHead*);
template GraphRenderSequence<float>::ChannelContent* GraphRenderSequence<float>::contentsToTrack (bool) noexcept;
template void GraphRenderSequence<float>::carryContents (const Context&) noexcept;
template void GraphRenderSequence<float>::settleRowsThatCameLate() const noexcept;
template void GraphRenderSequence<float>::renderSteps (const Context&);
template bool GraphRenderSequence<float>::renderOnBlock (juce::AudioBuffer<float>&, const Context&);
template void GraphRenderSequence<float>::bindBlockChannels (float* const*) noexcept;
template void GraphRenderSequence<float>::flush (const Context&);

template void GraphRenderSequence<double>::perform (juce::AudioBuffer<double>&, juce::MidiBuffer&,
                                                    juce::AudioPlayHead*);
template void GraphRenderSequence<double>::performInChunks (juce::AudioBuffer<double>&, juce::MidiBuffer&,
                                                            juce::AudioPlayHead*);
template GraphRenderSequence<double>::ChannelContent* GraphRenderSequence<double>::contentsToTrack (bool) noexcept;
template void GraphRenderSequence<double>::carryContents (const Context&) noexcept;
template void GraphRenderSequence<double>::settleRowsThatCameLate() const noexcept;
template void GraphRenderSequence<double>::renderSteps (const Context&);
template bool GraphRenderSequence<double>::renderOnBlock (juce::AudioBuffer<double>&, const Context&);
template void GraphRenderSequence<double>::bindBlockChannels (double* const*) noexcept;
template void GraphRenderSequence<double>::flush (const Context&);

} // namespace Quorvex
