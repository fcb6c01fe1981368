#include "module-host/ModuleRegistry.h"

#include "support/ResidentMemory.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

// What one more module of a type keeps resident once it has played: instances of the type
// built with their initial values, prepared at 48 kHz for blocks of 512 and fed one second
// of a stereo tone each (played:1), or only built (played:0, as the modules of a row that
// is switched off wait); the resident set the second to fifth add, per instance (the first
// also pays what the process makes once for all of them). The label is the type id.
//
// Memory a process has freed stays resident for the next allocations, so the figures only
// mean something for the first benchmark of a process:
//   for i in $(seq 0 38); do qelta-bench --benchmark_filter="ModuleResident/type:$i/played:1/"; done

namespace
{
    void ModuleResident (benchmark::State& state)
    {
        constexpr int instances = 5, blockSize = 512;
        constexpr double rate = 48000.0;
        const auto& row = Quorvex::CppFx::moduleRegistry[(size_t) state.range (0)];
        const bool played = state.range (1) != 0;
        state.SetLabel (row.getTypeId());

        if (row.create == nullptr)
        {
            state.SkipWithError ("not part of the build");
            return;
        }

        for (auto _ : state)
        {
            double before = 0.0;
            std::vector<std::unique_ptr<Quorvex::CppModuleProcessor>> modules;
            std::vector<double> left (blockSize), right (blockSize);
            double phase = 0.0;

            for (int i = 0; i < instances; ++i)
            {
                if (i == 1)
                    before = QeltaBench::residentMegabytes();

                auto module = row.create();
                double* channels[] { left.data(), right.data() };

                if (played)
                    module->prepare (rate, blockSize);

                for (int done = 0; played && done < (int) rate; done += blockSize)
                {
                    for (int n = 0; n < blockSize; ++n, phase += 220.0 / rate)
                        left[(size_t) n] = right[(size_t) n] = 0.25 * std::sin (6.283185307179586 * phase);

                    module->process (channels, 2, blockSize);
                }

                modules.push_back (std::move (module));
            }

            state.counters["resident_kb"] = (QeltaBench::residentMegabytes() - before) * 1024.0 / (instances - 1);

            state.PauseTiming();
            modules.clear();
            state.ResumeTiming();
        }
    }
}

BENCHMARK (ModuleResident)->ArgNames ({ "type", "played" })
    ->ArgsProduct ({ benchmark::CreateDenseRange (0, Quorvex::CppFx::numRegisteredModuleTypes - 1, 1), { 0, 1 } })
    ->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();
