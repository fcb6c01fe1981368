#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace Quorvex::TheOrlith { class CanvasState; }

namespace Quorvex::FxRack
{

class Processor;
class ProcessorRow;

/** The part of a rack node that hosts one effect module and that the rack reaches by a
    dynamic cast of a node's processor: its module type, its row, its enable switch,
    its host callbacks and its state tree. */
class FxModuleProcessor
{
public:
    /** What a node learns from, or tells, whoever created it. Empty members are not called. */
    struct ModuleHostCallbacks
    {
        std::function<bool()> isBypassed;
        std::function<bool()> canSkipProcessing;
        std::function<void (int)> latencyChanged;
        std::function<void (double)> tailLengthChanged;
        std::function<TheOrlith::CanvasState*()> getCanvasState;
        std::function<bool()> isMono;
    };

    FxModuleProcessor (const juce::String& typeId, Processor* rack, ProcessorRow* row, ModuleHostCallbacks callbacks);
    virtual ~FxModuleProcessor();

    virtual juce::AudioProcessor& getAudioProcessor() = 0;
    virtual const juce::AudioProcessor& getAudioProcessor() const = 0;

    /** The node's state tree ("FxNodeParams") and how it is applied. */
    virtual juce::ValueTree writeStateTree() = 0;
    virtual void readStateTree (juce::ValueTree state) = 0;

    const juce::String& getModuleTypeId() const noexcept { return moduleTypeId; }
    Processor* getRack() const noexcept { return rack; }
    ProcessorRow* getRow() const noexcept { return row; }

    /** The "device/enabled" switch: above 0.5 the module runs, otherwise it is bypassed. */
    juce::RangedAudioParameter* getEnabledParameter() const noexcept { return enabledParameter; }

    const juce::Uuid& getUuid() const noexcept { return uuid; }
    void setUuid (const juce::Uuid& newUuid) { uuid = newUuid; }

    const ModuleHostCallbacks& getHostCallbacks() const noexcept { return hostCallbacks; }

protected:
    const juce::String moduleTypeId;
    Processor* const rack;
    ProcessorRow* const row;
    ModuleHostCallbacks hostCallbacks;
    juce::RangedAudioParameter* enabledParameter = nullptr;
    juce::Uuid uuid;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (FxModuleProcessor)
    JUCE_DECLARE_NON_COPYABLE (FxModuleProcessor)
};

} // namespace Quorvex::FxRack
