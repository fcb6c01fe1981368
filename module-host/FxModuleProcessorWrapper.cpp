/*
 * Runs a single module node by handing it a two-channel view over the caller's buffer, with a
 * one-channel scratch buffer as the second channel when the signal is mono. The constructor
 * creates the node only for an accepted type id, so the other methods cope with a null node.
 * prepareToPlay has to run before processBlock, because it sizes the scratch that each block's
 * length is checked against.
 */
#include "module-host/FxModuleProcessorWrapper.h"

#include "core/ModuleCatalogue.h"
#include "module-host/CppFxModuleProcessor.h"
#include "module-host/ModuleRegistry.h"

namespace Quorvex::FxRack
{

FxModuleProcessor::ModuleHostCallbacks FxModuleProcessorWrapper::makeHostCallbacks (FxModuleProcessor* ownerNode,
                                                                                    std::function<bool()> monoFunction)
{
    FxModuleProcessor::ModuleHostCallbacks callbacks;
    callbacks.isMono = std::move (monoFunction);

    if (ownerNode != nullptr)
    {
        // Held weakly because the lambdas are stored in the callbacks and may be called after the
        // owner has been deleted.
        const juce::WeakReference<FxModuleProcessor> weakOwner (ownerNode);

        callbacks.isBypassed = [weakOwner] {
            auto* o = weakOwner.get();
            return o != nullptr && o->countsAsBypassed();
        };

        callbacks.canSkipProcessing = [weakOwner] {
            auto* o = weakOwner.get();
            return o != nullptr && o->isIdle();
        };
    }

    return callbacks;
}

FxModuleProcessorWrapper::FxModuleProcessorWrapper (const juce::String& typeId, NodeRack* rackToUse,
                                                    FxModuleProcessor* ownerToUse, std::function<bool()> monoFunction)
    : rack (rackToUse),
      owner (ownerToUse),
      isMono (std::move (monoFunction))
{
    const auto accepted = typeId.startsWith (ModuleTypeId::prefix) && CppFx::isRegistryTypeId (typeId.toRawUTF8());

    // Passes a copy of the member isMono, as monoFunction has already been moved from in the
    // initialiser list.
    if (accepted)
        node =
            std::make_unique<CppFxModuleProcessor> (typeId, rackToUse, nullptr, makeHostCallbacks (ownerToUse, isMono));
}

FxModuleProcessorWrapper::~FxModuleProcessorWrapper() = default;

juce::RangedAudioParameter* FxModuleProcessorWrapper::getParameter (const juce::String& id) const
{
    return node != nullptr ? node->getParameterById (id) : nullptr;
}

juce::RangedAudioParameter* FxModuleProcessorWrapper::getEnabledParameter() const
{
    return node != nullptr ? node->getEnabledParameter() : nullptr;
}

void FxModuleProcessorWrapper::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    if (node != nullptr)
    {
        // Set before the node is prepared, so that its prepareToPlay already sees the offline
        // state.
        if (auto* o = owner.get())
            node->setNonRealtime (o->getAudioProcessor().isNonRealtime());

        node->prepareToPlay (sampleRate, maximumBlockSize);
    }

    if (scratch.getNumSamples() != maximumBlockSize || scratch.getNumChannels() != 1)
        scratch.setSize (1, maximumBlockSize);

    if (! scratch.hasBeenCleared())
        scratch.clear();
}

bool FxModuleProcessorWrapper::runsMono() const
{
    // The given function wins over the rack. With neither, the answer is mono, so the buffer's
    // second channel is not used.
    if (isMono)
        return isMono();

    if (auto* r = rack.get())
        return FxModuleProcessor::rackRunsMono (r);

    return true;
}

void FxModuleProcessorWrapper::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    const auto mono = runsMono();
    const auto numSamples = buffer.getNumSamples();

    if (buffer.getNumChannels() == 0)
        return;

    // A view over the scratch would run past its end, for example with 1024 samples against 512
    // prepared, so the node gets the caller's buffer as it is. The qualified call runs the base
    // class's processBlock, not an override.
    if (numSamples > scratch.getNumSamples())
    {
        if (node != nullptr)
            node->FxModuleProcessor::processBlock (buffer, midi);

        return;
    }

    if (buffer.getNumChannels() == 1 || mono)
    {
        if (! scratch.hasBeenCleared())
            scratch.clear (0, 0, numSamples);

        // The module may write its second channel: the next block clears it again.
        scratch.getWritePointer (0);
    }

    // The view points at existing memory, so the node works in place. When a two-channel buffer
    // runs mono, its second channel stays untouched and whatever the node writes there ends up in
    // the scratch.
    double* channels[2] = { buffer.getWritePointer (0), buffer.getNumChannels() >= 2 && ! mono
                                                            ? buffer.getWritePointer (1)
                                                            : scratch.getWritePointer (0) };
    juce::AudioBuffer<double> view (channels, 2, numSamples);

    if (node != nullptr)
        node->FxModuleProcessor::processBlock (view, midi);
}

} // namespace Quorvex::FxRack
