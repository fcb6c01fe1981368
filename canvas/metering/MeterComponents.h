#pragma once

#include "canvas/core/FontInfo.h"
#include "canvas/metering/PlotComponentBase.h"
#include "metering/MeterDisplay.h"

namespace KT
{
class GainReductionParameter;
}

namespace Quorvex::TheOrlith
{

/**
    What the level meter and the gain-reduction meter share: a meter hub of their own that
    they feed with every block of their source (mixed down to mono or up to stereo as the
    node says), and the display that listens to it.

    newBlock runs on the audio thread: it tries the block lock and the hub's lock once each
    and drops the block when either is busy; it never allocates (the copy is sized when
    the source is prepared or bound, and a longer block is metered up to that size).

    Where each item lives:
      - MeterComponents.cpp:     this shared base and its display;
      - LevelMeter.cpp:          MeterComponent, the level meter;
      - GainReductionMeter.cpp:  GainReductionMeterComponent and its source menu;
      - MeterValueBox.cpp:       MeterValueBoxDisplayComponent, the numeric read-out;
      - MeterItemProperties.h:   the property names and helpers these files share.
*/
class MeterComponentBase : public PlotComponentBase
{
public:
    /** A display that turns vertical when it is at most as wide as high; it carries the
        item's tooltip, so the tool-tip bar can say what the meter shows. */
    class AutoDisplay : public KT::Meters::Display, public juce::SettableTooltipClient
    {
    public:
        using Display::Display;
        void resized() override;
    };

    MeterComponentBase (CanvasBuilder& builder, juce::ValueTree node);
    ~MeterComponentBase() override;

    virtual double getDefaultRampTime() const { return 0.4; }
    /** How many channels the meter shows: 1 for "Mono only", 2 for "Stereo only", the
        source's channels for "Auto". */
    virtual int getNumMeterChannels();

    void newBlock (TheVelmoraPlotSource& source, const juce::AudioBuffer<double>& block) override;
    void prepare (TheVelmoraPlotSource& source, int blockSize, double sampleRate) override;
    void updateSourceChannels (const juce::Identifier& key) override;
    void update (const juce::Identifier& property) override;
    std::vector<foleys::SettableProperty> getSettableProperties() const override;
    juce::Component* getWrappedComponent() override { return &display; }
    bool supportsFilmstrips() const override { return true; }
    void fontInfoChanged (FontInfo& info) override;
    void updateFilmstrip() override;

    /** The toolbox's new meter: an item group of the meter (of the given node type) with a
        numeric read-out below it. */
    std::function<juce::ValueTree()> createTemplateNodeLambda (const juce::String& type) const override;

    /** Reads "MeterChannelConfig", "MonoUpmixMode" and "StereoDownmixMode" again. */
    void readChannelSettings();

    KT::Meters::Processor& getMeterProcessor() noexcept { return processor; }
    AutoDisplay& getDisplay() noexcept { return display; }

protected:
    FontInfo fontInfo { *this };
    KT::Meters::Processor processor;
    AutoDisplay display { processor, KT::Meters::Display::Horizontal, KT::Meters::Display::Magnitude };
    std::atomic<int> channelConfig { 0 }, monoUpmixMode { 0 }, stereoDownmixMode { 0 };

private:
    void sizeCopy (int numSamples);

    juce::AudioBuffer<double> copy { 2, 0 };
    std::atomic<int> copyCapacity { 0 };
    juce::SpinLock blockLock;
    AssetSet::Ptr assets;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MeterComponentBase)
};

//==============================================================================
/** The "Meter" item: a level meter bound to a plot source. */
class MeterComponent : public MeterComponentBase
{
public:
    MeterComponent (CanvasBuilder& builder, juce::ValueTree node);
    ~MeterComponent() override;

    std::vector<foleys::SettableProperty> getSettableProperties() const override;
    void update (const juce::Identifier& property) override;

    /** Fills in the channel settings of a node written by an older version. */
    static void migrateOldNode (juce::ValueTree node);
    /** The five colours of the meter, with the kit's colour table. */
    void registerMeterColours();
};

//==============================================================================
/** The "GainReductionMeter" item: a one-channel meter of a gain-reduction source, resting
    at 0 dB and growing from the 0 dB end. */
class GainReductionMeterComponent : public MeterComponentBase
{
public:
    GainReductionMeterComponent (CanvasBuilder& builder, juce::ValueTree node);
    ~GainReductionMeterComponent() override;

    int getNumMeterChannels() override { return 1; }
    std::vector<foleys::SettableProperty> getSettableProperties() const override;
    void update (const juce::Identifier& property) override;

    /** Clears the primary mark of the module the Input names (before Input changes). */
    void sourceAboutToChange (const juce::Identifier& key) override;
    /** Meters one channel, and marks the module the Input names as primary when the node
        says so. */
    void updateSourceChannels (const juce::Identifier& key) override;

    /** Fills a chooser with the gain-reduction sources of the canvas: the aggregate
        first, then the modules in rack order, then by name. Each item's id n stores the
        registry name under "ID_n". */
    static void fillSourceMenu (CanvasState& state, const juce::StringArray& excluded, juce::ComboBox& combo);

    /** Makes the meter of this node the only primary one: every other node marked primary
        is unmarked (one undoable step each). */
    static void makeOnlyPrimary (CanvasBuilder& builder);

private:
    /** The gain-reduction read-out of the module the Input names, or null. */
    KT::GainReductionParameter* getModuleReadout() const;
};

//==============================================================================
/** The "MeterValueBoxDisplay" item: a numeric read-out of the meter of its item group. */
class MeterValueBoxDisplayComponent : public GuiItem, public KT::Meters::Display::Listener
{
public:
    MeterValueBoxDisplayComponent (CanvasBuilder& builder, juce::ValueTree node);
    ~MeterValueBoxDisplayComponent() override;

    juce::Component* getWrappedComponent() override { return readOut.get(); }
    std::vector<foleys::SettableProperty> getSettableProperties() const override;
    void update (const juce::Identifier& property) override;
    bool belongsToSameGroup (const foleys::GuiItem& other) const override;
    void assetsUpdated() override;
    bool canConnectTo (juce::Component* other) const override;
    void fontInfoChanged (FontInfo& info) override;
    void connectTo (GuiItem& other) override;
    void disconnectFrom (GuiItem& other) override;
    void displaySettingsChanged (KT::Meters::Display&) override { followMeter(); }
    void resized() override;

    KT::Meters::ValueBoxDisplay* getReadOut() const noexcept { return readOut.get(); }
    MeterComponentBase* getFollowedMeter() const noexcept { return meter.get(); }

    /** The read-out the item shows: it carries the item's tooltip. */
    class ReadOut : public KT::Meters::ValueBoxDisplay, public juce::SettableTooltipClient
    {
    public:
        using ValueBoxDisplay::ValueBoxDisplay;
    };

private:
    void followMeter();
    void applyFont();
    void applyTextSettings();

    juce::WeakReference<MeterComponentBase> meter;
    AssetPtr background;
    FontInfo fontInfo { *this, Ids::TextStyle::font, Ids::TextStyle::fontSize, {}, {} };
    std::unique_ptr<ReadOut> readOut;
};

} // namespace Quorvex::TheOrlith
