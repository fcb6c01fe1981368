/*
 * Carries gain values from modules to plot sources in the canvas, for a whole module and for the
 * bands of a multiband one. A registrar holds a non-owning pointer to a source, under a spin lock,
 * and is told when the source is deleted; a holder publishes the source in the registry under a
 * key and pushes one-sample blocks into it. For bands, createFor attaches a sink per band to the
 * node's read-out, and the sink passes gains to the band's hub and holder. While nobody listens, a
 * sink skips repeated values until a listener arrives.
 */
#include "macros/GainReductionPlotSource.h"
#include "macros/RackNodeHelpers.h"

#include "module-host/CppFxModuleProcessor.h"
#include "module-host/FxModuleProcessor.h"

namespace Quorvex::TheOrlith
{

// Withdraws the deletion checker, or the source would later call back into a destroyed registrar.
DspSourceRegistrar::~DspSourceRegistrar() { setSource (nullptr); }

void DspSourceRegistrar::setSource (DspSource* newSource)
{
    const juce::SpinLock::ScopedLockType sl (sourceLock);

    if (source != nullptr)
        source->removeDeletionChecker (this);

    source = newSource;

    if (source != nullptr)
    {
        source->setName (getSourceName());
        source->addDeletionChecker (this);
    }
}

void DspSourceRegistrar::dspSourceDeleted (DspSource* deleted)
{
    const juce::SpinLock::ScopedLockType sl (sourceLock);

    if (deleted == source)
        source = nullptr;
}

void DspSourceRegistrar::updateSource()
{
    const juce::SpinLock::ScopedLockType sl (sourceLock);

    if (source != nullptr)
        source->setName (getSourceName());
}

void DspSourceRegistrar::unregisterSource (PlotSourceRegistry& registry, const juce::String& key)
{
    registry.removePlotSource (key);
}

void DspSourceRegistrar::setSourceName (const juce::String& newName) { name.set (newName); }
juce::String DspSourceRegistrar::getSourceName() const { return name.get(); }

} // namespace Quorvex::TheOrlith

namespace Quorvex::FxRack
{

namespace
{
    /** The row's position in its rack and the module's position in its row; INT_MAX when unknown. */
    std::pair<int, int> sortKeysOf (FxModuleProcessor& module)
    {
        int rowKey = INT_MAX, slotKey = INT_MAX;

        if (auto* row = module.getRow())
        {
            if (auto* rack = row->getParentRow(); rack != nullptr && rack != row)
                if (const auto index = indexOfNodeProcessor (*rack, &row->getRowProcessor()); index >= 0)
                    rowKey = index;

            if (const auto index = indexOfNodeProcessor (*row, &module.getAudioProcessor()); index >= 0)
                slotKey = index;
        }

        return { rowKey, slotKey };
    }
}

//==============================================================================
GainReductionSourceHolder::GainReductionSourceHolder (CanvasStateInterface* state, FxModuleProcessor* moduleToUse)
    : canvasState (state),
      holderModule (moduleToUse)
{
}

GainReductionSourceHolder::~GainReductionSourceHolder()
{
    // The canvas state may have gone first; its weak reference is then null and there is nothing
    // to withdraw from.
    if (auto* state = canvasState.get())
        unregisterSource (*state, key);

    setSource (nullptr);
    key = {};
}

void GainReductionSourceHolder::registerSource (const juce::String& newKey)
{
    auto* state = canvasState.get();

    if (state == nullptr)
        return;

    // An empty key only withdraws: no source is made, the old key is removed below and key ends up
    // empty.
    if (newKey.isNotEmpty())
    {
        auto source = std::make_shared<GainReductionPlotSource> (holderModule);
        // Set before the source is published, so a listener added from inside addPlotSource is
        // already noticed. Afterwards the holder has only a raw pointer, which dspSourceDeleted
        // clears when the source goes; a refused source is not kept at all, hence the null.
        source->onListenerAdded = onSourceListenerAdded;
        setSource (state->addPlotSource (newKey, source) ? source.get() : nullptr);
    }

    // Registering the same key again must not remove the source just added under it.
    if (key.isNotEmpty() && key != newKey)
        unregisterSource (*state, key);

    key = newKey;
    updateSource();
}

bool GainReductionSourceHolder::pushGain (double gain) noexcept
{
    // The audio thread must not wait for a thread that swaps or renames the source. Since it then
    // cannot tell whether anybody listens, it answers true, and the sink offers even an unchanged
    // gain again the next time.
    const juce::SpinLock::ScopedTryLockType tryLock (sourceLock);

    if (! tryLock.isLocked())
        return true;

    // Nobody listening (no canvas item bound to it): no block to make.
    if (source == nullptr || ! source->hasListeners())
        return false;

    // Wraps the argument itself as a block of one channel and one sample, so nothing is allocated.
    double* channels[] { &gain };
    const juce::AudioBuffer<double> block (channels, 1, 1);
    source->pushBlock (block);
    return true;
}

void GainReductionSourceHolder::setOnSourceListenerAdded (std::function<void()> callback)
{
    onSourceListenerAdded = std::move (callback);

    if (auto* plot = getPlotSource())
        plot->onListenerAdded = onSourceListenerAdded;
}

//==============================================================================
/** Hands one band's gain from the node's read-out to the band's hub and source. */
struct MultibandGrMeterProcessor::BandSink final : GainReductionSink
{
    // The band's hub and source holder live as long as the processor, and a sink is
    // detached before they go: found once here rather than looked up every block.
    BandSink (MultibandGrMeterProcessor& o, int b)
        : owner (o),
          band (b),
          meter (o.getBandMeter (b)),
          holder (o.getBandHolder (b))
    {
        // A listener coming to the hub or the source raises the flag, so that the value
        // held back while nobody listened reaches it with the next block. The flag is
        // shared: a source may outlive the sink.
        const auto flag = listenerAdded;

        if (meter != nullptr)
            meter->onListenerAdded = [flag] { flag->store (true); };

        if (holder != nullptr)
            holder->setOnSourceListenerAdded ([flag] { flag->store (true); });
    }

    void gainReductionArrived (float gain) noexcept override
    {
        if (meter == nullptr)
            return;

        // Cleared before the hub and the source are asked whether anybody listens: a
        // listener added after that question raises it again.
        const auto listenerCame = listenerAdded->load (std::memory_order_relaxed) && listenerAdded->exchange (false);

        // With nobody listening, gains of 0.5, 0.5, 0.5 deliver the first and skip the others,
        // because a repeat tells nothing new. Once a listener raises the flag, the next 0.5 goes
        // through. While somebody listens, a gain is handed on whether it changed or not.
        if (unheard && gain == lastGain && ! listenerCame)
            return;

        unheard = ! owner.deliverBandGain (band, *meter, holder, gain);
        lastGain = gain;
    }

    MultibandGrMeterProcessor& owner;
    const int band;
    KT::Meters::Processor* const meter;
    GainReductionSourceHolder* const holder;

    // Audio thread: the last gain handed on, and whether nobody could hear it.
    float lastGain = 1.0f;
    bool unheard = false;

    const std::shared_ptr<std::atomic<bool>> listenerAdded = std::make_shared<std::atomic<bool>> (false);
};

std::unique_ptr<MultibandGrMeterProcessor> MultibandGrMeterProcessor::createFor (CppFxModuleProcessor& node,
                                                                                 CanvasStateInterface* state)
{
    const auto& info = node.getModuleInfo();
    auto& readout = node.getOutputReadout();
    juce::Array<Band> bandList;

    // The module's description and the read-out may disagree on the count, so only indices valid
    // in both are visited; an output with a negative band key is left out.
    if (info.hasOutputParameters != 0)
        for (int i = 0; i < juce::jmin ((int) info.numOutputParameters, readout.getNumOutputs()); ++i)
            if (const auto key = readout.getBandKey (i); key >= 0)
                bandList.add ({ key, juce::String (info.outputParameters[i].paramId) });

    if (bandList.isEmpty())
        return nullptr;

    auto processor = std::make_unique<MultibandGrMeterProcessor> (node, state, bandList);
    processor->node = &node;

    for (const auto& band : bandList)
    {
        // Sinks look up their hub and holder when built, so the processor comes first. Each is
        // owned through a pointer, so its address stays put when the vector grows, as the read-out
        // it is attached to needs.
        processor->sinks.push_back (std::make_unique<BandSink> (*processor, band.number));
        readout.getBands().attachDisplay (band.number, processor->sinks.back().get());
    }

    node.addListener (processor.get());
    return processor;
}

//==============================================================================
MultibandGrMeterProcessor::MultibandGrMeterProcessor (FxModuleProcessor& moduleToUse, CanvasStateInterface* state,
                                                      const juce::Array<Band>& bandList)
    : module (moduleToUse),
      moduleRef (&moduleToUse),
      canvasState (state)
{
    // 1.0 is unity gain, meaning no reduction, until the first value arrives.
    for (auto& v : bandValues)
        v.store (1.0f);

    for (const auto& band : bandList)
    {
        bands[band.number] = band;

        auto* meter = bandMeters.add (new KT::Meters::Processor());
        meter->setNumChannels (1);
        metersByBand[band.number] = meter;

        if (state != nullptr)
            bandHolders[band.number] = std::make_unique<GainReductionSourceHolder> (state, &module);
    }

    updateBandSources (module.getUuid());
}

MultibandGrMeterProcessor::~MultibandGrMeterProcessor()
{
    // A node that went first took its read-out and listeners along.
    if (node != nullptr && moduleRef.get() != nullptr)
    {
        // Waits for a block still delivering to the sinks.
        for (const auto& sink : sinks)
            node->getOutputReadout().getBands().attachDisplay (sink->band, nullptr);

        node->removeListener (this);
    }

    cancelPendingUpdate();
    // A null uuid gives empty keys, which withdraw the sources; this needs the holders, so they
    // are cleared afterwards.
    updateBandSources (juce::Uuid::null());
    masterReference.clear();
    bandHolders.clear();
    clearBands();
    bands.clear();
}

void MultibandGrMeterProcessor::clearBands()
{
    // The map points into bandMeters, so it is emptied before the hubs are deleted.
    metersByBand.clear();
    bandMeters.clear();
}

juce::String MultibandGrMeterProcessor::makeBandLabel (const juce::String& id)
{
    const juce::String prefix ("gainReduction_");

    // "gainReduction_band2" leaves "band2" and becomes "Band 2". A bare "gainReduction_band" has
    // nothing after its four letters, falls through to the next test and becomes "band";
    // "gainReduction_low" becomes "low".
    if (id.startsWith ("gainReduction_band"))
    {
        const auto rest = id.fromFirstOccurrenceOf (prefix, false, false);

        if (rest.length() > 4)
            return "Band " + rest.substring (4);
    }

    if (id.startsWith (prefix))
        return id.fromFirstOccurrenceOf (prefix, false, false);

    return id;
}

void MultibandGrMeterProcessor::updateBandSources (const juce::Uuid& uuid)
{
    for (auto& [band, holder] : bandHolders)
        if (holder != nullptr)
            holder->registerSource (uuid.isNull() ? juce::String()
                                                  : uuid.toString() + "_multibandgr_" + juce::String (band));

    // Called directly rather than triggered, so that newly registered sources have their labels
    // and sort keys at once.
    handleAsyncUpdate();
}

void MultibandGrMeterProcessor::handleAsyncUpdate()
{
    // The module may be gone by the time a triggered pass runs, and module is a plain reference.
    if (moduleRef.get() == nullptr)
        return;

    const auto [rowKey, slotKey] = sortKeysOf (module);
    const juce::String indent = juce::String::repeatedString (juce::String::charToString (0x00a0), 4);

    for (auto& [band, holder] : bandHolders)
    {
        if (holder == nullptr)
            continue;

        holder->setSourceName (indent + makeBandLabel (bands[band].outputParameterId));
        holder->updateSource();

        if (auto* plot = holder->getPlotSource())
        {
            plot->rowKey = rowKey;
            plot->slotKey = slotKey;
            plot->bandKey = band + 1;
        }
    }
}

void MultibandGrMeterProcessor::setBandGain (int band, double gain) noexcept
{
    // Uses find rather than operator[], which would insert an entry for an unknown band and
    // allocate.
    const auto meter = metersByBand.find (band);

    if (meter == metersByBand.end())
        return;

    const auto holder = bandHolders.find (band);
    deliverBandGain (band, *meter->second, holder != bandHolders.end() ? holder->second.get() : nullptr, gain);
}

bool MultibandGrMeterProcessor::deliverBandGain (int band, KT::Meters::Processor& meter,
                                                 GainReductionSourceHolder* holder, double gain) noexcept
{
    const auto g = juce::jlimit (0.0, 1.0, gain);

    // Bands outside 0 to 63 have no stored value, yet still reach the hub and the source;
    // getBandValue reports 1.0 for them.
    if (band >= 0 && band < 64)
        bandValues[band].store ((float) g);

    const auto meterHeard = meter.hasListeners();

    if (meterHeard)
    {
        auto sample = g;
        double* channels[] { &sample };
        const juce::AudioBuffer<double> block (channels, 1, 1);
        meter.tryCallListeners (block);
    }

    // Evaluated on its own line because a short-circuiting || would skip the source whenever the
    // hub is heard.
    const auto sourceHeard = holder != nullptr && holder->pushGain (g);
    return meterHeard || sourceHeard;
}

float MultibandGrMeterProcessor::getBandValue (int band) const noexcept
{
    return band >= 0 && band < 64 ? bandValues[band].load() : 1.0f;
}

KT::Meters::Processor* MultibandGrMeterProcessor::getBandMeter (int band) const
{
    const auto found = metersByBand.find (band);
    return found != metersByBand.end() ? found->second : nullptr;
}

GainReductionSourceHolder* MultibandGrMeterProcessor::getBandHolder (int band) const
{
    const auto found = bandHolders.find (band);
    return found != bandHolders.end() ? found->second.get() : nullptr;
}

} // namespace Quorvex::FxRack
