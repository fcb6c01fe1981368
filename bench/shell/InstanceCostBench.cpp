#include "shell/TheDrovaneProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <memory>

// What one instance of the plug-in costs a host before it plays: building it, preparing it
// at a sample rate, and the first instance of a process (which also pays the one-time
// work shared by every instance).
//
// InstanceFirstInProcess measures something only as the first benchmark of its process:
//   qelta-bench --benchmark_filter=InstanceFirstInProcess
// Goals: prepare under 100 ms, a warm creation under 100 ms, a first instance under 300 ms.

namespace
{
    constexpr int blockSize = 512;

    void prepare (Quorvex::TheDrovaneProcessor& processor, double rate)
    {
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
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

    /** A new instance built and prepared at 48 kHz in a process that made one before. */
    void InstanceCreateAndPrepareWarm (benchmark::State& state)
    {
        {
            Quorvex::TheDrovaneProcessor warmUp;
            prepare (warmUp, 48000.0);
        }

        for (auto _ : state)
        {
            auto processor = std::make_unique<Quorvex::TheDrovaneProcessor>();
            prepare (*processor, 48000.0);
            benchmark::DoNotOptimize (processor.get());
            state.PauseTiming();
            processor.reset();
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
            benchmark::DoNotOptimize (processor.get());
            state.PauseTiming();
            processor.reset();
            state.ResumeTiming();
        }
    }
}

BENCHMARK (InstanceFirstInProcess)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (InstancePrepareToPlay)->ArgName ("rate")->Arg (44100)->Arg (48000)->Arg (96000)->Arg (192000)
    ->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (InstanceCreateAndPrepareWarm)->Unit (benchmark::kMillisecond)->UseRealTime();
