/*
 * Moves audio and MIDI between a graph's render sequence and the buffers of its input and output
 * nodes. setParentGraph ties a node to its graph and sets its channel counts. After that,
 * processBlock looks up the graph's current sequence and passes it to renderIn, while a caller
 * that already has the sequence uses renderIn or renderChannels directly. The type, fixed at
 * construction, picks the direction. Output nodes share the sequence's inPlaceOutputWritten flag,
 * which decides whether a node writes straight into the block or adds to the output buffer.
 */
#include "graph/AudioGraphIOProcessor.h"

#include "graph/ProcessorGraphPimpl.h"

namespace Quorvex
{

ProcessorGraph::AudioGraphIOProcessor::AudioGraphIOProcessor (IODeviceType deviceType) : type (deviceType) {}

ProcessorGraph::AudioGraphIOProcessor::~AudioGraphIOProcessor() = default;

const juce::String ProcessorGraph::AudioGraphIOProcessor::getName() const
{
    switch (type)
    {
        case audioInputNode: return "Audio Input";
        case audioOutputNode: return "Audio Output";
        case midiInputNode: return "MIDI Input";
        case midiOutputNode: return "MIDI Output";
        default: break;
    }

    return {};
}

// The ids are hashed from the name, so they stay the same from run to run, and changing a text in
// getName changes them.
void ProcessorGraph::AudioGraphIOProcessor::fillInPluginDescription (juce::PluginDescription& d) const
{
    d.name = getName();
    d.category = "I/O devices";
    d.pluginFormatName = "Internal";
    d.manufacturerName = "JUCE";
    d.version = "1.0";
    d.isInstrument = false;
    d.uniqueId = d.deprecatedUid = d.name.hashCode();
    d.numInputChannels = getTotalNumInputChannels();
    d.numOutputChannels = getTotalNumOutputChannels();
}

void ProcessorGraph::AudioGraphIOProcessor::setParentGraph (ProcessorGraph* newGraph)
{
    // In a graph with 2 inputs and 4 outputs, the audio output node gets 4 inputs and no outputs,
    // the audio input node no inputs and 2 outputs, and the MIDI nodes none of either.
    const auto inputs = newGraph != nullptr && type == audioOutputNode ? newGraph->getTotalNumOutputChannels() : 0;
    const auto outputs = newGraph != nullptr && type == audioInputNode ? newGraph->getTotalNumInputChannels() : 0;

    // Every rebuild of the graph restates its parent while the audio thread may render the
    // node: only a change is written.
    if (newGraph == graph.load()
        && (newGraph == nullptr || (getTotalNumInputChannels() == inputs && getTotalNumOutputChannels() == outputs)))
        return;

    graph = newGraph;

    // A detached node keeps the channel counts it had; process does nothing while the graph is
    // null.
    if (newGraph == nullptr)
        return;

    setPlayConfigDetails (inputs, outputs, getSampleRate(), getBlockSize());
    updateHostDisplay();
}

void ProcessorGraph::AudioGraphIOProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    process (buffer, midi);
}

void ProcessorGraph::AudioGraphIOProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    process (buffer, midi);
}

template <typename FloatType>
bool ProcessorGraph::AudioGraphIOProcessor::writeInPlace (juce::AudioBuffer<FloatType>& block,
                                                          const juce::AudioBuffer<FloatType>& source)
{
    return writeInPlace (block, source.getArrayOfReadPointers(), source.getNumChannels(), source.getNumSamples());
}

// Writes over what the block held rather than adding to it, so it suits only the first output node
// that contributes to a block. The result tells the caller whether the block was written.
template <typename FloatType>
bool ProcessorGraph::AudioGraphIOProcessor::writeInPlace (juce::AudioBuffer<FloatType>& block,
                                                          const FloatType* const* source, int sourceChannels,
                                                          int sourceSamples)
{
    // Sample for sample what summing into a cleared output buffer and copying it back
    // gives: the first channel summed (the highest) is copied, the others are added to
    // zero (so that a negative zero turns positive as it did), and channels the node does
    // not reach are silent.
    const auto numSamples = juce::jmin (block.getNumSamples(), sourceSamples);
    // With a block of 4 channels and a source of 2, channel 1 is copied, channel 0 is added to
    // zero, and channels 2 and 3 are cleared. Source channels beyond the block's are dropped.
    const auto summed = juce::jmin (block.getNumChannels(), sourceChannels);

    // Nothing summed: the output buffer would have stayed clear.
    if (summed <= 0 || numSamples <= 0)
        return false;

    for (auto channel = summed; --channel >= 0;)
    {
        auto* destination = block.getWritePointer (channel);
        const auto* from = source[channel];

        if (channel == summed - 1)
        {
            juce::FloatVectorOperations::copy (destination, from, numSamples);
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
                destination[i] = (FloatType) 0 + from[i];
        }
    }

    // Nothing cleared the block beforehand, so without this the channels out of the node's reach
    // would keep their old content.
    for (auto channel = summed; channel < block.getNumChannels(); ++channel)
        juce::FloatVectorOperations::clear (block.getWritePointer (channel), numSamples);

    return true;
}

// Finds the sequence for a call that comes through processBlock. With no parent or no sequence,
// both buffers stay as they were.
template <typename FloatType>
void ProcessorGraph::AudioGraphIOProcessor::process (juce::AudioBuffer<FloatType>& buffer, juce::MidiBuffer& midi)
{
    // Loaded once, so that the null check and the use below see the same pointer even if
    // setParentGraph stores another meanwhile.
    auto* parent = graph.load();

    if (parent == nullptr)
        return;

    auto* pair = parent->getPimpl().getRenderSequenceExchange().getAudioSequence();

    if (pair == nullptr)
        return;

    // The pair holds a sequence for each sample type; the buffer's type picks the matching one.
    renderIn (pair->get<FloatType>(), buffer, midi);
}

template <typename FloatType>
void ProcessorGraph::AudioGraphIOProcessor::renderIn (GraphRenderSequence<FloatType>& sequence,
                                                      juce::AudioBuffer<FloatType>& buffer, juce::MidiBuffer& midi)
{
    const auto numSamples = buffer.getNumSamples();

    switch (type)
    {
        case audioInputNode:
        {
            auto* input = sequence.currentAudioInputBuffer;

            // Without an input the node's buffer is left as it is, not cleared.
            if (input == nullptr)
                return;

            // copyFrom clears the channel instead when the input is marked clear.
            for (auto channel = juce::jmin (input->getNumChannels(), buffer.getNumChannels()); --channel >= 0;)
                buffer.copyFrom (channel, 0, *input, channel, 0, numSamples);

            break;
        }

        case audioOutputNode:
        {
            if (auto* block = sequence.inPlaceOutput; block != nullptr && ! sequence.inPlaceOutputWritten)
            {
                // When nothing was summed the flag stays false, so a later output node can still
                // take the block.
                sequence.inPlaceOutputWritten = writeInPlace (*block, buffer);
                break;
            }

            // Reached when there is no block to write into or an earlier output node has already
            // filled it: a second in-place write would wipe out the first node's sound.
            auto& output = sequence.currentAudioOutputBuffer;

            // addFrom copies into an output marked clear, and adds nothing from a buffer
            // marked clear.
            for (auto channel = juce::jmin (output.getNumChannels(), buffer.getNumChannels()); --channel >= 0;)
                output.addFrom (channel, 0, buffer, channel, 0, numSamples);

            break;
        }

        case midiInputNode:
        case midiOutputNode: renderMidi (sequence, midi, numSamples); break;

        default: break;
    }
}

// Adds to the events already in the destination and leaves the source as it is. Events from sample
// 0 up to but not including numSamples are taken, with their positions unchanged: in a block of
// 512, one at 511 goes through and one at 512 does not.
template <typename FloatType>
void ProcessorGraph::AudioGraphIOProcessor::renderMidi (GraphRenderSequence<FloatType>& sequence,
                                                        juce::MidiBuffer& midi, int numSamples) const
{
    // Adding no events changes nothing: most blocks carry none.
    if (type == midiInputNode)
    {
        if (sequence.currentMidiInputBuffer != nullptr && ! sequence.currentMidiInputBuffer->isEmpty())
            midi.addEvents (*sequence.currentMidiInputBuffer, 0, numSamples, 0);
    }
    else if (type == midiOutputNode && ! midi.isEmpty())
    {
        sequence.currentMidiOutputBuffer.addEvents (midi, 0, numSamples, 0);
    }
}

// The caller must hand at least numChannels pointers, each to numSamples samples. Must stay in
// step with renderIn, so that a node gives the same result by either way.
template <typename FloatType>
void ProcessorGraph::AudioGraphIOProcessor::renderChannels (GraphRenderSequence<FloatType>& sequence,
                                                            FloatType* const* channels, int numChannels, int numSamples,
                                                            juce::MidiBuffer& midi)
{
    // As renderIn does it with a buffer referring to the channels: what a buffer's copyFrom
    // and addFrom do with a source or destination that is not marked clear.
    switch (type)
    {
        case audioInputNode:
        {
            auto* input = sequence.currentAudioInputBuffer;

            if (input == nullptr || numSamples <= 0)
                return;

            // A raw channel pointer carries no clear mark, so silence has to be written out as
            // zeros. The mark covers the whole input and is read once for all channels.
            const auto inputIsClear = input->hasBeenCleared();

            for (auto channel = juce::jmin (input->getNumChannels(), numChannels); --channel >= 0;)
            {
                if (inputIsClear)
                    juce::FloatVectorOperations::clear (channels[channel], numSamples);
                else
                    juce::FloatVectorOperations::copy (channels[channel], input->getReadPointer (channel), numSamples);
            }

            break;
        }

        case audioOutputNode:
        {
            if (auto* block = sequence.inPlaceOutput; block != nullptr && ! sequence.inPlaceOutputWritten)
            {
                // Takes the same decision as renderIn on the same flag, so nodes rendered by
                // either way can share one block.
                sequence.inPlaceOutputWritten = writeInPlace (*block, channels, numChannels, numSamples);
                break;
            }

            auto& output = sequence.currentAudioOutputBuffer;

            // Channels that only one side has are skipped: 2 node channels into 4 outputs add to
            // outputs 0 and 1 and leave the others alone.
            for (auto channel = juce::jmin (output.getNumChannels(), numChannels); --channel >= 0;)
                output.addFrom (channel, 0, channels[channel], numSamples);

            break;
        }

        case midiInputNode:
        case midiOutputNode: renderMidi (sequence, midi, numSamples); break;

        default: break;
    }
}

// The template bodies are in this source file, so callers elsewhere can link only to the sample
// types instantiated here. The private templates need no such lines, as they are used only from
// this file.
template void ProcessorGraph::AudioGraphIOProcessor::renderChannels (GraphRenderSequence<float>&, float* const*, int,
                                                                     int, juce::MidiBuffer&);
template void ProcessorGraph::AudioGraphIOProcessor::renderChannels (GraphRenderSequence<double>&, double* const*, int,
                                                                     int, juce::MidiBuffer&);
template void ProcessorGraph::AudioGraphIOProcessor::renderIn (GraphRenderSequence<float>&, juce::AudioBuffer<float>&,
                                                               juce::MidiBuffer&);
template void ProcessorGraph::AudioGraphIOProcessor::renderIn (GraphRenderSequence<double>&, juce::AudioBuffer<double>&,
                                                               juce::MidiBuffer&);

} // namespace Quorvex
