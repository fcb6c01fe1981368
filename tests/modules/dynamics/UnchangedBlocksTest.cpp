// A module that says its blocks pass unchanged (so that its node may stop calling it) must
// be right on both counts: the block it is handed next comes back bit for bit, and leaving
// out every such block changes nothing afterwards. Each case below settles a module at one
// setting, then runs two instances side by side: one called on every block, the other
// left alone for as long as it says its blocks pass. After a change of setting both must
// give the same samples.

#include "modules/dynamics/gain/Gain.h"
#include "modules/dynamics/pan/Pan.h"
#include "modules/dynamics/width/Width.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;

struct Case
{
    const char* name;
    std::function<std::unique_ptr<Quorvex::CppModuleProcessor>()> make;
    float from, to, later; // settled at `to` (from `from`), then moved to `later`
    bool passes;
    bool ramps = true; // glides to a new value (and has running state to set up)
};

std::unique_ptr<Quorvex::CppModuleProcessor> makeGain() { return Quorvex::CppFx::Gain::createProcessor(); }
std::unique_ptr<Quorvex::CppModuleProcessor> makePan() { return Quorvex::CppFx::Pan::createProcessor(); }
std::unique_ptr<Quorvex::CppModuleProcessor> makeWidth() { return Quorvex::CppFx::Width::createProcessor(); }

/** Blocks of a stereo signal whose two sides differ, so that a pan or a width changes it. */
struct Signal
{
    std::vector<double> left = std::vector<double> (blockSize), right = std::vector<double> (blockSize);
    double* channels[2] { left.data(), right.data() };

    void fill (int blockIndex)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto n = (double) (blockIndex * blockSize + i);
            left[(size_t) i] = 0.3 * std::sin (0.031 * n);
            right[(size_t) i] = 0.2 * std::sin (0.017 * n + 1.0);
        }
    }

    bool operator== (const Signal& other) const
    {
        return std::memcmp (left.data(), other.left.data(), sizeof (double) * blockSize) == 0
            && std::memcmp (right.data(), other.right.data(), sizeof (double) * blockSize) == 0;
    }
};
}

TEST (UnchangedBlocks, AModuleSaysItsBlocksPassExactlyWhenLeavingThemOutChangesNothing)
{
    const Case cases[] {
        { "gain at 0 dB", makeGain, -6.0f, 0.0f, -3.0f, true },
        { "gain at -6 dB", makeGain, 0.0f, -6.0f, 0.0f, false },
        { "gain at +0.01 dB", makeGain, 0.0f, 0.01f, 0.0f, false },
        { "gain at the floor (silence)", makeGain, 0.0f, -70.0f, 0.0f, false },
        { "pan at the centre", makePan, 40.0f, 0.0f, -30.0f, true },
        { "pan at 1 %", makePan, 0.0f, 1.0f, 0.0f, false },
        { "pan hard left", makePan, 0.0f, -100.0f, 0.0f, false },
        { "width at 100 %", makeWidth, 50.0f, 100.0f, 160.0f, true, false },
        { "width at 99 %", makeWidth, 100.0f, 99.0f, 100.0f, false, false },
        { "width at 200 %", makeWidth, 100.0f, 200.0f, 100.0f, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto everyBlock = c.make(), skipping = c.make();
        int blockIndex = 0;

        const auto both = [&] (const std::function<void (Quorvex::CppModuleProcessor&)>& action) {
            action (*everyBlock);
            action (*skipping);
        };

        // Not prepared, a module with running state cannot know yet.
        if (c.ramps)
            EXPECT_FALSE (everyBlock->passesBlocksUnchanged());

        both ([] (auto& m) { m.prepare (sampleRate, blockSize); });
        both ([&c] (auto& m) { m.setParameter (0, c.from); });

        const auto run = [&] (int blocks, bool skipWhenPassing) {
            for (int b = 0; b < blocks; ++b, ++blockIndex)
            {
                Signal a, s;
                a.fill (blockIndex);
                s.fill (blockIndex);
                const auto passes = skipping->passesBlocksUnchanged();

                everyBlock->process (a.channels, 2, blockSize);

                if (! (skipWhenPassing && passes))
                    skipping->process (s.channels, 2, blockSize);

                ASSERT_TRUE (a == s) << "block " << blockIndex;
            }
        };

        run (20, false);
        both ([&c] (auto& m) { m.setParameter (0, c.to); });

        // A ramp towards the setting is no block passed unchanged.
        if (c.ramps)
            EXPECT_FALSE (everyBlock->passesBlocksUnchanged());

        run (20, false);
        ASSERT_EQ (everyBlock->passesBlocksUnchanged(), c.passes);

        // Settled: what it says of the next block is what the block shows.
        Signal input, output, other;
        input.fill (blockIndex);
        output.fill (blockIndex);
        other.fill (blockIndex++);
        everyBlock->process (output.channels, 2, blockSize);
        skipping->process (other.channels, 2, blockSize);
        EXPECT_EQ (input == output, c.passes);

        // The instance left alone for a while, then both moved: the same samples.
        run (30, true);
        both ([&c] (auto& m) { m.setParameter (0, c.later); });
        run (30, true);
    }
}
