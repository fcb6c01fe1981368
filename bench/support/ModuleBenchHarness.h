#pragma once

#include "modules/api/CppModuleRecords.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

// One harness for the module benchmarks: a module as its node drives it at 48 kHz, stereo,
// blocks of 128, one second of sines on the input copied in before each block (the copy
// is part of the measured time), controls settled before measuring.
//
// Counters: ns_per_sample (wall time per sample frame), items_per_second and, where asked
// for, memory_bytes (per instance).

namespace QeltaBench
{
    constexpr double moduleSampleRate = 48000.0;
    constexpr int moduleBlockSize = 128;

    struct Setting { int index; float value; };

    /** How a benchmark drives its module. */
    struct ModuleRun
    {
        /** Parameters set before prepare (else right after it). */
        bool settingsBeforePrepare = false;

        /** Samples run before measuring, so ramps, fades and glides finish. */
        int settleSamples = (int) moduleSampleRate / 4;

        /** With a host: processWithPosition with this position, else process. */
        bool withHost = false;
        Quorvex::CppModuleTimeInfo host {};

        /** Quarter notes the host position moves on per second of audio (0: it stays). */
        double hostQuartersPerSecond = 0.0;
    };

    /** A host at a tempo, playing, without a ppq position. */
    inline ModuleRun playingAtTempo (double bpm)
    {
        ModuleRun run;
        run.withHost = true;
        run.host.flags = Quorvex::CppModuleTimeInfo::hasBpmFlag;
        run.host.bpm = bpm;
        run.host.isPlaying = 1;
        return run;
    }

    /** Sets "ns_per_sample" and the items processed after `frames` frames took `elapsed`. */
    inline void setTimingCounters (benchmark::State& state, std::chrono::duration<double, std::nano> elapsed, double frames)
    {
        state.SetItemsProcessed ((int64_t) frames);
        state.counters["ns_per_sample"] = frames > 0.0 ? elapsed.count() / frames : 0.0;
    }

    /** Runs the benchmark loop on a new Module, then hands the state and the module to `finish`. */
    template <typename Module, typename Finish>
    void runModuleThen (benchmark::State& state, std::initializer_list<Setting> settings, ModuleRun run, Finish&& finish)
    {
        constexpr double sampleRate = moduleSampleRate;
        constexpr int blockSize = moduleBlockSize;

        auto module = std::make_unique<Module>();

        const auto applySettings = [&]
        {
            for (const auto& s : settings)
                module->setParameter (s.index, s.value);
        };

        if (run.settingsBeforePrepare)
            applySettings();

        module->prepare (sampleRate, blockSize);

        if (! run.settingsBeforePrepare)
            applySettings();

        std::vector<double> sourceLeft ((size_t) sampleRate), sourceRight ((size_t) sampleRate);

        for (size_t i = 0; i < sourceLeft.size(); ++i)
        {
            sourceLeft[i] = 0.25 * std::sin (0.0288 * (double) i);
            sourceRight[i] = 0.25 * std::cos (0.0291 * (double) i);
        }

        std::vector<double> left (blockSize), right (blockSize);
        double* channels[] { left.data(), right.data() };
        size_t offset = 0;
        auto& host = run.host;

        const auto fill = [&]
        {
            if (offset + blockSize > sourceLeft.size())
                offset = 0;

            std::copy_n (sourceLeft.data() + offset, blockSize, left.data());
            std::copy_n (sourceRight.data() + offset, blockSize, right.data());
            offset += blockSize;

            if (run.hostQuartersPerSecond != 0.0)
                host.ppqPosition += blockSize / sampleRate * run.hostQuartersPerSecond;
        };

        const auto processBlock = [&]
        {
            if (run.withHost)
                module->processWithPosition (channels, 2, blockSize, &host);
            else
                module->process (channels, 2, blockSize);
        };

        for (int done = 0; done < run.settleSamples; done += blockSize)
        {
            fill();
            processBlock();
        }

        const auto start = std::chrono::steady_clock::now();

        for (auto _ : state)
        {
            fill();
            processBlock();
            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
            benchmark::ClobberMemory();
        }

        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;

        for (int i = 0; i < blockSize; ++i)
            if (! std::isfinite (left[(size_t) i]) || ! std::isfinite (right[(size_t) i]))
                state.SkipWithError ("the module produced a non-finite sample");

        setTimingCounters (state, elapsed, (double) state.iterations() * blockSize);
        finish (state, *module);
    }

    template <typename Module>
    void runModule (benchmark::State& state, std::initializer_list<Setting> settings, ModuleRun run = {})
    {
        runModuleThen<Module> (state, settings, run, [] (benchmark::State&, Module&) {});
    }

    /** runModule, adding "memory_bytes": what the module's getMemoryBytes() reports. */
    template <typename Module>
    void runModuleWithMemory (benchmark::State& state, std::initializer_list<Setting> settings, ModuleRun run = {})
    {
        runModuleThen<Module> (state, settings, run, [] (benchmark::State& s, Module& module)
        {
            s.counters["memory_bytes"] = (double) module.getMemoryBytes();
        });
    }
}
