/*
 * Exercises the free functions that treat a rack or row as a chain of nodes: listing processors,
 * picking out effect modules, finding a position and deciding whether a chain is bypassed. SetUp()
 * builds the same small tree for each test, so results can be compared with known pointers and
 * positions. The last test turns to a module itself and checks what a listener receives on being
 * added, and that it hears nothing once removed.
 */
#include "macros/RackNodeHelpers.h"
#include "macros/BypassParameter.h"
#include "macros/RowParameters.h"
#include "module-host/FxModuleProcessor.h"
#include "rack/Processor.h"

#include "support/MessageLoop.h"
#include "support/TestWrapper.h"

#include <gtest/gtest.h>

using namespace Quorvex::FxRack;
using QeltaTest::TestWrapper;

namespace
{
    /** A rack with one row holding a gain module, a nested row and a send module, and a
        second, empty row. */
    struct RackFixture : public ::testing::Test
    {
        void SetUp() override
        {
            ASSERT_EQ (rack.getNumRows(), 1);   // the rack starts with one row
            existingRow = rack.getRow (0);
            // Inserting at 0 and then at 1 pushes the row the rack came with to the end, giving
            // row, emptyRow, existingRow.
            row = rack.addRow (0);
            emptyRow = rack.addRow (1);
            gain = dynamic_cast<FxModuleProcessor*> (row->appendFxNode ("qx_cppfx_gain"));
            // Ownership moves to the row through the unique_ptr. The fixture keeps only raw
            // pointers, which are good for as long as the rack holds the nodes.
            nested = row->appendNode (std::make_unique<ProcessorRow> (wrapper, &rack));
            send = dynamic_cast<FxModuleProcessor*> (row->appendFxNode ("qx_cppfx_send"));
        }

        TestWrapper wrapper { TestWrapper::stereoBuses() };
        Processor& rack = *wrapper.getRack();
        ProcessorRow* row = nullptr;
        ProcessorRow* emptyRow = nullptr;
        ProcessorRow* existingRow = nullptr;
        FxModuleProcessor* gain = nullptr;
        juce::AudioProcessor* nested = nullptr;
        FxModuleProcessor* send = nullptr;
    };
}

TEST_F (RackFixture, NodeProcessorsInChainOrder)
{
    ASSERT_NE (gain, nullptr);
    ASSERT_NE (nested, nullptr);
    ASSERT_NE (send, nullptr);

    // A module is compared through getAudioProcessor(), which is what the list holds for it, while
    // the nested row appears as itself.
    const juce::Array<juce::AudioProcessor*> expected { &gain->getAudioProcessor(), nested, &send->getAudioProcessor() };
    EXPECT_EQ (getNodeProcessors (*row), expected);
    EXPECT_EQ (getNodeProcessors (rack), (juce::Array<juce::AudioProcessor*> { row, emptyRow, existingRow }));
    EXPECT_TRUE (getNodeProcessors (*emptyRow).isEmpty());
}

TEST_F (RackFixture, ModuleNodesWithAndWithoutTypeFilter)
{
    // Empty typeIds means no filter, yet the nested row is still left out because only module
    // nodes are collected.
    struct Case { juce::StringArray typeIds; juce::Array<FxModuleProcessor*> expected; };

    const Case cases[] {
        { {},                                         { gain, send } },
        { { "qx_cppfx_send" },                        { send } },
        { { "qx_cppfx_send", "qx_cppfx_gain" },       { gain, send } },   // in node order, not filter order
        { { "QX_CPPFX_SEND", "qx_cppfx_Gain" },       {} },                // letter case counts
        { { "qx_cppfx_width" },                       {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (getFxModuleProcessors (*row, c.typeIds), c.expected) << c.typeIds.joinIntoString (",");

    EXPECT_TRUE (getFxModuleProcessors (rack).isEmpty());   // rows are not module nodes
    EXPECT_TRUE (getFxModuleProcessors (*emptyRow).isEmpty());
}

TEST_F (RackFixture, ModuleNodesOfANodeRange)
{
    const auto nodes = row->getRowNodes();
    ASSERT_EQ (nodes.size(), 3);

    // Slots 1 and 2 hold the nested row and the send module; the row is skipped, which leaves one
    // result.
    EXPECT_EQ (getFxModuleProcessors (nodes.begin() + 1, 2), (juce::Array<FxModuleProcessor*> { send }));
    EXPECT_TRUE (getFxModuleProcessors (nodes.begin(), 0).isEmpty());
    EXPECT_TRUE (getFxModuleProcessors (nullptr, 3).isEmpty());

    // Empty slots in a range are skipped.
    Quorvex::ProcessorGraph::Node* withGap[] { nodes[0].get(), nullptr, nodes[2].get() };
    EXPECT_EQ (getFxModuleProcessors (withGap, 3), (juce::Array<FxModuleProcessor*> { gain, send }));
}

TEST_F (RackFixture, IndexOfNodeProcessor)
{
    EXPECT_EQ (indexOfNodeProcessor (*row, &gain->getAudioProcessor()), 0);
    EXPECT_EQ (indexOfNodeProcessor (*row, nested), 1);
    EXPECT_EQ (indexOfNodeProcessor (*row, &send->getAudioProcessor()), 2);
    EXPECT_EQ (indexOfNodeProcessor (rack, emptyRow), 1);

    EXPECT_EQ (indexOfNodeProcessor (*row, emptyRow), -1);       // a processor of another row
    EXPECT_EQ (indexOfNodeProcessor (*row, nullptr), -1);        // every node has a processor
    EXPECT_EQ (indexOfNodeProcessor (*emptyRow, nested), -1);

    // Positions follow insertions.
    auto* first = row->insertNode (0, std::make_unique<ProcessorRow> (wrapper, &rack));
    // The insertion moves the send module from 2 to 3, so an index describes the chain as it is
    // now and must not be kept across insertions.
    EXPECT_EQ (indexOfNodeProcessor (*row, first), 0);
    EXPECT_EQ (indexOfNodeProcessor (*row, &send->getAudioProcessor()), 3);
}

TEST_F (RackFixture, BypassedInChain)
{
    auto* bypass = wrapper.getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    ASSERT_NE (row->getEnabledParameter(), nullptr);

    // expected is true when the rack is bypassed or the row is disabled; only the first case has
    // neither.
    struct Case { bool rackBypassed; bool rowEnabled; bool expected; };

    for (const auto c : { Case { false, true, false }, Case { false, false, true },
                          Case { true, true, true },   Case { true, false, true } })
    {
        bypass->setValueNotifyingHost (c.rackBypassed ? 1.0f : 0.0f);
        row->getEnabledParameter()->setValueNotifyingHost (c.rowEnabled ? 1.0f : 0.0f);

        EXPECT_EQ (isBypassedInChain (*row), c.expected) << c.rackBypassed << c.rowEnabled;
        // The rack and the other row follow the bypass parameter alone, so disabling one row
        // leaves its siblings unaffected.
        EXPECT_EQ (isBypassedInChain (rack), c.rackBypassed);
        EXPECT_EQ (isBypassedInChain (*emptyRow), c.rackBypassed);
    }

    // A row nested in a row answers to the rack that holds it.
    bypass->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (isBypassedInChain (*dynamic_cast<ProcessorRow*> (nested)));
    bypass->setValueNotifyingHost (0.0f);
    // The last case left row disabled, and still nested reports false: the disabled state of the
    // row around it does not pass down, only the bypass of the rack it was built with.
    EXPECT_FALSE (isBypassedInChain (*dynamic_cast<ProcessorRow*> (nested)));
}

TEST_F (RackFixture, AddingAListenerDeliversTheCurrentLatencyAndTailEachTime)
{
    struct Recorder : FxModuleProcessor::Listener
    {
        void onLatencyChanged (FxModuleProcessor&, int samples) override       { latencies.add (samples); }
        void onTailLengthChanged (FxModuleProcessor&, double seconds) override  { tails.add (seconds); }

        juce::Array<int> latencies;
        juce::Array<double> tails;
    };

    Recorder recorder;
    gain->addListener (nullptr);
    gain->addListener (&recorder);
    gain->addListener (&recorder);

    EXPECT_EQ (recorder.latencies, (juce::Array<int> { gain->getReportedLatencySamples(), gain->getReportedLatencySamples() }));
    const auto tail = gain->getTailSeconds();
    EXPECT_EQ (recorder.tails, (juce::Array<double> { tail, tail }));

    // One entry only: a single removal silences it.
    gain->removeListener (&recorder);
    recorder.latencies.clear();
    gain->notifyLatencyListeners();
    // Gives a notification that travels through the message loop the chance to arrive; without it
    // the empty list would prove little.
    QeltaTest::pumpMessages (20);
    EXPECT_TRUE (recorder.latencies.isEmpty());
}
