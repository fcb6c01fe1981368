#pragma once

#include "macros/GainReductionParameterManager.h"
#include "platform/SharedTimer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>

namespace Quorvex::FxRack
{

/** The rack-wide read-only read-out "Aggregate Gain Reduction": 1 - Π(1 - vᵢ) over the
    gain-reduction read-outs vᵢ of the active modules not excluded from aggregation, that
    is one minus the product of their linear gains (0 = no reduction).

    It is computed only on the message thread: changes heard there trigger an async
    update; changes heard on other threads (the audio thread) only raise a flag, which a
    timer picks up, so the audio thread never posts a message or takes a lock for it.
    getValue reads an atomic and may be called on any thread.

    Its plot source hears it on every tick of that timer, with the value it holds when
    nothing changed: a meter reads no reduction from a frame that brought it nothing, and a
    read-out changes only when its module's reduction does, so a steady reduction would
    otherwise fall off the meter a frame after it settled.
*/
class AggregateGainReductionParameter final : public juce::HostedAudioProcessorParameter,
                                              public GainReductionParameterManager::Listener,
                                              public juce::AsyncUpdater,
                                              public GainReductionSourceHolder
{
public:
    /** A read-out that follows no manager (stays at its value until set). */
    AggregateGainReductionParameter();

    /** A read-out over the manager's modules; learns the read-outs it already knows.
        Message thread. */
    explicit AggregateGainReductionParameter (GainReductionParameterManager& manager);

    ~AggregateGainReductionParameter() override;

    //==============================================================================
    float getValue() const override { return value.load(); }

    /** Stores the value when it differs from the stored one. */
    void setValue (float newValue) override;

    float getDefaultValue() const override { return 1.0f; }
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override { return "dB"; }
    juce::String getText (float value, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }
    /** A read-out the plug-in sets, never the host: not offered for automation. */
    bool isAutomatable() const override { return false; }
    Category getCategory() const override { return compressorLimiterGainReductionMeter; }
    juce::String getParameterID() const override { return "aggregateGainReduction"; }

    //==============================================================================
    /** Follows the given manager from now on (leaving any previous one) and recomputes. */
    void learnFrom (GainReductionParameterManager& manager);

    /** Clamps to [0, 1] and stores, notifying the host when the read-out belongs to a
        processor. Message thread. */
    void setValueAndPublish (float newValue);

    /** Stores a value as it is, with no notification. */
    void setAggregateValue (float newValue) noexcept { value.store (newValue); }

    /** Registers the aggregate's plot source ("AggregateGainReductionSource") in the
        canvas state's registry. Message thread. */
    void registerPlotSource (CanvasStateInterface& canvasState);

    /** Names the plot source "Aggregate". */
    void updateSource() override;


    /** A one-channel meter hub that nothing feeds yet. */
    KT::Meters::Processor meter;

    /** Recomputes from the manager's read-outs; nothing once the manager is gone. */
    void handleAsyncUpdate() override;

    /** Runs a recomputation that is due, whichever way it was requested. Message thread. */
    void updatePendingValue();

    //==============================================================================
    void gainReductionParameterAdded (KT::GainReductionParameter&) override { requestUpdate(); }
    void gainReductionParameterRemoved (KT::GainReductionParameter&) override { requestUpdate(); }
    void gainReductionValueChanged (KT::GainReductionParameter&, FxModuleProcessor*) override { requestUpdate(); }

private:
    void requestUpdate() noexcept;
    void pollPendingWork();

    juce::WeakReference<GainReductionParameterManager> manager;
    std::atomic<float> value { 0.0f };
    std::atomic<bool> updateDue { false };
    bool publishedSinceTick = false; // message thread
    const std::thread::id messageThread { std::this_thread::get_id() };

    /** Polls, on the message thread's common tick, for work other threads left. */
    Quorvex::Platform::CommonTickClient pollTick { [this] { pollPendingWork(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (AggregateGainReductionParameter)
    JUCE_DECLARE_NON_COPYABLE (AggregateGainReductionParameter)
};

} // namespace Quorvex::FxRack
