/*
 * Checks the preset manager from outside: what it stores, what it tells its listeners and GUI, and
 * what reaches the processor. Most tests run on PresetsSetup, where a StateProcessor records the
 * states it is handed, a RecordingListener the calls it hears and a ScriptedUi the requests it
 * gets. Some results are there at once, while others, such as the shown name after a marker change
 * or a load from the arrows, arrive through the message loop. Tests therefore pump messages before
 * they look at those, and clear the recorded calls before the step they measure.
 */
#include "presets/Presets.h"

#include "presets/PresetTestSupport.h"
#include "support/MessageLoop.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace
{
using namespace QeltaTest::PresetTests;
using QeltaTest::TemporaryFolder;

// The names used in a saved parameter list: a PARAMS tree with one PARAM child per parameter,
// which carries "id" and "value".
const juce::Identifier paramsId { "PARAMS" }, paramId { "PARAM" }, idId { "id" }, valueId { "value" };

struct PresetsFixture : ::testing::Test, PresetsSetup {};

//==============================================================================
TEST (PresetFileExtension, IsThePlatformNameWithoutBlanksAndHyphensLowerCased)
{
    // Blanks and hyphens are dropped, the rest is lower-cased and put between "." and "preset": "
    // A - B " becomes "AB", then "ab", then ".abpreset". A tab is not a blank here and stays.
    const struct { const char* platform; const char* extension; } cases[] {
        { "The Velmora",    ".thevelmorapreset" },
        { "Qelta",          ".qeltapreset" },
        { "Drum-Bus Pro",   ".drumbuspropreset" },
        { " A - B ",        ".abpreset" },
        { "UPPER lower",    ".upperlowerpreset" },
        { "Tab\tKept",      ".tab\tkeptpreset" },
        { "",               ".preset" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (NubPresetMenu::makePresetFileExtension (c.platform), juce::String (c.extension)) << c.platform;
}

TEST (PresetsConstruction, UsesTheOverridesAndCreatesTheFolder)
{
    TemporaryFolder folder;
    StateProcessor processor;

    NubPresetMenu::Config config;
    // Two of the parent folders do not exist yet either, so the constructor has to create the
    // whole path, not just its last part.
    config.presetFolderOverride = folder.folder.getChildFile ("deep/er/Presets").getFullPathName();
    config.fileExtensionOverride = ".custom";
    config.fallbackText = "fallback";

    Presets presets (processor, "Maker", "Platform", config, juce::String());

    EXPECT_EQ (presets.getPresetFolder(), folder.folder.getChildFile ("deep/er/Presets"));
    EXPECT_TRUE (presets.getPresetFolder().isDirectory());
    EXPECT_EQ (presets.getFileExtension(), ".custom");
    EXPECT_EQ (presets.getText(), "fallback");
    EXPECT_EQ (presets.getCurrentPresetName(), "PRESETS");
    EXPECT_FALSE (presets.getCurrentPresetWasModified());
    EXPECT_EQ (presets.getCurrentPresetFile(), juce::File());

    // The same config as above, so the text passed to the constructor is shown to win over the
    // config's fallback text.
    Presets withText (processor, "Maker", "Platform", config, "own text");
    EXPECT_EQ (withText.getText(), "own text");
}

TEST (PresetsConstruction, DefaultFolderIsMakerThenPlatformThenPresetsInTheUserDataFolder)
{
    TemporaryFolder home;
    // HOME has to be redirected before the user data folder is looked up. Destruction runs in
    // reverse order, so HOME is put back before the temporary folder goes.
    ScopedHome scopedHome (home.folder);
    StateProcessor processor;

    const auto userData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    // An assertion that ends the test, not a mere expectation: the manager below creates its
    // folder, and that must not happen in the real home folder of whoever runs the tests.
    ASSERT_TRUE (userData.isAChildOf (home.folder)) << userData.getFullPathName();

    Presets presets (processor, "Some Maker", "The Velmora", NubPresetMenu::Config(), juce::String());

    const auto expected = userData.getChildFile ("Some Maker").getChildFile ("The Velmora").getChildFile ("Presets");
    EXPECT_EQ (presets.getPresetFolder(), expected);
    EXPECT_TRUE (expected.isDirectory());
    EXPECT_EQ (presets.getFileExtension(), ".thevelmorapreset");
}

//==============================================================================
TEST_F (PresetsFixture, AddingAListenerGivesTheFourInitialCallsEveryTime)
{
    makeCurrent ("Song", false);

    RecordingListener listener;
    presets->addListener (&listener);

    // The order is fixed: loaded, marker, browser choice, name. The path after "chosen:" is blank
    // because nothing has been picked in the browser.
    const juce::StringArray initial { "loaded:Song" + presets->getFileExtension(), "modified:0", "chosen:", "name:Song" };
    EXPECT_EQ (listener.calls, initial);

    listener.calls.clear();
    presets->addListener (&listener);
    EXPECT_EQ (listener.calls, initial);

    // Still one entry in the list: one notification per change.
    listener.calls.clear();
    presets->setCurrentPresetWasModified (true);
    // The name call is absent because the marker refreshes the name through the message loop,
    // which does not run in this test.
    EXPECT_EQ (listener.calls, juce::StringArray ("modified:1"));

    presets->addListener (nullptr); // ignored

    presets->removeListener (&listener);
    listener.calls.clear();
    presets->setCurrentPresetWasModified (false);
    EXPECT_TRUE (listener.calls.isEmpty());
}

TEST_F (PresetsFixture, ShownNameFollowsTheCurrentFileAndTheMarker)
{
    // A shown name needs a current file that exists as a file; a deleted one or a folder falls
    // back to "PRESETS". The star is added to a real name alone, so a set marker without a file
    // still gives plain "PRESETS".
    const struct
    {
        const char* what;
        std::function<juce::File (PresetsSetup&)> file;
        bool modified;
        const char* expectedName;
    } cases[] {
        { "no file",           [] (PresetsSetup&)   { return juce::File(); },                     false, "PRESETS" },
        { "no file, modified", [] (PresetsSetup&)   { return juce::File(); },                     true,  "PRESETS" },
        { "existing file",     [] (PresetsSetup& f) { return f.writePreset ("My Song", "x"); },   false, "My Song" },
        { "modified file",     [] (PresetsSetup& f) { return f.writePreset ("My Song", "x"); },   true,  "My Song*" },
        { "deleted file",      [] (PresetsSetup& f) { auto s = f.writePreset ("Gone", "x"); s.deleteFile(); return s; }, false, "PRESETS" },
        { "a folder",          [] (PresetsSetup& f) { return f.folder.folder; },                  false, "PRESETS" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // The cases share one manager, so each sets both the file and the marker and inherits
        // nothing from the case before. The file is made here, when the case runs, and the
        // explicit name update saves waiting for the message loop.
        presets->setCurrentPresetFile (c.file (*this));
        presets->setCurrentPresetWasModified (c.modified);
        presets->updateCurrentPresetName();

        EXPECT_EQ (presets->getCurrentPresetName(), c.expectedName);
    }
}

TEST_F (PresetsFixture, NameListenersHearOnlyRealChangesAndTheMarkerRefreshesTheName)
{
    makeCurrent ("Song", false);

    RecordingListener listener;
    presets->addListener (&listener);
    listener.calls.clear();

    presets->updateCurrentPresetName();
    EXPECT_TRUE (listener.calls.isEmpty());

    presets->setCurrentPresetWasModified (true);
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return presets->getCurrentPresetName() == "Song*"; }));
    // The marker call comes straight from the setter on this thread; the name call follows once
    // the message loop has run.
    EXPECT_EQ (listener.calls, juce::StringArray ("modified:1", "name:Song*"));

    // The listener is a local while the manager belongs to the fixture and outlives it, so it has
    // to be taken off before the test ends.
    presets->removeListener (&listener);
}

TEST_F (PresetsFixture, MarkerSetWhileApplyingStoresFalseAndSaysSo)
{
    RecordingListener listener;
    presets->addListener (&listener);
    listener.calls.clear();

    // The flag is set by hand to stand for a load in progress. Parameter changes caused by a load
    // must not mark the preset as edited, so the setter turns the true into false and still
    // notifies, although the stored value was false before.
    presets->isApplyingPreset = true;
    presets->setCurrentPresetWasModified (true);
    presets->isApplyingPreset = false;

    EXPECT_FALSE (presets->getCurrentPresetWasModified());
    EXPECT_EQ (listener.calls, juce::StringArray ("modified:0"));

    presets->removeListener (&listener);
}

//==============================================================================
/*  A change inside a gesture marks the current preset; made while no preset file is current
    (none loaded yet, or its file gone), it is kept apart instead, so that a load asks before
    it replaces it. */
TEST_F (PresetsFixture, ParameterChangesMarkOnlyInsideAGestureWithACurrentPresetFile)
{
    using Action = std::function<void (PresetsSetup&)>;

    const Action withFile = [] (PresetsSetup& f) { f.makeCurrent ("Song", false); };
    const Action gesture = [] (PresetsSetup& f) { f.processor.gain->beginChangeGesture(); };

    // Open gestures are counted across all parameters, not per parameter. With two begun on gain
    // and one ended on mix, one is left, so a change still marks. Ends without a begin stop at
    // zero: if two of them took the count to -2, the next begin would give -1 and its change would
    // be missed. Gain-reduction meters neither raise nor lower the count, since they move by
    // themselves while audio runs.
    const struct
    {
        const char* what;
        std::vector<Action> setup;
        // A pointer to member, because each case gets its own processor, which does not exist yet
        // when the table is built.
        juce::AudioParameterFloat* StateProcessor::* changed;
        // No case expects both this and keptApart: a change counts for the current preset, or is
        // kept apart, or is ignored.
        bool marks;
        bool keptApart = false; // counted as a change made without a preset
    } cases[] {
        { "inside a gesture",               { withFile, gesture }, &StateProcessor::gain, true },
        { "outside any gesture",            { withFile },          &StateProcessor::gain, false },
        { "no current file",                { gesture },           &StateProcessor::gain, false, true },
        { "no current file, no gesture",    {},                    &StateProcessor::gain, false },
        { "no current file, while applying", { gesture, [] (PresetsSetup& f) { f.presets->isApplyingPreset = true; } },
                                                                   &StateProcessor::gain, false },
        { "no current file, gain reduction", { gesture },          &StateProcessor::compressorReduction, false },
        { "deleted current file",           { withFile, gesture, [] (PresetsSetup& f) { f.presets->getCurrentPresetFile().deleteFile(); } },
                                                                   &StateProcessor::gain, false, true },
        { "current file is a folder",       { gesture, [] (PresetsSetup& f) { f.presets->setCurrentPresetFile (f.folder.folder); } },
                                                                   &StateProcessor::gain, false, true },
        { "while applying",                 { withFile, gesture, [] (PresetsSetup& f) { f.presets->isApplyingPreset = true; } },
                                                                   &StateProcessor::gain, false },
        { "while saving",                   { withFile, gesture, [] (PresetsSetup& f) { f.presets->isSavingPreset = true; } },
                                                                   &StateProcessor::gain, false },
        { "compressor gain reduction",      { withFile, gesture }, &StateProcessor::compressorReduction, false },
        { "gate gain reduction",            { withFile, gesture }, &StateProcessor::gateReduction, false },
        { "other meters count",             { withFile, gesture }, &StateProcessor::inputMeter, true },
        { "gesture of a gain-reduction meter is not counted",
                                            { withFile, [] (PresetsSetup& f) { f.processor.compressorReduction->beginChangeGesture(); } },
                                                                   &StateProcessor::gain, false },
        { "gesture closed again",           { withFile, gesture, [] (PresetsSetup& f) { f.processor.gain->endChangeGesture(); } },
                                                                   &StateProcessor::gain, false },
        { "end without begin leaves the count at zero",
                                            { withFile, [] (PresetsSetup& f) { f.processor.gain->endChangeGesture(); f.processor.gain->endChangeGesture(); },
                                              gesture },           &StateProcessor::gain, true },
        { "two gestures, one closed",       { withFile, gesture, gesture, [] (PresetsSetup& f) { f.processor.mix->endChangeGesture(); } },
                                                                   &StateProcessor::mix, true },
        { "end of a gain-reduction gesture does not close another",
                                            { withFile, gesture, [] (PresetsSetup& f) { f.processor.gateReduction->endChangeGesture(); } },
                                                                   &StateProcessor::gain, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        PresetsSetup fixture; // fresh gesture count and marker
        // The steps run in the order listed, which matters: the "deleted current file" case has to
        // make the preset before it can delete it.
        for (const auto& step : c.setup)
            step (fixture);

        (fixture.processor.*c.changed)->setValueNotifyingHost (0.75f);

        EXPECT_EQ (fixture.presets->getCurrentPresetWasModified(), c.marks);
        // Checked for the ignored changes too, so a change that must not mark cannot slip into the
        // other flag unnoticed.
        EXPECT_EQ (fixture.presets->hasUnsavedChangesWithoutPreset(), c.keptApart);
    }
}

// A host automates and gestures on its own threads, the audio thread among them.
TEST_F (PresetsFixture, OffTheMessageThreadTheWatcherTouchesOnlyAtomicsAndListenersHearOnTheMessageThread)
{
    makeCurrent ("Song", false);

    RecordingListener listener;
    presets->addListener (&listener);
    listener.calls.clear();

    // Looked up before the thread starts, so the guarded stretch holds nothing but the manager's
    // own calls.
    const auto gainIndex = processor.gain->getParameterIndex();
    bool clean = false;
    std::string report;

    std::thread audio ([&]
    {
        QeltaTest::RealtimeGuard guard;
        // The manager's callbacks are called directly, not through the parameter, so the guard
        // watches the manager's work and not JUCE's own notification code.
        presets->audioProcessorParameterChangeGestureBegin (&processor, gainIndex);
        presets->audioProcessorParameterChanged (&processor, gainIndex, 0.5f);
        presets->audioProcessorParameterChanged (&processor, gainIndex, 0.6f);
        presets->audioProcessorParameterChangeGestureEnd (&processor, gainIndex);
        presets->setCurrentPresetWasModified (true);
        // The guard is disarmed before its result is read, so that copying the report into a
        // string does not fall within the guarded stretch.
        guard.disarm();
        clean = guard.clean();
        report = guard.report();
    });

    // Joining first makes the thread's writes to the two result variables visible here and ends
    // its use of the manager before the checks.
    audio.join();

    EXPECT_TRUE (clean) << report;
    EXPECT_TRUE (presets->getCurrentPresetWasModified());
    EXPECT_TRUE (listener.calls.isEmpty()); // nothing was called on the audio thread

    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return presets->getCurrentPresetName() == "Song*"; }));
    // Two parameter changes and one explicit mark reach the listener as a single "modified:1",
    // since the message thread reports the state it finds and not each step.
    EXPECT_EQ (listener.calls, juce::StringArray ("modified:1", "name:Song*"));
    EXPECT_TRUE (listener.onMessageThread);

    // Cleared and set again off the message thread before the message thread looks: the
    // listeners, who last heard "modified", hear nothing new.
    listener.calls.clear();
    std::thread ([&]
    {
        presets->setCurrentPresetWasModified (false);
        presets->setCurrentPresetWasModified (true);
    }).join();

    // Pumping for a while gives a wrong notification time to arrive; checking at once would pass
    // even if one were on its way.
    QeltaTest::pumpMessages (150);
    EXPECT_TRUE (listener.calls.isEmpty()) << listener.calls.joinIntoString (", ").toStdString();

    // Without a current preset a change is kept apart, with atomics alone too.
    presets->setCurrentPresetFile ({});
    presets->setCurrentPresetWasModified (false);
    // Delivers what the two calls above may have posted, so that clearing the list afterwards
    // leaves nothing of the setup to be counted below.
    QeltaTest::pumpMessages (50);
    listener.calls.clear();

    std::thread ([&]
    {
        QeltaTest::RealtimeGuard guard;
        presets->audioProcessorParameterChangeGestureBegin (&processor, gainIndex);
        presets->audioProcessorParameterChanged (&processor, gainIndex, 0.7f);
        presets->audioProcessorParameterChangeGestureEnd (&processor, gainIndex);
        guard.disarm();
        clean = guard.clean();
        report = guard.report();
    }).join();

    EXPECT_TRUE (clean) << report;
    EXPECT_TRUE (presets->hasUnsavedChangesWithoutPreset());
    EXPECT_FALSE (presets->getCurrentPresetWasModified());
    // Read without pumping in between, so an entry here could only have been made on the other
    // thread.
    EXPECT_TRUE (listener.calls.isEmpty());

    presets->removeListener (&listener);
}

//==============================================================================
TEST_F (PresetsFixture, ApplyAddsMissingParametersWithDefaultsAndHandsTheBytesOver)
{
    // The root type is not the accepted "TestState", yet the state is applied: applyPresetState
    // itself does not turn a tree away by its type.
    juce::ValueTree state ("NubboParamTree");
    juce::ValueTree params (paramsId);
    params.appendChild (juce::ValueTree (paramId).setProperty (idId, "gain", nullptr).setProperty (valueId, -3.0, nullptr), nullptr);
    // This entry carries "paramId" in place of "id", so it does not count as the entry for mix,
    // and a second one is added with the default.
    params.appendChild (juce::ValueTree (paramId).setProperty ("paramId", "mix", nullptr), nullptr); // names it otherwise
    state.appendChild (juce::ValueTree ("NubboProperties"), nullptr);
    state.appendChild (params, nullptr);

    presets->applyPresetState (state);

    // Added to the caller's tree, in the processor's order; "gain" was there already.
    const struct { const char* id; double value; } added[] {
        { "grComp", 0.0 }, { "grGate", 0.0 }, { "inMeter", -60.0 }, { "mix", 25.0 },
    };

    // Two entries were there and four are added, which makes six. The processor has seven
    // parameters, but the one that is not ranged and the one without an id get no entry. The
    // additions show up in params because a ValueTree is a handle to shared data.
    ASSERT_EQ (params.getNumChildren(), 2 + (int) std::size (added));
    EXPECT_EQ ((double) params.getChild (0).getProperty (valueId), -3.0);

    for (size_t i = 0; i < std::size (added); ++i)
    {
        const auto entry = params.getChild (2 + (int) i);
        EXPECT_TRUE (entry.hasType (paramId));
        EXPECT_EQ (entry.getNumProperties(), 2);
        EXPECT_EQ (entry.getProperty (idId).toString(), added[i].id);
        EXPECT_TRUE (entry.getProperty (valueId).isDouble());
        EXPECT_NEAR ((double) entry.getProperty (valueId), added[i].value, 1.0e-5) << added[i].id;
    }

    EXPECT_EQ (processor.setStateCalls, 1);
    // Compared by content, as the processor rebuilt its tree from bytes and so holds a different
    // object.
    EXPECT_TRUE (processor.received.isEquivalentTo (state));
    // The processor noted this inside setStateInformation, so the flag was up during the
    // hand-over; the next line shows it is lowered afterwards.
    EXPECT_TRUE (processor.applyingDuringCall);
    EXPECT_FALSE (presets->isApplyingPresetNow());
}

TEST_F (PresetsFixture, ApplyCompletesATreeThatIsItselfTheParameterList)
{
    juce::ValueTree params (paramsId);
    presets->applyPresetState (params);

    // Here the root itself is the PARAMS tree, so the search for the list has to include the root
    // and not just its children. Five of the seven parameters have an id and a range.
    ASSERT_EQ (params.getNumChildren(), 5);
    EXPECT_EQ (params.getChild (0).getProperty (idId).toString(), "gain");
    EXPECT_NEAR ((double) params.getChild (0).getProperty (valueId), 6.0, 1.0e-5);
    EXPECT_TRUE (processor.received.isEquivalentTo (params));
}

TEST_F (PresetsFixture, ApplyLeavesATreeWithoutParameterListUnchanged)
{
    juce::ValueTree rack ("rackProcessorSaveTree");
    rack.appendChild (juce::ValueTree ("FxRack").setProperty ("x", 1, nullptr), nullptr);
    // A deep copy, since completing a state changes the caller's tree in place and a second handle
    // would change with it.
    const auto before = rack.createCopy();

    presets->applyPresetState (rack);

    EXPECT_TRUE (rack.isEquivalentTo (before));
    EXPECT_EQ (processor.setStateCalls, 1);
    EXPECT_TRUE (processor.received.isEquivalentTo (before));
    EXPECT_TRUE (processor.applyingDuringCall);
    EXPECT_FALSE (presets->isApplyingPresetNow());
}

TEST_F (PresetsFixture, ATreeReceiverGetsTheCompletedStateAsATreeOfItsOwn)
{
    juce::ValueTree received;
    int receptions = 0;
    bool applyingDuringCall = false;

    presets->setStateTreeReceiver ([&] (juce::ValueTree state)
    {
        received = state;
        ++receptions;
        applyingDuringCall = presets->isApplyingPresetNow();
    });

    // A tree the caller keeps: completed in place, handed over as a copy.
    juce::ValueTree kept ("rackProcessorSaveTree");
    kept.appendChild (juce::ValueTree (paramsId), nullptr);
    presets->applyPresetState (kept);

    EXPECT_EQ (receptions, 1);
    EXPECT_EQ (processor.setStateCalls, 0) << "no bytes when a tree receiver is set";
    EXPECT_TRUE (applyingDuringCall);
    EXPECT_FALSE (presets->isApplyingPresetNow());
    EXPECT_EQ (kept.getChild (0).getNumChildren(), 5);
    EXPECT_TRUE (received.isEquivalentTo (kept));
    // ValueTree's comparison operators ask whether two handles share one node, while
    // isEquivalentTo compares contents. Together the two checks show an equal but separate tree,
    // so the receiver can keep or change its own without touching the caller's.
    EXPECT_NE (received, kept);

    // A tree given away arrives itself, completed.
    juce::ValueTree given ("rackProcessorSaveTree");
    given.appendChild (juce::ValueTree (paramsId), nullptr);
    // A second handle to the same node, needed because the given one is moved away. The equality
    // below then proves that the very node arrived, not a copy.
    const auto reference = given;
    presets->applyPresetState (std::move (given));

    EXPECT_EQ (receptions, 2);
    EXPECT_EQ (received, reference);
    EXPECT_EQ (received.getChild (0).getNumChildren(), 5);
}

//==============================================================================
TEST_F (PresetsFixture, TheListHoldsEveryPresetBelowTheFolderInNaturalOrder)
{
    for (const auto* name : { "Song 10", "Song 2", "b", "A", "Sub/c", "Sub/Deeper/d", ".hidden" })
        writePreset (name, "x");

    presets->getPresetFolder().getChildFile ("notes.txt").replaceWithText ("not a preset");
    // A folder whose name ends like a preset must not be listed, so the scan has to look at the
    // kind of entry as well as the ending.
    presets->getPresetFolder().getChildFile ("Folder" + presets->getFileExtension()).createDirectory();

    const auto refreshesBefore = ui.refreshes;
    presets->refreshPresetList();
    EXPECT_EQ (ui.refreshes, refreshesBefore + 1);

    juce::StringArray listed;

    for (const auto& file : presets->getPresetFiles())
        listed.add (file.getRelativePathFrom (presets->getPresetFolder()).upToLastOccurrenceOf (".", false, false));

    // Files directly in a folder come before those in its subfolders, "Song 2" comes before "Song
    // 10", and a name starting with a dot is listed like any other.
    EXPECT_EQ (listed, juce::StringArray (".hidden", "A", "b", "Song 2", "Song 10", "Sub/c", "Sub/Deeper/d"));
    EXPECT_EQ (presets->getNumPresets(), 7);
}

TEST_F (PresetsFixture, SteppingWrapsAtBothEndsAndStartsFromTheCurrentPreset)
{
    // Without a current preset in the list, stepping starts from index 0. With three presets, next
    // is then 1 and previous wraps from 0 to 2, the same as for "first of three". An empty list
    // gives 0 both ways, an index that has no file behind it.
    const struct
    {
        const char* what;
        int numPresets;
        int current;     // -1: no current preset; -2: one outside the list
        int next, previous;
    } cases[] {
        { "empty list",              0, -1, 0, 0 },
        { "one preset, none current", 1, -1, 0, 0 },
        { "one preset, current",     1,  0, 0, 0 },
        { "last of three",           3,  2, 0, 1 },
        { "first of three",          3,  0, 1, 2 },
        { "middle of three",         3,  1, 2, 0 },
        { "current outside the list", 3, -2, 1, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        PresetsSetup fixture;

        for (int i = 0; i < c.numPresets; ++i)
            fixture.writePreset ("Preset " + juce::String (i), "x");

        // Has to come before the list is indexed below, as the files written above are not in it
        // until the scan.
        fixture.presets->refreshPresetList();

        if (c.current >= 0)
            fixture.presets->setCurrentPresetFile (fixture.presets->getPresetFiles()[c.current]);
        else if (c.current == -2)
            fixture.presets->setCurrentPresetFile (fixture.folder.file ("Elsewhere" + fixture.presets->getFileExtension()));

        // Both negative markers of the table turn into 0 here, so index 0 alone does not tell
        // whether the first preset is current or none is.
        EXPECT_EQ (fixture.presets->getCurrentPresetIndex(), juce::jmax (0, c.current));
        EXPECT_EQ (fixture.presets->getNextPresetIndex(), c.next);
        EXPECT_EQ (fixture.presets->getPreviousPresetIndex(), c.previous);
    }
}

TEST_F (PresetsFixture, TheArrowsLoadTheNeighbourOrOpenTheChooserWhenThereIsNone)
{
    // No presets: both arrows ask for index 0, which is not there.
    presets->loadNextPreset();
    presets->loadPreviousPreset();
    QeltaTest::pumpMessages (50);
    EXPECT_EQ (ui.log, juce::StringArray ("choose:Load Preset", "choose:Load Preset"));

    const auto first = writePreset ("First", "first");
    const auto second = writePreset ("Second", "second");
    presets->refreshPresetList();
    presets->setCurrentPresetFile (first);

    presets->loadNextPreset();
    EXPECT_EQ (processor.getSetting(), "initial"); // posted to the message thread
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return presets->getCurrentPresetFile() == second; }));
    EXPECT_EQ (processor.getSetting(), "second");

    // From the last of two presets the step wraps: index 1 plus 1 is past the end and becomes 0,
    // the first preset.
    presets->loadNextPreset();
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return presets->getCurrentPresetFile() == first; }));
    EXPECT_EQ (processor.getSetting(), "first");
}

/** A damaged preset in the list must not stop the arrows: with no preset loaded, or after
    a load that failed, the next press steps on from the file that failed. */
TEST_F (PresetsFixture, TheArrowsStepPastAPresetThatFailsToLoad)
{
    // The step starts from the last file tried, not from the current preset, which a failed load
    // leaves in place. From A, the first press tries B and fails; the next tries C, where starting
    // from A again would try B forever. In "a failure, then back" the way back from B leads to A,
    // and not from A round to E. With none loaded, index 0 is the start, so the first try is B.
    const struct
    {
        const char* what;
        const char* current;            // "" for no current preset
        const char* presses;            // '>' next, '<' previous
        juce::StringArray tried;        // the file each press tried, in order
        const char* endsOn;             // the current preset at the end
    } cases[] {
        // The list: A, B (damaged), C (damaged), D, E.
        { "none loaded",                  "",  ">>>", { "B", "C", "D" }, "D" },
        { "from the first",               "A", ">>>", { "B", "C", "D" }, "D" },
        { "backwards",                    "D", "<<<", { "C", "B", "A" }, "A" },
        { "a failure, then back",         "A", "><",  { "B", "A" },      "A" },
        { "past the end",                 "D", ">>",  { "E", "A" },      "A" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PresetsSetup fixture;

        for (const auto* name : { "A", "D", "E" })
            fixture.writePreset (name, juce::String (name).toLowerCase());

        // Plain text under a preset's name: the scan lists it by its ending, and the damage shows
        // when it is loaded.
        for (const auto* name : { "B", "C" })
            fixture.presetFile (name).replaceWithText ("damaged");

        fixture.presets->refreshPresetList();

        if (juce::String (c.current).isNotEmpty())
        {
            // Makes the preset current without loading it, so the processor still has its
            // "initial" setting and the final check can pass through a real load alone.
            fixture.presets->setCurrentPresetFile (fixture.presetFile (c.current));
            fixture.presets->updateCurrentPresetName();
        }

        juce::StringArray tried;

        for (const auto* press = c.presses; *press != 0; ++press)
        {
            const auto logBefore = fixture.ui.log.size();
            // Worked out before the press, because the press moves the position that both indices
            // are counted from.
            const auto target = fixture.presets->getPresetFiles()[*press == '>' ? fixture.presets->getNextPresetIndex()
                                                                                 : fixture.presets->getPreviousPresetIndex()];
            tried.add (target.getFileNameWithoutExtension());

            if (*press == '>')
                fixture.presets->loadNextPreset();
            else
                fixture.presets->loadPreviousPreset();

            // A load ends with the preset shown or the failure reported.
            ASSERT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return fixture.ui.log.size() > logBefore; }));
        }

        EXPECT_EQ (tried, c.tried);
        EXPECT_EQ (fixture.presets->getCurrentPresetFile(), fixture.presetFile (c.endsOn));
        // Each preset's setting is its name in lower case, so this shows that the state reached
        // the processor and not just that the file became current.
        EXPECT_EQ (fixture.processor.getSetting(), juce::String (c.endsOn).toLowerCase());
    }
}

//==============================================================================
TEST_F (PresetsFixture, TheBrowserOpensOnlyWhenEveryListenerAgreesAndOpeningRescans)
{
    // One listener is enough to refuse. Both are still asked, and the one that agrees sees the
    // question although the browser stays closed.
    RecordingListener agrees, refuses;
    refuses.allowBrowser = false;
    presets->addListener (&agrees);
    presets->addListener (&refuses);
    agrees.calls.clear();
    refuses.calls.clear();

    const auto refreshesBefore = ui.refreshes;
    presets->showPresetBrowser (true);

    EXPECT_EQ (agrees.calls, juce::StringArray ("browser?1"));
    EXPECT_EQ (refuses.calls, juce::StringArray ("browser?1"));
    // The list is rescanned even though the request was refused, so a veto holds back the browser
    // but not the refresh.
    EXPECT_EQ (ui.refreshes, refreshesBefore + 1);
    EXPECT_FALSE (presets->isPresetBrowserOpen());
    EXPECT_FALSE (ui.log.contains ("showBrowser:1"));

    presets->removeListener (&refuses);
    presets->showPresetBrowser (true);
    EXPECT_TRUE (presets->isPresetBrowserOpen());

    presets->showPresetBrowser (false);
    EXPECT_FALSE (presets->isPresetBrowserOpen());
    EXPECT_EQ (ui.refreshes, refreshesBefore + 2); // closing does not rescan
    // The refused request left no entry, so the GUI was not told to show anything that time.
    EXPECT_EQ (ui.log, juce::StringArray ("showBrowser:1", "showBrowser:0"));

    presets->removeListener (&agrees);
}

//==============================================================================
TEST_F (PresetsFixture, ARestoredPathIsTakenOnlyForAPresetFileInsideTheFolder)
{
    const auto song = writePreset ("Sub/Song", "x");
    // Has the right ending and lies in the same temporary folder, but beside the preset folder and
    // not below it.
    const auto outside = folder.file ("Elsewhere/Song" + presets->getFileExtension());

    EXPECT_FALSE (presets->restoreCurrentPreset (outside.getFullPathName(), true));
    EXPECT_FALSE (presets->restoreCurrentPreset ("Sub/Song" + presets->getFileExtension(), true)); // relative
    EXPECT_FALSE (presets->restoreCurrentPreset (presets->getFileExtension(), true));
    // The text begins with the preset folder's path, but the ".." leads out to its neighbour.
    // Comparing the beginnings of the two paths as text would accept it, so the path has to be
    // resolved first.
    EXPECT_FALSE (presets->restoreCurrentPreset (presets->getPresetFolder().getFullPathName() + "/../Elsewhere/Song"
                                                     + presets->getFileExtension(), true));
    EXPECT_EQ (presets->getCurrentPresetFile(), juce::File());
    // The refused calls all asked for a set marker; a refusal must leave the marker as it was,
    // along with the file.
    EXPECT_FALSE (presets->getCurrentPresetWasModified());

    EXPECT_TRUE (presets->restoreCurrentPreset (song.getFullPathName(), true));
    EXPECT_EQ (presets->getCurrentPresetFile(), song);
    EXPECT_TRUE (presets->getCurrentPresetWasModified());
    // The file and the marker are in place when the call returns, while the shown name follows
    // through the message loop.
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return presets->getCurrentPresetName() == "Song*"; }));
}

} // namespace
