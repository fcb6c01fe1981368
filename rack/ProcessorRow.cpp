#include "rack/ProcessorRow.h"
#include "shell/core/TreeStreams.h"

#include "rack/Processor.h"
#include "rack/Wrapper.h"
#include "macros/RowParameters.h"
#include "modules/host/CppFxModuleProcessor.h"
#include "graph/AudioGraphIOProcessor.h"
#include "graph/ProcessorGraphPimpl.h"

namespace Quorvex::FxRack
{

ProcessorRow::ProcessorRow (Wrapper& wrapperToUse, Processor* rackToUse)
    : ProcessorGraph (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      wrapper (wrapperToUse),
      rack (rackToUse)
{
    getPimpl().rebuildSynchronously = true;
    setProcessingPrecision (doublePrecision);

    if (rack != nullptr)
    {
        auto enabled = std::make_unique<RowEnabledParameter> (*this);
        enabledParameter = enabled.get();
        addParameter (enabled.release());
    }

    using IO = AudioGraphIOProcessor;
    audioInputNode = addNode (std::make_unique<IO> (IO::audioInputNode));
    audioOutputNode = addNode (std::make_unique<IO> (IO::audioOutputNode));
    midiInputNode = addNode (std::make_unique<IO> (IO::midiInputNode));
    midiOutputNode = addNode (std::make_unique<IO> (IO::midiOutputNode));

    updateConnections();
}

ProcessorRow::~ProcessorRow()
{
    rowNodes.clear();
    audioInputNode = audioOutputNode = midiInputNode = midiOutputNode = nullptr;
    clearGraph();
    masterReference.clear();
}

//==============================================================================
std::unique_ptr<juce::AudioProcessor> ProcessorRow::createFxNode (const juce::String& typeId)
{
    return CppFxModuleProcessor::create (typeId, rack, *this);
}

juce::AudioProcessor* ProcessorRow::appendFxNode (const juce::String& typeId)
{
    return appendNode (createFxNode (typeId));
}

juce::AudioProcessor* ProcessorRow::appendNode (std::unique_ptr<juce::AudioProcessor> processor)
{
    return insertNode (getNumNodes(), std::move (processor));
}

juce::AudioProcessor* ProcessorRow::insertNode (int index, std::unique_ptr<juce::AudioProcessor> processor)
{
    if (processor == nullptr)
        return nullptr;

    processor->setNonRealtime (isNonRealtime());

    // A prepared row prepares the new node in the rebuild that adding it starts.
    auto node = addNode (std::move (processor));

    if (node == nullptr)
        return nullptr;

    rowNodes.insert (juce::jlimit (0, rowNodes.size(), index), node.get());
    updateConnections();
    return node->getProcessor();
}

void ProcessorRow::removeAllNodes()
{
    if (rowNodes.isEmpty())
        return;

    {
        const juce::ScopedLock sl (getPimpl().getTopologyLock());
        const auto removed = rowNodes;
        rowNodes.clear();

        for (auto* node : removed)
            removeNode (node->nodeID);
    }

    updateConnections();
}

bool ProcessorRow::isEnabled() const
{
    return enabledParameter == nullptr || enabledParameter->isEnabled();
}

//==============================================================================
void ProcessorRow::updateConnections()
{
    {
        const juce::ScopedLock sl (getPimpl().getTopologyLock());

        for (const auto& connection : getConnections())
            removeConnection (connection);

        updateAudioConnections();
        updateMidiConnections();
    }

    topologyChanged();
}

void ProcessorRow::updateAudioConnections()
{
    if (audioInputNode == nullptr || audioOutputNode == nullptr)
        return;

    const auto connectChannels = [this] (const Node& from, const Node& to)
    {
        const auto numChannels = juce::jmin (from.getProcessor()->getTotalNumOutputChannels(),
                                             to.getProcessor()->getTotalNumInputChannels());

        for (int channel = 0; channel < numChannels; ++channel)
            addConnection ({ { from.nodeID, channel }, { to.nodeID, channel } });
    };

    const Node* previous = audioInputNode.get();

    for (auto* node : rowNodes)
    {
        connectChannels (*previous, *node);
        previous = node;
    }

    connectChannels (*previous, *audioOutputNode);
}

void ProcessorRow::updateMidiConnections()
{
    if (midiInputNode != nullptr && midiOutputNode != nullptr)
        addConnection ({ { midiInputNode->nodeID, midiChannelIndex }, { midiOutputNode->nodeID, midiChannelIndex } });
}

//==============================================================================
void ProcessorRow::prepareToPlay (double sampleRate, int blockSize)
{
    for (auto* node : rowNodes)
        node->getProcessor()->setNonRealtime (isNonRealtime());

    getPimpl().prepareToPlay (sampleRate, blockSize);
    prepared = true;
}

void ProcessorRow::releaseResources()
{
    prepared = false;
    ProcessorGraph::releaseResources();
}

void ProcessorRow::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (! isEnabled())
        return;

    getPimpl().processBlock (buffer, midi, getPlayHead());
}

void ProcessorRow::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    if (! isEnabled())
        return;

    getPimpl().processBlock (buffer, midi, getPlayHead());
}

} // namespace Quorvex::FxRack

namespace Quorvex::FxRack
{

void ProcessorRow::getStateInformation (juce::MemoryBlock& destData)
{
    appendTreeToBlock (getStateInformation(), destData);
}

void ProcessorRow::setStateInformation (const void* data, int sizeInBytes)
{
    setStateInformation (readTreeFromBytes (data, sizeInBytes));
}

} // namespace Quorvex::FxRack
