/*
 * Checks the base behaviour that tree-backed records inherit, using a minimal subclass with one
 * text and one flag property. The tests cover which nodes a wrapper attaches to, what copying and
 * resetting do to the shared node, when the setters notify listeners, and the order in which
 * findChild searches. Many comparisons use ValueTree equality, which asks whether two trees refer
 * to the same node, not whether their contents match.
 */
#include "rack/properties/ValueTreeWrapper.h"
#include "PropertyTestSupport.h"

#include <gtest/gtest.h>

using namespace PropertyTestSupport;

namespace
{
    const juce::Identifier recordType { "TestRecord" };
    const juce::Identifier text { "text" };
    const juce::Identifier flag { "flag" };

    // Smallest usable record: it hands its type and an optional node to the base. Without an
    // argument it gets an invalid tree and stays unattached until it is reset.
    struct TestRecord  : public ValueTreeWrapper
    {
        explicit TestRecord (const juce::ValueTree& treeToView = {})
            : ValueTreeWrapper (recordType, treeToView) {}

        // Supplies the values that a reset writes into the new node, which is how "default" shows
        // up in the reset test.
        void setDefaultProperties() override
        {
            setStringProperty ("default", text);
            setFlagProperty (false, flag);
        }
    };

    juce::ValueTree makeRelease (const juce::var& releaseFlag, const juce::String& name)
    {
        juce::ValueTree release ("ReleaseProperties");

        // A void var, as produced by passing {}, leaves the property out, so the node has no flag
        // at all instead of an empty one.
        if (! releaseFlag.isVoid())
            release.setProperty ("releaseFlag", releaseFlag, nullptr);

        release.setProperty ("name", name, nullptr);
        return release;
    }
}

//==============================================================================
TEST (ValueTreeWrapperAttachment, ViewsOnlyValidNodesOfItsType)
{
    juce::ValueTree ofType (recordType);
    EXPECT_EQ (TestRecord (ofType).getTree(), ofType);

    juce::ValueTree otherType ("Other");
    PropertyChangeLog log;
    otherType.addListener (&log);

    // Two ways to end up unattached: a valid node of another type, and no node. The list holds
    // copies, but they share otherType's node, so a stray write would still reach the log.
    for (const auto& tree : { otherType, juce::ValueTree() })
    {
        TestRecord record (tree);
        EXPECT_FALSE (record.isAttached());

        // Writes through an unattached record must do nothing; they neither create a node nor
        // touch the one that was refused.
        record.setStringProperty ("value", text);
        record.setFlagProperty (true, flag);
        record.toggleChangeFlag (flag);
        EXPECT_FALSE (record.getTree().isValid());
    }

    EXPECT_EQ (otherType.getNumProperties(), 0);
    EXPECT_TRUE (log.changes.empty());
}

// Copying a record copies the reference to its node, not the data, so a write through either one
// is seen by both.
TEST (ValueTreeWrapperAttachment, CopyWritesTheSameNode)
{
    TestRecord record;
    record.resetToDefaults();

    TestRecord copy (record);
    copy.setStringProperty ("through the copy", text);

    EXPECT_EQ (record.getTree()[text].toString(), "through the copy");
    EXPECT_EQ (copy.getType(), recordType);
}

// A reset swaps in a fresh node and detaches the record from the document. The old node keeps its
// parent, values and children, so code that wants the defaults in the document has to put the new
// node there itself.
TEST (ValueTreeWrapperAttachment, ResetGivesANewParentlessNodeAndLeavesTheOldOne)
{
    juce::ValueTree root ("Root");
    juce::ValueTree old (recordType);
    old.setProperty (text, "old", nullptr);
    old.appendChild (juce::ValueTree ("Child"), nullptr);
    root.appendChild (old, nullptr);

    TestRecord record (old);
    record.resetToDefaults();

    EXPECT_NE (record.getTree(), old);
    EXPECT_FALSE (record.getTree().getParent().isValid());
    EXPECT_EQ (record.getTree()[text].toString(), "default");
    EXPECT_EQ (record.getTree().getNumChildren(), 0);

    EXPECT_EQ (root.getChild (0), old);
    EXPECT_EQ (old[text].toString(), "old");
    EXPECT_EQ (old.getNumChildren(), 1);
}

//==============================================================================
TEST (ValueTreeWrapperSetters, NotifyNodeAndAncestorListenersOnlyOnChange)
{
    // The node sits two levels below the root, so a change has to travel through more than a
    // direct parent.
    juce::ValueTree root ("Root"), middle ("Middle"), node (recordType);
    root.appendChild (middle, nullptr);
    middle.appendChild (node, nullptr);

    PropertyChangeLog rootLog, nodeLog;
    root.addListener (&rootLog);
    node.addListener (&nodeLog);

    TestRecord record (node);

    record.setStringProperty ("a", text);
    record.setStringProperty ("a", text);          // same value: silent
    // A changed value with the third argument set still gives one notification, so text totals
    // two: "a" and "b".
    record.setStringProperty ("b", text, true);
    record.setFlagProperty (true, flag);
    record.setFlagProperty (true, flag);           // same value: silent

    for (auto* log : { &rootLog, &nodeLog })
    {
        EXPECT_EQ (log->count (text), 2);
        EXPECT_EQ (log->count (flag), 1);

        // The root's listener must also be told which node changed, not just that something below
        // it did.
        for (const auto& change : log->changes)
            EXPECT_EQ (change.node, node);
    }

    EXPECT_EQ (node[text].toString(), "b");
    // The flag is stored as a real bool, not as a number or text.
    EXPECT_TRUE (node[flag].isBool());
}

TEST (ValueTreeWrapperSetters, ChangeFlagFlipsAndIsHeardOnEveryToggle)
{
    TestRecord record (juce::ValueTree { recordType });
    PropertyChangeLog log;
    record.getTree().addListener (&log);

    const juce::Identifier changeFlag { "partChangeFlag" };
    // The property does not exist at first and counts as false, so the first toggle gives true.
    const bool expected[] { true, false, true };

    for (auto value : expected)
    {
        record.toggleChangeFlag (changeFlag);
        EXPECT_EQ (record.getTree()[changeFlag], juce::var (value));
    }

    EXPECT_EQ (log.count (changeFlag), 3);
}

//==============================================================================
TEST (ValueTreeWrapperFindChild, FirstMatchInDepthFirstPreOrder)
{
    TestRecord root (juce::ValueTree { recordType });
    auto& tree = root.getTree();

    auto unflagged = makeRelease ({}, "unflagged");
    auto otherFlag = makeRelease ("currentRelease", "other");
    auto nested = makeRelease ("latestRelease", "nested");
    auto later = makeRelease ("latestRelease", "later");

    // Release nodes that don't match are still searched below.
    otherFlag.appendChild (nested, nullptr);
    // Gives root > unflagged > otherFlag > nested, with later as the root's second child.
    unflagged.appendChild (otherFlag, nullptr);
    tree.appendChild (unflagged, nullptr);
    tree.appendChild (later, nullptr);

    // nested is three levels down and later only one, but the first branch is searched to its end
    // before the second, so nested wins.
    EXPECT_EQ (ValueTreeWrapper::findChild (root, "latestRelease"), nested);
    EXPECT_EQ (ValueTreeWrapper::findChild (root, "currentRelease"), otherFlag);
    // The start node itself is not a candidate: later carries the flag but has no children, so
    // nothing is found.
    EXPECT_EQ (ValueTreeWrapper::findChild (root, "latestRelease", later), juce::ValueTree());
    EXPECT_FALSE (ValueTreeWrapper::findChild (root, "currentPreRelease").isValid());

    // Only "ReleaseProperties" nodes count.
    juce::ValueTree other ("Other");
    other.setProperty ("releaseFlag", "currentPreRelease", nullptr);
    tree.appendChild (other, nullptr);
    EXPECT_FALSE (ValueTreeWrapper::findChild (root, "currentPreRelease").isValid());

    // The search starts below the given tree.
    EXPECT_EQ (ValueTreeWrapper::findChild (root, "currentRelease", unflagged), otherFlag);

    // An unattached wrapper gives an invalid tree as the result.
    EXPECT_FALSE (ValueTreeWrapper::findChild (TestRecord(), "latestRelease").isValid());
}
