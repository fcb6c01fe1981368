#pragma once

#include "platform/AudioWorkgroup.h"
#include "rack/WrapperSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace NubPresetMenu
{
class Presets;
}
namespace KT
{
class SidechainInputBuffer;
}

namespace Quorvex::Platform
{
class MessageThreadGuard;
}

namespace Quorvex::FxRack
{

class Processor;
class SavedStateUiComponent;

/** The plug-in-level processor around the rack.

    It turns every host call into a call on the rack: preparation, rendering (the rack
    always renders in double precision), the bypassed render, tail length and bus
    layouts. A block longer than the host prepared the plug-in for (which a host must
    not hand it) is rendered in parts of the prepared length, one after the other, as
    if the host had handed those: to the sample what they give, in memory prepared for
    them. On the way it takes a NaN or an infinity of the host's input as silence,
    captures the host's sidechain channels into a two-channel buffer that modules can
    select as a source, marks the current presets modified when a host parameter
    changes, and tells the host when the rack's tail changed.
*/
class Wrapper : public juce::AudioProcessor,
                public juce::AudioProcessorListener,
                public juce::AsyncUpdater
#if JUCE_MAJOR_VERSION < 8
    ,
                public juce::VST3ClientExtensions
#endif
{
public:
    explicit Wrapper (WrapperSettings settings);
    ~Wrapper() override;

    //==============================================================================
    /** The plug-in's state as a tree (root "NubboParamTree"). */
    virtual juce::ValueTree getStateInformation();

    /** Applies a state tree; an invalid tree or one of another type applies nothing. */
    virtual void setStateInformation (juce::ValueTree state);

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    /** Some plug-in clients (LV2's free-wheeling port) switch offline rendering from
        the audio callback; the rack follows so that an offline render never drops
        blocks while its render sequences are on their way. */
    void setNonRealtime (bool isNonRealtime) noexcept override;

    double getTailLengthSeconds() const override { return tailLengthSeconds.load(); }

    /** Takes the rack's tail and tells the host when it changed. Any thread: the tail is
        stored at once, the host is told on a later turn of the message loop. */
    void updateTailLength();

    /** The same with the rack's tail given in seconds. Only a positive finite tail
        counts; a change of 1e-9 s or less is neither stored nor reported. */
    void updateTailLength (double rackTailSeconds);

    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    /** The bypass the plug-in client drives: the plug-in's bypass parameter, or, where the
        format's host keeps a switch of its own (LV2), that switch's face on it. */
    juce::AudioProcessorParameter* getBypassParameter() const override
    {
        return hostBypassSwitch != nullptr ? hostBypassSwitch : bypassParameter;
    }

    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The VST3 client extensions: made (createVST3ClientExtensions) on the first request
        once the rack reports an aggregate gain reduction, then kept. Not to be called from
        two threads at once. */
    juce::VST3ClientExtensions* getVST3ClientExtensions()
#if JUCE_MAJOR_VERSION >= 8
        override
#endif
        ;

#if JUCE_MAJOR_VERSION < 8
    // JUCE 7's VST3 client finds extensions on the processor itself: hand its
    // edit-controller query to the extensions object.
    int32_t queryIEditController (const Steinberg::TUID interfaceId, void** object) override;
#endif

    /** Makes the VST3 client extensions that report the rack's aggregate gain reduction
        (which outlives them) to the host. The plug-in's shell supplies them; a bare
        wrapper has none. */
    virtual std::unique_ptr<juce::VST3ClientExtensions>
    createVST3ClientExtensions (juce::AudioProcessorParameter& aggregateGainReduction);

    /** The host's audio workgroup changed; the rack's parallel rows join it. JUCE 8's
        clients call it; JUCE 7's have no workgroup to hand on and never do, so on JUCE 7
        the rows' workers join none. */
    void audioWorkgroupContextChanged (const Platform::AudioWorkgroup& newWorkgroup)
#if JUCE_MAJOR_VERSION >= 8
        override
#endif
        ;

    //==============================================================================
    void handleAsyncUpdate() override;
    void audioProcessorParameterChanged (juce::AudioProcessor* processor, int parameterIndex, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override {}

    //==============================================================================
    Processor* getRack() const noexcept { return rack.get(); }
    NubPresetMenu::Presets* getCreatorPresets() const noexcept { return creatorPresets.get(); }
    KT::SidechainInputBuffer* getSidechainInput() const noexcept { return sidechainInput.get(); }
    const WrapperSettings& getSettings() const noexcept { return settings; }
    const juce::Uuid& getInstanceUuid() const noexcept { return instanceUuid; }
    juce::OwnedArray<SavedStateUiComponent>& getSavedStateUiComponents() noexcept { return savedStateUiComponents; }

    /** Set from the start of prepareToPlay until the rack has been prepared. */
    std::atomic<bool> insidePrepareToPlay { false };

    /** Set while a state tree is being applied. */
    std::atomic<bool> loadingState { false };

    /** The host bypass parameter; set by the rack, owned by this processor's parameter list. */
    juce::AudioProcessorParameter* bypassParameter = nullptr;

    /** As an LV2, the bypass parameter's host switch (owned by it, in no parameter list): JUCE's
        LV2 client writes the host's lv2:enabled port into it before every block. Null elsewhere. */
    juce::AudioProcessorParameter* hostBypassSwitch = nullptr;

private:
    WrapperSettings settings;
    std::unique_ptr<Processor> rack;
    std::unique_ptr<NubPresetMenu::Presets> creatorPresets;
    juce::OwnedArray<SavedStateUiComponent> savedStateUiComponents;
    juce::AudioBuffer<double> doublePrecisionBuffer;
    std::unique_ptr<KT::SidechainInputBuffer> sidechainInput;
    std::unique_ptr<juce::VST3ClientExtensions> clientExtensions;
    std::atomic<float> lastBypassValue { 0.0f };
    std::atomic<double> tailLengthSeconds { 0.0 };
    std::atomic<bool> destroying { false };
    Platform::AudioWorkgroup workgroup;
    juce::Uuid instanceUuid;
    int sidechainLeftChannel = -1;
    int sidechainRightChannel = -1;

    void captureSidechain (const juce::AudioBuffer<double>& buffer);

    /** Holds the message thread off with the guard while a host thread prepares, releases or
        restores the plug-in, where the plug-in client's message thread is one of its own. */
    void holdMessageThreadOff (Platform::MessageThreadGuard& guard) const;

    /** How long a VST3 waits to hold its message thread off before it goes on without. */
    static constexpr int messageThreadWaitMs = 1000;

    /** The render of a double-precision block whose samples are all finite, no longer than
        the prepared length; `laterPart` for the parts of a longer block after its first. */
    void processConverted (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi, bool laterPart = false);

    /** The length of the parts a block of numSamples is rendered in: the prepared block
        length, or the whole block when it is no longer (or nothing was prepared). */
    int partLength (int numSamples) const noexcept
    {
        return preparedBlockSize > 0 && numSamples > preparedBlockSize ? preparedBlockSize : juce::jmax (1, numSamples);
    }

    int preparedBlockSize = 0;
    juce::MidiBuffer noMidi; // what the parts after the first take: the product neither takes nor makes MIDI

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Wrapper)
};

} // namespace Quorvex::FxRack
