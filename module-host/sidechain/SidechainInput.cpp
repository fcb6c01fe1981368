#include "module-host/sidechain/SidechainInput.h"

#include "core/ModuleCatalogue.h"
#include "module-host/CppFxModuleProcessor.h"
#include "module-host/FxModuleProcessorWrapper.h"
#include "module-host/sidechain/SidechainStateIds.h"
#include "modules/dsp/Ramps.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Quorvex::FxRack
{

namespace
{
    const juce::String delayParameterId { "delaySamples" };

    /** The module nodes of a row in node order; nested rows take no part. */
    juce::Array<FxModuleProcessor*> moduleNodesOf (const NodeRow& row) { return row.getModuleNodes(); }

    int latencyOf (FxModuleProcessor& module) { return module.getAudioProcessor().getLatencySamples(); }

    /** Copies what the source holds from `offset` on into a block channel; samples past it
        are silent. */
    void copyIntoChannel (juce::AudioBuffer<double>& block, int destination, const juce::AudioBuffer<double>& source,
                          int sourceChannel, int offset, int numSamples) noexcept
    {
        offset = juce::jlimit (0, source.getNumSamples(), offset);
        const auto available = juce::jlimit (0, numSamples, source.getNumSamples() - offset);

        if (available > 0)
            block.copyFrom (destination, 0, source, sourceChannel, offset, available);

        if (available < numSamples)
            block.clear (destination, available, numSamples - available);
    }
}

//==============================================================================
SidechainInput::SidechainInput (FxModuleProcessor& ownerToUse, std::pair<int, int> sidechainChannels)
    : owner (ownerToUse),
      firstChannel (sidechainChannels.first),
      secondChannel (sidechainChannels.second),
      rack (ownerToUse.getRack())
{
    sources.emplace (juce::Uuid::null(), nullptr);
    findSelectedEntry();
}

void SidechainInput::findSelectedEntry() noexcept
{
    const auto found = sources.find (selectedId);
    selectedEntry = found != sources.end() ? &found->second : nullptr;
}

SidechainInput::~SidechainInput()
{
    SourceMap previous;

    {
        const juce::ScopedLock state (stateLock);
        const juce::SpinLock::ScopedLockType sl (lock);
        std::swap (previous, sources);
        findSelectedEntry();
    }

    detachFrom (previous, {});
    masterReference.clear();
    nestedDelay.reset();
}

//==============================================================================
SidechainInput::SourceMap SidechainInput::getAvailableSources() const
{
    const juce::ScopedLock sl (stateLock);
    return sources;
}

juce::Uuid SidechainInput::getSelectedSourceId() const
{
    const juce::ScopedLock sl (stateLock);
    return selectedId;
}

juce::Uuid SidechainInput::getPendingSourceId() const
{
    const juce::ScopedLock sl (stateLock);
    return pendingSourceId;
}

juce::Uuid SidechainInput::getRequestedSourceId() const
{
    const juce::ScopedLock sl (stateLock);
    return pendingSourceId.isNull() ? selectedId : pendingSourceId;
}

//==============================================================================
void SidechainInput::selectSource (const juce::Uuid& id)
{
    applySelection (id);
    owner.rememberSidechainSelection (getRequestedSourceId());
}

void SidechainInput::applySelection (const juce::Uuid& id)
{
    SourceEntry entry;

    {
        const juce::ScopedLock state (stateLock);
        const auto found = sources.find (id);
        const auto available = found != sources.end();

        // The null id is always there: an id that is not found is never null.
        const auto selected = available ? id : juce::Uuid::null();
        const auto pending = available ? juce::Uuid::null() : id;

        if (available)
            entry = { id, found->second };

        // The audio thread's lock only for a change: a selection made again (every rebuild
        // makes it) never makes a block miss its source.
        if (selected != selectedId || pending != pendingSourceId)
        {
            const juce::SpinLock::ScopedLockType sl (lock);
            selectedId = selected;
            pendingSourceId = pending;
            findSelectedEntry();
        }
    }

    listeners.call ([&entry] (Listener& l) { l.selectedSourceChanged (entry); });
    prepareDelayCompensation();
}

void SidechainInput::updateAvailableSources()
{
    const juce::ScopedValueSetter<bool> duringRebuild (rebuilding, true);

    SourceMap fresh;
    fresh.emplace (juce::Uuid::null(), nullptr);

    std::vector<extdsp_Send*> sends;

    if (auto* r = rack.get())
    {
        if (auto* external = r->getExternalSidechain())
        {
            external->addReader (this);
            fresh.emplace (KT::SidechainInputBuffer::getExternalSidechainId(), external);
        }

        // Only sends before the owner in rack order: earlier rows, or earlier in its row.
        bool reachedOwner = false;

        for (auto* row : r->getNodeRows())
        {
            for (auto* module : moduleNodesOf (*row))
            {
                if (module == &owner)
                {
                    reachedOwner = true;
                    break;
                }

                if (auto* send = module->getSend())
                    sends.push_back (send);
            }

            if (reachedOwner)
                break;
        }
    }

    for (auto* send : sends)
    {
        send->addReader (this);
        send->addListener (this); // calls back at once; ignored while rebuilding
        fresh.emplace (send->getUuid(), send);
    }

    {
        // Only swapped under the audio thread's lock (busy for a moment at most), and only
        // when the list changed: rebuilds come with every change of the rack's nodes.
        const juce::ScopedLock state (stateLock);

        if (fresh != sources)
        {
            const juce::SpinLock::ScopedLockType sl (lock);
            std::swap (fresh, sources);
            findSelectedEntry();
        }
    }

    detachFrom (fresh, getAvailableSources());

    const auto available = getAvailableSources();
    listeners.call ([&available] (Listener& l) { l.availableSourcesChanged (available); });

    applySelection (getRequestedSourceId());
}

void SidechainInput::detachFrom (const SourceMap& previous, const SourceMap& keep)
{
    for (const auto& [id, reference] : previous)
    {
        auto* source = reference.get();

        if (source == nullptr)
            continue;

        const auto kept = std::any_of (keep.begin(), keep.end(),
                                       [source] (const auto& entry) { return entry.second.get() == source; });

        if (kept)
            continue;

        source->removeReader (this);

        if (auto* send = dynamic_cast<extdsp_Send*> (source))
            send->removeListener (this);
    }
}

void SidechainInput::restoreSelectedSource (const juce::ValueTree& state)
{
    updateAvailableSources();

    if (state.hasProperty (SidechainStateIds::currentSidechainInputId))
        applySelection (juce::Uuid (state.getProperty (SidechainStateIds::currentSidechainInputId).toString()));
}

//==============================================================================
void SidechainInput::sendIdChanged (const juce::Uuid& id)
{
    if (rebuilding)
        return;

    bool awaited = false;

    {
        const juce::ScopedLock sl (stateLock);
        awaited = ! pendingSourceId.isNull() && id == pendingSourceId;
    }

    // The rebuild picks the pending id up now that a send carries it.
    if (awaited)
        updateAvailableSources();
}

void SidechainInput::sendNameChanged (const juce::String&)
{
    if (rebuilding)
        return;

    const auto available = getAvailableSources();
    listeners.call ([&available] (Listener& l) { l.availableSourcesChanged (available); });
}

void SidechainInput::sidechainSourceGoing (KT::SidechainSource& source)
{
    // Waits for a block that is reading the source to finish with it.
    const juce::ScopedLock state (stateLock);
    const juce::SpinLock::ScopedLockType sl (lock);

    for (auto& entry : sources)
        if (entry.second.get() == &source)
            entry.second = juce::WeakReference<KT::SidechainSource>();
}

//==============================================================================
void SidechainInput::prepare (double sampleRate, int maximumBlockSize)
{
    preparedRate = sampleRate;
    preparedBlockSize = maximumBlockSize;

    if (nestedDelay != nullptr)
        nestedDelay->prepareToPlay (sampleRate, maximumBlockSize);

    // A node prepared while its row takes no input (a row prepared when first switched
    // on) fades what it receives in as the row starts.
    gain.reset ((int) std::floor (0.02 * sampleRate));
    gain.setCurrentAndTargetValue (rowMutesInput() ? 0.0f : 1.0f);

    prepareDelayCompensation();

    // A delay asked for before the rate was known gets its node now, prepared for it.
    if (nestedDelay == nullptr && currentDelay.load() > 0)
        makeDelayCompensation (currentDelay.load());

    prepared = true;
}

void SidechainInput::prepareDelayCompensation()
{
    KT::SidechainSource* selected = nullptr;

    {
        // Only read: the audio thread, which tries the other lock, is not held up.
        const juce::ScopedLock sl (stateLock);

        if (const auto found = sources.find (selectedId); found != sources.end())
            selected = found->second.get();
    }

    if (rack.get() == nullptr || selected == nullptr)
    {
        setDelay (0);
        return;
    }

    if (owner.getRow() == nullptr)
        return;

    setDelay (computeDelay (selected));
}

int SidechainInput::computeDelay (KT::SidechainSource* selected) const
{
    auto* r = rack.get();
    auto* ownRow = owner.getRow();
    const auto groups = r->getNodeRowsBySerialStage();

    int total = 0;
    bool metOwnRow = false;

    for (int g = groups.size(); --g >= 0;)
    {
        const auto& group = groups.getReference (g);

        if (! metOwnRow)
        {
            if (! group.contains (ownRow))
                continue;

            // What lies before the owner in its own row; a send there is as far back as
            // the signal goes.
            metOwnRow = true;
            const auto modules = moduleNodesOf (*ownRow);
            const auto position = juce::jmax (0, modules.indexOf (&owner));

            for (int i = position; --i >= 0;)
            {
                auto* module = modules.getUnchecked (i);

                if (module->getSend() != nullptr && static_cast<KT::SidechainSource*> (module->getSend()) == selected)
                    return total;

                total += latencyOf (*module);
            }

            continue;
        }

        int largestRow = 0;

        for (int i = group.size(); --i >= 0;)
        {
            auto* row = group.getUnchecked (i);

            if (row == nullptr || row == ownRow)
                continue;

            const auto modules = moduleNodesOf (*row);
            int sum = 0;

            for (int m = modules.size(); --m >= 0;)
            {
                auto* module = modules.getUnchecked (m);

                if (module->getSend() != nullptr && static_cast<KT::SidechainSource*> (module->getSend()) == selected)
                    return total + juce::jmax (sum, largestRow);

                sum += latencyOf (*module);
            }

            largestRow = juce::jmax (largestRow, sum);
        }

        total += largestRow;
    }

    // The external sidechain, or a send that is not in an earlier stage: everything
    // that lies before the owner.
    return total;
}

void SidechainInput::setDelay (int samples)
{
    if (currentDelay.exchange (samples) == samples)
        return;

    if (nestedDelay == nullptr)
    {
        // No delay, no node: the source's block is copied as it is. A node made while the
        // plug-in prepares starts at its delay: no block has passed through without it.
        if (samples > 0 && preparedRate > 0.0)
            makeDelayCompensation (wrapperIsPreparing() ? samples : 0);

        if (nestedDelay == nullptr)
            return;
    }

    setDelayParameter (*nestedDelay, samples);
}

void SidechainInput::setDelayParameter (FxModuleProcessorWrapper& delay, int samples)
{
    auto* parameter = delay.getParameter (delayParameterId);

    if (parameter == nullptr)
        return;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) samples));
    parameter->endChangeGesture();
}

void SidechainInput::makeDelayCompensation (int initialDelay)
{
    auto made = std::make_unique<FxModuleProcessorWrapper> (sampleDelayTypeId, owner.getRack(), &owner,
                                                            [o = &owner] { return o->isMonoInput(); });

    if (initialDelay > 0)
        setDelayParameter (*made, initialDelay);

    made->prepareToPlay (preparedRate, preparedBlockSize);

    // Made at no delay while audio runs, it passes the source through; the delay then
    // grows to what is asked for as the node's delay always has (clamped until its longer
    // line arrives, then faded in).
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        std::swap (nestedDelay, made);
    }

    // Any node it replaced goes once the lock is free again.
    made.reset();
}

//==============================================================================
bool SidechainInput::wrapperIsPreparing() const noexcept
{
    auto* r = rack.get();
    return r != nullptr && r->isPluginPreparing();
}

bool SidechainInput::rowMutesInput() const noexcept
{
    auto* row = owner.getRow();
    return row != nullptr && row->isInputMuted();
}

void SidechainInput::fillSidechainChannels (juce::AudioBuffer<double>& block) noexcept
{
    if (! prepared.load() || wrapperIsPreparing())
        return;

    const juce::SpinLock::ScopedTryLockType sl (lock);

    if (! sl.isLocked())
        return; // the sidechain channels keep what the block holds

    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();
    const auto firstInBlock = juce::isPositiveAndBelow (firstChannel, numChannels);
    const auto secondInBlock = juce::isPositiveAndBelow (secondChannel, numChannels);

    KT::SidechainSource* source = nullptr;

    if (selectedEntry != nullptr)
        source = selectedEntry->get();

    // The source stays alive while the lock is held (sidechainSourceGoing takes it), and
    // its buffer changes shape only while nodes prepare: no lock of the source is needed.
    if (source == nullptr || source->buffer.getNumChannels() < 1 || ! firstInBlock || ! secondInBlock
        || numSamples <= 0)
    {
        clearSidechainChannels (block, firstInBlock, secondInBlock);
        return;
    }

    gain.setTargetValue (source->isMutedSource() || rowMutesInput() ? 0.0f : 1.0f);

    // The source holds the whole block the plug-in renders; this node may render a part of it.
    const auto& sourceBuffer = source->buffer;
    const auto offset = owner.getBlockOffset();
    copyIntoChannel (block, firstChannel, sourceBuffer, 0, offset, numSamples);

    if (secondChannel != firstChannel)
    {
        if (owner.isMonoInput())
            block.clear (secondChannel, 0, numSamples);
        else
            copyIntoChannel (block, secondChannel, sourceBuffer, juce::jmin (1, sourceBuffer.getNumChannels() - 1),
                             offset, numSamples);
    }

    // At rest at full gain (nearly every block) the smoother has nothing to skip or apply.
    if (gain.isSmoothing() || gain.getCurrentValue() != 1.0f)
        rampSidechainGain (block);

    if (nestedDelay != nullptr)
        delaySidechainChannels (block);
}

// The gain takes each sample's own value, stepped a sample at a time in double precision.
// A ramp drawn a block at a time, from the gain at the block's start to the gain at its end,
// stretched a fade that ends inside a block over the whole block: how a received signal faded
// in then depended on the host's block size, and so did a bounce with a switch in it.
void SidechainInput::rampSidechainGain (juce::AudioBuffer<double>& block) noexcept
{
    const auto numSamples = block.getNumSamples();

    if (! gain.isSmoothing())
    {
        const auto g = (double) gain.getCurrentValue();

        if (g != 1.0 && ! block.hasBeenCleared())
            for (auto channel : { firstChannel, secondChannel })
                if (channel == firstChannel || secondChannel != firstChannel)
                    juce::FloatVectorOperations::multiply (block.getWritePointer (channel), g, numSamples);

        return;
    }

    double* channels[] { block.getWritePointer (firstChannel), block.getWritePointer (secondChannel) };
    const auto passes = block.hasBeenCleared() ? 0 : (secondChannel == firstChannel ? 1 : 2);

    Dsp::walkSmoothedBlock (gain, numSamples, passes,
                            [&channels] (int pass, int k, double g) { channels[pass][k] *= g; });
}

void SidechainInput::delaySidechainChannels (juce::AudioBuffer<double>& block) noexcept
{
    double* pair[] { block.getWritePointer (firstChannel), block.getWritePointer (secondChannel) };
    juce::AudioBuffer<double> view (pair, 2, block.getNumSamples());
    nestedDelay->processBlock (view, emptyMidi);
}

void SidechainInput::clearSidechainChannels (juce::AudioBuffer<double>& block, bool firstInBlock,
                                             bool secondInBlock) noexcept
{
    if (block.hasBeenCleared())
        return;

    const auto numSamples = block.getNumSamples();

    if (firstInBlock)
        block.clear (firstChannel, 0, numSamples);

    if (secondInBlock && secondChannel != firstChannel)
        block.clear (secondChannel, 0, numSamples);
}

} // namespace Quorvex::FxRack
