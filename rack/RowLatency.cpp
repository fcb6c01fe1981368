// A row's latency and tail: the sums over its nodes, the dry paths sized for them, the
// notifications upward, and the delay node that aligns a row with the others of its group.

#include "module-host/LatencyEpoch.h"
#include "rack/ProcessorRow.h"

#include "core/ModuleCatalogue.h"
#include "macros/RowParameters.h"
#include "module-host/FxModuleProcessor.h"
#include "rack/Processor.h"

#include <cmath>

namespace Quorvex::FxRack
{

namespace
{
    double sanitiseTail (double seconds) noexcept { return std::isfinite (seconds) && seconds > 0.0 ? seconds : 0.0; }
}

//==============================================================================
ProcessorRow::LatencySource ProcessorRow::makeLatencySource (juce::AudioProcessor* processor,
                                                             std::unique_ptr<LatencyMirror>& mirror)
{
    if (auto* nested = dynamic_cast<ProcessorRow*> (processor))
        return { nested, nullptr, nullptr };

    if (auto* module = dynamic_cast<FxModuleProcessor*> (processor))
        return { nullptr, module, nullptr };

    mirror = std::make_unique<LatencyMirror> (*processor);
    return { nullptr, nullptr, &mirror->getLatency() };
}

// Every block asks each row for its sum (and the rack for the sum of its rows): the sum
// is kept with the latency epoch it was made in and reused while the epoch holds. A
// source that is neither a module node nor a row reports no change: with one in the
// row (or below it), the sum is made each time.
bool ProcessorRow::computeTotalLatency (int& total, bool& cacheable) const
{
    const auto epoch = LatencyEpoch::get();

    if (const auto cached = cachedLatency.load (std::memory_order_acquire);
        epoch != 0 && (std::uint32_t) (cached >> 32) == epoch)
    {
        total = (int) (std::uint32_t) cached;
        return true;
    }

    const NodeListTryLock sl (nodeListLock);

    if (! sl.isLocked())
        return false;

    total = 0;
    bool ownCacheable = true;

    for (const auto& source : latencySources)
    {
        int contribution = 0;

        if (source.nested != nullptr)
        {
            if (! source.nested->computeTotalLatency (contribution, ownCacheable))
                return false;
        }
        else if (source.module != nullptr)
        {
            contribution = source.module->getReportedLatencySamples();
        }
        else if (source.other != nullptr)
        {
            contribution = source.other->load();
            ownCacheable = false;
        }

        if (contribution > 0)
            total += contribution;
    }

    if (ownCacheable)
        cachedLatency.store (((std::uint64_t) epoch << 32) | (std::uint32_t) total, std::memory_order_release);

    cacheable = cacheable && ownCacheable;
    return true;
}

int ProcessorRow::getTotalLatencySamples() const
{
    int total = 0;

    while (! computeTotalLatency (total))
        juce::Thread::yield();

    return total;
}

void ProcessorRow::updateLatency (bool notify)
{
    int sum = 0;

    for (auto* node : getRowNodes())
        if (auto* processor = node->getProcessor())
            sum += processor->getLatencySamples();

    setDryPathLatency (sum);

    if (sum != getLatencySamples())
    {
        setLatencySamples (sum);

        if (notify)
            notifyLatencyChanged();
    }
}

void ProcessorRow::setDryPathLatency (int samples)
{
    // The longer dry lines are made before the render lock, swapped in under it (a
    // parallel row renders holding it) and the shorter ones freed after it.
    auto grownDryLine = bypassMixer.getDryDelayCapacity() < samples
                          ? bypassMixer.makeGrownDryDelayLine (BypassMixer::dryDelayCapacityFor (samples))
                          : nullptr;
    auto grownMixLine =
        mixParameter != nullptr ? mixParameter->makeGrownDryLine (samples) : juce::AudioBuffer<double>();

    // The audio thread only tries the render lock, and a row whose lock is held renders
    // silence for the block: the lock is taken only to swap lines. A delay that the lines
    // hold is handed over through the atomics the row reads each block.
    if (grownDryLine == nullptr && grownMixLine.getNumSamples() == 0)
    {
        bypassMixer.setDryDelay (juce::jmax (0, samples));
        rowLatency = samples;
        wakeFromRest();
        return;
    }

    {
        const RenderSpinLock::ScopedLockType sl (getRenderLock());
        grownDryLine = bypassMixer.installDryDelayLine (std::move (grownDryLine));

        bypassMixer.setDryDelay (juce::jmax (0, samples));

        if (mixParameter != nullptr)
            mixParameter->installDryLine (grownMixLine);

        rowLatency = samples;
    }

    wakeFromRest();
}

bool ProcessorRow::isSwitchedOff() const
{
    return isBypassRequested() || (rack != nullptr && rack->isBypassRequested());
}

double ProcessorRow::computeTailLengthSeconds()
{
    // What is switched off rings no longer. The row's nodes are one chain: each one rings
    // on after the one before it has stopped, so their tails add up.
    double tail = 0.0;

    for (auto* node : getRowNodes())
        if (auto* processor = node->getProcessor())
            tail += sanitiseTail (processor->getTailLengthSeconds());

    return tail;
}

bool ProcessorRow::updateTailLength (bool notify)
{
    const auto switchedOff = isSwitchedOff();
    tailCountsSwitchedOff = switchedOff;

    const auto tail = switchedOff ? 0.0 : computeTailLengthSeconds();

    if (std::abs (tail - tailLengthSeconds.load()) <= 1.0e-9)
        return false;

    tailLengthSeconds = tail;

    if (notify)
        notifyTailLengthChanged();

    return true;
}

//==============================================================================
void ProcessorRow::notifyLatencyChanged()
{
    if (! Platform::isMessageThread())
    {
        latencyNotificationPending = true;
        pendingNotifications.request();
        return;
    }

    const auto latency = getLatencySamples();

    for (auto& [callback, owner] : latencyCallbacks)
        callback (*this, latency);

    listeners.call ([this, latency] (Listener& l) { l.latencyChanged (*this, latency); });
}

void ProcessorRow::notifyTailLengthChanged()
{
    if (! Platform::isMessageThread())
    {
        tailNotificationPending = true;
        pendingNotifications.request();
        return;
    }

    const auto seconds = getTailLengthSeconds();

    for (auto& [callback, owner] : tailLengthCallbacks)
        callback (*this, seconds);

    listeners.call ([this, seconds] (Listener& l) { l.tailLengthChanged (*this, seconds); });
}

void ProcessorRow::deliverPendingNotifications()
{
    if (destroying.load())
        return;

    if (latencyNotificationPending.exchange (false))
        notifyLatencyChanged();

    if (tailNotificationPending.exchange (false))
        notifyTailLengthChanged();
}

//==============================================================================
namespace
{
    /** The length parameter of a row's latency-compensation delay. */
    juce::AudioProcessorParameter* findDelayParameter (juce::AudioProcessor& processor)
    {
        auto* module = dynamic_cast<FxModuleProcessor*> (&processor);
        juce::AudioProcessorParameter* parameter =
            module != nullptr ? module->getParameterById ("delaySamples") : nullptr;
        return parameter != nullptr ? parameter : processor.getParameters()[0];
    }
}

void ProcessorRow::setLatencyCompensation (int samples)
{
    // Taking a new delay in reports its latency, which asks the rack to align the rows
    // again: this row finishes its own alignment when the delay is in.
    if (insertingCompensation)
        return;

    auto* presets = rack != nullptr ? &rack->getPresets() : nullptr;
    const auto wasApplying = presets != nullptr && presets->isApplyingPreset.load();

    if (presets != nullptr)
        presets->isApplyingPreset = true;

    const auto isDelayNode = [] (const Node* node) {
        auto* module = node != nullptr ? dynamic_cast<FxModuleProcessor*> (node->getProcessor()) : nullptr;
        return module != nullptr && module->getModuleTypeId() == sampleDelayTypeId;
    };

    int ownLatency = 0;
    Node::Ptr delayNode;

    for (auto* node : getRowNodes())
    {
        if (isDelayNode (node))
            delayNode = node;
        else if (auto* processor = node->getProcessor())
            ownLatency += processor->getLatencySamples();
    }

    const auto finish = [&] {
        if (presets != nullptr)
            presets->isApplyingPreset = wasApplying;
    };

    if (delayNode == nullptr)
    {
        if (ownLatency >= samples)
            return finish();

        // A new delay glides in from none while its row is heard, so that the row does not
        // jump. Made while the plug-in prepares, or for a row that is not heard (switched
        // off, or waiting to be prepared until it is first heard), it is set before its node
        // is prepared and starts at its length: gliding in, the row would play early for its
        // first moments.
        const auto startsAtLength =
            (rack != nullptr && rack->isPluginPreparing()) || waiting.load() || isFullyBypassed();

        {
            const juce::ScopedValueSetter<bool> inserting (insertingCompensation, true);
            auto processor = createFxNode (sampleDelayTypeId);

            if (processor != nullptr && startsAtLength)
                if (auto* parameter = findDelayParameter (*processor))
                    parameter->setValueNotifyingHost ((float) (samples - ownLatency) / 999999.0f);

            delayNode = insertProcessor (std::move (processor), getNumNodes());
        }

        if (delayNode == nullptr || delayNode->getProcessor() == nullptr)
            return finish();
    }

    const auto difference = samples - ownLatency;

    if (samples > 0 && difference > 0)
    {
        if (samples != getLatencySamples())
        {
            auto* module = dynamic_cast<FxModuleProcessor*> (delayNode->getProcessor());
            auto* parameter = findDelayParameter (*delayNode->getProcessor());

            if (parameter == nullptr)
                return finish();

            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost ((float) difference / 999999.0f);
            parameter->endChangeGesture();

            if (module != nullptr)
                module->updateLatency();

            updateAfterNodesChanged (false);
        }
    }
    else
    {
        removeFxNode (delayNode, true);
        updateAfterNodesChanged (false);
    }

    finish();
}

} // namespace Quorvex::FxRack
