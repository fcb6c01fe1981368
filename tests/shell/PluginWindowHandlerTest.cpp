/*
 * Checks how a window handler sizes a plugin editor from a small text file and writes the window's
 * bounds back to it. Constructing the handler already sets the editor's size, so the size tests
 * read the editor straight afterwards. The background writer is waited for through the message
 * loop, so the tests that depend on it pump messages first. A second file holding a percentage can
 * override the stored size, and a file without write permission still supplies a size but is not
 * written.
 */
#include "shell/PluginWindowHandler.h"

#include "support/Display.h"
#include "support/MessageLoop.h"
#include "support/TestWrapper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using QeltaTest::pumpMessages;
using QeltaTest::pumpMessagesUntil;

namespace
{
    // Sets no size of its own, so the sizes the tests read come from the handler or from an
    // explicit setBounds.
    struct EmptyEditor : juce::AudioProcessorEditor
    {
        explicit EmptyEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) {}
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    };

    struct HandlerFixture : ::testing::Test
    {
        // With a default of 1000 by 500 and scale limits of 0.3 and 1.5, sizes run from 300 by 150
        // to 1500 by 750.
        std::unique_ptr<KT::PluginWindowHandler> makeHandler (bool resizable = true)
        {
            return std::make_unique<KT::PluginWindowHandler> (editor, positionFile, 1000, 500, resizable, true, 0.3, 1.5);
        }

        // Declaration order matters: the editor is built on the processor and must be destroyed
        // before it, and the file path below is derived from the folder.
        QeltaTest::TestWrapper processor { QeltaTest::TestWrapper::stereoBuses() };
        EmptyEditor editor { processor };
        QeltaTest::TemporaryFolder folder;
        juce::File positionFile = folder.folder.getChildFile ("Tembrel Audio/Qelta/WindowSettings");
    };
}

TEST (PluginWindowHandler, ReadsTheStoredSizeAndPercentages)
{
    struct Case { const char* text; int width, height; };
    // Width and height are the third and fourth tokens, and a missing or non-numeric one counts as
    // 0. In the last case the semicolon and the tab both separate, and "33x" reads as 33.
    const Case cases[] =
    {
        { "10 20 300 400", 300, 400 },
        { "  -5 -6 700 350", 700, 350 },
        { "10 20 0 600", 0, 600 },
        { "letters only", 0, 0 },
        { "", 0, 0 },
        { "1 2 3", 3, 0 },
        { "1  2 3 4", 2, 3 },            // two separators give an empty token
        { "1;2\t33x 44", 33, 44 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (KT::PluginWindowHandler::readStoredSize (c.text), juce::Point<int> (c.width, c.height)) << c.text;

    EXPECT_EQ (KT::PluginWindowHandler::readPercentage (" 50%"), 50);
    EXPECT_EQ (KT::PluginWindowHandler::readPercentage ("-7"), -7);
    EXPECT_EQ (KT::PluginWindowHandler::readPercentage ("abc"), 0);
}

TEST_F (HandlerFixture, FirstOpeningCreatesTheFileAtTheDefaultSize)
{
    auto handler = makeHandler();
    EXPECT_TRUE (positionFile.existsAsFile());
    EXPECT_EQ (editor.getWidth(), 1000);
    EXPECT_EQ (editor.getHeight(), 500);
    EXPECT_TRUE (editor.isResizable());
}

TEST_F (HandlerFixture, StoredSizesAreKeptWithinTheScaleLimits)
{
    struct Case { juce::String text; int width, height; };
    // The result keeps the default 2:1 shape: 3000 by 3000 is limited to scale 1.5, giving 1500 by
    // 750, and 100 by 100 is raised to 0.3, giving 300 by 150. A zero width falls back to the
    // default size.
    const Case cases[] =
    {
        { "10 10 3000 3000", 1500, 750 },
        { "10 10 800 400", 800, 400 },
        { "10 10 100 100", 300, 150 },
        { "10, 10, 800, 400", 1000, 500 },    // a comma: the file is deleted and made anew
        { "10 20 0 600", 1000, 500 },
    };

    for (const auto& c : cases)
    {
        // Also makes the missing parent folders, without which the first replaceWithText could not
        // write.
        positionFile.create();
        positionFile.replaceWithText (c.text);
        auto handler = makeHandler();
        EXPECT_EQ (editor.getWidth(), c.width) << c.text;
        EXPECT_EQ (editor.getHeight(), c.height) << c.text;

        if (c.text.containsChar (','))
            EXPECT_EQ (positionFile.loadFileAsString(), juce::String()) << "made anew, empty";
    }

    // A fixed size wins over the position file; unlocking removes it.
    positionFile.replaceWithText ("10 10 800 400");
    auto fixed = positionFile.getSiblingFile ("WindowSettings_Fixed");
    // Half of 1000 by 500 is 500 by 250, which differs from the stored 800 by 400, so the editor's
    // size shows which file was used.
    fixed.replaceWithText ("50");
    auto handler = makeHandler();
    EXPECT_EQ (editor.getWidth(), 500);
    EXPECT_EQ (editor.getHeight(), 250);
    EXPECT_EQ (handler->getFixedPositionFile(), fixed);

    handler->setPositionFileLocked (false);
    EXPECT_FALSE (fixed.exists());
}

TEST_F (HandlerFixture, WritesTheSettledRectangleAtomically)
{
    auto handler = makeHandler();
    handler->writePositionFile ({ 12, 34, 640, 320 });
    EXPECT_EQ (positionFile.loadFileAsString(), "12 34 640 320");

    handler->writePositionFile ({ 1, 2, 0, 5 });
    EXPECT_EQ (positionFile.loadFileAsString(), "12 34 640 320") << "an empty rectangle is not written";

    // No temporary file is left beside it.
    EXPECT_EQ (positionFile.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // The count above ignores hidden files, so names starting with a dot are looked for
    // separately.
    EXPECT_EQ (positionFile.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, ".*"), 0);

    // On screen, a move is written by the worker 500 ms after it settles.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return handler->isWriterRunning(); })) << "the deferred set-up ran";

    if (! QeltaTest::hasDisplay())
        GTEST_SKIP() << QeltaTest::noDisplay;
    editor.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor.setVisible (true);
    editor.setBounds (60, 70, 900, 450);
    juce::Rectangle<int> expected;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return handler->getWindowBounds (expected) && expected.getWidth() == 900; }));
    // The file last held 640 by 320 and the test never writes 900 by 450 itself, so that size must
    // come from the worker.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return KT::PluginWindowHandler::readStoredSize (positionFile.loadFileAsString()) == juce::Point<int> (900, 450); },
                                    20000));
    EXPECT_TRUE (handler->isWriterRunning());
    editor.removeFromDesktop();
}

TEST_F (HandlerFixture, LockingSetsPermissionsAndStopsTheWriter)
{
    auto handler = makeHandler();
    // Wait for the writer to start, or the later check that it stopped could pass without it ever
    // having run.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return handler->isWriterRunning(); }));

    handler->setPositionFileLocked (true);
    struct stat status {};
    ASSERT_EQ (::stat (positionFile.getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_EQ (status.st_mode & 0222, 0u) << "no write bits";
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! handler->isWriterRunning(); }));

    handler->setPositionFileLocked (false);
    ASSERT_EQ (::stat (positionFile.getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_EQ (status.st_mode & 0222, 0222u);
    EXPECT_TRUE (handler->isWriterRunning());

    if (::geteuid() == 0)
        return; // root writes every file whatever its bits: the read-only rule below cannot show

    // Destroy the old handler first, so that it cannot write over the file prepared here or
    // overlap with its successor.
    handler.reset();
    positionFile.replaceWithText ("0 0 800 400");
    ::chmod (positionFile.getFullPathName().toRawUTF8(), 0444);
    handler = makeHandler();
    EXPECT_EQ (editor.getWidth(), 800) << "a read-only file still gives the size";
    // Give the deferred set-up time to run; otherwise the writer might merely not have started
    // yet.
    pumpMessages (50);
    EXPECT_FALSE (handler->isWriterRunning());
}
