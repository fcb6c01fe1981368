#pragma once

#include "shell/TheDrovaneEditor.h"
#include "shell/TheDrovaneProcessor.h"

#include "canvas/core/CanvasBuilder.h"
#include "canvas/core/CanvasState.h"
#include "canvas/core/GuiItem.h"
#include "macros/ParameterManager.h"
#include "rack/Processor.h"

#include "support/MessageLoop.h"
#include "support/TestWrapper.h"

#include <gtest/gtest.h>

#include <cstdlib>

/*  What the tests of the plug-in's editor share: a home folder of the test's own (the
    window settings and presets go there), opening an editor and showing it on screen. */
namespace QeltaTest
{
    /** Points HOME at a folder of its own while it lives. */
    struct ScopedTemporaryHome
    {
        ScopedTemporaryHome()
        {
            if (const char* home = std::getenv ("HOME"))
                previous = home;

            ::setenv ("HOME", folder.folder.getFullPathName().toRawUTF8(), 1);
        }

        ~ScopedTemporaryHome()
        {
            if (previous.isNotEmpty())
                ::setenv ("HOME", previous.toRawUTF8(), 1);
            else
                ::unsetenv ("HOME");
        }

        TemporaryFolder folder;
        juce::String previous;
    };

    struct EditorFixture : ::testing::Test
    {
        static Quorvex::TheOrlith::CanvasState& canvasOf (Quorvex::TheDrovaneProcessor& processor)
        {
            return dynamic_cast<Quorvex::TheOrlith::CanvasState&> (processor.getRack()->getParameterManager().getCanvasState());
        }

        static std::unique_ptr<Quorvex::TheDrovaneEditor> open (Quorvex::TheDrovaneProcessor& processor)
        {
            auto* editor = dynamic_cast<Quorvex::TheDrovaneEditor*> (processor.createEditor());
            return std::unique_ptr<Quorvex::TheDrovaneEditor> (editor);
        }

        /** Puts the editor in a window of its own and waits (bounded) until it shows. */
        static bool showOnScreen (Quorvex::TheDrovaneEditor& editor)
        {
            editor.addToDesktop (juce::ComponentPeer::windowIsTemporary);
            editor.setTopLeftPosition (30, 30);
            editor.setVisible (true);

            if (! pumpMessagesUntil ([&] { return editor.getPeer() != nullptr && editor.isShowing(); }))
                return false;

            pumpMessages (50);
            return true;
        }

        /** The item of the editor's canvas with this "id", or null. */
        template <typename ItemType = Quorvex::TheOrlith::GuiItem>
        static ItemType* findItem (Quorvex::TheDrovaneEditor& editor, const juce::String& id)
        {
            auto* root = editor.getBuilder() != nullptr ? editor.getBuilder()->getRootItem() : nullptr;
            return root != nullptr ? dynamic_cast<ItemType*> (root->findGuiItemWithId (id)) : nullptr;
        }

        ScopedTemporaryHome home;
    };
}
