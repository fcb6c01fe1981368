#pragma once

#include "core/SpinLockedString.h"
#include "macros/CanvasStateInterface.h"
#include "metering/MeterProcessor.h"
#include "metering/TheVelmoraPlotSource.h"
#include "module-host/FxModuleProcessor.h"
#include "module-host/OutputParameterReadout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <climits>
#include <map>
#include <memory>
#include <vector>

namespace Quorvex::TheOrlith
{

/** Ties one DSP object to one registered plot source: keeps a pointer to the source,
    hears when the source is deleted, and gives the source its name. */
class DspSourceRegistrar : public DspSource::DeletionChecker
{
public:
    DspSourceRegistrar() = default;
    ~DspSourceRegistrar() override;

    /** Attaches to a source (or to none), leaving the previous one. */
    void setSource (DspSource* newSource);

    void dspSourceDeleted (DspSource* deleted) override;

    /** Called after every (re)registration: gives the name to the source. */
    virtual void updateSource();

    /** Removes (and, when owned, deletes) whatever is registered under the key. */
    static void unregisterSource (PlotSourceRegistry& registry, const juce::String& key);

    void setSourceName (const juce::String& newName);
    juce::String getSourceName() const;

    DspSource* getSource() const noexcept { return source; }

protected:
    DspSource* source = nullptr;
    juce::SpinLock sourceLock;

private:
    SpinLockedString name;

    JUCE_DECLARE_NON_COPYABLE (DspSourceRegistrar)
};

} // namespace Quorvex::TheOrlith

namespace Quorvex::FxRack
{

class FxModuleProcessor;
class CppFxModuleProcessor;

//==============================================================================
/** The canvas plot source of one gain-reduction signal. It receives the linear gain g
    (1 = no reduction) as one-sample blocks. The canvas lists such sources ordered by
    (rowKey, slotKey, bandKey). */
class GainReductionPlotSource : public TheOrlith::TheVelmoraPlotSource
{
public:
    explicit GainReductionPlotSource (FxModuleProcessor* moduleToUse) : module (moduleToUse) {}

    FxModuleProcessor* const module;
    int rowKey = INT_MAX, slotKey = INT_MAX, bandKey = 0;
};

//==============================================================================
/** Creates a GainReductionPlotSource in the canvas registry under a key, re-keys it, and
    removes it again. */
class GainReductionSourceHolder : public TheOrlith::DspSourceRegistrar
{
public:
    GainReductionSourceHolder (CanvasStateInterface* canvasState, FxModuleProcessor* module);
    ~GainReductionSourceHolder() override;

    /** Registers a new source under the key (nothing when the key is taken), removes the
        source of the previous key, and updates the source. An empty key only removes. */
    void registerSource (const juce::String& newKey);

    /** Pushes one sample to the source after a single try of the lock. Audio thread.
        Returns false only when the sample could have reached nobody (no source, or a
        source without listeners); a busy lock counts as somebody. */
    bool pushGain (double gain) noexcept;

    /** Message thread: becomes the onListenerAdded of the present source and of every
        source registered from now on. */
    void setOnSourceListenerAdded (std::function<void()> callback);

    GainReductionPlotSource* getPlotSource() const noexcept { return dynamic_cast<GainReductionPlotSource*> (source); }
    const juce::String& getKey() const noexcept { return key; }

protected:
    juce::WeakReference<CanvasStateInterface> canvasState;
    FxModuleProcessor* const holderModule;
    juce::String key;
    std::function<void()> onSourceListenerAdded;
};

//==============================================================================
/** Gives each band of a multiband module its own meter hub and gain-reduction source.

    Made for a module node in a rack whose module reports band gain reductions: it hears
    the node's band values on the audio thread and re-keys its sources when the node's
    uuid changes. The node's row makes it and keeps it (the node itself cannot: this class
    lives above the node's layer), so a node outside a rack's rows has none; such nodes
    (the gain modules, a sidechain's delay) have no band outputs. A band's value that repeats while nobody listens to its hub or its
    source is not handed on again (it is already there); a listener added to either
    makes the next value go through.
*/
class MultibandGrMeterProcessor : public juce::AsyncUpdater, private FxModuleProcessor::Listener
{
public:
    /** One for the node when its module has band outputs (every output but the main
        gain reduction), else null. Message thread. */
    static std::unique_ptr<MultibandGrMeterProcessor> createFor (CppFxModuleProcessor& node,
                                                                 CanvasStateInterface* canvasState);

    struct Band
    {
        int number = 0;
        juce::String outputParameterId;
    };

    MultibandGrMeterProcessor (FxModuleProcessor& module, CanvasStateInterface* canvasState,
                               const juce::Array<Band>& bands);
    ~MultibandGrMeterProcessor() override;

    /** Registers every band's source under the uuid's keys; the null uuid removes them. */
    void updateBandSources (const juce::Uuid& uuid);

    /** The naming pass: names and sort keys of the band sources. */
    void handleAsyncUpdate() override;

    /** Feeds a band's meter hub and source with the gain (clamped to [0, 1]). Audio thread. */
    void setBandGain (int band, double gain) noexcept;

    void clearBands();

    /** The label of a band's output-parameter id ("gainReduction_bandA" gives "Band A"). */
    static juce::String makeBandLabel (const juce::String& outputParameterId);

    /** The module node, or null once it is gone. */
    FxModuleProcessor* getModule() const noexcept { return moduleRef.get(); }
    float getBandValue (int band) const noexcept;
    KT::Meters::Processor* getBandMeter (int band) const;
    GainReductionSourceHolder* getBandHolder (int band) const;

private:
    struct BandSink;

    /** setBandGain for a band whose hub and source holder (or null) are known. Returns
        false only when neither the hub nor the source had anybody to hear it. */
    bool deliverBandGain (int band, KT::Meters::Processor& meter, GainReductionSourceHolder* holder,
                          double gain) noexcept;

    void onUuidChanged (FxModuleProcessor&, const juce::Uuid&, const juce::Uuid& newId) override
    {
        updateBandSources (newId);
    }
    /** A node inserted into or removed from the row moves the module: its band sources
        take their new slot in their names' keys at once, as the module's own source does,
        so that the canvas lists every source in the rack's order (keys left as they were
        would sort a moved module's bands among the wrong slots). */
    void positionChanged (FxModuleProcessor&) override { handleAsyncUpdate(); }

    FxModuleProcessor& module;
    juce::WeakReference<FxModuleProcessor> moduleRef;
    CppFxModuleProcessor* node = nullptr;
    std::vector<std::unique_ptr<BandSink>> sinks;
    juce::WeakReference<CanvasStateInterface> canvasState;
    std::map<int, Band> bands;
    juce::OwnedArray<KT::Meters::Processor> bandMeters;
    std::map<int, KT::Meters::Processor*> metersByBand;
    std::map<int, std::unique_ptr<GainReductionSourceHolder>> bandHolders;
    std::atomic<float> bandValues[64];

    JUCE_DECLARE_WEAK_REFERENCEABLE (MultibandGrMeterProcessor)
    JUCE_DECLARE_NON_COPYABLE (MultibandGrMeterProcessor)
};

} // namespace Quorvex::FxRack
