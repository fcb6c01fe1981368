// A row that is switched off when it is prepared leaves its nodes unprepared, each holding
// what its preparation would have been, and prepares them when it is first switched on.
// What plays then must be what a node prepared back then plays, to the bit: the module
// starts from the values of then (and the node's mixer from its switch of then), and what
// changed since reaches it at its first block. Every registered module is checked, with
// its switch staying on, coming on and going off meanwhile.

#include "module-host/CppFxModuleProcessor.h"
#include "module-host/ModuleRegistry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
using Quorvex::FxRack::CppFxModuleProcessor;

constexpr double rate = 48000.0;
constexpr int blockSize = 128;

struct SwitchCase
{
    const char* name;
    bool onWhenHeld, onWhenPlayed;
};

const SwitchCase switchCases[] {
    { "on throughout", true, true },
    { "switched on meanwhile", false, true },
    { "switched off meanwhile", true, false },
};

/** Every module parameter of the node to the same place in its range; its switch too. */
void setAll (CppFxModuleProcessor& node, float proportion, bool switchedOn)
{
    for (auto* parameter : node.getParameters())
    {
        if (parameter == node.getEnabledParameter())
            parameter->setValueNotifyingHost (switchedOn ? 1.0f : 0.0f);
        else if (node.isHostOnlyParameter (parameter->getParameterIndex()))
            continue;
        else
            parameter->setValueNotifyingHost (proportion);
    }
}

std::vector<std::uint64_t> play (CppFxModuleProcessor& node)
{
    const auto channels = juce::jmax (2, node.getTotalNumInputChannels(), node.getTotalNumOutputChannels());
    juce::AudioBuffer<double> block (channels, blockSize);
    juce::MidiBuffer midi;
    std::uint32_t seed = 1234;
    std::vector<std::uint64_t> bits;

    for (int b = 0; b < 40; ++b)
    {
        block.clear();

        for (int ch = 0; ch < juce::jmin (2, channels); ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                seed = seed * 1664525u + 1013904223u;
                block.setSample (ch, i, b < 25 ? ((double) (seed >> 8) / 16777216.0 - 0.5) : 0.0);
            }

        midi.clear();
        node.processBlock (block, midi);

        for (int ch = 0; ch < juce::jmin (2, channels); ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                std::uint64_t word;
                const auto sample = block.getSample (ch, i);
                std::memcpy (&word, &sample, sizeof (word));
                bits.push_back (word);
            }
    }

    return bits;
}
}

TEST (ModuleNodeHeldPreparation, PlaysWhatANodePreparedWhenItWasHeldPlays)
{
    for (const auto& row : Quorvex::CppFx::moduleRegistry)
    {
        const juce::String typeId (row.getTypeId());

        for (const auto& c : switchCases)
        {
            SCOPED_TRACE (typeId + ", " + c.name);

            CppFxModuleProcessor prepared (typeId, nullptr, nullptr, {});
            CppFxModuleProcessor held (typeId, nullptr, nullptr, {});

            for (auto* node : { &prepared, &held })
            {
                node->setNonRealtime (true);
                node->setRateAndBufferSizeDetails (rate, blockSize);
                setAll (*node, 0.3f, c.onWhenHeld);
            }

            prepared.prepareToPlay (rate, blockSize);
            held.holdPreparation (rate, blockSize);
            EXPECT_TRUE (held.isHoldingPreparation());
            EXPECT_EQ (held.getBypassMixer().hasDryDelayLine(), false) << "nothing is prepared while held";

            for (auto* node : { &prepared, &held })
                setAll (*node, 0.7f, c.onWhenPlayed);

            held.prepareToPlay (rate, blockSize);
            EXPECT_FALSE (held.isHoldingPreparation());
            EXPECT_EQ (held.getLatencySamples(), prepared.getLatencySamples());

            const auto expected = play (prepared);
            const auto actual = play (held);
            ASSERT_EQ (expected.size(), actual.size());
            EXPECT_TRUE (expected == actual);
        }
    }
}

TEST (ModuleNodeHeldPreparation, ADroppedHoldPreparesFromThePresent)
{
    // A row prepared switched on again forgets what its nodes held: they start from the
    // values they have, as any node prepared now.
    const juce::String typeId ("qx_cppfx_saturator");
    CppFxModuleProcessor fresh (typeId, nullptr, nullptr, {});
    CppFxModuleProcessor dropped (typeId, nullptr, nullptr, {});

    for (auto* node : { &fresh, &dropped })
    {
        node->setNonRealtime (true);
        node->setRateAndBufferSizeDetails (rate, blockSize);
        setAll (*node, 0.3f, true);
    }

    dropped.holdPreparation (rate, blockSize);

    for (auto* node : { &fresh, &dropped })
        setAll (*node, 0.7f, true);

    dropped.dropHeldPreparation();
    EXPECT_FALSE (dropped.isHoldingPreparation());

    fresh.prepareToPlay (rate, blockSize);
    dropped.prepareToPlay (rate, blockSize);
    EXPECT_TRUE (play (fresh) == play (dropped));
}
