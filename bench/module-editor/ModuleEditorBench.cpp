#include "module-editor/CppFxModuleEditor.h"
#include "module-host/CppFxModuleProcessor.h"

#include <benchmark/benchmark.h>

// A module node's own editor:
//
//   ModuleEditorOpen   the editor of a module opening at 600 x 300 (widgets, looks, value
//                      labels, lock buttons, switchers, layout) and closing again, for the
//                      module with the most widgets (the four-band compressor) and a small
//                      one (gain). Goal: under 50 ms for the heaviest.
//   ModuleEditorPaint  one full paint of the open editor into an image (every widget drawn
//                      through its look and the captions over them).

namespace
{
    using namespace Quorvex::FxRack;

    const char* typeIdOf (int index)
    {
        return index == 0 ? "qx_cppfx_multiband4" : "qx_cppfx_gain";
    }

    void ModuleEditorOpen (benchmark::State& state)
    {
        installModuleEditorFactory();
        CppFxModuleProcessor node (typeIdOf ((int) state.range (0)), nullptr, nullptr, {});

        for (auto _ : state)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (node.createEditorIfNeeded());
            editor->setSize (600, 300);
            benchmark::DoNotOptimize (editor.get());
            editor.reset();
        }

        state.SetLabel (typeIdOf ((int) state.range (0)));
    }

    void ModuleEditorPaint (benchmark::State& state)
    {
        installModuleEditorFactory();
        CppFxModuleProcessor node (typeIdOf ((int) state.range (0)), nullptr, nullptr, {});
        std::unique_ptr<juce::AudioProcessorEditor> editor (node.createEditorIfNeeded());
        editor->setSize (600, 300);
        juce::Image image (juce::Image::ARGB, 600, 300, true);

        for (auto _ : state)
        {
            juce::Graphics g (image);
            editor->paintEntireComponent (g, true);
            benchmark::ClobberMemory();
        }

        state.SetLabel (typeIdOf ((int) state.range (0)));
    }
}

BENCHMARK (ModuleEditorOpen)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (ModuleEditorPaint)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
