#include "module-host/oversampling/CppOversamplingSwitcher.h"

#include "module-host/CppFxModuleProcessor.h"
#include "module-host/ModulePosition.h"
#include "module-host/oversampling/OversamplingParameters.h"

#include <cmath>

namespace Quorvex::FxRack
{

namespace OversamplingFilter
{
    juce::String getName (int filterType) { return filterType == fir ? "fir" : "iir"; }

    int parse (const juce::var& stored)
    {
        if (stored.isString())
        {
            const auto text = stored.toString().trim().toLowerCase();

            if (text == "fir" || text == "filterhalfbandfirequiripple")
                return fir;

            if (text == "iir" || text == "filterhalfbandpolyphaseiir")
                return iir;

            return -1;
        }

        if (stored.isInt() || stored.isInt64())
        {
            const auto number = (juce::int64) stored;
            return number == 0 || number == 1 ? (int) number : -1;
        }

        if (stored.isDouble())
        {
            const auto number = (double) stored;
            return number == 0.0 || number == 1.0 ? (int) number : -1;
        }

        return -1;
    }
}

//==============================================================================
CppOversamplingProcessor::CppOversamplingProcessor (CppFxModuleProcessor& nodeToUse,
                                                    const juce::WeakReference<FxModuleProcessor>& reference,
                                                    int numChannelsToUse, int exponentToUse, int filterTypeToUse,
                                                    CppModuleProcessor* nodesModule)
    : KT::OversamplingProcessor (numChannelsToUse, exponentToUse),
      node (nodeToUse),
      nodeReference (reference),
      typeId (nodeToUse.getModuleTypeId()),
      filterType (filterTypeToUse == OversamplingFilter::fir ? OversamplingFilter::fir : OversamplingFilter::iir)
{
    buildOversampling (filterType);

    if (nodeReference.get() == nullptr)
        return;

    if (nodesModule != nullptr)
    {
        module = nodesModule;
        return;
    }

    // The factory answers once: its type table never changes while the program runs.
    ownModule = node.getModuleFactory().create (typeId);
    module = ownModule.get();
}

CppOversamplingProcessor::~CppOversamplingProcessor()
{
    module = nullptr;

    if (ownModule != nullptr)
        ownModule->reset();

    ownModule.reset();
}

CppFxModuleProcessor* CppOversamplingProcessor::nodeIfAlive() const noexcept
{
    return nodeReference.get() != nullptr ? &node : nullptr;
}

//==============================================================================
void CppOversamplingProcessor::prepare (int oversampledBlockSize, double oversampledSampleRate)
{
    if (module == nullptr)
        return;

    if (auto* alive = nodeIfAlive())
        module->setNonRealtime (alive->isNonRealtime());

    // The module is prepared with its settings in place, so it starts on them instead of
    // gliding to them from where it was (or from its defaults, when new).
    pushAllParameters();
    module->prepare (oversampledSampleRate, oversampledBlockSize);
    pushAllParameters();
}

void CppOversamplingProcessor::pushAllParameters()
{
    auto* alive = nodeIfAlive();

    if (alive == nullptr || module == nullptr)
        return;

    const auto& bindings = alive->getParameterBindings();

    for (int i = 0; i < bindings.size(); ++i)
    {
        const auto& binding = bindings[i];

        if (binding.parameter != nullptr && binding.moduleIndex >= 0)
            module->setParameter (binding.moduleIndex, alive->getValueToPush (i));
    }
}

CppFxModuleProcessor* CppOversamplingProcessor::nodeOfBlock() const noexcept
{
    // The node owns the switcher and destroys it first of all: while the switcher lives
    // (it marks its processors as it goes), so does the node. A block asks this instead
    // of the weak reference, whose shared holder sits elsewhere in memory.
    return switcherGone.load (std::memory_order_acquire) ? nullptr : &node;
}

void CppOversamplingProcessor::processOversampled (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    auto* alive = nodeOfBlock();
    const auto numSamples = buffer.getNumSamples();

    if (alive == nullptr || module == nullptr)
    {
        if (! buffer.hasBeenCleared())
            buffer.clear();

        return;
    }

    if (alive->isMonoInput() && buffer.getNumChannels() >= 2 && numSamples >= 1
        && ! alive->keepsChannelOneForSidechain() && ! buffer.hasBeenCleared())
        buffer.clear (1, 0, numSamples);

    const auto& position = moduleTimeInfoFor (alive->getPlayHead(), timeInfo);
    module->processWithPosition (const_cast<double**> (buffer.getArrayOfWritePointers()), buffer.getNumChannels(),
                                 numSamples, &position);

    // The node's own copy of the type's flag: the module's record stays out of the block.
    if (! alive->appliesOutputCeiling())
        alive->publishOutputParametersOf (module, buffer);
}

void CppOversamplingProcessor::publishGainReductionFromBuffer (const juce::AudioBuffer<double>& buffer) noexcept
{
    if (auto* alive = nodeOfBlock(); alive != nullptr && module != nullptr)
        alive->publishOutputParametersOf (module, buffer);
}

//==============================================================================
int CppOversamplingProcessor::getModuleLatency (int factor)
{
    if (module == nullptr)
        return 0;

    // The module counts its latency at the rate it runs at: the oversampled one.
    const auto latency = module->getProcessingLatencySamples();
    const auto divisor = juce::jmax (1, factor);
    return latency > 0 ? (latency + divisor - 1) / divisor : 0;
}

int CppOversamplingProcessor::recomputeLatency()
{
    // Read after every block while the node watches its latency: stored only when it
    // changed, so that a steady latency costs no fence.
    const auto latency = getModuleLatency (getFactor()) + getOversamplingLatency();

    if (latencySamples.load() != latency)
        latencySamples = latency;

    return latency;
}

int CppOversamplingProcessor::refreshParametersAndLatency (bool pushParameters)
{
    if (pushParameters)
        pushAllParameters();

    return recomputeLatency();
}

void CppOversamplingProcessor::parameterChanged (int moduleParameterIndex, float plainValue)
{
    if (nodeIfAlive() == nullptr || module == nullptr || moduleParameterIndex < 0)
        return;

    module->setParameter (moduleParameterIndex, plainValue);

    const auto before = latencySamples.load();

    if (recomputeLatency() != before)
        latencyChanged();
}

void CppOversamplingProcessor::latencyChanged()
{
    if (auto* alive = nodeIfAlive())
        alive->updateLatency();
}

double CppOversamplingProcessor::getModuleTailSeconds() const
{
    return module != nullptr ? module->getTailLengthSeconds() : 0.0;
}

//==============================================================================
CppOversamplingSwitcher::CppOversamplingSwitcher (CppFxModuleProcessor& nodeToUse, int numChannelsToUse,
                                                  KT::OversamplingParameter& factorParameterToUse)
    : KT::OversamplingSwitcher (numChannelsToUse, factorParameterToUse),
      node (nodeToUse),
      nodeReference (&static_cast<FxModuleProcessor&> (nodeToUse))
{
    // The node's weak-reference master exists from here on: processors built on the
    // updater thread only copy this reference, they never create the master there.
    attachToUpdates();
}

CppOversamplingSwitcher::~CppOversamplingSwitcher() { detachFromUpdates(); }

void CppOversamplingSwitcher::prepareForNode (double sampleRate, int maximumBlockSize, bool forLatencyOnly)
{
    preparingThread = std::this_thread::get_id();
    prepare (sampleRate, maximumBlockSize, forLatencyOnly);
    preparingThread = std::thread::id();
}

KT::OversamplingSwitcher::ProcessorPtr CppOversamplingSwitcher::createProcessor (int exponent, int filterType, int,
                                                                                 double)
{
    const auto clamped = juce::jlimit (0, KT::OversamplingProcessor::maximumExponent, exponent);

    // Only the node's preparation may hand its own instance over: nothing processes it
    // meanwhile, and no fade runs that would have two paths process it.
    const auto runNodesModule = clamped == 0 && preparingThread.load() == std::this_thread::get_id() && ! isSwitching();

    return new CppOversamplingProcessor (node, nodeReference, getNumChannels(), clamped, filterType,
                                         runNodesModule ? node.getModule() : nullptr);
}

bool CppOversamplingSwitcher::isNonRealtime() const { return node.isNonRealtime(); }

bool CppOversamplingSwitcher::canSwapImmediately() const
{
    // Nothing processes the node while it prepares: a processor built then is heard from
    // the first block and its latency known before the host asks. Otherwise one built for
    // a node in a row that rests (a style not chosen) would wait for the row's first
    // block, and the latency would change when the row is first heard.
    return node.isIdle() || preparingThread.load() == std::this_thread::get_id();
}

void CppOversamplingSwitcher::latencyChanged() { node.updateLatency(); }

juce::ReferenceCountedObjectPtr<CppOversamplingProcessor> CppOversamplingSwitcher::getCurrentCppProcessor() const
{
    // Every processor this switcher builds is the module's own (createProcessor).
    return static_cast<CppOversamplingProcessor*> (getCurrentProcessor().get());
}

CppOversamplingProcessor* CppOversamplingSwitcher::getCppProcessorOfLastBlock() const noexcept
{
    return static_cast<CppOversamplingProcessor*> (getProcessorOfLastBlock());
}

CppOversamplingProcessor* CppOversamplingSwitcher::getCurrentCppProcessorOfLastBlock() const noexcept
{
    return static_cast<CppOversamplingProcessor*> (getCurrentProcessorOfLastBlock());
}

} // namespace Quorvex::FxRack
