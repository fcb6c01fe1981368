#include "modules/dynamics/compressor/Compressor.h"
#include "modules/dynamics/multiband4/Multiband4.h"
#include "modules/dynamics/multisat4/Multisat4.h"

#include "support/ModuleBenchHarness.h"

#include <functional>

// The compressor, the four-band compressor and the four-band saturator as their node
// drives them: stereo in, blocks of 128 at 48 kHz, with all the channels the node hands
// them (the sidechain pair, here silent unless it is switched on, and the gain-reduction
// outputs). The saturator also at 192 kHz in blocks of 512, standing for its 4x
// oversampled copy. A second of sines on the input, copied in before each block (part of
// the measured time); parameters set before prepare, so nothing is ramping.
//
// Counters: ns_per_sample (wall time per sample frame of the rate given) and
// items_per_second.

namespace
{
    using QeltaBench::Setting;

    template <typename Module>
    void runDynamics (benchmark::State& state, std::initializer_list<Setting> settings, int numChannels,
                      double sampleRate = QeltaBench::moduleSampleRate, int blockSize = QeltaBench::moduleBlockSize,
                      bool sidechainSignal = false, const std::function<void (Module&)>& eachBlock = {})
    {
        auto module = std::make_unique<Module>();

        for (const auto& s : settings)
            module->setParameter (s.index, s.value);

        module->prepare (sampleRate, blockSize);

        const auto length = (size_t) sampleRate;
        std::vector<double> sourceLeft (length), sourceRight (length), sourceSide (length);

        for (size_t i = 0; i < length; ++i)
        {
            const auto t = (double) i * 48000.0 / sampleRate;
            sourceLeft[i] = 0.25 * std::sin (0.0288 * t) + 0.1 * std::sin (0.71 * t);
            sourceRight[i] = 0.25 * std::cos (0.0291 * t) + 0.1 * std::sin (0.53 * t);
            sourceSide[i] = sidechainSignal ? 0.5 * std::sin (0.013 * t) : 0.0;
        }

        std::vector<std::vector<double>> buffers ((size_t) numChannels, std::vector<double> ((size_t) blockSize));
        std::vector<double*> channels;

        for (auto& b : buffers)
            channels.push_back (b.data());

        size_t offset = 0;

        const auto fill = [&]
        {
            if (offset + (size_t) blockSize > length)
                offset = 0;

            std::copy_n (sourceLeft.data() + offset, blockSize, buffers[0].data());
            std::copy_n (sourceRight.data() + offset, blockSize, buffers[1].data());

            for (int c = 2; c < std::min (numChannels, 4); ++c)
                std::copy_n (sourceSide.data() + offset, blockSize, channels[(size_t) c]);

            offset += (size_t) blockSize;
        };

        for (int done = 0; done < (int) sampleRate / 4; done += blockSize)
        {
            fill();
            module->process (channels.data(), numChannels, blockSize);
        }

        const auto start = std::chrono::steady_clock::now();

        for (auto _ : state)
        {
            fill();

            if (eachBlock)
                eachBlock (*module);

            module->process (channels.data(), numChannels, blockSize);
            benchmark::DoNotOptimize (buffers[0].data());
            benchmark::ClobberMemory();
        }

        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;

        for (const auto& b : buffers)
            for (const auto x : b)
                if (! std::isfinite (x))
                    state.SkipWithError ("the module produced a non-finite sample");

        QeltaBench::setTimingCounters (state, elapsed, (double) state.iterations() * blockSize);
    }

    namespace C = Quorvex::CppFx::Compressor;
    namespace MB = Quorvex::CppFx::Multiband4;
    namespace MS = Quorvex::CppFx::Multisat4;

    void BM_CompressorPeak (benchmark::State& state)
    {
        runDynamics<C::Processor> (state, { { C::thresholdIndex, -20.0f }, { C::kneeIndex, 6.0f } }, 4);
    }

    void BM_CompressorRmsUnlinkedLookahead (benchmark::State& state)
    {
        runDynamics<C::Processor> (state, { { C::thresholdIndex, -20.0f }, { C::modeIndex, 1.0f },
                                            { C::stereoLinkIndex, 50.0f }, { C::lookaheadIndex, 5.0f } }, 4);
    }

    void BM_CompressorSidechain (benchmark::State& state)
    {
        runDynamics<C::Processor> (state, { { C::thresholdIndex, -20.0f }, { C::sidechainIndex, 1.0f } }, 4,
                                   QeltaBench::moduleSampleRate, QeltaBench::moduleBlockSize, true);
    }

    // The rack's level stage: RMS, keyed from the raw input on the sidechain pair, 1.5 ms
    // of lookahead, a soft knee.
    void BM_CompressorRackLevel (benchmark::State& state)
    {
        runDynamics<C::Processor> (state, { { C::modeIndex, 1.0f }, { C::thresholdIndex, -21.0f }, { C::ratioIndex, 2.25f },
                                            { C::attackIndex, 5.0f }, { C::releaseIndex, 80.0f }, { C::kneeIndex, 6.0f },
                                            { C::lookaheadIndex, 1.5f }, { C::outputGainIndex, 1.3f }, { C::sidechainIndex, 1.0f } }, 4,
                                   QeltaBench::moduleSampleRate, QeltaBench::moduleBlockSize, true);
    }

    // The rack's level stage with its automatic make-up off (0) or on (1), its settings at
    // rest or swept as the Compress macro sweeps them (threshold -18 to -34 dB, ratio 1 to
    // 4, output gain 0 to 0.6 dB), up and down once every two seconds, a new value every
    // block as a host's automation would send it: threshold and ratio never stop moving.
    void compressorRackLevel (benchmark::State& state, bool swept)
    {
        const auto makeup = (float) state.range (0);
        int block = 0;
        const auto sweep = [&block] (C::Processor& module)
        {
            const auto blocksPerSweep = (int) (2.0 * QeltaBench::moduleSampleRate / QeltaBench::moduleBlockSize);
            const auto phase = (double) (block++ % blocksPerSweep) / blocksPerSweep;
            const auto amount = phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase;
            module.setParameter (C::thresholdIndex, (float) (-18.0 - 16.0 * amount));
            module.setParameter (C::ratioIndex, (float) (1.0 + 3.0 * amount));
            module.setParameter (C::outputGainIndex, (float) (0.6 * amount));
        };

        runDynamics<C::Processor> (state, { { C::modeIndex, 1.0f }, { C::thresholdIndex, -26.0f }, { C::ratioIndex, 2.5f },
                                            { C::attackIndex, 5.0f }, { C::releaseIndex, 80.0f }, { C::kneeIndex, 6.0f },
                                            { C::lookaheadIndex, 1.5f }, { C::outputGainIndex, 0.3f }, { C::sidechainIndex, 1.0f },
                                            { C::autoMakeupIndex, makeup } }, 4,
                                   QeltaBench::moduleSampleRate, QeltaBench::moduleBlockSize, true,
                                   swept ? std::function<void (C::Processor&)> (sweep) : std::function<void (C::Processor&)> {});
    }

    void BM_CompressorMakeupAtRest (benchmark::State& state) { compressorRackLevel (state, false); }
    void BM_CompressorMakeupSwept (benchmark::State& state) { compressorRackLevel (state, true); }

    void BM_Multiband4 (benchmark::State& state)
    {
        runDynamics<MB::Processor> (state, { { MB::parameterIndexOf (0, MB::BandField::threshold), -20.0f },
                                             { MB::parameterIndexOf (1, MB::BandField::threshold), -20.0f },
                                             { MB::parameterIndexOf (2, MB::BandField::threshold), -30.0f },
                                             { MB::parameterIndexOf (3, MB::BandField::mode), 1.0f } }, 7);
    }

    void BM_Multiband4LookaheadSidechain (benchmark::State& state)
    {
        runDynamics<MB::Processor> (state, { { MB::parameterIndexOf (0, MB::BandField::threshold), -20.0f },
                                             { MB::lookaheadIndex, 5.0f }, { MB::sidechainIndex, 1.0f } }, 7,
                                    QeltaBench::moduleSampleRate, QeltaBench::moduleBlockSize, true);
    }

    const std::initializer_list<Setting> multisatSettings
    {
        { MS::driveAIndex, 12.0f }, { MS::driveBIndex, 18.0f }, { MS::driveCIndex, 6.0f }, { MS::driveDIndex, 9.0f },
        { MS::circuitAIndex, 8.0f }, { MS::circuitBIndex, 8.0f }, { MS::circuitCIndex, 0.0f }, { MS::circuitDIndex, 7.0f },
    };

    void BM_Multisat4 (benchmark::State& state)
    {
        runDynamics<MS::Processor> (state, multisatSettings, 2);
    }

    void BM_Multisat4WarmthOnly (benchmark::State& state)
    {
        runDynamics<MS::Processor> (state, { { MS::driveAIndex, 12.0f }, { MS::driveBIndex, 12.0f },
                                             { MS::driveCIndex, 12.0f }, { MS::driveDIndex, 12.0f } }, 2);
    }

    void BM_Multisat4At192kBlock512 (benchmark::State& state)
    {
        runDynamics<MS::Processor> (state, multisatSettings, 2, 192000.0, 512);
    }
}

BENCHMARK (BM_CompressorPeak)->UseRealTime();
BENCHMARK (BM_CompressorRmsUnlinkedLookahead)->UseRealTime();
BENCHMARK (BM_CompressorSidechain)->UseRealTime();
BENCHMARK (BM_CompressorRackLevel)->UseRealTime();
BENCHMARK (BM_CompressorMakeupAtRest)->Arg (0)->Arg (1)->UseRealTime();
BENCHMARK (BM_CompressorMakeupSwept)->Arg (0)->Arg (1)->UseRealTime();
BENCHMARK (BM_Multiband4)->UseRealTime();
BENCHMARK (BM_Multiband4LookaheadSidechain)->UseRealTime();
BENCHMARK (BM_Multisat4)->UseRealTime();
BENCHMARK (BM_Multisat4WarmthOnly)->UseRealTime();
BENCHMARK (BM_Multisat4At192kBlock512)->UseRealTime();
