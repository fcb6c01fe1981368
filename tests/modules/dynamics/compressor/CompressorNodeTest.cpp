#include "module-host/CppFxModuleProcessor.h"
#include "module-host/GainReductionParameter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Quorvex::FxRack::CppFxModuleProcessor;

void setPlain (CppFxModuleProcessor& node, const juce::String& id, float plainValue)
{
    auto* p = node.getParameterById (id);
    ASSERT_NE (p, nullptr) << id;
    p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
}

TEST (DynamicsModuleNodes, ReductionReachesTheNodeAndTheLookaheadItsLatency)
{
    // The compressors as their node hosts them: the node reads the reduction channel,
    // reports it through its read-out, and adds the lookahead to its latency.
    struct Case { const char* typeId; const char* threshold; const char* lookahead; double expectedDb; };

    for (const auto& c : { Case { "qx_cppfx_compressor", "compressor/threshold", "compressor/lookahead", -9.0 },
                           Case { "qx_cppfx_multiband4", "multiband4/bandA/thresholdA", "multiband4/lookahead", -9.0 } })
    {
        CppFxModuleProcessor node (c.typeId, nullptr, nullptr, {});
        ASSERT_TRUE (node.hasModule()) << c.typeId;
        setPlain (node, c.threshold, -20.0f);
        setPlain (node, c.lookahead, 5.0f);
        node.prepareToPlay (48000.0, 512);
        EXPECT_EQ (node.getLatencySamples(), 240) << c.typeId;

        auto* readOut = node.getGainReductionParameter();
        ASSERT_NE (readOut, nullptr) << c.typeId;

        // A constant -8 dBFS: 12 dB over a 4:1 threshold (band A for the multiband).
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;

        for (int b = 0; b < 40; ++b)
        {
            block.clear();
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), (float) std::pow (10.0, -8.0 / 20.0), 512);

            node.processBlock (block, midi);
        }

        EXPECT_NEAR (readOut->getValue(), 1.0 - std::pow (10.0, c.expectedDb / 20.0), 2.0e-3) << c.typeId;
        EXPECT_NEAR (block.getSample (0, 511), std::pow (10.0, (-8.0 + c.expectedDb) / 20.0), 2.0e-3) << c.typeId;
    }
}
} // namespace
