#pragma once

#include "module-host/GainReductionParameter.h"

namespace KT
{

/** A read-only host parameter that shows one module's gain-reduction read-out: its
    value is the mirrored read-out's (0 once that is gone), and every change of the
    read-out reaches the mirror's listeners (the host) on the thread that made it. */
class GainReductionMirrorParameter final : public GainReductionParameter,
                                           private juce::AudioProcessorParameter::Listener
{
public:
    explicit GainReductionMirrorParameter (GainReductionParameter& mirrored);
    ~GainReductionMirrorParameter() override;

    float getValue() const override;

    /** Keeps the value in a field of its own, which getValue does not read. */
    void setValue (float newValue) override { ownValue.store (newValue); }

private:
    void parameterValueChanged (int, float newValue) override { sendValueChangedMessageToListeners (newValue); }
    void parameterGestureChanged (int, bool) override {}

    juce::WeakReference<GainReductionParameter> mirrored;
    std::atomic<float> ownValue { 0.0f };

    JUCE_DECLARE_NON_COPYABLE (GainReductionMirrorParameter)
};

} // namespace KT
