/*
 * Runs a single module node on a two-channel view of each block. The constructor builds the node
 * only for an accepted type id; with a rejected one the node stays null and the other methods do
 * nothing with it or return null. prepareToPlay must come before processBlock, because it sizes
 * the scratch channel that stands in for the missing right side.
 */
#include "modules/host/FxModuleProcessorWrapper.h"

#include "modules/host/CppFxModuleProcessor.h"
#include "modules/host/ModuleRegistry.h"
#include "rack/Processor.h"
#include "rack/Wrapper.h"
#include "shell/core/ModuleCatalogue.h"

namespace Quorvex::FxRack
{

FxModuleProcessorWrapper::FxModuleProcessorWrapper (const juce::String& typeId, Processor* rackToUse,
                                                    FxModuleProcessor* ownerToUse, std::function<bool()> monoFunction)
    : rack (rackToUse),
      owner (ownerToUse),
      isMono (std::move (monoFunction))
{
    const auto accepted = typeId.startsWith (ModuleTypeId::prefix) && CppFx::isRegistryTypeId (typeId.toRawUTF8());

    FxModuleProcessor::ModuleHostCallbacks callbacks;
    callbacks.isMono = isMono;

    if (owner != nullptr)
    {
        // The callback captures a weak reference by value instead of this, so it depends on
        // neither the wrapper nor the owner staying alive; once the owner is gone it reports not
        // bypassed.
        const auto weakOwner = owner;
        callbacks.isBypassed = [weakOwner]
        {
            if (auto* o = weakOwner.get())
                if (auto* enabled = o->getEnabledParameter())
                    return enabled->getValue() <= 0.5f;

            return false;
        };
        callbacks.canSkipProcessing = [] { return false; };
    }

    if (accepted)
        node = std::make_unique<CppFxModuleProcessor> (typeId, rackToUse, nullptr, std::move (callbacks));
}

// Defined here because the header only forward-declares the node type, and unique_ptr needs the
// complete type to delete it.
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
        // The owner's offline or realtime mode is passed on first, so the node already has it
        // while it prepares.
        if (auto* o = owner.get())
            node->setNonRealtime (o->getAudioProcessor().isNonRealtime());

        node->prepareToPlay (sampleRate, maximumBlockSize);
    }

    // Sizing the scratch here spares processBlock an allocation, and sets the longest block for
    // which the stereo view can be built.
    if (scratch.getNumSamples() != maximumBlockSize || scratch.getNumChannels() != 1)
        scratch.setSize (1, maximumBlockSize);

    if (! scratch.hasBeenCleared())
        scratch.clear();
}

void FxModuleProcessorWrapper::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    // With neither a callback nor a living rack, the signal counts as mono.
    bool mono = true;

    if (isMono)
        mono = isMono();
    else if (auto* r = rack.get())
        mono = r->getWrapper().getMainBusNumInputChannels() == 1 && r->getWrapper().getMainBusNumOutputChannels() == 1;

    const auto numSamples = buffer.getNumSamples();

    if (buffer.getNumChannels() == 0)
        return;

    // The scratch is too short for such a block, so the node gets the buffer as it came, with its
    // own channel count.
    if (numSamples > scratch.getNumSamples())
    {
        if (node != nullptr)
            node->processBlock (buffer, midi);

        return;
    }

    // The node works in place and may have written to the scratch during the last mono block, so
    // the part used now is silenced again.
    if (buffer.getNumChannels() == 1 || mono)
    {
        if (! scratch.hasBeenCleared())
            juce::FloatVectorOperations::clear (scratch.getWritePointer (0), numSamples);

        scratch.getWritePointer (0); // marks it not clear, so the next block clears it again
    }

    // A stereo buffer flagged as mono lends only channel 0 to the view; its channel 1 is left as
    // it came.
    double* channels[2] = { buffer.getWritePointer (0),
                            buffer.getNumChannels() >= 2 && ! mono ? buffer.getWritePointer (1)
                                                                   : scratch.getWritePointer (0) };
    juce::AudioBuffer<double> view (channels, 2, numSamples);

    if (node != nullptr)
        node->processBlock (view, midi);
}

} // namespace Quorvex::FxRack
