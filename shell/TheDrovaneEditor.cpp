/*
 * Connects the editor to the canvas built into the binary. The loader base counts itself into one
 * process-wide state, takes a deep copy of a canvas parsed once, and loads it into the rack's
 * canvas state before the view base is constructed; on destruction it undoes this in reverse. The
 * count, read before it is raised, decides who loads the assets, and the count at closing decides
 * who empties their storage. With both bases built, the editor passes its own size and the
 * canvas's scale limits to a window handler.
 */
#include "shell/TheDrovaneEditor.h"

#include "canvas/core/CanvasBuilder.h"
#include "core/UserFolders.h"
#include "data/BuiltInData.h"
#include "shell/TheDrovaneProcessor.h"

namespace Quorvex
{

namespace
{
    /** What every editor of the process shares; made on first use, alive until the end. */
    struct SharedEditorState
    {
        juce::CriticalSection lock;
        int openEditorCount = 0;
        juce::ValueTree canvasTree;
        juce::ValueTree canvasTreeWithoutAssets;
    };

    SharedEditorState& getSharedEditorState()
    {
        static SharedEditorState state;
        return state;
    }

    // The caller must hold the shared lock, since both trees are checked and set here. They are
    // set together, so a failed read leaves both invalid.
    void parseCanvasOnce (SharedEditorState& shared)
    {
        if (shared.canvasTree.isValid() && shared.canvasTreeWithoutAssets.isValid())
            return;

        if (BuiltInData::canvasStateTreeSize <= 0)
            return;

        juce::MemoryInputStream in (BuiltInData::canvasStateTree, (size_t) BuiltInData::canvasStateTreeSize, false);
        auto parsed = juce::ValueTree::readFromStream (in);

        if (! parsed.isValid())
            return; // tried again by the next editor

        shared.canvasTree = parsed;
        // Must be a deep copy: a plain ValueTree assignment shares the same node, and the removals
        // below would strip the full canvas too.
        shared.canvasTreeWithoutAssets = parsed.createCopy();

        auto assets = shared.canvasTreeWithoutAssets.getChildWithName (Ids::Assets::assets);

        // Going backwards keeps the remaining indices valid while children are removed. Without an
        // assets child the tree is invalid, has no children or properties, and nothing happens.
        for (int i = assets.getNumChildren(); --i >= 0;)
            assets.removeChild (i, nullptr);

        if (assets.hasProperty (Ids::Assets::zippedAssets))
            assets.removeProperty (Ids::Assets::zippedAssets, nullptr);
    }
}

//==============================================================================
TheDrovaneAssetLoader::TheDrovaneAssetLoader (TheOrlith::CanvasState& state) : canvasState (&state)
{
    auto& shared = getSharedEditorState();
    int previousCount = 0;

    {
        const juce::ScopedLock sl (shared.lock);
        previousCount = shared.openEditorCount;
        shared.openEditorCount = previousCount + 1;
    }

    juce::ValueTree toLoad;

    {
        const juce::ScopedLock sl (shared.lock);
        parseCanvasOnce (shared);

        // With no editor open before this one the count was 0, so the full tree is used; with one
        // or more it is the stripped copy.
        const auto& source = previousCount != 0 ? shared.canvasTreeWithoutAssets : shared.canvasTree;

        // Copied under the lock but loaded after it is released, so the canvas state's own code
        // doesn't run with the shared lock held.
        if (source.isValid())
            toLoad = source.createCopy();
    }

    if (toLoad.isValid())
    {
        TheOrlith::CanvasState::LoadOptions options;
        options.loadAssets = previousCount == 0;
        options.clearAssetStorage = false;
        canvasState->loadCanvasState (toLoad, options);
    }
}

TheDrovaneAssetLoader::~TheDrovaneAssetLoader()
{
    auto& shared = getSharedEditorState();
    bool wasLast = true;

    {
        const juce::ScopedLock sl (shared.lock);

        // With two editors open, the first to close sees 2, leaves the asset storage alone and
        // lowers the count to 1; the second sees 1 and clears it.
        if (shared.openEditorCount > 0)
        {
            wasLast = shared.openEditorCount == 1;
            --shared.openEditorCount;
        }
    }

    TheOrlith::CanvasState::LoadOptions options;
    options.loadAssets = false;
    options.clearAssetStorage = wasLast;
    canvasState->loadCanvasState ({}, options);
}

int TheDrovaneAssetLoader::getOpenEditorCount()
{
    auto& shared = getSharedEditorState();
    const juce::ScopedLock sl (shared.lock);
    return shared.openEditorCount;
}

bool TheDrovaneAssetLoader::hasParsedCanvas()
{
    auto& shared = getSharedEditorState();
    const juce::ScopedLock sl (shared.lock);
    return shared.canvasTree.isValid();
}

//==============================================================================
TheDrovaneEditor::TheDrovaneEditor (TheDrovaneProcessor& processor, TheOrlith::CanvasState& state)
    : TheDrovaneAssetLoader (state),
      TheOrlith::PluginView (state)
{
    setInterceptsMouseClicks (false, true);

    auto* builder = getBuilder();
    const auto minimumScale = builder != nullptr ? (double) TheOrlith::PluginView::getMinimumScale (*builder) : 0.5;
    const auto maximumScale = builder != nullptr ? (double) builder->getMaximumScale() : 1.5;

    const ThePellisk::Product& product = processor;
    // The handler takes the current width and height as the default size, so it must be made after
    // the view base. The larger of both limits is passed as the maximum: limits of 1.0 and 0.8
    // become 1.0 and 1.0.
    windowHandler = std::make_unique<KT::PluginWindowHandler> (
        *this, getPositionFile (product.creatorName, product.name), getWidth(), getHeight(), isResizable(), true,
        minimumScale, juce::jmax (maximumScale, minimumScale));
}

// The handler keeps a reference to this editor, so it goes first, while the editor and its bases
// are still whole.
TheDrovaneEditor::~TheDrovaneEditor() { windowHandler.reset(); }

void TheDrovaneEditor::resized() { TheOrlith::PluginView::resized(); }

juce::File TheDrovaneEditor::getPositionFile (const juce::String& creatorName, const juce::String& productName)
{
    const auto userData = UserFolders::getApplicationDataFolder();

    if (userData == juce::File())
        return {}; // no home to keep it in: the editor opens at its default size

    return userData.getChildFile (creatorName).getChildFile (productName).getChildFile ("WindowSettings");
}

} // namespace Quorvex
