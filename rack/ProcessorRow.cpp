#include "rack/ProcessorRow.h"
#include "shell/core/TreeStreams.h"

#include "rack/Processor.h"
#include "rack/Wrapper.h"
#include "macros/RowParameters.h"
#include "modules/host/CppFxModuleProcessor.h"

namespace Quorvex::FxRack
{

ProcessorRow::ProcessorRow (Wrapper& wrapperToUse, Processor* rackToUse)
    : ProcessorDefaults (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      wrapper (wrapperToUse),
      rack (rackToUse)
{
    setProcessingPrecision (doublePrecision);

    if (rack != nullptr)
    {
        auto enabled = std::make_unique<RowEnabledParameter> (*this);
        enabledParameter = enabled.get();
        addParameter (enabled.release());
    }
}

ProcessorRow::~ProcessorRow()
{
    nodes.clear();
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
    if (processor == nullptr)
        return nullptr;

    if (prepared.load())
    {
        processor->setProcessingPrecision (doublePrecision);
        processor->setPlayConfigDetails (getTotalNumInputChannels(), getTotalNumOutputChannels(),
                                         getSampleRate(), getBlockSize());
        processor->prepareToPlay (getSampleRate(), getBlockSize());
    }

    return nodes.add (processor.release());
}

void ProcessorRow::removeAllNodes()
{
    nodes.clear();
}

bool ProcessorRow::isEnabled() const
{
    return enabledParameter == nullptr || enabledParameter->isEnabled();
}

//==============================================================================
void ProcessorRow::prepareToPlay (double sampleRate, int blockSize)
{
    const auto numInputs = juce::jmax (2, wrapper.getMainBusNumInputChannels());
    const auto numOutputs = juce::jmax (2, wrapper.getMainBusNumOutputChannels());

    setRateAndBufferSizeDetails (sampleRate, blockSize);

    for (auto* node : nodes)
    {
        node->setProcessingPrecision (doublePrecision);
        node->setPlayConfigDetails (numInputs, numOutputs, sampleRate, blockSize);
        node->setNonRealtime (isNonRealtime());
        node->prepareToPlay (sampleRate, blockSize);
    }

    prepared = true;
}

void ProcessorRow::releaseResources()
{
    prepared = false;

    for (auto* node : nodes)
        node->releaseResources();
}

void ProcessorRow::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Rows always render in double precision.
    jassertfalse;
    buffer.clear();
}

void ProcessorRow::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    if (! isEnabled())
        return;

    for (auto* node : nodes)
        node->processBlock (buffer, midi);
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
