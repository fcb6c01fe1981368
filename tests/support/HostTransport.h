#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace QeltaTest
{
    /** A host's transport playing from zero in 4/4 at a steady tempo: the position of a
        block's first sample, handed over with every block (as VST3 hosts do, with the bar
        start) or only until the first block has played (as LV2 hosts do, which send a
        position when the transport changes, with the bar count). */
    class HostTransport final : public juce::AudioPlayHead
    {
    public:
        enum class Delivery { everyBlock, onChange };

        explicit HostTransport (double rate, double tempo = 120.0, Delivery deliveryToUse = Delivery::everyBlock)
            : sampleRate (rate), bpm (tempo), delivery (deliveryToUse)
        {
        }

        juce::Optional<PositionInfo> getPosition() const override
        {
            if (delivery == Delivery::onChange && ! fresh)
                return {};

            PositionInfo info;
            const auto seconds = (double) position / sampleRate;
            const auto ppq = seconds * bpm / 60.0;
            info.setTimeInSamples (position);
            info.setTimeInSeconds (seconds);
            info.setBpm (bpm);
            info.setTimeSignature (TimeSignature { 4, 4 });
            info.setPpqPosition (ppq);
            info.setIsPlaying (true);

            if (delivery == Delivery::everyBlock)
                info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
            else
                info.setBarCount ((juce::int64) std::floor (ppq / 4.0));

            return info;
        }

        /** On by a block of this many samples. */
        void advance (int numSamples)
        {
            position += numSamples;
            fresh = false;
        }

        double sampleRate, bpm;
        Delivery delivery;
        juce::int64 position = 0;

    private:
        bool fresh = true;
    };
}
