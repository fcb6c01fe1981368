/*
 * Checks how a rack's state moves between a ValueTree, its byte form and the live rack, and what a
 * restore does with incomplete or unreadable input. A typical test builds a processor, hands it a
 * saved or hand-made tree through setStateInformation, then reads back the rows, the gain macros,
 * the macro editor state or the current preset. ValueTree handles share their data, so some tests
 * copy a tree to keep it independent while others rely on the sharing. The last tests cover which
 * preset paths a restore accepts.
 */
#include "rack/Processor.h"
#include "rack/ProcessorRow.h"
#include "macros/InOutGainManager.h"
#include "module-host/FxModuleProcessor.h"
#include "module-host/FxModuleProcessorWrapper.h"
#include "shell/TheDrovaneProcessor.h"
#include "core/ModuleCatalogue.h"
#include "support/MessageLoop.h"
#include "support/TestWrapper.h"

#include "support/BuiltInRack.h"

#include <gtest/gtest.h>

namespace
{
using namespace QeltaTest;
using Quorvex::TheDrovaneProcessor;
using Quorvex::FxRack::FxModuleProcessor;
using Quorvex::FxRack::Processor;

const juce::Identifier rackTreeType { "rackProcessorSaveTree" };

// Children go in as the same nodes, not as copies, and keep the order of the list. A node can have
// only one parent, so a tree passed in must not already belong to another.
juce::ValueTree rackTreeWith (std::initializer_list<juce::ValueTree> children)
{
    juce::ValueTree tree (rackTreeType);

    for (const auto& child : children)
        tree.appendChild (child, nullptr);

    return tree;
}

// A row may hold nodes that are not modules. The cast gives null for those, so the result can be
// lower than getNumNodes().
int countModules (const Quorvex::FxRack::ProcessorRow& row)
{
    int n = 0;

    for (int i = 0; i < row.getNumNodes(); ++i)
        n += dynamic_cast<FxModuleProcessor*> (row.getNodeProcessor (i)) != nullptr ? 1 : 0;

    return n;
}

//==============================================================================
TEST (RackState, TheBuiltInDefinitionBuildsTheRackAndItsGainMacros)
{
    // No state is set here: the constructor alone must produce the rows and macros checked below.
    TheDrovaneProcessor processor;
    auto& rack = *processor.getRack();

    // One row per RackNode of the definition, named as it names them, with its modules.
    const auto rows = QeltaTest::builtInRows();
    // An ASSERT, because the loop dereferences getRow (i) for every index of the definition.
    ASSERT_EQ (rack.getNumRows(), rows.size());

    for (int i = 0; i < rows.size(); ++i)
    {
        const auto nodes = rows[i].getChildWithName ("FxNodes");
        EXPECT_EQ (rack.getRow (i)->getName(), nodes.getProperty ("NodeName").toString());
        EXPECT_EQ (countModules (*rack.getRow (i)), nodes.getNumChildren()) << rack.getRow (i)->getName();
    }

    auto& gains = rack.getInOutGainManager();

    for (auto* macro : { gains.getInputGainMacro(), gains.getOutputGainMacro() })
    {
        ASSERT_NE (macro, nullptr);
        EXPECT_EQ (macro->addedToPlugin.getValue(), juce::var (false));
        EXPECT_FALSE (macro->isInUse());
        EXPECT_TRUE (rack.getParameters().contains (macro));        // not a plug-in parameter
        EXPECT_FALSE (processor.getParameters().contains (macro));
        EXPECT_NEAR (macro->getValue(), 0.7727688f, 1.0e-6f);       // 0 dB

        // The gain module follows its macro: 0 dB.
        auto* assignment = macro == gains.getInputGainMacro() ? gains.inputGainAssignment : gains.outputGainAssignment;
        ASSERT_NE (assignment, nullptr);
        EXPECT_EQ (assignment->mode, 2);
        auto* target = assignment->getTarget();
        ASSERT_NE (target, nullptr);
        // convertFrom0to1 turns the normalised value into the target's own unit. The tolerance of
        // 0.01 allows for rounding on the way from the macro's range to the target's.
        EXPECT_NEAR (target->convertFrom0to1 (target->getValue()), 0.0f, 0.01f);
    }

    EXPECT_EQ (gains.getInputGainMacro()->getParameterID(), "InputGain");
    EXPECT_EQ (gains.getOutputGainMacro()->getParameterID(), "OutputGain");
    // The argument is a maximum length, and 100 is ample for the name to come back uncut.
    EXPECT_EQ (gains.getInputGainMacro()->getName (100), "Input Gain");
    EXPECT_FALSE ((bool) gains.linkValue.getValue());
}

TEST (RackState, WritingReadingAndWritingAgainGivesTheSameTree)
{
    TheDrovaneProcessor processor;
    auto& rack = *processor.getRack();

    // The index is the place of the new row. SIDE goes in at 1 and an empty row at 2, which pushes
    // any later built-in rows back by two, so the total is the built-in count plus 2.
    auto* parallel = rack.addRow (1);
    parallel->connectionFlow = 1;
    parallel->setRowName ("SIDE");
    ASSERT_NE (parallel->insertFxNode (Quorvex::ModuleTypeId::gain, 0), nullptr);
    ASSERT_NE (parallel->insertFxNode (Quorvex::ModuleTypeId::pan, 1), nullptr);
    rack.addRow (2);
    // Both values differ from those a new rack starts with, about 0.77 and false, so a restore
    // that fell back to the defaults would be noticed.
    rack.getInOutGainManager().getInputGainMacro()->setValueNotifyingHost (0.5f);
    rack.getInOutGainManager().linkValue = true;

    // The macro editor keeps the restored "UIState" itself, so compare against a copy.
    const auto written = rack.getStateInformation().createCopy();
    // The rack is given a second copy, so whatever the restore does to its tree cannot change the
    // one used for the comparison.
    rack.setStateInformation (written.createCopy());
    const auto rewritten = rack.getStateInformation();

    // isEquivalentTo compares types, properties and children in depth, whereas == on a ValueTree
    // only asks whether both handles refer to the same node.
    EXPECT_TRUE (written.isEquivalentTo (rewritten))
        << written.toXmlString() << "\n----\n" << rewritten.toXmlString();

    ASSERT_EQ (rack.getNumRows(), QeltaTest::builtInRows().size() + 2);
    EXPECT_EQ (rack.getRow (1)->getName(), "SIDE");
    EXPECT_EQ (rack.getRow (1)->connectionFlow, 1);
    EXPECT_EQ (countModules (*rack.getRow (1)), 2);
    EXPECT_EQ (countModules (*rack.getRow (2)), 0);
    EXPECT_FLOAT_EQ (rack.getInOutGainManager().getInputGainMacro()->getValue(), 0.5f);
    EXPECT_TRUE ((bool) written.getChildWithName ("InOutGainManager").getProperty ("Linked"));
    EXPECT_TRUE ((bool) rack.getInOutGainManager().linkValue.getValue());

    // The byte form holds the same tree, replacing what the block held.
    juce::MemoryBlock block ("junk", 4);
    rack.getStateInformation (block);
    // The stream reads the block in place, without a copy, so the block must outlive it.
    juce::MemoryInputStream stream (block, false);
    EXPECT_TRUE (juce::ValueTree::readFromStream (stream).isEquivalentTo (rewritten));
    // Nothing may follow the tree; leftover bytes of the old content would show here.
    EXPECT_TRUE (stream.isExhausted());
}

struct RowCountCase
{
    const char* name;
    juce::ValueTree tree;
    int expectedRows;
};

TEST (RackState, RowsFollowTheFxRackChildWhateverTheirType)
{
    juce::ValueTree threeChildren ("FxRack");

    // The middle child has another type but must still become a row, so the expected count is 3,
    // not 2.
    for (const auto* type : { "RackNode", "Other", "RackNode" })
        threeChildren.appendChild (juce::ValueTree (type), nullptr);

    // A missing "FxRack" and an invalid tree both fall back to one empty row. An "FxRack" that is
    // there but has no children is taken at its word and gives no rows.
    const RowCountCase cases[] {
        { "no FxRack",            rackTreeWith ({}),                               1 },
        { "empty FxRack",         rackTreeWith ({ juce::ValueTree ("FxRack") }),   0 },
        { "three children",       rackTreeWith ({ threeChildren }),                3 },
        { "invalid tree",         juce::ValueTree(),                               1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from the built-in rack, so the restore must also clear the rows and
        // modules already there.
        TheDrovaneProcessor processor;
        auto& rack = *processor.getRack();
        rack.setStateInformation (c.tree);

        ASSERT_EQ (rack.getNumRows(), c.expectedRows);

        for (int i = 0; i < rack.getNumRows(); ++i)
            EXPECT_EQ (rack.getRow (i)->getNumNodes(), 0);
    }
}

TEST (RackState, BytesThatHoldNoTreeLeaveOneEmptyRowAndTheCurrentPreset)
{
    TheDrovaneProcessor processor;
    auto& rack = *processor.getRack();
    const char garbage[] = "\x05\xff\xff\xff\x7f not a tree";
    // sizeof counts the terminating zero as well, so that byte is passed along with the rest.
    rack.setStateInformation (garbage, (int) sizeof (garbage));

    ASSERT_EQ (rack.getNumRows(), 1);
    EXPECT_EQ (rack.getRow (0)->getNumNodes(), 0);
    EXPECT_EQ (rack.getPresets().getCurrentPresetFile(), juce::File());
}

TEST (RackState, EveryRestoreReusesTheOneGainMacroPair)
{
    TheDrovaneProcessor processor;
    auto& rack = *processor.getRack();
    auto& gains = rack.getInOutGainManager();
    // These addresses are kept to compare after the restores: the same macro objects must still be
    // in use, not equal replacements.
    auto* input = gains.getInputGainMacro();
    auto* output = gains.getOutputGainMacro();
    // Both lists are measured before the first restore, so a macro registered again by any of them
    // would show up as growth.
    const auto rackParameters = rack.getParameters().size();
    const auto pluginParameters = processor.getParameters().size();

    const auto state = rack.getStateInformation();

    for (int i = 0; i < 3; ++i)
    {
        // The invalid tree in between changes the name to "Input", so the final "Input Gain" can
        // only come from restoring the saved state.
        rack.setStateInformation (juce::ValueTree());
        EXPECT_EQ (input->getName (100), "Input"); // a tree without gain entries names it only
        rack.setStateInformation (state);
    }

    EXPECT_EQ (gains.getInputGainMacro(), input);
    EXPECT_EQ (gains.getOutputGainMacro(), output);
    EXPECT_EQ (rack.getParameters().size(), rackParameters);
    EXPECT_EQ (processor.getParameters().size(), pluginParameters);
    EXPECT_EQ (input->getName (100), "Input Gain");
}

TEST (RackState, AppliedAsAPresetEveryMacroStartsFromItsDefault)
{
    TheDrovaneProcessor processor;
    auto& rack = *processor.getRack();
    // Guards the access to macros[0], which would give a null pointer if the array were empty.
    ASSERT_FALSE (rack.getParameterManager().macros.isEmpty());
    auto* macro = rack.getParameterManager().macros[0];
    macro->setValueNotifyingHost (0.9f);
    // Saved while the macro stands at 0.9. It is then moved to 0.2, so a restore that left the
    // macro alone would be seen. The same state goes in twice: setStateInformation brings back
    // 0.9, applyPresetState the default.
    auto state = rack.getStateInformation();

    // A state keeps the macro's value; a preset starts it from its default.
    macro->setValueNotifyingHost (0.2f);
    rack.setStateInformation (state);
    EXPECT_FLOAT_EQ (macro->getValue(), 0.9f);

    rack.getPresets().applyPresetState (state);
    EXPECT_FLOAT_EQ (macro->getValue(), macro->getDefaultValue());
}

TEST (RackState, RowsAreMadeForTheirOwnRandomTypeIdsInTreeOrder)
{
    TestWrapper wrapper { TestWrapper::stereoBuses() };
    auto& rack = *wrapper.getRack();

    juce::ValueTree fxRack ("FxRack");

    // Each row is built from the inside out: an "FxNodes" tree with the name, inside a "RackNode",
    // inside "FxRack". There are no modules, since only names and ids matter here.
    for (const auto* name : { "FIRST", "SECOND" })
    {
        juce::ValueTree nodes ("FxNodes");
        nodes.setProperty ("NodeName", name, nullptr);
        juce::ValueTree rackNode ("RackNode");
        rackNode.appendChild (nodes, nullptr);
        fxRack.appendChild (rackNode, nullptr);
    }

    rack.setStateInformation (rackTreeWith ({ fxRack }));

    ASSERT_EQ (rack.getNumRows(), 2);
    EXPECT_EQ (rack.getRow (0)->getName(), "FIRST");
    EXPECT_EQ (rack.getRow (1)->getName(), "SECOND");

    const auto& ids = rack.getNodeTypeIds();
    ASSERT_EQ (ids.size(), 2);

    for (const auto& id : ids)
    {
        // This is the form juce::Uuid::toString() gives: 32 lower-case hex digits without dashes.
        EXPECT_EQ (id.length(), 32) << id;
        EXPECT_TRUE (id.containsOnly ("0123456789abcdef")) << id;
    }

    // Two rows made in the same restore must not share an id.
    EXPECT_NE (ids[0], ids[1]);
}

TEST (RackState, TheMacroEditorStateFollowsOnlyATreeThatHoldsRows)
{
    // Counts the reset notices. Over the test the count goes to 1 for the first restore, stays
    // there for a tree without rows, and reaches 2 for the last one.
    struct ResetCounter : Quorvex::FxRack::MacroParametersUi::State::Listener
    {
        void uiStateReset() override { ++resets; }
        int resets = 0;
    };

    TestWrapper wrapper { TestWrapper::stereoBuses() };
    auto& rack = *wrapper.getRack();
    auto& uiState = rack.getParameterManager().getMacroUiState();
    ResetCounter counter;
    // Added after the wrapper is built, so a reset during construction is not counted.
    uiState.addListener (&counter);

    // Starts from a fresh tree with its defaults.
    EXPECT_FALSE ((bool) uiState.getState()["ExpandedView"]);
    EXPECT_EQ ((int) uiState.getState()["CurrentPage"], 0);

    juce::ValueTree saved ("UIState");
    // setProperty returns the tree, which allows the chain. "AssignmentEditorOpen" is given the
    // number 3, so the check below can tell that the restore turned it into a string.
    saved.setProperty ("ExpandedView", true, nullptr)
        .setProperty ("CurrentPage", 4, nullptr)
        .setProperty ("AssignmentEditorOpen", 3, nullptr)
        .setProperty ("NumKnobs", 64, nullptr);
    auto state = rackTreeWith ({ juce::ValueTree ("FxRack"), juce::ValueTree ("MacroSettings") });
    state.getChildWithName ("MacroSettings").appendChild (saved, nullptr);

    // The state takes the tree's own "UIState" (the same tree), mends it and says so.
    rack.setStateInformation (state);
    EXPECT_EQ (counter.resets, 1);
    // On ValueTree, == tests identity, so this proves the state holds the very node the test made.
    // That is why the checks on saved below see what the restore changed.
    EXPECT_EQ (uiState.getState(), saved);
    EXPECT_EQ ((int) saved["CurrentPage"], 4);
    EXPECT_TRUE (saved["AssignmentEditorOpen"].isString());
    EXPECT_EQ (saved["AssignmentEditorOpen"].toString(), juce::String());

    // What the rack writes is that state, without the open editors.
    const auto written = rack.getStateInformation().getChildWithName ("MacroSettings").getChildWithName ("UIState");
    EXPECT_TRUE ((bool) written["ExpandedView"]);
    EXPECT_EQ ((int) written["NumKnobs"], 64);
    // hasProperty is needed here: reading a missing property gives a void value, which is hard to
    // tell from one that was written empty.
    EXPECT_FALSE (written.hasProperty ("AssignmentEditorOpen"));
    EXPECT_FALSE (written.hasProperty ("ControllerEditorOpen"));

    // A tree without rows leaves the state as it was.
    rack.setStateInformation (rackTreeWith ({}));
    EXPECT_EQ (counter.resets, 1);
    EXPECT_EQ (uiState.getState(), saved);

    // A tree with rows but no "UIState" gives a fresh one.
    rack.setStateInformation (rackTreeWith ({ juce::ValueTree ("FxRack") }));
    EXPECT_EQ (counter.resets, 2);
    // Another node than before, and with "ExpandedView" false again, so nothing was carried over
    // from the earlier state.
    EXPECT_NE (uiState.getState(), saved);
    EXPECT_FALSE ((bool) uiState.getState()["ExpandedView"]);

    // The counter is destroyed before the wrapper, being declared after it, so it must be taken
    // off the list first.
    uiState.removeListener (&counter);
}

//==============================================================================
struct PresetPaths : ::testing::Test
{
    // Must come before the wrapper: members are built in order, and the wrapper's initialiser uses
    // this folder's path. It is also destroyed last.
    TemporaryFolder folder;
    TestWrapper wrapper { TestWrapper::stereoBuses(), folder.folder.getChildFile ("Presets") };
    NubPresetMenu::Presets& presets() { return *wrapper.getCreatorPresets(); }
};

TEST_F (PresetPaths, OnlyPresetFilesInsideThePresetFolderAreTaken)
{
    const auto extension = presets().getFileExtension();
    const auto inside = folder.file ("Presets/Song" + extension);
    const auto nested = folder.file ("Presets/Mine/Song" + extension);
    const auto outside = folder.file ("Elsewhere/Song" + extension);
    const auto wrongExtension = folder.file ("Presets/Song.txt");
    // A directory with the right place and the right ending, to show that the name alone is not
    // enough.
    folder.folder.getChildFile ("Presets/Folder" + extension).createDirectory();

    // Each refused path breaks a different condition: wrong folder, wrong ending, a directory,
    // nothing at that path, or no path at all. The one with ".." begins with the preset folder's
    // path but leads to "Elsewhere", so comparing the leading text alone would take it.
    const struct { juce::String path; bool taken; } cases[] {
        { inside.getFullPathName(),                                             true },
        { nested.getFullPathName(),                                             true },
        { outside.getFullPathName(),                                            false },
        { wrongExtension.getFullPathName(),                                     false },
        { folder.folder.getChildFile ("Presets/Folder" + extension).getFullPathName(), false },
        { folder.folder.getChildFile ("Presets/Missing" + extension).getFullPathName(), false },
        { folder.folder.getFullPathName() + "/Presets/../Elsewhere/Song" + extension, false },
        { "",                                                                   false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        // juce::File expects an absolute path, so anything else, here the empty entry, is turned
        // into an empty File first.
        const auto file = juce::File::isAbsolutePath (c.path) ? juce::File (c.path) : juce::File();
        EXPECT_EQ (presets().isRestorablePresetFile (file), c.taken);

        // The wrapper's restore takes the same decision.
        presets().setCurrentPresetFile ({});
        juce::ValueTree properties ("NubboProperties");
        properties.setProperty ("currentlySelectedPreset", c.path, nullptr);
        juce::ValueTree state ("NubboParamTree");
        state.appendChild (properties, nullptr);
        wrapper.setStateInformation (state);

        // Only whether a file was set is compared, not which one.
        EXPECT_EQ (presets().getCurrentPresetFile() != juce::File(), c.taken);
    }
}

TEST (RackPresetPath, APathOutsideTheRackPresetFolderIsNotTaken)
{
    TemporaryFolder folder;
    const auto outside = folder.file ("Song" + juce::String (".thevelmorapreset"));

    TheDrovaneProcessor processor;
    auto& rack = *processor.getRack();
    auto state = rack.getStateInformation();
    // getChildWithName returns a handle to the child inside state, so setting the property changes
    // the tree that is restored next.
    state.getChildWithName ("NubboProperties").setProperty ("currentlySelectedPreset", outside.getFullPathName(), nullptr);
    rack.setStateInformation (state);

    // The file's ending gives no reason to refuse it, so this rests on its place outside the
    // rack's preset folder.
    EXPECT_EQ (rack.getPresets().getCurrentPresetFile(), juce::File());
}

} // namespace
