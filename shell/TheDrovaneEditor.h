#pragma once

#include "canvas/core/CanvasState.h"
#include "canvas/core/PluginView.h"
#include "shell/PluginWindowHandler.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace Quorvex
{

class TheDrovaneProcessor;

/**
    Loads the built-in canvas into a canvas state for the lifetime of one editor.

    Every editor of every plug-in instance in the process counts itself in one shared
    editor state, which also keeps the built-in canvas, parsed once per process, and a copy
    of it without assets. The first open editor loads the full canvas and unpacks its assets
    into the asset storage all canvas states share; editors opened while another is open
    load the copy without assets (nothing to decompress); each loads a deep copy of its own.
    When an editor goes, its canvas state returns to the default GUI tree; when the last
    goes, the shared asset storage is emptied. Message thread.
*/
class TheDrovaneAssetLoader
{
public:
    explicit TheDrovaneAssetLoader (TheOrlith::CanvasState& state);
    ~TheDrovaneAssetLoader();

    /** How many asset loaders (open editors) are alive in the process. */
    static int getOpenEditorCount();

    /** Whether the process has parsed the built-in canvas (it does so at most once). */
    static bool hasParsedCanvas();

protected:
    TheOrlith::CanvasState* const canvasState;

private:
    JUCE_DECLARE_NON_COPYABLE (TheDrovaneAssetLoader)
};

/**
    The plug-in's editor: the canvas GUI of the processor's rack.

    Its private first base loads the built-in canvas into the rack's canvas state before the
    canvas view (its public base) builds the items, and resets the state only after every
    item is gone. The window handler gives the editor the size the user left it at
    (remembered in "WindowSettings" under the user's application data, creator and product
    folders) within the canvas's scale limits, keeping the canvas's aspect ratio.
*/
class TheDrovaneEditor final : private TheDrovaneAssetLoader, public TheOrlith::PluginView
{
public:
    TheDrovaneEditor (TheDrovaneProcessor& processor, TheOrlith::CanvasState& state);
    ~TheDrovaneEditor() override;

    /** Lays the canvas out as the canvas view does. */
    void resized() override;

    /** The file the window handler keeps the editor's size in, in the user's application
        data; a null File without a usable home folder. */
    static juce::File getPositionFile (const juce::String& creatorName, const juce::String& productName);

    KT::PluginWindowHandler* getWindowHandler() const noexcept { return windowHandler.get(); }

private:
    std::unique_ptr<KT::PluginWindowHandler> windowHandler;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TheDrovaneEditor)
};

} // namespace Quorvex
