#include "metering/PlotSourceRegistry.h"
#include "module-host/FxModuleProcessor.h"

#include "module-host/sidechain/SidechainInput.h"
#include "module-host/sidechain/SidechainStateIds.h"

namespace Quorvex::FxRack
{

//==============================================================================
void FxModuleProcessor::createSend()
{
    releaseSendPlotSource();

    ownedSend = std::make_unique<extdsp_Send>();
    send = ownedSend.get();

    // Tells the node the send's id at once, which registers the send's plot source.
    send->addListener (this);
    updateSendMute();
}

void FxModuleProcessor::createSidechainInput (int leftChannel, int rightChannel)
{
    sidechainInput = std::make_unique<SidechainInput> (*this, std::make_pair (leftChannel, rightChannel));
    sidechain = sidechainInput.get();
}

void FxModuleProcessor::updateSendMute() noexcept
{
    if (send == nullptr)
        return;

    // A row that no longer plays (switched off, or draining at zero mix) mutes its sends
    // while it still renders them: their receivers fade out on a bus that is kept up to
    // date, not on the last block the row left in it when it came to rest.
    auto* r = getRow();
    const auto rowDisabled = r != nullptr && (! r->isEnabled() || r->isInputMuted());
    send->muted.exchange (rowBypassed.load() || rowDisabled || fullyBypassed.load());
}

//==============================================================================
namespace
{
    TheOrlith::PlotSourceRegistry* registryOf (const FxModuleProcessor::ModuleHostCallbacks& callbacks, NodeRack* rack)
    {
        if (callbacks.getCanvasState)
            return callbacks.getCanvasState();

        return rack != nullptr ? rack->getPlotSourceRegistry() : nullptr;
    }
}

void FxModuleProcessor::registerSendPlotSource (const juce::Uuid& sendId)
{
    // The send's plot source lives in the canvas state's object registry, under the
    // send id's text; without a registry the send feeds no plot source.
    if (send == nullptr || sendId.isNull())
        return;

    auto* registry = registryOf (hostCallbacks, rack);

    if (registry == nullptr)
        return;

    // A key that is taken already (another send that carries the same id) stays with the
    // source registered there: this send then feeds none.
    const auto key = sendId.toString();

    if (registry->findPlotSource (key) != nullptr)
        return;

    auto source = std::make_shared<SendPlotSource>();

    if (! registry->addPlotSource (key, source))
        return;

    sendPlotSourceKey = key;
    send->attachPlotSource (source.get());
    source->numChannels = outputMeter.getNumChannels();
}

void FxModuleProcessor::unregisterSendPlotSource (const juce::Uuid& sendId)
{
    const auto key = sendId.toString();

    if (send != nullptr)
        send->attachPlotSource (nullptr);

    // Only a key this node registered itself is withdrawn: one another send registered
    // under the same id keeps its source.
    if (key.isEmpty() || key != sendPlotSourceKey)
        return;

    sendPlotSourceKey = {};

    if (auto* registry = registryOf (hostCallbacks, rack))
        registry->removePlotSource (key);
}

void FxModuleProcessor::releaseSendPlotSource()
{
    if (send != nullptr)
        unregisterSendPlotSource (send->getUuid());
}

//==============================================================================
juce::ValueTree FxModuleProcessor::addRoutingState (juce::ValueTree state) const
{
    if (sidechainInput != nullptr)
    {
        // A selection waiting for its source is saved as what it waits for.
        juce::ValueTree selection (SidechainStateIds::type);
        selection.setProperty (SidechainStateIds::currentSidechainInputId,
                               sidechainInput->getRequestedSourceId().toString(), nullptr);
        state.appendChild (selection, nullptr);
    }

    if (send != nullptr)
    {
        juce::MemoryBlock bytes;
        send->getStateInformation (bytes);

        juce::ValueTree sendState (SendStateIds::type);
        sendState.setProperty (SendStateIds::data, bytes, nullptr);
        state.appendChild (sendState, nullptr);
    }

    return state;
}

void FxModuleProcessor::restoreRoutingState (const juce::ValueTree& state)
{
    if (! state.isValid())
        return;

    loadingState = true;

    if (const auto selection = state.getChildWithName (SidechainStateIds::type); selection.isValid())
    {
        storedSidechainState = selection.createCopy();

        if (sidechainInput != nullptr)
            sidechainInput->restoreSelectedSource (storedSidechainState);
    }

    if (const auto sendState = state.getChildWithName (SendStateIds::type); sendState.isValid() && send != nullptr)
        if (const auto* bytes = sendState.getProperty (SendStateIds::data).getBinaryData())
            send->setStateInformation (bytes->getData(), (int) bytes->getSize());

    loadingState = false;
}

void FxModuleProcessor::rememberSidechainSelection (const juce::Uuid& id)
{
    if (storedSidechainState.isValid())
        storedSidechainState.setProperty (SidechainStateIds::currentSidechainInputId, id.toString(), nullptr);
}

} // namespace Quorvex::FxRack
