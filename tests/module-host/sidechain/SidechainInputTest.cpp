#include "module-host/sidechain/SidechainInput.h"

#include "module-host/CppFxModuleProcessor.h"
#include "module-host/FxModuleProcessorWrapper.h"
#include "module-host/SidechainSource.h"
#include "module-host/TestModules.h"
#include "rack/Processor.h"
#include "rack/ProcessorRow.h"
#include "macros/RowParameters.h"
#include "core/ModuleCatalogue.h"
#include "graph/GraphTestSupport.h"
#include "support/MessageLoop.h"
#include "support/RealtimeGuard.h"
#include "support/TestWrapper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <set>
#include <thread>

namespace
{
using namespace QeltaTest;
using namespace QeltaTest::Modules;
using Quorvex::extdsp_Send;
using Quorvex::FxRack::CppFxModuleProcessor;
using Quorvex::FxRack::FxModuleProcessor;
using Quorvex::FxRack::Processor;
using Quorvex::FxRack::ProcessorRow;
using Quorvex::FxRack::SidechainInput;
using Buses = Quorvex::Platform::BusesProperties;

constexpr double rate = 48000.0;
constexpr int blockSize = 128;
constexpr int fadeSamples = 960;   // 20 ms at 48 kHz

const juce::Uuid externalId = KT::SidechainInputBuffer::getExternalSidechainId();

Buses withSidechain (const juce::AudioChannelSet& main = juce::AudioChannelSet::stereo())
{
    return Buses().withInput ("Input", main, true)
                  .withOutput ("Output", main, true)
                  .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true);
}

void setPlain (FxModuleProcessor& node, const juce::String& id, float plainValue)
{
    auto* p = node.getParameterById (id);
    ASSERT_NE (p, nullptr) << id;
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    p->endChangeGesture();
}

/** The send bus's own state with the given id, as the node keeps it. */
juce::MemoryBlock sendStateWithId (const juce::Uuid& id, const juce::String& name = {})
{
    juce::ValueTree state ("extdsp_Send");
    state.setProperty ("name", "Send", nullptr);
    state.setProperty ("sendName", name, nullptr);
    state.setProperty ("uuid", id.toString(), nullptr);

    juce::MemoryBlock bytes;
    juce::MemoryOutputStream stream (bytes, false);
    state.writeToStream (stream);
    stream.flush();
    return bytes;
}

/** The test wrapper's rack, emptied, with rows and nodes added by the test. */
struct SidechainRack
{
    explicit SidechainRack (Buses buses = withSidechain(), bool prepare = true, double sampleRate = rate)
        : wrapper (std::move (buses))
    {
        if (prepare)
            wrapper.prepareToPlay (sampleRate, blockSize);

        rack.removeAllRows();

        if (prepare)
            playUntilTheRackIsHeard (wrapper);
    }

    ~SidechainRack()
    {
        rack.removeAllRows();
        pumpMessages (1);
    }

    ProcessorRow& row (int flow = 0)
    {
        auto* r = rack.addRow (rack.getNumRows());
        r->connectionFlow = flow;
        rack.updateConnections();
        return *r;
    }

    CppFxModuleProcessor& add (ProcessorRow& r, const juce::String& typeId)
    {
        auto* node = dynamic_cast<CppFxModuleProcessor*> (r.appendFxNode (typeId));
        EXPECT_NE (node, nullptr) << typeId;
        return *node;
    }

    CppFxModuleProcessor& send (ProcessorRow& r)    { return add (r, Quorvex::ModuleTypeId::send); }
    CppFxModuleProcessor& receive (ProcessorRow& r) { return add (r, Quorvex::ModuleTypeId::receive); }

    /** A test module with a latency of 64 samples plus its lookahead (48 samples per ms). */
    CppFxModuleProcessor& delay (ProcessorRow& r, int lookaheadMs = 0)
    {
        auto node = std::make_unique<CppFxModuleProcessor> (DelayModule::typeIdText, &rack, &r,
                                                            FxModuleProcessor::ModuleHostCallbacks {}, TestModuleFactory::get());
        auto& added = *node;
        r.appendNode (std::move (node));
        setPlain (added, "testDelay/lookahead", (float) lookaheadMs);
        return added;
    }

    /** Renders one block of the host's channels through the wrapper; returns the output. */
    juce::AudioBuffer<double> render (const juce::AudioBuffer<double>& host)
    {
        auto buffer = host;
        juce::MidiBuffer midi;
        wrapper.processBlock (buffer, midi);
        return buffer;
    }

    /** A send whose own row passes nothing on ("SendOnly"), and a receive in the next row. */
    struct SendThenReceive { CppFxModuleProcessor& send; CppFxModuleProcessor& receive; };

    SendThenReceive sendThenReceive()
    {
        auto& sending = send (row());
        setPlain (sending, "output", 1.0f);
        return { sending, receive (row()) };
    }

    /** A host block of a sine in both channels, raised by an offset. */
    juce::AudioBuffer<double> sine (double offset = 0.0) const
    {
        auto host = silence();

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                host.setSample (c, i, 0.25 * std::sin (0.01 * i + c) + offset);

        return host;
    }

    juce::AudioBuffer<double> silence() const
    {
        juce::AudioBuffer<double> buffer (juce::jmax (wrapper.getTotalNumInputChannels(), wrapper.getTotalNumOutputChannels()), blockSize);
        buffer.clear();
        return buffer;
    }

    TestWrapper wrapper;
    Processor& rack { *wrapper.getRack() };
};

SidechainInput& inputOf (FxModuleProcessor& node)
{
    auto* input = node.getSidechainInput();
    EXPECT_NE (input, nullptr);
    return *input;
}

juce::Uuid sendIdOf (FxModuleProcessor& node)
{
    return node.getSend()->getUuid();
}

struct RecordingInputListener : SidechainInput::Listener
{
    void selectedSourceChanged (const SidechainInput::SourceEntry& entry) override { selected.push_back (entry.id); }
    void availableSourcesChanged (const SidechainInput::SourceMap& map) override   { sizes.push_back ((int) map.size()); }

    std::vector<juce::Uuid> selected;
    std::vector<int> sizes;
};

/** A four-channel block whose sidechain pair holds a marker, so that clearing shows. */
juce::AudioBuffer<double> markedBlock (double marker = 9.0)
{
    juce::AudioBuffer<double> block (4, blockSize);
    block.clear();

    for (int c = 2; c < 4; ++c)
        for (int i = 0; i < blockSize; ++i)
            block.setSample (c, i, marker);

    return block;
}

void fillSendBuffer (extdsp_Send& send, double left, double right)
{
    for (int i = 0; i < send.buffer.getNumSamples(); ++i)
    {
        send.buffer.setSample (0, i, left);
        send.buffer.setSample (1, i, right);
    }
}

//==============================================================================
TEST (SidechainInput, AFreshInputListsOnlyNoInput)
{
    CppFxModuleProcessor node (Quorvex::ModuleTypeId::receive, nullptr, nullptr, {});
    auto& input = inputOf (node);

    const auto sources = input.getAvailableSources();
    ASSERT_EQ (sources.size(), 1u);
    EXPECT_TRUE (sources.begin()->first.isNull());
    EXPECT_EQ (sources.begin()->second.get(), nullptr);
    EXPECT_TRUE (input.getSelectedSourceId().isNull());
    EXPECT_TRUE (input.getPendingSourceId().isNull());
    EXPECT_EQ (input.getCurrentDelay(), 0);
    EXPECT_FALSE (input.isPrepared());
    EXPECT_EQ (input.getSidechainChannels(), std::make_pair (2, 3));

    // Its delay compensation, a sample-delay node, is made only once there is a delay.
    EXPECT_EQ (input.getDelayCompensation(), nullptr);

    // Only sidechain modules get an input, and only sends a send.
    CppFxModuleProcessor gain (Quorvex::ModuleTypeId::gain, nullptr, nullptr, {});
    CppFxModuleProcessor send (Quorvex::ModuleTypeId::send, nullptr, nullptr, {});
    EXPECT_EQ (gain.getSidechainInput(), nullptr);
    EXPECT_EQ (gain.getSend(), nullptr);
    EXPECT_EQ (send.getSidechainInput(), nullptr);
    ASSERT_NE (send.getSend(), nullptr);
    EXPECT_FALSE (send.getSend()->muted.load());
    EXPECT_EQ (node.getSend(), nullptr);
}

TEST (SidechainInput, ListsTheExternalSidechainAndTheSendsBeforeItsModule)
{
    SidechainRack f;
    auto& first = f.row();
    auto& sendA = f.send (first);
    auto& second = f.row();
    auto& sendB = f.send (second);
    auto& receive = f.receive (second);
    auto& sendC = f.send (second);
    auto& third = f.row();
    f.send (third);

    sendB.getSend()->setSendName ("Vocal Bus");

    auto& input = inputOf (receive);
    const auto sources = input.getAvailableSources();
    ASSERT_EQ (sources.size(), 4u);

    EXPECT_EQ (sources.at (externalId).get(), f.wrapper.getSidechainInput());
    EXPECT_EQ (sources.at (externalId)->getName(), "Ext. Sidechain");
    EXPECT_EQ (sources.at (sendIdOf (sendA)).get(), sendA.getSend());
    EXPECT_EQ (sources.at (sendIdOf (sendA))->getName(), "Send " + sendIdOf (sendA).toString());
    EXPECT_EQ (sources.at (sendIdOf (sendB))->getName(), "Vocal Bus");
    EXPECT_EQ (sources.count (sendIdOf (sendC)), 0u) << "a send after the module is not offered";

    // Without a sidechain bus there is no external sidechain.
    SidechainRack plain (TestWrapper::stereoBuses());
    auto& row = plain.row();
    plain.send (row);
    EXPECT_EQ (inputOf (plain.receive (row)).getAvailableSources().size(), 2u);
}

TEST (SidechainInput, UnknownIdsStayPendingUntilASendCarriesThem)
{
    SidechainRack f;
    auto& row = f.row();
    auto& sendA = f.send (row);
    auto& receive = f.receive (row);
    auto& input = inputOf (receive);

    RecordingInputListener listener;
    input.addListener (&listener);

    input.selectSource (sendIdOf (sendA));
    EXPECT_EQ (input.getSelectedSourceId(), sendIdOf (sendA));

    const juce::Uuid awaited;
    input.selectSource (awaited);
    EXPECT_TRUE (input.getSelectedSourceId().isNull());
    EXPECT_EQ (input.getPendingSourceId(), awaited);
    EXPECT_EQ (input.getRequestedSourceId(), awaited);
    ASSERT_EQ (listener.selected.size(), 2u);
    EXPECT_TRUE (listener.selected.back().isNull());

    // Nothing selected: the sidechain pair is cleared at every block.
    auto block = markedBlock();
    input.fillSidechainChannels (block);
    EXPECT_EQ (block.getSample (2, 0), 0.0);
    EXPECT_EQ (block.getSample (3, blockSize - 1), 0.0);

    // A new send before the receive (with an id of its own) rebuilds the list; the id
    // stays pending.
    auto& moved = f.send (*f.rack.addRow (0));
    EXPECT_EQ (input.getPendingSourceId(), awaited);
    EXPECT_EQ (input.getAvailableSources().count (sendIdOf (moved)), 1u);

    // The send's state arrives with the awaited id: it is selected at once.
    const auto bytes = sendStateWithId (awaited, "Loaded");
    moved.getSend()->setStateInformation (bytes.getData(), (int) bytes.getSize());
    EXPECT_EQ (input.getSelectedSourceId(), awaited);
    EXPECT_TRUE (input.getPendingSourceId().isNull());
    EXPECT_EQ (input.getAvailableSources().at (awaited)->getName(), "Loaded");

    // Selecting "No Input" clears a pending id too.
    input.selectSource (juce::Uuid());
    input.selectSource (juce::Uuid::null());
    EXPECT_TRUE (input.getSelectedSourceId().isNull());
    EXPECT_TRUE (input.getPendingSourceId().isNull());

    input.removeListener (&listener);
}

/** The block reads the source the selection names, found again whenever the selection or
    the list of sources changes (a switch between sends, a rebuilt list, a send that arrives
    with the awaited id, "No Input"), and the block's read never allocates or blocks. */
TEST (SidechainInput, EachBlockReadsTheSourceSelectedLast)
{
    SidechainRack f;
    auto& row = f.row();
    auto& sendA = f.send (row);
    auto& sendB = f.send (row);
    auto& receive = f.receive (row);
    auto& input = inputOf (receive);
    const juce::Uuid awaited;

    fillSendBuffer (*sendA.getSend(), 0.25, -0.25);
    fillSendBuffer (*sendB.getSend(), 0.5, -0.5);

    extdsp_Send* late = nullptr;
    const std::function<void()> changes[] = {
        [&] { input.selectSource (sendIdOf (sendA)); },
        [&] { input.selectSource (sendIdOf (sendB)); },
        [&] { input.updateAvailableSources(); },
        [&] { input.selectSource (awaited); },
        [&] {
            // A new send before the receive rebuilds the list; its state brings the awaited id.
            late = f.send (*f.rack.addRow (0)).getSend();
            const auto bytes = sendStateWithId (awaited);
            late->setStateInformation (bytes.getData(), (int) bytes.getSize());
            fillSendBuffer (*late, 0.75, -0.75);
        },
        [&] { input.selectSource (juce::Uuid::null()); },
        [&] { input.selectSource (sendIdOf (sendA)); },
    };
    const double expectedLeft[] = { 0.25, 0.5, 0.5, 0.0, 0.75, 0.0, 0.25 };

    for (size_t step = 0; step < std::size (changes); ++step)
    {
        changes[step]();
        auto block = markedBlock();

        {
            RealtimeGuard guard;
            input.fillSidechainChannels (block);
            guard.disarm();
            EXPECT_TRUE (guard.clean()) << step << ": " << guard.report();
        }

        EXPECT_EQ (block.getSample (2, 0), expectedLeft[step]) << step;
        EXPECT_EQ (block.getSample (3, blockSize - 1), -expectedLeft[step]) << step;
    }
}

//==============================================================================
TEST (SidechainInput, AReceiveHearsAnEarlierSendAndNothingWithoutASource)
{
    SidechainRack f;
    auto [send, receive] = f.sendThenReceive();
    const auto host = f.sine();

    // "No Input": the receive's mix of 100 % passes only the silent bus.
    auto out = f.render (host);
    EXPECT_EQ (out.getMagnitude (0, 0, blockSize), 0.0);

    inputOf (receive).selectSource (sendIdOf (send));
    out = f.render (host);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; i += 17)
            EXPECT_NEAR (out.getSample (c, i), host.getSample (c, i), 1.0e-12) << c << ":" << i;
}

/** The message thread reads the input (its sources, its selection, the delay compensation
    that every latency update works out again) and rebuilds its list and selection to what
    they already are, over and over, while the audio thread renders: the receive hears its
    send in every block. The audio thread only tries the input's lock and leaves the
    sidechain channels as they are when it finds the lock held, so nothing of that may take
    it. */
TEST (SidechainInput, ReadingAndUnchangedRebuildsNeverMakeABlockMissItsSource)
{
    SidechainRack f;
    auto [send, receive] = f.sendThenReceive();
    auto& input = inputOf (receive);
    const auto sendId = sendIdOf (send);
    input.selectSource (sendId);
    const auto host = f.sine (0.5);

    f.render (host);
    const auto numSources = input.getAvailableSources().size();

    std::atomic<bool> rendering { true };
    std::atomic<int> missed { 0 }, blocks { 0 };

    std::thread audio ([&]
    {
        for (int b = 0; b < 4000; ++b)
        {
            const auto out = f.render (host);
            ++blocks;

            if (std::abs (out.getSample (0, blockSize - 1) - host.getSample (0, blockSize - 1)) > 1.0e-9)
                ++missed;
        }

        rendering = false;
    });

    int passes = 0;

    while (rendering.load())
    {
        input.prepareDelayCompensation();
        EXPECT_EQ (input.getSelectedSourceId(), sendId);
        EXPECT_EQ (input.getAvailableSources().size(), numSources);
        input.updateAvailableSources();
        input.selectSource (sendId);
        ++passes;
    }

    audio.join();
    EXPECT_GT (passes, 0);
    EXPECT_EQ (missed.load(), 0) << "of " << blocks.load() << " blocks, after " << passes << " passes";
}

TEST (SidechainInput, TheExternalSidechainReachesTheReceiveAndSurvivesANewPreparation)
{
    SidechainRack f;
    auto& receive = f.receive (f.row());
    auto& input = inputOf (receive);
    input.selectSource (externalId);

    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE (pass);

        auto host = f.silence();

        for (int i = 0; i < blockSize; ++i)
        {
            host.setSample (0, i, 0.9);                  // main input: mixed away by the receive
            host.setSample (2, i, 0.001 * i);
            host.setSample (3, i, -0.002 * i);
        }

        const auto out = f.render (host);
        EXPECT_NEAR (out.getSample (0, 100), 0.1, 1.0e-12);
        EXPECT_NEAR (out.getSample (1, 100), -0.2, 1.0e-12);

        // The host prepares again: the wrapper makes a new external buffer, which the
        // input finds again under the same id.
        f.wrapper.prepareToPlay (rate, blockSize);
        QeltaTest::playUntilTheRackIsHeard (f.wrapper);
        EXPECT_EQ (input.getSelectedSourceId(), externalId);
        EXPECT_EQ (input.getAvailableSources().at (externalId).get(), f.wrapper.getSidechainInput());
    }
}

TEST (SidechainInput, AModuleWithAMonoMainInputGetsTheFirstSourceChannelOnly)
{
    SidechainRack f (withSidechain (juce::AudioChannelSet::mono()));
    auto& receive = f.receive (f.row());
    ASSERT_TRUE (receive.isMonoInput());

    auto& input = inputOf (receive);
    input.selectSource (externalId);

    auto host = f.silence();
    ASSERT_EQ (host.getNumChannels(), 3);   // one main channel, two of the sidechain

    for (int i = 0; i < blockSize; ++i)
    {
        host.setSample (1, i, 0.5);
        host.setSample (2, i, 0.75);
    }

    f.render (host);

    auto block = markedBlock();
    input.fillSidechainChannels (block);
    EXPECT_EQ (block.getSample (2, 10), 0.5);
    EXPECT_EQ (block.getSample (3, 10), 0.0);
}

//==============================================================================
TEST (SidechainInput, AMutedSendFadesOutOverTwentyMillisecondsAndBackIn)
{
    SidechainRack f;
    auto& row = f.row();
    auto& sendNode = f.send (row);
    auto& receive = f.receive (row);
    auto& input = inputOf (receive);
    input.selectSource (sendIdOf (sendNode));

    auto& send = *sendNode.getSend();
    fillSendBuffer (send, 0.5, -0.5);

    const auto runFade = [&] (bool mute)
    {
        send.muted = mute;

        for (int done = 0; done < fadeSamples + 2 * blockSize; done += blockSize)
        {
            auto block = markedBlock();
            input.fillSidechainChannels (block);

            // Each sample at the fade's gain on it: linear, and flat from where it ends.
            const auto gainAt = [mute] (int sample)
            {
                const auto progress = juce::jmin (1.0, sample / (double) fadeSamples);
                return mute ? 1.0 - progress : progress;
            };

            for (int i = 0; i < blockSize; i += 7)
            {
                const auto gain = gainAt (done + i);
                ASSERT_NEAR (block.getSample (2, i), 0.5 * gain, 1.0e-5) << "sample " << done + i;
                ASSERT_NEAR (block.getSample (3, i), -0.5 * gain, 1.0e-5) << "sample " << done + i;
            }
        }
    };

    runFade (true);
    runFade (false);
}

TEST (SidechainInput, BypassingTheSendOrDisablingItsRowMutesIt)
{
    SidechainRack f;
    auto& sendRow = f.row();
    auto& sendNode = f.send (sendRow);
    auto& receive = f.receive (f.row());
    inputOf (receive).selectSource (sendIdOf (sendNode));
    auto& send = *sendNode.getSend();

    const auto renderFor = [&] (double seconds)
    {
        for (int done = 0; done < seconds * rate; done += blockSize)
            f.render (f.silence());
    };

    renderFor (0.05);
    EXPECT_FALSE (send.muted.load());

    // Switched off, the node fades out first; only then is its send muted.
    setPlain (sendNode, "device/enabled", 0.0f);
    f.render (f.silence());
    EXPECT_FALSE (send.muted.load());
    renderFor (0.2);
    EXPECT_TRUE (sendNode.isFullyBypassed());
    EXPECT_TRUE (send.muted.load());

    // Switched on, it is unmuted at once.
    setPlain (sendNode, "device/enabled", 1.0f);
    f.render (f.silence());
    EXPECT_FALSE (send.muted.load());

    // A disabled row mutes it from its next block, and until the row is back.
    sendRow.getEnabledParameter()->setValue (0.0f);
    f.render (f.silence());
    EXPECT_TRUE (send.muted.load());
    renderFor (0.2);
    EXPECT_TRUE (sendNode.rowBypassed.load());
    EXPECT_TRUE (send.muted.load());

    sendRow.getEnabledParameter()->setValue (1.0f);
    renderFor (0.1);
    EXPECT_FALSE (send.muted.load());
}

//==============================================================================
struct DelayCase
{
    const char* name;
    juce::Array<int> flows;
    juce::StringArray rows;    // per row, space-separated: S send, R receive, Dk delay of 64 + 48k samples
    juce::String selected;     // "S", "ext" or "none"
    int expectedDelay;
};

class SidechainDelayCompensation : public testing::TestWithParam<DelayCase> {};

TEST_P (SidechainDelayCompensation, LinesTheSourceUpWithTheModulesMainInput)
{
    const auto& c = GetParam();
    SidechainRack f;
    FxModuleProcessor* sendNode = nullptr;
    FxModuleProcessor* receiveNode = nullptr;

    for (int r = 0; r < c.rows.size(); ++r)
    {
        auto& row = f.row (c.flows[r]);

        for (const auto& token : juce::StringArray::fromTokens (c.rows[r], " ", ""))
        {
            if (token == "S")            sendNode = &f.send (row);
            else if (token == "R")       receiveNode = &f.receive (row);
            else if (token[0] == 'D')    f.delay (row, token.substring (1).getIntValue());
        }
    }

    f.rack.updateConnections();
    f.rack.updateLatency (true);
    ASSERT_NE (receiveNode, nullptr);

    auto& input = inputOf (*receiveNode);
    const auto id = c.selected == "S" ? sendIdOf (*sendNode) : c.selected == "ext" ? externalId : juce::Uuid::null();
    input.selectSource (id);
    EXPECT_EQ (input.getCurrentDelay(), c.expectedDelay);

    // A sample-delay node only where there is a delay.
    auto* delay = input.getDelayCompensation();
    ASSERT_EQ (delay != nullptr, c.expectedDelay > 0);

    if (delay != nullptr)
    {
        ASSERT_NE (delay->getNode(), nullptr);
        EXPECT_TRUE (delay->getNode()->isSampleDelayNode());
        auto* parameter = delay->getParameter ("delaySamples");
        ASSERT_NE (parameter, nullptr);
        EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValue()), (float) c.expectedDelay, 0.5f);
    }

    // Back to "No Input": no delay.
    input.selectSource (juce::Uuid::null());
    EXPECT_EQ (input.getCurrentDelay(), 0);
}

// Delays: D0 = 64 samples, D1 = 112, D2 = 160, D3 = 208.
INSTANTIATE_TEST_SUITE_P (SidechainInput, SidechainDelayCompensation, testing::Values (
    DelayCase { "stagesBetween",          { 0, 0, 0 },    { "S D1", "D2", "D3 R" },      "S",    112 + 160 + 208 },
    DelayCase { "externalGetsAllBefore",  { 0, 0, 0 },    { "S D1", "D2", "D3 R" },      "ext",  112 + 160 + 208 },
    DelayCase { "noInput",                { 0, 0, 0 },    { "S D1", "D2", "D3 R" },      "none", 0 },
    DelayCase { "laterNodesDoNotCount",   { 0, 0 },       { "D1 S D2", "R D3" },         "S",    160 },
    DelayCase { "parallelGroupLongest",   { 0, 1, 0 },    { "S D0", "D2", "R" },         "S",    160 },
    DelayCase { "sendInTheLongestRow",    { 0, 1, 0 },    { "D0", "S D3", "R" },         "S",    208 },
    DelayCase { "flowTwoRowIsLeftOut",    { 0, 2, 0 },    { "S D1", "D3", "R" },         "S",    112 },
    DelayCase { "sendInTheOwnRow",        { 0 },          { "D1 S D2 R" },               "S",    160 },
    DelayCase { "externalInTheOwnRow",    { 0, 0 },       { "D0", "D1 S D2 R" },         "ext",  64 + 112 + 160 }),
    [] (const testing::TestParamInfo<DelayCase>& info) { return std::string (info.param.name); });

TEST (SidechainInput, TheDelayedSidechainLinesUpWithTheMainInputInAudio)
{
    SidechainRack f;
    auto& first = f.row();
    auto& send = f.send (first);
    f.delay (first);
    auto& second = f.row();
    f.delay (second);
    auto& receive = f.receive (second);
    setPlain (receive, "gain/outputMode", 1.0f);   // "Sum": main input plus bus
    f.rack.updateLatency (true);

    inputOf (receive).selectSource (sendIdOf (send));
    ASSERT_EQ (inputOf (receive).getCurrentDelay(), 128);

    // Let the delay settle, then send one impulse through.
    for (int done = 0; done < (int) rate / 4; done += blockSize)
        f.render (f.silence());

    juce::AudioBuffer<double> output (2, 3 * blockSize);

    for (int b = 0; b < 3; ++b)
    {
        auto host = f.silence();

        if (b == 0)
            host.setSample (0, 5, 1.0);

        const auto out = f.render (host);
        output.copyFrom (0, b * blockSize, out, 0, 0, blockSize);
    }

    EXPECT_NEAR (output.getSample (0, 5 + 128), 2.0, 1.0e-9) << "main path and bus arrive together";
    EXPECT_NEAR (output.getSample (0, 5), 0.0, 1.0e-9);
}

TEST (SidechainInput, HoldsNoDelayWithoutLatencyAndGainsOneWhenLatencyAppearsWhileAudioRuns)
{
    SidechainRack f;
    auto& first = f.row();
    auto& send = f.send (first);
    auto& second = f.row();
    auto& receive = f.receive (second);
    setPlain (receive, "gain/outputMode", 1.0f);   // "Sum": main input plus bus
    f.rack.updateLatency (true);

    auto& input = inputOf (receive);
    input.selectSource (sendIdOf (send));
    ASSERT_EQ (input.getCurrentDelay(), 0);
    EXPECT_EQ (input.getDelayCompensation(), nullptr) << "nothing to line up: no delay node, no delay memory";

    // Renders a block with the real-time guard armed on this (the audio) thread.
    int unsafeBlocks = 0;
    juce::MidiBuffer midi;
    const auto render = [&] (const juce::AudioBuffer<double>& host)
    {
        auto out = host;
        QeltaTest::RealtimeGuard guard;
        f.wrapper.processBlock (out, midi);
        guard.disarm();
        unsafeBlocks += guard.clean() ? 0 : 1;
        return out;
    };

    // The impulse on the main input and on the bus arrive together without a delay.
    const auto impulseAt = [&] (int position)
    {
        juce::AudioBuffer<double> output (2, 3 * blockSize);

        for (int b = 0; b < 3; ++b)
        {
            auto host = f.silence();

            if (b == 0)
                host.setSample (0, 5, 1.0);

            const auto out = render (host);
            output.copyFrom (0, b * blockSize, out, 0, 0, blockSize);
        }

        return output.getSample (0, position);
    };

    for (int i = 0; i < 4; ++i)
        render (f.silence());

    EXPECT_NEAR (impulseAt (5), 2.0, 1.0e-9);

    // A node with latency joins the send's row while audio runs: the input gets its delay
    // node on this (the message) thread, and the audio thread only takes it over.
    f.delay (first);
    f.rack.updateLatency (true);
    ASSERT_EQ (input.getCurrentDelay(), 64);
    ASSERT_NE (input.getDelayCompensation(), nullptr);

    for (int done = 0; done < (int) rate / 4; done += blockSize)
        render (f.silence());

    EXPECT_NEAR (impulseAt (5 + 64), 2.0, 1.0e-9) << "main path and bus arrive together";
    EXPECT_EQ (unsafeBlocks, 0);
}

//==============================================================================
TEST (SidechainInput, SelectionAndSendTravelWithTheRackState)
{
    juce::ValueTree saved;
    juce::Uuid sendId;

    {
        SidechainRack f;
        auto& row = f.row();
        auto& send = f.send (row);
        send.getSend()->setSendName ("Vox");
        sendId = sendIdOf (send);
        inputOf (f.receive (row)).selectSource (sendId);

        // The node's own state carries both.
        juce::MemoryBlock bytes;
        f.rack.getRow (0)->getNodeProcessor (1)->getStateInformation (bytes);
        const auto nodeState = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
        EXPECT_EQ (nodeState.getChildWithName ("sidechainInput").getProperty ("currentSidechainInputId").toString(), sendId.toString());

        send.getAudioProcessor().getStateInformation (bytes);
        const auto sendState = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize()).getChildWithName ("extdsp_Send");
        EXPECT_NE (sendState.getProperty ("data").getBinaryData(), nullptr);

        saved = f.rack.getStateInformation();
    }

    SidechainRack g;
    g.rack.setStateInformation (saved);
    auto* row = g.rack.getRow (0);
    ASSERT_NE (row, nullptr);
    auto* send = dynamic_cast<FxModuleProcessor*> (row->getNodeProcessor (0));
    auto* receive = dynamic_cast<FxModuleProcessor*> (row->getNodeProcessor (1));
    ASSERT_TRUE (send != nullptr && receive != nullptr);

    EXPECT_EQ (sendIdOf (*send), sendId);
    EXPECT_EQ (send->getSend()->getName(), "Vox");
    EXPECT_EQ (inputOf (*receive).getSelectedSourceId(), sendId);
    EXPECT_TRUE (receive->getStoredSidechainState().isValid());
}

TEST (SidechainInput, APreparationRestoresTheLoadedSelectionUnlessTheUserChoseAnother)
{
    // Loaded before the host's first preparation, the external sidechain does not exist
    // yet: its id waits, and the preparation selects it.
    SidechainRack f (withSidechain(), false);
    auto& row = f.row();
    auto& send = f.send (row);
    auto& receive = f.receive (row);

    juce::ValueTree state ("NubboParamTree");
    juce::ValueTree selection ("sidechainInput");
    selection.setProperty ("currentSidechainInputId", externalId.toString(), nullptr);
    state.appendChild (selection, nullptr);
    juce::MemoryOutputStream stream;
    state.writeToStream (stream);
    receive.getAudioProcessor().setStateInformation (stream.getData(), (int) stream.getDataSize());

    auto& input = inputOf (receive);
    EXPECT_EQ (input.getPendingSourceId(), externalId);

    f.wrapper.prepareToPlay (rate, blockSize);
    EXPECT_EQ (input.getSelectedSourceId(), externalId);

    // The user picks the send; the next preparation keeps that choice.
    input.selectSource (sendIdOf (send));
    f.wrapper.prepareToPlay (rate, blockSize);
    EXPECT_EQ (input.getSelectedSourceId(), sendIdOf (send));

    // A pending selection is saved as what it waits for.
    const juce::Uuid missing;
    input.selectSource (missing);
    juce::MemoryBlock bytes;
    receive.getAudioProcessor().getStateInformation (bytes);
    const auto saved = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    EXPECT_EQ (saved.getChildWithName ("sidechainInput").getProperty ("currentSidechainInputId").toString(), missing.toString());
}

//==============================================================================
TEST (SidechainInput, RemovingTheSelectedSendWhileAudioRunsIsSafe)
{
    SidechainRack f;
    auto& first = f.row();
    auto& sendNode = f.send (first);
    setPlain (sendNode, "output", 1.0f);
    auto& receive = f.receive (f.row());
    auto& input = inputOf (receive);
    const auto sendId = sendIdOf (sendNode);
    input.selectSource (sendId);

    juce::WeakReference<KT::SidechainSource> sendSource (sendNode.getSend());
    auto host = f.silence();

    for (int i = 0; i < blockSize; ++i)
        host.setSample (0, i, 0.5);

    // Everything the audio thread needs is made before it starts.
    juce::AudioBuffer<double> buffer (host.getNumChannels(), blockSize);
    juce::MidiBuffer midi;
    std::atomic<bool> stop { false }, gone { false };
    std::atomic<int> blocksAfterRemoval { 0 };
    std::atomic<double> lastLevel { -1.0 };
    bool clean = false;
    juce::String report;

    std::thread audio ([&]
    {
        RealtimeGuard guard;

        while (! stop.load())
        {
            buffer.makeCopyOf (host, true);
            f.wrapper.processBlock (buffer, midi);
            lastLevel = buffer.getMagnitude (0, 0, blockSize);

            if (gone.load())
                ++blocksAfterRemoval;

            std::this_thread::yield();
        }

        guard.disarm();
        clean = guard.clean();

        if (! clean)
            report = guard.report();
    });

    ASSERT_TRUE (pumpMessagesUntil ([&] { return lastLevel.load() == 0.5; }));

    f.rack.getRow (0)->removeFxNode (f.rack.getRow (0)->getRowNode (0), true);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return sendSource.get() == nullptr; })) << "the send goes with its node";
    gone = true;

    EXPECT_TRUE (pumpMessagesUntil ([&] { return blocksAfterRemoval.load() > 8; }));
    stop = true;
    audio.join();

    EXPECT_TRUE (clean) << report;
    EXPECT_EQ (lastLevel.load(), 0.0) << "the receive hears silence once its source is gone";
    EXPECT_TRUE (input.getSelectedSourceId().isNull());
    EXPECT_EQ (input.getPendingSourceId(), sendId);
}

TEST (SidechainInput, ASendDeletedWhileStillListedIsLetGoBeforeItGoes)
{
    SidechainRack f;
    auto& sendNode = f.send (f.row());
    auto& receiveRow = f.row();
    f.receive (receiveRow);

    // The receive outlives the send; removing every row rebuilds no list, so the send
    // goes while the input still lists it and the audio thread reads it. The receive's
    // row is kept too: the input asks its row whether it mutes its input, and a node
    // renders only while its row lives.
    const auto keep = receiveRow.getRowNode (0);
    Quorvex::ProcessorGraph::Node::Ptr keepRow;

    for (auto* node : f.rack.getRowNodes())
        if (node->getProcessor() == &receiveRow)
            keepRow = node;

    ASSERT_NE (keepRow, nullptr);
    auto& input = inputOf (*dynamic_cast<FxModuleProcessor*> (keep->getProcessor()));
    const auto sendId = sendIdOf (sendNode);
    input.selectSource (sendId);
    fillSendBuffer (*sendNode.getSend(), 0.5, 0.25);
    juce::WeakReference<KT::SidechainSource> sendSource (sendNode.getSend());

    const auto marked = markedBlock();
    juce::AudioBuffer<double> block (4, blockSize);
    std::atomic<bool> stop { false };
    std::atomic<int> fills { 0 };
    std::atomic<double> lastLeft { -1.0 };
    bool clean = false;

    std::thread audio ([&]
    {
        RealtimeGuard guard;

        while (! stop.load())
        {
            block.makeCopyOf (marked, true);
            input.fillSidechainChannels (block);
            lastLeft = block.getSample (2, 0);
            ++fills;
        }

        guard.disarm();
        clean = guard.clean();
    });

    ASSERT_TRUE (pumpMessagesUntil ([&] { return lastLeft.load() == 0.5; }));

    f.rack.removeAllRows();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return sendSource.get() == nullptr; }));

    const auto before = fills.load();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return fills.load() > before + 8; }));
    stop = true;
    audio.join();

    EXPECT_TRUE (clean);
    EXPECT_EQ (lastLeft.load(), 0.0) << "a source that is gone gives a cleared pair";
    EXPECT_EQ (input.getSelectedSourceId(), sendId);
    EXPECT_EQ (input.getAvailableSources().at (sendId).get(), nullptr);
}

TEST (SidechainInput, FillingTheSidechainIsRealtimeSafe)
{
    SidechainRack f;
    auto& row = f.row();
    auto& sendNode = f.send (row);
    f.delay (row);
    auto& receive = f.receive (row);
    f.rack.updateLatency (true);
    inputOf (receive).selectSource (sendIdOf (sendNode));
    ASSERT_EQ (inputOf (receive).getCurrentDelay(), 64);

    auto host = f.silence();
    juce::AudioBuffer<double> buffer (host.getNumChannels(), blockSize);
    juce::MidiBuffer midi;

    expectRealtimeSafe ([&]
    {
        for (int b = 0; b < 24; ++b)
        {
            sendNode.getSend()->muted = (b / 8) % 2 == 1;   // fades out and back in
            buffer.makeCopyOf (host, true);
            f.wrapper.processBlock (buffer, midi);
        }
    }, "a block with a sidechain input reading a send");
}

//==============================================================================
/** Records the lowest and highest sample of every block it is given. */
class RangeRecorderNode : public PlainStereoNode
{
public:
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) override
    {
        lastThread = std::this_thread::get_id();
        const auto index = blocks.load();

        if (index >= maxRecords)
            return;

        auto low = buffer.getSample (0, 0), high = low;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (c), buffer.getNumSamples());
            low = juce::jmin (low, range.getStart());
            high = juce::jmax (high, range.getEnd());
        }

        lows[(size_t) index] = low;
        highs[(size_t) index] = high;
        blocks.store (index + 1);
    }

    static constexpr int maxRecords = 64;
    std::array<double, maxRecords> lows {}, highs {};
    std::atomic<int> blocks { 0 };
    std::atomic<std::thread::id> lastThread {};
};

/** A serial row, and in parallel with it a row that reads the host's sidechain: a gate
    (to make its worker late on demand), a receive of the external sidechain, a recorder. */
struct ParallelSidechainRack : SidechainRack
{
    explicit ParallelSidechainRack (double sampleRate, bool nonRealtime = false)
        : SidechainRack (withSidechain(), false)
    {
        wrapper.setNonRealtime (nonRealtime);
        wrapper.prepareToPlay (sampleRate, blockSize);
        rack.removeAllRows();

        row (0).appendNode (makeScale (0.5, 0.125));
        auto& reader = row (1);
        gate = static_cast<GateNode*> (reader.appendNode (std::make_unique<GateNode>()));
        inputOf (receive (reader)).selectSource (externalId);
        recorder = static_cast<RangeRecorderNode*> (reader.appendNode (std::make_unique<RangeRecorderNode>()));

        // The worker pool grows to the parallel rows when the host prepares.
        wrapper.prepareToPlay (sampleRate, blockSize);
        playUntilTheRackIsHeard (wrapper);
    }

    /** A host block: the main pair and the sidechain pair, distinct in every sample. */
    static juce::AudioBuffer<double> hostBlock (int block)
    {
        juce::AudioBuffer<double> host (4, blockSize);

        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < blockSize; ++i)
                host.setSample (c, i, testSample (c, block * blockSize + i) * (c < 2 ? 1.0 : -0.5));

        return host;
    }

    /** A host block whose sidechain pair holds one value throughout. */
    static juce::AudioBuffer<double> constantSidechain (double value)
    {
        auto host = hostBlock (0);

        for (int c = 2; c < 4; ++c)
            juce::FloatVectorOperations::fill (host.getWritePointer (c), value, blockSize);

        return host;
    }

    GateNode* gate = nullptr;
    RangeRecorderNode* recorder = nullptr;
};

/** The host's sidechain is copied in at the start of every block, while a parallel row
    that reads it may still render the last block on its worker (when it came late). The
    row renders what a render without workers renders, and a late row never sees the next
    block's sidechain. */
TEST (SidechainInput, AParallelRowReadingTheExternalSidechainRendersAsWithoutWorkers)
{
    const ScopedPoolHooks hooks (2);

    // A block lasts 128 ms: a worker never comes late by chance.
    constexpr double patientRate = 1000.0;
    ParallelSidechainRack serial (patientRate, true);
    ParallelSidechainRack parallel (patientRate);
    std::set<std::thread::id> readerThreads;

    for (int block = 0; block < 8; ++block)
    {
        const auto expected = serial.render (ParallelSidechainRack::hostBlock (block));
        const auto actual = parallel.render (ParallelSidechainRack::hostBlock (block));
        readerThreads.insert (parallel.recorder->lastThread.load());

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (actual.getSample (c, i), expected.getSample (c, i)) << "block " << block << ", sample " << i;
    }

    EXPECT_FALSE (isSilent (parallel.render (ParallelSidechainRack::hostBlock (8))));
    readerThreads.erase (std::this_thread::get_id());
    EXPECT_FALSE (readerThreads.empty()) << "the sidechain reader ran on a worker";
}

TEST (SidechainInput, ALateParallelRowNeverSeesTheNextBlocksSidechain)
{
    const ScopedPoolHooks hooks (2);
    ParallelSidechainRack f (rate);

    // The receive has settled on the sidechain before its worker comes late.
    f.render (ParallelSidechainRack::constantSidechain (0.375));
    f.rack.settleLateRows();
    f.gate->close();

    // A worker that has just finished may not be idle yet: the row then runs in place (the
    // gate lets the closing thread through) and the block is tried again.
    auto before = f.recorder->blocks.load();

    for (int tries = 0; tries < 200; ++tries)
    {
        before = f.recorder->blocks.load();
        f.gate->lastThread = std::thread::id {};
        f.render (ParallelSidechainRack::constantSidechain (0.375));

        if (f.gate->lastThread.load() != std::this_thread::get_id())
            break;

        juce::Thread::sleep (5);
    }

    ASSERT_TRUE (f.gate->entered.wait (20000));
    EXPECT_NE (f.gate->lastThread.load(), std::this_thread::get_id()) << "the reader row ran on a worker";

    // The worker goes on as the host copies in the next block's sidechain.
    f.gate->open();
    f.render (ParallelSidechainRack::constantSidechain (-0.625));

    ASSERT_TRUE (f.gate->left.wait (20000));
    ASSERT_GT (f.recorder->blocks.load(), before);
    EXPECT_NEAR (f.recorder->lows[(size_t) before], 0.375, 1.0e-12);
    EXPECT_NEAR (f.recorder->highs[(size_t) before], 0.375, 1.0e-12);
    EXPECT_FALSE (f.gate->timedOut);
}

} // namespace
