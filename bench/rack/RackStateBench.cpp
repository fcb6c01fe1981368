/*
 * Measures four costs of plug-in state: writing the host chunk, reading it back, a save and
 * restore on the rack alone, and constructing the processor. Each benchmark builds its own
 * processors, and outside the construction case this happens before the timed loop.
 */
#include "shell/TheDrovaneProcessor.h"
#include "rack/Processor.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The plug-in state as a host handles it: saving the host chunk of the built-in rack,
// restoring it, and building the plug-in processor with its built-in rack.
//
// Goals: save and restore below 20 ms each, construction below 150 ms.

namespace
{
    void HostChunkSave (benchmark::State& state)
    {
        Quorvex::TheDrovaneProcessor processor;
        size_t bytes = 0;

        for (auto _ : state)
        {
            // A new block each time, so its allocation and release count towards the save.
            juce::MemoryBlock chunk;
            processor.getStateInformation (chunk);
            bytes = chunk.getSize();
            benchmark::DoNotOptimize (chunk.getData());
        }

        state.counters["chunk_bytes"] = (double) bytes;
    }

    void HostChunkRestore (benchmark::State& state)
    {
        // The chunk comes from a second, untouched processor, so every iteration restores the same
        // default state.
        Quorvex::TheDrovaneProcessor source;
        juce::MemoryBlock chunk;
        source.getStateInformation (chunk);

        Quorvex::TheDrovaneProcessor processor;

        for (auto _ : state)
            processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    }

    void RackStateSaveAndRestore (benchmark::State& state)
    {
        Quorvex::TheDrovaneProcessor processor;
        auto& rack = *processor.getRack();

        for (auto _ : state)
        {
            // The rack gets back the state it has just written, so this one figure holds both
            // directions and the values do not change.
            juce::MemoryBlock block;
            rack.getStateInformation (block);
            rack.setStateInformation (block.getData(), (int) block.getSize());
        }
    }

    void ConstructWithTheBuiltInRack (benchmark::State& state)
    {
        for (auto _ : state)
        {
            auto processor = std::make_unique<Quorvex::TheDrovaneProcessor>();
            benchmark::DoNotOptimize (processor.get());
            // Destruction happens with the clock stopped, leaving construction alone in the
            // result.
            state.PauseTiming();
            processor.reset();
            state.ResumeTiming();
        }
    }
}

BENCHMARK (HostChunkSave)->Unit (benchmark::kMillisecond);
BENCHMARK (HostChunkRestore)->Unit (benchmark::kMillisecond);
BENCHMARK (RackStateSaveAndRestore)->Unit (benchmark::kMillisecond);
BENCHMARK (ConstructWithTheBuiltInRack)->Unit (benchmark::kMillisecond);
