#pragma once

#include "modules/host/FxModuleProcessor.h"
#include "modules/host/CppModuleProcessor.h"
#include "shell/core/ProcessorDefaults.h"

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace Quorvex::FxRack
{

/** The rack node that hosts one effect module: it presents the module's settings as
    host parameters, forwards their changes to the module once per block, and runs the
    module in place on the block's channels. */
class CppFxModuleProcessor final : public ProcessorDefaults,
                                   public FxModuleProcessor,
                                   private juce::AudioProcessorParameter::Listener
{
public:
    CppFxModuleProcessor (const juce::String& typeId, Processor* rack, ProcessorRow* row, ModuleHostCallbacks callbacks);
    ~CppFxModuleProcessor() override;

    /** A node for a registry type id whose module exists, else null. */
    static std::unique_ptr<juce::AudioProcessor> create (const juce::String& typeId, Processor* rack, ProcessorRow& row);

    bool hasModule() const noexcept { return module != nullptr; }
    CppModuleProcessor* getModule() const noexcept { return module.get(); }

    /** The host parameter with the given id, or null. */
    juce::RangedAudioParameter* getParameterById (const juce::String& id) const;

    //==============================================================================
    juce::AudioProcessor& getAudioProcessor() override { return *this; }
    const juce::AudioProcessor& getAudioProcessor() const override { return *this; }
    juce::ValueTree writeStateTree() override;
    void readStateTree (juce::ValueTree state) override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    bool supportsDoublePrecisionProcessing() const override { return true; }

    double getTailLengthSeconds() const override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

private:
    /** One module parameter as the node forwards it: the host parameter, its index in
        the module, and the plain value last handed to the module. */
    struct Binding
    {
        juce::RangedAudioParameter* parameter = nullptr;
        int moduleIndex = -1;
        std::atomic<float> plainValue { 0.0f };
        std::atomic<bool> changed { true };
    };

    void createHostParameters();
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void sendAllParametersToModule();
    void fillTimeInfo();

    std::unique_ptr<CppModuleProcessor> module;
    std::map<juce::String, juce::RangedAudioParameter*> parameterMap;
    std::vector<std::unique_ptr<Binding>> bindings;
    std::map<int, Binding*> bindingByHostIndex;

    int requiredChannels = 2;
    juce::AudioBuffer<double> extraChannels;
    std::vector<double*> channelPointers;
    CppModuleTimeInfo timeInfo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CppFxModuleProcessor)
};

} // namespace Quorvex::FxRack
