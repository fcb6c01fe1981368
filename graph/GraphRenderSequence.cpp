// The sequence itself: its construction, the preparation of its buffers and operations,
// and which rows may be deferred or handed to a worker.

#include "graph/GraphRenderSequence.h"

#include "graph/AudioGraphIOProcessor.h"
#include "graph/GraphRenderMidi.h"

#include <algorithm>
#include <vector>

namespace Quorvex
{

using GraphRenderMidi::midiBufferReserveBytes;

//==============================================================================
// Empty bodies, as "= default" would give: GCC cannot instantiate a member defaulted out of
// line explicitly (see the end of the file).
template <typename FloatType> GraphRenderSequence<FloatType>::GraphRenderSequence() {}

template <typename FloatType> GraphRenderSequence<FloatType>::~GraphRenderSequence() {}

// Appends to renderOps, so the order of calls is the order of rendering. The new operation enters
// the walk only when prepareBuffers() next rebuilds the steps, so all operations must be added
// before that call.
template <typename FloatType>
void GraphRenderSequence<FloatType>::addProcessOp (Node::Ptr node, const juce::Array<int>& channelsToUse,
                                                   int totalChannels, int midiBufferToUse, ProcessorGraph::Pimpl* graph,
                                                   bool clearsMidiFirst)
{
    renderOps.push_back (std::make_unique<ProcessOp> (std::move (node), channelsToUse, totalChannels, midiBufferToUse,
                                                      graph, clearsMidiFirst));
}

//==============================================================================
template <typename FloatType>
void GraphRenderSequence<FloatType>::prepareBuffers (int newBlockSize, double newSampleRate)
{
    // A negative size counts as 0, so everything below must also cope with an empty block.
    blockSize = juce::jmax (0, newBlockSize);
    sampleRate = newSampleRate;

    // The extra channel makes room for the silent channel 0 beside the numbered ones, and the
    // clear gives it its zeros. Resizing may move the samples, so this has to come before any
    // operation takes channel pointers.
    renderingBuffer.setSize (numBuffersNeeded + 1, blockSize);
    renderingBuffer.clear();
    // Whole runs of 16, which the block's start (carryContents) goes through without a tail.
    channelContents.assign ((size_t) ((renderingBuffer.getNumChannels() + 15) & ~15), ChannelContent::unknown);
    // All contents were just marked unknown, so the first block after preparing must not rely on
    // silence found before.
    silentCarriedFor = 0;
    currentMidiOutputBuffer.clear();
    currentMidiOutputBuffer.ensureSize (midiBufferReserveBytes);

    // At least one buffer exists even for a graph that needs none, so data() below points at a
    // real buffer. Operations are handed that pointer, so the vector must not be resized again
    // until they are prepared anew.
    midiBuffers.clear();
    midiBuffers.resize ((size_t) juce::jmax (1, numMidiBuffersNeeded));

    for (auto& buffer : midiBuffers)
        buffer.ensureSize (midiBufferReserveBytes);

    midiChunk.ensureSize (midiBufferReserveBytes);

    // The counter restarts at each serial process operation, while clears, copies and adds leave
    // it alone. For parallel, add, parallel, serial, parallel, the longest run is 2 and
    // numParallelOps ends at 3.
    maxParallelRun = parallelRunCounter = 0;
    int numParallelOps = 0;

    for (auto& op : renderOps)
    {
        // Runs once the audio and MIDI buffers have their final size, because it resolves channel
        // indices into raw pointers. It also comes before everything below that reads what an
        // operation finds out when prepared, such as scratchNeed, its plain-node flag or its MIDI
        // buffer.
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

    // One set of work memory for every processor that borrows, sized for the largest need.
    // Not cleared: whoever borrows it writes what it reads first.
    ScratchBorrower::Need largest;
    bool anyBorrower = false;

    for (auto& op : renderOps)
        if (auto* processOp = op->asProcessOp())
        {
            const auto need = processOp->scratchNeed;
            // The two maxima are taken separately, so the set may match no single processor: needs
            // of 2 dry and 0 work channels and of 1 dry and 4 work channels give a set of 2 and 4.
            largest.dryCopyChannels = juce::jmax (largest.dryCopyChannels, need.dryCopyChannels);
            largest.workChannels = juce::jmax (largest.workChannels, need.workChannels);
            anyBorrower = anyBorrower || need.dryCopyChannels > 0 || need.workChannels > 0;
        }

    // With a borrower the set holds at least one sample, even for a block size of 0. Without one,
    // both buffers shrink to nothing.
    const auto scratchSamples = anyBorrower ? juce::jmax (1, blockSize) : 0;
    scratchToLend.dryCopy.setSize (scratchSamples > 0 ? largest.dryCopyChannels : 0, scratchSamples);
    scratchToLend.work.setSize (scratchSamples > 0 ? largest.workChannels : 0, scratchSamples);

    for (auto& op : renderOps)
        if (auto* processOp = op->asProcessOp();
            processOp != nullptr && anyBorrower
            && (processOp->scratchNeed.dryCopyChannels > 0 || processOp->scratchNeed.workChannels > 0))
            processOp->scratchLent = &scratchToLend;

    // Consecutive clears, copies and adds of render channels are walked as one step.
    steps.clear();
    // The steps hold raw pointers to these runs, so both lists are emptied and rebuilt together.
    channelRuns.clear();

    // Each pass takes the longest stretch of channel moves starting at i. Clear, copy, process,
    // add, process becomes four steps: one run of two moves, the process, the single add and the
    // last process.
    for (size_t i = 0; i < renderOps.size();)
    {
        auto end = i;

        while (end < renderOps.size() && isChannelMove (*renderOps[end]))
            ++end;

        // A single move gains nothing from being wrapped, so it stays a step of its own. When the
        // operation at i is no move, end equals i and the same branch takes it.
        if (end - i >= 2)
        {
            std::vector<const RenderOp*> members;

            for (auto k = i; k < end; ++k)
                members.push_back (renderOps[k].get());

            channelRuns.push_back (makeChannelRun (members.data(), (int) members.size()));
            // The run is not in renderOps, so the loop that prepared the operations did not reach
            // it, and its moves need their own pointers.
            channelRuns.back()->prepare (renderingBuffer.getArrayOfWritePointers(), midiBuffers.data(), blockSize,
                                         sampleRate);
            steps.push_back ({ channelRuns.back().get(), nullptr, channelRuns.back().get() });
            i = end;
        }
        else
        {
            // Only op is filled in here; the backward pass below sets the rest for every step.
            steps.push_back ({ renderOps[i].get() });
            ++i;
        }
    }

    // Walking from the back keeps the nearest later process operation at hand. A step is judged
    // before it becomes next itself, and moves do not replace next, so for serial, copy, parallel
    // both the serial row and the copy get nextIsParallel, the last row does not.
    ProcessOp* next = nullptr;

    for (auto i = (int) steps.size(); --i >= 0;)
    {
        auto& step = steps[(size_t) i];
        step.processOp = step.op->asProcessOp();
        step.nextIsParallel = next != nullptr && next->parallelOp != nullptr;

        if (auto* processOp = step.processOp)
        {
            // These copies are taken once, so they hold only as long as the operation is not
            // prepared again without the steps being rebuilt.
            step.guardedNode = processOp->getGuardedNode();
            step.midiToClear = processOp->getMidiBufferToClear();
            step.plainNode = processOp->isPlainNode();
            step.parallelRow = processOp->parallelOp != nullptr;
            next = processOp;
        }
    }

    // The walk tracks what a render channel holds only for the steps that clear, copy or
    // add render channels: a process operation marks only the channels those use.
    std::vector<int> movedChannels;

    for (const auto& step : steps)
        if (step.processOp == nullptr)
            for (auto channel : step.op->getAudioChannelsUsed())
                if (std::find (movedChannels.begin(), movedChannels.end(), channel) == movedChannels.end())
                    movedChannels.push_back (channel);

    // Without any channel move, no step could make use of knowing that a channel is silent.
    tracksContents = ! movedChannels.empty();

    for (const auto& step : steps)
    {
        if (step.processOp == nullptr)
            continue;

        // The operation's channels that some move also uses: with moves on 1 and 2, an operation
        // on 2 and 3 tracks only 2. The list is handed over even when empty, so one from an
        // earlier preparation does not linger.
        std::vector<int> tracked;

        for (auto channel : step.processOp->getChannelsToUse())
            if (std::find (movedChannels.begin(), movedChannels.end(), channel) != movedChannels.end())
                tracked.push_back (channel);

        step.processOp->setTrackedChannels (tracked);
    }

    // Plain pointers; each process operation still owns its parallel operation. findBlockRender()
    // looks at this list, so it must be filled first.
    parallelOps.clear();

    for (const auto& step : steps)
        if (step.processOp != nullptr && step.processOp->parallelOp != nullptr)
            parallelOps.push_back (step.processOp->parallelOp.get());

    findSafeSchedules();

    // The output node may write the block in place when it is the only one and nothing
    // reads the block after it.
    int numOutputNodes = 0;
    // Relies on the loop going in step order: an input node counts only when an output node came
    // before it, as it would then read a block already overwritten.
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
    findBlockRender();

    // A graph whose output node writes the block itself never sums into the output buffer.
    currentAudioOutputBuffer.setSize (writesOutputInPlace ? 0 : numBuffersNeeded + 1,
                                      writesOutputInPlace ? 0 : blockSize);
    currentAudioOutputBuffer.clear();

    pending.clear();
    // Room for every parallel operation at once, so pushing each of them during a block does not
    // allocate.
    pending.reserve ((size_t) numParallelOps);
    deferred = nullptr;
}

// Gathers the candidate in a local BlockRender and moves it into onBlock only once every condition
// holds. It needs the steps, parallelOps and writesOutputInPlace to be settled, and the operations
// to be prepared.
template <typename FloatType> void GraphRenderSequence<FloatType>::findBlockRender()
{
    using IO = ProcessorGraph::AudioGraphIOProcessor;
    // Reset first, so each early return leaves input null, which means the graph renders as usual.
    onBlock = {};

    if (! writesOutputInPlace || ! parallelOps.empty())
        return;

    int inputIndex = -1, outputIndex = -1, numInputs = 0;

    for (int i = 0; i < (int) steps.size(); ++i)
        if (auto* op = steps[(size_t) i].processOp; op != nullptr && op->getGraphIO() != nullptr)
        {
            if (op->getGraphIO()->getType() == IO::audioInputNode)
            {
                ++numInputs;
                inputIndex = i;
            }
            else if (op->getGraphIO()->getType() == IO::audioOutputNode)
            {
                outputIndex = i;
            }
        }

    // With several inputs inputIndex would name just the last one, so exactly one is required.
    // That there is a single output already follows from writesOutputInPlace.
    if (numInputs != 1 || outputIndex < 0 || inputIndex > outputIndex)
        return;

    auto* input = steps[(size_t) inputIndex].processOp;
    auto* output = steps[(size_t) outputIndex].processOp;
    const auto& channels = input->getChannelsToUse();
    const auto numChannels = channels.size();

    // Both nodes must use the same channels in the same order and be handed all of them, since one
    // set of block channels stands in for both. As neither node is walked in this mode, a MIDI
    // clear that either makes on starting would be lost.
    if (channels != output->getChannelsToUse() || input->getNumChannelsHanded() != numChannels
        || output->getNumChannelsHanded() != numChannels || input->clearsMidiOnStart() || output->clearsMidiOnStart())
        return;

    // Channel 0 is the shared silent channel and must not be replaced by a block channel. A
    // repeated channel shows because indexOf gives its first place: in 1, 2, 1 the last entry
    // yields 0 rather than 2.
    for (int i = 0; i < numChannels; ++i)
        if (channels[i] <= 0 || channels.indexOf (channels[i]) != i)
            return;

    BlockRender render;

    for (int i = 0; i < (int) steps.size(); ++i)
    {
        if (i == inputIndex || i == outputIndex)
            continue;

        const auto& step = steps[(size_t) i];

        // The audio input node reads and writes no MIDI: what it shares is its channels.
        if (step.op->sharesBuffersWith (*input))
        {
            auto* op = step.processOp;

            // Only a serial node between input and output may touch these channels. A channel
            // move, another input or output node or a parallel row rules the whole graph out, not
            // just that step.
            if (op == nullptr || op->getGraphIO() != nullptr || op->parallelOp != nullptr || i < inputIndex
                || i > outputIndex)
                return;

            // Those channels first, in order; any others (a side chain's) elsewhere.
            const auto& used = op->getChannelsToUse();

            if (used.size() < numChannels)
                return;

            // With graph channels 1, 2, an operation on 1, 2, 5 passes. One on 2, 1 fails on
            // order, and one on 1, 2, 1 fails because a graph channel returns among the extra
            // ones, which are not pointed at the block.
            for (int k = 0; k < used.size(); ++k)
                if (k < numChannels ? used[k] != channels[k] : channels.contains (used[k]))
                    return;

            render.onChannels.push_back (op);
        }

        // Steps that share nothing with the input node are kept wherever they stand, so the order
        // of the remaining steps is unchanged.
        render.steps.push_back (step);
    }

    auto* const* renderChannels = renderingBuffer.getArrayOfWritePointers();

    for (auto channel : channels)
        render.renderChannels.push_back (renderChannels[channel]);

    // The operations were prepared on the render channels, so that is what they point at until a
    // block is bound.
    render.bound = render.renderChannels;
    render.input = input;
    render.output = output;
    onBlock = std::move (render);
}

// The render loop lets a serial row wait until its group's parallel rows are under way,
// and lets parallel rows run while the audio thread goes on. That is only sound when
// nothing that runs in the meantime reads or writes the same buffers; where something
// does (rows wired one after the other, for instance), the row is rendered in order.
template <typename FloatType> void GraphRenderSequence<FloatType>::findSafeSchedules()
{
    // Step indices of the rows in the open group that might run out of order.
    std::vector<int> members;
    bool groupOpen = false;

    // flushIndex is the first step after the group and is not part of it. For serial, parallel,
    // parallel, serial, the first three are members and the group closes at index 3, so the last
    // row is not compared with them.
    const auto closeGroup = [&] (int flushIndex) {
        checkGroup (members, flushIndex);
        members.clear();
        groupOpen = false;
    };

    for (int i = 0; i < (int) steps.size(); ++i)
    {
        const auto& step = steps[(size_t) i];
        const auto nextIsParallel = step.nextIsParallel;

        if (auto* processOp = step.processOp)
        {
            // Both flags start false on every preparation, and only checkGroup() can raise them; a
            // row that never joins a group is rendered in order.
            processOp->deferrable = processOp->workerSafe = false;

            if (processOp->parallelOp != nullptr)
            {
                members.push_back (i);
                groupOpen = true;
            }
            else if (nextIsParallel)
            {
                // A row that must run inline does not join, but neither does it end the group:
                // checkGroup() still compares the earlier members with it.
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
            // A move followed by another parallel row stays inside the group and is compared with
            // the members before it; one with no parallel row next ends the group.
            closeGroup (i);
        }
    }

    // A group whose last parallel row is followed by no closing step is checked through to the
    // final step.
    if (groupOpen)
        closeGroup ((int) steps.size());
}

// Compares each member with every later step before flushIndex, member or not. Earlier steps need
// no look: of two rows sharing a channel, only the first loses its flag, and as it is then
// rendered in order, it is finished before the second begins.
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
template GraphRenderSequence<float>::GraphRenderSequence();
// Only the members defined here are instantiated. One added to this file needs a line in both the
// float and the double group, or callers elsewhere that see just its declaration fail to link.
template GraphRenderSequence<float>::~GraphRenderSequence();
template void GraphRenderSequence<float>::addProcessOp (Node::Ptr, const juce::Array<int>&, int, int,
                                                        ProcessorGraph::Pimpl*, bool);
template void GraphRenderSequence<float>::prepareBuffers (int, double);
template void GraphRenderSequence<float>::findSafeSchedules();
template void GraphRenderSequence<float>::checkGroup (const std::vector<int>&, int);
template void GraphRenderSequence<float>::findBlockRender();

template GraphRenderSequence<double>::GraphRenderSequence();
template GraphRenderSequence<double>::~GraphRenderSequence();
template void GraphRenderSequence<double>::addProcessOp (Node::Ptr, const juce::Array<int>&, int, int,
                                                         ProcessorGraph::Pimpl*, bool);
template void GraphRenderSequence<double>::prepareBuffers (int, double);
template void GraphRenderSequence<double>::findSafeSchedules();
template void GraphRenderSequence<double>::checkGroup (const std::vector<int>&, int);
template void GraphRenderSequence<double>::findBlockRender();

} // namespace Quorvex
