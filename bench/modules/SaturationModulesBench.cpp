/*
 * Times four saturation processors through one template, run, which builds a fresh module, applies
 * a settings list, warms it up and then measures process calls inside the benchmark loop. The BM_
 * functions only choose a processor type, a Rate and a settings list, plus, for the moving cases,
 * one control and its second value. Warm-up and measurement call the same lambda, so the source
 * position and the toggle carry over from one into the other. Runs share nothing but the constant
 * tables below.
 */
#include "modules/dynamics/crunchbox/CrunchBox.h"
#include "modules/dynamics/harmonicgenerator/HarmonicGenerator.h"
#include "modules/dynamics/saturator/Saturator.h"
#include "modules/dynamics/saturatormk2/SaturatorMk2.h"

#include "support/ModuleBenchHarness.h"

// The saturation modules as their node drives them: stereo, a sine on each input, one
// process call per iteration, controls settled before measuring. Each runs at 48 kHz in
// blocks of 128 and at 192 kHz in blocks of 512, which is what a module sees from the
// node at 4x oversampling. The "Moving" runs change a control every block, so the ramps
// (and, for the Crunch Box and the Saturator Mk2, the per-sample filter design) never rest.
//
// Counters: ns_per_sample (wall time per sample frame at the module's own rate) and
// items_per_second.

namespace
{
    namespace Fx = Quorvex::CppFx;
    using QeltaBench::Setting;

    struct Rate { double sampleRate; int blockSize; };

    constexpr Rate hostRate { 48000.0, 128 };
    // Both rates give a block of the same duration, 128 / 48000 = 512 / 192000, about 2.67 ms, so
    // one iteration covers equal time at either rate and four times the frames here.
    constexpr Rate fourTimes { 192000.0, 512 };

    /** Runs the benchmark loop on a new Module at a rate and block size; with `moving`,
        the setting toggles between its value and `movingAlternative` every block.
    */
    template <typename Module>
    void run (benchmark::State& state, Rate rate, std::initializer_list<Setting> settings,
              const Setting* moving = nullptr, float movingAlternative = 0.0f)
    {
        // Built on the heap, so the size of a processor never burdens the stack.
        auto module = std::make_unique<Module>();
        module->prepare (rate.sampleRate, rate.blockSize);

        for (const auto& s : settings)
            module->setParameter (s.index, s.value);

        // One second of source, computed ahead so that no sine is evaluated while measuring. It is
        // a whole number of blocks at both rates: 48000 / 128 = 192000 / 512 = 375.
        const auto length = (size_t) rate.sampleRate;
        std::vector<double> sourceLeft (length), sourceRight (length);

        for (size_t i = 0; i < length; ++i)
        {
            const auto t = (double) i / rate.sampleRate;
            // Whole-number frequencies complete whole cycles in the one-second table, so jumping
            // from its end back to its start makes no step in the signal. The right channel's 223
            // Hz cosine keeps the two channels different.
            sourceLeft[i] = 0.5 * std::sin (2.0 * 3.141592653589793 * 220.0 * t);
            sourceRight[i] = 0.5 * std::cos (2.0 * 3.141592653589793 * 223.0 * t);
        }

        std::vector<double> left ((size_t) rate.blockSize), right ((size_t) rate.blockSize);
        double* channels[] { left.data(), right.data() };
        size_t offset = 0;
        bool toggle = false;

        // One block of work: fetch input, move the control if asked, process. The copy and the
        // parameter change are therefore part of the measured time.
        const auto processBlock = [&]
        {
            // Tested before the copy, so a read never passes the end of the table: at 48 kHz the
            // offset reaches 48000 after 375 blocks, 48000 + 128 is too long, and reading restarts
            // at 0.
            if (offset + (size_t) rate.blockSize > length)
                offset = 0;

            // The module writes its output over these buffers, so they need fresh input each time;
            // otherwise a block would process the previous block's result.
            std::copy_n (sourceLeft.data() + offset, rate.blockSize, left.data());
            std::copy_n (sourceRight.data() + offset, rate.blockSize, right.data());
            offset += (size_t) rate.blockSize;

            if (moving != nullptr)
            {
                // Set before process, so this block already works towards the new value. The first
                // call sets the control's own value, the second the alternative, and so on.
                module->setParameter (moving->index, toggle ? movingAlternative : moving->value);
                toggle = ! toggle;
            }

            module->process (channels, 2, rate.blockSize);
        };

        // A quarter second of audio, rounded up to whole blocks: 12000 / 128 = 93.75 gives 94
        // calls, and 48000 / 512 gives the same.
        for (int done = 0; done < (int) rate.sampleRate / 4; done += rate.blockSize)
            processBlock();

        const auto start = std::chrono::steady_clock::now();

        for (auto _ : state)
        {
            processBlock();
            // Marks the output as used; together with ClobberMemory it keeps the compiler from
            // dropping the work.
            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
            benchmark::ClobberMemory();
        }

        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;

        // Checks only the last block's output, after the clock has been read, so the scan adds
        // nothing to elapsed.
        for (size_t i = 0; i < left.size(); ++i)
            if (! std::isfinite (left[i]) || ! std::isfinite (right[i]))
                state.SkipWithError ("the module produced a non-finite sample");

        // Counts frames, not samples per channel: one iteration at 48 kHz adds 128, although two
        // channels are processed.
        QeltaBench::setTimingCounters (state, elapsed, (double) state.iterations() * rate.blockSize);
    }

    namespace Sat = Fx::Saturator;
    namespace Mk2 = Fx::SaturatorMk2;
    namespace Hg = Fx::HarmonicGenerator;
    namespace Cb = Fx::CrunchBox;

    // At namespace scope the arrays behind these lists live as long as the program, so run can
    // take a list by value, which copies no settings.
    const std::initializer_list<Setting> saturator { { Sat::driveIndex, 12.0f }, { Sat::circuitIndex, 3.0f }, { Sat::mixIndex, 80.0f } };
    // The rack's settings: its reverb row's console before the EQ and tape after it.
    const std::initializer_list<Setting> saturatorRackConsole { { Sat::driveIndex, 3.0f }, { Sat::circuitIndex, 0.0f }, { Sat::outputIndex, -8.0f } };
    const std::initializer_list<Setting> saturatorRackTape { { Sat::driveIndex, 2.0f }, { Sat::circuitIndex, 5.0f }, { Sat::outputIndex, -6.0f },
                                                             { Sat::mixIndex, 50.0f } };
    const std::initializer_list<Setting> saturatorMk2 { { Mk2::driveIndex, 18.0f }, { Mk2::circuitIndex, 8.0f },
                                                        { Mk2::focusAmountIndex, 50.0f }, { Mk2::peqHighGainIndex, 3.0f } };
    const std::initializer_list<Setting> harmonicGenerator { { Hg::h2Index, 50.0f }, { Hg::h3Index, 30.0f }, { Hg::h5Index, 20.0f },
                                                             { Hg::mixIndex, 80.0f } };
    const std::initializer_list<Setting> crunchBox { { Cb::driveIndex, 50.0f }, { Cb::postMidGainIndex, 6.0f } };

    // The moving controls, handed to run by pointer. Each holds the first of two values, the
    // second being the call's last argument: the drive here alternates between 12 and 18.
    const Setting saturatorDrive { Sat::driveIndex, 12.0f };
    const Setting mk2ShelfFrequency { Mk2::peqHighFrequencyIndex, 7000.0f };
    const Setting hgOutput { Hg::outputIndex, -3.0f };
    const Setting crunchBass { Cb::postBassGainIndex, 6.0f };

    void BM_Saturator (benchmark::State& s)                 { run<Sat::Processor> (s, hostRate, saturator); }
    void BM_SaturatorRackConsole (benchmark::State& s)      { run<Sat::Processor> (s, hostRate, saturatorRackConsole); }
    void BM_SaturatorRackTape (benchmark::State& s)         { run<Sat::Processor> (s, hostRate, saturatorRackTape); }
    void BM_Saturator4x (benchmark::State& s)               { run<Sat::Processor> (s, fourTimes, saturator); }
    void BM_SaturatorMoving (benchmark::State& s)           { run<Sat::Processor> (s, hostRate, saturator, &saturatorDrive, 18.0f); }
    void BM_SaturatorMk2 (benchmark::State& s)              { run<Mk2::Processor> (s, hostRate, saturatorMk2); }
    void BM_SaturatorMk24x (benchmark::State& s)            { run<Mk2::Processor> (s, fourTimes, saturatorMk2); }
    void BM_SaturatorMk2Moving (benchmark::State& s)        { run<Mk2::Processor> (s, hostRate, saturatorMk2, &mk2ShelfFrequency, 9000.0f); }
    void BM_HarmonicGenerator (benchmark::State& s)         { run<Hg::Processor> (s, hostRate, harmonicGenerator); }
    void BM_HarmonicGenerator4x (benchmark::State& s)       { run<Hg::Processor> (s, fourTimes, harmonicGenerator); }
    void BM_HarmonicGeneratorMoving (benchmark::State& s)   { run<Hg::Processor> (s, hostRate, harmonicGenerator, &hgOutput, -6.0f); }
    void BM_CrunchBox (benchmark::State& s)                 { run<Cb::Processor> (s, hostRate, crunchBox); }
    void BM_CrunchBox4x (benchmark::State& s)               { run<Cb::Processor> (s, fourTimes, crunchBox); }
    void BM_CrunchBoxMoving (benchmark::State& s)           { run<Cb::Processor> (s, hostRate, crunchBox, &crunchBass, 9.0f); }
}

// Wall time, not CPU time, decides how many iterations run, in line with the steady_clock reading
// behind the counters.
BENCHMARK (BM_Saturator)->UseRealTime();
BENCHMARK (BM_SaturatorRackConsole)->UseRealTime();
BENCHMARK (BM_SaturatorRackTape)->UseRealTime();
BENCHMARK (BM_Saturator4x)->UseRealTime();
BENCHMARK (BM_SaturatorMoving)->UseRealTime();
BENCHMARK (BM_SaturatorMk2)->UseRealTime();
BENCHMARK (BM_SaturatorMk24x)->UseRealTime();
BENCHMARK (BM_SaturatorMk2Moving)->UseRealTime();
BENCHMARK (BM_HarmonicGenerator)->UseRealTime();
BENCHMARK (BM_HarmonicGenerator4x)->UseRealTime();
BENCHMARK (BM_HarmonicGeneratorMoving)->UseRealTime();
BENCHMARK (BM_CrunchBox)->UseRealTime();
BENCHMARK (BM_CrunchBox4x)->UseRealTime();
BENCHMARK (BM_CrunchBoxMoving)->UseRealTime();
