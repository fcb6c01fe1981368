// A row's bypass: each block hands the bypass request to the row's mixer, which fades
// between the rendered and the delayed dry signal; once the row is fully bypassed its
// modules are suspended, and its switched-on modules settle without a fade.

#include "rack/ProcessorRow.h"

#include "graph/ProcessorGraphPimpl.h"
#include "macros/RowParameters.h"
#include "module-host/FxModuleProcessor.h"
#include "rack/Processor.h"
#include "rack/Wrapper.h"

#include <utility>

namespace Quorvex::FxRack
{

//==============================================================================
bool ProcessorRow::isReadyToRender() noexcept
{
    // Offline the graph waits for its sequence itself: a block is never given up there.
    return isNonRealtime() || getPimpl().isReadyToRender();
}

bool ProcessorRow::isBypassRequested() const
{
    // A row of a rack reads its switch itself; only the rack, which has none, has a
    // switch of its own making (isEnabled).
    if (enabledParameter != nullptr ? ! enabledParameter->isEnabled() : ! isEnabled())
        return true;

    return mixParameter != nullptr && mixParameter->processingAtZeroMixDisabled.load()
        && mixParameter->getValue() <= 0.0f;
}

bool ProcessorRow::isFullyBypassed() const
{
    // The rack that waits for its first blocks after a real-time preparation passes its
    // input on while its modules stay ready to play, and ring with their own tails: that
    // is no bypass. (Rows ask their rack only: nothing here calls a row's own virtuals.)
    if (auto* parent = getRackRow())
    {
        if (parent->isFullyBypassed())
            return true;
    }
    else if (! isBypassRequested())
    {
        return false;
    }

    return bypassMixer.isIdle();
}

bool ProcessorRow::settledInBypass() const noexcept
{
    // What processBlock would do with the bypass still requested: no new total latency to
    // hand the mixer (its warm-up follows it), no sequence to take
    // (only a real-time render takes one while bypassed), no walk or suspension to retry,
    // no bypass to settle.
    return isBypassRequested() && ! rackRendersFirstBlock()
        && (isNonRealtime() || ! getPimpl().getRenderSequenceExchange().hasOfferedSequence())
        && ! fullyBypassedWalkPending && ! suspensionWalkPending && ! bypassPending && lastBypassRequest
        && ownerLatencyIsCurrent();
}

bool ProcessorRow::wouldPassBlockUnchanged() const noexcept
{
    // ... and a mixer that would only hand the block on.
    return settledInBypass() && bypassMixer.wouldPassBlockUnchanged();
}

bool ProcessorRow::passesBlockUnchanged (const BlockSilence& silence) noexcept
{
    // The mark first: whatever changes after it keeps the row awake.
    const auto mark = beginRestDecision();

    if (! settledInBypass())
    {
        endRestDecision (mark, false);
        return false;
    }

    // A row that lines up with others by a delay plays its input that much later: once the
    // delay holds nothing but silence, a silent input passes it unchanged, and the row
    // rests for as long as its input stays silent (a switched-off row of a group whose
    // input is silence, as the styles' is: they take the voice from a send).
    const auto passesAny = bypassMixer.wouldPassBlockUnchanged();
    const auto passes = passesAny || (bypassMixer.wouldPassSilentBlockUnchanged() && silence());
    endRestDecision (mark, passes, ! passesAny);
    return passes;
}

bool ProcessorRow::rackRendersFirstBlock() const noexcept
{
    const auto* owner = rack != nullptr ? rack : (isRackProcessor() ? static_cast<const Processor*> (this) : nullptr);
    return owner != nullptr && owner->isRenderingFirstBlock();
}

bool ProcessorRow::ownerLatencyIsCurrent() const
{
    int total = 0;
    return ! computeTotalLatency (total) || total == bypassMixer.getOwnerLatency();
}

void ProcessorRow::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    if (wrapper.insidePrepareToPlay.load())
        return;

    // Asked whatever the switch says: in real time this takes the render sequence offered
    // since the last block, which a row switched off needs taken as much as one that plays
    // (with one waiting it never comes to rest, and renders its bypass every block).
    const auto realtime = ! isNonRealtime();
    const auto ready = ! realtime || getPimpl().isReadyToRender();
    bypassMixer.setBypassed (isBypassRequested() || waiting.load (std::memory_order_acquire) || ! ready);

    // Without a sequence the graph renders nothing: the row's nodes stand still, and a
    // switch back on warms them up before they are heard again.
    if (! ready)
        bypassMixer.noteProcessingInterrupted();

    // Nothing rendered yet: the row starts where its switch and mix stand now, without a
    // fade (only the rack that starts in real time keeps its start on the delayed input).
    if (rackRendersFirstBlock() && ! startsOnDelayedInput())
    {
        bypassMixer.snapToTarget();

        if (mixParameter != nullptr)
            mixParameter->settleOnValue();
    }
    bypassMixer.setDryDelay (juce::jmax (0, rowLatency.load()));

    if (int total = 0; computeTotalLatency (total) && total != bypassMixer.getOwnerLatency())
        bypassMixer.setOwnerLatency (total);

    // Walks that found the node list busy in an earlier block are done now.
    if (fullyBypassedWalkPending)
        fullyBypassedWalkPending = ! applyFullyBypassedState();

    if (suspensionWalkPending)
        suspensionWalkPending = ! setModulesSuspended (modulesSuspended);

    // Offline the graph's own processBlock waits for its sequence where it is not there yet.
    sequenceFoundReady = realtime && ready;

    // Playing, as the last block did and as bypassStateChanged has seen: the mixer would
    // report the same state again, which changes nothing here, and only keep its dry
    // history before the render. The graph's reference renders run the mixer as ever.
    if (! lastBypassRequest && bypassMixer.isSettledOn() && ProcessorGraph::isSkippingUnchangedBlocks())
        bypassMixer.processSettledOn (
            buffer, midi,
            [this] (juce::AudioBuffer<double>& block, juce::MidiBuffer& blockMidi) { render (block, blockMidi); });
    else
        bypassMixer.process (buffer, midi, fullyBypassedCallback, stateCallback);

    sequenceFoundReady = false;
}

//==============================================================================
void ProcessorRow::bypassStateChanged (const BypassMixer::ProcessState& state)
{
    const auto suspend = [this] (bool shouldBeSuspended) {
        modulesSuspended = shouldBeSuspended;
        suspensionWalkPending = ! setModulesSuspended (modulesSuspended);
    };

    if (state.bypassed && ! lastBypassRequest)
    {
        bypassPending = true;
        suspend (false);
    }

    if (! state.bypassed && lastBypassRequest)
    {
        bypassPending = false;
        suspend (false);
    }

    if (bypassPending && state.idle)
    {
        bypassPending = false;
        suspend (true);
    }

    lastBypassRequest = state.bypassed;
}

bool ProcessorRow::setModulesSuspended (bool shouldBeSuspended)
{
    const NodeListTryLock sl (nodeListLock);

    if (! sl.isLocked())
        return false;

    bool complete = true;

    for (auto* node : rowNodes)
    {
        if (auto* module = dynamic_cast<FxModuleProcessor*> (node->getProcessor()))
        {
            module->rowBypassed = shouldBeSuspended;
            module->updateSendMute();
        }
        else if (auto* nested = dynamic_cast<ProcessorRow*> (node->getProcessor()))
            complete = nested->setModulesSuspended (shouldBeSuspended) && complete;
    }

    return complete;
}

void ProcessorRow::fullyBypassedChanged() { fullyBypassedWalkPending = ! applyFullyBypassedState(); }

bool ProcessorRow::applyFullyBypassedState()
{
    // Only tried: a busy row takes the walk again at its next block.
    const juce::ScopedTryLock rowLock (rowMutex);

    if (! rowLock.isLocked())
        return false;

    const NodeListTryLock sl (nodeListLock);

    if (! sl.isLocked())
        return false;

    bool complete = true;

    for (auto* node : rowNodes)
    {
        if (auto* module = dynamic_cast<FxModuleProcessor*> (node->getProcessor()))
        {
            const auto& callbacks = module->getHostCallbacks();
            const auto switchedOn = module->isSwitchedOn();

            if (isFullyBypassed() || ! switchedOn || (callbacks.canSkipProcessing && callbacks.canSkipProcessing()))
                continue;

            auto& mixer = module->getBypassMixer();
            mixer.setBypassed (! switchedOn);
            mixer.setDryDelay (juce::jmin (module->getReportedLatencySamples(), mixer.getDryDelayCapacity()));
            mixer.snapToTarget();
        }
        else if (auto* nested = dynamic_cast<ProcessorRow*> (node->getProcessor()))
        {
            complete = nested->applyFullyBypassedState() && complete;
        }
    }

    return complete;
}

} // namespace Quorvex::FxRack
