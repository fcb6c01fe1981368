#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>

namespace KT
{

/**
    One complete oversampled processing path for one factor and one filter type: the
    up-sampler, the inner processing at the oversampled rate (a subclass's), and the
    down-sampler with its integer-latency compensation.

    Processors are reference-counted. An OversamplingSwitcher builds and prepares them
    away from the audio thread, hands them to the audio thread through its slots and
    has them destroyed on the message thread once nothing uses them any more.

    processBlock() runs on the audio thread and neither allocates nor locks for blocks
    up to the prepared size; longer blocks are processed in pieces of that size.
*/
class OversamplingProcessor : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<OversamplingProcessor>;

    /** The highest exponent a processor accepts (256x). */
    static constexpr int maximumExponent = 8;

    OversamplingProcessor (int numChannels, int exponent);
    ~OversamplingProcessor() override;

    //==============================================================================
    /** Prepares the inner processing for the oversampled block size and rate. */
    virtual void prepare (int oversampledBlockSize, double oversampledSampleRate) = 0;

    /** The inner processing at the oversampled rate, in place. */
    virtual void processOversampled (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) = 0;

    /** The latency of the inner processing, in samples at the base rate. */
    virtual int getModuleLatency (int factor) = 0;

    /** Pushes every current parameter value into the inner processing and recomputes
        latencySamples; returns it. */
    virtual int refreshParametersAndLatency (bool pushParameters) = 0;

    /** Tells the inner processing one parameter's new value (module parameter index
        and plain value). */
    virtual void parameterChanged (int parameterIndex, float value) = 0;

    /** Called once after the processor has been prepared. */
    virtual void afterPrepare (bool flag) = 0;

    /** Tells the owner that latencySamples changed. */
    virtual void latencyChanged() = 0;

    //==============================================================================
    /** Up-samples the input, runs the inner processing and down-samples into the
        output. Channels beyond the processor's count are left alone; the input and the
        output may not be the same memory. Audio thread. */
    void processBlock (const juce::dsp::AudioBlock<const double>& input, juce::dsp::AudioBlock<double>& output,
                       const juce::MidiBuffer& midi) noexcept;

    /** At 1x the whole path is the inner processing: runs it on the buffer in place,
        with the events where they fall, and returns true. Returns false, touching
        nothing, when this processor oversamples, is not initialised or the buffer does
        not have exactly the processor's channels. Audio thread. */
    bool processInPlaceAtUnity (juce::AudioBuffer<double>& buffer, const juce::MidiBuffer& midi) noexcept
    {
        // JUCE's pass-through stage would copy the block in and out again, and the switcher
        // would copy it back once more: at 1x the module runs on the block itself. Inline:
        // a settled switcher at 1x comes here every block.
        if (exponent != 0 || oversampling == nullptr || maximumBlockSize < 1 || buffer.getNumChannels() != numChannels
            || numChannels > maximumReferencedChannels)
            return false;

        // A block the stages could take whole runs on the buffer itself: no view to build.
        // A buffer marked clear goes through views, as before, so that its mark stays.
        if (! processWholeAtUnity (buffer, midi))
            processAtUnityInChunks (buffer, midi);

        return true;
    }

    /** The whole-block case of processInPlaceAtUnity, for a processor known to run at 1x
        on blocks with exactly its channels: runs the inner processing on the buffer and
        returns true when the block is no longer than prepared and not marked clear, else
        returns false, touching nothing. Audio thread. */
    bool processWholeAtUnity (juce::AudioBuffer<double>& buffer, const juce::MidiBuffer& midi) noexcept
    {
        const auto length = buffer.getNumSamples();

        if (length > maximumBlockSize || buffer.hasBeenCleared())
            return false;

        // Without events there is nothing to scale (and none left from the last block).
        // The buffers' data is asked directly: MidiBuffer::isEmpty is not inline.
        if (! midi.data.isEmpty() || ! scaledMidi.data.isEmpty())
            scaleMidi (midi, 0, length);

        processOversampled (buffer, scaledMidi);
        return true;
    }

    /** Builds the stages: a pass-through stage for exponent 0, else `exponent` half-band
        stages of the type (0 FIR equiripple, 1 polyphase IIR) with JUCE's
        maximum-quality settings. Integer-latency compensation is on. */
    void buildOversampling (int filterType);

    /** Sizes the stages for blocks of up to the given base-rate length and resets them
        (at 1x there is nothing to size: the path runs on the output block itself). */
    void initialiseOversampling (int maximumBaseBlockSize);

    /** The stages' latency at the base rate, rounded up to whole samples. Worked out
        when the stages are built or sized, the only times it can change. */
    int getOversamplingLatency() const noexcept { return stagesLatency.load (std::memory_order_relaxed); }

    int getFactor() const noexcept { return 1 << exponent; }

    //==============================================================================
    const int numChannels;
    const int exponent;

    /** Latency of the whole path, in samples at the base rate. */
    std::atomic<int> latencySamples { 0 };

    int maximumBlockSize = 0;
    int oversampledBlockSize = 0;

    /** Set as the switcher that built the processor is destroyed (before its owner goes):
        a processor kept alive elsewhere serves no owner from then on. Beside what every
        block reads, so that a block asks it without a load from anywhere else. */
    std::atomic<bool> switcherGone { false };

    std::unique_ptr<juce::dsp::Oversampling<double>> oversampling;

private:
    /** Channel pointers of the oversampled block, for the buffer that refers to it. */
    static constexpr int maximumReferencedChannels = 64;

    /** processInPlaceAtUnity() through views of the block, a prepared length at a time. */
    void processAtUnityInChunks (juce::AudioBuffer<double>& buffer, const juce::MidiBuffer& midi) noexcept;

    void processChunk (const juce::dsp::AudioBlock<const double>& input, juce::dsp::AudioBlock<double>& output,
                       const juce::MidiBuffer& midi, int startSample) noexcept;

    /** Fills scaledMidi with the events of [startSample, startSample + length), their
        times counted from startSample and scaled to the oversampled rate. */
    void scaleMidi (const juce::MidiBuffer& midi, int startSample, int length) noexcept;

    /** Works out the stages' latency again (after they were built or sized). */
    void updateStagesLatency() noexcept;

    juce::MidiBuffer scaledMidi;
    std::atomic<int> stagesLatency { 0 };

    JUCE_DECLARE_NON_COPYABLE (OversamplingProcessor)
};

} // namespace KT
