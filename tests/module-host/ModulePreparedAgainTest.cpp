#include "module-host/ModuleRegistry.h"

#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// A module that has played and is prepared again renders exactly what a new module with
// the same settings renders: a host prepares again at every change of rate or block size
// (some at every stop), and a bounce after playing must equal one from a fresh project.
// Every registered module is checked at its defaults with its mix full up and with every
// control at the middle of its range, prepared again at the same and at another rate
// first, and with every control a quarter of the way up its range (where controls that sit
// at a neutral middle, such as a tilt or a colour, switch their filters on); the input is noise, then silence (where tails and echoes show), then noise.

namespace
{
using Quorvex::CppModuleParameterInfo;
using Quorvex::CppModuleProcessor;
using Quorvex::CppModuleTimeInfo;

constexpr double rate = 48000.0;
constexpr int blockSize = 256;

enum class Settings { defaultsWithFullMix, everyControlAtItsMiddle, everyControlAtAQuarter };

struct Scenario
{
    const char* name;
    Settings settings;
    double firstRate;       // what the module played at before it is prepared at `rate`
    int firstBlockSize;
};

const Scenario scenarios[]
{
    { "defaults, same rate",          Settings::defaultsWithFullMix,      rate,    blockSize },
    { "defaults, rate changed",       Settings::defaultsWithFullMix,      44100.0, 512 },
    { "middle values, same rate",     Settings::everyControlAtItsMiddle,  rate,    blockSize },
    { "middle values, rate changed",  Settings::everyControlAtItsMiddle,  96000.0, 128 },
    { "quarter values, same rate",    Settings::everyControlAtAQuarter,   rate,    blockSize },
};

/** Deterministic noise, one generator per channel. */
struct Noise
{
    uint32_t seed;

    double next()
    {
        seed = seed * 1664525u + 1013904223u;
        return ((double) (seed >> 8) / (double) (1u << 24)) * 1.0 - 0.5;
    }
};

int numChannelsOf (const CppModuleProcessor& module)
{
    return std::max ({ 2, module.getNumInputChannels(), module.getNumOutputChannels() });
}

void applySettings (CppModuleProcessor& module, Settings settings)
{
    for (int i = 0; i < module.getNumParameters(); ++i)
    {
        CppModuleParameterInfo info;

        if (! module.getParameterInfo (i, &info))
            continue;

        auto value = info.defaultValue;

        if (settings != Settings::defaultsWithFullMix)
        {
            const auto proportion = settings == Settings::everyControlAtItsMiddle ? 0.5f : 0.25f;
            value = info.numChoices > 1 ? std::floor ((float) (info.numChoices - 1) * proportion) + info.minimum
                                        : info.minimum + proportion * (info.maximum - info.minimum);
        }
        else if (std::strcmp (info.name, "Mix") == 0)
            value = info.maximum;

        module.reserveForParameter (i, value);
        module.setParameter (i, value);
    }
}

using Audio = std::vector<std::vector<double>>;

/** Noise in parts of `partLength` samples, every other part silent when `withSilence`. */
Audio makeInput (int numChannels, int numParts, int partLength, bool withSilence, uint32_t seed)
{
    Audio audio ((size_t) numChannels, std::vector<double> ((size_t) (numParts * partLength), 0.0));

    for (int c = 0; c < numChannels; ++c)
    {
        Noise noise { seed + (uint32_t) c * 7919u };

        for (int p = 0; p < numParts; ++p)
            if (! (withSilence && p % 2 == 1))
                for (int i = 0; i < partLength; ++i)
                    audio[(size_t) c][(size_t) (p * partLength + i)] = noise.next();
    }

    return audio;
}

/** Processes the audio in place in blocks of at most `maximumBlock`, with a playing host
    position from `startSeconds` on; under the real-time guard when `guard` is given. */
void process (CppModuleProcessor& module, Audio& audio, int maximumBlock, double sampleRate,
              double startSeconds, QeltaTest::RealtimeGuard* guard = nullptr)
{
    const auto numSamples = (int) audio[0].size();
    std::vector<double*> channels (audio.size());

    CppModuleTimeInfo position;
    position.flags = CppModuleTimeInfo::hasBpmFlag | CppModuleTimeInfo::hasTimeSignatureFlag
                   | CppModuleTimeInfo::hasPpqPositionFlag;
    position.bpm = 120.0;
    position.timeSignatureNumerator = 4;
    position.timeSignatureDenominator = 4;
    position.isPlaying = 1;

    if (guard != nullptr)
        guard->arm();

    for (int done = 0; done < numSamples;)
    {
        const auto length = std::min (maximumBlock, numSamples - done);

        for (size_t c = 0; c < audio.size(); ++c)
            channels[c] = audio[c].data() + done;

        position.ppqPosition = (startSeconds + done / sampleRate) * position.bpm / 60.0;
        module.processWithPosition (channels.data(), (int) audio.size(), length, &position);
        done += length;
    }

    if (guard != nullptr)
        guard->disarm();
}

/** Noise, silence, noise at `rate` from the start of the transport. */
Audio renderTheProbe (CppModuleProcessor& module, QeltaTest::RealtimeGuard* guard = nullptr)
{
    auto audio = makeInput (numChannelsOf (module), 3, (int) (rate * 0.3), true, 12345u);
    process (module, audio, blockSize, rate, 0.0, guard);
    return audio;
}

/** Where two renders first differ, and by how much at most; empty when they are equal. */
std::string firstDifference (const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b)
{
    std::string result;
    double largest = 0.0;

    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
        {
            const auto difference = std::abs (a[c][i] - b[c][i]);

            if (difference > 0.0 && result.empty())
                result = "channel " + std::to_string (c) + " differs from sample " + std::to_string (i);

            largest = std::max (largest, difference);
        }

    return result.empty() ? result : result + ", by up to " + std::to_string (largest);
}

TEST (ModulePreparedAgain, RendersLikeANewModuleWithTheSameSettings)
{
    for (const auto& row : Quorvex::CppFx::moduleRegistry)
    {
        if (row.create == nullptr)
            continue;

        for (const auto& scenario : scenarios)
        {
            SCOPED_TRACE (std::string (row.getTypeId()) + ", " + scenario.name);

            const auto fresh = row.create();
            fresh->setNonRealtime (true);
            applySettings (*fresh, scenario.settings);
            fresh->prepare (rate, blockSize);
            const auto expected = renderTheProbe (*fresh);

            const auto played = row.create();
            played->setNonRealtime (true);
            applySettings (*played, scenario.settings);
            played->prepare (scenario.firstRate, scenario.firstBlockSize);
            auto before = makeInput (numChannelsOf (*played), 1, (int) (scenario.firstRate * 0.5), false, 777u);
            process (*played, before, scenario.firstBlockSize, scenario.firstRate, 3.25);

            played->prepare (rate, blockSize);

            QeltaTest::RealtimeGuard guard;
            guard.disarm();
            const auto actual = renderTheProbe (*played, &guard);
            EXPECT_TRUE (guard.clean()) << guard.report();

            EXPECT_EQ (firstDifference (expected, actual), "");
        }
    }
}

} // namespace
