// The delay-line modules that rows switched off keep unprepared: built, they hold no line
// and play their input unchanged without allocating; the first prepare makes the line, and
// what they play from then on is what a module prepared straight away plays, to the bit.

#include "modules/space/chorus/Chorus.h"
#include "modules/space/choruswave/ChorusWave.h"
#include "modules/space/flanger/Flanger.h"
#include "modules/space/modulation/ModulationTestSupport.h"
#include "modules/space/timeoffset/TimeOffset.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
using QeltaTest::ChannelBlock;
namespace Fx = Quorvex::CppFx;

struct Case
{
    const char* name;
    std::function<std::unique_ptr<Quorvex::CppModuleProcessor>()> create;
    std::function<std::size_t (const Quorvex::CppModuleProcessor&)> lineBytes;
    std::size_t preparedBytes; // at 48 kHz
};

template <typename Module> Case makeCase (const char* name, std::size_t preparedBytes)
{
    return { name,
             [] {
                 auto module = std::make_unique<Module>();
                 // Settings under which the module changes its input straight away.
                 module->setParameter (0, 30.0f);
                 module->setParameter (1, 20.0f);
                 return module;
             },
             [] (const Quorvex::CppModuleProcessor& m) { return static_cast<const Module&> (m).getLineBytes(); },
             preparedBytes };
}

std::vector<Case> cases()
{
    constexpr auto d = sizeof (double);
    return { makeCase<Fx::Chorus::Processor> ("chorus", 2 * 2048 * d),
             makeCase<Fx::ChorusWave::Processor> ("chorusWave", 2 * 1024 * d),
             makeCase<Fx::Flanger::Processor> ("flanger", 2 * 4096 * d),
             makeCase<Fx::TimeOffset::Processor> ("timeOffset", 2 * 4096 * d) };
}

/** Plays `blocks` blocks of noise (the same noise for every module) and returns the output. */
std::vector<std::vector<double>> play (Quorvex::CppModuleProcessor& module, int blocks, int blockSize = 256)
{
    QeltaTest::Modulation::Noise noise;
    std::vector<std::vector<double>> out (2);

    for (int b = 0; b < blocks; ++b)
    {
        ChannelBlock block (2, blockSize, 0.0);

        for (auto& channel : block.data)
            for (auto& x : channel)
                x = 0.5 * noise.next();

        module.process (block.channels(), 2, blockSize);

        for (size_t c = 0; c < 2; ++c)
            out[c].insert (out[c].end(), block.data[c].begin(), block.data[c].end());
    }

    return out;
}

TEST (UnpreparedLines, AWaitingModuleHoldsNoLineAndPlaysItsInputUntilItIsPrepared)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        auto waiting = c.create();
        EXPECT_EQ (c.lineBytes (*waiting), 0u);

        ChannelBlock block (2, 256, 0.25);
        block.data[1].assign (256, -0.5);
        EXPECT_TRUE (QeltaTest::runsRealtimeSafe ([&] {
            waiting->process (block.channels(), 2, 256);
            waiting->reset();
            waiting->process (block.channels(), 1, 256);
        }));
        EXPECT_EQ (block.data[0], std::vector<double> (256, 0.25));
        EXPECT_EQ (block.data[1], std::vector<double> (256, -0.5));

        // Prepared after waiting (twice, as a host may), it plays what one prepared at once plays.
        auto direct = c.create();
        direct->prepare (48000.0, 256);
        waiting->prepare (44100.0, 256);
        waiting->prepare (48000.0, 256);
        EXPECT_EQ (c.lineBytes (*waiting), c.preparedBytes);

        const auto expected = play (*direct, 8);
        EXPECT_EQ (play (*waiting, 8), expected);

        // ... and it does change its input: the comparison above is not of two pass-throughs.
        auto input = play (*c.create(), 8);
        EXPECT_NE (expected, input);
    }
}

} // namespace
