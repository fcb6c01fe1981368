#include "shell/TheDrovaneProcessor.h"
#include "support/ResidentMemory.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

// The plug-in processor's single-precision render as a host drives it: 48 kHz, the
// main bus stereo, a sine on the input, one processBlock per iteration, the built-in rack
// in its default state.
//
// workers:0 renders offline, so parallel rows run one after the other on the calling
// thread (one core); workers:1 renders in real time, handing parallel rows to the graph's
// worker pool (as many cores as the machine gives it: run under `taskset -c 0-3` for four).
//
// Counters: ns_per_sample (wall time per sample frame), rt_load_pct (share of the
// real-time budget at 48 kHz), x_realtime (its inverse), items_per_second (sample frames
// per second) and rss_mb (what the process grew by while one instance was built,
// prepared and run a quarter of a second). Goal: 20 times real time on one core.

namespace
{
    constexpr double sampleRate = 48000.0;

    // One second of a 220 Hz sine at -12 dBFS, copied into the buffer block by block.
    std::vector<float> makeSine()
    {
        std::vector<float> sine ((size_t) sampleRate);
        const auto amplitude = std::pow (10.0, -12.0 / 20.0);

        for (size_t i = 0; i < sine.size(); ++i)
            sine[i] = (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (double) i / sampleRate));

        return sine;
    }

    class Feed
    {
    public:
        Feed (int numChannels, int blockSize)
            : sine (makeSine()), buffer (numChannels, blockSize), mainChannels (std::min (2, numChannels))
        {}

        juce::AudioBuffer<float>& next()
        {
            const int blockSize = buffer.getNumSamples();
            const int total = (int) sine.size();

            buffer.clear();

            for (int done = 0; done < blockSize;)
            {
                const int n = std::min (blockSize - done, total - position);

                for (int ch = 0; ch < mainChannels; ++ch)
                    buffer.copyFrom (ch, done, sine.data() + position, n);

                done += n;
                position = (position + n) % total;
            }

            return buffer;
        }

        bool outputIsFinite() const
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        return false;

            return true;
        }

    private:
        std::vector<float> sine;
        juce::AudioBuffer<float> buffer;
        int mainChannels;
        int position = 0;
    };

    void BM_ProcessorRenderFloat (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        const bool workers = state.range (1) != 0;
        const auto residentBefore = QeltaBench::residentMegabytes();

        auto processor = std::make_unique<Quorvex::TheDrovaneProcessor>();
        processor->setNonRealtime (! workers);
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);

        const int numChannels = std::max ({ 2, processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels() });
        Feed feed (numChannels, blockSize);
        juce::MidiBuffer midi;

        // Settle smoothers and any first-block work before measuring (a quarter second).
        for (int done = 0; done < (int) sampleRate / 4; done += blockSize)
        {
            midi.clear();
            processor->processBlock (feed.next(), midi);
        }

        const auto resident = QeltaBench::residentMegabytes() - residentBefore;
        const auto start = std::chrono::steady_clock::now();

        for (auto _ : state)
        {
            auto& buffer = feed.next();
            midi.clear();
            processor->processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;

        if (! feed.outputIsFinite())
            state.SkipWithError ("the processor produced a non-finite sample");

        processor->releaseResources();

        const auto frames = (double) state.iterations() * blockSize;
        const auto nsPerSample = frames > 0.0 ? elapsed.count() / frames : 0.0;

        state.SetItemsProcessed ((int64_t) frames);
        state.SetLabel (std::to_string (numChannels) + " channels");
        state.counters["ns_per_sample"] = nsPerSample;
        state.counters["rt_load_pct"] = nsPerSample * sampleRate * 1.0e-9 * 100.0;
        state.counters["x_realtime"] = nsPerSample > 0.0 ? 1.0e9 / (nsPerSample * sampleRate) : 0.0;
        state.counters["rss_mb"] = resident;
        state.counters["latency_samples"] = processor->getLatencySamples();
    }
}

BENCHMARK (BM_ProcessorRenderFloat)->ArgNames ({ "block", "workers" })
    ->ArgsProduct ({ { 64, 128, 512 }, { 0, 1 } })->UseRealTime();
