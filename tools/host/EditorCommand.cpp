/*
 * Loads a plug-in, opens its editor in a window and judges a screenshot of it by its pixels. Until
 * the window is open, a failure returns at once with its exit code. From then on verdicts collect
 * in one result, so a single run can report several problems and still reaches the teardown. The
 * teardown order matters: the window drops the editor, the editor is deleted, and the instance
 * goes last.
 */
#include "tools/host/Commands.h"
#include "tools/host/PluginLoader.h"
#include "tools/host/ScreenTools.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <map>

namespace QeltaHost
{

namespace
{
    void printLine (const juce::String& line) { std::cout << line.toRawUTF8() << std::endl; }
    void printError (const juce::String& line) { std::cerr << "qelta-host: " << line.toRawUTF8() << std::endl; }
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

    // No audio is rendered here, so the rate only has to be one the plug-in can be created with:
    // 48000 Hz unless the options give another.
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

    // JUCE hands the editor over to the caller, and it has to be deleted before its processor.
    // Declared after the instance, it is also destroyed first on an early return.
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());

    if (editor == nullptr)
    {
        printError ("the plug-in made no editor");
        return exitCheckFailed;
    }

    int result = exitOk;

    {
        EditorWindow window (*editor);

        // Wait until the editor has drawn: its pixels on screen are more than one colour,
        // and, when colours are expected, each of them is there.
        juce::Image shot;
        waitUntilDrawn (*editor, description.pluginFormatName == "LV2", options.colours, &shot);
        const auto counts = histogram (shot);

        printLine ("editor " + juce::String (editor->getWidth()) + "x" + juce::String (editor->getHeight()));

        if (! shot.isValid())
        {
            printError ("no screenshot of the editor could be taken");
            result = exitCheckFailed;
        }
        else
        {
            // The PNG is written before the pixel checks, so a run that fails them still leaves a
            // picture to look at.
            if (! writePng (shot, options.output))
            {
                printError ("cannot write " + options.output.getFullPathName());
                result = exitAudioIoFailed;
            }
            else
            {
                printLine ("screenshot " + options.output.getFullPathName() + " " + juce::String (shot.getWidth()) + "x"
                           + juce::String (shot.getHeight()) + ", " + juce::String ((int) counts.size()) + " colours");
            }

            if (looksBlank (shot))
            {
                printError ("the editor stayed blank");
                // A failed check replaces an earlier exitAudioIoFailed: a blank shot that could
                // not be written ends with 1, not 4.
                result = exitCheckFailed;
            }

            // No early exit, so each colour that falls short gets its own line.
            for (auto colour : options.colours)
            {
                if (! showsEnoughOf (shot, counts, colour))
                {
                    printError ("the editor shows too little of " + juce::String::toHexString ((int) colour));
                    result = exitCheckFailed;
                }
            }
        }

        // The window must let go of the editor while both still exist; the end of this block then
        // destroys the window alone.
        window.clearContentComponent();
    }

    deleteEditorWhenSettled (editor);
    // Messages posted while the editor closed are handled here, while the instance they may refer
    // to is still alive.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    return result;
}

} // namespace QeltaHost
