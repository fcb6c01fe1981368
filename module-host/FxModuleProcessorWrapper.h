#pragma once

#include "module-host/FxModuleProcessor.h"

#include <functional>
#include <memory>

namespace Quorvex::FxRack
{

class CppFxModuleProcessor;

/** Holds one module node outside any row (the rack's input and output gain, a sidechain's
    delay compensation) and runs it on a stereo view of whatever block it is given,
    supplying a silent second channel when the signal is mono.

    An owner node, when given, is the node on whose behalf the holder runs: the held node
    then counts as bypassed, and may be skipped, whenever its owner is.
*/
class FxModuleProcessorWrapper
{
public:
    FxModuleProcessorWrapper (const juce::String& typeId, NodeRack* rack, FxModuleProcessor* owner,
                              std::function<bool()> isMono);
    ~FxModuleProcessorWrapper();

    /** Prepares the node (with the owner's offline state) and sizes the silent channel. */
    void prepareToPlay (double sampleRate, int maximumBlockSize);

    /** Runs the node on the block in place. Audio thread. */
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi);

    /** The node, or null when the type id was not accepted. */
    CppFxModuleProcessor* getNode() const noexcept { return node.get(); }

    /** The node's host parameter with the given id ("gain/gain"), or null. */
    juce::RangedAudioParameter* getParameter (const juce::String& id) const;

    /** The node's "device/enabled" switch, or null. */
    juce::RangedAudioParameter* getEnabledParameter() const;

    /** The callbacks a node held for an owner gets: isBypassed and canSkipProcessing
        follow the owner (false once it is gone), isMono is the given function. */
    static FxModuleProcessor::ModuleHostCallbacks makeHostCallbacks (FxModuleProcessor* owner,
                                                                     std::function<bool()> isMono);

private:
    bool runsMono() const;

    juce::WeakReference<NodeRack> rack;
    std::unique_ptr<CppFxModuleProcessor> node;
    juce::WeakReference<FxModuleProcessor> owner;
    std::function<bool()> isMono;
    juce::AudioBuffer<double> scratch;

    JUCE_DECLARE_NON_COPYABLE (FxModuleProcessorWrapper)
};

} // namespace Quorvex::FxRack
