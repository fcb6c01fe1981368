/*
 * Checks how the macro parameters' UI state lives in a juce::ValueTree: its defaults, restoring,
 * change notifications and saving. ValueTree is a reference-counted handle, so the tests write
 * through the tree they got from getState() or passed to restoreState(), and the State under test
 * reacts as a listener. A recording listener turns the callbacks into strings, which lets a test
 * compare their order and arguments in one go. Restoring adopts a tree of the right type, whereas
 * saving writes a separate copy, and several checks hinge on that difference.
 */
#include "macros/MacroParametersUiState.h"
#include "core/Identifiers.h"

#include <gtest/gtest.h>

using Quorvex::FxRack::MacroParametersUi::State;
namespace RackIds = Quorvex::Ids::Rack;

namespace
{
    // Logs each callback as its name plus its argument, so a missing, extra or reordered
    // notification makes the list comparison fail.
    struct RecordingListener : State::Listener
    {
        void uiStateReset() override                                   { calls.add ("reset"); }
        void expandedViewChanged (bool e) override                     { calls.add ("expanded " + juce::String (e ? 1 : 0)); }
        void currentPageChanged (int page) override                    { calls.add ("page " + juce::String (page)); }
        void assignmentEditorOpenChanged (const juce::String& m) override { calls.add ("assignment " + m); }
        void controllerEditorOpenChanged (const juce::String& m) override { calls.add ("controller " + m); }

        juce::StringArray calls;
    };

    void expectDefaults (const juce::ValueTree& tree)
    {
        EXPECT_TRUE (tree.hasType (RackIds::uiState));
        // The type is checked before the value because an absent property reads as a void var,
        // which also converts to false. The isString() checks below serve the same purpose for the
        // empty strings.
        EXPECT_TRUE (tree[RackIds::expandedView].isBool());
        EXPECT_FALSE ((bool) tree[RackIds::expandedView]);
        EXPECT_EQ ((int) tree[RackIds::currentPage], 0);
        EXPECT_TRUE (tree[RackIds::assignmentEditorOpen].isString());
        EXPECT_EQ (tree[RackIds::assignmentEditorOpen].toString(), juce::String());
        EXPECT_TRUE (tree[RackIds::controllerEditorOpen].isString());
        EXPECT_EQ (tree[RackIds::controllerEditorOpen].toString(), juce::String());
    }
}

TEST (MacroParametersUiState, StartsWithDefaults)
{
    State state;
    expectDefaults (state.getState());
}

TEST (MacroParametersUiState, ForeignOrMissingTreeGivesNewDefaultTree)
{
    // Covers an invalid tree and a valid one of the wrong type. The page 5 in the second must not
    // leak into the defaults.
    for (const auto& tree : { juce::ValueTree(), juce::ValueTree ("MacroSettings").setProperty (RackIds::currentPage, 5, nullptr) })
    {
        State state;
        state.restoreState (tree);
        expectDefaults (state.getState());
        // ValueTree compares by identity, so this proves that the state did not adopt the rejected
        // tree.
        EXPECT_NE (state.getState(), tree);
    }
}

TEST (MacroParametersUiState, AdoptsUiStateTreeAndFillsOnlyWhatIsMissing)
{
    juce::ValueTree saved (RackIds::uiState);
    // A mix of cases: the view is missing, page 3 is odd, the assignment editor holds a number
    // instead of a string, and "NumKnobs" is not one of the state's own properties.
    saved.setProperty (RackIds::currentPage, 3, nullptr)
         .setProperty (RackIds::assignmentEditorOpen, 7, nullptr)
         .setProperty (RackIds::controllerEditorOpen, "macro_02", nullptr)
         .setProperty ("NumKnobs", 64, nullptr);

    State state;
    RecordingListener listener;
    state.addListener (&listener);
    state.restoreState (saved);

    EXPECT_EQ (state.getState(), saved);   // shared, not copied
    EXPECT_FALSE ((bool) saved[RackIds::expandedView]);
    // Filling in the missing view is a view change, which corrects the odd page.
    EXPECT_EQ ((int) saved[RackIds::currentPage], 2);
    EXPECT_EQ (saved[RackIds::assignmentEditorOpen].toString(), juce::String());   // a number is replaced
    EXPECT_EQ (saved[RackIds::controllerEditorOpen].toString(), "macro_02");
    EXPECT_EQ ((int) saved["NumKnobs"], 64);
    // Filled-in values are reported one by one and the reset comes last. The controller editor was
    // already a string, so it is not reported, and neither is the page's move from 3 to 2.
    EXPECT_EQ (listener.calls, juce::StringArray ({ "expanded 0", "assignment ", "reset" }));

    // The listener is declared after the state and so is destroyed first. Removing it keeps the
    // state from holding a dangling pointer.
    state.removeListener (&listener);
}

TEST (MacroParametersUiState, SwitchingTheViewEvensAnOddPageWithoutPageNotification)
{
    struct Case { int page; int expectedPage; };

    // An odd page drops to the even one below it, 3 to 2 and 1 to 0, while even pages stay put.
    for (const auto c : { Case { 3, 2 }, Case { 4, 4 }, Case { 1, 0 }, Case { 0, 0 } })
    {
        State state;
        auto tree = state.getState();
        // Set before the listener is added, so this page change is not in the recorded calls.
        tree.setProperty (RackIds::currentPage, c.page, nullptr);

        RecordingListener listener;
        state.addListener (&listener);

        // Starts with true because the default is false and ValueTree sends no change message when
        // a property is set to the value it already has. The first pass does the rounding; the
        // second finds an even page and must leave it alone.
        for (const bool expanded : { true, false })
        {
            listener.calls.clear();
            tree.setProperty (RackIds::expandedView, expanded, nullptr);

            EXPECT_EQ ((int) tree[RackIds::currentPage], c.expectedPage) << "page " << c.page;
            // For page 3 the first pass must log just "expanded 1", although the page became 2 in
            // the same step.
            EXPECT_EQ (listener.calls, juce::StringArray ("expanded " + juce::String (expanded ? 1 : 0))) << "page " << c.page;
        }

        state.removeListener (&listener);
    }
}

TEST (MacroParametersUiState, ReportsPropertyChangesOfItsOwnTreeOnly)
{
    State state;
    RecordingListener listener;
    state.addListener (&listener);

    auto tree = state.getState();
    tree.setProperty (RackIds::currentPage, 5, nullptr);
    tree.setProperty (RackIds::assignmentEditorOpen, "macro_01", nullptr);
    tree.setProperty (RackIds::controllerEditorOpen, "macro_09", nullptr);
    tree.setProperty ("Unrelated", 1, nullptr);

    juce::ValueTree child ("MacroParameterState");
    tree.appendChild (child, nullptr);
    // ValueTree listeners also hear about changes in descendants, so the state has to check which
    // tree changed. Without that check, the child's property of the same name would be logged as
    // "page 9".
    child.setProperty (RackIds::currentPage, 9, nullptr);

    EXPECT_EQ (listener.calls, juce::StringArray ({ "page 5", "assignment macro_01", "controller macro_09" }));

    // After a restore the state listens to the adopted tree, not to the old one.
    juce::ValueTree adopted (RackIds::uiState);
    adopted.setProperty (RackIds::expandedView, true, nullptr).setProperty (RackIds::currentPage, 0, nullptr);
    state.restoreState (adopted);
    // Discards what the restore itself reported, leaving just the two page changes below to
    // compare.
    listener.calls.clear();

    tree.setProperty (RackIds::currentPage, 6, nullptr);
    adopted.setProperty (RackIds::currentPage, 4, nullptr);
    EXPECT_EQ (listener.calls, juce::StringArray ("page 4"));

    state.removeListener (&listener);
}

TEST (MacroParametersUiState, SaveDropsOpenEditorsAndKeepsTheRest)
{
    juce::ValueTree saved (RackIds::uiState);
    saved.setProperty (RackIds::expandedView, true, nullptr)
         .setProperty (RackIds::currentPage, 2, nullptr)
         .setProperty ("NumKnobs", 64, nullptr);
    // The child, like "NumKnobs", is data the state does not interpret but must carry through a
    // save.
    saved.appendChild (juce::ValueTree ("MacroParameterState").setProperty ("MacroId", 3, nullptr)
                                                               .setProperty ("MappingTableArrangementType", 1, nullptr), nullptr);

    State state;
    state.restoreState (saved);
    // The state adopted this tree above, so these writes open the editors in the live state.
    saved.setProperty (RackIds::assignmentEditorOpen, "macro_04", nullptr);
    saved.setProperty (RackIds::controllerEditorOpen, "macro_05", nullptr);

    juce::ValueTree macroSettings ("MacroSettings");
    state.saveState (macroSettings);
    const auto written = macroSettings.getChildWithName (RackIds::uiState);

    // Stops here if no child was written, since the reads below would otherwise run on an invalid
    // tree.
    ASSERT_TRUE (written.isValid());
    EXPECT_FALSE (written.hasProperty (RackIds::assignmentEditorOpen));
    EXPECT_FALSE (written.hasProperty (RackIds::controllerEditorOpen));
    EXPECT_TRUE ((bool) written[RackIds::expandedView]);
    EXPECT_EQ ((int) written[RackIds::currentPage], 2);
    EXPECT_EQ ((int) written["NumKnobs"], 64);
    ASSERT_EQ (written.getNumChildren(), 1);
    // isEquivalentTo() compares type, properties and children, whereas the inequality below
    // compares identity. Together they show a deep copy.
    EXPECT_TRUE (written.getChild (0).isEquivalentTo (saved.getChild (0)));
    EXPECT_NE (written.getChild (0), saved.getChild (0));   // a copy
    EXPECT_EQ (saved[RackIds::assignmentEditorOpen].toString(), "macro_04");   // the live state keeps it

    // Saving again into the same settings does not add a second child.
    state.saveState (macroSettings);
    EXPECT_EQ (macroSettings.getNumChildren(), 1);

    // And the written state restores unchanged.
    State restored;
    // The written child becomes the live tree of the second state, so the checks below read that
    // state directly. Its view is present and page 2 is even, so neither needs correcting.
    restored.restoreState (written);
    EXPECT_TRUE ((bool) written[RackIds::expandedView]);
    EXPECT_EQ ((int) written[RackIds::currentPage], 2);
    EXPECT_EQ (written.getNumChildren(), 1);
}
