#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace QeltaTest
{
    /** Stereo noise from a fixed seed (±0.25), the same on every run; with a gap, its middle
        third is silent (noise, silence, noise: tails and state that outlive the input show). */
    template <typename Sample>
    juce::AudioBuffer<Sample> makeGappedNoise (uint32_t seed, int numSamples, bool withSilence)
    {
        juce::AudioBuffer<Sample> audio (2, numSamples);
        audio.clear();

        for (int c = 0; c < 2; ++c)
        {
            auto state = seed + (uint32_t) c * 7919u;

            for (int i = 0; i < numSamples; ++i)
            {
                state = state * 1664525u + 1013904223u;

                if (! (withSilence && i >= numSamples / 3 && i < 2 * numSamples / 3))
                    audio.setSample (c, i, (Sample) (((double) (state >> 8) / (double) (1u << 24)) * 0.5 - 0.25));
            }
        }

        return audio;
    }
}
