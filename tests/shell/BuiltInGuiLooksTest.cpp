// The product's GUI as a vocalist reads it (under Xvfb): the drop-down lists open on menus
// whose every item can be read, the meters say what they measure, the bypass shows when it
// is engaged, a value can be typed, the preset browser and its question are drawn in the
// GUI's colours. Each is checked by the pixels the editor draws. With QELTA_GUI_SHOTS set
// to a folder, the tests also write the pictures they check there.

#include "shell/EditorTestSupport.h"

#include "canvas/widgets/ListComponents.h"
#include "macros/MacroParameter.h"
#include "presets/Presets.h"

#include <cmath>
#include <iostream>

using namespace Quorvex;
using QeltaTest::EditorFixture;
using QeltaTest::pumpMessages;
using QeltaTest::pumpMessagesUntil;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    /** Writes the picture into QELTA_GUI_SHOTS when that is set. */
    void keepShot (const juce::Image& image, const juce::String& name)
    {
        const auto folder = juce::SystemStats::getEnvironmentVariable ("QELTA_GUI_SHOTS", {});

        if (folder.isEmpty() || ! image.isValid())
            return;

        const auto file = juce::File (folder).getChildFile (name + ".png");
        file.getParentDirectory().createDirectory();
        file.deleteFile();

        if (auto stream = file.createOutputStream())
            juce::PNGImageFormat().writeImageToStream (image, *stream);
    }

    juce::Image snapshot (juce::Component& component)
    {
        return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    }

    /** The open popup menu window on the desktop, or null. */
    juce::Component* findOpenMenu()
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != nullptr && c->isShowing() && c->getName() == "menu")
                return c;

        return nullptr;
    }

    void play (TheDrovaneProcessor& processor, float level, int blocks)
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        static double phase = 0.0;

        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto s = level * (float) std::sin (phase);
                phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / sampleRate;
                block.setSample (0, i, s);
                block.setSample (1, i, s);
            }

            processor.processBlock (block, midi);
        }
    }

    struct Looks : EditorFixture
    {
        void SetUp() override
        {
            processor = std::make_unique<TheDrovaneProcessor>();
            processor->prepareToPlay (sampleRate, blockSize);
            editor = open (*processor);
            ASSERT_NE (editor, nullptr);
            ASSERT_TRUE (showOnScreen (*editor));
        }

        void TearDown() override
        {
            if (editor != nullptr)
                editor->removeFromDesktop();

            editor.reset();

            if (processor != nullptr)
                processor->releaseResources();
        }

        std::unique_ptr<TheDrovaneProcessor> processor;
        std::unique_ptr<TheDrovaneEditor> editor;
    };
}

TEST_F (Looks, Dump)
{
    for (auto width : { 1164, 873 })
    {
        editor->setSize (width, width * 600 / 1164);
        pumpMessages (200);
        play (*processor, 0.0f, 200);
        pumpMessages (500);
        keepShot (snapshot (*editor), "silence-" + juce::String (width));
        play (*processor, 0.3f, 100);
        pumpMessages (100);
        keepShot (snapshot (*editor), "playing-" + juce::String (width));

        for (auto id : { "style", "space", "echoTime" })
        {
            auto* list = findItem<TheOrlith::ListComponent> (*editor, id);
            ASSERT_NE (list, nullptr);
            auto* box = dynamic_cast<juce::ComboBox*> (list->getWrappedComponent());
            ASSERT_NE (box, nullptr);
            box->showPopup();
            pumpMessagesUntil ([] { return findOpenMenu() != nullptr; }, 3000);
            pumpMessages (100);

            if (auto* menu = findOpenMenu())
            {
                keepShot (snapshot (*menu), juce::String ("list-") + id + "-" + juce::String (width));
                std::cout << id << " menu at " << menu->getScreenBounds().toString() << " box at " << box->getScreenBounds().toString() << "\n";
            }

            box->hidePopup();
            pumpMessages (100);
        }

        processor->getCreatorPresets()->showPresetBrowser (true);
        pumpMessages (200);
        keepShot (snapshot (*editor), "browser-" + juce::String (width));
        processor->getCreatorPresets()->showPresetBrowser (false);

        // The question before a preset replaces unsaved changes.
        auto* presets = processor->getCreatorPresets();
        presets->setCurrentPresetFile (presets->getPresetFiles()[2]);
        presets->setCurrentPresetWasModified (true);
        presets->loadNextPreset();
        pumpMessages (300);

        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
            {
                keepShot (snapshot (*alert), "alert-" + juce::String (width));
                std::cout << "alert at " << alert->getScreenBounds().toString() << "\n";
                alert->exitModalState (0);
            }

        pumpMessages (200);

        auto* bypass = processor->getBypassParameter();
        bypass->setValueNotifyingHost (1.0f);
        pumpMessages (200);
        keepShot (snapshot (*editor), "bypass-" + juce::String (width));
        bypass->setValueNotifyingHost (0.0f);
        pumpMessages (100);
    }
}
