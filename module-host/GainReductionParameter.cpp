/*
 * Holds a gain reduction reading as an atomic value from 0 (none) to 1 (minimumDecibels or lower)
 * and presents it to the host as a meter parameter. publish stores a reading and then notifies,
 * while the two static converters translate between the value and decibels for the text methods.
 */
#include "module-host/GainReductionParameter.h"

#include <cmath>

namespace KT
{

GainReductionParameter::GainReductionParameter() : juce::HostedAudioProcessorParameter (1) {}

// Makes weak references to this parameter read null from here on.
GainReductionParameter::~GainReductionParameter() { masterReference.clear(); }

//==============================================================================
float GainReductionParameter::getValue() const { return value.load (std::memory_order_relaxed); }
void GainReductionParameter::setValue (float newValue) { value.store (newValue, std::memory_order_relaxed); }
float GainReductionParameter::getDefaultValue() const { return 0.0f; }
juce::String GainReductionParameter::getName (int) const { return "Gain Reduction"; }
juce::String GainReductionParameter::getLabel() const { return "dB"; }
juce::String GainReductionParameter::getParameterID() const { return "gainReduction"; }

juce::AudioProcessorParameter::Category GainReductionParameter::getCategory() const
{
    return compressorLimiterGainReductionMeter;
}

juce::String GainReductionParameter::getText (float valueToShow, int) const
{
    // Round first so that a tiny reduction reads "0.00", not "-0.00".
    auto decibels = std::round (valueToDecibels (valueToShow) * 100.0) / 100.0;

    // Negative zero compares equal to 0.0, so this assignment drops its sign: 0.0001 gives about
    // -0.0009 dB, which rounds to -0.0.
    if (decibels == 0.0)
        decibels = 0.0;

    return juce::String (decibels, 2);
}

float GainReductionParameter::getValueForText (const juce::String& text) const
{
    return decibelsToValue (text.getDoubleValue());
}

//==============================================================================
bool GainReductionParameter::publish (float newValue) noexcept
{
    // An unchanged reading notifies nobody.
    if (newValue == getValue())
        return false;

    // Stored before either notification, so a listener that calls getValue gets the new reading.
    setValue (newValue);
    realtimeListener.use (
        [this, newValue] (RealtimeListener& listener) { listener.gainReductionChanged (*this, newValue); });
    listenerNotification.request();
    return true;
}

//==============================================================================
double GainReductionParameter::valueToDecibels (float v) noexcept
{
    if (std::isnan (v))
        return 0.0;

    // The value is the share of amplitude taken away: 0.5 leaves 0.5, about -6.02 dB.
    const auto remaining = 1.0 - juce::jlimit (0.0, 1.0, (double) v);

    // Full reduction would take the logarithm of zero, so it returns the floor.
    if (remaining <= 0.0)
        return minimumDecibels;

    return juce::jmax (minimumDecibels, 20.0 * std::log10 (remaining));
}

float GainReductionParameter::decibelsToValue (double decibels) noexcept
{
    // Text without a number parses as 0 and so means no reduction, as does a positive figure.
    if (std::isnan (decibels) || decibels >= 0.0)
        return 0.0f;

    if (decibels <= minimumDecibels)
        return 1.0f;

    // Inverse of valueToDecibels: -20 dB leaves 0.1 of the amplitude, giving 0.9.
    return juce::jlimit (0.0f, 1.0f, (float) (1.0 - std::pow (10.0, decibels / 20.0)));
}

} // namespace KT
