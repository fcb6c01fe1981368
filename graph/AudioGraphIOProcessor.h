#pragma once

#include "graph/ProcessorGraph.h"

#include <atomic>

namespace Quorvex
{

template <typename FloatType> class GraphRenderSequence;

/** The node through which a graph's own input and output reach its nodes: the audio
    input node hands on the block being rendered, the audio output node sums what
    reaches it into the graph's output, and the MIDI nodes do the same for MIDI.
*/
class ProcessorGraph::AudioGraphIOProcessor : public juce::AudioPluginInstance
{
public:
    enum IODeviceType
    {
        audioInputNode = 0,
        audioOutputNode,
        midiInputNode,
        midiOutputNode
    };

    explicit AudioGraphIOProcessor (IODeviceType type);
    ~AudioGraphIOProcessor() override;

    IODeviceType getType() const noexcept { return type; }
    ProcessorGraph* getParentGraph() const noexcept { return graph.load(); }

    bool isInput() const noexcept { return type == audioInputNode || type == midiInputNode; }
    bool isOutput() const noexcept { return type == audioOutputNode || type == midiOutputNode; }

    /** Takes the graph's channel layout: the output node has the graph's outputs as its
        inputs, the input node the graph's inputs as its outputs. */
    void setParentGraph (ProcessorGraph* newGraph);

    //==============================================================================
    const juce::String getName() const override;
    void fillInPluginDescription (juce::PluginDescription& description) const override;

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    bool supportsDoublePrecisionProcessing() const override { return true; }

    /** Rendering thread: what processBlock does, in the sequence its graph renders now
        (the one that calls it, handed in rather than looked up). */
    template <typename FloatType> void renderIn (GraphRenderSequence<FloatType>& sequence,
                                                 juce::AudioBuffer<FloatType>& buffer, juce::MidiBuffer& midi);

    /** renderIn on render channels the caller hands as they are (as through a buffer that
        refers to them and is not marked clear): the graph's own steps for its input and
        output nodes, which need no buffer around them. */
    template <typename FloatType> void renderChannels (GraphRenderSequence<FloatType>& sequence,
                                                       FloatType* const* channels, int numChannels, int numSamples,
                                                       juce::MidiBuffer& midi);

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return type == midiOutputNode; }
    bool producesMidi() const override { return type == midiInputNode; }

    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    template <typename FloatType> void process (juce::AudioBuffer<FloatType>& buffer, juce::MidiBuffer& midi);

    /** The output node's sum written straight into the block being rendered; false when
        nothing was summed. */
    template <typename FloatType>
    static bool writeInPlace (juce::AudioBuffer<FloatType>& block, const juce::AudioBuffer<FloatType>& source);

    template <typename FloatType> static bool writeInPlace (juce::AudioBuffer<FloatType>& block,
                                                            const FloatType* const* source, int sourceChannels,
                                                            int sourceSamples);

    /** What a MIDI input or output node does in the sequence: the sequence's MIDI in added
        to the node's buffer, or the node's buffer added to the sequence's MIDI out. */
    template <typename FloatType>
    void renderMidi (GraphRenderSequence<FloatType>& sequence, juce::MidiBuffer& midi, int numSamples) const;

    const IODeviceType type;
    std::atomic<ProcessorGraph*> graph { nullptr };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioGraphIOProcessor)
};

} // namespace Quorvex
