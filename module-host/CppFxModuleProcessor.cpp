#include "module-host/CppFxModuleProcessor.h"

#include "core/Identifiers.h"
#include "core/ModuleCatalogue.h"
#include "module-host/GainReductionParameter.h"
#include "module-host/ModulePosition.h"
#include "module-host/ModuleRegistry.h"
#include "module-host/oversampling/CppOversamplingSwitcher.h"
#include "module-host/oversampling/OversamplingParameters.h"
#include "module-host/sidechain/SidechainInput.h"

namespace Quorvex::FxRack
{

namespace
{
    const juce::Identifier customStateType { "CppModuleSessionCustomState" };
    const juce::Identifier customStateId { "stateId" };
    const juce::Identifier customStateData { "data" };
    const juce::Identifier oversamplingFilterTypeId { "oversamplingFilterType" };
    const juce::Identifier legacyOversamplingId { Ids::Rack::oversampling };
    const juce::Identifier legacyFilterTypeId { "currentFilterType" };

    int requiredChannelsFor (const CppModuleInfo& info)
    {
        auto channels = juce::jmax (1, (int) info.numInputChannels, (int) info.numOutputChannels);

        if (info.hasGainReductionOutput != 0)
            channels = juce::jmax (channels, (int) info.gainReductionChannel + 1);

        return channels;
    }

    /** The channels an oversampled path of the module filters up and down: those it reads
        (its inputs, a sidechain among them) and those read after its block (the outputs
        the node's buses hand back, the channels its read-outs or a step meter read). An
        output beyond them (the clipper's copies of its dry input) nobody reads: filtering
        it at eight times the rate would only cost. */
    int oversampledChannelsFor (const CppModuleInfo& info, bool hasStepMeter)
    {
        const auto busChannels = info.hasSidechainInput != 0 ? 4 : 2; // see busesFor
        auto channels =
            juce::jmax (1, (int) info.numInputChannels, juce::jmin ((int) info.numOutputChannels, busChannels));

        if (info.hasSidechainInput != 0)
            channels = juce::jmax (channels, (int) info.sidechainLeftChannel + 1, (int) info.sidechainRightChannel + 1);

        if (info.hasGainReductionOutput != 0)
            channels = juce::jmax (channels, (int) info.gainReductionChannel + 1);

        for (int i = 0; i < juce::jlimit (0, cppModuleMaxOutputParameters, (int) info.numOutputParameters); ++i)
            channels = juce::jmax (channels, (int) info.outputParameters[i].channel + 1);

        if (hasStepMeter)
            channels = juce::jmax (channels, 3);

        return juce::jmin (channels, requiredChannelsFor (info));
    }
}

//==============================================================================
/** Hands the module's overall gain (1: no reduction) to the gain-reduction meter hub as
    a one-sample block, after a single try of the hub's lock. Audio thread. */
class CppFxModuleProcessor::GainReductionMeterFeed final : public GainReductionSink
{
public:
    explicit GainReductionMeterFeed (KT::Meters::Processor& hubToFeed) : hub (hubToFeed) {}

    void gainReductionArrived (float gain) noexcept override
    {
        if (! hub.hasListeners())
            return;

        double sample = gain;
        double* channels[] { &sample };
        const juce::AudioBuffer<double> block (channels, 1, 1);
        hub.tryCallListeners (block);
    }

private:
    KT::Meters::Processor& hub;
};

//==============================================================================
juce::AudioProcessor::BusesProperties CppFxModuleProcessor::busesFor (const CppModuleInfo& info)
{
    auto buses = BusesProperties()
                     .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                     .withOutput ("Output", juce::AudioChannelSet::stereo(), true);

    if (info.hasSidechainInput != 0)
        buses = buses.withInput ("Sidechain", juce::AudioChannelSet::stereo(), true);

    return buses;
}

CppFxModuleProcessor::CppFxModuleProcessor (const juce::String& typeId, NodeRack* rackToUse, NodeRow* rowToUse,
                                            ModuleHostCallbacks callbacks)
    : CppFxModuleProcessor (typeId, rackToUse, rowToUse, std::move (callbacks), CppModuleFactory::registry())
{
}

CppFxModuleProcessor::CppFxModuleProcessor (const juce::String& typeId, NodeRack* rackToUse, NodeRow* rowToUse,
                                            ModuleHostCallbacks callbacks, const CppModuleFactory& factoryToUse)
    : CppFxModuleProcessor (typeId, rackToUse, rowToUse, std::move (callbacks), factoryToUse,
                            factoryToUse.getTypeRecords (typeId))
{
}

CppFxModuleProcessor::CppFxModuleProcessor (const juce::String& typeId, NodeRack* rackToUse, NodeRow* rowToUse,
                                            ModuleHostCallbacks callbacks, const CppModuleFactory& factoryToUse,
                                            std::shared_ptr<const ModuleTypeRecords> records)
    : juce::AudioProcessor (busesFor (records->info)),
      FxModuleProcessor (typeId, rackToUse, rowToUse, std::move (callbacks)),
      requiredChannels (requiredChannelsFor (records->info)),
      sidechainLeftChannel ((int) records->info.sidechainLeftChannel),
      sidechainRightChannel ((int) records->info.sidechainRightChannel),
      knownType (factoryToUse.knows (typeId)),
      checksSidechainAliasing (records->info.hasSidechainInput != 0 && sidechainLeftChannel >= 0
                               && sidechainRightChannel >= 0 && sidechainLeftChannel != sidechainRightChannel),
      sidechainUsesChannelOne (records->info.hasSidechainInput != 0
                               && (sidechainLeftChannel == 1 || sidechainRightChannel == 1)),
      hasOutputCeilingStage (records->info.hasOutputCeiling != 0),
      readsOutputParameters (knownType && records->info.hasOutputParameters != 0),
      // A module whose editor shows a step sequencer reports its current step.
      hasStepMeter (records->ui.requestsEditorComponent (Ids::ModuleEditor::circularStepSequencer)),
      factory (factoryToUse),
      typeRecords (std::move (records)),
      moduleInfo (typeRecords->info),
      moduleUi (typeRecords->ui),
      outputReadout (moduleInfo)
{
    setProcessingPrecision (doublePrecision);
    workChannels.resize ((size_t) juce::jmax (1, requiredChannels));

    if (knownType)
        module = factory.create (moduleTypeId);

    if (hasStepMeter)
        stepMeter = std::make_unique<KT::Meters::Processor>();

    if (moduleTypeId == ModuleTypeId::send)
        createSend();

    if (moduleInfo.hasOutputParameters != 0 && outputReadout.getMainOutput() >= 0)
    {
        auto parameter = std::make_unique<KT::GainReductionParameter>();
        gainReductionParameter = parameter.get();
        addParameter (parameter.release());
        outputReadout.attachGainReductionParameter (gainReductionParameter);

        gainReductionMeter = std::make_unique<KT::Meters::Processor>();
        gainReductionMeter->setNumChannels (1);
        gainReductionMeterFeed = std::make_unique<GainReductionMeterFeed> (*gainReductionMeter);
        outputReadout.attachMainMeter (gainReductionMeterFeed.get());

        // A meter that starts listening sees the read-out from the next block on.
        gainReductionMeter->onListenerAdded = [this] { wakeFromRest(); };
    }

    outputReadout.getBands().onSinkAttached = [this] { wakeFromRest(); };

    createHostParameters();

    for (auto* parameter : getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const auto id = ranged->getParameterID();

            if (id == "mix" || id.endsWith ("/mix"))
            {
                mixParameter = ranged;
                break;
            }
        }
    }

    if (moduleInfo.hasSidechainInput != 0)
        createSidechainInput ((int) moduleInfo.sidechainLeftChannel, (int) moduleInfo.sidechainRightChannel);

    createBindings();

    // Nothing is built before the node is prepared: the updater thread that the switcher
    // joins has nothing to do for it until then.
    if (oversamplingParameter != nullptr)
        oversamplingSwitcher = std::make_unique<CppOversamplingSwitcher> (
            *this, oversampledChannelsFor (moduleInfo, hasStepMeter), *oversamplingParameter);

    mayRestPlaying = oversamplingSwitcher == nullptr && getSidechainInput() == nullptr && stepMeter == nullptr
                  && moduleInfo.hasOutputCeiling == 0 && moduleInfo.hasOutputParameters == 0;

    refreshModuleLatency (isProcessingThread());
    refreshModuleTail();
    updateLatency();
    updateTailLength();
}

CppFxModuleProcessor::~CppFxModuleProcessor()
{
    // First of all: the switcher leaves the updater thread, and its processors (with
    // their module instances) go before anything they refer to; no reservation is made
    // once the module starts to go.
    oversamplingSwitcher.reset();
    pendingReservations.cancel();

    outputReadout.attachGainReductionParameter (nullptr);
    outputReadout.attachMainMeter (nullptr);

    if (canCallModule())
        module->reset();

    module.reset();
}

juce::AudioProcessorEditor* CppFxModuleProcessor::createModuleEditor()
{
    if (auto factory = getEditorFactory())
        return factory (*this);

    return nullptr;
}

const juce::String CppFxModuleProcessor::getName() const
{
    return moduleUi.displayName.isNotEmpty() ? moduleUi.displayName : moduleTypeId;
}

//==============================================================================
void CppFxModuleProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    if (isHoldingPreparation())
        prepareAsHeld (sampleRate, maximumBlockSize);
    else
        prepareBuffersAndNode (sampleRate, maximumBlockSize);
}

void CppFxModuleProcessor::prepareBuffersAndNode (double sampleRate, int maximumBlockSize)
{
    const auto blockSize = juce::jmax (1, maximumBlockSize);
    const auto processorChannels = juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels());

    // A node in a graph borrows its work channels from the graph's render sequence, which
    // also hands it its blocks in double precision (converting where the graph renders in
    // single): it holds neither buffer.
    if (hasLendingGraph())
    {
        floatConversionBuffer.setSize (0, 0);
        workBuffer.setSize (0, 0);
    }
    else
    {
        // Not cleared: only a single-precision block is ever converted into it, so a node
        // that gets none never touches this memory.
        floatConversionBuffer.setSize (juce::jmax (requiredChannels, processorChannels), blockSize, false, false, true);

        // Not cleared here: every use clears what it reads before it reads it, so the memory
        // of channels a node never uses is never touched.
        if (workBuffer.getNumSamples() != blockSize || workBuffer.getNumChannels() != requiredChannels)
            workBuffer.setSize (requiredChannels, blockSize);
    }

    if (stepMeter != nullptr)
        stepMeter->setNumChannels (1);

    prepareNode (sampleRate, maximumBlockSize);
}

void CppFxModuleProcessor::holdPreparation (double sampleRate, int maximumBlockSize)
{
    heldValues = bindings.getCurrentValues();

    // An oversampled path is built now, as the preparation would have built it, for its
    // latency: the node reports the path's latency from the start, not from when its row
    // is first heard. Nothing plays it (the preparation that ends the hold builds the path
    // heard), so it holds no memory for blocks.
    if (oversamplingSwitcher != nullptr && oversamplingSwitcher->getRequestedExponent() > 0 && canCallModule())
        oversamplingSwitcher->prepareForNode (sampleRate, maximumBlockSize, true);

    FxModuleProcessor::holdPreparation (sampleRate, maximumBlockSize);
}

void CppFxModuleProcessor::dropHeldPreparation()
{
    FxModuleProcessor::dropHeldPreparation();
    heldValues.clear();
}

float CppFxModuleProcessor::getValueToPush (int bindingPosition) const noexcept
{
    const auto position = (size_t) juce::jmax (0, bindingPosition);
    return bindings.valueAt (position, pushingHeldValues.load() ? &heldValues : nullptr);
}

void CppFxModuleProcessor::prepareAsHeld (double sampleRate, int maximumBlockSize)
{
    // The preparation the node would have had when it was held: the values of then go to
    // the module (and the switch of then to the mixer), while the changes queued since
    // stay queued for the first block.
    const auto queued = bindings.copyQueue();

    pushingHeldValues = true;
    prepareBuffersAndNode (sampleRate, maximumBlockSize);
    pushingHeldValues = false;

    bindings.restoreQueue (queued);
    dropHeldPreparation();

    // The memory a queued value needs is reserved now, as its change did for a prepared node.
    if (canCallModule())
        bindings.forEachQueued (queued, [this] (const ModuleParameterBindings::Binding& binding) {
            if (binding.moduleIndex >= 0)
                module->reserveForParameter (binding.moduleIndex, binding.plainValue.load());
        });
}

void CppFxModuleProcessor::setNonRealtime (bool isNonRealtime) noexcept
{
    juce::AudioProcessor::setNonRealtime (isNonRealtime);

    // A module may treat its blocks otherwise offline.
    wakeFromRest();

    if (canCallModule())
        module->setNonRealtime (isNonRealtime);

    if (oversamplingSwitcher != nullptr)
        if (auto current = oversamplingSwitcher->getCurrentCppProcessor())
            if (auto* instance = current->getModule())
                instance->setNonRealtime (isNonRealtime);
}

void CppFxModuleProcessor::prepareBackend (int maximumBlockSize, double sampleRate)
{
    if (! canCallModule())
        return;

    if (auto* sendBus = getSend())
        sendBus->prepareToPlay (sampleRate, maximumBlockSize);

    if (oversamplingSwitcher != nullptr)
    {
        // The switcher's processors run their own instance at the oversampled rate (at 1x
        // built here, the node's); the node's instance keeps the values for its queries
        // and its output ceiling.
        oversamplingSwitcher->prepareForNode (sampleRate, maximumBlockSize);
        pushAllParameters();

        // Changes the push took from the queue must reach the processor that is heard.
        if (auto current = oversamplingSwitcher->getCurrentCppProcessor())
            current->refreshParametersAndLatency (true);
    }
    else
    {
        // The module is prepared with its settings in place, so it starts on them instead
        // of gliding to them from where it was (or from its defaults, when new).
        pushAllParameters();
        module->prepare (sampleRate, maximumBlockSize);
    }

    refreshModuleLatency (isProcessingThread());
    refreshModuleTail();
    updateLatency();
}

void CppFxModuleProcessor::releaseResources()
{
    if (auto* sendBus = getSend())
        sendBus->releaseResources();
}

//==============================================================================
void CppFxModuleProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    FxModuleProcessor::processBlock (buffer, midi);
}

void CppFxModuleProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    floatConversionBuffer.makeCopyOf (buffer, true);
    FxModuleProcessor::processBlock (floatConversionBuffer, midi);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto* source = floatConversionBuffer.getReadPointer (ch);
        auto* destination = buffer.getWritePointer (ch);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            destination[i] = (float) source[i];
    }
}

void CppFxModuleProcessor::processWithWorkBuffer (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    const auto numChannels = buffer.getNumChannels();

    // The graph may hand one and the same memory to two channels that carry nothing;
    // a module must not see its sidechain pair aliased.
    const auto sharedSidechain = [this, &buffer, numChannels] {
        const auto left = sidechainLeftChannel, right = sidechainRightChannel;
        return left < numChannels && right < numChannels
            && buffer.getReadPointer (left) == buffer.getReadPointer (right);
    };

    // The block holds every channel the module works on, as it does for most nodes:
    // the module runs on it as it is.
    if (numChannels >= requiredChannels && ! (checksSidechainAliasing && sharedSidechain()))
        processBackendBlock (buffer, midi);
    else
        processOnWorkChannels (buffer, midi);
}

void CppFxModuleProcessor::processOnWorkChannels (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    if (! workRoute.holds (buffer, getLentScratch(), requiredChannels) && ! settleWorkRoute (buffer, midi))
        return;

    const auto numSamples = workRoute.numSamples;
    const auto returned = (int) workRoute.returned;

    fillWorkChannels (buffer, workRoute.firstWork, *workRoute.work, workRoute.getWorkChannels());

    // As a view made for the block: not marked clear.
    workView.setNotClear();
    processBackendBlock (workView, midi);

    // Copied: the channels the module hands back return to the block.
    if (workRoute.firstWork == 0)
        for (int ch = 0; ch < returned; ++ch)
            buffer.copyFrom (ch, 0, workView, ch, 0, numSamples);
}

bool CppFxModuleProcessor::settleWorkRoute (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();
    auto* const work = findWorkBuffer (numSamples);

    workRoute.valid = false;

    if (work == nullptr)
        return false; // longer than prepared: the block passes unprocessed

    // The module writes the channels it hands back in the block itself where each is
    // memory of its own; else it works on work channels alone and they are copied back.
    const auto returned = juce::jmin (juce::jmax (1, (int) moduleInfo.numOutputChannels), numChannels);
    const auto* const* reads = buffer.getArrayOfReadPointers();
    auto inPlace = true;

    for (int ch = 0; ch < returned && inPlace; ++ch)
        for (int other = 0; other < numChannels; ++other)
            if (other != ch && reads[other] == reads[ch])
                inPlace = false;

    const auto firstWork = inPlace ? returned : 0;
    const auto* const* workReads = work->getArrayOfReadPointers();

    for (int ch = 0; ch < requiredChannels; ++ch)
        workChannels[(size_t) ch] = const_cast<double*> (ch < firstWork ? reads[ch] : workReads[ch]);

    workView.setDataToReferTo (workChannels.data(), requiredChannels, numSamples);

    if (numChannels > WorkRoute::maxChannels || requiredChannels > WorkRoute::maxChannels)
    {
        // More channels than a route keeps: this block is worked on as a route would work
        // on it, and the next one finds its way again.
        fillWorkChannels (buffer, firstWork, *work, workChannels.data() + firstWork);
        workView.setNotClear();
        processBackendBlock (workView, midi);

        if (firstWork == 0)
            for (int ch = 0; ch < returned; ++ch)
                buffer.copyFrom (ch, 0, workView, ch, 0, numSamples);

        return false;
    }

    workRoute.work = work;
    workRoute.numChannels = numChannels;
    workRoute.numSamples = numSamples;
    workRoute.returned = (std::int16_t) returned;
    workRoute.firstWork = (std::int16_t) firstWork;

    for (int ch = 0; ch < numChannels; ++ch)
        workRoute.channels[(size_t) ch] = reads[ch];

    for (int ch = firstWork; ch < requiredChannels; ++ch)
        workRoute.channels[(size_t) (numChannels + ch - firstWork)] = workReads[ch];

    workRoute.lent = getLentScratch();
    workRoute.valid = true;
    return true;
}

juce::AudioBuffer<double>* CppFxModuleProcessor::findWorkBuffer (int numSamples) noexcept
{
    const auto holds = [this, numSamples] (juce::AudioBuffer<double>* candidate) {
        return candidate != nullptr && candidate->getNumChannels() >= requiredChannels
            && candidate->getNumSamples() >= numSamples;
    };

    if (auto* lent = getLentScratch(); lent != nullptr && holds (&lent->work))
        return &lent->work;

    return holds (&workBuffer) ? &workBuffer : nullptr;
}

void CppFxModuleProcessor::fillWorkChannels (juce::AudioBuffer<double>& buffer, int first,
                                             juce::AudioBuffer<double>& workMemory, double* const* work) noexcept
{
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();
    const auto cleared = buffer.hasBeenCleared();

    // The block's channels are handed on to be written (in place): no longer marked clear.
    if (first > 0)
        buffer.setNotClear();

    if (first < requiredChannels)
        workMemory.setNotClear();

    for (int ch = first; ch < requiredChannels; ++ch)
    {
        auto* const channel = work[ch - first];

        if (ch < numChannels && ! cleared)
            juce::FloatVectorOperations::copy (channel, buffer.getReadPointer (ch), numSamples);
        else
            juce::FloatVectorOperations::clear (channel, numSamples);
    }
}

inline bool CppFxModuleProcessor::hearsOversampledInstance() const noexcept
{
    return oversamplingSwitcher != nullptr && enableOversamplingParameter != nullptr
        && enableOversamplingParameter->isEnabled();
}

void CppFxModuleProcessor::processBackendBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    if (! canCallModule())
        return;

    if (applyPendingParameterChanges())
        latencyAfterParameterChanges();

    if (auto* input = getSidechainInput())
        input->fillSidechainChannels (buffer);

    if (oversamplingSwitcher != nullptr)
    {
        oversamplingSwitcher->processBlock (buffer, midi);

        // A processor handed over in this block is heard from here on: the node reports its
        // latency now, not once the switcher's notice has gone round the message thread.
        if (const auto generation = oversamplingSwitcher->getCurrentGeneration();
            generation != reportedSwitchGeneration)
            reportHandOver (generation);
    }
    else
    {
        processDirect (buffer);
    }

    if (hasStepMeter)
        feedStepMeter (buffer);

    // The tail of a node that is not oversampled, or whose oversampling is switched off, is
    // its own instance's: asked here, with no call through the oversampling checks.
    if (! hearsOversampledInstance())
        storeBackendTail (module->getTailLengthSeconds());
    else
        refreshModuleTail (true);

    // endOfBlock, without the virtual call to this node's own afterBackendBlock.
    CppFxModuleProcessor::afterBackendBlock (buffer);
    finishBlock (buffer);

    if (watchesLatency())
        continueLatencyPoll (buffer.getNumSamples());
}

void CppFxModuleProcessor::latencyAfterParameterChanges()
{
    // A latency the changes just handed over moved at once: no watch for it (nor for the
    // one those changes asked for).
    if (refreshModuleLatency (true))
    {
        latencyPollRestart.store (0, std::memory_order_relaxed);
        latencyPollCountdown.store (0, std::memory_order_relaxed);
        updateLatency();
    }
}

void CppFxModuleProcessor::reportHandOver (juce::uint32 generation)
{
    reportedSwitchGeneration = generation;

    if (refreshModuleLatency (true))
        updateLatency();
}

void CppFxModuleProcessor::continueLatencyPoll (int numSamples)
{
    // A watch asked for since the last block starts (again) from its full length. Only
    // this thread writes the countdown: a watch asked for from here on waits for the next
    // block in latencyPollRestart, so none is lost.
    auto countdown = latencyPollCountdown.load (std::memory_order_relaxed);

    if (latencyPollRestart.load (std::memory_order_relaxed) > 0)
        countdown = latencyPollRestart.exchange (0);

    if (refreshModuleLatency (true))
    {
        latencyPollCountdown.store (0, std::memory_order_relaxed);
        updateLatency();
    }
    else
    {
        latencyPollCountdown.store (juce::jmax (0, countdown - juce::jmax (1, numSamples)), std::memory_order_relaxed);
    }
}

void CppFxModuleProcessor::refreshModuleTail (bool afterBlock)
{
    auto tail = 0.0;

    if (hearsOversampledInstance())
    {
        if (auto* lastBlock = afterBlock ? oversamplingSwitcher->getCppProcessorOfLastBlock() : nullptr)
        {
            if (knownType)
                tail = lastBlock->getModuleTailSeconds();
        }
        else if (auto current = oversamplingSwitcher->getCurrentCppProcessor(); current != nullptr && knownType)
        {
            tail = current->getModuleTailSeconds();
        }
    }
    else if (canCallModule())
    {
        tail = module->getTailLengthSeconds();
    }

    storeBackendTail (tail);
}

void CppFxModuleProcessor::processDirect (juce::AudioBuffer<double>& buffer)
{
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    // Set only while the node is prepared, never during a block: read once.
    const auto mono = isMonoInput();

    if (mono && numChannels >= 2 && numSamples >= 1 && ! buffer.hasBeenCleared() && ! sidechainUsesChannelOne)
        buffer.clear (1, 0, numSamples);

    const CppModuleTimeInfo* position = &timeInfo;
    const auto partOffset = getBypassMixer().getPartOffset();

    // A row that widens a mono input to stereo sets the bit as well once rows keep that flag.
    if (mono || partOffset > 0)
    {
        // A part of the block that starts inside it (the end of a fade out or a drain) plays
        // from there.
        if (auto* head = getPlayHead(); head != nullptr && partOffset > 0)
            fillHostPosition (timeInfo, positionMovedOn (head->getPosition(), partOffset, getSampleRate()));
        else
            fillHostPosition (timeInfo, getPlayHead());

        if (mono)
            timeInfo.flags |= CppModuleTimeInfo::isMonoLayoutFlag;
    }
    else
    {
        position = &moduleTimeInfoFor (getPlayHead(), timeInfo);
    }

    module->processWithPosition (const_cast<double**> (buffer.getArrayOfWritePointers()), numChannels, numSamples,
                                 position);

    // Only a node that may rest while it plays needs the module's answer.
    if (mayRestPlaying)
        backendPassedBlock = module->passesBlocksUnchanged();

    if (! hasOutputCeilingStage)
        publishOutputParametersOf (module.get(), buffer);
}

void CppFxModuleProcessor::afterBackendBlock (juce::AudioBuffer<double>& buffer)
{
    // The copy a bypassed node hands on is not the module's output: no ceiling, and the
    // read-outs keep the 0 dB the idle node published.
    if (hasOutputCeilingStage && ! endOfBlockOnBypassedCopy)
        applyOutputCeiling (buffer);

    if (auto* sendBus = getSend())
        sendBus->writeBlock (buffer, getBlockOffset());
}

void CppFxModuleProcessor::applyOutputCeiling (juce::AudioBuffer<double>& buffer)
{
    applyPendingParameterChanges();

    if (canCallModule())
    {
        auto** channels = const_cast<double**> (buffer.getArrayOfWritePointers());

        if (module->hasOutputCeiling())
            module->applyOutputCeiling (channels, buffer.getNumChannels(), buffer.getNumSamples(), getSampleRate());
    }

    // Oversampled, the read-outs come from the instance that processed the block.
    if (oversamplingSwitcher != nullptr)
    {
        if (auto* lastBlock = oversamplingSwitcher->getCppProcessorOfLastBlock())
            lastBlock->publishGainReductionFromBuffer (buffer);
        else if (auto current = oversamplingSwitcher->getCurrentCppProcessor())
            current->publishGainReductionFromBuffer (buffer);
        else
            publishOutputParameters (buffer);
    }
    else
    {
        publishOutputParameters (buffer);
    }
}

void CppFxModuleProcessor::processIdleBypassed (juce::AudioBuffer<double>& buffer)
{
    if (moduleInfo.hasOutputParameters != 0)
        for (int i = 0; i < juce::jmin ((int) moduleInfo.numOutputParameters, cppModuleMaxOutputParameters); ++i)
            publishGainReduction (i, 0.0);

    // While a latency watch runs the module keeps processing silence, so that the watch
    // still sees its latency settle.
    if (watchesLatency() && canCallModule())
    {
        const auto numSamples = juce::jmax (1, buffer.getNumSamples());

        auto* work = findWorkBuffer (numSamples);

        // A node's own work buffer only ever grows: a short block here must not leave it
        // too short for the blocks that follow. Memory lent by the graph holds its blocks.
        if (work == nullptr && ! hasLendingGraph())
        {
            workBuffer.setSize (requiredChannels, numSamples, false, false, true);
            work = &workBuffer;
        }

        if (work != nullptr)
        {
            juce::AudioBuffer<double> silence (work->getArrayOfWritePointers(), requiredChannels, numSamples);
            silence.clear();
            processBackendBlock (silence, emptyMidi);
        }
    }

    FxModuleProcessor::processIdleBypassed (buffer);
}

bool CppFxModuleProcessor::publishesNothingAtRest() const noexcept
{
    // The idle block published a gain reduction of 0 dB, which stays; the hub and the
    // bands' sinks would want it every block, and a latency watch runs the module.
    return ! watchesLatency() && (gainReductionMeter == nullptr || ! gainReductionMeter->hasListeners())
        && ! outputReadout.getBands().hasSinks();
}

bool CppFxModuleProcessor::playsBlocksUnchanged() const noexcept
{
    // The module handed its block on as it came (backendPassedBlock, set only without
    // oversampling), and nothing the node does around it changes the block or is read
    // elsewhere: no sidechain, output ceiling, read-out or step display, no mono input
    // (whose channel 1 the node silences), no tail (it follows the row's state block by
    // block), and nothing waiting for the module (a change, a sizing, a latency watch).
    // Whatever sets one of these wakes the node.
    return canCallModule() && mayRestPlaying && ! isMonoInput()
        && backendTailSeconds.load (std::memory_order_relaxed) == 0.0 && ! bindings.hasPendingChanges()
        && ! pendingReservations.isRequested() && ! watchesLatency();
}

void CppFxModuleProcessor::publishOutputParameters (const juce::AudioBuffer<double>& buffer)
{
    if (canCallModule())
        publishOutputParametersOf (module.get(), buffer);
}

void CppFxModuleProcessor::feedStepMeter (const juce::AudioBuffer<double>& buffer) noexcept
{
    if (stepMeter == nullptr || ! stepMeter->hasListeners() || buffer.getNumChannels() < 3
        || buffer.getNumSamples() < 1)
        return;

    // A one-channel view of channel 2: referring to the samples allocates nothing.
    double* channels[] { const_cast<double*> (buffer.getReadPointer (2)) };
    const juce::AudioBuffer<double> step (channels, 1, buffer.getNumSamples());
    stepMeter->tryCallListeners (step);
}

void CppFxModuleProcessor::readOutputParameters (const CppModuleProcessor& source,
                                                 const juce::AudioBuffer<double>& buffer) noexcept
{
    outputReadout.readAfterBlock (&source, buffer.getArrayOfReadPointers(), buffer.getNumChannels(),
                                  buffer.getNumSamples());
}

void CppFxModuleProcessor::publishGainReduction (int outputIndex, double decibels)
{
    outputReadout.publish (outputIndex, decibels);
}

//==============================================================================
juce::ValueTree CppFxModuleProcessor::writeStateTree()
{
    auto state = FxModuleProcessor::writeStateTree();

    if (oversamplingParameter != nullptr)
    {
        const auto type =
            oversamplingSwitcher != nullptr ? oversamplingSwitcher->getFilterType() : OversamplingFilter::iir;
        state.getChildWithName (Ids::ModuleState::nubboProperties)
            .setProperty (oversamplingFilterTypeId, OversamplingFilter::getName (type), nullptr);
    }

    if (! canCallModule())
        return state;

    const auto count = module->getNumCustomStates();

    for (int i = 0; i < count; ++i)
    {
        char id[cppModuleTextSize] = {};

        if (! module->getCustomStateId (i, id, cppModuleTextSize))
            continue;

        id[cppModuleTextSize - 1] = 0;

        if (id[0] == 0)
            continue;

        const auto size = module->getCustomStateSize (id);

        if (size < 1)
            continue;

        juce::MemoryBlock bytes ((size_t) size, true);

        if (module->getCustomState (id, bytes.getData(), size))
        {
            juce::ValueTree custom (customStateType);
            custom.setProperty (customStateId, juce::String::fromUTF8 (id), nullptr);
            custom.setProperty (customStateData, bytes, nullptr);
            state.appendChild (custom, nullptr);
        }
    }

    return state;
}

void CppFxModuleProcessor::readStateTree (juce::ValueTree state)
{
    // The filter first (the older form kept it in an "oversampling" child of the root);
    // a value that names no filter leaves the filter as it is.
    if (oversamplingParameter != nullptr && state.isValid() && state.hasType (Ids::ModuleState::nubboParamTree))
    {
        const auto properties = state.getChildWithName (Ids::ModuleState::nubboProperties);
        const auto legacy = state.getChildWithName (legacyOversamplingId);
        int type = -1;

        if (properties.hasProperty (oversamplingFilterTypeId))
            type = OversamplingFilter::parse (properties.getProperty (oversamplingFilterTypeId));
        else if (legacy.hasProperty (legacyFilterTypeId))
            type = OversamplingFilter::parse (legacy.getProperty (legacyFilterTypeId));

        if (type >= 0 && oversamplingSwitcher != nullptr)
            oversamplingSwitcher->setFilterType (type);
    }

    FxModuleProcessor::readStateTree (state);

    // The restored values reach the module on the processing thread before its next block.
    bindings.markAllChanged();

    if (canCallModule())
    {
        for (const auto& child : state)
        {
            if (! child.hasType (customStateType))
                continue;

            const auto id = child.getProperty (customStateId).toString();
            const auto* data = child.getProperty (customStateData).getBinaryData();

            if (id.isNotEmpty() && data != nullptr && data->getSize() >= 1)
                module->setCustomState (id.toRawUTF8(), data->getData(), (int) data->getSize());
        }
    }

    updateLatency();
}

bool CppFxModuleProcessor::isSavedParameter (const juce::String& parameterId) const
{
    if (! FxModuleProcessor::isSavedParameter (parameterId))
        return false;

    if (parameterId.isNotEmpty() && canCallModule())
        return module->isPresetParameter (parameterId.toRawUTF8());

    return true;
}

void CppFxModuleProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();
    juce::MemoryOutputStream stream (destData, false);
    getStateTree().writeToStream (stream);
}

void CppFxModuleProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    juce::ValueTree state;

    if (data != nullptr && sizeInBytes > 0)
    {
        juce::MemoryInputStream stream (data, (size_t) sizeInBytes, false);
        state = juce::ValueTree::readFromStream (stream);
    }

    setStateTree (state);
}

} // namespace Quorvex::FxRack
