// The time-based effects render what they rendered before their inner loops were made
// cheaper: each case renders a fixed stereo signal (noise bursts over a sine) through one
// module with settings that exercise its modulation, feedback and tempo sync, changes
// some controls midway so their glides run, and compares the output with a committed
// render (every 149th sample of each channel, and each channel's sum and energy over all
// samples). The processing itself runs under the real-time guard.
//
// To write the committed render again from the present code (only when a change of the
// sound is intended): QELTA_WRITE_SPACE_GOLDEN=<file> ./qelta-tests --gtest_filter='SpaceRenderGolden*'

#include "modules/space/delay/Delay.h"
#include "modules/space/flanger/Flanger.h"
#include "modules/space/phaser/Phaser.h"
#include "modules/space/pureverb/PureVerb.h"
#include "modules/space/trevane/Trevane.h"

#include "support/RealtimeGuard.h"
#include "support/RenderGoldenFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Quorvex::CppModuleProcessor;
using Quorvex::CppModuleTimeInfo;

constexpr double rate = 48000.0;
constexpr int maximumBlock = 128;
constexpr int renderLength = 36000;       // 0.75 s
constexpr int changeAt = 14400;           // 0.3 s: the midway settings land here
constexpr int sampleStride = 149;

struct Setting { int index; float value; };

struct GoldenCase
{
    const char* name;
    std::function<std::unique_ptr<CppModuleProcessor>()> create;
    std::vector<Setting> initial, midway;
    bool hostPlaying;        // hand a playing position at 100 bpm, 7/8
    int length = renderLength;   // longer for glides that settle slowly: then the sampled
                                 // values are those of the last renderLength samples
};

struct Fingerprint
{
    std::vector<double> values;    // per channel: the sampled values, then the sum, then the energy
};

/** The input: a 220 Hz sine at -12 dB under noise bursts, the right channel a little
    different from the left, deterministic from a fixed seed. */
std::vector<std::vector<double>> makeInput (int length)
{
    std::vector<std::vector<double>> input (2, std::vector<double> ((size_t) length));
    uint32_t seed = 0x2545f491u;

    for (int n = 0; n < length; ++n)
    {
        seed = seed * 1664525u + 1013904223u;
        const auto noise = ((double) (seed >> 8) / (double) (1u << 24)) * 2.0 - 1.0;
        const auto burst = (n / 2400) % 3 == 0 ? 0.5 : 0.0;
        const auto sine = 0.25 * std::sin (2.0 * 3.141592653589793 * 220.0 * n / rate);
        input[0][(size_t) n] = sine + burst * noise;
        input[1][(size_t) n] = 0.8 * sine - burst * noise * 0.7 + (n == 100 ? 0.9 : 0.0);
    }

    return input;
}

Fingerprint render (const GoldenCase& c, std::string& realtimeReport)
{
    auto module = c.create();

    for (const auto& s : c.initial)
        module->setParameter (s.index, s.value);

    module->prepare (rate, maximumBlock);

    auto audio = makeInput (c.length);
    CppModuleTimeInfo position;
    position.flags = CppModuleTimeInfo::hasBpmFlag | CppModuleTimeInfo::hasTimeSignatureFlag
                   | CppModuleTimeInfo::hasPpqPositionFlag;
    position.bpm = 100.0;
    position.timeSignatureNumerator = 7;
    position.timeSignatureDenominator = 8;
    position.isPlaying = c.hostPlaying ? 1 : 0;

    // Blocks of uneven sizes, as hosts hand them.
    constexpr int blockSizes[] { 128, 61, 128, 7, 100, 128 };
    int block = 0;

    QeltaTest::RealtimeGuard guard;

    for (int done = 0; done < c.length;)
    {
        if (done <= changeAt && changeAt < done + maximumBlock)
            for (const auto& s : c.midway)
                module->setParameter (s.index, s.value);

        const auto length = std::min (blockSizes[block++ % 6], c.length - done);
        double* channels[2] { audio[0].data() + done, audio[1].data() + done };
        position.ppqPosition = 0.25 + done / rate * position.bpm / 60.0;
        module->processWithPosition (channels, 2, length, &position);
        done += length;
    }

    guard.disarm();

    if (! guard.clean())
        realtimeReport = guard.report();

    Fingerprint f;

    for (const auto& channel : audio)
    {
        double sum = 0.0, energy = 0.0;

        for (size_t n = 0; n < channel.size(); ++n)
        {
            if (n + (size_t) renderLength >= channel.size() && n % sampleStride == 0)
                f.values.push_back (channel[n]);

            sum += channel[n];
            energy += channel[n] * channel[n];
        }

        f.values.push_back (sum);
        f.values.push_back (energy);
    }

    return f;
}

namespace Trevane = Quorvex::CppFx::Trevane;
namespace VudiZuri = Quorvex::CppFx::PureVerb;
namespace Delay = Quorvex::CppFx::Delay;
namespace Phaser = Quorvex::CppFx::Phaser;
namespace Flanger = Quorvex::CppFx::Flanger;

template <typename Module>
std::function<std::unique_ptr<CppModuleProcessor>()> maker()
{
    return [] { return std::make_unique<Module>(); };
}

const std::vector<GoldenCase>& cases()
{
    static const std::vector<GoldenCase> table {
        { "trevane-default", maker<Trevane::Processor>(), {}, {}, false },
        { "trevane-moving", maker<Trevane::Processor>(),
          { { Trevane::decayIndex, 90.0f }, { Trevane::preDelayTimeIndex, 30.0f }, { Trevane::diffusionIndex, 70.0f } },
          { { Trevane::sizeIndex, 85.0f }, { Trevane::dampingIndex, 70.0f }, { Trevane::mixIndex, 80.0f },
            { Trevane::preDelayTimeIndex, 12.5f } }, false },
        { "trevane-synced", maker<Trevane::Processor>(),
          { { Trevane::preDelaySyncIndex, 1.0f }, { Trevane::preDelayBeatsIndex, 3.0f }, { Trevane::mixIndex, 100.0f } },
          { { Trevane::preDelayBeatsIndex, 1.0f }, { Trevane::decayIndex, 20.0f } }, true },
        // Taps and loop delays shorter than a block, then at one sample.
        { "trevane-short", maker<Trevane::Processor>(),
          { { Trevane::sizeIndex, 0.0f }, { Trevane::diffusionIndex, 6.0f }, { Trevane::decayIndex, 100.0f },
            { Trevane::preDelayTimeIndex, 0.5f }, { Trevane::mixIndex, 100.0f } },
          { { Trevane::diffusionIndex, 0.0f }, { Trevane::preDelayTimeIndex, 0.0f } }, false },
        // The longest taps and loop delays.
        { "trevane-largest", maker<Trevane::Processor>(),
          { { Trevane::sizeIndex, 100.0f }, { Trevane::diffusionIndex, 100.0f }, { Trevane::decayIndex, 100.0f },
            { Trevane::mixIndex, 100.0f } },
          { { Trevane::preDelayTimeIndex, 250.0f } }, false },

        { "vudizuri-default", maker<VudiZuri::Processor>(), {}, {}, false },
        { "vudizuri-moving", maker<VudiZuri::Processor>(),
          { { VudiZuri::preDelayTimeIndex, 40.0f }, { VudiZuri::sizeIndex, 30.0f } },
          { { VudiZuri::sizeIndex, 100.0f }, { VudiZuri::lowpassIndex, 3000.0f }, { VudiZuri::highpassIndex, 900.0f },
            { VudiZuri::decayIndex, 100.0f }, { VudiZuri::stereoIndex, 10.0f }, { VudiZuri::mixIndex, 0.5f } }, false },
        { "vudizuri-synced", maker<VudiZuri::Processor>(),
          { { VudiZuri::preDelaySyncIndex, 1.0f }, { VudiZuri::preDelayBeatsIndex, 2.0f } },
          { { VudiZuri::mixIndex, 100.0f } }, true },
        // The network's shortest lines only a few samples long.
        { "vudizuri-short", maker<VudiZuri::Processor>(),
          { { VudiZuri::sizeIndex, 0.0f }, { VudiZuri::decayIndex, 100.0f }, { VudiZuri::mixIndex, 100.0f } },
          { { VudiZuri::sizeIndex, 2.0f }, { VudiZuri::stereoIndex, 0.0f } }, false },
        // Long enough for every glide to come to rest.
        { "vudizuri-resting", maker<VudiZuri::Processor>(), {}, {}, false, 288000 },
        { "vudizuri-resting-short", maker<VudiZuri::Processor>(),
          { { VudiZuri::sizeIndex, 0.0f }, { VudiZuri::decayIndex, 100.0f }, { VudiZuri::preDelayTimeIndex, 0.3f } },
          { { VudiZuri::stereoIndex, 30.0f }, { VudiZuri::mixIndex, 100.0f } }, true, 288000 },

        { "delay-default", maker<Delay::Processor>(), {}, {}, false },
        { "delay-moving", maker<Delay::Processor>(),
          { { Delay::delaySyncIndex, 0.0f }, { Delay::feedbackIndex, 80.0f }, { Delay::blurIndex, 60.0f }, { Delay::pingPongIndex, 1.0f },
            { Delay::duckIndex, 40.0f }, { Delay::colorIndex, 70.0f } },
          { { Delay::delayTimeIndex, 90.0f }, { Delay::glideIndex, 300.0f }, { Delay::feedbackIndex, 40.0f }, { Delay::colorIndex, -60.0f } }, false },
        { "delay-synced", maker<Delay::Processor>(),
          { { Delay::delaySyncIndex, 1.0f }, { Delay::delayBeatsIndex, 2.0f }, { Delay::feedbackIndex, 60.0f } },
          { { Delay::delayBeatsIndex, 4.0f }, { Delay::timeChangeModeIndex, 1.0f }, { Delay::colorIndex, 20.0f } }, true },

        { "phaser-default", maker<Phaser::Processor>(), {}, {}, false },
        { "phaser-moving", maker<Phaser::Processor>(),
          { { Phaser::depthIndex, 80.0f }, { Phaser::lfoHzIndex, 3.0f }, { Phaser::colorIndex, 70.0f } },
          { { Phaser::spreadIndex, 100.0f }, { Phaser::toneIndex, 20.0f }, { Phaser::mixIndex, 60.0f },
            { Phaser::depthIndex, 30.0f } }, false },
        { "phaser-synced", maker<Phaser::Processor>(),
          { { Phaser::lfoSyncIndex, 1.0f }, { Phaser::lfoBeatsIndex, 1.0f }, { Phaser::depthIndex, 100.0f } },
          { { Phaser::modulationIndex, 0.0f } }, true },

        { "flanger-default", maker<Flanger::Processor>(), {}, {}, false },
        { "flanger-moving", maker<Flanger::Processor>(),
          { { Flanger::depthIndex, 90.0f }, { Flanger::rateIndex, 60.0f }, { Flanger::colorIndex, 80.0f } },
          { { Flanger::spreadIndex, 100.0f }, { Flanger::mixIndex, 40.0f }, { Flanger::depthIndex, 20.0f } }, false },
        { "flanger-modulation-off", maker<Flanger::Processor>(),
          { { Flanger::modulationIndex, 0.0f }, { Flanger::depthIndex, 60.0f } },
          { { Flanger::modulationIndex, 1.0f } }, false },
    };

    return table;
}

std::string goldenPath()
{
    return std::string (QELTA_SOURCE_DIR) + "/tests/modules/space/SpaceRenderGolden.txt";
}

QeltaTest::RenderGoldens readGoldens()
{
    return QeltaTest::readRenderGoldens (goldenPath());
}

TEST (SpaceRenderGolden, EveryCaseRendersAsTheCommittedRender)
{
    if (const auto* out = std::getenv ("QELTA_WRITE_SPACE_GOLDEN"))
    {
        std::ofstream file (out);
        file << "# case, then per channel every " << sampleStride << "th sample, the sum and the energy\n";

        for (const auto& c : cases())
        {
            std::string report;
            QeltaTest::writeRenderGolden (file, c.name, render (c, report).values);
        }

        GTEST_SKIP() << "wrote " << out;
    }

    const auto goldens = readGoldens();
    ASSERT_EQ (goldens.size(), cases().size()) << goldenPath();

    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        std::string report;
        const auto f = render (c, report);
        EXPECT_TRUE (report.empty()) << report;

        const auto found = goldens.find (c.name);
        ASSERT_NE (found, goldens.end());
        const auto& expected = found->second;
        ASSERT_EQ (expected.size(), f.values.size());

        // Reordered floating-point arithmetic may move the last bits; anything more is a
        // change of the sound.
        int mismatches = 0;

        for (size_t i = 0; i < expected.size(); ++i)
        {
            const auto tolerance = 1.0e-10 * std::max (1.0, std::abs (expected[i]));

            if (std::abs (f.values[i] - expected[i]) > tolerance && ++mismatches <= 5)
                ADD_FAILURE() << "value " << i << ": " << f.values[i] << " instead of " << expected[i];
        }

        EXPECT_EQ (mismatches, 0);
    }
}
}
