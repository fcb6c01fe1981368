#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace Quorvex::FxRack
{

class Processor;
class FxModuleProcessorWrapper;

/** The rack's input and output gain: two gain modules outside the rows, driven by the
    input and output gain macros, optionally linked so that one follows the other. */
class InOutGainManager
{
public:
    InOutGainManager (Processor& rack, const juce::String& gainTypeId);
    ~InOutGainManager();

    FxModuleProcessorWrapper* getInputGainModule() const noexcept { return inputGainModule.get(); }
    FxModuleProcessorWrapper* getOutputGainModule() const noexcept { return outputGainModule.get(); }

    /** Brings the two gains together after the link switch or a gain changed. */
    void updateLinkedGain();

    /** While set, a change of one gain macro is not carried over to the other. */
    std::atomic<bool> loading { false };

    /** Set while the link is in force. */
    std::atomic<bool> linkActive { false };

private:
    Processor& rack;
    std::unique_ptr<FxModuleProcessorWrapper> inputGainModule, outputGainModule;

    JUCE_DECLARE_NON_COPYABLE (InOutGainManager)
};

} // namespace Quorvex::FxRack
