/*
 * Checks that a rack row's settings and nodes survive being written to a ValueTree and read back,
 * and how reading treats old, unusable or incomplete trees. The first test fills one row, writes
 * it, loads the tree into a second row and writes that again, so writer and reader are checked
 * against each other. The others feed hand-built trees to the reader or write a row that was given
 * no rack. Each row sits on a TestWrapper declared before it, so the wrapper outlives the row.
 */
#include "rack/Processor.h"
#include "rack/ProcessorRow.h"
#include "macros/RowParameters.h"
#include "module-host/FxModuleProcessor.h"
#include "core/Identifiers.h"
#include "support/TestWrapper.h"

#include <gtest/gtest.h>

namespace
{
using namespace QeltaTest;
using Quorvex::FxRack::FxModuleProcessor;
using Quorvex::FxRack::ProcessorRow;
namespace Ids = Quorvex::Ids;

// Collects the row's name at each nameChanged call. The downcast holds because the listener is
// added to nothing but a ProcessorRow.
struct NameListener : ProcessorRow::Listener
{
    void nameChanged (Quorvex::FxRack::NodeRow& r) override { names.add (static_cast<ProcessorRow&> (r).name); }
    juce::StringArray names;
};

// Builds a rackNode tree by hand, with one fxNode per type id in the given order. Ids go in
// unchecked, so a test can hand the reader blank or unknown ones, and each node gets an empty
// params child that a test can fill.
juce::ValueTree makeRackNode (const juce::StringArray& typeIds)
{
    juce::ValueTree rackNode (Ids::Rack::rackNode);
    juce::ValueTree fxNodes (Ids::Rack::fxNodes);

    for (const auto& id : typeIds)
    {
        juce::ValueTree fxNode (Ids::Rack::fxNode);
        fxNode.setProperty (Ids::Rack::fxNodeType, id, nullptr);
        fxNode.appendChild (juce::ValueTree (Ids::Rack::fxNodeParams), nullptr);
        fxNodes.appendChild (fxNode, nullptr);
    }

    rackNode.appendChild (fxNodes, nullptr);
    return rackNode;
}

TEST (RowState, WritingReadingAndWritingAgainGivesTheSameTree)
{
    TestWrapper wrapper (TestWrapper::stereoBuses());
    ProcessorRow source (wrapper, wrapper.getRack());
    source.connectionFlow = 1;
    source.setRowName ("Vocals");
    source.getEnabledParameter()->setValueNotifyingHost (0.0f);
    source.getMixParameter()->setValueNotifyingHost (0.25f);
    source.getMixParameter()->processingAtZeroMixDisabled = false;

    for (auto id : { "qx_cppfx_gain", "qx_cppfx_width", "qx_cppfx_pan" })
        ASSERT_NE (source.appendFxNode (id), nullptr);

    // Changing a parameter inside the module shows that module state travels with the row, not
    // just the type ids.
    auto* gain = dynamic_cast<FxModuleProcessor*> (source.getNodeProcessor (0));
    auto* firstParameter = gain->getAudioProcessor().getParameters()[0];
    firstParameter->setValueNotifyingHost (0.2f);

    const auto written = source.getStateInformation();
    const auto fxNodes = written.getChildWithName (Ids::Rack::fxNodes);
    EXPECT_EQ (fxNodes.getNumChildren(), 3);
    EXPECT_TRUE (written.getChildWithName (Ids::Rack::nonModuleParams).isValid());
    EXPECT_TRUE (fxNodes.getChild (0).getChildWithName (Ids::Rack::fxNodeParams)
                     .getChildWithName ("PARAMS").hasProperty ("macroName_63"));

    ProcessorRow copy (wrapper, wrapper.getRack());
    // The listener joins before the load, so the single "Vocals" expected below also shows that
    // loading reports the name exactly once.
    NameListener names;
    copy.addListener (&names);
    copy.setStateInformation (written);

    EXPECT_EQ (copy.connectionFlow, 1);
    EXPECT_EQ (copy.getName(), "Vocals");
    EXPECT_EQ (names.names, juce::StringArray ("Vocals"));
    EXPECT_FALSE (copy.isEnabled());
    EXPECT_FLOAT_EQ (copy.getMixParameter()->getValue(), 0.25f);
    EXPECT_FALSE (copy.getMixParameter()->processingAtZeroMixDisabled.load());
    EXPECT_EQ (copy.getNodeTypeIds(), juce::StringArray ({ "qx_cppfx_gain", "qx_cppfx_width", "qx_cppfx_pan" }));

    auto* copiedGain = dynamic_cast<FxModuleProcessor*> (copy.getNodeProcessor (0));
    EXPECT_FLOAT_EQ (copiedGain->getAudioProcessor().getParameters()[0]->getValue(), firstParameter->getValue());

    // isEquivalentTo compares types, properties and children all the way down, so a stored setting
    // that the reader dropped can show up here without an expectation of its own.
    EXPECT_TRUE (copy.getStateInformation().isEquivalentTo (written))
        << copy.getStateInformation().toXmlString() << "\nversus\n" << written.toXmlString();

    copy.removeListener (&names);
}

TEST (RowState, LegacyIdsAreMigratedAndUnusableIdsSkipped)
{
    TestWrapper wrapper (TestWrapper::stereoBuses());
    ProcessorRow row (wrapper, wrapper.getRack());

    // Only positions 0 and 3 yield nodes: qx_rnbofx_gain is mapped to qx_cppfx_gain, while the
    // unknown id, the blank one and the one in other letter case are skipped.
    auto rackNode = makeRackNode ({ "qx_rnbofx_gain", "qx_rnbofx_nonexistent", "   ", "qx_cppfx_gain", "qx_cppfx_GAIN" });

    // The node after an unusable one still gets its own state.
    auto uuidTree = rackNode.getChild (0).getChild (3).getChildWithName (Ids::Rack::fxNodeParams);
    // A default-built juce::Uuid is random, so finding it in a node cannot be chance. It goes into
    // tree child 3, which becomes row node 1 because children 1 and 2 are dropped.
    const juce::Uuid marker;
    uuidTree.setProperty ("uuid", marker.toString(), nullptr);

    row.setStateInformation (rackNode);

    EXPECT_EQ (row.getNodeTypeIds(), juce::StringArray ({ "qx_cppfx_gain", "qx_cppfx_gain" }));

    auto* first = dynamic_cast<FxModuleProcessor*> (row.getNodeProcessor (0));
    auto* second = dynamic_cast<FxModuleProcessor*> (row.getNodeProcessor (1));
    ASSERT_TRUE (first != nullptr && second != nullptr);
    EXPECT_EQ (second->getUuid(), marker);
    EXPECT_NE (first->getUuid(), marker);

    EXPECT_TRUE (row.isEnabled());                                            // no NodeEnabled
    EXPECT_FALSE (row.getMixParameter()->processingAtZeroMixDisabled.load());  // no flag stored
    EXPECT_EQ (row.connectionFlow, 0);
}

TEST (RowState, AMissingNodeListKeepsTheNodesAndResetsTheRowSettings)
{
    TestWrapper wrapper (TestWrapper::stereoBuses());
    ProcessorRow row (wrapper, wrapper.getRack());
    row.appendFxNode ("qx_cppfx_gain");
    row.connectionFlow = 1;
    row.setRowName ("Named");
    row.getMixParameter()->setValueNotifyingHost (0.5f);

    // The tree has no fxNodes child, which is also where the connection flow is stored. So the
    // flow stays 1 along with the node, while name and mix go back to empty and 1.0.
    row.setStateInformation (juce::ValueTree (Ids::Rack::rackNode));

    EXPECT_EQ (row.getNumNodes(), 1);
    EXPECT_EQ (row.connectionFlow, 1);
    EXPECT_EQ (row.name, juce::String());
    EXPECT_EQ (row.getMixParameter()->getValue(), 1.0f);
    EXPECT_FALSE (row.getMixParameter()->processingAtZeroMixDisabled.load());
}

TEST (RowState, ARowWithoutParametersWritesOnlyItsFlowAndName)
{
    TestWrapper wrapper (TestWrapper::stereoBuses());
    ProcessorRow row (wrapper, nullptr);
    const auto fxNodes = row.getStateInformation().getChildWithName (Ids::Rack::fxNodes);
    EXPECT_EQ (fxNodes.getNumProperties(), 1);
    EXPECT_TRUE (fxNodes.hasProperty (Ids::Rack::connectionFlow));
}

} // namespace
