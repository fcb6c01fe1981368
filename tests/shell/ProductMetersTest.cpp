#include "shell/TheDrovaneProcessor.h"

#include "canvas/core/CanvasBuilder.h"
#include "canvas/core/CanvasState.h"
#include "canvas/metering/MeterComponents.h"
#include "canvas/metering/OscilloscopeComponent.h"
#include "macros/GainReductionPlotSource.h"
#include "macros/ParameterManager.h"
#include "rack/Processor.h"

#include "support/MessageLoop.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Quorvex;
using TheOrlith::CanvasState;

/*  The product on its built-in rack with a canvas whose meters listen to every source the
    rack publishes (its input, output and sidechain, and every gain-reduction source): the
    audio thread feeds them all, and an oscilloscope on its output and input, without
    allocating or blocking, and they show the signal. */

namespace
{
    juce::ValueTree meterNode (const juce::String& type, const juce::String& source, int x)
    {
        return juce::ValueTree (type, { { "Input", source }, { "pos-x", x }, { "pos-y", 0 }, { "pos-width", 20 },
                                        { "pos-height", 200 }, { "version-added", 7000 } });
    }
}

TEST (ProductMeters, EveryMeterOfACanvasIsFedOnTheAudioThreadWithoutAllocatingOrBlocking)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    TheDrovaneProcessor processor;
    auto& rack = *processor.getRack();
    auto& canvas = dynamic_cast<CanvasState&> (rack.getParameterManager().getCanvasState());

    juce::StringArray gainReductionKeys;
    canvas.forEachPlotSource ([&] (const juce::String& key, TheOrlith::TheVelmoraPlotSource& source)
    {
        if (dynamic_cast<FxRack::GainReductionPlotSource*> (&source) != nullptr)
            gainReductionKeys.add (key);
    });

    auto tree = canvas.createDefaultGuiTree();
    auto view = tree.getChildWithName ("View");
    view.setProperty ("display", "contents", nullptr);
    int x = 0;

    for (auto source : { "RackInputSource", "RackOutputSource", "RackSidechainSource" })
    {
        juce::ValueTree group ("ItemGroup", { { "pos-x", x }, { "pos-y", 0 }, { "pos-width", 60 }, { "pos-height", 260 } });
        group.appendChild (meterNode ("Meter", source, 0), nullptr);
        group.appendChild (juce::ValueTree ("MeterValueBoxDisplay", { { "pos-x", 0 }, { "pos-y", 210 }, { "pos-width", 60 }, { "pos-height", 40 } }), nullptr);
        view.appendChild (group, nullptr);
        x += 70;
    }

    for (auto& key : gainReductionKeys)
        view.appendChild (meterNode ("GainReductionMeter", key, x += 25), nullptr);

    juce::ValueTree scopeNode ("Oscilloscope", { { "Input", "RackOutputSource" }, { "Input2", "RackInputSource" }, { "pos-x", x + 30 },
                                                 { "pos-y", 0 }, { "pos-width", 400 }, { "pos-height", 200 } });
    view.appendChild (scopeNode, nullptr);
    canvas.getGuiTree() = tree;

    juce::Component parent;
    parent.setSize (1200, 400);
    auto builder = TheOrlith::createCanvasBuilder (canvas);
    builder->setParentComponent (&parent);
    builder->updateComponents();

    // Offline: parallel rows run on the calling thread, so what is checked does not hang
    // on how the machine schedules the graph's workers.
    processor.setNonRealtime (true);
    processor.prepareToPlay (sampleRate, blockSize);
    QeltaTest::pumpMessages (10);

    juce::Array<TheOrlith::MeterComponentBase*> meters;

    for (auto node : view)
    {
        for (auto candidate : { node, node.getChild (0) })
            if (auto* meter = dynamic_cast<TheOrlith::MeterComponentBase*> (builder->findGuiItem (candidate)))
                meters.addIfNotAlreadyThere (meter);
    }

    ASSERT_EQ (meters.size(), 3 + gainReductionKeys.size());

    for (auto* meter : meters)
        EXPECT_EQ (meter->getWarningOverlay(), nullptr) << meter->getItemTypeName();

    // A loud tone in on the main pair, every block with the guard armed, on a thread of its own.
    const auto channels = 2;
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;

    // The first block is silence: a buffer's samples are undefined until written, and the
    // rack would ring with whatever the heap held there.
    buffer.clear();
    auto clean = ::testing::AssertionFailure();

    std::thread audio ([&]
    {
        // The wrapper sizes its own conversion buffers on the first block of a thread;
        // what is checked here is every block after that.
        processor.processBlock (buffer, midi);

        // The modules' gain-reduction parameters tell their listeners from the audio
        // thread (JUCE's listener lock); that is the parameters' business, not the meters'.
        const auto options = QeltaTest::toleratingParameterNotifications();

        clean = QeltaTest::runsRealtimeSafe ([&]
        {
            for (int b = 1; b < 40; ++b)
            {
                for (int c = 0; c < channels; ++c)
                    for (int s = 0; s < blockSize; ++s)
                        buffer.setSample (c, s, 0.5f * std::sin (juce::MathConstants<float>::twoPi * 220.0f * (float) (b * blockSize + s) / (float) sampleRate));

                processor.processBlock (buffer, midi);
                midi.clear();
            }
        }, options);
    });

    audio.join();
    EXPECT_TRUE (clean);

    // The oscilloscope got both inputs of every block, assembled into one push each.
    auto* scope = dynamic_cast<TheOrlith::OscilloscopeComponent*> (builder->findGuiItem (scopeNode));
    ASSERT_NE (scope, nullptr);
    EXPECT_EQ (scope->getProcessor().channelInfo.numTraces.load(), 4);
    EXPECT_EQ (scope->getProcessor().channelInfo.fifo->getNumReady(), 40 * blockSize);

    // The level meters show the tone, and the read-outs follow them.
    for (int i = 0; i < 2; ++i)
    {
        meters[i]->getDisplay().updateDisplayedLevels();
        EXPECT_GT (meters[i]->getDisplay().getDisplayedDb (0), -40.0f) << "meter " << i;
    }
}
