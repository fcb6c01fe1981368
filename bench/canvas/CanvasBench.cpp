#include "canvas/core/CanvasState.h"
#include "canvas/core/PluginView.h"
#include "data/BuiltInData.h"
#include "tests/support/ProcessorDefaults.h"
#include "shell/TheDrovaneEditor.h"
#include "shell/TheDrovaneProcessor.h"
#include "support/BenchHome.h"
#include "support/ResidentMemory.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <sys/resource.h>

// The canvas as an editor meets it, with the built-in canvas:
//
//   CanvasEditorOpen     the first editor of the process opening: the built-in canvas is
//                        loaded with its assets into an emptied storage, the builder is made
//                        (every item type registered), the items are built, the editor is
//                        sized; then the editor closes. Goal: under 100 ms.
//   CanvasStateSave      the stored canvas written while the editor is open (the state-chunk
//                        path): assets:cached reuses the compressed asset tree, assets:fresh
//                        compresses it again. Goal: under 5 ms.
//   CanvasStateRestore   a stored canvas read back from its bytes (setStateInformation: checked,
//                        unpacked, assets registered), editor:1 with the items rebuilt. Goal: under 5 ms.
//   ProductEditorOpen    the plug-in's own editor opening and closing on a product instance
//                        (the built-in rack): the asset loader loads the kept canvas with its
//                        assets, the view builds the items, the window handler sizes the
//                        editor (window settings in a temporary home). Goal: under 100 ms.
//                        editor_rss_mb: what the process grows by while its first editor is open
//                        (valid when this benchmark is the process's first to open an editor).
//   CanvasIdleEditor     an open editor on screen left alone for a quarter of a second:
//                        paints_per_second counts every paint of the editor (0: nothing repaints
//                        without a change), cpu_pct the process CPU time over that time.

namespace
{
    using namespace Quorvex::TheOrlith;

    /** A processor with two of the parameters the built-in canvas binds, the first macro and the
        bypass: the canvas's other controls show a warning in their place (ProductEditorOpen
        opens the canvas on the product with all of them). */
    struct CanvasBenchProcessor : Quorvex::ProcessorDefaults
    {
        CanvasBenchProcessor()
        {
            addParameter (new juce::AudioParameterFloat (juce::ParameterID ("MacroParameter_00", 1), "Volume",
                                                         juce::NormalisableRange<float> (-24.0f, 24.0f), 0.0f));
            addParameter (new juce::AudioParameterBool (juce::ParameterID ("bypass", 1), "Bypass", false));
        }

        const juce::String getName() const override { return "Canvas bench"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
    };

    juce::ValueTree builtInCanvas()
    {
        static const auto tree = juce::ValueTree::readFromData (Quorvex::BuiltInData::canvasStateTree,
                                                                (size_t) Quorvex::BuiltInData::canvasStateTreeSize);
        return tree.createCopy();
    }

    CanvasState::LoadOptions firstEditor()
    {
        CanvasState::LoadOptions options;
        options.loadAssets = true;
        options.clearAssetStorage = true;
        return options;
    }

    struct BenchCanvas
    {
        BenchCanvas() { state.setParameterFilter ({}); }

        CanvasBenchProcessor processor;
        CanvasState state { processor };
    };

    double processCpuSeconds()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec
             + ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec) * 1.0e-6;
    }

    /** Counts the paints of the component it covers. */
    struct PaintCounter : juce::Component
    {
        PaintCounter() { setInterceptsMouseClicks (false, false); }
        void paint (juce::Graphics&) override { ++paints; }
        int paints = 0;
    };
}

static void CanvasEditorOpen (benchmark::State& benchState)
{
    BenchCanvas canvas;

    for (auto _ : benchState)
    {
        canvas.state.loadCanvasState (builtInCanvas(), firstEditor());
        auto view = std::make_unique<PluginView> (canvas.state);
        benchmark::DoNotOptimize (view->getWidth());
        view.reset();
        canvas.state.loadCanvasState ({}, {});
    }
}
BENCHMARK (CanvasEditorOpen)->Unit (benchmark::kMillisecond);

static void ProductEditorOpen (benchmark::State& benchState)
{
    // The window settings and presets of the instance go to a home of its own.
    const BenchHome home;
    Quorvex::TheDrovaneProcessor processor;

    // The process's first editor: what the process grows by while it is open (measured
    // once; later runs find the memory already in the process).
    static const auto firstEditorGrowth = [&processor]
    {
        const auto closed = QeltaBench::residentMegabytes();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        return QeltaBench::residentMegabytes() - closed;
    }();

    benchState.counters["editor_rss_mb"] = firstEditorGrowth;

    for (auto _ : benchState)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        benchmark::DoNotOptimize (editor->getWidth());
        editor.reset();
    }
}
BENCHMARK (ProductEditorOpen)->Unit (benchmark::kMillisecond);

static void CanvasStateSave (benchmark::State& benchState)
{
    BenchCanvas canvas;
    canvas.state.loadCanvasState (builtInCanvas(), firstEditor());
    PluginView view (canvas.state);
    const bool fresh = benchState.range (0) != 0;
    size_t bytes = 0;

    for (auto _ : benchState)
    {
        if (fresh)
            canvas.state.exchangeAssetsCounted (! canvas.state.areAssetsCounted());

        juce::MemoryBlock chunk;
        canvas.state.getStateInformation (chunk);
        bytes = chunk.getSize();
        benchmark::DoNotOptimize (chunk.getData());
    }

    benchState.counters["bytes"] = (double) bytes;
}
BENCHMARK (CanvasStateSave)->ArgName ("assets:fresh")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

static void CanvasStateRestore (benchmark::State& benchState)
{
    BenchCanvas canvas;
    canvas.state.loadCanvasState (builtInCanvas(), firstEditor());
    std::unique_ptr<PluginView> view;

    if (benchState.range (0) != 0)
        view = std::make_unique<PluginView> (canvas.state);

    juce::MemoryBlock chunk;
    canvas.state.getStateInformation (chunk);

    for (auto _ : benchState)
    {
        canvas.state.setStateInformation (chunk.getData(), (int) chunk.getSize());

        if (auto* builder = view != nullptr ? view->getBuilder() : nullptr)
            builder->deleteRetiredItems();
    }
}
BENCHMARK (CanvasStateRestore)->ArgName ("editor")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

static void CanvasIdleEditor (benchmark::State& benchState)
{
    BenchCanvas canvas;
    canvas.state.loadCanvasState (builtInCanvas(), firstEditor());
    PluginView view (canvas.state);
    PaintCounter counter;
    view.addAndMakeVisible (counter);
    counter.setBounds (view.getLocalBounds());

    view.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    view.setVisible (true);

    // Let the window appear and draw once.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    int paints = 0;
    double cpu = 0.0, wall = 0.0;

    for (auto _ : benchState)
    {
        counter.paints = 0;
        const auto cpuBefore = processCpuSeconds();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (250);
        wall += (juce::Time::getMillisecondCounterHiRes() - start) * 1.0e-3;
        cpu += processCpuSeconds() - cpuBefore;
        paints += counter.paints;
    }

    benchState.counters["paints_per_second"] = wall > 0.0 ? paints / wall : 0.0;
    benchState.counters["cpu_pct"] = wall > 0.0 ? 100.0 * cpu / wall : 0.0;
    view.removeChildComponent (&counter);
    view.removeFromDesktop();
}
BENCHMARK (CanvasIdleEditor)->Unit (benchmark::kMillisecond)->Iterations (4);
