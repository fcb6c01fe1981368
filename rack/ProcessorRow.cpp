// A row's life: construction and destruction, naming, its role in a parallel group,
// preparation, and the callbacks and parameter listening that tie it to its rack.

#include "rack/ProcessorRow.h"
#include "module-host/LatencyEpoch.h"

#include "core/ModuleCatalogue.h"
#include "graph/ProcessorGraphPimpl.h"
#include "macros/BypassParameter.h"
#include "macros/RowParameters.h"
#include "module-host/FxModuleProcessor.h"
#include "rack/Processor.h"
#include "rack/RowLatencyListener.h"
#include "rack/RowSwitchListener.h"
#include "rack/Wrapper.h"

namespace Quorvex::FxRack
{

namespace
{
    /** Whether the row holds a send module (by type id, or by the send's display name). */
    bool holdsSendModule (const ProcessorRow& row)
    {
        const auto index = moduleTypeIndexMaps.indexOfTypeId (ModuleTypeId::send);
        const auto sendName = index >= 0 ? moduleDisplayNames[index] : juce::String();

        for (int i = 0; i < row.getNumNodes(); ++i)
        {
            if (auto* module = dynamic_cast<FxModuleProcessor*> (row.getNodeProcessor (i)))
            {
                if (module->getModuleTypeId() == ModuleTypeId::send)
                    return true;

                if (sendName.isNotEmpty() && module->getAudioProcessor().getName() == sendName)
                    return true;
            }
        }

        return false;
    }
}

//==============================================================================
ProcessorRow::ProcessorRow (Wrapper& wrapperToUse, Processor* rackToUse)
    : ProcessorGraph (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      wrapper (wrapperToUse),
      rack (rackToUse),
      bypassMixer ([this] (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) { render (buffer, midi); })
{
    getPimpl().rebuildSynchronously = true;
    setProcessingPrecision (doublePrecision);

    // What the row's delays and reverbs hold when it rests ends in silence, and what they
    // take when it wakes starts from silence: neither steps when they play it back.
    bypassMixer.setFadesProcessingInput (true);

    // A row at rest wakes whenever a latency anywhere changes (its sum may be one of them).
    setWakingCount (&LatencyEpoch::getCount());

    // Kept as members so that handing them to the mixer never allocates.
    fullyBypassedCallback = [this] (bool) { fullyBypassedChanged(); };
    stateCallback = [this] (const BypassMixer::ProcessState& state) { bypassStateChanged (state); };

    latencyListener = std::make_unique<LatencyListener> (*this);

    if (rack != nullptr)
    {
        auto enabled = std::make_unique<RowEnabledParameter> (*this);
        enabledParameter = enabled.get();
        addParameter (enabled.release());

        auto mix = std::make_unique<RowMixParameter> (*this);
        mixParameter = mix.get();
        addParameter (mix.release());

        rowParameterListener = std::make_unique<RowParameterListener> (*this, rack);
        switchListener = std::make_unique<RowSwitchListener> (*this);
    }
}

ProcessorRow::~ProcessorRow()
{
    destroying = true;
    pendingNotifications.cancel();
    pendingPreparation.cancel();
    switchListener.reset();

    if (bypassParameter != nullptr)
        bypassParameter->removeListener (this);

    cancelPendingUpdate();

    for (int i = rowNodes.size(); --i >= 0;)
        removeFxNode (rowNodes[i], false);

    masterReference.clear();
    listeners.clear();
    rowParameterListener.reset();
    moduleParameterListeners.clear();
    bandMeterProcessors.clear();
    nodeRemover.cancelPendingUpdate();

    {
        const NodeListLock sl (nodeListLock);
        rowNodes.clear();
        latencySources.clear();
        LatencyEpoch::noteChanged();
    }

    latencyMirrors.clear(); // before the nodes they listen to go

    audioInputNode = audioOutputNode = midiInputNode = midiOutputNode = nullptr;
    ioNodes.clear();
    clearGraph();
}

//==============================================================================
const juce::String ProcessorRow::getName() const
{
    if (name.isNotEmpty())
        return name;

    int number = 0;

    if (auto* parent = getRackRow())
        for (int i = 0; i < parent->getNumNodes(); ++i)
            if (parent->getNodeProcessor (i) == this)
                number = i + 1;

    return "Row " + juce::String (number);
}

void ProcessorRow::setRowName (const juce::String& newName)
{
    if (newName == name)
        return;

    name = newName;
    listeners.call ([this] (Listener& l) { l.nameChanged (*this); });
}

ProcessorRow* ProcessorRow::getRackRow() const noexcept { return rack; }

NodeRow* ProcessorRow::getParentRow() const noexcept { return getRackRow(); }

int ProcessorRow::getBlockOffset() const noexcept
{
    const auto* parent = getRackRow();
    return bypassMixer.getPartOffset() + (parent != nullptr && parent != this ? parent->getBlockOffset() : 0);
}

ProcessorGraph::ParallelRole ProcessorRow::getParallelRole() const
{
    ParallelRole role;
    role.runsInParallel = connectionFlow == 1 && rack != nullptr;
    role.mustRunOnAudioThread = holdsSendModule (*this);
    return role;
}

bool ProcessorRow::isEnabled() const { return enabledParameter == nullptr || enabledParameter->getValue() > 0.5f; }

//==============================================================================
void ProcessorRow::prepareToPlay (double sampleRate, int blockSize)
{
    const juce::ScopedLock preparation (preparationLock);
    prepared = false;

    // Switched off, the row keeps its nodes waiting until it is first switched on.
    const auto holdNodes = startsWaiting();
    waiting = holdNodes;
    waitingSampleRate = sampleRate;
    waitingBlockSize = blockSize;

    if (! holdNodes)
        dropHeldNodePreparations();

    const auto inputs = wrapper.getMainBusNumInputChannels();
    const auto numChannels = juce::jmax (inputs, wrapper.getMainBusNumOutputChannels());

    // The mixer settles on the row's present state: a row that is prepared while disabled
    // (or muted at zero mix) starts bypassed, instead of playing and fading out, and settles
    // again on its state at the first block. The rack itself starts on its delayed input
    // when it runs in real time (so a compressor that starts without gain reduction is not
    // heard overshooting).
    // A waiting row never fades nor mixes: its fade's dry copy and its mix's dry line are
    // made when it is first switched on (prepareWaitingRow).
    bypassMixer.setBypassed (isBypassRequested() || startsOnDelayedInput());
    bypassMixer.prepare ({ sampleRate, (juce::uint32) juce::jmax (0, blockSize), (juce::uint32) numChannels },
                         ! holdNodes);

    setPlayHead (nullptr);

    for (auto* node : ioNodes)
        node->getProcessor()->setPlayHead (nullptr);

    for (auto* node : rowNodes)
    {
        node->getProcessor()->setPlayHead (nullptr);
        node->getProcessor()->setNonRealtime (isNonRealtime());
    }

    monoInMonoOut = inputs == 1 && numChannels == 1;
    monoInStereoOut = inputs == 1 && numChannels == 2;

    if (numChannels > 0)
        setPlayConfigDetails (numChannels, numChannels, sampleRate, blockSize);

    {
        // Preparing, adding the input and output nodes and connecting them: one sequence.
        const ProcessorGraph::Pimpl::SequenceBuildHold oneSequence (getPimpl());

        if (holdNodes)
            getPimpl().prepareWithoutNodes (sampleRate, blockSize);
        else
            getPimpl().prepareToPlay (sampleRate, blockSize);

        if (numChannels < 1)
        {
            wakeFromRest();
            return;
        }

        if (ioNodes.isEmpty())
            createIONodes();

        if (mixParameter != nullptr)
            mixParameter->prepare (sampleRate, blockSize, numChannels, rowLatency.load(), ! holdNodes);

        updateAudioConnections();
        updateMidiConnections();
        topologyChanged();
    }

    if (holdNodes)
        holdNodePreparations();

    callRowUpdatedCallbacks();

    updateLatency (true);
    updateTailLength (true);

    if (rack != nullptr && bypassParameter == nullptr)
    {
        bypassParameter = rack->getParameterManager().bypassParameter;

        if (bypassParameter != nullptr)
            bypassParameter->addListener (this);
    }

    parallelGainRampSteps = (int) std::floor (0.02 * sampleRate);
    parallelGainSmoother.reset (parallelGainRampSteps);
    updateParallelGain();
    parallelGainSmoother.setCurrentAndTargetValue (parallelGain.load());

    suspensionWalkPending = false;
    fullyBypassedWalkPending = false;

    prepared = true;
    wakeFromRest();
}

void ProcessorRow::releaseResources()
{
    {
        const juce::ScopedLock preparation (preparationLock);
        prepared = false;
        waiting = false;
        dropHeldNodePreparations();
    }

    ProcessorGraph::releaseResources();
    wakeFromRest();
}

void ProcessorRow::setNonRealtime (bool isNonRealtime) noexcept
{
    ProcessorGraph::setNonRealtime (isNonRealtime);
    wakeFromRest();
}

//==============================================================================
void ProcessorRow::handleAsyncUpdate()
{
    if ((pendingUpdates.load() & nodesChangedUpdate) != 0)
        notifyNodesChanged();

    pendingUpdates = 0;
}

void ProcessorRow::parameterValueChanged (int, float)
{
    // The bypass parameter, from any thread (a host may set it on the audio thread, and
    // JUCE's LV2 client restates it every block): no walk over the rack's rows here.
    applyBypassToParallelGain();
}

void ProcessorRow::callRowUpdatedCallbacks()
{
    for (auto& [callback, owner] : rowUpdatedCallbacks)
        callback (juce::WeakReference<ProcessorRow> (this));
}

void ProcessorRow::addNodesChangedCallback (NodesChangedCallback callback, const void* owner)
{
    nodesChangedCallbacks.emplace_back (std::move (callback), owner);
}
void ProcessorRow::addRowUpdatedCallback (RowUpdatedCallback callback, const void* owner)
{
    rowUpdatedCallbacks.emplace_back (std::move (callback), owner);
}
void ProcessorRow::addLatencyCallback (LatencyCallback callback, const void* owner)
{
    latencyCallbacks.emplace_back (std::move (callback), owner);
}
void ProcessorRow::addTailLengthCallback (TailLengthCallback callback, const void* owner)
{
    tailLengthCallbacks.emplace_back (std::move (callback), owner);
}

void ProcessorRow::removeCallbacks (const void* owner)
{
    const auto removeFrom = [owner] (auto& list) {
        list.erase (
            std::remove_if (list.begin(), list.end(), [owner] (const auto& entry) { return entry.second == owner; }),
            list.end());
    };

    removeFrom (nodesChangedCallbacks);
    removeFrom (rowUpdatedCallbacks);
    removeFrom (latencyCallbacks);
    removeFrom (tailLengthCallbacks);
}

} // namespace Quorvex::FxRack
