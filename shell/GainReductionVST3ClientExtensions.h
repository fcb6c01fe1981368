#pragma once

#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

namespace Quorvex
{

/** Makes the VST3 client extensions that hand PreSonus's gain-reduction interface to
    a VST3 host. The interface reports the given aggregate gain-reduction parameter
    (0 = no reduction) in decibels; the parameter must outlive the returned object.
*/
std::unique_ptr<juce::VST3ClientExtensions>
createGainReductionVST3ClientExtensions (juce::AudioProcessorParameter& aggregateGainReduction);

/** The decibel value reported for an aggregate gain-reduction value: 20 log10 (1 - g),
    never below -100 dB; -100 dB when 1 - g is not positive or not a number.
*/
double gainReductionToDecibels (float aggregateValue);

} // namespace Quorvex
