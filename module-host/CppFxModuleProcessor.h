#pragma once

#include "module-host/CppModuleFactory.h"
#include "module-host/FxModuleProcessor.h"
#include "module-host/ModuleParameterBindings.h"
#include "module-host/ModuleUiInfo.h"
#include "module-host/OutputParameterReadout.h"
#include "platform/MessageThread.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace KT
{
class GainReductionParameter;
class OversamplingParameter;
}

namespace Quorvex::FxRack
{

class CppOversamplingSwitcher;
class ModuleEnableOversamplingParameter;

/**
    The rack node that hosts one effect module.

    It presents the module's settings (and its own "device/enabled" switch) as host
    parameters, hands their changes to the module on the processing thread once per
    block, runs the module in place on the block (on a work buffer when the module
    needs more channels than the block has), applies the module's output ceiling,
    publishes its gain reduction, and keeps its latency and tail up to date.

    The module is called only on the thread that processes the node, in prepareToPlay
    (which never overlaps processing), at construction and at destruction; only its
    custom state and preset membership are asked on the thread that saves or restores
    the state. Whatever other threads need from it (latency, tail) is read there and
    kept in atomics, and parameter changes wait in the bindings for the next block.

    A module that supports oversampling runs through the node's oversampling switcher
    (module-host/oversampling): every block goes through the switcher's current
    processor, whose own instance of the module runs at the oversampled rate, also at
    1x. Parameter changes reach that instance through the same hand-over, on the
    processing thread; the node's own instance still receives them, answers the
    queries and runs the output ceiling.

    A module with a sidechain input gets a SidechainInput that fills its sidechain
    channels before every block; a "qx_cppfx_send" node gets a send bus that publishes
    the module's channels 2 and 3 after every block. The node's editor comes from the
    module editor layer, through the factory it installs (FxModuleProcessor::setEditorFactory).
*/
class CppFxModuleProcessor : public juce::AudioProcessor, public FxModuleProcessor
{
public:
    /** A node for a module of the registry. */
    CppFxModuleProcessor (const juce::String& typeId, NodeRack* rack, NodeRow* row, ModuleHostCallbacks callbacks);

    /** A node whose modules come from the given factory (which must outlive the node). */
    CppFxModuleProcessor (const juce::String& typeId, NodeRack* rack, NodeRow* row, ModuleHostCallbacks callbacks,
                          const CppModuleFactory& factory);

    ~CppFxModuleProcessor() override;

    // Both bases have listeners: the processor's (juce::AudioProcessorListener) and the node's.
    using juce::AudioProcessor::addListener;
    using juce::AudioProcessor::removeListener;
    using FxModuleProcessor::addListener;
    using FxModuleProcessor::removeListener;

    //==============================================================================
    bool hasModule() const noexcept { return module != nullptr; }
    CppModuleProcessor* getModule() const noexcept { return module.get(); }

    /** What the factory said about the module type (zero for an unknown type). */
    const CppModuleInfo& getModuleInfo() const noexcept { return moduleInfo; }

    /** Where the module's output parameters (gain reductions) are published. */
    OutputParameterReadout& getOutputReadout() noexcept { return outputReadout; }

    /** What the module editor shows. */
    const ModuleUiInfo& getModuleUiInfo() const noexcept { return moduleUi; }

    /** Channels the module works on: max (1, inputs, outputs), and past its
        gain-reduction channel. */
    int getRequiredChannelCount() const noexcept { return requiredChannels; }

    /** True when the module has an output ceiling stage, which the node runs after the
        module's block (so that the read-outs follow it). */
    bool appliesOutputCeiling() const noexcept { return hasOutputCeilingStage; }

    /** True when the module's sidechain arrives on channel 1, which a mono node then
        leaves alone instead of silencing it. */
    bool keepsChannelOneForSidechain() const noexcept { return sidechainUsesChannelOne; }

    /** The gain-reduction read-out, present when the module reports an overall reduction. */
    KT::GainReductionParameter* getGainReductionParameter() const noexcept { return gainReductionParameter; }

    /** The meter hub of the module's overall gain reduction: one channel of linear gains
        (1: no reduction), one sample per block. Null when the module reports none. */
    KT::Meters::Processor* getGainReductionMeterProcessor() const noexcept { return gainReductionMeter.get(); }

    /** The meter hub of a step sequencer's current step, for a module whose editor shows
        one; null otherwise. After every block the module processed with at least three
        channels it receives channel 2, where the module writes the index of its current
        step. */
    KT::Meters::Processor* getStepMeterProcessor() const noexcept { return stepMeter.get(); }

    /** The first parameter whose id is "mix" or ends in "/mix", or null. */
    juce::RangedAudioParameter* getMixParameter() const noexcept { return mixParameter; }

    const ModuleParameterBindings& getParameterBindings() const noexcept { return bindings; }

    /** Where the node's modules come from. */
    const CppModuleFactory& getModuleFactory() const noexcept { return factory; }

    /** The factor ("oversampling") and the switch ("enable_oversampling") of a module that
        supports oversampling, and its switcher; all null otherwise. */
    KT::OversamplingParameter* getOversamplingParameter() const noexcept { return oversamplingParameter; }
    ModuleEnableOversamplingParameter* getEnableOversamplingParameter() const noexcept
    {
        return enableOversamplingParameter;
    }
    CppOversamplingSwitcher* getOversamplingSwitcher() const noexcept { return oversamplingSwitcher.get(); }

    /** Publishes the output parameters a module instance produced in a block (the
        node's own, or an oversampling processor's). Audio thread. The check for a module
        without any, as most are, is inline. */
    void publishOutputParametersOf (const CppModuleProcessor* source, const juce::AudioBuffer<double>& buffer) noexcept
    {
        if (readsOutputParameters && source != nullptr)
            readOutputParameters (*source, buffer);
    }

    /** True for "device/enabled", "gainReduction", "oversampling" and "enable_oversampling":
        the node's own parameters, never handed to the module. */
    bool isHostOnlyParameter (int parameterIndex) const;

    /** Publishes one output parameter's value (in dB) of the last block: the overall
        gain reduction goes to the gain-reduction read-out. Audio thread. */
    void publishGainReduction (int outputIndex, double decibels);

    /** Samples left in the latency watch that follows a latency-affecting change (a watch
        asked for and not yet started by a block counts in full). */
    int getLatencyPollCountdown() const noexcept
    {
        const auto restart = latencyPollRestart.load();
        return restart > 0 ? restart : latencyPollCountdown.load();
    }

    /** Keeps the values of the module's parameters beside the node's switch (see
        FxModuleProcessor::holdPreparation); an oversampled path asked for is built and
        prepared now, so that the latency reported is the path's. */
    void holdPreparation (double sampleRate, int maximumBlockSize) override;
    void dropHeldPreparation() override;

    /** The value a preparation hands the module for the binding at the position: the held
        one while a held preparation is being made, else the parameter's present value. */
    float getValueToPush (int bindingPosition) const noexcept;

    //==============================================================================
    juce::AudioProcessor& getAudioProcessor() override { return *this; }
    const juce::AudioProcessor& getAudioProcessor() const override { return *this; }

    juce::RangedAudioParameter* getLatencyParameter() const override { return latencyParameter; }
    int getLatencyParameterUnit() const override { return latencyParameterUnit; }
    void refreshLatency() override;
    juce::ValueTree writeStateTree() override;
    void readStateTree (juce::ValueTree state) override;
    bool isSavedParameter (const juce::String& parameterId) const override;
    bool handlesBandMetering() const override { return true; }
    /** The editor the module editor layer makes (see setEditorFactory), or null. */
    juce::AudioProcessorEditor* createModuleEditor() override;
    void parameterValueChanged (int parameterIndex, float newValue) override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    /** Tells the module (and the oversampled instance that is heard) too, so that an
        offline render does what it would otherwise leave to background threads on the
        processing thread. */
    void setNonRealtime (bool isNonRealtime) noexcept override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    bool supportsDoublePrecisionProcessing() const override { return true; }

    double getTailLengthSeconds() const override { return getTailSeconds(); }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    /** True once the module editor layer has installed its editor factory. */
    bool hasEditor() const override { return getEditorFactory() != nullptr; }
    juce::AudioProcessorEditor* createEditor() override { return createModuleEditor(); }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

private:
    //==============================================================================
    int getWorkChannels() const noexcept override { return requiredChannels; }
    void processWithWorkBuffer (juce::AudioBuffer<double>&, juce::MidiBuffer&) final;
    void processBackendBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) final;
    void prepareBackend (int maximumBlockSize, double sampleRate) override;
    void afterBackendBlock (juce::AudioBuffer<double>&) final;
    void processIdleBypassed (juce::AudioBuffer<double>&) override;
    bool publishesNothingAtRest() const noexcept override;
    bool playsBlocksUnchanged() const noexcept override;

    void prepareBuffersAndNode (double sampleRate, int maximumBlockSize);
    void prepareAsHeld (double sampleRate, int maximumBlockSize);
    // Called from one place only, in the file that defines it: inline there, without a
    // frame of its own (the module's call runs every block).
    [[gnu::always_inline]] inline void processDirect (juce::AudioBuffer<double>&);

    /** A block that lacks some of the module's channels (or whose sidechain pair shares
        its memory), on the work route settled for its memory. */
    void processOnWorkChannels (juce::AudioBuffer<double>&, juce::MidiBuffer&);

    // The rarer steps of a block, kept out of the path every block takes (which then
    // saves and restores less around the module's call).
    /** Settles the work route for the block's memory; false when it dealt with the block
        itself (passed it unprocessed, or processed it on channels no route can keep). */
    [[gnu::noinline]] bool settleWorkRoute (juce::AudioBuffer<double>&, juce::MidiBuffer&);
    [[gnu::noinline]] void latencyAfterParameterChanges();
    [[gnu::noinline]] void reportHandOver (juce::uint32 generation);
    [[gnu::noinline]] void continueLatencyPoll (int numSamples);
    /** The output ceiling of a module that has one, and the read-outs after it. */
    [[gnu::noinline]] void applyOutputCeiling (juce::AudioBuffer<double>&);

    /** Copies the block's channels from `first` on into their work channels (`work`, from
        `first` on), or clears those the block lacks or holds cleared, up to the module's
        channel count. */
    void fillWorkChannels (juce::AudioBuffer<double>& block, int first, juce::AudioBuffer<double>& workMemory,
                           double* const* work) noexcept;

    /** The work channels for a block of `numSamples`: those lent by the graph, else the
        node's own; null when neither holds the block. */
    juce::AudioBuffer<double>* findWorkBuffer (int numSamples) noexcept;
    void processOversampled (juce::AudioBuffer<double>&, juce::MidiBuffer&);
    void publishOutputParameters (const juce::AudioBuffer<double>&);
    [[gnu::noinline]] void readOutputParameters (const CppModuleProcessor& source,
                                                 const juce::AudioBuffer<double>&) noexcept;
    void feedStepMeter (const juce::AudioBuffer<double>&) noexcept;

    CppFxModuleProcessor (const juce::String& typeId, NodeRack* rack, NodeRow* row, ModuleHostCallbacks callbacks,
                          const CppModuleFactory& factory, std::shared_ptr<const ModuleTypeRecords> records);

    static BusesProperties busesFor (const CppModuleInfo& info);

    bool canCallModule() const noexcept { return module != nullptr && knownType; }

    // Parameters (CppFxModuleProcessorParameters.cpp)
    void createHostParameters();
    void createOversamplingParameters();
    void createBindings();
    /** Hands the queued parameter changes to the module; true when there were any. The
        check for none, as in most blocks, is inline. */
    bool applyPendingParameterChanges() noexcept
    {
        return bindings.hasPendingChanges() && takePendingParameterChanges();
    }
    bool takePendingParameterChanges() noexcept;
    void pushAllParameters();
    /** Reads the module's latency (oversampled: from the processor heard) and its floor;
        true when the latency changed. `onProcessingThread`: called inside this node's
        block (as everything after the back end's block is), which may ask the processor
        the block went through. */
    bool refreshModuleLatency (bool onProcessingThread);
    /** After a block on the thread that processed it, the oversampled module's tail is
        read from the processor that block went through. */
    void refreshModuleTail (bool afterBlock = false);
    /** Whether the node's oversampling is switched on, so that its tail is the oversampled
        instance's rather than its own module's. */
    bool hearsOversampledInstance() const noexcept;

    /** Keeps a tail the back end gave (0 where it is not finite or not positive). Called
        after every block: stored only when it changed, so a steady tail costs no fence. */
    void storeBackendTail (double tail) noexcept
    {
        const auto seconds = std::isfinite (tail) && tail > 0.0 ? tail : 0.0;

        if (backendTailSeconds.load (std::memory_order_relaxed) != seconds)
            backendTailSeconds = seconds;
    }
    void restartLatencyPoll() noexcept;

    /** A latency watch runs, or one was asked for that no block has started yet. Audio thread. */
    bool watchesLatency() const noexcept
    {
        return latencyPollCountdown.load (std::memory_order_relaxed) > 0
            || latencyPollRestart.load (std::memory_order_relaxed) > 0;
    }
    void sendToModule (int moduleIndex, float value) noexcept;
    void reserveForBinding (ModuleParameterBindings::Binding&);
    void makePendingReservations();

    //==============================================================================
    // What the node's own steps of every block read, kept together in one cache line (the
    // bindings' change flag, which comes first in them, fills it up): the module and the
    // switcher it may run through, the channel count, the latency watch, and what the
    // module type fixes.
    alignas (64) std::unique_ptr<CppModuleProcessor> module;
    std::unique_ptr<CppOversamplingSwitcher> oversamplingSwitcher;
    ModuleEnableOversamplingParameter* enableOversamplingParameter = nullptr;
    int requiredChannels = 1;
    // The latency watch: the samples it has left, written by the processing thread alone
    // (a plain store each block, no locked instruction), and the length of one asked for
    // by a latency-affecting change on any thread, which the next block takes over.
    std::atomic<int> latencyPollCountdown { 0 };
    std::atomic<int> latencyPollRestart { 0 };
    juce::uint32 reportedSwitchGeneration =
        0; // the switcher's current generation the node last reported (processing thread)

    // Fixed by the module type, read every block: the module's sidechain channels, whether
    // the block's sidechain pair (two distinct channels) must be checked for aliased memory,
    // and whether a mono node keeps channel 1 because the sidechain arrives there.
    const int sidechainLeftChannel, sidechainRightChannel;
    const bool knownType;
    const bool checksSidechainAliasing, sidechainUsesChannelOne;

    // Fixed by the module type as well, read every block: the module has an output ceiling
    // stage; the node reads output parameters after a block (a known module that has any);
    // the module's editor shows its current step (stepMeter).
    const bool hasOutputCeilingStage, readsOutputParameters, hasStepMeter;

    /** Nothing fixed once the node is built keeps it from resting while it plays (no
        oversampling switcher, sidechain input, step display, output ceiling or read-outs;
        see playsBlocksUnchanged): only then is the module asked, after each block it
        processed, whether it handed the block on unchanged. Set by the constructor. */
    bool mayRestPlaying = false;
    ModuleParameterBindings bindings;

    const CppModuleFactory& factory;
    const std::shared_ptr<const ModuleTypeRecords> typeRecords; // shared by the nodes of the type
    const CppModuleInfo& moduleInfo;
    const ModuleUiInfo& moduleUi;
    OutputParameterReadout outputReadout;

    juce::RangedAudioParameter* latencyParameter = nullptr;
    int latencyParameterUnit = noLatencyUnit;
    juce::RangedAudioParameter* mixParameter = nullptr;
    KT::GainReductionParameter* gainReductionParameter = nullptr;

    class GainReductionMeterFeed;
    std::unique_ptr<KT::Meters::Processor> gainReductionMeter, stepMeter;
    std::unique_ptr<GainReductionMeterFeed> gainReductionMeterFeed;

    KT::OversamplingParameter* oversamplingParameter = nullptr;

    std::vector<float> heldValues;                 // by binding position, while a preparation is held
    std::atomic<bool> pushingHeldValues { false }; // while the held preparation is made

    juce::AudioBuffer<double> floatConversionBuffer, workBuffer;
    std::vector<double*> workChannels; // the module's channels on the work route (requiredChannels)

    /** How a block that lacks some of the module's channels is worked on, settled for the
        memory it comes in: the graph hands a node the same channels, and lends it the same
        work memory, block after block, so the route is made once and only checked after.
        The module writes the channels it hands back in the block itself and gets work
        channels for the rest (in place); where two of those share their memory it works on
        work channels alone, and the channels it hands back are copied back (copied).
        Processing thread. */
    struct WorkRoute
    {
        static constexpr int maxChannels = 16;

        /** The block comes in the memory the route was made for, with the same length and
            the same work memory lent: every pointer and size the route depends on is
            compared, so a block anywhere else is never worked on stale channels. */
        bool holds (const juce::AudioBuffer<double>& block, const RenderScratch* lentNow, int required) const noexcept
        {
            if (! valid || block.getNumChannels() != numChannels || block.getNumSamples() != numSamples
                || lentNow != lent || work->getNumChannels() < required || work->getNumSamples() < numSamples)
                return false;

            const auto* const* reads = block.getArrayOfReadPointers();

            for (int ch = 0; ch < numChannels; ++ch)
                if (reads[ch] != channels[(size_t) ch])
                    return false;

            const auto* const* workReads = work->getArrayOfReadPointers();
            const auto* const* kept = getWorkChannels();

            for (int ch = firstWork; ch < required; ++ch)
                if (workReads[ch] != kept[ch - firstWork])
                    return false;

            return true;
        }

        /** The module's work channels from firstWork on (its channels past the block's). */
        double* const* getWorkChannels() const noexcept
        {
            return const_cast<double* const*> (channels.data() + numChannels);
        }

        // Small and in one piece, the pointers right after the sizes: a block on a route of
        // a few channels reads two cache lines of it, not five.
        int numChannels = 0, numSamples = 0;
        std::int16_t returned = 0;  // the block's channels the module hands back
        std::int16_t firstWork = 0; // the first work channel: `returned` in place, 0 copied
        bool valid = false;
        const RenderScratch* lent = nullptr;
        juce::AudioBuffer<double>* work = nullptr;

        // The block's channels (numChannels), then the work channels from firstWork on.
        std::array<const double*, 2 * maxChannels> channels {};
    };

    WorkRoute workRoute;
    juce::AudioBuffer<double> workView; // refers to workChannels (the work route's view)
    juce::MidiBuffer emptyMidi;
    CppModuleTimeInfo timeInfo;

    // Destroyed before the module: no reservation runs once the node goes.
    Platform::DeferredCall pendingReservations { [this] { makePendingReservations(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CppFxModuleProcessor)
};

} // namespace Quorvex::FxRack
