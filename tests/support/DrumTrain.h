#pragma once

#include "support/AudioMeasures.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>

/*  A drum train: what a vocal chain meets when a singer's track carries a loop, or a rapper
    records over one. A bar of sixteenths at 120 BPM, played again and again with its
    velocities varied: kicks (a pitch-falling sine that starts at its crest, behind a
    beater's click), snares (two body tones and a bright noise burst), closed hats on the
    eighths and an open one at the end of the bar. Every hit starts at once, within a
    sample, so its first edge carries energy up to the top of the band; a kick's first half
    wave is larger than the next (an asymmetric wave, as a real one is). Stereo: the kick
    and snare in the middle, the hats a little right.

    Made from its own random sequence, so the same arguments give the same samples on every
    machine and at every call; the hits fall at the same times at any rate.
*/
namespace QeltaTest
{
    /** The drum train at a sample rate, `seconds` long, scaled to an integrated loudness. */
    inline juce::AudioBuffer<float> makeDrumTrain (double sampleRate, double seconds, double loudnessLufs)
    {
        const auto pi = juce::MathConstants<double>::pi;
        const auto length = (int) std::lround (seconds * sampleRate);
        juce::AudioBuffer<float> audio (2, std::max (length, 1));
        audio.clear();

        // A small linear congruential sequence: the same numbers on every platform.
        std::uint64_t state = 0x5eed2b6a1c3f9d47ull;
        const auto random = [&state] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return (double) (state >> 11) * (1.0 / 9007199254740992.0); // [0, 1)
        };
        const auto noise = [&random] { return 2.0 * random() - 1.0; };

        const auto add = [&] (int channel, int at, double value) {
            if (at >= 0 && at < length)
                audio.getWritePointer (channel)[at] += (float) value;
        };

        const auto kick = [&] (int start, double velocity) {
            double phase = 0.5 * pi; // from the crest: the wave starts with a step
            const auto n = (int) (0.45 * sampleRate);

            for (int i = 0; i < n; ++i)
            {
                const auto t = i / sampleRate;
                const auto frequency = 48.0 + 115.0 * std::exp (-t / 0.03);
                const auto body = std::sin (phase) * std::exp (-t / 0.22);
                const auto click = t < 0.004 ? noise() * std::exp (-t / 0.0008) * 0.5 : 0.0;
                const auto x = velocity * (0.9 * body + click);
                add (0, start + i, x);
                add (1, start + i, x);
                phase += 2.0 * pi * frequency / sampleRate;
            }
        };

        const auto snare = [&] (int start, double velocity) {
            const auto n = (int) (0.3 * sampleRate);
            double previous = 0.0;

            for (int i = 0; i < n; ++i)
            {
                const auto t = i / sampleRate;
                const auto body = (0.5 * std::sin (2.0 * pi * 185.0 * t) + 0.3 * std::sin (2.0 * pi * 330.0 * t)) * std::exp (-t / 0.06);
                const auto white = noise();
                const auto bright = white - 0.6 * previous; // tilted up: the wires' rattle
                previous = white;
                const auto x = velocity * (body + 0.55 * bright * std::exp (-t / 0.09));
                add (0, start + i, x);
                add (1, start + i, x);
            }
        };

        const auto hat = [&] (int start, double velocity, double decaySeconds) {
            const auto n = (int) (6.0 * decaySeconds * sampleRate);
            double previous = 0.0, beforeThat = 0.0;

            for (int i = 0; i < n; ++i)
            {
                const auto t = i / sampleRate;
                const auto white = noise();
                const auto metal = white - 2.0 * previous + beforeThat; // twice differenced: mostly top octaves
                beforeThat = previous;
                previous = white;
                const auto x = velocity * 0.12 * metal * std::exp (-t / decaySeconds);
                add (0, start + i, 0.8 * x);
                add (1, start + i, x);
            }
        };

        // One bar of sixteenths: what plays on each step.
        enum Hit
        {
            k = 1,
            s = 2,
            h = 4,
            o = 8,
            g = 16 // a ghost snare
        };
        static constexpr int bar[16] { k | h, 0, h, 0, s | h, 0, h, k, k | h, 0, k | h, 0, s | h, 0, o, g };
        const auto step = 0.125; // seconds: sixteenths at 120 BPM

        for (int index = 0; index * step < seconds; ++index)
        {
            const auto hits = bar[index % 16];
            const auto start = (int) std::lround (index * step * sampleRate);
            const auto velocity = [&random] (double base) { return base * (0.8 + 0.2 * random()); };

            if ((hits & k) != 0)
                kick (start, velocity (1.0));

            if ((hits & s) != 0)
                snare (start, velocity (0.8));

            if ((hits & g) != 0)
                snare (start, velocity (0.25));

            if ((hits & h) != 0)
                hat (start, velocity (0.7), 0.025);

            if ((hits & o) != 0)
                hat (start, velocity (0.8), 0.12);
        }

        const auto loudness = Measure::integratedLoudness (audio, sampleRate);

        if (loudness > -200.0)
            audio.applyGain ((float) std::pow (10.0, (loudnessLufs - loudness) / 20.0));

        return audio;
    }

    /** The drum train scaled so that its largest sample stands at `peakDbfs` (over full
        scale if asked: the float samples carry it). */
    inline juce::AudioBuffer<float> makeDrumTrainPeakingAt (double sampleRate, double seconds, double peakDbfs)
    {
        auto audio = makeDrumTrain (sampleRate, seconds, -23.0);
        const auto peak = Measure::samplePeak (audio);

        if (peak > 0.0f)
            audio.applyGain ((float) (std::pow (10.0, peakDbfs / 20.0) / (double) peak));

        return audio;
    }
}
