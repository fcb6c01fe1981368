#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace Quorvex::FxRack
{

/** The whole-sample delay line of a bypass mixer's dry path.

    A ring per channel of getMaximumDelayInSamples() + 1 samples: write() appends a run of
    input, read() gives the run just written as it sounded `delay` samples earlier, with
    copies rather than a per-sample read pointer. pushSample() and popSample() do the same
    one sample at a time, for a cross-fade between two delays. Delays are whole samples
    from 0 to the maximum (values outside are cut to it).

    Threads: prepare(), reset() and setMaximumDelayInSamples() allocate or clear and are
    for the owner's preparation; the rest is real-time safe.
*/
class DryDelayLine
{
public:
    explicit DryDelayLine (int maximumDelayInSamples) : totalSize (juce::jmax (4, maximumDelayInSamples + 1)) {}

    int getMaximumDelayInSamples() const noexcept { return totalSize - 1; }

    void setMaximumDelayInSamples (int maximumDelayInSamples)
    {
        totalSize = juce::jmax (4, maximumDelayInSamples + 1);
        buffer.setSize (buffer.getNumChannels(), totalSize, false, false, true);
        reset();
    }

    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        buffer.setSize ((int) spec.numChannels, totalSize, false, false, true);
        writePositions.resize (spec.numChannels);
        reset();
    }

    void reset() noexcept
    {
        std::fill (writePositions.begin(), writePositions.end(), 0);
        buffer.clear();
    }

    /** Appends `numSamples` samples to the channel. */
    void write (int channel, const double* samples, int numSamples) noexcept
    {
        auto* line = buffer.getWritePointer (channel);
        auto& position = writePositions[(size_t) channel];

        while (numSamples > 0)
        {
            const auto chunk = juce::jmin (numSamples, totalSize - position);
            std::copy (samples, samples + chunk, line + position);
            samples += chunk;
            numSamples -= chunk;
            position += chunk;

            if (position == totalSize)
                position = 0;
        }
    }

    /** The last `numSamples` samples written to the channel, `delay` samples late; the
        run and the delay together must fit the line: numSamples + delay <= maximum + 1. */
    void read (int channel, double* destination, int numSamples, int delay) const noexcept
    {
        jassert (numSamples + clampDelay (delay) <= totalSize);

        const auto* line = buffer.getReadPointer (channel);
        auto position =
            (writePositions[(size_t) channel] - numSamples - clampDelay (delay) + 2 * totalSize) % totalSize;

        while (numSamples > 0)
        {
            const auto chunk = juce::jmin (numSamples, totalSize - position);
            std::copy (line + position, line + position + chunk, destination);
            destination += chunk;
            numSamples -= chunk;
            position = 0;
        }
    }

    void pushSample (int channel, double sample) noexcept
    {
        auto& position = writePositions[(size_t) channel];
        buffer.setSample (channel, position, sample);
        position = position + 1 == totalSize ? 0 : position + 1;
    }

    /** The sample pushed `delay` pushes before the last one. */
    double popSample (int channel, int delay) const noexcept
    {
        const auto index = (writePositions[(size_t) channel] - 1 - clampDelay (delay) + totalSize) % totalSize;
        return buffer.getSample (channel, index);
    }

private:
    int clampDelay (int delay) const noexcept { return juce::jlimit (0, totalSize - 1, delay); }

    int totalSize;
    juce::AudioBuffer<double> buffer;
    std::vector<int> writePositions;
};

} // namespace Quorvex::FxRack
