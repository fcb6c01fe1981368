#pragma once

#include "modules/host/FxModuleProcessor.h"

#include <functional>
#include <memory>

namespace Quorvex::FxRack
{

class CppFxModuleProcessor;

/** Holds one module node outside any row (the rack's input and output gain, a sidechain's
    delay) and runs it on a stereo view of whatever block it is given, supplying a silent
    second channel when the signal is mono. */
class FxModuleProcessorWrapper
{
public:
    FxModuleProcessorWrapper (const juce::String& typeId, Processor* rack, FxModuleProcessor* owner,
                              std::function<bool()> isMono);
    ~FxModuleProcessorWrapper();

    void prepareToPlay (double sampleRate, int maximumBlockSize);
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi);

    /** The node, or null when the type id was not accepted. */
    CppFxModuleProcessor* getNode() const noexcept { return node.get(); }

    /** The node's host parameter with the given id ("gain/gain"), or null. */
    juce::RangedAudioParameter* getParameter (const juce::String& id) const;

    /** The node's "device/enabled" switch, or null. */
    juce::RangedAudioParameter* getEnabledParameter() const;

private:
    juce::WeakReference<Processor> rack;
    std::unique_ptr<CppFxModuleProcessor> node;
    juce::WeakReference<FxModuleProcessor> owner;
    std::function<bool()> isMono;
    juce::AudioBuffer<double> scratch;

    JUCE_DECLARE_NON_COPYABLE (FxModuleProcessorWrapper)
};

} // namespace Quorvex::FxRack
