// Calling one node's processor: its render lock, the conversion to its own precision,
// the skipped render of a nested graph at rest, and the arming of a parallel row.

#include "graph/GraphRenderSequence.h"

#include "graph/AudioGraphIOProcessor.h"
#include "graph/GraphRenderMidi.h"
#include "graph/NodeRenderLock.h"
#include "graph/ProcessorGraphPimpl.h"
#include "graph/RenderProbe.h"
#include "graph/SampleSilence.h"

#include <algorithm>
#include <chrono>
#include <type_traits>

namespace Quorvex
{

using GraphRenderMidi::processorUsesMidi;

namespace
{
    NodeRenderLock* findNodeRenderLock (juce::AudioProcessor& processor)
    {
        return dynamic_cast<NodeRenderLock*> (&processor);
    }
}

//==============================================================================
template <typename FloatType>
GraphRenderSequence<FloatType>::ProcessOp::ProcessOp (Node::Ptr n, const juce::Array<int>& channelsToUse,
                                                      int totalChannels, int midiBufferIndex,
                                                      ProcessorGraph::Pimpl* owningGraph, bool clearsMidi)
    : graph (owningGraph),
      node (std::move (n)),
      graphIO (dynamic_cast<ProcessorGraph::AudioGraphIOProcessor*> (node->getProcessor())),
      guardedNode (findNodeRenderLock (*node->getProcessor())),
      audioChannelsToUse (channelsToUse),
      midiBufferToUse (midiBufferIndex),
      renderLock (guardedNode != nullptr ? &guardedNode->getRenderLock() : nullptr),
      processor (*node->getProcessor()),
      borrower (dynamic_cast<ScratchBorrower*> (&processor)),
      isGraphIO (graphIO != nullptr),
      clearsMidiFirst (clearsMidi)
{
    while (audioChannelsToUse.size() < juce::jmax (1, totalChannels))
        audioChannelsToUse.add (0);

    this->audioChannelsUsed = audioChannelsToUse;

    if (processorUsesMidi (processor))
        this->midiBuffersUsed.add (midiBufferToUse);
}

template <typename FloatType> juce::String GraphRenderSequence<FloatType>::ProcessOp::describe() const
{
    juce::StringArray channels;

    for (auto channel : audioChannelsToUse)
        channels.add (juce::String (channel));

    return "process " + juce::String (node->nodeID.uid) + " [" + channels.joinIntoString (",") + "] midi "
         + juce::String (midiBufferToUse) + (clearsMidiFirst ? " cleared" : "");
}

template <typename FloatType> GraphRenderSequence<FloatType>::ProcessOp::~ProcessOp()
{
    // The parallel operation goes first: it waits for any worker still using the processor.
    parallelOp.reset();
}

template <typename FloatType>
void GraphRenderSequence<FloatType>::ProcessOp::prepare (FloatType* const* renderChannels,
                                                         juce::MidiBuffer* midiRenderBuffers, int blockSize,
                                                         double sampleRate)
{
    audioChannels.resize ((size_t) audioChannelsToUse.size());
    numAudioChannels = (int) audioChannels.size();

    for (int i = 0; i < audioChannelsToUse.size(); ++i)
        audioChannels[(size_t) i] = renderChannels[audioChannelsToUse.getUnchecked (i)];

    keepChannelEnds();

    midiBuffer = midiRenderBuffers + midiBufferToUse;

    // Every channel, until the sequence finds which ones its channel moves use.
    trackedChannels.assign (audioChannelsToUse.begin(), audioChannelsToUse.end());

    resetView (getNumChannelsToHand(), juce::jmax (0, blockSize));

    // The scratch buffer of a processor of the other precision, sized only where the graph
    // renders in this sequence's precision: in the other sequence, one that is never played
    // in a graph that keeps to its precision, it grows on the first block that needs it.
    const auto sequenceIsDouble = std::is_same_v<FloatType, double>;
    const auto graphRendersThis =
        graph == nullptr
        || (graph->getOwner().getProcessingPrecision() == juce::AudioProcessor::doublePrecision) == sequenceIsDouble;

    if (! isGraphIO && graphRendersThis && processor.isUsingDoublePrecision() != sequenceIsDouble)
        scratch.setSize ((int) audioChannels.size(), juce::jmax (1, blockSize));
    else
        scratch.setSize (0, 0);

    // Work memory is lent only where the graph renders in this sequence's precision: the
    // other sequence is never played in a graph that keeps to its precision.
    scratchNeed = borrower != nullptr && graphRendersThis ? borrower->getScratchNeed() : ScratchBorrower::Need {};
    scratchLent = nullptr;

    nestedGraph = dynamic_cast<ProcessorGraph*> (&processor);
    const auto role = nestedGraph != nullptr ? nestedGraph->getParallelRole() : ProcessorGraph::ParallelRole {};
    mustRunInline = role.mustRunOnAudioThread;

    // The private copy a worker renders into: only where a worker may get the row (in real
    // time, in the sequence of the graph's own precision). Without it the row renders in
    // place on the audio thread.
    const auto mayUseWorkers = graphRendersThis && graph != nullptr && ! graph->getOwner().isNonRealtime();

    if (role.runsInParallel)
        parallelOp = std::make_unique<ParallelProcessingOp> (*this, (int) audioChannels.size(),
                                                             mayUseWorkers ? blockSize : 0, sampleRate);
    else
        parallelOp.reset();

    // A parallel row may render on a worker beside the operations on the audio thread: it
    // borrows nothing from the set they share.
    if (parallelOp != nullptr)
        scratchNeed = {};

    plainNode = renderLock != nullptr && ! isGraphIO && nestedGraph == nullptr && parallelOp == nullptr;

    // The nested graph and guardedNode are the same processor: its wakes move the mark.
    restingKeptUntilWake =
        nestedGraph != nullptr && guardedNode != nullptr && nestedGraph->restingChangesOnlyWithWakes();
    knowsAwakeAtMark = false;
}

template <typename FloatType>
void GraphRenderSequence<FloatType>::ProcessOp::callProcessConverted (juce::AudioBuffer<FloatType>& buffer,
                                                                      juce::MidiBuffer& midi)
{
    scratch.makeCopyOf (buffer, true);
    processor.processBlock (scratch, midi);
    buffer.makeCopyOf (scratch, true);
}

template <typename FloatType>
void GraphRenderSequence<FloatType>::ProcessOp::resetView (int numChannels, int numSamples) noexcept
{
    view.setDataToReferTo (audioChannels.data(), numChannels, numSamples);
}

template <typename FloatType> void GraphRenderSequence<FloatType>::ProcessOp::processAwake (const Context& context)
{
    armed = false;

    // Mostly empty already (MidiBuffer's own test is not inlined).
    if (clearsMidiFirst && ! midiBuffer->data.isEmpty())
        midiBuffer->clear();

    // The graph's own input and output nodes, with no probe timing them: their work done
    // straight on the render channels, without the view and the call around it.
    if (graphIO != nullptr && context.sequence != nullptr && RenderProbe::get() == nullptr
        && graphIO->getParentGraph() != nullptr)
    {
        if (processor.getPlayHead() != context.playHead)
            processor.setPlayHead (context.playHead);

        forgetTrackedContents (context);
        graphIO->renderChannels (*context.sequence, audioChannels.data(), getNumChannelsToHand(), context.numSamples,
                                 *midiBuffer);
        return;
    }

    if (nestedGraph != nullptr)
    {
        // So is a nested graph at rest that would hand the block on untouched (before it
        // hears of the block: a graph at rest has nothing to do for it).
        if (context.skipsUnchangedBlocks && nestedGraphIsResting() && skipsUnchangedBlock (context))
            return;

        nestedGraph->aboutToRender();
    }

    // Storing the play head is a full barrier: only when it changed.
    if (processor.getPlayHead() != context.playHead)
        processor.setPlayHead (context.playHead);

    const auto numChannels = getNumChannelsToHand();

    // The buffer handed on is kept from block to block, and set again only when the block's
    // length changed or the processor changed it (its clear flag, its size or its channels):
    // otherwise it is what a new one would be.
    auto& buffer = view;

    if (! viewHolds (numChannels, context.numSamples))
        resetView (numChannels, context.numSamples);

    // From here on the processor may write its channels (a parallel row when it runs or is
    // collected, which no step before that touches).
    forgetTrackedContents (context);

    // A parallel row takes its render lock where it runs (ParallelProcessingOp::process),
    // so that its render and whatever resizes what it reads never overlap.
    if (parallelOp != nullptr)
    {
        parallelOp->arm (buffer, *midiBuffer, audioChannels.data());
        armed = true;
        return;
    }

    // Without a probe timing each call: a node with its own render lock called here (what
    // tryProcess does, without the calls in between).
    if (renderLock != nullptr && RenderProbe::get() == nullptr)
    {
        processUnderRenderLock (buffer);
        return;
    }

    if (! tryProcess (buffer, *midiBuffer))
        buffer.clear();
}

template <typename FloatType> void GraphRenderSequence<FloatType>::ProcessOp::processPlainNode (const Context& context)
{
    renderPlainNode (context);
}

template <typename FloatType>
bool GraphRenderSequence<FloatType>::ProcessOp::skipsUnchangedBlock (const Context& context) noexcept
{
    const auto silentBlock = [this, &context] { return handsSilence (context); };
    const ProcessorGraph::BlockSilence silence (silentBlock);

    // Asked under the render lock, as a render would be: a graph that is being changed,
    // or is suspended, renders (or is silenced) as usual.
    if (renderLock != nullptr)
    {
        const RenderSpinLock::ScopedTryLockType lock (*renderLock);
        return lock.isLocked() && ! processor.isSuspended() && nestedGraph->passesBlockUnchanged (silence);
    }

    const juce::ScopedTryLock callbackLock (processor.getCallbackLock());

    return callbackLock.isLocked() && ! processor.isSuspended() && nestedGraph->passesBlockUnchanged (silence);
}

template <typename FloatType>
bool GraphRenderSequence<FloatType>::ProcessOp::handsSilence (const Context& context) noexcept
{
    auto* const contents = context.channelContents;

    for (int i = 0; i < getNumChannelsToHand(); ++i)
    {
        const auto index = audioChannelsToUse.getUnchecked (i);

        // What the walk knows of a channel it tracks; the others it never marks.
        if (contents != nullptr && contents[index] == ChannelContent::silent)
            continue;

        if (! holdsPositiveZerosOnly (audioChannels[(size_t) i], context.numSamples))
            return false;

        if (contents != nullptr
            && std::find (trackedChannels.begin(), trackedChannels.end(), index) != trackedChannels.end())
            contents[index] = ChannelContent::silent;
    }

    return true;
}

template <typename FloatType>
bool GraphRenderSequence<FloatType>::ProcessOp::keepsRestOnSilence (const Context& context) noexcept
{
    if (handsSilence (context))
        return true;

    guardedNode->wakeFromRest();
    return false;
}

template <typename FloatType> bool
GraphRenderSequence<FloatType>::ProcessOp::tryProcess (juce::AudioBuffer<FloatType>& buffer, juce::MidiBuffer& midi)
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
        const RenderSpinLock::ScopedTryLockType lock (*renderLock);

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

template <typename FloatType> void
GraphRenderSequence<FloatType>::ProcessOp::callProcess (juce::AudioBuffer<FloatType>& buffer, juce::MidiBuffer& midi)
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

template class GraphRenderSequence<float>::ProcessOp;
template class GraphRenderSequence<double>::ProcessOp;

} // namespace Quorvex
