#include "rack/Processor.h"

#include "rack/Wrapper.h"
#include "graph/ProcessorGraphPimpl.h"
#include "macros/InOutGainManager.h"
#include "modules/host/FxModuleProcessorWrapper.h"
#include "shell/core/Identifiers.h"
#include "shell/core/ModuleCatalogue.h"

namespace Quorvex::FxRack
{

namespace
{
    NubPresetMenu::Config makeRackPresetConfig()
    {
        NubPresetMenu::Config config;
        config.createCreatorPresetManager = true;
        return config;
    }
}

Processor::Processor (Wrapper& wrapperToUse)
    : ProcessorRow (wrapperToUse, nullptr),
      presets (*this, "Quorvex", Ids::platformName, makeRackPresetConfig(), juce::String()),
      parameterManager (*this),
      gainReductionManager (std::make_unique<GainReductionParameterManager>())
{
    // The rack's own rebuilds go to the message thread unless they start there or offline.
    getPimpl().rebuildSynchronously = false;

    presets.reloadAfterSave = false;

    createHostParameters();

    inOutGainManager = std::make_unique<InOutGainManager> (*this, ModuleTypeId::gain);

    presets.addListener (this);
}

Processor::~Processor()
{
    {
        // Waits for a state application running on the message thread to end.
        const std::lock_guard<std::mutex> lock (lifeToken->mutex);
        lifeToken->alive = false;
    }

    destroying = true;
    removeAllRows();
    presets.removeListener (this);
    masterReference.clear();
}

void Processor::createHostParameters()
{
    if (parameterManager.bypassParameter == nullptr)
    {
        auto bypass = std::make_unique<BypassParameter>();
        parameterManager.bypassParameter = bypass.get();
        wrapper.addParameter (bypass.release());
        wrapper.bypassParameter = parameterManager.bypassParameter;
    }

    for (int i = 0; i < 64; ++i)
    {
        auto macro = std::make_unique<MacroParameter> (wrapper, *this, i, juce::ParameterID (Ids::Macro::macroParameterId (i), 1));
        parameterManager.macros.add (macro.get());
        wrapper.addParameter (macro.release());
    }
}

//==============================================================================
std::unique_ptr<juce::AudioProcessor> Processor::createFxNode (const juce::String&)
{
    return std::make_unique<ProcessorRow> (wrapper, this);
}

ProcessorRow* Processor::insertRow (int index)
{
    return dynamic_cast<ProcessorRow*> (insertNode (index, createFxNode (juce::Uuid().toString())));
}

void Processor::removeAllRows()
{
    removingAllRows = true;
    removeAllNodes();
    removingAllRows = false;
}

bool Processor::isEnabled() const
{
    auto* bypass = parameterManager.bypassParameter;
    return bypass == nullptr || bypass->getValue() <= 0.5f;
}

//==============================================================================
void Processor::prepareToPlay (double sampleRate, int blockSize)
{
    prepared = false;
    ProcessorRow::prepareToPlay (sampleRate, blockSize);
    prepared = false;

    for (auto* gainModule : { inOutGainManager->getInputGainModule(), inOutGainManager->getOutputGainModule() })
        if (gainModule != nullptr)
            gainModule->prepareToPlay (sampleRate, blockSize);

    prepared = true;
}

void Processor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    if (wrapper.insidePrepareToPlay.load())
        return;

    const auto runGainModule = [this, &buffer, &midi] (FxModuleProcessorWrapper* gainModule)
    {
        if (gainModule == nullptr)
            return;

        if (auto* enable = gainModule->getEnabledParameter())
        {
            const auto target = isEnabled() ? 1.0f : 0.0f;

            if (enable->getValue() != target)
                enable->setValueNotifyingHost (target);
        }

        gainModule->processBlock (buffer, midi);
    };

    runGainModule (inOutGainManager->getInputGainModule());

    if (buffer.getNumChannels() >= 2 && getMainBusNumInputChannels() == 1 && getMainBusNumOutputChannels() == 2)
        buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());

    setPlayHead (wrapper.getPlayHead());
    getPimpl().processBlock (buffer, midi, getPlayHead());

    runGainModule (inOutGainManager->getOutputGainModule());
}

bool Processor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    if (in == out && out.size() <= 2)
        return true;

    return in == juce::AudioChannelSet::mono() && out == juce::AudioChannelSet::stereo();
}

//==============================================================================
void Processor::setAudioWorkgroup (const Platform::AudioWorkgroup& newWorkgroup)
{
    {
        const juce::ScopedLock sl (workgroupLock);
        workgroup = newWorkgroup;
    }

    // The workers of parallel rows join the host's workgroup before their next job.
    getPimpl().getWorkerPool().setWorkgroup (newWorkgroup);
}

Platform::AudioWorkgroup Processor::getAudioWorkgroup() const
{
    const juce::ScopedLock sl (workgroupLock);
    return workgroup;
}

} // namespace Quorvex::FxRack
