#pragma once

#include "macros/GainReductionParameterManager.h"
#include "macros/ParameterManager.h"
#include "macros/RackContext.h"
#include "metering/MeterProcessor.h"
#include "metering/PlotSourceRegistry.h"
#include "platform/AudioWorkgroup.h"
#include "platform/SharedTimer.h"
#include "presets/Presets.h"
#include "rack/HeldPlayHead.h"
#include "rack/ProcessorRow.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace Quorvex::FxRack
{

class InOutGainManager;
class GainReductionParameterManager;
class MappableNonModuleParameterBase;
class OversamplingManager;

/** Removes, at any depth below the tree, every child the predicate selects; the search
    walks each child list from the last child to the first and does not descend into a
    child it removed. */
void removeChildrenMatching (juce::ValueTree& tree, const std::function<bool (juce::ValueTree)>& predicate);

/** The rows of a rack in serial stages: in node order, a row whose connection flow is 1
    joins the current group when there is one; 0, or 1 with no current group, starts a
    new group; any other value joins no group. */
juce::Array<juce::Array<ProcessorRow*>> groupRowsBySerialStage (const juce::Array<ProcessorRow*>& rows);

/** The rack: a row whose nodes are rows, with the host-facing gain modules around them
    and the rack-wide managers (presets, parameters, macros, gain reduction).

    Rows form consecutive groups, each a row with connection flow 0 followed by the rows
    with flow 1: every row of a group takes the sum of the previous group's outputs (the
    rack input for the first group), and the last group is summed into the rack output.
    Rows of a group are delay-aligned to the group's longest row; the rack's latency is
    the sum, over the groups, of each group's first row.
*/
class Processor : public ProcessorRow, public RackContext, public NubPresetMenu::Presets::Listener
{
public:
    explicit Processor (Wrapper& wrapper);
    ~Processor() override;

    //==============================================================================
    /** Hears rows come and go and the rack's state being restored (NodeRack::Listener). */
    using Listener = NodeRack::Listener;

    void addRackListener (Listener* listener) override { rackListeners.add (listener); }
    void removeRackListener (Listener* listener) override { rackListeners.remove (listener); }

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    using ProcessorRow::processBlock;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    /** The next part of a host block longer than the rack was prepared for, which the
        wrapper renders in parts: as processBlock, but the transport moves on from the part
        before instead of taking the host's position, which is that of the block's start. */
    void processNextPartOfBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi);

    /** Has the first block after the last preparation play the processed sound at once, as
        an offline render's first block does, instead of the delayed input while the modules
        run their first moments: for a host that has set everything before it starts the
        plug-in in real time, where that input can be far louder than the settings' sound.
        The next preparation forgets it. Between a preparation and the first block after
        it, not on the audio thread. */
    void startProcessedAtFirstBlock() noexcept { processedStart.store (true, std::memory_order_relaxed); }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processorLayoutsChanged() override;

    /** The rack state ("rackProcessorSaveTree") as bytes: what the rack's presets hold. */
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Fills the given tree with the rack state. */
    void getStateInformation (juce::ValueTree tree) override;

    /** Rebuilds the rack from a rack state tree. Off the message thread the call is posted
        there and returns at once. */
    void setStateInformation (juce::ValueTree state) override;

    /** A fresh "rackProcessorSaveTree" filled with the rack state. */
    juce::ValueTree getStateInformation() override;

    //==============================================================================
    /** Rows: the rack makes a row for any type id. */
    std::unique_ptr<juce::AudioProcessor> createFxNode (const juce::String& typeId) override;
    bool isEnabled() const override;
    bool isRackProcessor() const override { return true; }

    /** One more than every node id in use anywhere in the rack or handed out before. */
    NodeID getNextNodeId() override;

    /** Makes a new empty row, inserts it at the index (last when the index is the row
        count) as a node whose type id is a fresh random UUID in 32 hex digits, tells the
        rack listeners and returns it. Message thread.

        The row itself is returned rather than its graph node: every caller works on the
        row, and getRowNode gives the node. */
    ProcessorRow* addRow (int index);

    /** Removes every row with its mappings, then updates latency and tail once. */
    void removeAllRows();

    int getNumRows() const noexcept { return getNumNodes(); }
    ProcessorRow* getRow (int index) const noexcept { return dynamic_cast<ProcessorRow*> (getNodeProcessor (index)); }
    juce::Array<ProcessorRow*> getRows() const;

    /** Aligns the rows of every parallel group and reports the rack's latency. */
    void updateLatency (bool notify) override;

    /** Takes the rows' tail and tells the plug-in when it changed. */
    bool updateTailLength (bool notify) override;

    /** Brings the tails of rows switched on or off since their last update up to date,
        and the rack's with them. Message thread (the rack's timer calls it). */
    void updateTailsOfSwitchedRows();

    /** How many blocks the rack has been asked to process (any thread may read it). */
    juce::uint64 getProcessedBlockCount() const noexcept { return processedBlocks.load (std::memory_order_relaxed); }

    /** The rack-wide oversampling parameter, or null while the rack has none. */
    MappableNonModuleParameterBase* getRackOversamplingParameter() const noexcept override;

    /** The gain-reduction parameter manager, or null. */
    GainReductionParameterManager* getGainReductionParameterManagerIfAny() noexcept override
    {
        return gainReductionManager.get();
    }

    //==============================================================================
    // What the module nodes and the macros see of the rack (NodeRack, RackContext)

    juce::Array<NodeRow*> getNodeRows() const override;
    juce::Array<juce::Array<NodeRow*>> getNodeRowsBySerialStage() const override;
    bool pluginRunsMono() const override;
    bool isPluginNonRealtime() const noexcept override;
    bool isPluginPreparing() const noexcept override;
    bool isPluginLoadingState() const noexcept override;
    KT::SidechainInputBuffer* getExternalSidechain() const noexcept override;
    juce::AudioProcessor& getPluginProcessor() noexcept override;
    NodeRow& getRackRow() noexcept override { return *this; }
    bool rackIsMonoInAndMonoOut() const noexcept override { return isMonoInAndMonoOut(); }
    bool rackIsMonoInStereoOut() const noexcept override { return isMonoInStereoOut(); }
    //==============================================================================
    // Sidechain inputs (RackSidechains.cpp)

    /** Every sidechain input of every row rebuilds its list of sources. Message thread;
        nothing happens while the rack goes or removes all its rows. */
    void refreshSidechainInputs();

    /** Every sidechain input of every row recomputes its delay compensation. */
    void prepareSidechainDelayCompensation();

    /** At the rack's preparation: every sidechain input selects again the source its
        node's state asked for, or else rebuilds its list (the wrapper has just made a
        new external sidechain). */
    void restoreSidechainSelections();

    /** True while the rack's state is being restored. */
    bool isLoading() const noexcept { return loading.load(); }

    //==============================================================================
    NubPresetMenu::Presets& getPresets() noexcept override { return presets; }
    ParameterManager& getParameterManager() noexcept override { return parameterManager; }
    GainReductionParameterManager& getGainReductionParameterManager() noexcept { return *gainReductionManager; }
    InOutGainManager& getInOutGainManager() noexcept { return *inOutGainManager; }

    /** The rack's oversampling: the rack-wide factor and the modules it drives. */
    OversamplingManager* getOversamplingManager() const noexcept { return oversamplingManager.get(); }

    /** The GUI properties the plug-in state carries (the canvas's revealed paths, such as
        "extern:inoutgain:linked") and their current values that are not void; any thread. */
    juce::StringArray getRevealedPropertyPaths() const
    {
        return parameterManager.getCanvasState().getRevealedPropertyPaths();
    }
    juce::NamedValueSet getRevealedPropertyValues() const
    {
        return parameterManager.getCanvasState().getRevealedPropertyValues();
    }
    juce::Value getPropertyAsValue (const juce::String& path);

    /** The plot sources the rack publishes its main input, main output and sidechain
        into ("RackInputSource", "RackOutputSource", "RackSidechainSource"); always set. */
    TheOrlith::TheVelmoraPlotSource& getInputPlotSource() const noexcept { return *inputSource; }
    TheOrlith::TheVelmoraPlotSource& getOutputPlotSource() const noexcept { return *outputSource; }
    TheOrlith::TheVelmoraPlotSource& getSidechainPlotSource() const noexcept { return *sidechainSource; }

    /** The meter hubs of the main input and output; fed on the audio thread. */
    KT::Meters::Processor& getInputMeter() noexcept { return inputMeter; }
    KT::Meters::Processor& getOutputMeter() noexcept { return outputMeter; }

    /** The canvas registry the modules publish their plot sources in. */
    TheOrlith::PlotSourceRegistry* getPlotSourceRegistry() const noexcept override;

    void setAudioWorkgroup (const Platform::AudioWorkgroup& newWorkgroup);

    //==============================================================================
    void presetLoaded (const juce::File&) override;
    void onBeforePresetSave (const juce::File&, juce::ValueTree& state) override;

protected:
    void updateAudioConnections() override;
    void updateMidiConnections() override;

    /** The rows of a serial stage play side by side and the stages one after the other:
        the longest tail of each stage, added up over the stages. */
    double computeTailLengthSeconds() override;

private:
    //==============================================================================
    /** Shared with work posted to the message thread: cleared, under its lock, when the
        rack goes, so that such work never runs on a deleted rack. */
    struct LifeToken
    {
        std::mutex mutex;
        bool alive = true;
    };

    void wireRows (const Node& input, const Node& output, int channel, juce::Array<Connection>& made);
    void runGainModule (class FxModuleProcessorWrapper* gainModule, juce::AudioBuffer<double>& buffer,
                        juce::MidiBuffer& midi) noexcept;
    void restoreCurrentPreset (const juce::ValueTree& properties);
    void restoreMacroDefaults();
    void restoreGainMacros (const juce::ValueTree& state);
    void pollPendingWork();

    std::shared_ptr<LifeToken> lifeToken = std::make_shared<LifeToken>();

    std::atomic<bool> destroying { false };
    std::atomic<juce::uint64> processedBlocks { 0 };
    std::atomic<bool> firstBlockPending { false };
    HeldPlayHead transport;          // what the rows are given as their play head
    bool continuesHostBlock = false; // set while processNextPartOfBlock renders
    juce::uint32 nodeIdCounter = 0;

    NubPresetMenu::Presets presets;
    ParameterManager parameterManager;

    // Kept by the rack as well as by the canvas registry, so the audio thread never has
    // to check them.
    std::shared_ptr<TheOrlith::TheVelmoraPlotSource> inputSource, outputSource, sidechainSource;
    KT::Meters::Processor inputMeter, outputMeter;

    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> rackListeners;
    std::unique_ptr<GainReductionParameterManager> gainReductionManager;
    std::unique_ptr<InOutGainManager> inOutGainManager;
    std::unique_ptr<OversamplingManager> oversamplingManager;
    std::atomic<bool> removingAllRows { false };

    juce::Array<Connection> rackAudioConnections, rackMidiConnections;

    /** Set on the audio thread when it switched a gain module; the host hears of it from
        the message thread. */
    std::atomic<bool> gainEnableChangePending { false };

    /** Polls, on the message thread's common tick, for work other threads left. */
    Quorvex::Platform::CommonTickClient pollTick { [this] { pollPendingWork(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (Processor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Processor)
};

} // namespace Quorvex::FxRack
