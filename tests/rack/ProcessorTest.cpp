#include "rack/Processor.h"
#include "rack/ProcessorRow.h"
#include "macros/InOutGainManager.h"
#include "macros/RowParameters.h"
#include "macros/BypassParameter.h"
#include "module-host/MappableNonModuleParameter.h"
#include "module-host/FxModuleProcessor.h"
#include "module-host/FxModuleProcessorWrapper.h"
#include "core/ModuleCatalogue.h"
#include "graph/GraphTestSupport.h"
#include "support/MessageLoop.h"
#include "support/RealtimeGuard.h"
#include "support/TestWrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace
{
using namespace QeltaTest;
using Quorvex::ProcessorGraph;
using Quorvex::FxRack::FxModuleProcessor;
using Quorvex::FxRack::Processor;
using Quorvex::FxRack::ProcessorRow;

constexpr double rate = 48000.0;
constexpr int blockSize = 256;

/** A pass-through node with a latency and a tail of its own. */
struct LatencyNode : ScaleNode
{
    LatencyNode (int latency, double tail) : tailSeconds (tail) { setLatencySamples (latency); }
    double getTailLengthSeconds() const override { return tailSeconds; }
    double tailSeconds;
};

/** The test wrapper's rack, prepared, with rows of the given connection flows; each row
    gets one node of the given latency. */
struct RackFixture
{
    explicit RackFixture (juce::Array<int> flows = {}, juce::Array<int> latencies = {})
    {
        wrapper.prepareToPlay (rate, blockSize);
        rack.removeAllRows();

        for (int i = 0; i < flows.size(); ++i)
        {
            auto* row = rack.addRow (i);
            row->connectionFlow = flows[i];
            nodes.add (static_cast<LatencyNode*> (row->appendNode (std::make_unique<LatencyNode> (latencies[i], 0.0))));
        }

        rack.updateConnections();
        rack.updateLatency (true);
    }

    /** Every connection of the rack on one channel, as "from>to" with rows named A, B, ... */
    std::set<juce::String> connectionsOn (int channel) const
    {
        std::map<juce::uint32, juce::String> names;
        const bool midi = channel == ProcessorGraph::midiChannelIndex;
        names[(midi ? rack.getMidiInputNode() : rack.getAudioInputNode())->nodeID.uid] = "in";
        names[(midi ? rack.getMidiOutputNode() : rack.getAudioOutputNode())->nodeID.uid] = "out";

        for (int i = 0; i < rack.getNumNodes(); ++i)
            names[rack.getRowNode (i)->nodeID.uid] = juce::String::charToString ((juce::juce_wchar) ('A' + i));

        std::set<juce::String> result;

        for (const auto& c : rack.getConnections())
            if (c.source.channelIndex == channel && c.destination.channelIndex == channel)
                result.insert (names[c.source.nodeID.uid] + ">" + names[c.destination.nodeID.uid]);

        return result;
    }

    TestWrapper wrapper { TestWrapper::stereoBuses() };
    Processor& rack { *wrapper.getRack() };
    juce::Array<LatencyNode*> nodes;
};

/** The delay a row's latency-compensation node adds, or -1 when the row has none. */
int compensationOf (const ProcessorRow& row)
{
    int found = -1;

    for (int i = 0; i < row.getNumNodes(); ++i)
        if (auto* module = dynamic_cast<FxModuleProcessor*> (row.getNodeProcessor (i)))
            if (module->getModuleTypeId() == Quorvex::sampleDelayTypeId)
                found = juce::jmax (0, found) + module->getAudioProcessor().getLatencySamples();

    return found;
}

//==============================================================================
TEST (RackConstruction, OneEmptyRowTheManagersTheBypassAndSixtyFourUnregisteredMacros)
{
    TestWrapper wrapper { TestWrapper::stereoBuses() };
    auto& rack = *wrapper.getRack();

    // One empty row, the graph's only node, with no enable or mix of the rack's own.
    ASSERT_EQ (rack.getNumRows(), 1);
    EXPECT_EQ (rack.getRow (0)->getNumNodes(), 0);
    EXPECT_EQ (rack.getNodes().size(), 1);
    EXPECT_EQ (rack.getEnabledParameter(), nullptr);
    EXPECT_EQ (rack.getMixParameter(), nullptr);
    EXPECT_NE (rack.getRow (0)->getEnabledParameter(), nullptr);

    // The host sees the bypass only; the rack-wide factor is among the rack's own parameters.
    ASSERT_EQ (wrapper.getParameters().size(), 1);
    auto* bypass = dynamic_cast<juce::RangedAudioParameter*> (wrapper.getParameters()[0]);
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getParameterID(), "bypass");
    EXPECT_EQ (bypass->getName (100), "Bypass");
    EXPECT_EQ (wrapper.getBypassParameter(), bypass);
    ASSERT_NE (rack.getRackOversamplingParameter(), nullptr);
    EXPECT_TRUE (rack.getParameters().contains (dynamic_cast<juce::AudioProcessorParameter*> (
        rack.getRackOversamplingParameter())));

    // The 64 macros, in index order, not yet handed to any processor.
    const auto& macros = rack.getParameterManager().macros;
    ASSERT_EQ (macros.size(), 64);

    for (int i = 0; i < macros.size(); ++i)
    {
        EXPECT_EQ (macros[i]->getParameterID(), Quorvex::FxRack::makeMacroParameterId (i));
        EXPECT_EQ (macros[i]->getParameterIndex(), -1);
    }

    const struct { int index; const char* id; } ids[] {
        { 0, "MacroParameter_00" }, { 7, "MacroParameter_07" }, { 12, "MacroParameter_12" },
        { 63, "MacroParameter_63" }, { 100, "MacroParameter_100" }, { -3, "MacroParameter_-3" },
    };

    for (const auto& c : ids)
        EXPECT_EQ (Quorvex::FxRack::makeMacroParameterId (c.index), c.id);

    // The macro editor starts from a fresh "UIState"; the mapping popups have their palette.
    const auto uiState = rack.getParameterManager().getMacroUiState().getState();
    EXPECT_TRUE (uiState.hasType ("UIState"));
    EXPECT_FALSE ((bool) uiState["ExpandedView"]);
    EXPECT_EQ ((int) uiState["CurrentPage"], 0);

    auto& popup = rack.getParameterManager().getMappingPopupLookAndFeel();
    EXPECT_EQ (popup.findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0xff030509));
    EXPECT_EQ (popup.findColour (juce::PopupMenu::textColourId), juce::Colour (0xffb2a8a8));
    EXPECT_EQ (popup.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0xff665a5a));
    EXPECT_EQ (popup.findColour (juce::PopupMenu::highlightedTextColourId), juce::Colour (0xffe5e1e1));
}

//==============================================================================
struct WiringCase
{
    const char* name;
    juce::Array<int> flows;
    std::set<juce::String> expected;
};

class RackWiring : public ::testing::TestWithParam<WiringCase> {};

TEST_P (RackWiring, RowsFormSerialStagesOfParallelGroupsOnEveryChannel)
{
    const auto& c = GetParam();
    juce::Array<int> latencies;
    latencies.insertMultiple (0, 0, c.flows.size());
    RackFixture fixture (c.flows, latencies);

    for (const auto channel : { 0, 1 })
    {
        SCOPED_TRACE (channel);
        EXPECT_EQ (fixture.connectionsOn (channel), c.expected);
    }

    EXPECT_TRUE (fixture.connectionsOn (2).empty());

    // Rows take no MIDI: the graph refuses their MIDI connections, so MIDI passes only
    // through an empty rack.
    const auto midi = fixture.connectionsOn (ProcessorGraph::midiChannelIndex);
    EXPECT_EQ (midi, c.flows.isEmpty() ? std::set<juce::String> { "in>out" } : std::set<juce::String> {});
}

INSTANTIATE_TEST_SUITE_P (Rack, RackWiring, ::testing::Values (
    WiringCase { "Empty",            {},           { "in>out" } },
    WiringCase { "Series",           { 0, 0 },     { "in>A", "A>B", "B>out" } },
    WiringCase { "ParallelThenOne",  { 0, 1, 0 },  { "in>A", "in>B", "A>C", "B>C", "C>out" } },
    WiringCase { "TwoParallelPairs", { 0, 1, 0, 1 }, { "in>A", "in>B", "A>C", "B>C", "A>D", "B>D", "C>out", "D>out" } },
    // A row of another flow gets no input, yet the next stage still takes its output.
    WiringCase { "UnknownFlowHasNoInput", { 0, 2, 0 },  { "in>A", "A>C", "B>C", "C>out" } }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (RackWiring, NothingIsWiredBeforeThePreparation)
{
    TestWrapper wrapper (TestWrapper::stereoBuses());
    auto& rack = *wrapper.getRack();
    rack.updateConnections();

    for (const auto& c : rack.getConnections())
        EXPECT_TRUE (c.source.isMIDI()) << "audio wired while unprepared";
}

TEST (RackGroups, FlowsGroupRowsBySerialStage)
{
    TestWrapper wrapper (TestWrapper::stereoBuses());
    juce::OwnedArray<ProcessorRow> rows;
    juce::Array<ProcessorRow*> pointers;

    for (const auto flow : { 1, 0, 1, 2, 1, 0 })
    {
        pointers.add (rows.add (std::make_unique<ProcessorRow> (wrapper, wrapper.getRack())));
        pointers.getLast()->connectionFlow = flow;
    }

    const auto groups = Quorvex::FxRack::groupRowsBySerialStage (pointers);
    ASSERT_EQ (groups.size(), 3);
    EXPECT_EQ (groups[0], (juce::Array<ProcessorRow*> { pointers[0] }));
    EXPECT_EQ (groups[1], (juce::Array<ProcessorRow*> { pointers[1], pointers[2], pointers[4] }));
    EXPECT_EQ (groups[2], (juce::Array<ProcessorRow*> { pointers[5] }));
}

//==============================================================================
TEST (RackLatency, ParallelRowsAreDelayAlignedAndTheHostHearsTheRackLatency)
{
    // A, B and C run in parallel (0, 64 and 128 samples); D (32) follows them.
    RackFixture fixture ({ 0, 1, 1, 0 }, { 0, 64, 128, 32 });
    auto& rack = fixture.rack;

    EXPECT_EQ (compensationOf (*rack.getRow (0)), 128);
    EXPECT_EQ (compensationOf (*rack.getRow (1)), 64);
    EXPECT_EQ (compensationOf (*rack.getRow (2)), -1);
    EXPECT_EQ (compensationOf (*rack.getRow (3)), -1);
    EXPECT_EQ (rack.getLatencySamples(), 128 + 32);
    EXPECT_EQ (fixture.wrapper.getLatencySamples(), 128 + 32);

    // The longest row loses its latency: the delays follow the new maximum.
    fixture.nodes[2]->setLatencySamples (0);
    rack.updateLatency (true);

    EXPECT_EQ (compensationOf (*rack.getRow (0)), 64);
    EXPECT_EQ (compensationOf (*rack.getRow (1)), -1);
    EXPECT_EQ (compensationOf (*rack.getRow (2)), 64);
    EXPECT_EQ (rack.getLatencySamples(), 64 + 32);
    EXPECT_EQ (fixture.wrapper.getLatencySamples(), 64 + 32);

    // Alignment changes no preset.
    EXPECT_FALSE (rack.getPresets().isApplyingPresetNow());
}

TEST (RackLatency, ADelayMadeAtThePreparationPlaysAtItsLengthFromTheFirstBlock)
{
    // A (no latency) and B (64 samples, which it only reports) in parallel: the delay that
    // aligns A is made while the rack prepares, and plays at its length from the first
    // block instead of gliding in from none (A would play early meanwhile).
    TestWrapper wrapper { TestWrapper::stereoBuses() };
    wrapper.setNonRealtime (true);
    auto& rack = *wrapper.getRack();
    rack.removeAllRows();

    for (const auto& [flow, latency] : { std::pair { 0, 0 }, std::pair { 1, 64 } })
    {
        auto* row = rack.addRow (rack.getNumRows());
        row->connectionFlow = flow;
        row->appendNode (std::make_unique<LatencyNode> (latency, 0.0));
    }

    wrapper.prepareToPlay (rate, blockSize);
    ASSERT_EQ (compensationOf (*rack.getRow (0)), 64);

    juce::AudioBuffer<double> buffer (2, blockSize);
    buffer.clear();
    buffer.setSample (0, 10, 0.5);
    juce::MidiBuffer midi;
    rack.processBlock (buffer, midi);

    EXPECT_NEAR (buffer.getSample (0, 10), 0.5, 1.0e-9) << "B alone";
    EXPECT_NEAR (buffer.getSample (0, 10 + 64), 0.5, 1.0e-9) << "A, delayed";
}

TEST (RackLatency, ARowSwitchedOffWithADelayRestsOnSilenceAndPlaysWhatComesAsLateAsEver)
{
    // A (no latency) is switched off, so its dry path alone plays, delayed to line up with
    // B (64 samples, which it only reports). Handed silence with nothing but silence in
    // its delay, A passes its blocks on unchanged and rests; the first block that is not
    // silent wakes it, and it plays that block 64 samples late as if it had never rested:
    // the same samples, to the bit, with the skip as without, in even and uneven blocks.
    constexpr int onset = 20 * blockSize + 37;
    constexpr int total = 40 * blockSize;

    struct Result
    {
        std::vector<double> left, right;
        bool restedBeforeTheOnset = false, awakeAtTheOnset = false;
    };

    const auto render = [] (bool skipping, bool uneven)
    {
        ProcessorGraph::setSkippingUnchangedBlocks (skipping);
        TestWrapper wrapper { TestWrapper::stereoBuses() };
        wrapper.setNonRealtime (true);
        auto& rack = *wrapper.getRack();
        rack.removeAllRows();

        for (const auto& [flow, latency] : { std::pair { 0, 0 }, std::pair { 1, 64 } })
        {
            auto* row = rack.addRow (rack.getNumRows());
            row->connectionFlow = flow;
            row->appendNode (std::make_unique<LatencyNode> (latency, 0.0));
        }

        wrapper.prepareToPlay (rate, blockSize);
        auto& a = *rack.getRow (0);
        a.getEnabledParameter()->setValue (0.0f);

        constexpr int unevenSizes[] { 256, 61, 200, 7, 1, 128 };
        juce::AudioBuffer<double> buffer (2, blockSize);
        juce::MidiBuffer midi;
        Result result;

        for (int position = 0, index = 0; position < total; ++index)
        {
            const auto n = juce::jmin (uneven ? unevenSizes[index % 6] : blockSize, total - position);
            buffer.setSize (2, n, false, false, true);
            buffer.clear();

            // A short burst, on both channels.
            for (int i = 0; i < n; ++i)
                if (const auto at = position + i; at >= onset && at < onset + 100)
                    for (int ch = 0; ch < 2; ++ch)
                        buffer.setSample (ch, i, 0.5 * std::sin (0.1 * at + ch));

            if (position <= onset && onset < position + n)
                result.restedBeforeTheOnset = a.isAtRest();

            midi.clear();
            rack.processBlock (buffer, midi);

            if (position <= onset && onset < position + n)
                result.awakeAtTheOnset = ! a.isAtRest();

            result.left.insert (result.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
            result.right.insert (result.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + n);
            position += n;
        }

        ProcessorGraph::setSkippingUnchangedBlocks (true);
        return result;
    };

    for (const auto uneven : { false, true })
    {
        SCOPED_TRACE (uneven ? "uneven blocks" : "even blocks");
        const auto reference = render (false, uneven);
        const auto skipped = render (true, uneven);

        EXPECT_TRUE (skipped.restedBeforeTheOnset);
        EXPECT_TRUE (skipped.awakeAtTheOnset);

        ASSERT_EQ (reference.left.size(), (size_t) total);
        ASSERT_EQ (skipped.left.size(), (size_t) total);
        EXPECT_EQ (std::memcmp (reference.left.data(), skipped.left.data(), (size_t) total * sizeof (double)), 0);
        EXPECT_EQ (std::memcmp (reference.right.data(), skipped.right.data(), (size_t) total * sizeof (double)), 0);

        // A's share: the burst 64 samples late, beside B's, on time.
        for (const auto at : { onset + 64, onset + 99 })
            EXPECT_NEAR (skipped.left[(size_t) at], 0.5 * std::sin (0.1 * at) + 0.5 * std::sin (0.1 * (at - 64)), 1.0e-9) << at;

        EXPECT_EQ (skipped.left[(size_t) (onset + 164)], 0.0);
    }
}

TEST (RackLatency, TailReachesTheHost)
{
    RackFixture fixture ({ 0 }, { 0 });
    fixture.rack.getRow (0)->appendNode (std::make_unique<LatencyNode> (0, 1.5));
    fixture.rack.updateTailLength (true);

    EXPECT_DOUBLE_EQ (fixture.rack.getTailLengthSeconds(), 1.5);
    EXPECT_DOUBLE_EQ (fixture.wrapper.getTailLengthSeconds(), 1.5);
}

TEST (RackLatency, TailIsTheLongestOfEachStageAddedUpAndFollowsTheSwitches)
{
    // Stage 1: A and B side by side; stage 2: C after them.
    RackFixture fixture ({ 0, 1, 0 }, { 0, 0, 0 });
    auto& rack = fixture.rack;
    const double tails[] { 1.0, 2.0, 0.5 };

    for (int i = 0; i < 3; ++i)
        fixture.nodes[i]->tailSeconds = tails[i];

    for (auto* row : rack.getRows())
        row->updateTailLength (true);

    EXPECT_DOUBLE_EQ (fixture.wrapper.getTailLengthSeconds(), 2.0 + 0.5);

    // Rendering changes nothing: the tail is what is switched on, however far a fade got.
    playUntilTheRackIsHeard (fixture.wrapper);
    pumpMessages (100);
    EXPECT_DOUBLE_EQ (fixture.wrapper.getTailLengthSeconds(), 2.0 + 0.5);

    const auto switchRow = [&rack] (int index, bool on)
    {
        rack.getRow (index)->getEnabledParameter()->setValueNotifyingHost (on ? 1.0f : 0.0f);
        rack.updateTailsOfSwitchedRows();
    };

    switchRow (1, false);
    EXPECT_DOUBLE_EQ (fixture.wrapper.getTailLengthSeconds(), 1.0 + 0.5);

    switchRow (0, false);
    EXPECT_DOUBLE_EQ (fixture.wrapper.getTailLengthSeconds(), 0.5);

    switchRow (1, true);
    EXPECT_DOUBLE_EQ (fixture.wrapper.getTailLengthSeconds(), 2.0 + 0.5);

    // The rack's own timer picks switches up as well, and the plug-in's bypass silences all.
    rack.getParameterManager().bypassParameter->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return fixture.wrapper.getTailLengthSeconds() == 0.0; }));

    rack.getParameterManager().bypassParameter->setValueNotifyingHost (0.0f);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return fixture.wrapper.getTailLengthSeconds() == 2.5; }));
}

TEST (RackNodeIds, AreUniqueAcrossRowsAndNeverHandedOutTwice)
{
    RackFixture fixture ({ 0, 1 }, { 0, 0 });
    auto& rack = fixture.rack;

    const auto collectIds = [&rack]
    {
        std::vector<juce::uint32> ids;

        for (int i = 0; i < rack.getNumNodes(); ++i)
        {
            ids.push_back (rack.getRowNode (i)->nodeID.uid);

            for (int j = 0; j < rack.getRow (i)->getNumNodes(); ++j)
                ids.push_back (rack.getRow (i)->getRowNode (j)->nodeID.uid);
        }

        return ids;
    };

    const auto before = collectIds();
    EXPECT_EQ (std::set<juce::uint32> (before.begin(), before.end()).size(), before.size());

    rack.removeAllRows();
    EXPECT_EQ (rack.getNumRows(), 0);
    rack.addRow (0)->appendNode (std::make_unique<LatencyNode> (0, 0.0));

    const auto highestBefore = *std::max_element (before.begin(), before.end());

    for (const auto id : collectIds())
        EXPECT_GT (id, highestBefore);
}

//==============================================================================
TEST (RackRows, ARowTakenOutOfTheRackTakesItsMacroAssignmentsAlong)
{
    // Two macros drive the second row's mix and switch, a third the first row's mix. Taking
    // the second row out (not through removeAllRows) leaves no macro pointing at its
    // parameters, which go with the row once the message thread has released it.
    RackFixture fixture ({ 0, 1 }, { 0, 0 });
    auto& rack = fixture.rack;
    auto& macros = rack.getParameterManager().macros;
    auto* kept = rack.getRow (0);
    auto* leaving = rack.getRow (1);

    ASSERT_NE (macros[0]->addAssignment (leaving->getMixParameter(), leaving), nullptr);
    ASSERT_NE (macros[1]->addAssignment (leaving->getEnabledParameter(), leaving), nullptr);
    ASSERT_NE (macros[2]->addAssignment (kept->getMixParameter(), kept), nullptr);

    rack.removeFxNode (rack.getRowNode (1), true);

    EXPECT_EQ (macros[0]->getNumAssignments(), 0);
    EXPECT_EQ (macros[1]->getNumAssignments(), 0);
    EXPECT_NE (macros[2]->getAssignment (kept->getMixParameter()), nullptr);

    pumpMessagesUntil ([&rack] { return rack.getNodes().size() == 5; }); // the I/O nodes and one row
    ASSERT_EQ (rack.getNumRows(), 1);

    // Moving the macros now reaches only the row that stayed.
    macros[0]->setValueNotifyingHost (0.25f);
    macros[1]->setValueNotifyingHost (0.0f);
    macros[2]->setValueNotifyingHost (0.5f);
    EXPECT_NEAR (kept->getMixParameter()->getValue(), 0.5f, 1.0e-6f);
}

TEST (RackRows, RowUpdatedCallbacksHearTheRackOnceItIsPreparedAndWired)
{
    TestWrapper wrapper { TestWrapper::stereoBuses() };
    auto& rack = *wrapper.getRack();
    std::vector<std::pair<bool, size_t>> calls; // prepared, connections

    rack.addRowUpdatedCallback (
        [&calls] (juce::WeakReference<ProcessorRow> row) {
            calls.emplace_back (row->prepared.load(), row->getConnections().size());
        },
        &calls);

    wrapper.prepareToPlay (rate, blockSize);
    rack.removeCallbacks (&calls);

    // The row's own preparation tells them first, before the rack is prepared; the rack
    // tells them again once it is, with its rows wired (input to the row to output on both
    // channels).
    ASSERT_GE (calls.size(), 2u);
    EXPECT_FALSE (calls.front().first);
    EXPECT_TRUE (calls.back().first);
    EXPECT_EQ (calls.back().second, 4u);
}

//==============================================================================
TEST (RackRender, InsidePrepareToPlayTheBufferIsLeftAlone)
{
    RackFixture fixture;
    juce::AudioBuffer<double> buffer (2, blockSize);
    buffer.clear();
    buffer.setSample (0, 3, 0.5);
    juce::MidiBuffer midi;

    fixture.wrapper.insidePrepareToPlay = true;
    fixture.rack.processBlock (buffer, midi);
    fixture.wrapper.insidePrepareToPlay = false;

    EXPECT_EQ (buffer.getSample (0, 3), 0.5);
}

TEST (RackRender, MonoInputReachesBothOutputChannels)
{
    TestWrapper wrapper (Quorvex::Platform::BusesProperties()
                             .withInput ("Input", juce::AudioChannelSet::mono(), true)
                             .withOutput ("Output", juce::AudioChannelSet::stereo(), true));
    wrapper.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<double> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < 4; ++block)
    {
        buffer.clear();

        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (0, i, 0.25);

        wrapper.getRack()->processBlock (buffer, midi);
    }

    for (int i = 0; i < blockSize; i += 17)
    {
        EXPECT_NEAR (buffer.getSample (0, i), 0.25, 1.0e-6);
        EXPECT_NEAR (buffer.getSample (1, i), buffer.getSample (0, i), 1.0e-12);
    }
}

struct NotificationCounter : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float value) override { values.push_back (value); }
    void parameterGestureChanged (int, bool) override {}
    std::vector<float> values;
};

TEST (RackRender, BypassSwitchesTheGainModulesOnTheAudioThreadAndTellsTheHostLater)
{
    RackFixture fixture;
    auto& gains = fixture.rack.getInOutGainManager();
    auto* inputEnable = gains.getInputGainModule()->getEnabledParameter();
    auto* outputEnable = gains.getOutputGainModule()->getEnabledParameter();
    ASSERT_TRUE (inputEnable != nullptr && outputEnable != nullptr);

    NotificationCounter heard;
    inputEnable->addListener (&heard);

    juce::AudioBuffer<double> buffer (2, blockSize);
    juce::MidiBuffer midi;
    buffer.clear();

    for (const auto bypass : { 1.0f, 0.0f })
    {
        SCOPED_TRACE (bypass);
        fixture.rack.getParameterManager().bypassParameter->setValueNotifyingHost (bypass);
        heard.values.clear();

        expectRealtimeSafe ([&] { fixture.rack.processBlock (buffer, midi); });

        EXPECT_EQ (inputEnable->getValue(), 1.0f - bypass);
        EXPECT_EQ (outputEnable->getValue(), 1.0f - bypass);
        EXPECT_TRUE (heard.values.empty()) << "notified on the audio thread";

        EXPECT_TRUE (pumpMessagesUntil ([&] { return ! heard.values.empty(); }));
        EXPECT_EQ (heard.values.back(), 1.0f - bypass);
    }

    inputEnable->removeListener (&heard);
}

TEST (RackBuses, AcceptsMatchingLayoutsUpToStereoAndMonoToStereo)
{
    TestWrapper wrapper (TestWrapper::stereoBuses());
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto none = juce::AudioChannelSet::disabled();

    const struct { juce::AudioChannelSet in, out; bool supported; } cases[] {
        { mono, mono, true }, { stereo, stereo, true }, { none, none, true }, { mono, stereo, true },
        { stereo, mono, false }, { juce::AudioChannelSet::createLCR(), juce::AudioChannelSet::createLCR(), false },
        { stereo, juce::AudioChannelSet::quadraphonic(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (wrapper.getRack()->isBusesLayoutSupported (layout), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

//==============================================================================
TEST (RackPresetFilter, RemovesMatchingChildrenAtEveryDepthWithoutDescendingIntoThem)
{
    juce::ValueTree root ("Root");
    juce::ValueTree keep ("Keep"), drop ("Drop"), nestedDrop ("Drop");
    drop.appendChild (juce::ValueTree ("Inner"), nullptr);
    keep.appendChild (nestedDrop, nullptr);
    root.appendChild (keep, nullptr);
    root.appendChild (drop, nullptr);

    int calls = 0;
    Quorvex::FxRack::removeChildrenMatching (root, [&calls] (juce::ValueTree t) { ++calls; return t.hasType ("Drop"); });

    EXPECT_EQ (root.getNumChildren(), 1);
    EXPECT_EQ (root.getChild (0).getNumChildren(), 0);
    EXPECT_EQ (calls, 3); // Drop, Keep, Keep's Drop: never the removed subtree's Inner
}

TEST (RackPresetFilter, ModulesFilterTheirNodeByPositionAndSparesTheRest)
{
    RackFixture fixture;
    auto& rack = fixture.rack;
    rack.removeAllRows();
    auto* row = rack.addRow (0);
    ASSERT_NE (row->insertFxNode (Quorvex::ModuleTypeId::gain, 0), nullptr);

    const auto makeRackNode = []
    {
        juce::ValueTree fxNode ("FxNode");
        fxNode.appendChild (juce::ValueTree ("CppModuleSessionCustomState"), nullptr);
        juce::ValueTree fxNodes ("FxNodes");
        fxNodes.appendChild (fxNode, nullptr);
        juce::ValueTree rackNode ("RackNode");
        rackNode.appendChild (fxNodes, nullptr);
        return rackNode;
    };

    juce::ValueTree fxRack ("FxRack");
    fxRack.appendChild (makeRackNode(), nullptr);
    fxRack.appendChild (makeRackNode(), nullptr); // no row of its own
    juce::ValueTree state ("rackProcessorSaveTree");
    state.appendChild (fxRack, nullptr);

    rack.onBeforePresetSave ({}, state);

    EXPECT_EQ (fxRack.getChild (0).getChild (0).getChild (0).getNumChildren(), 0);
    EXPECT_EQ (fxRack.getChild (1).getChild (0).getChild (0).getNumChildren(), 1);
}

} // namespace
