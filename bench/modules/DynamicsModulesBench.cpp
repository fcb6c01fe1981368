#include "modules/dynamics/ambiencereducer/AmbienceReducer.h"
#include "modules/dynamics/clipper/Clipper.h"
#include "modules/dynamics/deesser/Deesser.h"
#include "modules/dynamics/transientsculptor/TransientSculptor.h"

#include "support/ModuleBenchHarness.h"

#include <cstdint>

// The de-esser, ambience reducer, transient sculptor and clipper as their node drives
// them: 48 kHz, stereo, blocks of 128, sines of 0.25 near 220 Hz on the input, one process
// call per iteration, parameters settled before measuring.
//
// Counters: ns_per_sample (wall time per sample frame) and items_per_second. Real-time
// factor of one node = 1e9 / (48000 x ns_per_sample).

namespace
{
    using QeltaBench::runModule;
    namespace Deesser = Quorvex::CppFx::Deesser;
    namespace AmbienceReducer = Quorvex::CppFx::AmbienceReducer;
    namespace TransientSculptor = Quorvex::CppFx::TransientSculptor;
    namespace Clipper = Quorvex::CppFx::Clipper;

    // Default settings: the input is far below the classic detector's band, no reduction.
    void BM_Deesser (benchmark::State& state)
    {
        runModule<Deesser::Processor> (state, {});
    }

    // A detector that passes the input, reducing on every sample: held at the range ...
    void BM_DeesserReducingAtRange (benchmark::State& state)
    {
        runModule<Deesser::Processor> (state, { { Deesser::modeIndex, 1.0f }, { Deesser::focusTypeIndex, 1.0f },
                                                { Deesser::fullRangeFrequencyIndex, 20000.0f },
                                                { Deesser::thresholdIndex, -40.0f }, { Deesser::rangeIndex, -18.0f } });
    }

    // ... and the worst case, within the range, so the gain moves on every sample.
    void BM_DeesserReducing (benchmark::State& state)
    {
        runModule<Deesser::Processor> (state, { { Deesser::modeIndex, 1.0f }, { Deesser::focusTypeIndex, 1.0f },
                                                { Deesser::fullRangeFrequencyIndex, 20000.0f },
                                                { Deesser::thresholdIndex, -30.0f }, { Deesser::rangeIndex, -18.0f } });
    }

    // The built-in rack's six playing de-essers as its nodes drive them (three channels,
    // the reduction in the third), each on pink-ish noise at about -18 dBFS like the rack's
    // render benchmarks: "lead" and "verb" reduce on every sample, "de-ess" about half of
    // the time, "post" and "nat" held at their ranges, "harsh" mostly at rest. Argument:
    // the node, 0-5; 6 runs all six one after the other on the same input (ns per frame
    // is then the sum of the six).
    struct RackDeesser { const char* name; float frequency, threshold, range, response, focus; };

    constexpr RackDeesser rackDeessers[] {
        { "de-ess", 7500.0f, -25.0f, -8.0f, 0.0f, 0.0f },
        { "harsh", 3400.0f, -22.0f, -4.0f, 20.0f, 3.0f },
        { "post", 7500.0f, -32.0f, -2.14f, 0.0f, 2.0f },
        { "nat", 7000.0f, -32.0f, -4.0f, 0.0f, 0.0f },
        { "lead", 8000.0f, -34.0f, -3.0f, 0.0f, 0.0f },
        { "verb", 6500.0f, -36.0f, -10.0f, 0.0f, 0.0f },
    };

    void BM_DeesserRackNodes (benchmark::State& state)
    {
        constexpr double sampleRate = QeltaBench::moduleSampleRate;
        constexpr int blockSize = QeltaBench::moduleBlockSize;
        const auto which = (int) state.range (0);
        std::vector<std::unique_ptr<Deesser::Processor>> modules;

        for (int i = 0; i < 6; ++i)
        {
            if (which != 6 && which != i)
                continue;

            const auto& node = rackDeessers[i];
            auto module = std::make_unique<Deesser::Processor>();
            module->setParameter (Deesser::frequencyIndex, node.frequency);
            module->setParameter (Deesser::thresholdIndex, node.threshold);
            module->setParameter (Deesser::rangeIndex, node.range);
            module->setParameter (Deesser::responseTimeIndex, node.response);
            module->setParameter (Deesser::focusTypeIndex, node.focus);
            module->prepare (sampleRate, blockSize);
            modules.push_back (std::move (module));
        }

        if (which != 6)
            state.SetLabel (rackDeessers[which].name);

        // Two seconds of noise per channel, the right channel its own.
        std::vector<double> source[2];
        uint32_t seed = 1234;

        for (auto& channel : source)
        {
            channel.resize ((size_t) sampleRate * 2);
            double low = 0.0;

            for (auto& sample : channel)
            {
                seed = seed * 1664525u + 1013904223u;
                const auto white = (double) (seed >> 8) / (double) (1u << 23) - 1.0;
                low = 0.97 * low + 0.03 * white;
                sample = 0.12 * (white * 0.5 + low * 4.0);
            }
        }

        std::vector<double> work[3];

        for (auto& channel : work)
            channel.resize (blockSize);

        double* channels[] { work[0].data(), work[1].data(), work[2].data() };
        size_t offset = 0;

        const auto processBlock = [&]
        {
            if (offset + blockSize > source[0].size())
                offset = 0;

            for (auto& module : modules)
            {
                std::copy_n (source[0].data() + offset, blockSize, work[0].data());
                std::copy_n (source[1].data() + offset, blockSize, work[1].data());
                std::fill (work[2].begin(), work[2].end(), 0.0);
                module->process (channels, 3, blockSize);
            }

            offset += blockSize;
        };

        for (int done = 0; done < (int) sampleRate / 2; done += blockSize)
            processBlock();

        const auto start = std::chrono::steady_clock::now();

        for (auto _ : state)
        {
            processBlock();
            benchmark::DoNotOptimize (work[0].data());
            benchmark::ClobberMemory();
        }

        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        QeltaBench::setTimingCounters (state, elapsed, (double) state.iterations() * blockSize);
    }

    // Both bands below their thresholds: both expanders at work.
    void BM_AmbienceReducer (benchmark::State& state)
    {
        runModule<AmbienceReducer::Processor> (state, { { AmbienceReducer::lowThresholdIndex, 0.0f },
                                                        { AmbienceReducer::highThresholdIndex, 0.0f } });
    }

    void BM_AmbienceReducerDefault (benchmark::State& state)
    {
        runModule<AmbienceReducer::Processor> (state, {});
    }

    void BM_TransientSculptor (benchmark::State& state)
    {
        runModule<TransientSculptor::Processor> (state, { { TransientSculptor::attackIndex, 60.0f },
                                                          { TransientSculptor::sustainIndex, -40.0f } });
    }

    void BM_TransientSculptorOff (benchmark::State& state)
    {
        runModule<TransientSculptor::Processor> (state, {});
    }

    // Pushed well into the curve: both channels above the knee most of the time.
    void BM_Clipper (benchmark::State& state)
    {
        runModule<Clipper::Processor> (state, { { Clipper::pushIndex, 18.0f }, { Clipper::ceilingIndex, -6.0f } });
    }

    // The rack's peak catcher, its true-peak limiter at rest: the input (a quarter of full
    // scale) stays under the ceiling.
    void BM_ClipperRackCatch (benchmark::State& state)
    {
        runModule<Clipper::Processor> (state, { { Clipper::pushIndex, 0.0f }, { Clipper::ceilingIndex, -1.0f },
                                                { Clipper::shapeIndex, 100.0f }, { Clipper::truePeakIndex, 1.0f } });
    }

    // The output ceiling with its true-peak limiter: pushed 18 dB over, the limiter reads
    // and reduces every sample; at rest (a quarter of full scale) it only delays.
    void BM_ClipperTruePeakLimiting (benchmark::State& state)
    {
        runModule<Clipper::Processor> (state, { { Clipper::pushIndex, 18.0f }, { Clipper::ceilingIndex, -0.3f },
                                                { Clipper::shapeIndex, 100.0f }, { Clipper::truePeakIndex, 1.0f } });
    }

    void BM_ClipperTruePeakAtRest (benchmark::State& state)
    {
        runModule<Clipper::Processor> (state, { { Clipper::pushIndex, 0.0f }, { Clipper::ceilingIndex, -0.3f },
                                                { Clipper::shapeIndex, 100.0f }, { Clipper::truePeakIndex, 1.0f } });
    }
}

BENCHMARK (BM_Deesser)->UseRealTime();
BENCHMARK (BM_DeesserReducingAtRange)->UseRealTime();
BENCHMARK (BM_DeesserReducing)->UseRealTime();
BENCHMARK (BM_DeesserRackNodes)->DenseRange (0, 6)->UseRealTime();
BENCHMARK (BM_AmbienceReducer)->UseRealTime();
BENCHMARK (BM_AmbienceReducerDefault)->UseRealTime();
BENCHMARK (BM_TransientSculptor)->UseRealTime();
BENCHMARK (BM_TransientSculptorOff)->UseRealTime();
BENCHMARK (BM_Clipper)->UseRealTime();
BENCHMARK (BM_ClipperRackCatch)->UseRealTime();
BENCHMARK (BM_ClipperTruePeakLimiting)->UseRealTime();
BENCHMARK (BM_ClipperTruePeakAtRest)->UseRealTime();
