#include "shell/TheDrovaneProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// What one instance of the plug-in costs a host before it plays: building it, preparing it
// at a sample rate, and the first instance of a process (which also pays the one-time
// work shared by every instance).
//
// InstanceFirstInProcess measures something only as the first benchmark of its process:
//   qelta-bench --benchmark_filter=InstanceFirstInProcess
// Goals: prepare under 100 ms, a warm creation under 100 ms, a first instance under 300 ms.
//
// InstancesResident measures the memory of N instances that render three seconds each,
// as the only benchmark of its process (the peak resident set is the process's):
//   qelta-bench --benchmark_filter='InstancesResident/rate:48000/instances:8$'
// Goal: one instance under 150 MB at 48 kHz, eight under eight times that; each instance
// beyond the first under 8 MB, sixteen under 200 MB.
//
// InstanceReprepare is what a host does when its rate changes while the plug-in plays in
// real time: prepareToPlay again at the other rate, with or without releaseResources
// before it (release:1 times both). Wall time beside the calling thread's CPU time: what
// is left of the wall is waiting on other threads. Goal: under 20 ms wall.

namespace
{
    constexpr int blockSize = 512;

    void prepare (Quorvex::TheDrovaneProcessor& processor, double rate)
    {
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
    }

    /** Destroys the instance outside the timing. */
    void destroyUntimed (benchmark::State& state, std::unique_ptr<Quorvex::TheDrovaneProcessor>& processor)
    {
        benchmark::DoNotOptimize (processor.get());
        state.PauseTiming();
        processor.reset();
        state.ResumeTiming();
    }

    /** A process's first instance, built and prepared at 48 kHz, and destroyed: what
        the later benchmarks of the process count as warm. */
    void warmUp()
    {
        Quorvex::TheDrovaneProcessor processor;
        prepare (processor, 48000.0);
    }

    /** prepareToPlay of an instance that was prepared before at another rate, as a host
        calls it when the rate or the block size changes. */
    void InstancePrepareToPlay (benchmark::State& state)
    {
        const auto rate = (double) state.range (0);
        auto processor = std::make_unique<Quorvex::TheDrovaneProcessor>();
        processor->setNonRealtime (true);
        bool toggle = false;

        for (auto _ : state)
        {
            state.PauseTiming();
            processor->releaseResources();
            processor->setRateAndBufferSizeDetails (toggle ? 44100.0 : 48000.0, blockSize);
            state.ResumeTiming();

            prepare (*processor, rate);
            toggle = ! toggle;
        }
    }

    /** The first prepareToPlay of a new instance (built beforehand, outside the timing),
        in a process that made one before. */
    void InstanceFirstPrepare (benchmark::State& state)
    {
        const auto rate = (double) state.range (0);

        warmUp();

        for (auto _ : state)
        {
            state.PauseTiming();
            auto processor = std::make_unique<Quorvex::TheDrovaneProcessor>();
            state.ResumeTiming();

            prepare (*processor, rate);
            destroyUntimed (state, processor);
        }
    }

    /** A new instance built (not prepared) in a process that made one before. */
    void InstanceCreateWarm (benchmark::State& state)
    {
        warmUp();

        for (auto _ : state)
        {
            auto processor = std::make_unique<Quorvex::TheDrovaneProcessor>();
            destroyUntimed (state, processor);
        }
    }

    /** A new instance built and prepared at 48 kHz in a process that made one before. */
    void InstanceCreateAndPrepareWarm (benchmark::State& state)
    {
        warmUp();

        for (auto _ : state)
        {
            auto processor = std::make_unique<Quorvex::TheDrovaneProcessor>();
            prepare (*processor, 48000.0);
            destroyUntimed (state, processor);
        }
    }

    /** A prepared instance in real time, prepared again at 44.1 and 48 kHz in turns. */
    void InstanceReprepare (benchmark::State& state)
    {
        const auto release = state.range (0) != 0;
        auto processor = std::make_unique<Quorvex::TheDrovaneProcessor>();
        prepare (*processor, 48000.0);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        bool toggle = false;

        for (auto _ : state)
        {
            const auto rate = toggle ? 48000.0 : 44100.0;

            if (release)
                processor->releaseResources();

            prepare (*processor, rate);
            toggle = ! toggle;

            state.PauseTiming();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            state.ResumeTiming();
        }
    }

    /** A line of /proc/self/status in MiB ("VmRSS", "VmHWM"); 0 where there is none. */
    double statusMegabytes (const std::string& key)
    {
        std::ifstream status ("/proc/self/status");

        for (std::string line; std::getline (status, line);)
            if (line.rfind (key + ":", 0) == 0)
                return std::stod (line.substr (key.size() + 1)) / 1024.0;

        return 0.0;
    }

    /** N instances built, prepared and rendering three seconds of a tone each, offline,
        one after the other and all kept: the resident set they leave and the peak. */
    void InstancesResident (benchmark::State& state)
    {
        const auto rate = (double) state.range (0);
        const auto count = (int) state.range (1);

        for (auto _ : state)
        {
            std::vector<std::unique_ptr<Quorvex::TheDrovaneProcessor>> instances;

            for (int i = 0; i < count; ++i)
            {
                auto processor = std::make_unique<Quorvex::TheDrovaneProcessor>();
                processor->setNonRealtime (true);
                prepare (*processor, rate);

                const auto channels = juce::jmax (2, processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
                juce::AudioBuffer<float> buffer (channels, blockSize);
                juce::MidiBuffer midi;
                double phase = 0.0;

                for (int done = 0; done < (int) (3.0 * rate); done += blockSize)
                {
                    buffer.clear();

                    for (int n = 0; n < blockSize; ++n, phase += 220.0 / rate)
                        buffer.setSample (0, n, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * phase));

                    buffer.copyFrom (1, 0, buffer, 0, 0, blockSize);
                    midi.clear();
                    processor->processBlock (buffer, midi);
                }

                instances.push_back (std::move (processor));
            }

            state.counters["rss_mb"] = statusMegabytes ("VmRSS");
            state.counters["peak_rss_mb"] = statusMegabytes ("VmHWM");

            state.PauseTiming();
            instances.clear();
            state.ResumeTiming();
        }
    }

    /** The first instance of the process: built and prepared at 48 kHz. */
    void InstanceFirstInProcess (benchmark::State& state)
    {
        static bool done = false;
        state.SetLabel (done ? "not the first instance of this process" : "first instance");

        for (auto _ : state)
        {
            done = true;
            auto processor = std::make_unique<Quorvex::TheDrovaneProcessor>();
            prepare (*processor, 48000.0);
            destroyUntimed (state, processor);
        }
    }
}

BENCHMARK (InstanceFirstInProcess)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (InstancePrepareToPlay)->ArgName ("rate")->Arg (44100)->Arg (48000)->Arg (96000)->Arg (192000)
    ->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (InstanceFirstPrepare)->ArgName ("rate")->Arg (44100)->Arg (48000)->Arg (96000)->Arg (192000)
    ->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (InstanceCreateWarm)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (InstanceCreateAndPrepareWarm)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (InstanceReprepare)->ArgName ("release")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (InstancesResident)->ArgNames ({ "rate", "instances" })
    ->ArgsProduct ({ { 44100, 48000, 96000, 192000 }, { 1, 8 } })->Args ({ 48000, 16 })->Args ({ 96000, 16 })
    ->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();
