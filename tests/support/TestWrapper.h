#pragma once

#include "rack/Wrapper.h"
#include "rack/Processor.h"
#include "canvas/core/CanvasState.h"
#include "platform/BusesProperties.h"
#include "tests/support/UniqueTemporaryFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace QeltaTest
{
    /** A folder below the system's temporary folder, deleted with everything in it at the end. */
    struct TemporaryFolder
    {
        TemporaryFolder() = default;
        ~TemporaryFolder() { folder.deleteRecursively(); }

        juce::File file (const juce::String& name, const juce::String& content = "preset") const
        {
            auto f = folder.getChildFile (name);
            f.getParentDirectory().createDirectory();
            f.replaceWithText (content);
            return f;
        }

        juce::File folder { createUniqueTemporaryFolder ("qelta-test") };
    };

    /** Adds plain host parameters "MacroParameter_00".. in place of the macros a product
        registers with the host on its first restore (a bare wrapper registers none), for
        tests of the wrapper's handling of host parameters. */
    inline void addStandInMacros (juce::AudioProcessor& processor, int count = 64)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto id = "MacroParameter_" + juce::String (i).paddedLeft ('0', 2);
            processor.addParameter (new juce::AudioParameterFloat (juce::ParameterID (id, 1), "Macro " + juce::String (i + 1),
                                                                   juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f));
        }
    }

    /** After a real-time prepareToPlay the rack plays its delayed input while its modules
        run for the warm-up, then fades in: this renders silent blocks until the rack is
        heard (a bounded number of them). */
    inline void playUntilTheRackIsHeard (Quorvex::FxRack::Wrapper& wrapper)
    {
        auto* rack = wrapper.getRack();

        if (rack == nullptr)
            return;

        const auto& mixer = rack->getBypassMixer();
        const auto heard = [&mixer] { return ! mixer.isBypassed() && mixer.getWarmUpCount() < 0 && ! mixer.isRamping(); };
        const auto numChannels = juce::jmax (1, wrapper.getTotalNumInputChannels(), wrapper.getTotalNumOutputChannels());
        juce::AudioBuffer<double> block (numChannels, juce::jmax (1, wrapper.getBlockSize()));
        juce::MidiBuffer midi;

        for (int i = 0; i < 10000 && ! (i > 0 && heard()); ++i)
        {
            block.clear();
            midi.clear();
            wrapper.processBlock (block, midi);
        }
    }

    /** The rack wrapper with bus layouts of the test's choosing and, when asked for, a
        creator preset manager whose folder lies below the given one. */
    struct TestWrapper : Quorvex::FxRack::Wrapper
    {
        explicit TestWrapper (Quorvex::Platform::BusesProperties buses, const juce::File& creatorPresetFolder = {})
            : Wrapper (makeSettings (std::move (buses), creatorPresetFolder)) {}

        static Quorvex::FxRack::WrapperSettings makeSettings (Quorvex::Platform::BusesProperties buses,
                                                               const juce::File& creatorPresetFolder)
        {
            Quorvex::FxRack::WrapperSettings settings;
            settings.buses = std::move (buses);
            settings.productName = "Wrapper Test";
            settings.creatorName = "Tests";
            settings.createCanvasState = [] (juce::AudioProcessor& plugin, std::function<unsigned long()> blockCounter)
            {
                return std::unique_ptr<Quorvex::FxRack::CanvasStateInterface> (
                    std::make_unique<Quorvex::TheOrlith::CanvasState> (plugin, std::move (blockCounter)));
            };

            if (creatorPresetFolder != juce::File())
            {
                settings.presetConfig.createCreatorPresetManager = true;
                settings.presetConfig.presetFolderOverride = creatorPresetFolder.getFullPathName();
            }

            return settings;
        }

        static Quorvex::Platform::BusesProperties stereoBuses()
        {
            return Quorvex::Platform::BusesProperties()
                       .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                       .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
        }

        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool canRemoveBus (bool) const override { return true; }
    };
}
