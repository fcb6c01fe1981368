/*
 * Sends blocks of known constant values through a rack or a single module node and checks what
 * listeners on the plot sources and meters receive. SourceTap is the shared recorder: a test
 * attaches it, prepares or processes, then compares its counters and first samples with what
 * rampedBlock wrote. The last tests look plot sources up in the canvas state by a send's id, and
 * check which send owns the entry as sends are created, restored and destroyed. Taps are stack
 * objects registered by address, so each is removed before it goes out of scope.
 */
#include "rack/Processor.h"
#include "canvas/core/CanvasState.h"
#include "module-host/CppFxModuleProcessor.h"

#include "support/RealtimeGuard.h"
#include "support/TestWrapper.h"

#include <gtest/gtest.h>

#include <array>

using namespace Quorvex::FxRack;
using Quorvex::TheOrlith::TheVelmoraPlotSource;
using QeltaTest::TestWrapper;

/*  What the rack publishes for the meters: its input, output and sidechain plot sources
    and meter hubs, fed on the audio thread; and a module node's output meter. */

namespace
{
    // One recorder serves both listener interfaces: the plot source callback forwards to
    // newAudioBlock, so blocks from a source and from a meter hub are counted and sampled alike.
    // The fields are plain, not atomic; tests read them once the call that feeds them has
    // returned.
    struct SourceTap : TheVelmoraPlotSource::Listener, KT::Meters::Processor::Listener
    {
        void newBlock (TheVelmoraPlotSource&, const juce::AudioBuffer<double>& block) override { newAudioBlock (block); }
        void prepare (TheVelmoraPlotSource&, int size, double rate) override { blockSize = size; sampleRate = rate; }

        // Also runs under the runsRealtimeSafe check, so it only assigns to fixed storage and must
        // not allocate or lock.
        void newAudioBlock (const juce::AudioBuffer<double>& block) override
        {
            ++blocks;
            channels = block.getNumChannels();

            // There are four slots, so further channels show in the count but not in the stored
            // values. Sample 0 is read unconditionally: a block with channels needs at least one
            // sample.
            for (int c = 0; c < juce::jmin (channels, (int) first.size()); ++c)
                first[(size_t) c] = block.getSample (c, 0);
        }

        int blocks = 0, channels = 0, blockSize = 0;
        double sampleRate = 0.0;
        std::array<double, 4> first {};
    };

    // Each channel is constant at half the level of the one before: 0.5 / (1 << c) gives 0.5,
    // 0.25, 0.125 and 0.0625 for channels 0 to 3. The first sample alone thus tells which channel
    // a tap was given.
    juce::AudioBuffer<double> rampedBlock (int channels, int samples)
    {
        juce::AudioBuffer<double> block (channels, samples);

        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.5 / (1 << c), samples);

        return block;
    }
}

TEST (RackMeterFeeds, SourcesAreRegisteredNamedAndPreparedWithTheRack)
{
    TestWrapper wrapper { TestWrapper::stereoBuses() };
    auto& rack = *wrapper.getRack();
    // The reference form of dynamic_cast throws when the type does not match, so the test fails
    // here rather than going on with a null pointer.
    auto& canvas = dynamic_cast<Quorvex::TheOrlith::CanvasState&> (rack.getParameterManager().getCanvasState());

    // Addresses are compared, not contents: the canvas must hold the rack's own source objects.
    // The lookup keys differ from the display names checked below.
    EXPECT_EQ (canvas.findPlotSource ("RackInputSource").get(), &rack.getInputPlotSource());
    EXPECT_EQ (canvas.findPlotSource ("RackOutputSource").get(), &rack.getOutputPlotSource());
    EXPECT_EQ (canvas.findPlotSource ("RackSidechainSource").get(), &rack.getSidechainPlotSource());
    EXPECT_EQ (rack.getInputPlotSource().getName(), "Main In");
    EXPECT_EQ (rack.getOutputPlotSource().getName(), "Main Out");
    EXPECT_EQ (rack.getSidechainPlotSource().getName(), "Sidechain");
    EXPECT_EQ (rack.getOutputPlotSource().numChannels.load(), 2);

    SourceTap tap;
    // Added before prepareToPlay, so the tap sees the prepare callback and records the size and
    // rate the wrapper passes down.
    rack.getOutputPlotSource().addListener (&tap);
    wrapper.prepareToPlay (44100.0, 128);
    EXPECT_EQ (tap.blockSize, 128);
    EXPECT_EQ (tap.sampleRate, 44100.0);
    EXPECT_EQ (rack.getInputMeter().getNumChannels(), 2);
    EXPECT_EQ (rack.getOutputMeter().getNumChannels(), 2);
    rack.getOutputPlotSource().removeListener (&tap);
}

TEST (RackMeterFeeds, MeterHubsCountTheHostsInputAndTheRacksOutputChannels)
{
    struct Case
    {
        juce::AudioChannelSet in, out;
        int inputMeter, outputMeter;
    };

    // A mono input feeding a stereo output: the rack runs two channels, the input meter
    // shows the one the host gives.
    for (const auto& c : { Case { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), 1, 2 },
                           Case { juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), 1, 1 },
                           Case { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), 2, 2 } })
    {
        // The bus layout is given to the constructor, so each case needs a wrapper of its own.
        TestWrapper wrapper { Quorvex::Platform::BusesProperties()
                                  .withInput ("Input", c.in, true)
                                  .withOutput ("Output", c.out, true) };
        wrapper.prepareToPlay (48000.0, 64);
        auto& rack = *wrapper.getRack();
        // In the first case the two meters must differ, 1 in and 2 out. A meter that took the
        // rack's running channel count for its input would show 2 and fail.
        EXPECT_EQ (rack.getInputMeter().getNumChannels(), c.inputMeter) << c.in.getDescription();
        EXPECT_EQ (rack.getOutputMeter().getNumChannels(), c.outputMeter) << c.out.getDescription();
    }
}

TEST (RackMeterFeeds, EveryBlockReachesTheSourcesAndMetersWithoutBlockingOrAllocating)
{
    TestWrapper wrapper { TestWrapper::stereoBuses() };
    auto& rack = *wrapper.getRack();
    // The rack is prepared and run directly, not through the wrapper, so the test picks the
    // channel count of each buffer itself: four first, then two.
    rack.prepareToPlay (48000.0, 64);

    SourceTap in, out, sidechain, inMeter, outMeter;
    rack.getInputPlotSource().addListener (&in);
    rack.getOutputPlotSource().addListener (&out);
    rack.getSidechainPlotSource().addListener (&sidechain);
    rack.getInputMeter().addListener (&inMeter);
    rack.getOutputMeter().addListener (&outMeter);

    // Four channels: the main pair and a sidechain pair.
    auto block = rampedBlock (4, 64);
    juce::MidiBuffer midi;
    EXPECT_TRUE (QeltaTest::runsRealtimeSafe ([&] { rack.processBlock (block, midi); }));

    EXPECT_EQ (in.blocks, 1);
    EXPECT_EQ (in.channels, 2);
    const auto expectFirst = [] (const SourceTap& tap, std::initializer_list<double> values)
    {
        // ASSERT_EQ leaves only this lambda, not the test. It stops the loop from comparing slots
        // that the block never filled.
        ASSERT_EQ (tap.channels, (int) values.size());
        size_t i = 0;

        for (auto v : values)
            EXPECT_NEAR (tap.first[i++], v, 1.0e-6);
    };

    // Channels 0 and 1 reach the input source and meter, 2 and 3 the sidechain source. The taps
    // copied their values during the callback, so later changes to the block in place do not
    // matter.
    expectFirst (in, { 0.5, 0.25 });
    expectFirst (inMeter, { 0.5, 0.25 });
    EXPECT_EQ (sidechain.channels, 2);
    expectFirst (sidechain, { 0.125, 0.0625 });
    // For the output, only counts are checked, not levels.
    EXPECT_EQ (out.blocks, 1);
    EXPECT_EQ (outMeter.blocks, 1);
    EXPECT_EQ (out.channels, 2);

    // A two-channel block: no sidechain block.
    auto stereo = rampedBlock (2, 64);
    rack.processBlock (stereo, midi);
    EXPECT_EQ (in.blocks, 2);
    EXPECT_EQ (sidechain.blocks, 1);

    // Every tap is taken off all three sources, two of which it was never added to, so the loop
    // relies on such a removal doing nothing.
    for (auto* source : { &rack.getInputPlotSource(), &rack.getOutputPlotSource(), &rack.getSidechainPlotSource() })
    {
        source->removeListener (&in);
        source->removeListener (&out);
        source->removeListener (&sidechain);
    }

    rack.getInputMeter().removeListener (&inMeter);
    rack.getOutputMeter().removeListener (&outMeter);
}

TEST (RackMeterFeeds, AModuleNodeMetersItsOutputAtTheEndOfEveryBlock)
{
    TestWrapper wrapper { TestWrapper::stereoBuses() };
    auto& rack = *wrapper.getRack();
    CppFxModuleProcessor node { "qx_cppfx_gain", &rack, nullptr, {} };
    // The node stands alone, outside any row, so the test itself must set the channel layout and
    // then prepare it before processing.
    node.setPlayConfigDetails (2, 2, 48000.0, 64);
    node.prepareToPlay (48000.0, 64);
    EXPECT_EQ (node.getOutputMeter().getNumChannels(), 2);

    SourceTap tap;
    node.getOutputMeter().addListener (&tap);
    auto block = rampedBlock (2, 64);
    juce::MidiBuffer midi;
    EXPECT_TRUE (QeltaTest::runsRealtimeSafe ([&] { node.processBlock (block, midi); }));
    EXPECT_EQ (tap.blocks, 1);
    EXPECT_EQ (tap.channels, 2);
    node.getOutputMeter().removeListener (&tap);
}

TEST (RackMeterFeeds, ASendPublishesItsPlotSourceUnderItsIdWhileItLives)
{
    TestWrapper wrapper { TestWrapper::stereoBuses() };
    auto& rack = *wrapper.getRack();
    auto& canvas = dynamic_cast<Quorvex::TheOrlith::CanvasState&> (rack.getParameterManager().getCanvasState());
    // Declared outside the inner scope because the lookup is repeated after the node, and the send
    // that owns the id, are gone.
    juce::String key;

    {
        CppFxModuleProcessor node { "qx_cppfx_send", &rack, nullptr, {} };
        auto* send = node.getSend();
        ASSERT_NE (send, nullptr);
        key = send->getUuid().toString();

        // Declared after the node, so this pointer goes out of scope before the node is destroyed.
        auto source = canvas.findPlotSource (key);
        ASSERT_NE (source, nullptr);
        EXPECT_NE (dynamic_cast<SendPlotSource*> (source.get()), nullptr);
        EXPECT_EQ (send->getAttachedPlotSource(), source.get());

        // The send's blocks reach the source's listeners.
        SourceTap tap;
        source->addListener (&tap);
        node.setPlayConfigDetails (2, 2, 48000.0, 64);
        node.prepareToPlay (48000.0, 64);
        auto block = rampedBlock (4, 64);
        juce::MidiBuffer midi;
        node.processBlock (block, midi);
        EXPECT_GE (tap.blocks, 1);
        source->removeListener (&tap);
    }

    EXPECT_EQ (canvas.findPlotSource (key), nullptr) << "the node takes its source with it";
}

TEST (RackMeterFeeds, ASendWhoseIdIsTakenFeedsNoSourceAndANewSourceCarriesTheNodesChannels)
{
    TestWrapper wrapper { TestWrapper::stereoBuses() };
    auto& rack = *wrapper.getRack();
    auto& canvas = dynamic_cast<Quorvex::TheOrlith::CanvasState&> (rack.getParameterManager().getCanvasState());

    CppFxModuleProcessor first { "qx_cppfx_send", &rack, nullptr, {} };
    const auto key = first.getSend()->getUuid().toString();
    const auto firstSource = canvas.findPlotSource (key);
    ASSERT_NE (firstSource, nullptr);
    EXPECT_EQ (first.getOutputMeter().getNumChannels(), 2) << "stereo before the first preparation";
    EXPECT_EQ (dynamic_cast<TheVelmoraPlotSource&> (*firstSource).numChannels.load(), 2);

    // The saved state carries the send's id, which is how the second send below comes to claim the
    // same key.
    juce::MemoryBlock firstState;
    first.getSend()->getStateInformation (firstState);

    {
        // A second send restored with the first one's id finds the key taken: the first
        // keeps its source, the second feeds none, and going it takes nothing along.
        CppFxModuleProcessor second { "qx_cppfx_send", &rack, nullptr, {} };
        second.getSend()->setStateInformation (firstState.getData(), (int) firstState.getSize());
        // Without a real clash of ids the checks that follow would prove nothing, hence the
        // ASSERT.
        ASSERT_EQ (second.getSend()->getUuid().toString(), key);
        EXPECT_EQ (second.getSend()->getAttachedPlotSource(), nullptr);
        EXPECT_EQ (first.getSend()->getAttachedPlotSource(), firstSource.get());
        EXPECT_EQ (canvas.findPlotSource (key), firstSource);
    }

    // The second send is destroyed by now. Had it withdrawn by key alone, the first send's entry
    // would be gone.
    EXPECT_EQ (canvas.findPlotSource (key), firstSource) << "the second send withdrew no one else's source";
    EXPECT_EQ (first.getSend()->getAttachedPlotSource(), firstSource.get());

    // A mono node that takes a new id registers a source of its own channel count.
    CppFxModuleProcessor mono { "qx_cppfx_send", &rack, nullptr, {} };
    // As seen with the first send, a source registered at construction has two channels. The
    // layout is set to mono before the id changes, so the new source must report 1, not 2.
    mono.setPlayConfigDetails (1, 1, 48000.0, 64);
    mono.prepareToPlay (48000.0, 64);
    ASSERT_EQ (mono.getOutputMeter().getNumChannels(), 1);

    juce::ValueTree renamed ("extdsp_Send");
    renamed.setProperty ("uuid", juce::Uuid().toString(), nullptr);
    juce::MemoryBlock renamedState;
    {
        // The stream settles the block's final size when it is destroyed, so it is closed by the
        // braces before renamedState is read.
        juce::MemoryOutputStream stream (renamedState, false);
        renamed.writeToStream (stream);
    }

    mono.getSend()->setStateInformation (renamedState.getData(), (int) renamedState.getSize());
    const auto monoSource = canvas.findPlotSource (mono.getSend()->getUuid().toString());
    ASSERT_NE (monoSource, nullptr);
    EXPECT_EQ (mono.getSend()->getAttachedPlotSource(), monoSource.get());
    EXPECT_EQ (dynamic_cast<TheVelmoraPlotSource&> (*monoSource).numChannels.load(), 1);
}
