/*
 * Drives the preset bar, its browser and the canvas preset items by calling their mouse, key and
 * button handlers directly, then reads back the preset manager, the processor's setting, component
 * bounds and pixels. Both fixtures own a preset manager and give the bar a ScriptedDialogs,
 * keeping a raw pointer to it: a test queues answers and files, triggers the action, then reads
 * the log. Loads and name changes can arrive through the message loop, so tests wait with
 * pumpMessagesUntil before checking them. BarFixture puts the bar in a plain host, while
 * PresetItemsFixture needs show() first, which builds the plug-in view round the test's nodes. The
 * chooser tests at the end use the real PresetDialogs and skip themselves where these cannot be
 * shown in-process.
 */
#include "canvas/presets/PresetBrowser.h"
#include "canvas/presets/PresetItems.h"
#include "canvas/core/ItemGroupHelper.h"
#include "canvas/core/PluginView.h"
#include "core/Identifiers.h"

#include "presets/PresetFile.h"
#include "presets/PresetTestSupport.h"
#include "support/CanvasTestSupport.h"
#include "support/Display.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <optional>

using namespace NubPresetMenu;
using namespace QeltaTest;
using namespace QeltaTest::PresetTests;

/*  The preset GUI on screen (the tests run under Xvfb): the bar's layout, name and buttons,
    its questions and choosers through scripted dialogs, the browser's rows, clicks and keys,
    the canvas preset items, and screenshots of the bar and the browser checked by pixels.
    Every fixture keeps its presets in its own temporary folder, with HOME pointed there. */

namespace
{
    /** Answers the bar's dialogs from queues and records what was shown. */
    struct ScriptedDialogs : PresetDialogs
    {
        void askQuestion (const Presets::Ui::Question& question, juce::Component* parent, std::function<void (int)> onAnswer) override
        {
            // Logged before onAnswer runs, because the answer may open the next dialog from inside
            // that call. Answering 2 to the overwrite question, for instance, gives "ask:Overwrite
            // Preset?" followed by "choose:Save Preset" in the log.
            log.add ("ask:" + question.title);
            lastParent = parent;
            // An empty queue answers 0, which the bar's questions take as "do nothing". A test
            // that forgets to queue an answer therefore cancels instead of hanging.
            const int answer = answers.empty() ? 0 : answers.front();

            // The answer leaves the queue before the callback runs, so a second question raised
            // inside the callback gets the next answer and not this one again.
            if (! answers.empty())
                answers.pop_front();

            onAnswer (answer);
        }

        void chooseFile (const Presets::Ui::FileRequest& request, juce::Component*, std::function<void (const juce::File&)> onChosen) override
        {
            log.add ("choose:" + request.title);
            // With no file queued the callback receives an empty juce::File, the same result that
            // a cancelled chooser reports.
            const auto choice = choices.empty() ? juce::File() : choices.front();

            if (! choices.empty())
                choices.pop_front();

            onChosen (choice);
        }

        void showFailure (const juce::String& title, const juce::String&, juce::Component*) override
        {
            log.add ("failure:" + title);
        }

        // Both queues are consumed from the front, one entry per dialog. The log keeps growing
        // over a test until the test clears it, so a later comparison with the whole log needs a
        // clear() first.
        std::deque<int> answers;
        std::deque<juce::File> choices;
        juce::StringArray log;
        // The component that the latest question was given as its parent. Choosers and failure
        // messages leave it unchanged.
        juce::Component* lastParent = nullptr;
    };

    juce::MouseEvent mouseAt (juce::Component& component, juce::Point<int> position, int clicks = 1)
    {
        // Builds an event without any real pointer movement. The press position equals the current
        // one, the dragged flag is false and no modifier keys or buttons are set, so handlers see
        // a plain click that stayed in place. The position is relative to the component, which is
        // passed as both the event's component and its originator.
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        const auto p = position.toFloat();
        return { source, p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, p, now, clicks, false };
    }

    void click (juce::Component& component, juce::Point<int> position)
    {
        // Calls the handlers of this very component, with no hit test in between: a child lying at
        // that position does not receive the click. Press and release share one position, which is
        // what the bar needs to treat the pair as a click on its box.
        component.mouseDown (mouseAt (component, position));
        component.mouseUp (mouseAt (component, position));
    }

    /** A preset manager in a temporary folder and a bar attached to it, in a host. */
    struct BarFixture : ::testing::Test
    {
        BarFixture()
        {
            // The host is larger than the bar because the browser opens as a child of the host and
            // fills it: 500 x 400 here, against a bar of 316 x 34. Tests that check the browser's
            // bounds or sample pixels rely on these sizes.
            host.setSize (500, 400);
            host.addAndMakeVisible (bar);
            bar.setBounds (0, 0, 316, 34);
            bar.setPresets (setup.presets.get());

            auto scripted = std::make_unique<ScriptedDialogs>();
            // Ownership moves to the bar two lines below. The raw pointer is taken first, since
            // the unique_ptr is empty after the move, and it stays usable as long as the bar keeps
            // these dialogs.
            dialogs = scripted.get();
            bar.setDialogs (std::move (scripted));
        }

        Presets& presets() { return *setup.presets; }

        /** Waits until the manager's current file is the given one. */
        bool waitForCurrent (const juce::File& file)
        {
            // Pumps the message loop while it waits, so loads that finish through messages can
            // complete. The result tells whether the file became current, and callers have to
            // check it.
            return pumpMessagesUntil ([&] { return presets().getCurrentPresetFile() == file; });
        }

        // Declaration order matters, as members are destroyed in reverse. The bar goes first,
        // while its host and the preset manager it points to still exist, and the temporary folder
        // goes last, after HOME has been restored.
        TemporaryFolder homeFolder;
        ScopedHome home { homeFolder.folder };
        PresetsSetup setup;
        juce::Component host;
        PresetBar bar;
        ScriptedDialogs* dialogs = nullptr;
    };

    int countPixelsNotEqual (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        int count = 0;

        // Right and bottom edges are exclusive, as in juce::Rectangle, so an area of 60 x 18 reads
        // exactly 1080 pixels. The comparison is exact, alpha included; antialiased edge pixels
        // count as different.
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += image.getPixelAt (x, y) != colour ? 1 : 0;

        return count;
    }

    float maxBrightness (const juce::Image& image, juce::Rectangle<int> area)
    {
        // The result is 0 for an empty area. Taking the maximum instead of an average makes one
        // bright pixel of a thin glyph or icon enough, however much dark background surrounds it.
        float brightest = 0.0f;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                brightest = juce::jmax (brightest, image.getPixelAt (x, y).getPerceivedBrightness());

        return brightest;
    }
}

//==============================================================================
TEST_F (BarFixture, LaysOutTheBoxButtonsAndArrows)
{
    // Rectangles are x, y, width, height. At 316 wide the next arrow takes the last 34 pixels,
    // from 282, and the previous one starts 40 pixels before it, which leaves a gap of 6. Without
    // arrows the box takes the whole 200 x 20. At 30 wide the next arrow uses up all the width, so
    // the previous arrow and the box shrink to zero width instead of going negative, and the save
    // button lands at -37, outside the bar.
    struct Case { int width, height; bool arrows; juce::Rectangle<int> box, manage, save, previous, next; };
    const Case cases[] = {
        { 316, 34, true,  { 1, 1, 234, 32 }, { 7, 1, 32, 32 }, { 196, 1, 32, 32 }, { 242, 0, 34, 34 }, { 282, 0, 34, 34 } },
        { 200, 20, false, { 0, 0, 200, 20 }, { 4, 0, 20, 20 }, { 176, 0, 20, 20 }, {}, {} },
        { 30, 34, true,   { 1, 1, 0, 32 },   { 7, 1, 32, 32 },  { -37, 1, 32, 32 }, { 0, 0, 0, 34 }, { 0, 0, 30, 34 } },
    };

    for (const auto& c : cases)
    {
        bar.getPreviousButton().setVisible (c.arrows);
        bar.getNextButton().setVisible (c.arrows);
        bar.setBounds (0, 0, c.width, c.height);
        // JUCE calls resized() from setBounds only when the size changes. The first case has the
        // size the fixture already set, so without this call a changed arrow visibility would not
        // be laid out for it.
        bar.resized();

        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        EXPECT_EQ (bar.boxBounds, c.box);
        EXPECT_EQ (bar.manageButton.getBounds(), c.manage);
        EXPECT_EQ (bar.saveButton.getBounds(), c.save);

        // The empty rectangles in the case without arrows are placeholders. Bounds of hidden
        // arrows are not compared.
        if (c.arrows)
        {
            EXPECT_EQ (bar.getPreviousButton().getBounds(), c.previous);
            EXPECT_EQ (bar.getNextButton().getBounds(), c.next);
        }
    }
}

TEST_F (BarFixture, NameShrinksToFitAndStopsAtTheMinimumWhenNothingFits)
{
    // 316 x 34 leaves 234 - 2 x 32 - 25 = 145 pixels for the name.
    bar.currentPresetName = "Short";
    // The full height is 0.55 x 34 = 18.7 pixels. A short name fits into the 145 pixels at that
    // height and must not be shrunk.
    EXPECT_FLOAT_EQ (bar.getPresetNameHeight(), 0.55f * 34.0f);

    bar.currentPresetName = "A rather long preset name that needs a smaller font";
    const auto shrunk = bar.getPresetNameHeight();
    EXPECT_LT (shrunk, 0.55f * 34.0f);
    // Strictly above the minimum: this name has to be long enough to shrink and yet short enough
    // to fit at some height in between, or the test would cover the limit and not the search for a
    // fitting height.
    EXPECT_GT (shrunk, PresetBar::minimumTextHeight);

    // A bar too narrow for any name: the height stops at the minimum (and painting ends).
    for (const int width : { 120, 60, 1 })
    {
        // With arrows shown the box is 82 pixels narrower than the bar (316 - 234). At 120 that
        // leaves 38, and 38 - 2 x 32 - 25 = -51, so the room for the name is negative. The height
        // must then stop at the minimum instead of shrinking on, and the snapshot runs the paint
        // code with the same negative room.
        bar.setBounds (0, 0, width, 34);
        bar.currentPresetName = "Any name at all";
        EXPECT_FLOAT_EQ (bar.getPresetNameHeight(), PresetBar::minimumTextHeight) << width;
        const auto shot = bar.createComponentSnapshot (bar.getLocalBounds(), true, 1.0f);
        EXPECT_TRUE (shot.isValid());
    }
}

TEST_F (BarFixture, ANameTooLongEvenAtTheLowestHeightEndsBeforeTheButtons)
{
    const auto snapshotWith = [&] (const juce::String& name)
    {
        // The name is written straight into the bar, past the preset manager. The snapshot paints
        // at once, so no repaint or message has to be waited for.
        bar.currentPresetName = name;
        return bar.createComponentSnapshot (bar.getLocalBounds(), true, 1.0f);
    };

    for (const int width : { 316, 600 })
    {
        SCOPED_TRACE (width);
        bar.setBounds (0, 0, width, 34);

        const auto withShortName = snapshotWith ("A");
        // The pattern has 13 characters, so 18 repeats give 234, cut to 230. That is too wide even
        // for the 600 pixel bar at the lowest height, which the next check confirms.
        const auto withLongName = snapshotWith (juce::String::repeatedString ("Breathy Lead ", 18).substring (0, 230));
        EXPECT_FLOAT_EQ (bar.getPresetNameHeight(), PresetBar::minimumTextHeight);

        // Only what lies between the manage and the save button may change with the name.
        const auto left = bar.manageButton.getRight(), right = bar.saveButton.getX();
        // The two snapshots differ in the name alone, so each differing pixel was painted by one
        // of the names. Pixels from the manage button's right edge up to, but not including, the
        // save button's left edge count as between, the rest as elsewhere.
        int between = 0, elsewhere = 0;

        for (int y = 0; y < bar.getHeight(); ++y)
            for (int x = 0; x < bar.getWidth(); ++x)
                if (withShortName.getPixelAt (x, y) != withLongName.getPixelAt (x, y))
                    ++(x >= left && x < right ? between : elsewhere);

        // Guards against a hollow pass: if neither name were drawn, nothing would differ elsewhere
        // either.
        EXPECT_GT (between, 50);
        EXPECT_EQ (elsewhere, 0);
    }
}

TEST_F (BarFixture, ShowsTheCurrentPresetNameWithItsModifiedMarker)
{
    // This is the text while no preset is current. The manager is attached by now, so it does not
    // depend on the bar being detached.
    EXPECT_EQ (bar.currentPresetName, "PRESETS");

    setup.makeCurrent ("Warm Voice", false);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return bar.currentPresetName == "Warm Voice"; }));

    presets().setCurrentPresetWasModified (true);
    // Setting the flag and passing on the name are separate calls. This one brings the flag to the
    // bar, where it shows as an asterisk behind the name, after the message loop has run.
    presets().updateCurrentPresetName();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return bar.currentPresetName == "Warm Voice*"; }));

    // Detached, the bar no longer follows and shows no preset.
    bar.setPresets (nullptr);
    // Detaching works in both directions: the manager must drop its pointer to the bar as well, or
    // it would go on calling a bar that may be destroyed before it.
    EXPECT_EQ (presets().getUi(), nullptr);
    EXPECT_EQ (bar.currentPresetName, "PRESETS");
}

TEST_F (BarFixture, ArrowsStepThroughTheListAndWrap)
{
    const auto a = setup.writePreset ("A", "a");
    const auto b = setup.writePreset ("B", "b");
    const auto c = setup.writePreset ("C", "c");
    presets().refreshPresetList();

    // The sorted list is A, B, C. The first two steps cross its ends, C forward to A and A back to
    // C, and the last two move inside it. Each step sets its own starting file, so a failed step
    // does not shift the ones after it.
    struct Step { juce::File from; bool next; juce::File expected; };
    const Step steps[] = { { c, true, a }, { a, false, c }, { a, true, b }, { b, false, a } };

    for (const auto& step : steps)
    {
        presets().setCurrentPresetFile (step.from);
        // Clearing the flag keeps the question about unsaved changes away. The empty log checked
        // after the loop shows that no step asked it.
        presets().setCurrentPresetWasModified (false);

        auto& arrow = step.next ? bar.getNextButton() : bar.getPreviousButton();
        arrow.onClick();

        SCOPED_TRACE (step.from.getFileName() + (step.next ? " next" : " previous"));
        EXPECT_TRUE (waitForCurrent (step.expected));
        // Each preset was written with its own name in lower case as the setting, so stepping to B
        // must leave "b" in the processor. This shows that the arrow loaded the state and did not
        // just move the current file.
        EXPECT_EQ (setup.processor.getSetting(), step.expected.getFileNameWithoutExtension().toLowerCase());
    }

    EXPECT_TRUE (dialogs->log.isEmpty());
}

TEST_F (BarFixture, SaveButtonOverwritesOrSavesAsThroughTheDialogs)
{
    const auto current = setup.makeCurrent ("Lead", true);
    setup.processor.setSetting ("changed");

    // Yes: the current file is written over and the marker clears.
    dialogs->answers = { 1 };
    // Calls the button's handler directly. The scripted dialogs answer inside that call, so the
    // written file and the cleared marker can be checked on the next lines without pumping
    // messages.
    bar.saveButton.onClick();
    EXPECT_EQ (dialogs->log, juce::StringArray { "ask:Overwrite Preset?" });
    EXPECT_FALSE (presets().getCurrentPresetWasModified());

    PresetFileContent content;
    // The file is read back from disk, so the check covers what was really written and not what
    // the manager holds in memory.
    ASSERT_TRUE (readPresetFile (current, content).wasOk());
    EXPECT_EQ (content.state["setting"].toString(), "changed");

    // New Preset: the chooser names a file without the extension; it gets one.
    presets().setCurrentPresetWasModified (true);
    setup.processor.setSetting ("second");
    const auto chosen = presets().getPresetFolder().getChildFile ("Second Lead");
    dialogs->log.clear();
    dialogs->answers = { 2 };
    dialogs->choices = { chosen };
    bar.saveButton.onClick();
    // The inner parentheses are needed: the preprocessor does not treat braces as grouping and
    // would split the macro's arguments at the comma between the two strings.
    EXPECT_EQ (dialogs->log, (juce::StringArray { "ask:Overwrite Preset?", "choose:Save Preset" }));

    const auto saved = setup.presetFile ("Second Lead");
    ASSERT_TRUE (saved.existsAsFile());
    ASSERT_TRUE (readPresetFile (saved, content).wasOk());
    EXPECT_EQ (content.state["setting"].toString(), "second");
    // Saving under a new name also makes the new file current, so the cancelled save below is
    // about "Second Lead" and not "Lead".
    EXPECT_EQ (presets().getCurrentPresetFile(), saved);

    // Cancel: nothing is written.
    setup.processor.setSetting ("third");
    dialogs->log.clear();
    dialogs->answers = { 0 };
    bar.saveButton.onClick();
    ASSERT_TRUE (readPresetFile (saved, content).wasOk());
    EXPECT_EQ (content.state["setting"].toString(), "second");
}

TEST_F (BarFixture, UnsavedChangesAndBrokenFilesGoThroughTheDialogs)
{
    setup.makeCurrent ("Lead", true);
    const auto other = setup.writePreset ("Other", "other");
    presets().refreshPresetList();

    // No: the modified preset stays.
    dialogs->answers = { 0 };
    // The second argument decides whether unsaved changes may stop the load. With false the
    // question is asked first, and the answer 0 leaves the processor at its initial setting.
    presets().processLoadCurrentStateFromPreset (other, false, nullptr);
    pumpMessagesUntil ([&] { return dialogs->log.size() == 1; });
    EXPECT_EQ (dialogs->log, juce::StringArray { "ask:Load Preset?" });
    EXPECT_EQ (setup.processor.getSetting(), "initial");

    // A damaged file is reported and changes nothing.
    const auto broken = setup.presetFile ("Broken");
    broken.replaceWithText ("not a preset");
    // With true the load goes ahead without waiting for an answer. The answer queue is empty by
    // now, so a question would get 0 and the load would end before the file is read and the
    // failure reported.
    presets().processLoadCurrentStateFromPreset (broken, true, nullptr);
    // Uses contains because the log still holds the question from the first half of the test.
    EXPECT_TRUE (dialogs->log.contains ("failure:Preset Not Loaded"));
    EXPECT_EQ (setup.processor.getSetting(), "initial");
}

TEST_F (BarFixture, QuestionsBelongToTheAlertParentOrElseToTheEditorTheBarSitsIn)
{
    struct Editor : juce::AudioProcessorEditor
    {
        explicit Editor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) {}
    };

    setup.makeCurrent ("Lead", true);
    Editor editor (setup.processor);
    juce::Component elsewhere;

    auto parentOfTheQuestion = [&] {
        dialogs->answers = { 0 };
        // Without this marker a null result would prove nothing, since lastParent starts as null.
        // Now null can only come from a question that was raised with no parent.
        dialogs->lastParent = &elsewhere; // something the question must replace
        presets().saveOverCurrentPreset (nullptr);
        return dialogs->lastParent;
    };

    // Outside any editor and without an alert parent, the question belongs to nothing.
    EXPECT_EQ (parentOfTheQuestion(), nullptr);

    // Inside an editor (the bar's host within it), to that editor.
    editor.addAndMakeVisible (host);
    EXPECT_EQ (parentOfTheQuestion(), &editor);

    // An alert parent that is set wins.
    juce::Component view;
    bar.alertParent = &view;
    EXPECT_EQ (parentOfTheQuestion(), &view);

    editor.removeChildComponent (&host);
    // One entry for each of the three calls: each save really asked its question, so none of the
    // parents above was left over from an earlier one.
    EXPECT_EQ (dialogs->log.size(), 3);
}

TEST_F (BarFixture, WhatHoldsTheBarIsLaidOutAgainAfterALoadAndASave)
{
    struct Holder : juce::Component
    {
        void resized() override { ++laidOut; }
        int laidOut = 0;
    } holder;

    // Adding the bar to the holder takes it out of the fixture's host, because a JUCE component
    // has one parent at a time. The holder's own resize and the adding may count as layouts, which
    // is why each case starts from zero.
    holder.setSize (400, 50);
    holder.addAndMakeVisible (bar);
    const auto preset = setup.writePreset ("Lead", "lead");
    presets().refreshPresetList();

    const struct { const char* what; std::function<void()> run; } cases[] {
        { "a load", [&] { presets().processLoadCurrentStateFromPreset (preset, true, nullptr); } },
        { "a save", [&] { presets().saveCurrentStateAsPreset (preset, nullptr); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Messages left over from setting up or from the previous case are delivered before the
        // counter is cleared. Otherwise a late layout from the load could make the save case pass.
        pumpMessages();
        holder.laidOut = 0;
        c.run();
        EXPECT_TRUE (pumpMessagesUntil ([&] { return holder.laidOut > 0; }));
    }

    // The holder is a local and dies before the fixture's bar, so the bar is taken out while both
    // still exist.
    holder.removeChildComponent (&bar);
}

//==============================================================================
TEST_F (BarFixture, BrowserListsFoldersFirstInNaturalOrderAndOpensOnABoxClick)
{
    // The names tell natural order from plain text order. "9 x" must come before "10 x" although
    // '1' sorts before '9', and "a" before "B" although capitals come first by character code.
    // "top 9" and "Top 10" test both rules at once among the presets.
    for (const auto* folder : { "B", "a", "10 x", "9 x" })
        setup.writePreset (juce::String (folder) + "/Inside", "x");

    setup.writePreset ("Top 10", "t10");
    setup.writePreset ("top 9", "t9");
    // A folder without presets gets no row, so "Empty" must be missing from the names compared
    // below.
    presets().getPresetFolder().getChildFile ("Empty").createDirectory();

    // x = 100 lies in the box between the manage button, which ends at 39, and the save button,
    // which starts at 196.
    click (bar, { 100, 17 });
    auto* browser = bar.getBrowser();
    ASSERT_NE (browser, nullptr);
    ASSERT_NE (bar.getBrowserOverlay(), nullptr);
    EXPECT_EQ (browser->getParentComponent(), &host);
    EXPECT_EQ (browser->getBounds(), juce::Rectangle<int> (0, 0, 500, 400));

    juce::StringArray names;

    for (auto* row : browser->container.getTopLevelElements())
        names.add (row->getName());

    EXPECT_EQ (names, (juce::StringArray { "9 x", "10 x", "a", "B", "top 9", "Top 10" }));

    // Rows: 20 high, preset text 25 pixels right of its indent, inner rows hidden while closed.
    auto* topPreset = browser->container.getTopLevelElements()[4];
    EXPECT_EQ (topPreset->getHeight(), 20);
    EXPECT_EQ (topPreset->getIconArea(), juce::Rectangle<int> (29, 2, 16, 16));
    EXPECT_EQ (topPreset->getTextArea().getX(), 27 + 25);

    auto* folder = browser->container.getTopLevelElements()[0];
    ASSERT_TRUE (folder->isFolder());
    EXPECT_TRUE (folder->children[0]->getBounds().isEmpty());

    // Releasing the mouse on a folder row toggles it. The child row then gets real bounds right
    // below its folder, and its indent grows from 27 to 49, one level of 22 pixels.
    folder->mouseUp (mouseAt (*folder, { 5, 5 }));
    EXPECT_TRUE (folder->isOpen());
    EXPECT_EQ (folder->children[0]->getBounds(), juce::Rectangle<int> (0, 20, 500, 20));
    EXPECT_EQ (folder->children[0]->getIconArea().getX(), 49 + 2);
    // Seven rows are showing, the six top-level ones and the child just opened: 7 x 20 = 140, plus
    // 40 pixels that belong to no row, gives 180.
    EXPECT_EQ (browser->container.getHeight(), 40 + 20 * 7);

    // A second click on the box closes it again; a veto keeps it open.
    RecordingListener veto;
    veto.allowBrowser = false;
    presets().addListener (&veto);
    click (bar, { 100, 17 });
    EXPECT_NE (bar.getBrowser(), nullptr);
    // Must happen before the next click, which would otherwise be vetoed too. The listener is also
    // a local, and the manager would be left with a pointer to it once the test ends.
    presets().removeListener (&veto);

    click (bar, { 100, 17 });
    EXPECT_EQ (bar.getBrowser(), nullptr);
    // The one remaining child is the bar, so both the browser and its overlay have left the host.
    EXPECT_EQ (host.getNumChildComponents(), 1);

    // Pressing in the box and releasing outside it does not open it.
    bar.mouseDown (mouseAt (bar, { 100, 17 }));
    EXPECT_TRUE (bar.boxPressed);
    bar.mouseUp (mouseAt (bar, { 100, 80 }));
    EXPECT_FALSE (bar.boxPressed);
    EXPECT_EQ (bar.getBrowser(), nullptr);
}

TEST_F (BarFixture, BrowserLoadsOnSelectionStepsByKeysAndRevealsTheLoadedPreset)
{
    // A lone "Factory Presets" folder shows open at first.
    const auto first = setup.writePreset ("Factory Presets/One", "one");
    const auto second = setup.writePreset ("Factory Presets/Deep/Two", "two");
    presets().refreshPresetList();

    presets().showPresetBrowser (true);
    auto* browser = bar.getBrowser();
    ASSERT_NE (browser, nullptr);
    // Index 0 is the only top-level row, as both presets lie inside this folder. It starts open,
    // while "Deep" within it stays closed until a preset inside has to be revealed.
    auto* factory = browser->container.getTopLevelElements()[0];
    ASSERT_TRUE (factory->isOpen());

    // A click on a preset row loads it; the browser stays.
    auto* row = browser->container.findElement (first);
    ASSERT_NE (row, nullptr);
    row->mouseUp (mouseAt (*row, { 5, 5 }));
    ASSERT_TRUE (waitForCurrent (first));
    EXPECT_EQ (setup.processor.getSetting(), "one");
    EXPECT_NE (bar.getBrowser(), nullptr);

    // The down key loads the next preset of the list, which lies in a closed folder: its
    // folder opens.
    auto* deep = browser->container.findElement (second.getParentDirectory());
    ASSERT_NE (deep, nullptr);
    EXPECT_FALSE (deep->isOpen());
    // The list holds two presets, so the one after "One" is "Two" whether the step moves on or
    // wraps. The returned true means that the key was used.
    EXPECT_TRUE (browser->container.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    ASSERT_TRUE (waitForCurrent (second));
    // The browser and the folder row are looked up again on each poll instead of using the deep
    // pointer, so the wait also holds if the rows are rebuilt after the load.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return bar.getBrowser() != nullptr && bar.getBrowser()->container.findElement (second.getParentDirectory())->isOpen(); }));
    // A key the list has no use for returns false, which lets JUCE offer it to the parent
    // components.
    EXPECT_FALSE (browser->container.keyPressed (juce::KeyPress ('x')));

    // A double click loads and closes.
    browser = bar.getBrowser();
    row = browser->container.findElement (first);
    // The browser closes within this call while the load may finish later, hence the null check
    // first and the wait after it. From here on neither row nor browser may be used.
    row->mouseDoubleClick (mouseAt (*row, { 5, 5 }, 2));
    EXPECT_EQ (bar.getBrowser(), nullptr);
    EXPECT_TRUE (waitForCurrent (first));

    // A click on the overlay closes it too.
    presets().showPresetBrowser (true);
    ASSERT_NE (bar.getBrowserOverlay(), nullptr);
    bar.getBrowserOverlay()->mouseUp (mouseAt (*bar.getBrowserOverlay(), { 5, 5 }));
    EXPECT_EQ (bar.getBrowser(), nullptr);
}

TEST_F (BarFixture, ScreenshotsOfTheBarAndTheBrowser)
{
    const auto a = setup.writePreset ("Alpha", "a");
    setup.writePreset ("Beta", "b");
    presets().setCurrentPresetFile (a);
    presets().updateCurrentPresetName();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return bar.currentPresetName == "Alpha"; }));

    // The bar: the box filled with its background, the name drawn in the middle, the
    // manage and save images at its ends and the arrows beside it.
    const auto shot = bar.createComponentSnapshot (bar.getLocalBounds(), true, 1.0f);
    const juce::Colour background (0xff1a1a1a);
    // Both points lie inside the box but clear of its contents: x = 60 is right of the manage
    // button and x = 170 left of the save button, and both are near the top, above the centred
    // name.
    EXPECT_EQ (shot.getPixelAt (60, 6), background);
    EXPECT_EQ (shot.getPixelAt (170, 4), background);
    EXPECT_GT (countPixelsNotEqual (shot, { 100, 8, 60, 18 }, background), 20);       // the name
    EXPECT_GT (maxBrightness (shot, { 100, 8, 60, 18 }), 0.5f);
    // Reducing the 32 x 32 button by 8 on each side leaves its inner 16 x 16 pixels, so the count
    // comes from the image itself and not from the box's edge.
    EXPECT_GT (countPixelsNotEqual (shot, bar.manageButton.getBounds().reduced (8), background), 5);
    EXPECT_GT (countPixelsNotEqual (shot, bar.saveButton.getBounds().reduced (8), background), 5);
    // The arrows stand beside the box, where the bar paints no background, so their images are
    // compared with full transparency instead of the box colour.
    EXPECT_GT (countPixelsNotEqual (shot, bar.getNextButton().getBounds().reduced (6), juce::Colour (0x00000000)), 5);

    // A transparent background leaves the box unfilled.
    bar.backgroundOpacity = 0.0f;
    const auto clear = bar.createComponentSnapshot (bar.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (clear.getPixelAt (60, 6).getAlpha(), 0);

    // The browser: darkened overlay, the current preset's row brighter than the other.
    presets().showPresetBrowser (true);
    auto* browser = bar.getBrowser();
    ASSERT_NE (browser, nullptr);
    const auto view = host.createComponentSnapshot (host.getLocalBounds(), true, 1.0f);

    auto* alpha = browser->container.findElement (a);
    // Index 1 is Beta, since the two top-level presets are sorted by name and Alpha is current.
    auto* beta = browser->container.getTopLevelElements()[1];
    ASSERT_NE (alpha, nullptr);
    // Text and icon areas are relative to their row. Adding the row's y is enough to reach host
    // coordinates here, because rows start at x = 0 and the browser sits at the host's origin. The
    // width is cut to 60 so both rows are compared over equal areas at the start of their names.
    const auto alphaText = alpha->getTextArea().translated (0, alpha->getY()).withWidth (60);
    const auto betaText = beta->getTextArea().translated (0, beta->getY()).withWidth (60);
    const auto alphaIcon = alpha->getIconArea().translated (0, alpha->getY());
    const auto betaIcon = beta->getIconArea().translated (0, beta->getY());

    // The point (250, 300) lies far below the two rows, so its colour is the plain darkened
    // background. It serves as the reference for the text and the close button.
    EXPECT_GT (countPixelsNotEqual (view, alphaText, view.getPixelAt (250, 300)), 10);
    EXPECT_GT (maxBrightness (view, alphaText), maxBrightness (view, betaText) + 0.1f);
    EXPECT_GT (maxBrightness (view, alphaIcon), maxBrightness (view, betaIcon) + 0.1f);
    EXPECT_LT (view.getPixelAt (250, 300).getPerceivedBrightness(), 0.2f);                 // the overlay
    EXPECT_GT (countPixelsNotEqual (view, browser->closeButton->getBounds().reduced (4), view.getPixelAt (250, 300)), 20);
}

//==============================================================================
namespace
{
    /** A canvas whose View holds the given nodes, on a state given a preset manager, shown in
        a plug-in view. */
    struct PresetItemsFixture : ::testing::Test
    {
        void show (const juce::Array<juce::ValueTree>& nodes)
        {
            // The nodes go into the default tree's View before the state is loaded. ValueTree
            // handles share their data, so a test can keep its node, change a property after
            // show() and have the canvas react, and it can compare its node with the one an item
            // reports.
            auto tree = state.createDefaultGuiTree();
            auto view = tree.getChildWithName ("View");

            for (auto node : nodes)
                view.appendChild (node, nullptr);

            juce::ValueTree stored ("CanvasState");
            stored.appendChild (tree, nullptr);
            Quorvex::TheOrlith::CanvasState::LoadOptions options;
            state.loadCanvasState (stored, options);
            // The manager is attached after the load and before the view is built, so the preset
            // items find it when they are created.
            state.setPresets (setup.presets.get());

            editor = std::make_unique<Quorvex::TheOrlith::PluginView> (state);

            // The bar belongs to the canvas state and not to a particular item, so the scripted
            // dialogs serve all preset items of the canvas. The dialogs pointer stays null if
            // there is no bar.
            if (auto* bar = PresetBar::findOrCreate (state))
            {
                auto scripted = std::make_unique<ScriptedDialogs>();
                dialogs = scripted.get();
                bar->setDialogs (std::move (scripted));
            }
        }

        template <typename ItemType>
        ItemType* findItem (const juce::Identifier& type)
        {
            // Returns null when the tree has no node of the type, when the builder has no item for
            // it, or when the item is of another class, so tests assert the result before using
            // it. With several nodes of one type it finds the first; tests that need a certain one
            // ask the builder with that node.
            auto* builder = editor->getBuilder();
            auto node = findNode (state.getGuiTree(), type);
            return node.isValid() ? dynamic_cast<ItemType*> (builder->findGuiItem (node)) : nullptr;
        }

        static juce::ValueTree findNode (const juce::ValueTree& tree, const juce::Identifier& type)
        {
            // Depth-first search that tests the node itself before its children and stops at the
            // first match. An invalid tree means that nothing was found.
            if (tree.hasType (type))
                return tree;

            for (const auto& child : tree)
                if (auto found = findNode (child, type); found.isValid())
                    return found;

            return {};
        }

        ~PresetItemsFixture() override
        {
            // The view refers to the state and the bar, so it is taken down before anything else.
            // The members declared above it then follow in reverse order: state, processor, preset
            // manager and last the folders.
            editor.reset();
        }

        TemporaryFolder homeFolder;
        ScopedHome home { homeFolder.folder };
        PresetsSetup setup;
        CanvasTestProcessor processor;
        Quorvex::TheOrlith::CanvasState state { processor };
        std::unique_ptr<Quorvex::TheOrlith::PluginView> editor;
        ScriptedDialogs* dialogs = nullptr;
    };

}

using namespace Quorvex::TheOrlith;
namespace Ids = Quorvex::Ids;

TEST_F (PresetItemsFixture, TemplateGroupShowsTheNameStepsAndOpensTheBrowserInTheEditor)
{
    const auto a = setup.writePreset ("A", "a");
    const auto b = setup.writePreset ("B", "b");
    setup.presets->refreshPresetList();
    // B is made current before the view exists, so the check of the button text below shows that
    // the box takes an existing name when it is created and not just later changes.
    setup.presets->setCurrentPresetFile (b);
    setup.presets->updateCurrentPresetName();

    const auto group = createPresetMenuTemplateNode();
    ASSERT_EQ (group.getNumChildren(), 5);
    EXPECT_EQ ((int) group.getChild (3)["pos-x"], 364);
    show ({ group });

    auto* box = findItem<PresetMenuButtonComponent> (Ids::ItemTypes::presetMenuV2);
    auto* nextButton = findItem<PresetMenuNextButtonComponent> (Ids::ItemTypes::presetMenuNext);
    auto* previousButton = findItem<PresetMenuPreviousButtonComponent> (Ids::ItemTypes::presetMenuPrevious);
    ASSERT_NE (box, nullptr);
    ASSERT_NE (nextButton, nullptr);
    ASSERT_NE (previousButton, nullptr);
    EXPECT_EQ (box->getButton().getButtonText(), "B");
    EXPECT_FALSE (box->getButton().getToggleState());

    // Next from the last wraps to the first; the box follows the name.
    nextButton->buttonClicked (&nextButton->getButton());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return setup.presets->getCurrentPresetFile() == a; }));
    ASSERT_TRUE (pumpMessagesUntil ([&]() -> bool { return box->getButton().getButtonText() == "A"; }));

    previousButton->buttonClicked (&previousButton->getButton());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return setup.presets->getCurrentPresetFile() == b; }));

    // The box opens the browser over the editor view and closes it; edit mode closes it too.
    auto* bar = PresetBar::findOrCreate (state);
    ASSERT_NE (bar, nullptr);
    // One handler both opens and closes: the first call brings up the browser, the second removes
    // it, and the third opens it again so that edit mode has something to close.
    box->buttonClicked (&box->getButton());
    ASSERT_NE (bar->getBrowser(), nullptr);
    EXPECT_EQ (bar->getBrowser()->getParentComponent(), editor.get());
    box->buttonClicked (&box->getButton());
    EXPECT_EQ (bar->getBrowser(), nullptr);

    box->buttonClicked (&box->getButton());
    box->editModeChanged (true);
    EXPECT_EQ (bar->getBrowser(), nullptr);

    // The questions belong to the editor view.
    EXPECT_EQ (bar->alertParent.getComponent(), editor.get());

    // Inside its group the box does not offer the load warning; the group does.
    bool offered = false;

    // Collects over all properties, so a single match anywhere in the list is enough to set the
    // flag.
    for (const auto& p : box->getSettableProperties())
        offered = offered || p.name == Ids::Alert::showLoadPresetWarning;

    EXPECT_FALSE (offered);
}

TEST_F (PresetItemsFixture, LoadWarningSwitchFollowsTheSettingsNode)
{
    auto group = createPresetMenuTemplateNode();
    // False differs from the default, so the group's value can be told from an item that found no
    // setting.
    group.setProperty (Ids::Alert::showLoadPresetWarning, false, nullptr);

    juce::ValueTree lonelyNext (Ids::ItemTypes::presetMenuNext);
    setNodeBounds (lonelyNext, { 0, 100, 40, 40 });

    juce::ValueTree lonelyBox (Ids::ItemTypes::presetMenuV2);
    setNodeBounds (lonelyBox, { 0, 200, 300, 40 });

    show ({ group, lonelyNext, lonelyBox });

    // Items are looked up by node because the canvas has two boxes and two next buttons here, and
    // findItem would return the first of each type.
    auto* boxInGroup = dynamic_cast<PresetMenuButtonBase*> (editor->getBuilder()->findGuiItem (group.getChild (0)));
    auto* next = dynamic_cast<PresetMenuButtonBase*> (editor->getBuilder()->findGuiItem (lonelyNext));
    auto* alone = dynamic_cast<PresetMenuButtonBase*> (editor->getBuilder()->findGuiItem (lonelyBox));
    ASSERT_NE (boxInGroup, nullptr);
    ASSERT_NE (next, nullptr);
    ASSERT_NE (alone, nullptr);

    struct Case { PresetMenuButtonBase* item; bool expected; juce::ValueTree settings; };
    // The box in the group reads the group's false. The next button alone has no settings node,
    // and the lone box is its own node but without the property, so both fall back to true. As the
    // first case leaves the manager at false, the second shows that a click writes the value even
    // when it is the default.
    const Case cases[] = { { boxInGroup, false, group }, { next, true, {} }, { alone, true, lonelyBox } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.item->findSettingsNode(), c.settings);
        c.item->buttonClicked (&c.item->getButton());
        EXPECT_EQ (setup.presets->showLoadPresetWarning, c.expected);
        // A click on a box opens the browser. Closing it here makes each case start with it
        // closed, since the next box click would otherwise close it.
        setup.presets->showPresetBrowser (false);
    }

    bool offered = false;

    for (const auto& p : alone->getSettableProperties())
        offered = offered || p.name == Ids::Alert::showLoadPresetWarning;

    EXPECT_TRUE (offered);
}

TEST_F (PresetItemsFixture, LegacyMenuHostsAndRestylesTheBar)
{
    juce::ValueTree menu (Ids::ItemTypes::presetMenu);
    setNodeBounds (menu, { 10, 10, 400, 35 });
    // Colours are stored as hexadecimal ARGB text: "ff204060" becomes the opaque colour 0xff204060
    // that is checked on the bar below.
    menu.setProperty ("BackgroundColour", "ff204060", nullptr);
    menu.setProperty ("PresetMenuOpacity", 1.0, nullptr);
    show ({ menu });

    auto* item = findItem<Legacy::PresetMenuComponent> (Ids::ItemTypes::presetMenu);
    ASSERT_NE (item, nullptr);
    auto* bar = item->getBar();
    ASSERT_NE (bar, nullptr);
    EXPECT_EQ (bar->getParentComponent(), item);
    EXPECT_TRUE (bar->isVisible());
    EXPECT_EQ (bar->backgroundColour, juce::Colour (0xff204060));

    // An empty text colour gives the default back; opacity 0 clears the background.
    menu.setProperty ("TextColour", "", nullptr);
    menu.setProperty ("PresetMenuOpacity", 0.0, nullptr);
    pumpMessages();
    EXPECT_EQ (bar->outlineColour, juce::Colour (0xffb3b3b3));
    EXPECT_FLOAT_EQ (bar->backgroundOpacity, 0.0f);

    // The bar is drawn in the editor: its box outline shows against the editor's black.
    menu.setProperty ("PresetMenuOpacity", 1.0, nullptr);
    pumpMessages();
    const auto shot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    // boxBounds is relative to the bar, which sits inside the item, the canvas and the view.
    // Adding the bar's screen position and subtracting the editor's gives the same box in the
    // snapshot's coordinates.
    const auto boxInEditor = bar->boxBounds + bar->getScreenPosition() - editor->getScreenPosition();
    // 60 pixels in from the left and 10 above the middle is clear of the manage button and the
    // centred name, so the pixel shows the background fill alone.
    EXPECT_EQ (shot.getPixelAt (boxInEditor.getX() + 60, boxInEditor.getCentreY() - 10), juce::Colour (0xff204060));

    // Too small an item hides the bar.
    menu.setProperty ("pos-height", 2, nullptr);
    pumpMessages();
    EXPECT_FALSE (bar->isVisible());
}

TEST_F (PresetItemsFixture, LegacyMenuMakesTheNextArrowsSetFirstAndOffersThemPreviousFirst)
{
    juce::ValueTree menu (Ids::ItemTypes::presetMenu);
    setNodeBounds (menu, { 10, 10, 400, 35 });
    show ({ menu });

    auto* item = findItem<Legacy::PresetMenuComponent> (Ids::ItemTypes::presetMenu);
    ASSERT_NE (item, nullptr);

    // The sets in the order they were made: the first is the item's main set.
    juce::StringArray made;

    for (const auto& set : item->getAssetSets())
        made.add (set->name);

    EXPECT_EQ (made, juce::StringArray ({ "Assets Next", "Assets Previous", "Assets Save", "Assets Manage" }));
    ASSERT_NE (item->getAssetSet(), nullptr);
    EXPECT_EQ (item->getAssetSet()->name, "Assets Next");

    // The inspector lists their images previous, next, save, manage.
    juce::StringArray offered;

    for (const auto& p : item->getSettableProperties())
        if (p.name.toString().endsWith (":NormalImageA"))
            offered.add (p.name.toString());

    EXPECT_EQ (offered, juce::StringArray ({ "Assets Previous:NormalImageA", "Assets Next:NormalImageA",
                                             "Assets Save:NormalImageA", "Assets Manage:NormalImageA" }));

    // A set still reaches its own button of the bar.
    auto* bar = item->getBar();
    ASSERT_NE (bar, nullptr);
    // The arrows have an image for the pressed state and the save button has none. A mix-up
    // between sets and buttons would show up as a null in the wrong place.
    EXPECT_NE (bar->getNextButton().downImage, nullptr);
    EXPECT_NE (bar->getPreviousButton().downImage, nullptr);
    EXPECT_EQ (bar->saveButton.downImage, nullptr);
}

TEST_F (PresetItemsFixture, AlertsRaisedInsideThePresetItemsTakeTheirSettingsNodesLook)
{
    auto group = createPresetMenuTemplateNode();
    group.setProperty ("AlertBorderColour", "ff00ff00", nullptr);

    juce::ValueTree lonelyNext (Ids::ItemTypes::presetMenuNext);
    setNodeBounds (lonelyNext, { 0, 100, 40, 40 });

    juce::ValueTree menu (Ids::ItemTypes::presetMenu);
    setNodeBounds (menu, { 0, 200, 400, 35 });
    // The menu's own border is blue while the group's is green, so the result tells which node was
    // asked. With a group on the canvas, the menu's own colour is passed over.
    menu.setProperty ("AlertBorderColour", "ff0000ff", nullptr);

    show ({ group, lonelyNext, menu });

    auto* builder = editor->getBuilder();
    auto* boxInGroup = dynamic_cast<Quorvex::FxRack::AlertWindowStyleProvider*> (builder->findGuiItem (group.getChild (0)));
    auto* next = dynamic_cast<Quorvex::FxRack::AlertWindowStyleProvider*> (builder->findGuiItem (lonelyNext));
    auto* legacy = dynamic_cast<Quorvex::FxRack::AlertWindowStyleProvider*> (builder->findGuiItem (menu));
    ASSERT_NE (boxInGroup, nullptr);
    ASSERT_NE (next, nullptr);
    ASSERT_NE (legacy, nullptr);

    const Quorvex::FxRack::AlertWindowStyle defaults;
    // A colour that no node uses. It is put into the style before each call, so an item that
    // answers false can be seen to have left the style alone.
    const auto untouched = juce::Colour (0xff123456);

    struct Case { const char* what; Quorvex::FxRack::AlertWindowStyleProvider* item; bool answers; juce::Colour border; };
    const Case cases[] = {
        { "box inside its group",     boxInGroup, true,  juce::Colour (0xff00ff00) },
        { "a button without a group", next,       false, untouched },
        { "legacy menu beside a group takes the group's look", legacy, true, juce::Colour (0xff00ff00) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Quorvex::FxRack::AlertWindowStyle style;
        style.borderColour = untouched;
        EXPECT_EQ (c.item->getAlertWindowStyle (style), c.answers);
        EXPECT_EQ (style.borderColour, c.border);

        // None of the nodes sets a title font, so an item that does answer must leave the default
        // height and change just what its node names.
        if (c.answers)
            EXPECT_EQ (style.titleFont.getHeight(), defaults.titleFont.getHeight());
    }
}

/*  In the editor the browser hangs below the preset items as an opaque panel as wide as they
    are, its top where the canvas puts it (in the canvas's units) at every size of the editor;
    beside the panel it lets clicks through to the overlay, which closes it. With more rows than
    fit, the scroll bar stands beside the rows, which end where it begins. */
TEST_F (PresetItemsFixture, TheBrowserHangsBelowThePresetItemsAsAnOpaquePanel)
{
    // Forty rows are more than the panel can show at either editor size, which brings up the
    // scroll bar. Take 20 lies in the middle of the list, so it has to be scrolled to before it is
    // visible.
    for (int i = 1; i <= 40; ++i)
        setup.writePreset ("Takes/Take " + juce::String (i), "take");

    const auto current = setup.presetFile ("Takes/Take 20");
    setup.presets->refreshPresetList();
    setup.presets->setCurrentPresetFile (current);

    auto group = createPresetMenuTemplateNode();
    // The padding is set on the box's node, the group's first child. Moving all five items to y =
    // 8 puts them in one line above the panel's top at 50.
    group.getChild (0).setProperty (Ids::Alert::presetMenuPaddingTop, 50, nullptr);

    for (int i = 0; i < group.getNumChildren(); ++i)
        group.getChild (i).setProperty ("pos-y", 8, nullptr);

    show ({ group });

    auto* box = findItem<PresetMenuButtonComponent> (Ids::ItemTypes::presetMenuV2);
    auto* bar = PresetBar::findOrCreate (state);
    ASSERT_NE (box, nullptr);
    ASSERT_NE (bar, nullptr);

    for (const int width : { 800, 400 })
    {
        SCOPED_TRACE (width);
        // The two sizes have the same proportions, 800 x 600 and 400 x 300, so the canvas is
        // scaled and positions in its units no longer equal editor pixels at both.
        editor->setSize (width, width * 3 / 4);
        box->buttonClicked (&box->getButton());
        auto* browser = bar->getBrowser();
        ASSERT_NE (browser, nullptr);
        ASSERT_EQ (browser->getParentComponent(), editor.get());

        // Under the items, as wide as all five together; its top at 50 on the canvas.
        juce::Rectangle<int> items;

        // Unites the bounds of the preset items in editor coordinates, after scaling. Other
        // children of the group are skipped by the cast, so the expected width comes from the
        // buttons alone.
        for (auto* child : box->getParentComponent()->getChildren())
            if (dynamic_cast<PresetMenuButtonBase*> (child) != nullptr)
                items = items.isEmpty() ? editor->getLocalArea (child, child->getLocalBounds())
                                        : items.getUnion (editor->getLocalArea (child, child->getLocalBounds()));

        const auto root = editor->getBuilder()->getRootItem();
        // The panel area is relative to the browser component, which is wider than the panel.
        // Adding the browser's position moves it into the editor's coordinates, the same as those
        // of the items.
        const auto panel = browser->getPanelArea() + browser->getPosition();
        EXPECT_EQ (browser->getY(), editor->getLocalPoint (root, juce::Point<int> (0, 50)).y);
        EXPECT_EQ (panel.getX(), items.getX());
        EXPECT_EQ (panel.getWidth(), items.getWidth());
        EXPECT_LE (panel.getBottom(), editor->getHeight());

        // Opaque inside, clear beside it, where clicks go through.
        const auto shot = browser->createComponentSnapshot (browser->getLocalBounds(), false, 1.0f);
        // Stays 8 pixels away from the panel's edge and reads every second pixel in both
        // directions, which is dense enough to catch a see-through patch and reads a quarter of
        // the pixels.
        const auto inside = browser->getPanelArea().reduced (8);
        int seeThrough = 0;

        for (int y = inside.getY(); y < inside.getBottom(); y += 2)
            for (int x = inside.getX(); x < inside.getRight(); x += 2)
                seeThrough += shot.getPixelAt (x, y).getAlpha() < 255 ? 1 : 0;

        EXPECT_EQ (seeThrough, 0);
        const juce::Point<int> beside (browser->getPanelArea().getRight() + 10, browser->getPanelArea().getCentreY());
        // Needed for the next check to mean anything: JUCE returns a transparent colour for a
        // point outside the image, so the alpha test would pass there without looking at the
        // browser.
        ASSERT_LT (beside.x, browser->getWidth());
        EXPECT_EQ (shot.getPixelAt (beside.x, beside.y).getAlpha(), 0);
        // A false hit test makes JUCE pass the click to the component behind, here the overlay
        // that closes the browser.
        EXPECT_FALSE (browser->hitTest (beside.x, beside.y));

        // The rows end where the scroll bar begins, inside the panel.
        auto& scrollBar = browser->viewport.getVerticalScrollBar();
        ASSERT_TRUE (scrollBar.isVisible());
        EXPECT_EQ (browser->container.getWidth(), browser->viewport.getWidth() - browser->viewport.getScrollBarThickness());
        const auto scroll = editor->getLocalArea (&scrollBar, scrollBar.getLocalBounds());
        EXPECT_TRUE (panel.contains (scroll));
        EXPECT_EQ (editor->getLocalArea (&browser->container, browser->container.getLocalBounds()).getRight(), scroll.getX());

        // The current preset is revealed, marked by a fill.
        auto* row = browser->container.findElement (current);
        ASSERT_NE (row, nullptr);
        EXPECT_TRUE (browser->viewport.getViewArea().contains (row->getBounds()));
        // The row is drawn alone, without the panel behind it, so full alpha at its right end,
        // beyond the short name, can only come from the row's own fill.
        const auto rowShot = row->createComponentSnapshot (row->getLocalBounds(), false, 1.0f);
        EXPECT_EQ (rowShot.getPixelAt (rowShot.getWidth() - 3, rowShot.getHeight() / 2).getAlpha(), 255);

        // A click on the overlay beside the panel closes it.
        bar->getBrowserOverlay()->mouseUp (mouseAt (*bar->getBrowserOverlay(), { 5, 5 }));
        EXPECT_EQ (bar->getBrowser(), nullptr);
    }
}

/*  Without a system dialog, the file chooser opens inside the component given as its parent,
    fitted into it and drawn in the look of the alerts raised there: their background and
    frame, their buttons by role with whole captions. Cancel reports no file. */
TEST (PresetChooser, OpensInsideItsParentInTheLookOfItsAlerts)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the system's own dialog would open";

    if (! QeltaTest::hasDisplay())
        GTEST_SKIP() << QeltaTest::noDisplay;

    // Plays the part of an editor that styles its alerts. Background, border and primary button
    // colour are values the checks below can recognise; what is not set here keeps its default,
    // such as the caption colours.
    struct Editor : juce::Component, Quorvex::FxRack::AlertWindowStyleProvider
    {
        bool getAlertWindowStyle (Quorvex::FxRack::AlertWindowStyle& style) override
        {
            style.backgroundColourTop = style.backgroundColourBottom = juce::Colour (0xff203040);
            style.borderColour = juce::Colour (0xff00c0c0);
            style.buttonFont = style.buttonFont.withHeight (14.0f);
            style.getButtonColours (Quorvex::FxRack::AlertButtonRole::primary).backgroundNormal = juce::Colour (0xff00c0c0);
            return true;
        }
    } parent;

    TemporaryFolder folder;
    parent.setSize (873, 450);
    parent.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    parent.setVisible (true);
    // The chooser opens inside this window, so the window has to be on screen before the test goes
    // on.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return parent.isShowing(); }));

    PresetDialogs dialogs;
    // The optional separates "not answered yet" from "answered with no file", as a cancelled
    // chooser reports an empty juce::File.
    std::optional<juce::File> chosen;
    dialogs.chooseFile ({ "Save Preset", folder.folder.getChildFile ("Lead.preset"), "*.preset", true }, &parent,
                        [&] (const juce::File& f) { chosen = f; });

    auto* dialog = dialogs.getOpenChooserDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getParentComponent(), &parent);
    EXPECT_TRUE (parent.getLocalBounds().contains (dialog->getBounds()));
    pumpMessages (100);

    // The snapshot covers just the dialog's bounds, so its origin is the dialog's corner: row 0 is
    // the frame, and row 6 lies inside it on the background. The middle column keeps clear of the
    // corners.
    const auto shot = parent.createComponentSnapshot (dialog->getBounds(), true, 1.0f);
    EXPECT_EQ (shot.getPixelAt (shot.getWidth() / 2, 6), juce::Colour (0xff203040));   // its background
    EXPECT_EQ (shot.getPixelAt (shot.getWidth() / 2, 0), juce::Colour (0xff00c0c0));   // its frame

    juce::TextButton *save = nullptr, *cancel = nullptr;
    // A std::function, because the lambda has to call itself to reach buttons nested at any depth.
    std::function<void (juce::Component&)> find = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            // The conditional picks the variable to assign to: save, cancel, or for any other
            // caption b itself, which changes nothing.
            if (auto* b = dynamic_cast<juce::TextButton*> (child))
                (b->getButtonText() == "Save" ? save : (b->getButtonText() == "Cancel" ? cancel : b)) = b;

            find (*child);
        }
    };
    find (*dialog);
    ASSERT_NE (save, nullptr);
    ASSERT_NE (cancel, nullptr);

    // Other tests share the X server and its pointer: the buttons are read as they look
    // without it, whatever it hovers over.
    save->setState (juce::Button::buttonNormal);
    cancel->setState (juce::Button::buttonNormal);

    const Quorvex::FxRack::AlertWindowStyle defaults;
    // The parent changed the button font's height alone, so the default font at 14 is the one the
    // captions must be drawn in.
    const auto font = defaults.buttonFont.withHeight (14.0f);
    const auto saveShot = save->createComponentSnapshot (save->getLocalBounds(), true, 1.0f);
    EXPECT_EQ (saveShot.getPixelAt (6, save->getHeight() / 2), juce::Colour (0xff00c0c0));
    // Expects no pixel to differ from the whole caption, so a shortened or squeezed one fails. The
    // text colours are the defaults for each button's role: primary for Save, tertiary for Cancel.
    EXPECT_EQ (pixelsUnlikeWholeCaption (*save, font, defaults.getButtonColours (Quorvex::FxRack::AlertButtonRole::primary).textNormal), 0);
    EXPECT_EQ (pixelsUnlikeWholeCaption (*cancel, font, defaults.getButtonColours (Quorvex::FxRack::AlertButtonRole::tertiary).textNormal), 0);

    // triggerClick posts the click as a message, so the callback runs during the pump below and
    // not within this call.
    cancel->triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return chosen.has_value(); }));
    EXPECT_EQ (*chosen, juce::File());
    EXPECT_EQ (dialogs.getOpenChooserDialog(), nullptr);
    parent.removeFromDesktop();

    // A chooser whose editor closes is cancelled, and nothing is left modal to block the next.
    auto closing = std::make_unique<Editor>();
    closing->setSize (873, 450);
    closing->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    closing->setVisible (true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return closing->isShowing(); }));
    // Cleared so that the wait after closing the editor cannot be satisfied by the answer from the
    // first chooser.
    chosen.reset();
    dialogs.chooseFile ({ "Load Preset", folder.folder, "*.preset", false }, closing.get(), [&] (const juce::File& f) { chosen = f; });
    ASSERT_NE (dialogs.getOpenChooserDialog(), nullptr);
    EXPECT_NE (juce::Component::getCurrentlyModalComponent(), nullptr);

    // Destroys the parent while the dialog inside it is still open and modal. The callback must
    // still come, with an empty file, and the modal state must end, or later dialogs would be
    // blocked.
    closing.reset();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return chosen.has_value(); }));
    EXPECT_EQ (*chosen, juce::File());
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}

/*  The load chooser takes a file the user picks among those listed: its name box cannot be
    typed into. The save chooser's can, for the new preset's name. */
TEST (PresetChooser, OnlyTheSaveChooserTakesATypedName)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the system's own dialog would open";

    if (! QeltaTest::hasDisplay())
        GTEST_SKIP() << QeltaTest::noDisplay;

    TemporaryFolder folder;
    juce::Component parent;
    parent.setSize (873, 450);
    parent.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    parent.setVisible (true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return parent.isShowing(); }));

    for (const bool forSaving : { false, true })
    {
        // Each round has its own dialogs and its own result, while the parent window is shared.
        PresetDialogs dialogs;
        std::optional<juce::File> chosen;
        dialogs.chooseFile ({ forSaving ? "Save Preset" : "Load Preset", folder.folder, "*.preset", forSaving }, &parent,
                            [&] (const juce::File& f) { chosen = f; });

        auto* dialog = dialogs.getOpenChooserDialog();
        ASSERT_NE (dialog, nullptr) << forSaving;
        pumpMessages (20);

        juce::TextEditor* nameBox = nullptr;
        juce::TextButton* cancel = nullptr;
        std::function<void (juce::Component&)> find = [&] (juce::Component& c)
        {
            for (auto* child : c.getChildren())
            {
                // The test is on the parent, so only a text editor directly inside the file
                // browser counts as the name box, and not an editor nested in another of its
                // controls.
                if (dynamic_cast<juce::FileBrowserComponent*> (&c) != nullptr)
                    if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
                        nameBox = editor;

                if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == "Cancel")
                    cancel = b;

                find (*child);
            }
        };
        find (*dialog);
        ASSERT_NE (nameBox, nullptr) << forSaving;
        // The name box is read-only exactly when loading, so the expected value is the opposite of
        // forSaving.
        EXPECT_EQ (nameBox->isReadOnly(), ! forSaving) << (forSaving ? "save" : "load");

        ASSERT_NE (cancel, nullptr);
        cancel->triggerClick();
        // The callback refers to this round's chosen, so it has to run before the round ends.
        // Cancelling also closes the dialog, which leaves the parent free for the next one.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return chosen.has_value(); }));
    }

    parent.removeFromDesktop();
}
