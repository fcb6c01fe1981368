#pragma once

#include "platform/MessageThread.h"
#include "platform/RealtimeAttachment.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace KT
{

/** The read-out of one module's gain reduction, a parameter of the module's node.

    The value is the normalised reduction 1 - g, where g is the linear gain the module
    applied in the last block: 0 for no reduction, about 0.5 for 6 dB and 1 for 60 dB or
    more. The node writes it after every processed block through publish(); nothing else
    writes it. As text it reads as the reduction in decibels, 20 log10 (1 - value) with
    two decimals: "0.00" for none, "-6.02" for a value of 0.5, never below "-100.00".

    The audio thread never takes JUCE's listener lock for it: a change reaches the one
    realtime listener (the rack's gain-reduction bookkeeping) at once, on the thread that
    made it, and the parameter's own listeners (mirror parameters, and through them the
    host) from the message thread, with the value of the moment.

    Mirror parameters follow it through weak references; its category marks it as a
    compressor/limiter gain-reduction meter.
*/
class GainReductionParameter : public juce::HostedAudioProcessorParameter
{
public:
    GainReductionParameter();
    ~GainReductionParameter() override;

    //==============================================================================
    float getValue() const override;

    /** Stores the value as it is, with no clamping and no notification. */
    void setValue (float newValue) override;

    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    juce::String getText (float value, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    Category getCategory() const override;
    juce::String getParameterID() const override;

    //==============================================================================
    /** Hears every change of a read-out on the thread that made it, normally the audio
        thread: it must neither block nor allocate. */
    class RealtimeListener
    {
    public:
        virtual ~RealtimeListener() = default;
        virtual void gainReductionChanged (GainReductionParameter&, float newValue) noexcept = 0;
    };

    /** Stores the value when it differs from the present one (so a steady reduction
        notifies once), tells the realtime listener at once and has the parameter's
        listeners told from the message thread. Any thread; never locks, allocates or
        waits. Returns whether the value changed. */
    bool publish (float newValue) noexcept;

    /** Replaces the realtime listener (null detaches). Message thread; returns once a call
        of the previous listener on another thread has ended. */
    void setRealtimeListener (RealtimeListener* listener) noexcept { realtimeListener.set (listener); }
    RealtimeListener* getRealtimeListener() const noexcept { return realtimeListener.get(); }

    /** Set while the canvas shows this read-out as its primary reduction meter. */
    void setPrimary (bool isPrimary) noexcept { primary.store (isPrimary); }
    bool isPrimary() const noexcept { return primary.load(); }

    //==============================================================================
    /** The lowest reduction the text shows, in dB. */
    static constexpr double minimumDecibels = -100.0;

    /** The reduction in dB for a value: 20 log10 (1 - value), limited to
        [minimumDecibels, 0]; a value that is not a number counts as no reduction.
    */
    static double valueToDecibels (float value) noexcept;

    /** The value for a reduction in dB: 1 - 10^(dB / 20), limited to [0, 1]; at or below
        minimumDecibels it is 1, and a positive or unreadable number gives 0.
    */
    static float decibelsToValue (double decibels) noexcept;

private:
    std::atomic<float> value { 0.0f };
    std::atomic<bool> primary { false };
    Quorvex::Platform::RealtimeAttachment<RealtimeListener> realtimeListener;
    Quorvex::Platform::DeferredCall listenerNotification { [this] {
        sendValueChangedMessageToListeners (getValue());
    } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (GainReductionParameter)
    JUCE_DECLARE_NON_COPYABLE (GainReductionParameter)
};

} // namespace KT
