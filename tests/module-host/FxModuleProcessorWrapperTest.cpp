/*
 * Runs constant blocks through a wrapper that holds one gain module and reads single samples back,
 * to pin down which channels of the caller's buffer are processed and which are left alone. The
 * helper returns a wrapper that is already prepared and past its gain ramp, so the tests can
 * compare with the steady gain at once. Two tests destroy the rack's wrapper or the owning module
 * first and keep using the holder, which must then fall back to fixed answers.
 */
#include "module-host/FxModuleProcessorWrapper.h"

#include "module-host/CppFxModuleProcessor.h"
#include "module-host/TestModules.h"
#include "rack/Processor.h"
#include "support/TestWrapper.h"

#include <gtest/gtest.h>

namespace
{
using Quorvex::FxRack::FxModuleProcessorWrapper;
using Quorvex::FxRack::CppFxModuleProcessor;
using Quorvex::FxRack::FxModuleProcessor;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

/** A holder of the gain module at -6 dB. */
std::unique_ptr<FxModuleProcessorWrapper> makeGainHolder (Quorvex::FxRack::Processor* rack, std::function<bool()> isMono,
                                                          FxModuleProcessor* owner = nullptr)
{
    auto holder = std::make_unique<FxModuleProcessorWrapper> ("qx_cppfx_gain", rack, owner, std::move (isMono));
    auto* gain = holder->getParameter ("gain/gain");
    EXPECT_NE (gain, nullptr);

    // EXPECT_NE carries on after a failure, and ASSERT_NE does not compile in a function that
    // returns a value, so null needs its own guard.
    if (gain != nullptr)
        gain->setValueNotifyingHost (gain->convertTo0to1 (-6.0f));

    holder->prepareToPlay (sampleRate, blockSize);

    // The module ramps to its gain over 10 ms.
    juce::MidiBuffer midi;
    // Four blocks are 1024 samples, about 21 ms at 48 kHz, well past the ramp's 480 samples; a
    // single block of 256 would end inside it.
    for (int b = 0; b < 4; ++b)
    {
        juce::AudioBuffer<double> block (2, blockSize);
        holder->processBlock (block, midi);
    }

    return holder;
}

juce::AudioBuffer<double> constantBlock (int numChannels, int numSamples, double value = 1.0)
{
    juce::AudioBuffer<double> block (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            block.setSample (ch, i, value);

    return block;
}

// About 0.5012. Blocks filled with 1.0 come out holding the gain itself, so samples compare with
// this directly.
const double minus6dB = std::pow (10.0, -6.0 / 20.0);

TEST (FxModuleProcessorWrapper, TheNodeAlwaysSeesAStereoBlock)
{
    juce::MidiBuffer midi;

    // One channel: processed in place, the second channel is the holder's own.
    auto stereo = makeGainHolder (nullptr, [] { return false; });
    auto mono = constantBlock (1, blockSize);
    stereo->processBlock (mono, midi);
    EXPECT_NEAR (mono.getSample (0, blockSize - 1), minus6dB, 1.0e-9);

    // Two channels in mono: the second channel of the block is left alone.
    auto monoHolder = makeGainHolder (nullptr, [] { return true; });
    auto block = constantBlock (2, blockSize);
    monoHolder->processBlock (block, midi);
    EXPECT_NEAR (block.getSample (0, 5), minus6dB, 1.0e-9);
    EXPECT_EQ (block.getSample (1, 5), 1.0);

    // The same holder not mono: both channels.
    auto both = constantBlock (2, blockSize);
    stereo->processBlock (both, midi);
    EXPECT_NEAR (both.getSample (1, 5), minus6dB, 1.0e-9);

    // Longer than prepared: the node gets the block itself, all of its channels.
    auto longBlock = constantBlock (2, blockSize * 2);
    // Sample 259 lies past the 256 prepared, so processing that stopped at the prepared length
    // would leave it at 1.0.
    stereo->processBlock (longBlock, midi);
    EXPECT_NEAR (longBlock.getSample (1, blockSize + 3), minus6dB, 1.0e-9);

    // No channels: untouched.
    juce::AudioBuffer<double> empty (0, blockSize);
    // There is no sample to compare, so this only requires that the call returns.
    monoHolder->processBlock (empty, midi);
}

TEST (FxModuleProcessorWrapper, WithoutAMonoFunctionTheRackDecidesAndNoRackMeansMono)
{
    juce::MidiBuffer midi;
    auto wrapper = std::make_unique<QeltaTest::TestWrapper> (QeltaTest::TestWrapper::stereoBuses());
    auto holder = makeGainHolder (wrapper->getRack(), nullptr);

    auto block = constantBlock (2, blockSize);
    holder->processBlock (block, midi);
    EXPECT_NEAR (block.getSample (1, 0), minus6dB, 1.0e-9);

    // The holder outlives the wrapper its rack came from, and the same stereo block now gets the
    // mono treatment.
    wrapper.reset();
    // Processing is in place, so the block is refilled: channel 1 would otherwise start near
    // 0.5012 and fail the exact check against 1.0.
    block = constantBlock (2, blockSize);
    holder->processBlock (block, midi);
    EXPECT_NEAR (block.getSample (0, 0), minus6dB, 1.0e-9);
    EXPECT_EQ (block.getSample (1, 0), 1.0);
}

TEST (FxModuleProcessorWrapper, OnlyRegistryTypeIdsWithThePrefixMakeANode)
{
    juce::MidiBuffer midi;

    for (const auto* typeId : { "qx_rnbofx_gain", "gain", "qx_cppfx_nothing", "" })
    {
        SCOPED_TRACE (typeId);
        FxModuleProcessorWrapper holder (typeId, nullptr, nullptr, nullptr);
        EXPECT_EQ (holder.getNode(), nullptr);
        EXPECT_EQ (holder.getEnabledParameter(), nullptr);

        // Preparing and processing must both work without a node, and the block must pass through
        // with its exact values.
        holder.prepareToPlay (sampleRate, blockSize);
        auto block = constantBlock (2, blockSize, 0.5);
        holder.processBlock (block, midi);
        EXPECT_EQ (block.getSample (0, 1), 0.5);
        EXPECT_EQ (block.getSample (1, 1), 0.5);
    }
}

TEST (FxModuleProcessorWrapper, AHeldNodeFollowsItsOwnersBypassAndSkipState)
{
    using namespace QeltaTest::Modules;

    auto owner = std::make_unique<CppFxModuleProcessor> (LevelModule::typeIdText, nullptr, nullptr,
                                                         FxModuleProcessor::ModuleHostCallbacks {}, TestModuleFactory::get());
    owner->prepareToPlay (sampleRate, blockSize);

    auto holder = makeGainHolder (nullptr, [] { return false; }, owner.get());
    const auto& callbacks = holder->getNode()->getHostCallbacks();
    // ASSERT, because both callbacks are called below and must be set by then.
    ASSERT_TRUE (callbacks.isBypassed && callbacks.canSkipProcessing);
    EXPECT_FALSE (callbacks.latencyChanged || callbacks.tailLengthChanged || callbacks.getCanvasState);

    EXPECT_FALSE (callbacks.isBypassed());
    EXPECT_FALSE (callbacks.canSkipProcessing());

    // At exactly 0.5 the owner is bypassed; once it has faded out it may be skipped,
    // and so may the node it holds.
    owner->getEnabledParameter()->setValueNotifyingHost (0.5f);
    EXPECT_TRUE (callbacks.isBypassed());
    EXPECT_TRUE (holder->getNode()->countsAsBypassed());

    juce::MidiBuffer midi;
    // Twelve blocks are 3072 samples, 64 ms at 48 kHz; the owner's fade has to finish within them.
    for (int b = 0; b < 12; ++b)
    {
        juce::AudioBuffer<double> block (2, blockSize);
        owner->processBlock (block, midi);
    }

    EXPECT_TRUE (callbacks.canSkipProcessing());
    EXPECT_TRUE (holder->getNode()->isIdle());

    // Both callbacks returned true just before this, so a remembered answer would fail here: they
    // have to notice that the owner is gone.
    owner.reset();
    EXPECT_FALSE (callbacks.isBypassed());
    EXPECT_FALSE (callbacks.canSkipProcessing());
}

} // namespace
