#include "module-host/oversampling/OversamplingProcessor.h"

#include <cmath>
#include <vector>

namespace KT
{

namespace
{
    using FilterType = juce::dsp::Oversampling<double>::FilterType;

    /** Room for the MIDI a block usually carries, so that scaling it does not allocate. */
    constexpr size_t preallocatedMidiBytes = 2048;

    /** The weakest stop band a stage is designed with, in dB. */
    constexpr float minimumStopbandAttenuation = -30.0f;
}

OversamplingProcessor::OversamplingProcessor (int numChannelsToUse, int exponentToUse)
    : numChannels (juce::jmax (1, numChannelsToUse)),
      exponent (juce::jlimit (0, maximumExponent, exponentToUse))
{
    scaledMidi.ensureSize (preallocatedMidiBytes);
}

OversamplingProcessor::~OversamplingProcessor() = default;

void OversamplingProcessor::buildOversampling (int filterType)
{
    oversampling = std::make_unique<juce::dsp::Oversampling<double>> ((size_t) numChannels);
    oversampling->setUsingIntegerLatency (true);

    // The constructor leaves one pass-through stage: that is the whole path at 1x.
    if (exponent < 1)
    {
        updateStagesLatency();
        return;
    }

    oversampling->clearOversamplingStages();

    const auto type =
        filterType == 0 ? FilterType::filterHalfBandFIREquiripple : FilterType::filterHalfBandPolyphaseIIR;

    for (int n = 0; n < exponent; ++n)
    {
        const auto first = n == 0;
        const auto widthUp = first ? 0.05f : 0.1f;
        const auto widthDown = first ? 0.06f : 0.12f;
        // Every further stage asks 10 dB less of its filters. Past 16x that would leave
        // JUCE's filter design without a valid order (it fails from -10 dB up): no stage
        // asks for less than 30 dB.
        const auto attenuationUp = juce::jmin (minimumStopbandAttenuation, -90.0f + (first ? 0.0f : 10.0f * (float) n));
        const auto attenuationDown =
            juce::jmin (minimumStopbandAttenuation, -75.0f + (first ? 0.0f : 10.0f * (float) n));

        oversampling->addOversamplingStage (type, widthUp, attenuationUp, widthDown, attenuationDown);
    }

    updateStagesLatency();
}

void OversamplingProcessor::initialiseOversampling (int maximumBaseBlockSize)
{
    maximumBlockSize = juce::jmax (1, maximumBaseBlockSize);

    if (oversampling == nullptr)
        buildOversampling (1);

    // At 1x the inner processing runs on the output itself (processChunk): the
    // pass-through stage and its buffer are never used, so they are not sized.
    if (exponent > 0)
        oversampling->initProcessing ((size_t) maximumBlockSize);

    updateStagesLatency();
}

void OversamplingProcessor::updateStagesLatency() noexcept
{
    if (oversampling == nullptr)
    {
        stagesLatency.store (0, std::memory_order_relaxed);
        return;
    }

    // With integer-latency compensation the latency is a whole number of samples; the
    // tolerance keeps rounding noise in the stage sum from adding a sample.
    const auto latency = (double) oversampling->getLatencyInSamples();
    stagesLatency.store (std::isfinite (latency) && latency > 0.0 ? (int) std::ceil (latency - 1.0e-6) : 0,
                         std::memory_order_relaxed);
}

//==============================================================================
void OversamplingProcessor::processBlock (const juce::dsp::AudioBlock<const double>& input,
                                          juce::dsp::AudioBlock<double>& output, const juce::MidiBuffer& midi) noexcept
{
    if (oversampling == nullptr || maximumBlockSize < 1)
        return;

    const auto channels = juce::jmin ((int) input.getNumChannels(), (int) output.getNumChannels(), numChannels);
    const auto length = (int) juce::jmin (input.getNumSamples(), output.getNumSamples());

    if (channels < 1 || length < 1)
        return;

    // The stages hold at most one prepared block: a longer one goes through in pieces.
    for (int start = 0; start < length; start += maximumBlockSize)
    {
        const auto n = (size_t) juce::jmin (maximumBlockSize, length - start);
        const auto in = input.getSubsetChannelBlock (0, (size_t) channels).getSubBlock ((size_t) start, n);
        auto out = output.getSubsetChannelBlock (0, (size_t) channels).getSubBlock ((size_t) start, n);
        processChunk (in, out, midi, start);
    }
}

void OversamplingProcessor::processChunk (const juce::dsp::AudioBlock<const double>& input,
                                          juce::dsp::AudioBlock<double>& output, const juce::MidiBuffer& midi,
                                          int startSample) noexcept
{
    const auto length = (int) input.getNumSamples();

    scaleMidi (midi, startSample, length);

    // Only the channels handed on are read: the array is not cleared first.
    double* pointers[maximumReferencedChannels];

    if (exponent == 0)
    {
        // What the pass-through stage does (copy in, process, copy out, no delay at a
        // latency of 0), with the output as the stage's buffer.
        const auto channels = juce::jmin ((int) output.getNumChannels(), maximumReferencedChannels);
        output.copyFrom (input);

        for (int ch = 0; ch < channels; ++ch)
            pointers[ch] = output.getChannelPointer ((size_t) ch);

        juce::AudioBuffer<double> block (pointers, channels, length);
        processOversampled (block, scaledMidi);
        return;
    }

    auto up = oversampling->processSamplesUp (input);
    const auto upChannels = juce::jmin ((int) up.getNumChannels(), maximumReferencedChannels);

    for (int ch = 0; ch < upChannels; ++ch)
        pointers[ch] = up.getChannelPointer ((size_t) ch);

    juce::AudioBuffer<double> oversampled (pointers, upChannels, (int) up.getNumSamples());
    processOversampled (oversampled, scaledMidi);

    oversampling->processSamplesDown (output);
}

void OversamplingProcessor::processAtUnityInChunks (juce::AudioBuffer<double>& buffer,
                                                    const juce::MidiBuffer& midi) noexcept
{
    const auto length = buffer.getNumSamples();
    double* pointers[maximumReferencedChannels];

    for (int start = 0; start < length; start += maximumBlockSize)
    {
        const auto n = juce::jmin (maximumBlockSize, length - start);

        for (int ch = 0; ch < numChannels; ++ch)
            pointers[ch] = buffer.getWritePointer (ch) + start;

        juce::AudioBuffer<double> chunk (pointers, numChannels, n);
        scaleMidi (midi, start, n);
        processOversampled (chunk, scaledMidi);
    }
}

void OversamplingProcessor::scaleMidi (const juce::MidiBuffer& midi, int startSample, int length) noexcept
{
    // The module API takes no MIDI, but the inner processing sees the events where
    // they fall at the oversampled rate.
    const auto factor = getFactor();
    scaledMidi.clear();

    for (const auto metadata : midi)
        if (metadata.samplePosition >= startSample && metadata.samplePosition < startSample + length)
            scaledMidi.addEvent (metadata.data, metadata.numBytes, (metadata.samplePosition - startSample) * factor);
}

} // namespace KT
