#include "modules/dynamics/receive/Receive.h"
#include "modules/dynamics/send/Send.h"

#include "support/ModuleBenchHarness.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

// The two routing modules as their nodes drive them: 48 kHz, blocks of 128 samples,
// four channels (the main pair and the bus on 2 and 3), one process call per iteration.
// Argument "mode" is the output mode (send: 0 Passthrough, 1 SendOnly; receive: 0 Mix,
// 1 Sum); with "ramping" 1 the gain parameter alternates every block, so the gain ramp
// never comes to rest.
//
// Counters: ns_per_sample (wall time per sample frame) and items_per_second.

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 128;
    constexpr int numChannels = 4;

    /** Four channels of sines at -12 dBFS. The block is filled once: refilling it would
        cost about as much as the modules themselves. What the modules leave in it stays
        finite and free of denormals (the main pair is cleared, replaced by the bus or has
        the bus added to it once per block).
    */
    class Block
    {
    public:
        Block()
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                data[(size_t) ch].resize ((size_t) blockSize);
                pointers[(size_t) ch] = data[(size_t) ch].data();

                for (int i = 0; i < blockSize; ++i)
                    data[(size_t) ch][(size_t) i] = 0.25 * std::sin (0.01 * (ch + 1) * i);
            }
        }

        double** channels() { return pointers.data(); }

    private:
        std::array<std::vector<double>, numChannels> data;
        std::array<double*, numChannels> pointers {};
    };

    template <typename Module>
    void runModule (benchmark::State& state, int gainParameter, int modeParameter)
    {
        const auto mode = (float) state.range (0);
        const bool ramping = state.range (1) != 0;

        Module module;
        module.prepare (sampleRate, blockSize);
        module.setParameter (modeParameter, mode);
        Block block;

        int64_t blocks = 0;
        const auto start = std::chrono::steady_clock::now();

        for (auto _ : state)
        {
            if (ramping)
                module.setParameter (gainParameter, (blocks & 1) != 0 ? -6.0f : 0.0f);

            auto** channels = block.channels();
            module.process (channels, numChannels, blockSize);
            benchmark::DoNotOptimize (channels[0]);
            benchmark::ClobberMemory();
            ++blocks;
        }

        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        QeltaBench::setTimingCounters (state, elapsed, (double) state.iterations() * blockSize);
    }

    void BM_SendModule (benchmark::State& state)
    {
        using namespace Quorvex::CppFx::Send;
        runModule<Processor> (state, gainParameter, outputParameter);
    }

    void BM_ReceiveModule (benchmark::State& state)
    {
        using namespace Quorvex::CppFx::Receive;
        runModule<Processor> (state, receiveGainParameter, outputModeParameter);
    }
}

BENCHMARK (BM_SendModule)->ArgNames ({ "mode", "ramping" })->ArgsProduct ({ { 0, 1 }, { 0, 1 } });
BENCHMARK (BM_ReceiveModule)->ArgNames ({ "mode", "ramping" })->ArgsProduct ({ { 0, 1 }, { 0, 1 } });
