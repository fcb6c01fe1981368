#include "module-editor/CppFxModuleEditor.h"
#include "module-host/CppFxModuleProcessor.h"
#include "module-host/ModuleRegistry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <set>

/*  qelta-module-editors <folder> [width height] [type id ...]

    Opens the editor of each module type (all 39 without ids) in a window of the given
    size (600 x 300 by default), waits until it has drawn, writes <folder>/<type id>.png
    and prints one line per editor: the type id, the number of widgets and the number of
    distinct colours in the screenshot. Fails (exit code 1) when an editor cannot be made
    or its screenshot shows next to nothing.
*/
namespace
{
    using namespace Quorvex;

    void printError (const juce::String& line) { std::cerr << "qelta-module-editors: " << line.toRawUTF8() << std::endl; }

    int countColours (const juce::Image& image)
    {
        std::set<juce::uint32> colours;
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                colours.insert (pixels.getPixelColour (x, y).getARGB());

        return (int) colours.size();
    }

    class ShotWindow : public juce::DocumentWindow
    {
    public:
        ShotWindow() : juce::DocumentWindow ("Module editor", juce::Colours::black, 0, false)
        {
            setUsingNativeTitleBar (false);
            setTitleBarHeight (0);
        }

        void closeButtonPressed() override {}
    };

    void pump (int turns)
    {
        for (int i = 0; i < turns; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    bool shoot (const juce::String& typeId, const juce::File& folder, int width, int height)
    {
        FxRack::CppFxModuleProcessor node (typeId, nullptr, nullptr, {});

        // As in a host, the node is prepared before its editor opens: its meters then
        // know their channels.
        node.prepareToPlay (48000.0, 512);
        std::unique_ptr<juce::AudioProcessorEditor> editor (node.createEditorIfNeeded());

        if (editor == nullptr)
        {
            printError (typeId + ": no editor");
            return false;
        }

        auto* moduleEditor = dynamic_cast<FxRack::CppFxModuleEditor*> (editor.get());
        const auto widgets = moduleEditor != nullptr ? moduleEditor->getUiElements().size() : 0;

        // The editor sets no size of its own: the host gives it one.
        editor->setSize (width, height);

        juce::Image shot;
        {
            ShotWindow window;
            window.setContentNonOwned (editor.get(), true);
            window.setTopLeftPosition (0, 0);
            window.setVisible (true);
            window.addToDesktop();

            // Until the window is on screen (captions are drawn only for showing widgets),
            // with a generous bound.
            for (int turn = 0; turn < 500 && ! editor->isShowing(); ++turn)
                pump (1);

            pump (5);

            if (! editor->isShowing())
                printError (typeId + ": the window did not show");
            shot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            window.clearContentComponent();
        }

        editor.reset();

        if (! shot.isValid())
        {
            printError (typeId + ": no screenshot");
            return false;
        }

        // The editor draws on its window's black: the colours of the widgets show on it.
        juce::Image opaque (juce::Image::RGB, shot.getWidth(), shot.getHeight(), true);
        {
            juce::Graphics g (opaque);
            g.fillAll (juce::Colours::black);
            g.drawImageAt (shot, 0, 0);
        }

        const auto file = folder.getChildFile (typeId + ".png");
        file.deleteFile();
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat png;

        if (! stream.openedOk() || ! png.writeImageToStream (opaque, stream))
        {
            printError (typeId + ": cannot write " + file.getFullPathName());
            return false;
        }

        const auto colours = countColours (opaque);
        std::cout << typeId.toRawUTF8() << " widgets " << widgets << " colours " << colours << std::endl;

        if (colours < 3)
        {
            printError (typeId + ": the editor stayed blank");
            return false;
        }

        return true;
    }
}

int main (int argc, char** argv)
{
    // Without a window manager (Xvfb) JUCE needs to believe it runs an application to
    // install its forgiving X error handler.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc < 2)
    {
        std::cerr << "usage: qelta-module-editors <folder> [width height] [type id ...]" << std::endl;
        return 2;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    int width = 600, height = 300, next = 2;

    if (argc >= 4 && juce::String (argv[2]).containsOnly ("0123456789") && juce::String (argv[3]).containsOnly ("0123456789"))
    {
        width = juce::jmax (1, juce::String (argv[2]).getIntValue());
        height = juce::jmax (1, juce::String (argv[3]).getIntValue());
        next = 4;
    }

    juce::StringArray typeIds;

    for (int i = next; i < argc; ++i)
        typeIds.add (argv[i]);

    if (typeIds.isEmpty())
        for (const auto& row : CppFx::moduleRegistry)
            typeIds.add (row.getTypeId());

    FxRack::installModuleEditorFactory();
    auto ok = true;

    for (const auto& typeId : typeIds)
        ok = shoot (typeId, folder, width, height) && ok;

    return ok ? 0 : 1;
}
