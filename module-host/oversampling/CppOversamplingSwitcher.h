#pragma once

#include "module-host/oversampling/OversamplingSwitcher.h"
#include "modules/api/CppModuleProcessor.h"
#include "modules/api/CppModuleRecords.h"

#include <atomic>
#include <memory>
#include <thread>

namespace Quorvex::FxRack
{

class CppFxModuleProcessor;
class FxModuleProcessor;

/** The oversampling filter codes (those of juce::dsp::Oversampling) and their names in
    a module node's state. */
namespace OversamplingFilter
{
    constexpr int fir = 0; // half-band FIR equiripple: linear phase
    constexpr int iir = 1; // half-band polyphase IIR: the default

    /** "fir" for 0, "iir" for anything else. */
    juce::String getName (int filterType);

    /** A stored filter type: a text, trimmed and lower-cased, of "fir",
        "filterhalfbandfirequiripple", "iir" or "filterhalfbandpolyphaseiir", or the
        number 0 or 1. -1 for anything else. */
    int parse (const juce::var& stored);
}

//==============================================================================
/**
    One oversampled path of a module node: its own instance of the node's module,
    prepared at the oversampled rate and kept in step with the node's parameter values.
    A path at 1x built while the node prepares runs the node's own instance instead
    (nothing else processes it then), so a node that is not oversampled builds one module.

    Every operation that reaches the node first checks that the node still exists: a
    processor that outlives its node (waiting for release) outputs silence and forwards
    nothing. A block asks the mark its switcher leaves as it goes (switcherGone), the rest
    the weak reference. The module instance is called on the thread that builds the
    processor (prepare, the first parameter push) and afterwards only on the thread that
    processes the node, like the node's own instance.
*/
class CppOversamplingProcessor final : public KT::OversamplingProcessor
{
public:
    /** A path with its own instance of the node's module, or with `nodesModule` (the
        node's own instance, which the path then neither resets nor destroys) where that
        is not null. */
    CppOversamplingProcessor (CppFxModuleProcessor& node, const juce::WeakReference<FxModuleProcessor>& nodeReference,
                              int numChannels, int exponent, int filterType, CppModuleProcessor* nodesModule = nullptr);
    ~CppOversamplingProcessor() override;

    void prepare (int oversampledBlockSize, double oversampledSampleRate) override;
    void processOversampled (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    /** The module's processing latency, counted at the oversampled rate, in base-rate
        samples: ceil (latency / factor). 0 when negative or without a module. */
    int getModuleLatency (int factor) override;

    int refreshParametersAndLatency (bool pushParameters) override;

    /** Hands one parameter change (module parameter index, plain value) to the module
        instance, then re-reads the latency and reports a change. Processing thread. */
    void parameterChanged (int moduleParameterIndex, float plainValue) override;

    void afterPrepare (bool) override {}
    void latencyChanged() override;

    /** Reads the module's output parameters after a block it has processed (or the
        node's final block after its output ceiling) and publishes them on the node. */
    void publishGainReductionFromBuffer (const juce::AudioBuffer<double>& buffer) noexcept;

    /** Recomputes the latency from the module without pushing parameters; stores it. */
    int recomputeLatency();

    bool hasModule() const noexcept { return module != nullptr; }
    CppModuleProcessor* getModule() const noexcept { return module; }

    /** True when the path runs the node's own instance. */
    bool runsNodesModule() const noexcept { return ownModule == nullptr && module != nullptr; }
    const juce::String& getTypeId() const noexcept { return typeId; }
    int getFilterType() const noexcept { return filterType; }

    /** The module instance's tail in seconds (0 without a module). Processing thread. */
    double getModuleTailSeconds() const;

private:
    CppFxModuleProcessor* nodeIfAlive() const noexcept;

    /** The node, for a block: null once the switcher that built the processor is gone. */
    CppFxModuleProcessor* nodeOfBlock() const noexcept;
    void pushAllParameters();

    CppFxModuleProcessor& node;
    juce::WeakReference<FxModuleProcessor> nodeReference;
    juce::String typeId;
    const int filterType;
    std::unique_ptr<CppModuleProcessor> ownModule;
    CppModuleProcessor* module = nullptr; // the own instance, or the node's
    CppModuleTimeInfo timeInfo;

    JUCE_DECLARE_NON_COPYABLE (CppOversamplingProcessor)
};

//==============================================================================
/** The switcher a module node whose module supports oversampling runs its audio
    through. Owned by the node, which destroys it before anything else. */
class CppOversamplingSwitcher final : public KT::OversamplingSwitcher
{
public:
    CppOversamplingSwitcher (CppFxModuleProcessor& node, int numChannels, KT::OversamplingParameter& factorParameter);
    ~CppOversamplingSwitcher() override;

    /** Prepares the switcher for the node: a path at 1x built now runs the node's own
        instance. The node's preparation (not concurrent with its processing); for a held
        preparation the path is built for its latency alone (OversamplingSwitcher::prepare). */
    void prepareForNode (double sampleRate, int maximumBlockSize, bool forLatencyOnly = false);

    ProcessorPtr createProcessor (int exponent, int filterType, int maximumBlockSize, double sampleRate) override;
    bool isNonRealtime() const override;

    /** While the node is idle, and while it prepares. */
    bool canSwapImmediately() const override;
    void processorCreated (KT::OversamplingProcessor&) override {}
    void latencyChanged() override;

    /** The current processor as the node's kind, or null. */
    juce::ReferenceCountedObjectPtr<CppOversamplingProcessor> getCurrentCppProcessor() const;

    /** getProcessorOfLastBlock() as the module's processor: only on the thread that
        processes, after a block. */
    CppOversamplingProcessor* getCppProcessorOfLastBlock() const noexcept;

    /** getCurrentProcessorOfLastBlock() as the module's processor: only on the thread that
        processes. */
    CppOversamplingProcessor* getCurrentCppProcessorOfLastBlock() const noexcept;

private:
    CppFxModuleProcessor& node;
    const juce::WeakReference<FxModuleProcessor> nodeReference;
    std::atomic<std::thread::id> preparingThread {}; // while prepareForNode runs

    JUCE_DECLARE_NON_COPYABLE (CppOversamplingSwitcher)
};

} // namespace Quorvex::FxRack
