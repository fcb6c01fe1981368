#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace Quorvex::FxRack
{

/** Read-only parameter reporting the aggregate gain reduction of the rack's modules
    (0 = no reduction, 1 = full). Written by the gain-reduction code, read on any thread. */
class AggregateGainReductionParameter final : public juce::AudioProcessorParameter
{
public:
    AggregateGainReductionParameter() = default;

    float getValue() const override { return value.load(); }
    void setValue (float) override {}
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int maximumStringLength) const override { return juce::String ("Gain Reduction").substring (0, maximumStringLength); }
    juce::String getLabel() const override { return {}; }
    juce::String getText (float v, int) const override { return juce::String (v, 2); }
    float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }
    bool isAutomatable() const override { return false; }
    Category getCategory() const override { return compressorLimiterGainReductionMeter; }

    /** Publishes a new aggregate value. */
    void setAggregateValue (float newValue) noexcept { value.store (newValue); }

private:
    std::atomic<float> value { 0.0f };
};

} // namespace Quorvex::FxRack
