#pragma once

#include "rack/ProcessorRow.h"
#include "presets/Presets.h"
#include "macros/ParameterManager.h"
#include "macros/GainReductionParameterManager.h"
#include "platform/AudioWorkgroup.h"

#include <memory>
#include <mutex>

namespace Quorvex::FxRack
{

class InOutGainManager;

/** The rack: a row whose nodes are rows, with the host-facing gain modules around
    them and the rack-wide managers (presets, parameters, macros, gain reduction). */
class Processor : public ProcessorRow,
                  public NubPresetMenu::Presets::Listener
{
public:
    explicit Processor (Wrapper& wrapper);
    ~Processor() override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    using ProcessorRow::processBlock;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The rack state ("rackProcessorSaveTree"). */
    juce::ValueTree getStateInformation() override;
    void setStateInformation (juce::ValueTree state) override;

    using ProcessorRow::getStateInformation;
    using ProcessorRow::setStateInformation;

    //==============================================================================
    /** Rows: the rack makes a row for any type id. */
    std::unique_ptr<juce::AudioProcessor> createFxNode (const juce::String& typeId) override;
    bool isEnabled() const override;
    bool isRackProcessor() const override { return true; }

    /** Makes a new empty row and inserts it at the index (last when the index is the row count). */
    ProcessorRow* insertRow (int index);
    void removeAllRows();

    int getNumRows() const noexcept { return getNumNodes(); }
    ProcessorRow* getRow (int index) const noexcept { return dynamic_cast<ProcessorRow*> (getNodeProcessor (index)); }

    /** True while the rack's state is being restored. */
    bool isLoading() const noexcept { return loading.load(); }

    //==============================================================================
    NubPresetMenu::Presets& getPresets() noexcept { return presets; }
    ParameterManager& getParameterManager() noexcept { return parameterManager; }
    GainReductionParameterManager& getGainReductionParameterManager() noexcept { return *gainReductionManager; }
    InOutGainManager& getInOutGainManager() noexcept { return *inOutGainManager; }

    void setAudioWorkgroup (const Platform::AudioWorkgroup& newWorkgroup);
    Platform::AudioWorkgroup getAudioWorkgroup() const;

private:
    void presetLoaded (const juce::File&) override {}

    /** Shared with work posted to the message thread: cleared, under its lock, when the
        rack goes, so that such work never runs on a deleted rack. */
    struct LifeToken
    {
        std::mutex mutex;
        bool alive = true;
    };

    std::shared_ptr<LifeToken> lifeToken = std::make_shared<LifeToken>();

    juce::CriticalSection workgroupLock;
    Platform::AudioWorkgroup workgroup;
    std::atomic<bool> destroying { false };

    NubPresetMenu::Presets presets;
    ParameterManager parameterManager;
    std::unique_ptr<GainReductionParameterManager> gainReductionManager;
    std::unique_ptr<InOutGainManager> inOutGainManager;
    bool removingAllRows = false;

    void createHostParameters();

    JUCE_DECLARE_WEAK_REFERENCEABLE (Processor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Processor)
};

} // namespace Quorvex::FxRack
