#pragma once

#include "graph/ProcessorGraph.h"

#include <atomic>
#include <memory>

namespace Quorvex::FxRack
{

class Wrapper;
class Processor;
class RowEnabledParameter;

/** One row of effect nodes. The rack itself is a row whose nodes are rows.

    The row is a processor graph: its nodes are chained from the graph's audio input to
    its audio output, channel by channel, and render in place, in double precision. Every
    change of the row rebuilds its render sequence at once, on the changing thread.
*/
class ProcessorRow : public ProcessorGraph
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

    /** Adds a processor as the row's node at the index (clamped to the row). */
    juce::AudioProcessor* insertNode (int index, std::unique_ptr<juce::AudioProcessor> processor);

    /** Removes every node. */
    void removeAllNodes();

    int getNumNodes() const noexcept { return rowNodes.size(); }

    juce::AudioProcessor* getNodeProcessor (int index) const noexcept
    {
        auto* node = rowNodes[index].get();
        return node != nullptr ? node->getProcessor() : nullptr;
    }

    /** The graph node of the row's node at the index, or null. */
    Node::Ptr getRowNode (int index) const noexcept { return rowNodes[index]; }

    /** The graph's own input and output nodes. */
    Node::Ptr getAudioInputNode() const noexcept  { return audioInputNode; }
    Node::Ptr getAudioOutputNode() const noexcept { return audioOutputNode; }
    Node::Ptr getMidiInputNode() const noexcept   { return midiInputNode; }
    Node::Ptr getMidiOutputNode() const noexcept  { return midiOutputNode; }

    virtual bool isEnabled() const;
    virtual bool isRackProcessor() const { return false; }

    /** Rewires the row: every connection goes, then the audio and the MIDI wiring are
        made anew and the row is rebuilt. */
    void updateConnections();

    //==============================================================================
    const juce::String getName() const override { return name; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    bool supportsDoublePrecisionProcessing() const override { return true; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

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
    /** Chains the graph's audio input through the nodes, in order, to its audio output,
        channel by channel. */
    virtual void updateAudioConnections();

    /** Passes the graph's MIDI input straight to its MIDI output. */
    virtual void updateMidiConnections();

    Wrapper& wrapper;
    Processor* const rack;

private:
    juce::ReferenceCountedArray<Node> rowNodes;
    Node::Ptr audioInputNode, audioOutputNode, midiInputNode, midiOutputNode;
    RowEnabledParameter* enabledParameter = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ProcessorRow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessorRow)
};

} // namespace Quorvex::FxRack
