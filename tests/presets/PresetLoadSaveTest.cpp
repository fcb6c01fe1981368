/*
 * Drives preset saving and loading against files on disk and checks what each operation may touch:
 * the file, the processor's state, the current preset with its modified mark, and what callbacks,
 * listeners and the user interface were told. Answers and file choices are queued before the call
 * that will ask for them, and the message loop is pumped after loads that are not immediate, since
 * those may finish later. Many table-driven tests build a fresh setup per case, so that marks,
 * logs and queues do not carry over. The last test uses the real processor, whose two managers
 * must refuse each other's files.
 */
#include "presets/Presets.h"
#include "presets/PresetFile.h"
#include "shell/TheDrovaneProcessor.h"
#include "rack/Processor.h"

#include "presets/PresetTestSupport.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace
{
using namespace QeltaTest::PresetTests;
using QeltaTest::TemporaryFolder;

// The setup is a base class, so tests reach presets, processor and ui without a prefix, and it is
// complete before the constructor below registers the listener. Tests that need a clean state for
// every case create further PresetsSetup objects beside this one.
struct PresetFiles : ::testing::Test, PresetsSetup
{
    PresetFiles()
    {
        presets->addListener (&listener);
        // Several tests compare the whole list of calls, so whatever registering may have recorded
        // is dropped here.
        listener.calls.clear();
    }

    ~PresetFiles() override
    {
        // The listener is a member of this class and is destroyed before the PresetsSetup base
        // that owns the manager, so the manager has to let go of it here. This needs a manager to
        // exist: a test that resets presets must put one back before it ends.
        presets->removeListener (&listener);
    }

    /** What a preset file holds, or an invalid tree. */
    static juce::ValueTree contentOf (const juce::File& file)
    {
        // A failed read becomes an invalid tree, whose properties read as empty text and false, so
        // a comparison with real content fails instead of crashing. The method is static because
        // tests outside this fixture call it too.
        NubPresetMenu::PresetFileContent content;
        return NubPresetMenu::readPresetFile (file, content).wasOk() ? content.state : juce::ValueTree();
    }

    RecordingListener listener;
    Outcomes outcomes;
};

//==============================================================================
TEST_F (PresetFiles, SavingWritesTheFilteredStateAndMakesItTheCurrentPreset)
{
    // With reloading off, the save is seen alone: the listener gets no "should" or "loaded" call,
    // and the saved file becomes current without passing through the processor again. The next
    // test covers the other setting.
    presets->reloadAfterSave = false;
    listener.editOnSave = true;
    // The preset starts out marked as modified, so that the save has a mark to clear and
    // "modified:0" shows up in the calls below.
    makeCurrent ("Old", true);
    listener.calls.clear();
    processor.setSetting ("saved");

    const auto song = presetFile ("Song");
    presets->saveCurrentStateAsPreset (song, outcomes.callback());

    EXPECT_EQ (outcomes.results, juce::StringArray ("ok:" + song.getFileName()));
    EXPECT_EQ (contentOf (song)["setting"].toString(), "saved");
    EXPECT_TRUE ((bool) contentOf (song)["filtered"]);
    EXPECT_EQ (presets->getCurrentPresetFile(), song);
    EXPECT_FALSE (presets->getCurrentPresetWasModified());
    EXPECT_EQ (presets->getCurrentPresetName(), "Song");
    EXPECT_TRUE (presets->getPresetFiles().contains (song));
    EXPECT_FALSE (presets->isSavingPresetNow());
    EXPECT_TRUE (strayFiles().isEmpty()) << strayFiles().joinIntoString (", ");

    // The order matters as much as the content: the listener may edit the state before it is
    // written, and only a finished save clears the mark and then announces the new name.
    EXPECT_EQ (listener.calls, juce::StringArray ("beforeSave:" + song.getFileName(), "modified:0", "name:Song"));

    // The new file is shown by way of the message loop, not within the save call, so the test
    // waits for the log entry instead of checking it at once.
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return ui.log.contains ("shown:" + song.getFileName()); }));
    EXPECT_TRUE (ui.failures.isEmpty());
}

TEST_F (PresetFiles, SavingWithReloadAppliesWhatWasWritten)
{
    listener.editOnSave = true;
    processor.setSetting ("saved");

    const auto song = presetFile ("Song");
    presets->saveCurrentStateAsPreset (song, outcomes.callback());

    EXPECT_EQ (outcomes.results, juce::StringArray ("ok:" + song.getFileName()));
    EXPECT_TRUE ((bool) processor.received["filtered"]); // the listener's edit came back
    EXPECT_EQ (presets->getCurrentPresetFile(), song);
    // Saving with a reload runs the full load sequence after the write, including the question
    // whether the load is allowed. No "modified:0" is expected, because this test never marked a
    // preset as modified.
    EXPECT_EQ (listener.calls, juce::StringArray ("beforeSave:" + song.getFileName(), "should:" + song.getFileName() + ":now",
                                                  "loaded:" + song.getFileName(), "name:Song"));
}

TEST_F (PresetFiles, LoadingAppliesTheFileAndTellsEveryone)
{
    const auto a = writePreset ("A", "from a");
    makeCurrent ("Current", true);
    listener.calls.clear();

    presets->processLoadCurrentStateFromPreset (a, true, outcomes.callback());

    EXPECT_EQ (processor.getSetting(), "from a");
    // The flag is sampled by the processor while it receives the state. It must be true exactly
    // then, and the next check makes sure that it is lowered again once the load is over.
    EXPECT_TRUE (processor.applyingDuringCall);
    EXPECT_FALSE (presets->isApplyingPresetNow());
    EXPECT_EQ (presets->getCurrentPresetFile(), a);
    EXPECT_FALSE (presets->getCurrentPresetWasModified());
    EXPECT_EQ (outcomes.results, juce::StringArray ("ok:" + a.getFileName()));
    EXPECT_EQ (listener.calls, juce::StringArray ("should:" + a.getFileName() + ":now", "modified:0",
                                                  "loaded:" + a.getFileName(), "name:A"));
}

TEST_F (PresetFiles, RenamedAndDeletedPresetsRoundTrip)
{
    presets->reloadAfterSave = false;
    processor.setSetting ("mine");
    const auto song = presetFile ("Song");
    presets->saveCurrentStateAsPreset (song, nullptr);

    // Renamed outside: the list follows, the old name is no current preset any more.
    const auto renamed = presetFile ("Renamed");
    ASSERT_TRUE (song.moveFileTo (renamed));
    presets->refreshPresetList();
    EXPECT_EQ (presets->getPresetFiles(), juce::Array<juce::File> { renamed });
    presets->updateCurrentPresetName();
    // The current preset's file no longer exists under its old name, so the general title takes
    // the place of a preset name. The manager does not follow the rename to the new file; that one
    // has to be loaded.
    EXPECT_EQ (presets->getCurrentPresetName(), "PRESETS");

    processor.gain->beginChangeGesture();
    processor.gain->setValueNotifyingHost (0.1f);
    processor.gain->endChangeGesture();
    // The gesture is a complete one, which would mark an existing current preset as modified. Here
    // the current file is gone, so the mark has to stay off.
    EXPECT_FALSE (presets->getCurrentPresetWasModified()); // nothing to mark

    // The setting is moved away from "mine" first, otherwise the check after the load would pass
    // even if nothing had been applied.
    processor.setSetting ("changed");
    presets->processLoadCurrentStateFromPreset (renamed, true, nullptr);
    EXPECT_EQ (processor.getSetting(), "mine");
    EXPECT_EQ (presets->getCurrentPresetName(), "Renamed");

    // Deleted outside: saving over it writes it again where it was, without asking.
    ASSERT_TRUE (renamed.deleteFile());
    presets->updateCurrentPresetName();
    EXPECT_EQ (presets->getCurrentPresetName(), "PRESETS");

    presets->saveOverCurrentPreset (outcomes.callback());
    // The processor still holds "mine" from the load above, and that is what has to reappear in
    // the file. The empty log shows that neither a question nor a chooser came up, since there was
    // no file left to overwrite.
    EXPECT_EQ (outcomes.results, juce::StringArray ("ok:" + renamed.getFileName()));
    EXPECT_TRUE (ui.log.isEmpty()) << ui.log.joinIntoString (", ");
    EXPECT_EQ (contentOf (renamed)["setting"].toString(), "mine");
    EXPECT_EQ (presets->getCurrentPresetName(), "Renamed");
}

//==============================================================================
TEST_F (PresetFiles, AnXmlPresetIsAppliedAndWrittenAgainInTheBinaryForm)
{
    juce::ValueTree tree (stateType);
    tree.setProperty ("setting", "from xml", nullptr);

    const auto xml = presetFile ("Xml");
    xml.replaceWithText (tree.toXmlString());

    presets->processLoadCurrentStateFromPreset (xml, true, outcomes.callback());

    EXPECT_EQ (outcomes.results, juce::StringArray ("ok:" + xml.getFileName()));
    EXPECT_EQ (processor.getSetting(), "from xml");
    EXPECT_EQ (presets->getCurrentPresetFile(), xml);

    // The load itself rewrote the file: the same path that held XML text a moment ago now reads as
    // the binary form, with the setting unchanged and no temporary file left beside it.
    NubPresetMenu::PresetFileContent content;
    ASSERT_TRUE (NubPresetMenu::readPresetFile (xml, content).wasOk());
    EXPECT_FALSE (content.storedAsXml);
    EXPECT_EQ (content.state["setting"].toString(), "from xml");
    EXPECT_TRUE (strayFiles().isEmpty()) << strayFiles().joinIntoString (", ");

    // Kept as XML when the Config says so.
    NubPresetMenu::Config keep;
    keep.keepXmlPresets = true;
    // This setup has its own manager, processor and folder, because the Config is handed over at
    // construction. The text of the file is compared as a whole, so even a rewrite as different
    // XML would be noticed.
    PresetsSetup keeping (keep);
    const auto kept = keeping.presetFile ("Xml");
    kept.replaceWithText (tree.toXmlString());
    keeping.presets->processLoadCurrentStateFromPreset (kept, true, nullptr);
    EXPECT_EQ (keeping.processor.getSetting(), "from xml");
    EXPECT_EQ (kept.loadFileAsString(), tree.toXmlString());
}

TEST_F (PresetFiles, AnXmlPresetThatCannotBeWrittenAgainIsStillLoaded)
{
    juce::ValueTree tree (stateType);
    tree.setProperty ("setting", "from xml", nullptr);

    const auto xml = presetFile ("Xml");
    xml.replaceWithText (tree.toXmlString());

    {
        // The block limits the obstacle to the load, so the folder is writable again for the
        // checks and the clean-up. If the folder does not really become read-only, the test stops
        // at the next line instead of passing without having tested anything.
        ScopedReadOnlyFolder readOnly (presets->getPresetFolder());
        ASSERT_TRUE (readOnly.holds());
        presets->processLoadCurrentStateFromPreset (xml, true, outcomes.callback());
    }

    EXPECT_EQ (outcomes.results, juce::StringArray ("ok:" + xml.getFileName()));
    EXPECT_EQ (processor.getSetting(), "from xml");
    EXPECT_EQ (xml.loadFileAsString(), tree.toXmlString());
    // Rewriting in the binary form is only an extra step after a successful load. When it fails,
    // the preset still counts as loaded, the XML stays as it was and the user is not bothered with
    // a message.
    EXPECT_TRUE (ui.failures.isEmpty()) << ui.failures.joinIntoString ("\n");
}

//==============================================================================
TEST_F (PresetFiles, AFailedSaveLosesNothingAndSaysSo)
{
    enum class Obstacle { readOnlyFolder, failingStream, fullDisk };

    // Three obstacles, each with an existing and a new target, make six runs. The obstacles differ
    // in where they strike: the folder refuses new files, the stream fails part way, or the system
    // stops the file from growing.
    for (const auto obstacle : { Obstacle::readOnlyFolder, Obstacle::failingStream, Obstacle::fullDisk })
    {
        for (const bool overExistingFile : { true, false })
        {
            SCOPED_TRACE (testing::Message() << "obstacle " << (int) obstacle << (overExistingFile ? ", over a file" : ", new file"));

            PresetsSetup f;
            f.presets->reloadAfterSave = false;

            const auto current = f.makeCurrent ("Song", true);
            const auto before = bytesOf (current);
            // Saving over a file uses the current preset itself as the target, so its old bytes
            // are at stake. With a new file the current preset must stay untouched as well, which
            // is why the checks below compare current and not target.
            const auto target = overExistingFile ? current : f.presetFile ("New");
            f.processor.setSetting ("unsaved work");

            Outcomes results;

            {
                // Only the obstacle being tested is put into its optional. Both are released at
                // the end of the block, so that reading the files back and removing them is not
                // hindered.
                std::optional<ScopedReadOnlyFolder> readOnly;
                std::optional<ScopedFileSizeLimit> fullDisk;

                if (obstacle == Obstacle::readOnlyFolder)
                    ASSERT_TRUE (readOnly.emplace (f.presets->getPresetFolder()).holds());
                else if (obstacle == Obstacle::failingStream)
                    f.presets->failWritesAfter = 8;
                else
                    ASSERT_TRUE (fullDisk.emplace (8).active);

                f.presets->saveCurrentStateAsPreset (target, results.callback());
            }

            EXPECT_EQ (results.results, juce::StringArray ("failed:"));
            // This has to be an ASSERT, since the next line reads the first entry.
            ASSERT_EQ (f.ui.failures.size(), 1);
            EXPECT_TRUE (f.ui.failures[0].startsWith ("\"" + target.getFileName() + "\" could not be saved.")) << f.ui.failures[0];
            EXPECT_TRUE (f.ui.log.contains ("failure:Preset Not Saved"));

            EXPECT_EQ (bytesOf (current), before);
            // A target that was there is still there, and a new one must not appear, not even
            // empty or half written. Together with the byte comparison and the check for stray
            // files this covers the whole folder.
            EXPECT_EQ (target.existsAsFile(), overExistingFile);
            EXPECT_TRUE (f.strayFiles().isEmpty()) << f.strayFiles().joinIntoString (", ");

            // A failed save must not look like a finished one: the old preset stays current, the
            // mark stays set so that the work still counts as unsaved, and the saving flag is
            // lowered again.
            EXPECT_EQ (f.presets->getCurrentPresetFile(), current);
            EXPECT_TRUE (f.presets->getCurrentPresetWasModified());
            EXPECT_FALSE (f.presets->isSavingPresetNow());
            EXPECT_EQ (f.processor.getSetting(), "unsaved work");
        }
    }
}

TEST_F (PresetFiles, DamagedHostileAndForeignFilesChangeNothingAndSaySo)
{
    const auto current = makeCurrent ("Current", true);
    processor.setSetting ("unsaved work");
    // The count of calls is kept beside the setting, because a state that was applied and then put
    // back would leave the setting looking untouched.
    const auto callsBefore = processor.setStateCalls;

    juce::ValueTree other ("SomeOtherProduct");
    other.setProperty ("setting", "foreign", nullptr);

    const auto write = [this] (const juce::String& name, const void* data, size_t size)
    {
        auto file = presetFile (name);
        file.replaceWithData (data, size);
        return file;
    };

    // A well-formed binary tree of another type: it can be read without trouble and has to be
    // refused for its type alone. The stream named good is the opposite, the right type, which is
    // cut short below.
    juce::MemoryOutputStream foreignBinary;
    other.writeToStream (foreignBinary);

    juce::MemoryOutputStream good;
    juce::ValueTree (stateType).setProperty ("setting", "whole", nullptr).writeToStream (good);

    // Each row makes its file only when its turn comes, so the files of later rows do not exist
    // yet. The last column is a part of the message the user must see, compared without regard to
    // case, so that each kind of refusal names its own reason.
    const struct { const char* what; std::function<juce::File()> make; const char* saying; } cases[] {
        { "missing",        [&] { return presetFile ("Missing"); },                                              "does not exist" },
        { "a folder",       [&] { auto d = presetFile ("Dir"); d.createDirectory(); return d; },                 "folder" },
        { "cut short",      [&] { return write ("Cut", good.getData(), good.getDataSize() - 3); },              "damaged" },
        { "garbage",        [&] { return write ("Garbage", "\x01\x02\x03\xff\xfe", 5); },                          "damaged" },
        { "entities",       [&] { auto f = presetFile ("Entities");
                                  // A document type that pulls another file into the setting must
                                  // make the whole preset unreadable; the entity may not be
                                  // resolved, nor the setting applied as empty text.
                                  f.replaceWithText ("<!DOCTYPE T [<!ENTITY e SYSTEM \"/etc/passwd\">]><TestState setting=\"&e;\"/>");
                                  return f; },                                                                    "not a preset" },
        { "foreign binary", [&] { return write ("Foreign", foreignBinary.getData(), foreignBinary.getDataSize()); }, "no The Velmora preset" },
        { "foreign XML",    [&] { auto f = presetFile ("Page"); f.replaceWithText ("<html><body/></html>"); return f; }, "no The Velmora preset" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The records are shared by all rows, so they are emptied before each one; the checks
        // below expect exactly one message and one outcome.
        ui.failures.clear();
        outcomes.results.clear();
        listener.calls.clear();

        const auto file = c.make();
        presets->processLoadCurrentStateFromPreset (file, true, outcomes.callback());

        EXPECT_EQ (outcomes.results, juce::StringArray ("failed:"));
        ASSERT_EQ (ui.failures.size(), 1);
        EXPECT_TRUE (ui.failures[0].startsWith ("\"" + file.getFileName() + "\" could not be loaded.")) << ui.failures[0];
        EXPECT_TRUE (ui.failures[0].containsIgnoreCase (c.saying)) << ui.failures[0];

        EXPECT_EQ (processor.setStateCalls, callsBefore);
        EXPECT_EQ (processor.getSetting(), "unsaved work");
        EXPECT_EQ (presets->getCurrentPresetFile(), current);
        EXPECT_TRUE (presets->getCurrentPresetWasModified());
        EXPECT_FALSE (presets->isApplyingPresetNow());
        // The listener is asked for permission even for a file that then fails to load. After that
        // it hears nothing: no "loaded", no "name" and no change of the mark.
        EXPECT_EQ (listener.calls, juce::StringArray ("should:" + file.getFileName() + ":now"));
    }

    // The marker still works after a failed read.
    presets->setCurrentPresetWasModified (false);
    // The mark was cleared just before, because it had been set since the start of the test and
    // would satisfy the check below by itself. A complete gesture then has to set it again.
    processor.gain->beginChangeGesture();
    processor.gain->setValueNotifyingHost (0.3f);
    processor.gain->endChangeGesture();
    EXPECT_TRUE (presets->getCurrentPresetWasModified());
}

/** Damages bytes at random: flipped bits, overwritten bytes, cuts, insertions. */
juce::MemoryBlock damage (const juce::MemoryBlock& original, juce::Random& random)
{
    // The work is done on a copy, so every round starts from the same whole preset. The block must
    // not be empty, since nextInt needs a range above zero.
    juce::MemoryBlock bytes (original);
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    const auto size = (int) bytes.getSize();

    switch (random.nextInt (4))
    {
        // Flips exactly one bit, so the result always differs from the original: with a shift of 3
        // the mask is 8, and a byte of 0x41 becomes 0x49.
        case 0:  data[random.nextInt (size)] ^= (juce::uint8) (1 << random.nextInt (8)); break;
        // The new value may happen to equal the old one, in which case the copy is undamaged and
        // has to load normally.
        case 1:  data[random.nextInt (size)] = (juce::uint8) random.nextInt (256); break;
        // The new length lies between 0 and size - 1, so at least the last byte is lost and the
        // file can even become empty.
        case 2:  bytes.setSize ((size_t) random.nextInt (size)); break;
        default:
        {
            const juce::uint8 extra[] { (juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256) };
            // The two bytes go in front of an existing byte, at an index from 0 to size - 1, never
            // after the last one. Everything behind them moves by two, which shifts all later
            // parts of the tree. The data pointer taken above is not used after this, as the block
            // may have moved.
            bytes.insert (extra, 2, (size_t) random.nextInt (size));
            break;
        }
    }

    return bytes;
}

TEST_F (PresetFiles, DamagedCopiesOfAPresetAreAppliedWholeOrNotAtAllWithAFixedSeed)
{
    // The tree has text, a number and a child, so that the damage can hit different kinds of
    // content. A hit inside a value can leave a readable tree with a wrong value; that counts as
    // applied, because the test asks only for all or nothing.
    juce::ValueTree tree (stateType);
    tree.setProperty ("setting", "original", nullptr);
    tree.setProperty ("level", -6.5, nullptr);
    tree.appendChild (juce::ValueTree ("Row").setProperty ("mix", 0.5, nullptr), nullptr);
    juce::MemoryOutputStream original;
    tree.writeToStream (original);

    const auto current = makeCurrent ("Current", true);
    const auto file = presetFile ("Fuzz");
    // The fixed seed makes every run damage the same bytes, so the round printed by a failing
    // check can be reproduced.
    juce::Random random (0xf00d);
    int applied = 0, refused = 0;

    for (int round = 0; round < 400; ++round)
    {
        const auto damaged = damage (original.getMemoryBlock(), random);
        file.replaceWithData (damaged.getData(), damaged.getSize());

        // An earlier round may have made the damaged file current, cleared the mark and changed
        // the state. All of it is set back here, so that the checks for a refusal compare with a
        // known start.
        presets->setCurrentPresetFile (current);
        presets->setCurrentPresetWasModified (true);
        processor.setSetting ("before");
        // Copying a ValueTree only shares the same data, so a deep copy is needed; otherwise the
        // comparison below would hold the state against itself.
        const auto stateBefore = processor.state.createCopy();
        const auto callsBefore = processor.setStateCalls;
        outcomes.results.clear();

        presets->processLoadCurrentStateFromPreset (file, true, outcomes.callback());

        if (outcomes.results == juce::StringArray ("failed:"))
        {
            ++refused;
            ASSERT_EQ (processor.setStateCalls, callsBefore) << round;
            ASSERT_TRUE (processor.state.isEquivalentTo (stateBefore)) << round;
            ASSERT_EQ (presets->getCurrentPresetFile(), current) << round;
            ASSERT_TRUE (presets->getCurrentPresetWasModified()) << round;
        }
        else
        {
            ++applied;
            ASSERT_EQ (outcomes.results, juce::StringArray ("ok:" + file.getFileName())) << round;
            // Exactly one call per round: a second one would mean that the state was applied in
            // pieces or applied again.
            ASSERT_EQ (processor.setStateCalls, callsBefore + 1) << round;
            ASSERT_EQ (presets->getCurrentPresetFile(), file) << round;
        }
    }

    // These limits keep the loop meaningful. The counts add up to 400, so applied has to lie
    // between 11 and 299; a loader that refused or accepted nearly everything would pass the
    // checks in the loop but fail here.
    EXPECT_GT (applied, 10);
    EXPECT_GT (refused, 100);
    // One message per refusal and none for an applied file. The list is not emptied between
    // rounds, so it can be compared with the total.
    EXPECT_EQ (ui.failures.size(), refused);
}

//==============================================================================
TEST_F (PresetFiles, LoadingOverUnsavedChangesAsksFirstWhenItShould)
{
    // Where the unsaved changes come from: a modified preset, or changes made before any.
    enum How
    {
        withPreset,
        turnedWithoutPreset,
        markedWithoutPreset
    };

    const struct
    {
        const char* what;
        bool modified, warning, immediately;
        // Left empty where no question is expected. Both asks and loads are then checked, so a
        // question that comes up anyway is noticed in the log.
        std::optional<int> answer; // the answer given, when asked
        bool asks, loads;
        // The default lets the first rows leave the column out; those all start from a current
        // preset.
        How how = withPreset;
    } cases[] {
        { "modified, answered yes",        true,  true,  false, 1, true,  true },
        { "modified, answered no",         true,  true,  false, 0, true,  false },
        { "not modified",                  false, true,  false, {}, false, true },
        { "warning switched off",          true,  false, false, {}, false, true },
        { "loaded immediately",            true,  true,  true,  {}, false, true },
        { "turned before any preset, answered yes",  true,  true,  false, 1,  true,  true,  turnedWithoutPreset },
        { "turned before any preset, answered no",   true,  true,  false, 0,  true,  false, turnedWithoutPreset },
        { "marked before any preset, not turned",    true,  true,  false, {}, false, true,  markedWithoutPreset },
        { "nothing changed before any preset",       false, true,  false, {}, false, true,  turnedWithoutPreset },
        { "turned before any preset, warning off",   true,  false, false, {}, false, true,  turnedWithoutPreset },
        { "turned before any preset, immediately",   true,  true,  true,  {}, false, true,  turnedWithoutPreset },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        PresetsSetup f;

        // Three ways lead to the starting state. A row that is neither modified nor has a preset
        // matches none of the branches and tests a manager as it was created.
        if (c.how == withPreset)
        {
            f.makeCurrent ("Current", c.modified);
        }
        else if (c.modified && c.how == turnedWithoutPreset)
        {
            // A knob turned (one whole gesture) before any preset was loaded.
            f.processor.gain->beginChangeGesture();
            f.processor.gain->setValueNotifyingHost (0.8f);
            f.processor.gain->endChangeGesture();
        }
        else if (c.modified)
        {
            // Marked without a turn of a control: the plug-in marks changes of its own too, as
            // at its start, which are no user's work to ask about.
            f.presets->setCurrentPresetWasModified (true);
        }

        const auto other = f.writePreset ("Other", "other");
        f.presets->showLoadPresetWarning = c.warning;

        if (c.answer.has_value())
            f.ui.answers.push_back (*c.answer);

        Outcomes results;
        f.presets->processLoadCurrentStateFromPreset (other, c.immediately, results.callback());
        // The load was not necessarily immediate, so the question, its answer and the load itself
        // get time to pass through the message loop.
        QeltaTest::pumpMessages (30);

        EXPECT_EQ (f.ui.log.contains ("ask:Load Preset?"), c.asks);
        EXPECT_EQ (f.processor.getSetting() == "other", c.loads);
        // A user who says no gets no callback at all; it is not reported as a failure.
        EXPECT_EQ (results.results, c.loads ? juce::StringArray ("ok:" + other.getFileName()) : juce::StringArray());

        // Once a preset replaced them, nothing unsaved is left to ask about.
        if (c.loads)
            EXPECT_FALSE (f.presets->hasUnsavedChangesWithoutPreset());
    }
}

TEST_F (PresetFiles, AnAnswerArrivingAfterTheManagerWentDoesNothing)
{
    makeCurrent ("Current", true);
    const auto other = writePreset ("Other", "other");

    presets->processLoadCurrentStateFromPreset (other, false, outcomes.callback());
    QeltaTest::pumpMessages (30);
    // No answer was queued, so the question is still open and its callback is kept by the test's
    // user interface. It is called by hand below and therefore has to exist.
    ASSERT_TRUE (ui.pendingAnswer != nullptr);

    // The order matters: the listener is removed while there is still a manager, and the
    // processor's pointer is cleared before the manager it refers to is destroyed.
    presets->removeListener (&listener);
    processor.presets = nullptr;
    presets.reset();

    // The answer is the one that would load the preset. The callback outlives the manager, so it
    // has to notice that the manager is gone; neither the processor nor the caller may hear of it.
    ui.pendingAnswer (1);
    EXPECT_EQ (processor.getSetting(), "initial");
    EXPECT_TRUE (outcomes.results.isEmpty());

    presets = std::make_unique<TestPresets> (processor, "Maker", "The Velmora", config, juce::String()); // for the fixture's end
    presets->addListener (&listener);
}

TEST_F (PresetFiles, AMissingFileOpensTheLoadChooserAndThePickedFileIsRead)
{
    const auto picked = writePreset ("Sub/Picked", "picked");

    // Cancelled: nothing happens, no callback.
    ui.choices.push_back (juce::File());
    // The empty file queued above stands for a cancelled chooser. The missing file is not reported
    // as an error here, since a load that is not immediate may let the user pick another one.
    presets->processLoadCurrentStateFromPreset (presetFile ("Missing"), false, outcomes.callback());
    QeltaTest::pumpMessages (30);
    EXPECT_EQ (ui.log, juce::StringArray ("choose:Load Preset"));
    EXPECT_EQ (ui.lastRequest.startLocation, presets->getPresetFolder());
    EXPECT_EQ (ui.lastRequest.filePatterns, "*" + presets->getFileExtension());
    EXPECT_FALSE (ui.lastRequest.forSaving);
    EXPECT_TRUE (outcomes.results.isEmpty());

    // Picked, with a modified current preset: the chooser starts there.
    const auto current = makeCurrent ("Current", true);
    ui.choices.push_back (picked);
    // An empty file leads to the chooser just as a missing one does. The picked preset lies in a
    // subfolder, and picking it also loads it over the modified preset without a further question
    // being answered here.
    presets->processLoadCurrentStateFromPreset ({}, false, outcomes.callback());
    QeltaTest::pumpMessages (30);
    EXPECT_EQ (ui.lastRequest.startLocation, current);
    EXPECT_EQ (processor.getSetting(), "picked");
    EXPECT_EQ (outcomes.results, juce::StringArray ("ok:" + picked.getFileName()));

    // Immediately, a missing file fails.
    outcomes.results.clear();
    // An immediate load may not open anything, so the same missing file that opened the chooser
    // above is now an error.
    presets->processLoadCurrentStateFromPreset (presetFile ("Missing"), true, outcomes.callback());
    EXPECT_EQ (outcomes.results, juce::StringArray ("failed:"));
}

TEST_F (PresetFiles, SavingWithoutAFileUsesTheSaveChooser)
{
    presets->reloadAfterSave = false;

    ui.choices.push_back (juce::File());
    presets->saveCurrentStateAsPreset ({}, outcomes.callback());
    EXPECT_EQ (ui.log, juce::StringArray ("choose:Save Preset"));
    EXPECT_TRUE (ui.lastRequest.forSaving);
    EXPECT_EQ (ui.lastRequest.startLocation, presets->getPresetFolder());
    // A cancelled save chooser is reported to the caller as failed, unlike the cancelled load
    // chooser, which calls nothing back.
    EXPECT_EQ (outcomes.results, juce::StringArray ("failed:"));

    // A name typed without the extension gets it, so that the preset is listed.
    outcomes.results.clear();
    ui.choices.push_back (presets->getPresetFolder().getChildFile ("Typed"));
    presets->saveCurrentStateAsPreset ({}, outcomes.callback());
    EXPECT_EQ (outcomes.results, juce::StringArray ("ok:Typed" + presets->getFileExtension()));
    EXPECT_TRUE (presets->getPresetFiles().contains (presetFile ("Typed")));

    // When that names a preset that exists, the chooser (which checked the name as typed)
    // did not warn: the user is asked before it is written over.
    const struct
    {
        int answer;
        const char* left;
    } answers[] { { 0, "kept" }, { 1, "new work" } };

    for (const auto& a : answers)
    {
        SCOPED_TRACE (a.answer);
        // The file is made anew each time, because the save above and the answer "Yes" both leave
        // other content in it. The check below then tells "kept" from "new work" without doubt.
        presetFile ("Typed").deleteFile();
        writePreset ("Typed", "kept");
        processor.setSetting ("new work");
        ui.log.clear();
        outcomes.results.clear();
        ui.choices.push_back (presets->getPresetFolder().getChildFile ("Typed"));
        // 1 is the "Yes" button and 0 is "Cancel". Only after 1 may the file hold the new setting;
        // 0 keeps the old content and reports a failure.
        ui.answers.push_back (a.answer);
        presets->saveCurrentStateAsPreset ({}, outcomes.callback());

        EXPECT_EQ (ui.log, juce::StringArray ({ "choose:Save Preset", "ask:Overwrite Preset?" }));
        EXPECT_EQ (ui.lastQuestion.buttons, juce::StringArray ({ "Yes", "Cancel" }));
        EXPECT_TRUE (ui.lastQuestion.message.contains ("\"Typed\""));
        EXPECT_EQ (contentOf (presetFile ("Typed"))["setting"].toString(), juce::String (a.left));
        EXPECT_EQ (outcomes.results, juce::StringArray (a.answer == 1 ? "ok:Typed" + presets->getFileExtension() : juce::String ("failed:")));
    }
}

TEST_F (PresetFiles, SavingOverTheCurrentPresetAsksWhatToDo)
{
    const struct
    {
        const char* what;
        int answer;
        bool overwrites, choosesFile, calledBack;
    } cases[] {
        { "yes",        1, true,  false, true },
        { "new preset", 2, false, true,  true },
        { "cancel",     0, false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        PresetsSetup f;
        f.presets->reloadAfterSave = false;
        const auto current = f.makeCurrent ("Current", true);
        f.processor.setSetting ("new work");
        f.ui.answers.push_back (c.answer);
        // The choice is queued in every case but used only by "new preset". In the other cases the
        // file must not appear, which shows that the chooser stayed closed.
        f.ui.choices.push_back (f.presetFile ("Fresh"));

        Outcomes results;
        f.presets->saveOverCurrentPreset (results.callback());

        EXPECT_EQ (f.ui.log[0], "ask:Overwrite Preset?");
        EXPECT_EQ (PresetFiles::contentOf (current)["setting"].toString() == "new work", c.overwrites);
        EXPECT_EQ (f.ui.log.contains ("choose:Save Preset"), c.choosesFile);
        EXPECT_EQ (f.presetFile ("Fresh").existsAsFile(), c.choosesFile);
        // Cancelling the question ends the matter without a callback, while a cancelled save
        // chooser reports a failure.
        EXPECT_EQ (! results.results.isEmpty(), c.calledBack);

        if (c.choosesFile)
            EXPECT_EQ (f.ui.lastRequest.startLocation, current); // modified: the chooser starts at it
    }

    // Without a current preset the chooser opens at once.
    PresetsSetup f;
    f.presets->saveOverCurrentPreset (nullptr);
    EXPECT_EQ (f.ui.log, juce::StringArray ("choose:Save Preset"));
}

/*  A user who only confirms (the highlighted first button of every question, the file every
    chooser proposes) never writes over a factory preset: saving one becomes a new preset of
    the user's, in the preset folder itself under the factory preset's name, without the
    overwrite question. A preset of the user's is saved over after the question as before. */
TEST_F (PresetFiles, AFactoryPresetIsNeverWrittenOverByTheDefaultAnswers)
{
    // The written column is the preset that must hold the new work. For "Factory Presets/Lead
    // Vocals/Pop Lead" it is "Pop Lead", so the subfolders are dropped too, whereas the user's
    // "Mine/Take" is written where it is.
    const struct
    {
        const char* what;
        const char* current;
        bool modified;
        const char* written;
        bool asksToOverwrite;
    } cases[] {
        { "modified factory preset",        "Factory Presets/Lead Vocals/Pop Lead", true,  "Pop Lead",  false },
        { "unchanged factory preset",       "Factory Presets/Pop Lead",             false, "Pop Lead",  false },
        { "user preset in a folder",        "Mine/Take",                            true,  "Mine/Take", true },
        { "user preset",                    "Take",                                 false, "Take",      true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        PresetsSetup f;
        const auto current = f.makeCurrent (c.current, c.modified);
        const auto before = PresetFiles::contentOf (current)["setting"].toString();
        const auto factory = f.presets->isFactoryPreset (current);
        EXPECT_EQ (factory, juce::String (c.current).startsWith ("Factory Presets/"));

        f.processor.setSetting ("new work");
        // Every question gets its first button and every chooser its proposed file, so nothing is
        // queued. The outcome depends only on what the manager proposes.
        f.ui.takeDefaults = true;

        Outcomes results;
        f.presets->saveOverCurrentPreset (results.callback());

        const auto written = f.presetFile (c.written);
        EXPECT_EQ (f.ui.log.contains ("ask:Overwrite Preset?"), c.asksToOverwrite);
        EXPECT_EQ (PresetFiles::contentOf (written)["setting"].toString(), "new work");
        EXPECT_EQ (f.presets->getCurrentPresetFile(), written);
        EXPECT_EQ (results.results, juce::StringArray ("ok:" + written.getFileName()));

        if (factory)
        {
            // The factory file keeps its content, and the log holds the chooser alone. The start
            // location has to be the full path of the new file, since that is what a user who only
            // confirms will get.
            EXPECT_EQ (PresetFiles::contentOf (current)["setting"].toString(), before);
            EXPECT_EQ (f.ui.log, juce::StringArray ("choose:Save Preset"));
            EXPECT_TRUE (f.ui.lastRequest.forSaving);
            EXPECT_EQ (f.ui.lastRequest.startLocation, written); // in the user's folder, on the preset's name
            EXPECT_FALSE (f.presets->isFactoryPreset (written));
        }
    }

    // Without a GUI to name the new preset, nothing is written at all.
    PresetsSetup f ({}, false);
    const auto current = f.makeCurrent ("Factory Presets/Pop Lead", true);
    f.processor.setSetting ("new work");
    Outcomes results;
    f.presets->saveOverCurrentPreset (results.callback());
    // The factory preset still holds the text that makeCurrent gave it. With no one to choose a
    // file, the save is reported as failed and does not fall back to writing over the preset.
    EXPECT_EQ (PresetFiles::contentOf (current)["setting"].toString(), "factory presets/pop lead");
    EXPECT_EQ (results.results, juce::StringArray ("failed:"));
}

TEST_F (PresetFiles, AListenerMayVetoALoad)
{
    const auto other = writePreset ("Other", "other");
    listener.allowLoads = false;

    // Both ways of loading have to respect the veto. It is not a failure either: no callback
    // comes, and there is still no current preset.
    presets->processLoadCurrentStateFromPreset (other, true, outcomes.callback());
    presets->processLoadCurrentStateFromPreset (other, false, outcomes.callback());
    QeltaTest::pumpMessages (30);

    EXPECT_EQ (processor.getSetting(), "initial");
    EXPECT_TRUE (outcomes.results.isEmpty());
    EXPECT_EQ (presets->getCurrentPresetFile(), juce::File());
}

TEST (PresetFilesWithoutAGui, NothingIsAskedChoosersCountAsCancelledAndWritesStillHappen)
{
    // The second argument turns the user interface off. A plain TEST is used because the fixture
    // would create its own setup with the default arguments.
    PresetsSetup f ({}, false);
    f.presets->reloadAfterSave = false;
    const auto current = f.makeCurrent ("Current", true);
    const auto other = f.writePreset ("Other", "other");

    Outcomes results;
    f.presets->processLoadCurrentStateFromPreset (other, false, results.callback());
    QeltaTest::pumpMessages (30);
    EXPECT_EQ (f.processor.getSetting(), "other"); // loaded over the changes: nobody to ask

    f.presets->processLoadCurrentStateFromPreset (f.presetFile ("Missing"), false, results.callback());
    QeltaTest::pumpMessages (30);
    f.presets->saveCurrentStateAsPreset ({}, results.callback());
    // Three calls but two outcomes: the load over unsaved changes succeeds, the load of the
    // missing file ends silently like a cancelled chooser, and the save without a file fails like
    // a cancelled one.
    EXPECT_EQ (results.results, juce::StringArray ("ok:" + other.getFileName(), "failed:"));

    // The earlier load made the other preset current, so that is the one written over, and without
    // a user interface this happens without a question.
    f.processor.setSetting ("saved over");
    f.presets->saveOverCurrentPreset (nullptr);
    EXPECT_EQ (PresetFiles::contentOf (other)["setting"].toString(), "saved over");
    juce::ignoreUnused (current);
}

//==============================================================================
// The two managers of the plug-in each take only their own kind of preset: a rack state
// handed to the plug-in, or the plug-in state handed to the rack (which would rebuild
// itself from a tree that holds no rows), would wipe what the user has.
TEST (PresetsOfThePlugin, EachManagerRefusesTheOthersPresetsAndTheRackStaysAsItWas)
{
    TemporaryFolder folder;
    // Declared before the processor, so it is in force while the processor is created and is
    // lifted only after the processor is gone.
    ScopedHome home (folder.folder);

    Quorvex::TheDrovaneProcessor processor;
    auto& rackPresets = processor.getRack()->getPresets();
    auto* pluginPresets = processor.getCreatorPresets();
    ASSERT_NE (pluginPresets, nullptr);

    rackPresets.reloadAfterSave = false;
    pluginPresets->reloadAfterSave = false;

    const auto rackPreset = folder.folder.getChildFile ("Rack" + rackPresets.getFileExtension());
    const auto pluginPreset = folder.folder.getChildFile ("Plugin" + pluginPresets->getFileExtension());

    Outcomes saved;
    rackPresets.saveCurrentStateAsPreset (rackPreset, saved.callback());
    pluginPresets->saveCurrentStateAsPreset (pluginPreset, saved.callback());
    // The loads below depend on both files, so the test stops here if either save failed.
    ASSERT_EQ (saved.results, juce::StringArray ("ok:" + rackPreset.getFileName(), "ok:" + pluginPreset.getFileName()));

    const auto rackBefore = processor.getRack()->getStateInformation();
    const auto numRows = processor.getRack()->getNumRows();
    // There must be rows to lose: with more than one, a rack that rebuilt itself from a tree
    // without rows would show a different count.
    ASSERT_GT (numRows, 1);

    // A rack preset cut short, and the plug-in's preset, offered to the rack's manager.
    const auto damaged = folder.folder.getChildFile ("Damaged" + rackPresets.getFileExtension());
    const auto bytes = bytesOf (rackPreset);
    // Half of the rack preset is written, which has the right beginning but no end. This separates
    // a refusal for damage from the refusals for the wrong kind of preset that follow.
    damaged.replaceWithData (bytes.getData(), bytes.getSize() / 2);

    Outcomes loads;
    rackPresets.processLoadCurrentStateFromPreset (damaged, true, loads.callback());
    rackPresets.processLoadCurrentStateFromPreset (pluginPreset, true, loads.callback());
    pluginPresets->processLoadCurrentStateFromPreset (rackPreset, true, loads.callback());
    EXPECT_EQ (loads.results, juce::StringArray ("failed:", "failed:", "failed:"));

    EXPECT_EQ (processor.getRack()->getNumRows(), numRows);
    // The row count alone would miss rows that were rebuilt with other settings, so the whole
    // state is compared as well.
    EXPECT_TRUE (processor.getRack()->getStateInformation().isEquivalentTo (rackBefore));

    // Their own presets they take.
    loads.results.clear();
    // The refusals above would also happen if the managers could load nothing at all. The same two
    // files, each given to its own manager, rule that out.
    rackPresets.processLoadCurrentStateFromPreset (rackPreset, true, loads.callback());
    pluginPresets->processLoadCurrentStateFromPreset (pluginPreset, true, loads.callback());
    EXPECT_EQ (loads.results, juce::StringArray ("ok:" + rackPreset.getFileName(), "ok:" + pluginPreset.getFileName()));
    EXPECT_EQ (processor.getRack()->getNumRows(), numRows);
}

} // namespace
