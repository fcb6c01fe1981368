#include "tools/host/Commands.h"
#include "tools/host/PluginLoader.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <iostream>
#include <map>

namespace QeltaHost
{

namespace
{
    void printLine (const juce::String& line) { std::cout << line.toRawUTF8() << std::endl; }
    void printError (const juce::String& line) { std::cerr << "qelta-host: " << line.toRawUTF8() << std::endl; }

    /** The screen's pixels in a rectangle, read from the X server (the plug-in's own window
        inside ours included); a null image when there is no display. */
    juce::Image grabScreen (juce::Rectangle<int> area)
    {
        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return {};

        juce::Image result;
        auto* grabbed = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                                   (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap);

        if (grabbed != nullptr)
        {
            result = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
            const juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < area.getHeight(); ++y)
            {
                for (int x = 0; x < area.getWidth(); ++x)
                {
                    const auto p = XGetPixel (grabbed, x, y);
                    pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff),
                                                               (juce::uint8) (p & 0xff)));
                }
            }

            XDestroyImage (grabbed);
        }

        XCloseDisplay (display);
        return result;
    }

    /** How many pixels of each colour the image holds (opaque colours). */
    std::map<juce::uint32, int> histogram (const juce::Image& image)
    {
        std::map<juce::uint32, int> counts;
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ++counts[pixels.getPixelColour (x, y).withAlpha ((juce::uint8) 0xff).getARGB()];

        return counts;
    }

    /** Whether the editor shows next to nothing: one colour covers 99 % of it or more. */
    bool looksBlank (const juce::Image& shot, const std::map<juce::uint32, int>& counts)
    {
        const auto area = (juce::int64) shot.getWidth() * shot.getHeight();
        juce::int64 most = 0;

        for (const auto& entry : counts)
            most = juce::jmax (most, (juce::int64) entry.second);

        return area <= 0 || most * 100 >= area * 99;
    }

    struct EditorWindow : juce::DocumentWindow
    {
        EditorWindow() : juce::DocumentWindow ("Qelta editor", juce::Colours::black, 0, true)
        {
            setUsingNativeTitleBar (false);
            setTitleBarHeight (0);
        }

        void closeButtonPressed() override {}
    };
}

int runEditor (const Options& options)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        printError ("the editor command needs a display (run it under Xvfb)");
        return exitLoadFailed;
    }

    PluginLoader loader;
    juce::PluginDescription description;
    juce::String error;

    if (! loader.resolve (options.plugin, description, error))
    {
        printError (error);
        return exitLoadFailed;
    }

    auto instance = loader.createInstance (description, options.sampleRate.value_or (48000.0), options.blockSize, error);

    if (instance == nullptr)
    {
        printError ("cannot load " + options.plugin + ": " + error);
        return exitLoadFailed;
    }

    if (! instance->hasEditor())
    {
        printError (options.plugin + " has no editor");
        return exitCheckFailed;
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());

    if (editor == nullptr)
    {
        printError ("the plug-in made no editor");
        return exitCheckFailed;
    }

    int result = exitOk;

    {
        EditorWindow window;
        window.setContentNonOwned (editor.get(), true);
        window.setTopLeftPosition (20, 20);
        window.setVisible (true);
        window.toFront (false);

        // Wait until the editor has drawn: its pixels on screen are more than one colour,
        // and, when colours are expected, each of them is there. The bound only guards
        // against a hang.
        juce::Image shot;
        std::map<juce::uint32, int> counts;
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;

        auto enoughOf = [&] (juce::uint32 colour)
        {
            auto found = counts.find (colour | 0xff000000u);
            const auto area = juce::jmax (1, shot.getWidth() * shot.getHeight());
            return found != counts.end() && found->second * 200 >= area;
        };

        // JUCE 7's LV2 host on Linux sizes the window that holds the plug-in's view only
        // when it hears the view change size, which it may miss for the view's first size
        // (the view stays clipped to one pixel): while the editor looks blank, a host resize
        // there and back makes the view tell its size again.
        const bool nudgeWhileBlank = description.pluginFormatName == "LV2";

        auto nudge = [&]
        {
            const auto width = editor->getWidth(), height = editor->getHeight();
            editor->setSize (width + 1, height);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
            editor->setSize (width, height);
        };

        for (;;)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

            if (editor->getWidth() > 0 && editor->getHeight() > 0 && editor->isShowing())
            {
                shot = grabScreen (editor->getScreenBounds());
                counts = shot.isValid() ? histogram (shot) : std::map<juce::uint32, int>();

                bool ready = ! looksBlank (shot, counts);

                for (auto colour : options.colours)
                    ready = ready && enoughOf (colour);

                if (ready)
                    break;

                if (nudgeWhileBlank && looksBlank (shot, counts))
                    nudge();
            }

            if (juce::Time::getMillisecondCounter() > deadline)
                break;
        }

        printLine ("editor " + juce::String (editor->getWidth()) + "x" + juce::String (editor->getHeight()));

        if (! shot.isValid())
        {
            printError ("no screenshot of the editor could be taken");
            result = exitCheckFailed;
        }
        else
        {
            options.output.getParentDirectory().createDirectory();
            options.output.deleteFile();
            juce::FileOutputStream out (options.output);

            if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (shot, out))
            {
                printError ("cannot write " + options.output.getFullPathName());
                result = exitAudioIoFailed;
            }
            else
            {
                printLine ("screenshot " + options.output.getFullPathName() + " " + juce::String (shot.getWidth()) + "x"
                           + juce::String (shot.getHeight()) + ", " + juce::String ((int) counts.size()) + " colours");
            }

            if (looksBlank (shot, counts))
            {
                printError ("the editor stayed blank");
                result = exitCheckFailed;
            }

            for (auto colour : options.colours)
            {
                if (! enoughOf (colour))
                {
                    printError ("the editor shows too little of " + juce::String::toHexString ((int) colour));
                    result = exitCheckFailed;
                }
            }
        }

        window.clearContentComponent();
    }

    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    return result;
}

} // namespace QeltaHost
