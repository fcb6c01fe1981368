// The de-esser, the second-generation equalisers, the saturator, the compressor, the
// clipper, the modulation effects (chorus, chorus wave, flanger, phaser, delay), the simple
// delay, the tape warmer and the grain pitch shifter render,
// to the bit, what they rendered before their loops were made cheaper, in both builds of
// the loops that keep an AVX2 build beside the plain one (the
// saturator's console and tape curves as they render since their power and tanh became
// products and a polynomial; SaturatorTest bounds that change against the one-sample curves;
// the de-esser's levels and gains as they render since its logarithm and exponential became
// polynomials, which SamplePairMathTest bounds against the library's). Each case renders a fixed
// stereo signal (a sine under noise bursts, with stretches of digital silence) through one
// module in blocks of uneven sizes, changes some controls midway so that their ramps and
// fades run, and compares every output channel with a committed render: every 97th
// sample, the sum, the energy, and a hash of the bit patterns of all samples. The
// processing runs under the real-time guard.
//
// To write the committed render again from the present code (only when a change of the
// sound is intended):
//   QELTA_WRITE_STEADY_GOLDEN=<file> ./qelta-tests --gtest_filter='SteadyStateRenderGolden*'

#include "modules/dynamics/clipper/Clipper.h"
#include "modules/dynamics/compressor/Compressor.h"
#include "modules/dynamics/deesser/Deesser.h"
#include "modules/dynamics/grainpitch/GrainPitch.h"
#include "modules/dynamics/tapewarmer/TapeWarmer.h"
#include "modules/dynamics/saturator/Saturator.h"
#include "modules/eq/highcutv2/EqHighCutV2.h"
#include "modules/eq/highshelfv2/EqHighShelfV2.h"
#include "modules/eq/lowcutv2/EqLowCutV2.h"
#include "modules/eq/peakv2/EqPeakV2.h"
#include "modules/space/chorus/Chorus.h"
#include "modules/space/choruswave/ChorusWave.h"
#include "modules/space/delay/Delay.h"
#include "modules/space/flanger/Flanger.h"
#include "modules/space/phaser/Phaser.h"
#include "modules/space/simpledelay/SimpleDelay.h"
#include "modules/dsp/CpuFeatures.h"

#include "support/RealtimeGuard.h"
#include "support/RenderGoldenFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Quorvex::CppModuleProcessor;

constexpr double rate = 48000.0;
constexpr int maximumBlock = 128;
constexpr int renderLength = 48000;       // 1 s
constexpr int changeAt = 19200;           // the midway settings land here
constexpr int sampleStride = 97;

struct Setting { int index; float value; };

struct GoldenCase
{
    const char* name;
    std::function<std::unique_ptr<CppModuleProcessor>()> create;
    int numChannels;                       // channels handed to process
    bool withoutRight;                     // the right channel's pointer is null
    std::vector<Setting> initial, midway;
    bool sidechainIsInput = false;         // channels 2 and 3 carry the input, 6 dB up
};

/** A 180 Hz sine at -12 dB under bursts of noise, louder bursts of a 7 kHz tone (the
    de-esser's band), and two stretches of digital silence, long enough for every tail to
    end; the right channel differs from the left. */
std::vector<std::vector<double>> makeInput()
{
    std::vector<std::vector<double>> input (2, std::vector<double> ((size_t) renderLength));
    uint32_t seed = 0x9e3779b9u;
    constexpr double twoPi = 6.283185307179586;

    for (int n = 0; n < renderLength; ++n)
    {
        seed = seed * 1664525u + 1013904223u;
        const auto noise = ((double) (seed >> 8) / (double) (1u << 24)) * 2.0 - 1.0;
        const auto silent = (n >= 9000 && n < 15000) || n >= 40000;

        if (silent)
            continue;

        const auto burst = (n / 1800) % 3 == 0 ? 0.4 : 0.0;
        const auto hiss = (n / 2600) % 4 == 1 ? 0.5 * std::sin (twoPi * 7000.0 * n / rate) : 0.0;
        const auto sine = 0.25 * std::sin (twoPi * 180.0 * n / rate);
        input[0][(size_t) n] = sine + burst * noise + hiss;
        input[1][(size_t) n] = 0.8 * sine - burst * noise * 0.7 + 0.6 * hiss;
    }

    return input;
}

std::vector<double> render (const GoldenCase& c, std::string& realtimeReport)
{
    auto module = c.create();

    for (const auto& s : c.initial)
        module->setParameter (s.index, s.value);

    module->prepare (rate, maximumBlock);

    auto audio = makeInput();
    audio.resize ((size_t) c.numChannels, std::vector<double> ((size_t) renderLength));

    if (c.sidechainIsInput)
        for (size_t ch = 2; ch < audio.size(); ++ch)
            for (size_t n = 0; n < audio[ch].size(); ++n)
                audio[ch][n] = 2.0 * audio[ch - 2][n];

    // Blocks of uneven sizes, as hosts hand them.
    constexpr int blockSizes[] { 128, 61, 128, 7, 100, 128, 1, 64 };
    int block = 0;

    QeltaTest::RealtimeGuard guard;

    for (int done = 0; done < renderLength;)
    {
        const auto length = std::min (blockSizes[block++ % 8], renderLength - done);

        if (done <= changeAt && changeAt < done + length)
            for (const auto& s : c.midway)
                module->setParameter (s.index, s.value);

        double* channels[5] {};

        for (size_t ch = 0; ch < audio.size(); ++ch)
            channels[ch] = audio[ch].data() + done;

        if (c.withoutRight)
            channels[1] = nullptr;

        module->process (channels, c.numChannels, length);
        done += length;
    }

    guard.disarm();

    if (! guard.clean())
        realtimeReport = guard.report();

    std::vector<double> values;

    for (size_t ch = 0; ch < audio.size(); ++ch)
    {
        if (c.withoutRight && ch == 1)
            continue;

        const auto& channel = audio[ch];
        double sum = 0.0, energy = 0.0;

        for (size_t n = 0; n < channel.size(); ++n)
        {
            if (n % sampleStride == 0)
                values.push_back (channel[n]);

            sum += channel[n];
            energy += channel[n] * channel[n];
        }

        values.push_back (sum);
        values.push_back (energy);
        QeltaTest::appendBitHash (values, channel.data(), channel.size());
    }

    return values;
}

namespace Deesser = Quorvex::CppFx::Deesser;
namespace Peak = Quorvex::CppFx::EqPeakV2;
namespace LowCut = Quorvex::CppFx::EqLowCutV2;
namespace HighCut = Quorvex::CppFx::EqHighCutV2;
namespace HighShelf = Quorvex::CppFx::EqHighShelfV2;
namespace Sat = Quorvex::CppFx::Saturator;
namespace Cho = Quorvex::CppFx::Chorus;
namespace Wave = Quorvex::CppFx::ChorusWave;
namespace Fla = Quorvex::CppFx::Flanger;
namespace Pha = Quorvex::CppFx::Phaser;
namespace Echo = Quorvex::CppFx::Delay;
namespace Slap = Quorvex::CppFx::SimpleDelay;
namespace Tape = Quorvex::CppFx::TapeWarmer;
namespace Grain = Quorvex::CppFx::GrainPitch;
namespace Comp = Quorvex::CppFx::Compressor;
namespace Clip = Quorvex::CppFx::Clipper;

template <typename Module>
std::function<std::unique_ptr<CppModuleProcessor>()> maker()
{
    return [] { return std::make_unique<Module>(); };
}

// A de-esser keeps its own choice of build: each one made here runs the build the other
// modules' loops run.
template <>
std::function<std::unique_ptr<CppModuleProcessor>()> maker<Deesser::Processor>()
{
    return []
    {
        auto module = std::make_unique<Deesser::Processor>();
        module->useBuild (Quorvex::Dsp::useAvx2Builds ? Deesser::Processor::Build::avx2 : Deesser::Processor::Build::plain);
        return std::unique_ptr<CppModuleProcessor> (std::move (module));
    };
}

const std::vector<GoldenCase>& cases()
{
    static const std::vector<GoldenCase> table {
        { "deesser-default", maker<Deesser::Processor>(), 3, false, {}, {} },
        { "deesser-band-edge", maker<Deesser::Processor>(), 3, false,
          { { Deesser::frequencyIndex, 6500.0f }, { Deesser::thresholdIndex, -36.0f }, { Deesser::rangeIndex, -10.0f } },
          { { Deesser::thresholdIndex, -24.0f }, { Deesser::rangeIndex, -4.0f }, { Deesser::responseTimeIndex, 60.0f } } },
        { "deesser-full-range", maker<Deesser::Processor>(), 3, false,
          { { Deesser::modeIndex, 1.0f }, { Deesser::focusTypeIndex, 1.0f }, { Deesser::fullRangeFrequencyIndex, 2000.0f },
            { Deesser::thresholdIndex, -40.0f }, { Deesser::rangeIndex, -18.0f } },
          { { Deesser::focusTypeIndex, 2.0f }, { Deesser::fullRangeFrequencyIndex, 5000.0f } } },
        { "deesser-narrow-monitor", maker<Deesser::Processor>(), 3, false,
          { { Deesser::modeIndex, 1.0f }, { Deesser::focusTypeIndex, 3.0f }, { Deesser::fullRangeFrequencyIndex, 7000.0f },
            { Deesser::thresholdIndex, -30.0f }, { Deesser::monitorIndex, 1.0f } },
          { { Deesser::monitorIndex, 0.0f }, { Deesser::frequencyIndex, 9000.0f }, { Deesser::modeIndex, 0.0f } } },
        { "deesser-mono-no-reduction-channel", maker<Deesser::Processor>(), 2, true,
          { { Deesser::thresholdIndex, -45.0f } }, { { Deesser::thresholdIndex, -20.0f } } },

        { "peak-v2", maker<Peak::Processor>(), 2, false,
          { { Peak::frequencyIndex, 400.0f }, { Peak::gainIndex, -2.0f }, { Peak::qIndex, 1.0f } },
          { { Peak::frequencyIndex, 3000.0f }, { Peak::gainIndex, 9.0f }, { Peak::qIndex, 4.0f } } },
        { "peak-v2-mono", maker<Peak::Processor>(), 2, true,
          { { Peak::frequencyIndex, 80.0f }, { Peak::gainIndex, 12.0f }, { Peak::qIndex, 0.3f } },
          { { Peak::gainIndex, 0.0f } } },
        { "low-cut-v2", maker<LowCut::Processor>(), 2, false,
          { { LowCut::frequencyIndex, 250.0f }, { LowCut::slopeIndex, 1.0f } },
          { { LowCut::frequencyIndex, 90.0f }, { LowCut::slopeIndex, 4.0f } } },
        { "high-cut-v2", maker<HighCut::Processor>(), 2, false,
          { { HighCut::frequencyIndex, 9000.0f }, { HighCut::slopeIndex, 1.0f } },
          { { HighCut::frequencyIndex, 4500.0f } } },
        { "high-shelf-v2", maker<HighShelf::Processor>(), 2, false,
          { { HighShelf::frequencyIndex, 6000.0f }, { HighShelf::gainIndex, 3.0f } },
          { { HighShelf::gainIndex, -6.0f }, { HighShelf::slopeIndex, 3.0f } } },

        // Every circuit, some with a mix, the console and the valve driven into their
        // loud-input branches, changes of drive, mix, output and circuit midway.
        { "saturator-console", maker<Sat::Processor>(), 2, false,
          { { Sat::circuitIndex, 0.0f }, { Sat::driveIndex, 3.0f }, { Sat::outputIndex, -8.0f } },
          { { Sat::driveIndex, 14.0f }, { Sat::mixIndex, 12.5f } } },
        { "saturator-diode", maker<Sat::Processor>(), 2, false,
          { { Sat::circuitIndex, 1.0f }, { Sat::driveIndex, 4.0f }, { Sat::outputIndex, -7.5f } },
          { { Sat::outputIndex, 0.0f }, { Sat::autoGainIndex, 0.0f } } },
        { "saturator-drive", maker<Sat::Processor>(), 2, false,
          { { Sat::circuitIndex, 2.0f }, { Sat::driveIndex, 10.0f }, { Sat::mixIndex, 50.0f } },
          { { Sat::circuitIndex, 3.0f } } },
        { "saturator-tube", maker<Sat::Processor>(), 2, false,
          { { Sat::circuitIndex, 3.0f }, { Sat::driveIndex, 2.0f }, { Sat::mixIndex, 30.0f } },
          { { Sat::driveIndex, 0.0f }, { Sat::mixIndex, 100.0f } } },
        { "saturator-valve", maker<Sat::Processor>(), 2, false,
          { { Sat::circuitIndex, 4.0f }, { Sat::driveIndex, 6.0f }, { Sat::outputIndex, -12.4f }, { Sat::mixIndex, 50.0f } },
          { { Sat::driveIndex, 20.0f } } },
        { "saturator-tape", maker<Sat::Processor>(), 2, false,
          { { Sat::circuitIndex, 5.0f }, { Sat::driveIndex, 2.0f }, { Sat::outputIndex, -6.0f }, { Sat::mixIndex, 50.0f } },
          { { Sat::mixIndex, 0.0f }, { Sat::circuitIndex, 0.0f } } },
        { "saturator-mono-three-channels", maker<Sat::Processor>(), 3, true,
          { { Sat::circuitIndex, 0.0f }, { Sat::mixIndex, 12.5f } },
          { { Sat::circuitIndex, 5.0f }, { Sat::driveIndex, 8.0f } } },

        // The compressor as the rack's level stage uses it (RMS, keyed from a sidechain,
        // lookahead), peak detection with a partial stereo link, and changes midway.
        { "compressor-rms-sidechain-lookahead", maker<Comp::Processor>(), 4, false,
          { { Comp::modeIndex, 1.0f }, { Comp::thresholdIndex, -21.0f }, { Comp::ratioIndex, 2.25f },
            { Comp::attackIndex, 5.0f }, { Comp::releaseIndex, 80.0f }, { Comp::kneeIndex, 6.0f },
            { Comp::lookaheadIndex, 1.5f }, { Comp::outputGainIndex, 1.3f }, { Comp::sidechainIndex, 1.0f } },
          { { Comp::thresholdIndex, -30.0f }, { Comp::kneeIndex, 0.0f }, { Comp::lookaheadIndex, 4.0f } }, true },
        { "compressor-peak-partly-linked", maker<Comp::Processor>(), 3, false,
          { { Comp::modeIndex, 0.0f }, { Comp::thresholdIndex, -24.0f }, { Comp::ratioIndex, 4.0f },
            { Comp::attackIndex, 1.0f }, { Comp::releaseIndex, 120.0f }, { Comp::stereoLinkIndex, 40.0f } },
          { { Comp::stereoLinkIndex, 100.0f }, { Comp::mixIndex, 60.0f }, { Comp::inputGainIndex, 6.0f } } },
        { "compressor-mono-two-channels", maker<Comp::Processor>(), 2, true,
          { { Comp::modeIndex, 1.0f }, { Comp::thresholdIndex, -30.0f }, { Comp::ratioIndex, 3.0f }, { Comp::stereoLinkIndex, 0.0f } },
          { { Comp::ratioIndex, 8.0f }, { Comp::attackIndex, 0.0f } } },

        { "clipper-catch", maker<Clip::Processor>(), 2, false,
          { { Clip::ceilingIndex, -1.0f }, { Clip::shapeIndex, 60.0f } },
          { { Clip::ceilingIndex, -6.0f }, { Clip::pushIndex, 6.0f } } },
        { "clipper-ceiling", maker<Clip::Processor>(), 2, true,
          { { Clip::ceilingIndex, -0.3f }, { Clip::shapeIndex, 80.0f } },
          { { Clip::shapeIndex, 0.0f }, { Clip::mixIndex, 50.0f } } },
        { "clipper-meter-and-dry-outputs", maker<Clip::Processor>(), 5, false,
          { { Clip::ceilingIndex, -3.0f }, { Clip::shapeIndex, 30.0f }, { Clip::pushIndex, 3.0f } },
          { { Clip::pushIndex, 0.0f }, { Clip::shapeIndex, 100.0f } } },

        // The modulation effects as the rack's rows set them, with sweeps, mixes and
        // feedback changed midway, and each once without a right channel.
        { "chorus-wide", maker<Cho::Processor>(), 2, false,
          { { Cho::depthIndex, 60.0f }, { Cho::rateIndex, 35.0f }, { Cho::spreadIndex, 100.0f } },
          { { Cho::depthIndex, 100.0f }, { Cho::rateIndex, 90.0f }, { Cho::mixIndex, 40.0f } } },
        { "chorus-mono", maker<Cho::Processor>(), 2, true,
          { { Cho::depthIndex, 15.0f }, { Cho::spreadIndex, 0.0f }, { Cho::rateIndex, 20.0f } },
          { { Cho::depthIndex, 0.0f } } },
        { "chorus-wave", maker<Wave::Processor>(), 2, false,
          { { Wave::rateIndex, 25.0f }, { Wave::feedbackIndex, 60.0f }, { Wave::mixIndex, 60.0f } },
          { { Wave::centerIndex, 80.0f }, { Wave::bandwidthIndex, 20.0f }, { Wave::spreadIndex, 10.0f } } },
        { "chorus-wave-mono", maker<Wave::Processor>(), 2, true,
          { { Wave::centerIndex, 40.0f }, { Wave::rateIndex, 15.0f }, { Wave::mixIndex, 40.0f } },
          { { Wave::feedbackIndex, 90.0f } } },
        { "flanger", maker<Fla::Processor>(), 2, false,
          { { Fla::depthIndex, 70.0f }, { Fla::rateIndex, 20.0f }, { Fla::spreadIndex, 60.0f }, { Fla::colorIndex, 30.0f } },
          { { Fla::colorIndex, -60.0f }, { Fla::modulationIndex, 80.0f }, { Fla::mixIndex, 40.0f } } },
        { "flanger-mono", maker<Fla::Processor>(), 2, true,
          { { Fla::depthIndex, 30.0f }, { Fla::rateIndex, 10.0f }, { Fla::mixIndex, 40.0f } },
          { { Fla::depthIndex, 100.0f } } },
        { "phaser", maker<Pha::Processor>(), 2, false,
          { { Pha::lfoHzIndex, 0.2f }, { Pha::depthIndex, 70.0f }, { Pha::spreadIndex, 70.0f } },
          { { Pha::toneIndex, 30.0f }, { Pha::colorIndex, 60.0f }, { Pha::mixIndex, 50.0f }, { Pha::modulationIndex, 70.0f } } },
        { "phaser-mono", maker<Pha::Processor>(), 2, true,
          { { Pha::lfoHzIndex, 0.5f }, { Pha::depthIndex, 30.0f }, { Pha::mixIndex, 40.0f } },
          { { Pha::lfoHzIndex, 4.0f } } },
        { "delay-ping-pong-ducked", maker<Echo::Processor>(), 2, false,
          { { Echo::delayTimeIndex, 120.0f }, { Echo::feedbackIndex, 60.0f }, { Echo::pingPongIndex, 100.0f },
            { Echo::mixIndex, 100.0f }, { Echo::duckIndex, 70.0f }, { Echo::blurIndex, 40.0f }, { Echo::timeChangeModeIndex, 1.0f } },
          { { Echo::delayTimeIndex, 45.0f }, { Echo::colorIndex, -40.0f }, { Echo::feedbackIndex, 80.0f } } },
        { "delay-mono", maker<Echo::Processor>(), 2, true,
          { { Echo::delayTimeIndex, 30.0f }, { Echo::colorIndex, 50.0f }, { Echo::mixIndex, 35.0f } },
          { { Echo::delayTimeIndex, 200.0f }, { Echo::blurIndex, 0.0f } } },
        { "simple-delay", maker<Slap::Processor>(), 2, false,
          { { Slap::delayTimeIndex, 95.0f }, { Slap::feedbackIndex, 10.0f }, { Slap::mixIndex, 100.0f } },
          { { Slap::delayTimeIndex, 30.0f }, { Slap::feedbackIndex, 70.0f }, { Slap::mixIndex, 40.0f } } },
        { "simple-delay-mono", maker<Slap::Processor>(), 2, true,
          { { Slap::delayTimeIndex, 250.0f } }, { { Slap::feedbackIndex, 0.0f } } },
        { "tape-warmer", maker<Tape::Processor>(), 2, false,
          { { Tape::inputIndex, 3.0f }, { Tape::outputIndex, -3.0f }, { Tape::mixIndex, 50.0f } },
          { { Tape::inputIndex, 12.0f }, { Tape::mixIndex, 100.0f } } },
        { "tape-warmer-mono", maker<Tape::Processor>(), 2, true,
          { { Tape::inputIndex, 2.0f }, { Tape::outputIndex, -2.0f } }, { { Tape::mixIndex, 40.0f } } },
        { "grain-pitch-octave-down", maker<Grain::Processor>(), 2, false,
          { { Grain::pitchIndex, -12.0f }, { Grain::pitchWindowIndex, 80.0f } },
          { { Grain::pitchIndex, 7.0f }, { Grain::mixIndex, 50.0f } } },
        { "grain-pitch-octave-up-mono", maker<Grain::Processor>(), 2, true,
          { { Grain::pitchIndex, 12.0f }, { Grain::pitchWindowIndex, 60.0f } }, { { Grain::pitchWindowIndex, 200.0f } } },
    };

    return table;
}

std::string goldenPath()
{
    return std::string (QELTA_SOURCE_DIR) + "/tests/modules/SteadyStateRenderGolden.txt";
}

TEST (SteadyStateRenderGolden, EveryCaseRendersExactlyAsTheCommittedRender)
{
    const auto renderCase = [] (const GoldenCase& c)
    {
        std::string report;
        return render (c, report);
    };

    if (QeltaTest::writeRenderGoldensIfAsked ("QELTA_WRITE_STEADY_GOLDEN",
                                              "case, then per channel every 97th sample, the sum, the energy and the hash",
                                              cases(), renderCase))
        GTEST_SKIP() << "wrote the committed render";

    const auto goldens = QeltaTest::readRenderGoldens (goldenPath());
    ASSERT_EQ (goldens.size(), cases().size()) << goldenPath();

    // Both builds of the loops that keep an AVX2 build: the plain one everywhere, the
    // AVX2 one where the processor has it.
    const auto startUpChoice = Quorvex::Dsp::useAvx2Builds;

    for (const bool avx2 : { false, true })
    {
        if (avx2 && ! Quorvex::Dsp::processorHasAvx2())
            continue;

        Quorvex::Dsp::useAvx2Builds = avx2;

        for (const auto& c : cases())
        {
            SCOPED_TRACE (std::string (c.name) + (avx2 ? " (AVX2 build)" : " (plain build)"));
            std::string report;
            const auto values = render (c, report);
            EXPECT_TRUE (report.empty()) << report;

            const auto found = goldens.find (c.name);
            ASSERT_NE (found, goldens.end());
            QeltaTest::expectSameRender (values, found->second);
        }
    }

    Quorvex::Dsp::useAvx2Builds = startUpChoice;
}
}
