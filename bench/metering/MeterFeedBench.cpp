#include "canvas/core/CanvasBuilder.h"
#include "canvas/core/CanvasState.h"
#include "canvas/metering/MeterComponents.h"
#include "macros/ParameterManager.h"
#include "metering/MeterDisplay.h"
#include "metering/oscilloscope/OscilloscopeDisplay.h"
#include "rack/Processor.h"
#include "shell/TheDrovaneProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

// What the meters cost:
//
//   ProductRenderWithMeters   the plug-in's double-precision render of the built-in rack, one
//                             256-sample block per iteration, meters:0 with no item listening,
//                             meters:1 with a canvas whose meters (and their read-outs) listen
//                             to the rack's input, output and sidechain sources and to every
//                             gain-reduction source, and an oscilloscope on the output and
//                             the input. The difference is the audio thread's share of
//                             feeding them. Goal: under 2 % of the render.
//   MeterPaint                one frame of a stereo level meter (40 x 200, three colours and
//                             its scale) and of a read-out painted into an image, as the
//                             message thread draws them at 30 frames a second.
//   OscilloscopeFrame         one frame of a stereo oscilloscope of 400 x 200 at 60 frames a
//                             second: the render step that draws 1/60 s of a tone into the
//                             engine's image, and the display's paint.

namespace
{
    using namespace Quorvex;

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    juce::ValueTree meterNode (const juce::String& type, const juce::String& source, int x)
    {
        return juce::ValueTree (type, { { "Input", source }, { "pos-x", x }, { "pos-y", 0 }, { "pos-width", 20 },
                                        { "pos-height", 200 }, { "version-added", 7000 } });
    }

    /** A canvas of meters on every source the rack publishes. */
    struct MeterCanvas
    {
        explicit MeterCanvas (TheOrlith::CanvasState& canvas)
        {
            juce::StringArray keys { "RackInputSource", "RackOutputSource", "RackSidechainSource" };
            juce::StringArray reductionKeys;

            canvas.forEachPlotSource ([&] (const juce::String& key, TheOrlith::TheVelmoraPlotSource& source)
            {
                if (dynamic_cast<FxRack::SendPlotSource*> (&source) == nullptr && ! keys.contains (key))
                    reductionKeys.add (key);
            });

            auto tree = canvas.createDefaultGuiTree();
            auto view = tree.getChildWithName ("View");
            view.setProperty ("display", "contents", nullptr);
            int x = 0;

            for (auto& key : keys)
            {
                juce::ValueTree group ("ItemGroup", { { "pos-x", x }, { "pos-y", 0 }, { "pos-width", 60 }, { "pos-height", 260 } });
                group.appendChild (meterNode ("Meter", key, 0), nullptr);
                group.appendChild (juce::ValueTree ("MeterValueBoxDisplay", { { "pos-x", 0 }, { "pos-y", 210 }, { "pos-width", 60 }, { "pos-height", 40 } }), nullptr);
                view.appendChild (group, nullptr);
                x += 70;
            }

            for (auto& key : reductionKeys)
                view.appendChild (meterNode ("GainReductionMeter", key, x += 25), nullptr);

            view.appendChild (juce::ValueTree ("Oscilloscope", { { "Input", "RackOutputSource" }, { "Input2", "RackInputSource" },
                                                                 { "pos-x", x + 30 }, { "pos-y", 0 }, { "pos-width", 400 },
                                                                 { "pos-height", 200 } }), nullptr);
            canvas.getGuiTree() = tree;
            parent.setSize (1600, 400);
            builder = TheOrlith::createCanvasBuilder (canvas);
            builder->setParentComponent (&parent);
            builder->updateComponents();
        }

        juce::Component parent;
        std::unique_ptr<TheOrlith::CanvasBuilder> builder;
    };

    void ProductRenderWithMeters (benchmark::State& state)
    {
        TheDrovaneProcessor processor;
        auto& rack = *processor.getRack();
        std::unique_ptr<MeterCanvas> meters;

        if (state.range (0) != 0)
            meters = std::make_unique<MeterCanvas> (dynamic_cast<TheOrlith::CanvasState&> (rack.getParameterManager().getCanvasState()));

        processor.prepareToPlay (sampleRate, blockSize);

        const auto channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        juce::AudioBuffer<double> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        juce::int64 frame = 0;

        for (auto _ : state)
        {
            state.PauseTiming();

            for (int c = 0; c < juce::jmin (2, channels); ++c)
                for (int s = 0; s < blockSize; ++s)
                    buffer.setSample (c, s, 0.25 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * (double) (frame + s) / sampleRate));

            frame += blockSize;
            state.ResumeTiming();

            rack.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        state.SetItemsProcessed (state.iterations() * blockSize);
    }

    BENCHMARK (ProductRenderWithMeters)->ArgName ("meters")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

    void MeterPaint (benchmark::State& state)
    {
        KT::Meters::Processor hub;
        hub.setNumChannels (2);
        KT::Meters::Display meter (hub, KT::Meters::Display::Vertical, KT::Meters::Display::Magnitude);
        KT::Meters::ValueBoxDisplay readOut (KT::Meters::ValueBoxDisplay::Current, hub, KT::Meters::Display::Magnitude);
        meter.setSize (40, 200);
        readOut.setSize (60, 24);

        juce::AudioBuffer<double> block (2, blockSize);
        juce::Image image (juce::Image::ARGB, 100, 200, true);
        double level = 1.0;

        for (auto _ : state)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (block.getWritePointer (c), level, blockSize);

            level = level > 0.01 ? level * 0.9 : 1.0;
            hub.tryCallListeners (block);
            meter.updateDisplayedLevels();
            readOut.updateDisplayedLevels();

            juce::Graphics g (image);
            meter.paintEntireComponent (g, false);
            readOut.paintEntireComponent (g, false);
        }
    }

    BENCHMARK (MeterPaint)->Unit (benchmark::kMicrosecond);

    void OscilloscopeFrame (benchmark::State& state)
    {
        KT::Oscilloscope::Processor processor;
        KT::Oscilloscope::Display display (processor);
        display.setSize (400, 200);
        processor.prepareToPlay (sampleRate, blockSize);

        constexpr int perFrame = 800;   // 1/60 s at 48 kHz
        juce::AudioBuffer<float> block (2, perFrame);
        juce::Image image (juce::Image::ARGB, 400, 200, true);
        KT::Oscilloscope::RenderTiming timing;
        double now = 1000.0;
        juce::int64 frame = 0;

        for (int i = 0; i < 4; ++i)
            processor.channelInfo.pushSamples (block.getArrayOfReadPointers(), 2, perFrame, nullptr);

        processor.channelInfo.renderTraces (timing, now);

        for (auto _ : state)
        {
            state.PauseTiming();

            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < perFrame; ++s)
                    block.setSample (c, s, 0.5f * std::sin (juce::MathConstants<float>::twoPi * 220.0f * (float) (frame + s) / (float) sampleRate));

            frame += perFrame;
            processor.channelInfo.pushSamples (block.getArrayOfReadPointers(), 2, perFrame, nullptr);
            state.ResumeTiming();

            processor.channelInfo.renderTraces (timing, now += 1000.0 / 60.0);
            juce::Graphics g (image);
            display.paintEntireComponent (g, false);
        }
    }

    BENCHMARK (OscilloscopeFrame)->Unit (benchmark::kMicrosecond);
}
