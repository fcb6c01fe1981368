#include "shell/TheDrovaneProcessor.h"
#include "rack/Processor.h"
#include "macros/MacroParameter.h"
#include "canvas/presets/PresetBrowser.h"
#include "presets/Presets.h"
#include "presets/PresetTree.h"
#include "presets/PresetFile.h"
#include "tests/support/ProcessorDefaults.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <memory>

// Preset files as a user meets them, with the built-in rack: loading a preset of the whole
// rack (the rack's own presets hold the rack state, the plug-in's presets the plug-in
// state), saving one, and listing a preset folder of 1,000 presets.
//
// Goals: a preset of the full built-in rack loads in under 50 ms; a folder of 1,000
// presets lists in under 100 ms.

namespace
{
    /** A folder below the system's temporary folder, with the home folder pointed into it
        so that nothing lands in the user's own preset folders. */
    struct Sandbox
    {
        Sandbox()
        {
            folder.createDirectory();

            if (const char* home = std::getenv ("HOME"))
                previousHome = home;

            setenv ("HOME", folder.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
        }

        ~Sandbox()
        {
            setenv ("HOME", previousHome.toRawUTF8(), 1);
            folder.deleteRecursively();
        }

        juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qelta-bench", {}, false) };
        juce::String previousHome;
    };

    /** Saves the manager's current state into the folder and loads it again and again. */
    void loadAgainAndAgain (benchmark::State& state, NubPresetMenu::Presets& presets, const juce::File& file)
    {
        presets.reloadAfterSave = false;
        bool saved = false;
        presets.saveCurrentStateAsPreset (file, [&saved] (bool ok, juce::File) { saved = ok; });

        if (! saved)
        {
            state.SkipWithError ("the preset could not be saved");
            return;
        }

        bool loaded = true;

        for (auto _ : state)
            presets.processLoadCurrentStateFromPreset (file, true, [&loaded] (bool ok, juce::File) { loaded = loaded && ok; });

        if (! loaded)
            state.SkipWithError ("the preset did not load");

        state.counters["file_bytes"] = (double) file.getSize();
    }

    void PresetLoadFullRack (benchmark::State& state)
    {
        Sandbox sandbox;
        Quorvex::TheDrovaneProcessor processor;
        auto& presets = processor.getRack()->getPresets();
        loadAgainAndAgain (state, presets, presets.getPresetFolder().getChildFile ("Full Rack" + presets.getFileExtension()));
    }

    /** The presets the plug-in's GUI loads: the plug-in state, whose macros drive the whole
        rack. Two presets that differ in every macro are loaded in turn, so that every load
        moves the macros and what they drive (styles, rows switched on and off, knobs). */
    void PresetLoadFullPluginState (benchmark::State& state)
    {
        Sandbox sandbox;
        Quorvex::TheDrovaneProcessor processor;
        processor.prepareToPlay (48000.0, 128);
        auto* presets = processor.getCreatorPresets();

        if (presets == nullptr)
        {
            state.SkipWithError ("the product has no creator presets");
            return;
        }

        presets->reloadAfterSave = false;
        const auto folder = presets->getPresetFolder();
        const auto first = folder.getChildFile ("Defaults" + presets->getFileExtension());
        const auto second = folder.getChildFile ("Everything Moved" + presets->getFileExtension());

        bool saved = true;
        const auto save = [&] (const juce::File& file) { presets->saveCurrentStateAsPreset (file, [&saved] (bool ok, juce::File) { saved = saved && ok; }); };
        save (first);

        for (auto* macro : processor.getRack()->getParameterManager().macros)
            if (macro != nullptr && macro->getParameterIndex() >= 0)
                macro->setValueNotifyingHost (macro->getValue() < 0.5f ? 0.9f : 0.1f);

        save (second);
        auto* style = processor.getRack()->getParameterManager().macros[1];
        const auto movedStyle = style->getValue();

        if (! saved)
        {
            state.SkipWithError ("the presets could not be saved");
            return;
        }

        bool loaded = true, toSecond = true;

        for (auto _ : state)
        {
            presets->processLoadCurrentStateFromPreset (toSecond ? second : first, true,
                                                        [&loaded] (bool ok, juce::File) { loaded = loaded && ok; });
            toSecond = ! toSecond;
        }

        presets->processLoadCurrentStateFromPreset (first, true, nullptr);
        const auto defaultStyle = style->getValue();
        presets->processLoadCurrentStateFromPreset (second, true, nullptr);

        if (! loaded || style->getValue() != movedStyle || defaultStyle == movedStyle)
            state.SkipWithError ("a preset did not load");

        state.counters["file_bytes"] = (double) second.getSize();
        processor.releaseResources();
    }

    /** The file's part of a load: reading and checking the rack preset, nothing applied. */
    void PresetReadFullRackFile (benchmark::State& state)
    {
        Sandbox sandbox;
        Quorvex::TheDrovaneProcessor processor;
        auto& presets = processor.getRack()->getPresets();
        presets.reloadAfterSave = false;
        const auto file = presets.getPresetFolder().getChildFile ("Full Rack" + presets.getFileExtension());
        presets.saveCurrentStateAsPreset (file, nullptr);

        for (auto _ : state)
        {
            NubPresetMenu::PresetFileContent content;

            if (NubPresetMenu::readPresetFile (file, content).failed())
                state.SkipWithError ("the preset could not be read");

            benchmark::DoNotOptimize (content.state.getNumChildren());
        }

        state.counters["file_bytes"] = (double) file.getSize();
    }

    void PresetSaveFullRack (benchmark::State& state)
    {
        Sandbox sandbox;
        Quorvex::TheDrovaneProcessor processor;
        auto& presets = processor.getRack()->getPresets();
        presets.reloadAfterSave = false;
        const auto file = presets.getPresetFolder().getChildFile ("Full Rack" + presets.getFileExtension());
        bool saved = true;

        for (auto _ : state)
            presets.saveCurrentStateAsPreset (file, [&saved] (bool ok, juce::File) { saved = saved && ok; });

        if (! saved)
            state.SkipWithError ("the preset could not be saved");

        state.counters["file_bytes"] = (double) file.getSize();
    }

    /** A processor with nothing to it: the listing does not touch it. */
    struct BareProcessor : Quorvex::ProcessorDefaults
    {
        BareProcessor() : Quorvex::ProcessorDefaults (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)) {}

        const juce::String getName() const override { return "Bare"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
    };

    /** 1,000 presets: 100 at the top, 900 in nine folders, one of them nested. */
    struct ThousandPresets
    {
        ThousandPresets()
        {
            NubPresetMenu::Config config;
            config.presetFolderOverride = sandbox.folder.getChildFile ("Presets").getFullPathName();
            presets = std::make_unique<NubPresetMenu::Presets> (processor, "Maker", "The Velmora", config, juce::String());

            for (int i = 0; i < 1000; ++i)
            {
                const auto folder = i < 100 ? juce::String() : (i < 200 ? "Factory Presets/Vocal/" : "Folder " + juce::String (i / 100) + "/");
                presets->getPresetFolder().getChildFile (folder + "Preset " + juce::String (i) + presets->getFileExtension())
                    .create();
            }
        }

        Sandbox sandbox;
        BareProcessor processor;
        std::unique_ptr<NubPresetMenu::Presets> presets;
    };

    void PresetListThousand (benchmark::State& state)
    {
        ThousandPresets folder;

        for (auto _ : state)
            folder.presets->refreshPresetList();

        state.counters["presets"] = (double) folder.presets->getNumPresets();
    }

    void PresetListThousandAsTree (benchmark::State& state)
    {
        ThousandPresets folder;

        for (auto _ : state)
        {
            folder.presets->refreshPresetList();
            auto tree = NubPresetMenu::PresetTree::build (folder.presets->getPresetFolder(), folder.presets->getPresetFiles(), {});
            benchmark::DoNotOptimize (tree.root.children.data());
        }
    }

    /** The preset browser opening on 1,000 presets (the list read again, the rows and their
        icons made and laid out) and closing. Goal: under 100 ms. */
    void PresetBrowserOpenThousand (benchmark::State& state)
    {
        ThousandPresets folder;
        juce::Component host;
        host.setSize (800, 600);
        NubPresetMenu::PresetBar bar;
        host.addAndMakeVisible (bar);
        bar.setBounds (0, 0, 316, 34);
        bar.setPresets (folder.presets.get());

        for (auto _ : state)
        {
            folder.presets->showPresetBrowser (true);
            benchmark::DoNotOptimize (bar.getBrowser());
            folder.presets->showPresetBrowser (false);
        }
    }
}

BENCHMARK (PresetLoadFullRack)->Unit (benchmark::kMillisecond);
BENCHMARK (PresetLoadFullPluginState)->Unit (benchmark::kMillisecond);
BENCHMARK (PresetReadFullRackFile)->Unit (benchmark::kMillisecond);
BENCHMARK (PresetSaveFullRack)->Unit (benchmark::kMillisecond);
BENCHMARK (PresetListThousand)->Unit (benchmark::kMillisecond);
BENCHMARK (PresetListThousandAsTree)->Unit (benchmark::kMillisecond);
BENCHMARK (PresetBrowserOpenThousand)->Unit (benchmark::kMillisecond);
