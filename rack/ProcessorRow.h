#pragma once

#include "shell/core/ProcessorDefaults.h"

#include <atomic>
#include <memory>

namespace Quorvex::FxRack
{

class Wrapper;
class Processor;
class RowEnabledParameter;

/** One row of effect nodes. The rack itself is a row whose nodes are rows.

    Nodes render one after the other, in place, in double precision.
*/
class ProcessorRow : public ProcessorDefaults
{
public:
    ProcessorRow (Wrapper& wrapper, Processor* rack);
    ~ProcessorRow() override;

    //==============================================================================
    /** Makes the processor of a node of the given module type; null for an unknown type. */
    virtual std::unique_ptr<juce::AudioProcessor> createFxNode (const juce::String& typeId);

    /** Creates a node of the given type at the end of the row; null when the type makes none. */
    juce::AudioProcessor* appendFxNode (const juce::String& typeId);

    /** Adds a processor as the row's last node. */
    juce::AudioProcessor* appendNode (std::unique_ptr<juce::AudioProcessor> processor);

    /** Removes every node. */
    void removeAllNodes();

    int getNumNodes() const noexcept { return nodes.size(); }
    juce::AudioProcessor* getNodeProcessor (int index) const noexcept { return nodes[index]; }

    virtual bool isEnabled() const;
    virtual bool isRackProcessor() const { return false; }

    //==============================================================================
    const juce::String getName() const override { return name; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    bool supportsDoublePrecisionProcessing() const override { return true; }

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The row's state as a tree ("RackNode"). */
    virtual juce::ValueTree getStateInformation();
    virtual void setStateInformation (juce::ValueTree state);

    //==============================================================================
    Wrapper& getWrapper() const noexcept { return wrapper; }
    Processor* getRack() const noexcept { return rack; }
    RowEnabledParameter* getEnabledParameter() const noexcept { return enabledParameter; }

    /** 0: the row starts a serial stage; 1: it runs in parallel with the row before it. */
    int connectionFlow = 0;

    juce::String name;

    /** Set while the row's state is being restored. */
    std::atomic<bool> loading { false };

    std::atomic<bool> prepared { false };

protected:
    Wrapper& wrapper;
    Processor* const rack;

private:
    juce::OwnedArray<juce::AudioProcessor> nodes;
    RowEnabledParameter* enabledParameter = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ProcessorRow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessorRow)
};

} // namespace Quorvex::FxRack
