#include "rack/Processor.h"
#include "rack/ProcessorRow.h"
#include "rack/RowLatencyListener.h"
#include "macros/RowParameters.h"
#include "module-host/CppFxModuleProcessor.h"
#include "module-host/oversampling/CppOversamplingSwitcher.h"
#include "module-host/oversampling/OversamplingParameters.h"
#include "module-host/FxModuleProcessor.h"
#include "graph/GraphTestSupport.h"
#include "support/MessageLoop.h"
#include "support/RealtimeGuard.h"
#include "support/TestWrapper.h"
#include "module-host/TestModules.h"
#include "core/ModuleCatalogue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

namespace
{
using namespace QeltaTest;
using Quorvex::FxRack::FxModuleProcessor;
using Quorvex::FxRack::ProcessorRow;
using Quorvex::FxRack::NodeRow;
using Quorvex::FxRack::RowMixParameter;

constexpr double rate = 48000.0;
constexpr int blockSize = 256;

/** A row of the test wrapper's rack, prepared at 48 kHz, that is not among the rack's rows. */
struct RowFixture
{
    RowFixture() { row = std::make_unique<ProcessorRow> (wrapper, wrapper.getRack()); }

    void prepare() { row->prepareToPlay (rate, blockSize); }

    ScaleNode* add (double gain, double offset = 0.0, int latency = 0)
    {
        auto node = makeScale (gain, offset);
        node->setLatencySamples (latency);
        return static_cast<ScaleNode*> (row->appendNode (std::move (node)));
    }

    /** Renders one block of the running ramp signal n + 1 (n counted across blocks). */
    juce::AudioBuffer<double> render (int numSamples = blockSize)
    {
        juce::AudioBuffer<double> buffer (2, numSamples);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, (double) (position + i + 1));

        position += numSamples;
        juce::MidiBuffer midi;
        row->processBlock (buffer, midi);
        return buffer;
    }

    TestWrapper wrapper { TestWrapper::stereoBuses() };
    std::unique_ptr<ProcessorRow> row;
    int position = 0;
};

struct RecordingListener : ProcessorRow::Listener
{
    void moduleAdded (NodeRow&, FxModuleProcessor& m) override   { added.push_back (&m); }
    void moduleRemoved (NodeRow&, FxModuleProcessor& m) override { removed.push_back (&m); }
    void latencyChanged (NodeRow&, int samples) override         { latencies.push_back (samples); }
    void tailLengthChanged (NodeRow&, double) override           { ++tails; }
    void nameChanged (NodeRow& r) override                       { names.add (r.getName()); }

    std::vector<FxModuleProcessor*> added, removed;
    std::vector<int> latencies;
    int tails = 0;
    juce::StringArray names;
};

//==============================================================================
TEST (ProcessorRow, ChainsItsNodesInOrderAndPassesInputWhenEmpty)
{
    RowFixture f;
    f.prepare();

    auto empty = f.render();
    EXPECT_EQ (empty.getSample (1, 10), 11.0);

    f.add (2.0, 1.0);                    // x * 2 + 1
    f.add (3.0);                         // then * 3
    ASSERT_EQ (f.row->getNumNodes(), 2);

    const auto out = f.render();
    const auto input = (double) (blockSize + 10 + 1);
    EXPECT_EQ (out.getSample (0, 10), (input * 2.0 + 1.0) * 3.0);
    EXPECT_EQ (out.getSample (1, 10), (input * 2.0 + 1.0) * 3.0);

    // Inserting at the front puts the node first in the chain.
    f.row->insertNode (0, makeScale (0.0, 5.0));
    EXPECT_EQ (f.render().getSample (0, 0), (5.0 * 2.0 + 1.0) * 3.0);
    EXPECT_EQ (f.row->getName(), "Row 0");
}

TEST (ProcessorRow, PrepareMakesItsInputAndOutputNodesOnce)
{
    RowFixture f;
    EXPECT_EQ (f.row->getAudioInputNode(), nullptr);
    f.prepare();
    const auto input = f.row->getAudioInputNode();
    ASSERT_NE (input, nullptr);
    f.prepare();
    EXPECT_EQ (f.row->getAudioInputNode(), input);
    EXPECT_EQ (f.row->getNodes().size(), 4);
}

//==============================================================================
struct MixCase { int latency; float mix; };

class RowMix : public testing::TestWithParam<MixCase> {};

// The wet path is silenced, so the output is the dry share alone: the input delayed by
// the row latency, scaled by 1 - mix, reached through a 10 ms ramp from mix 1 (each sample
// takes the mix the ramp holds on it, and the ramp ends where it ends, not with a block).
TEST_P (RowMix, DryPathIsAlignedWithTheRowLatencyAndRampsOverTenMilliseconds)
{
    const auto [latency, mix] = GetParam();
    RowFixture f;
    f.add (0.0, 0.0, latency);
    f.prepare();
    EXPECT_EQ (f.row->getLatencySamples(), latency);

    auto* mixParameter = f.row->getMixParameter();
    mixParameter->processingAtZeroMixDisabled = false;
    mixParameter->setValueNotifyingHost (mix);

    const auto ramp = (int) (rate * 0.01);   // 480 samples
    const auto dry = [latency = latency] (int n) { return n - latency >= 0 ? (double) (n - latency + 1) : 0.0; };

    for (int block = 0; block < 4; ++block)
    {
        const auto start = f.position;
        const auto out = f.render();

        for (int i = 0; i < blockSize; i += 17)
        {
            const auto n = start + i;
            const auto smoothed = [&, mix = mix] (int at) { return 1.0 - (1.0 - mix) * juce::jmin (at, ramp) / ramp; };
            const auto m = smoothed (n);
            ASSERT_NEAR (out.getSample (0, i), dry (n) * (1.0 - m), 1.0e-6 * (n + 1)) << "sample " << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Latencies, RowMix, testing::Values (MixCase { 0, 0.0f }, MixCase { 0, 0.5f },
                                                              MixCase { 100, 0.0f }, MixCase { 1000, 0.25f }),
                          [] (const auto& info)
                          {
                              return "latency" + std::to_string (info.param.latency) + "mix" + std::to_string ((int) (info.param.mix * 100));
                          });

// Blocks of every length up to the prepared one, so that the writes into the dry line
// (1024 samples here) and the reads of a settled mix wrap at every offset: at mix 0 the
// output is exactly the input delayed by the row latency, at 25 % three quarters of it.
TEST (ProcessorRow, BlocksOfAnyLengthKeepTheDryPathAligned)
{
    for (const auto mix : { 0.0f, 0.25f })
    for (const auto latency : { 0, 7, 300 })
    {
        SCOPED_TRACE ("mix " + std::to_string (mix) + ", latency " + std::to_string (latency));
        RowFixture f;
        f.add (0.0, 0.0, latency);
        f.prepare();

        auto* mixParameter = f.row->getMixParameter();
        mixParameter->processingAtZeroMixDisabled = false;
        mixParameter->setValueNotifyingHost (mix);
        ASSERT_EQ (mixParameter->getDryLineLength(), 1024);

        juce::Random random (latency + 1);

        while (f.position < 20000)
        {
            const auto start = f.position;
            const auto numSamples = 1 + random.nextInt (blockSize);
            const auto out = f.render (numSamples);

            // After the 10 ms ramp, only the delayed input is heard, at its share.
            if (start < 1000)
                continue;

            for (int i = 0; i < numSamples; ++i)
                ASSERT_EQ (out.getSample (1, i), (double) (start + i - latency + 1) * (1.0 - (double) mix))
                    << "sample " << start + i;
        }
    }
}

//==============================================================================
/** A row leaves out the work that would change nothing: the dry line's writes while its
    mix stays settled fully wet at latency 0, and its mixer's bookkeeping while it plays
    settled. Each case renders the same row twice, with that work left out and as the
    graph's reference renders do it all, in blocks of uneven length, while the mix moves
    and the row is switched off and on (on the audio thread unless said otherwise); the two
    renders agree to the bit, and so does the mute of the send the row ends in. */
struct SkipEvent
{
    enum What { mix, off, on, onFromMessageThread, prepareAgain };

    int block;
    What what;
    float value = 0.0f;
};

struct SkipCase
{
    const char* name;
    int latency;
    bool preparedSwitchedOff;
    std::vector<SkipEvent> events;
};

class RowSkip : public testing::TestWithParam<SkipCase> {};

struct RowRender
{
    std::vector<double> samples;
    std::vector<bool> sendMutes;
};

RowRender renderWithEvents (const SkipCase& c, bool skipping)
{
    Quorvex::ProcessorGraph::setSkippingUnchangedBlocks (skipping);

    RowFixture f;
    f.add (0.5, 0.0, c.latency);
    auto* send = dynamic_cast<FxModuleProcessor*> (f.row->appendFxNode ("qx_cppfx_send"));
    EXPECT_TRUE (send != nullptr && send->getSend() != nullptr);
    auto* mix = f.row->getMixParameter();
    auto* enabled = f.row->getEnabledParameter();

    if (c.preparedSwitchedOff)
        enabled->setValueNotifyingHost (0.0f);

    f.prepare();

    constexpr int sizes[] { 256, 61, 7, 128, 1, 200, 33, 255 };
    RowRender result;
    bool firstBlock = true;

    for (int block = 0; block < 120; ++block)
    {
        for (const auto& event : c.events)
        {
            if (event.block != block)
                continue;

            switch (event.what)
            {
                case SkipEvent::mix:                 mix->setValue (event.value); break;
                case SkipEvent::off:                 enabled->setValue (0.0f); break;
                case SkipEvent::on:                  enabled->setValue (1.0f); break;
                case SkipEvent::onFromMessageThread: enabled->setValueNotifyingHost (1.0f); break;
                case SkipEvent::prepareAgain:        f.prepare(); firstBlock = true; break;
            }
        }

        const auto numSamples = sizes[block % 8];
        juce::AudioBuffer<double> buffer (2, numSamples);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, std::sin (0.013 * (f.position + i) + ch) * (1.0 + 1.0e-3 * (f.position + i)));

        f.position += numSamples;
        juce::MidiBuffer midi;

        // The first block after a preparation takes the row's new render sequence.
        if (firstBlock)
            f.row->processBlock (buffer, midi);
        else
            expectRealtimeSafe ([&] { f.row->processBlock (buffer, midi); }, "a row's block");

        firstBlock = false;
        result.samples.insert (result.samples.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + numSamples);
        result.samples.insert (result.samples.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + numSamples);
        result.sendMutes.push_back (send != nullptr && send->getSend() != nullptr && send->getSend()->muted.load());
    }

    Quorvex::ProcessorGraph::setSkippingUnchangedBlocks (true);
    return result;
}

TEST_P (RowSkip, RendersExactlyAsWithoutTheSkip)
{
    const auto reference = renderWithEvents (GetParam(), false);
    const auto skipped = renderWithEvents (GetParam(), true);

    ASSERT_EQ (reference.samples.size(), skipped.samples.size());
    EXPECT_EQ (reference.sendMutes, skipped.sendMutes);

    for (size_t i = 0; i < reference.samples.size(); ++i)
        ASSERT_EQ (std::memcmp (&reference.samples[i], &skipped.samples[i], sizeof (double)), 0)
            << "value " << i << ": " << reference.samples[i] << " without the skip, " << skipped.samples[i] << " with it";
}

using E = SkipEvent;

INSTANTIATE_TEST_SUITE_P (
    Cases, RowSkip,
    testing::Values (
        SkipCase { "MixMovedAtLatency0", 0, false, { { 10, E::mix, 0.5f }, { 40, E::mix, 1.0f }, { 70, E::mix, 0.2f }, { 90, E::mix, 1.0f } } },
        SkipCase { "MixMovedAtLatency48", 48, false, { { 10, E::mix, 0.5f }, { 40, E::mix, 1.0f }, { 70, E::mix, 0.2f }, { 90, E::mix, 1.0f } } },
        SkipCase { "SwitchedOffAndOn", 0, false, { { 10, E::off }, { 50, E::on }, { 52, E::mix, 0.5f }, { 80, E::mix, 1.0f } } },
        SkipCase { "PreparedAgainAfterItsModulesWereSuspended", 0, false, { { 5, E::off }, { 60, E::on }, { 60, E::prepareAgain }, { 90, E::mix, 0.5f } } },
        SkipCase { "FirstRenderAfterBeingSwitchedOn", 0, true, { { 20, E::onFromMessageThread }, { 21, E::mix, 0.5f }, { 60, E::mix, 1.0f }, { 100, E::mix, 0.3f } } }),
    [] (const auto& info) { return std::string (info.param.name); });

/** A row at latency 0 whose mix stays settled fully wet keeps no dry history. Should its
    latency grow before the history is kept again, the dry share reaches back past what
    was kept: that stretch is silence, as a line's start is, and no older input. */
TEST (ProcessorRow, DryHistoryNotKeptIsSilenceWhenALatencyReachesBackForIt)
{
    RowFixture f;
    auto* node = f.add (0.0);   // the wet share is silent: the output is the dry share
    f.prepare();
    auto* mix = f.row->getMixParameter();
    mix->processingAtZeroMixDisabled = false;

    // Half dry long enough to fill the whole line, then fully wet until settled.
    mix->setValue (0.5f);

    for (int block = 0; block < 8; ++block)
        f.render();

    mix->setValue (1.0f);

    for (int block = 0; block < 4; ++block)
        f.render();

    ASSERT_EQ (f.render().getMagnitude (0, blockSize), 0.0);

    constexpr int latency = 100;
    node->setLatencySamples (latency);
    f.row->updateLatency (true);
    mix->setValue (0.0f);

    const auto start = f.position;
    const auto out = f.render();
    const auto ramp = (int) (rate * RowMixParameter::rampSeconds);

    for (int i = 0; i < blockSize; ++i)
    {
        if (i < latency)
        {
            ASSERT_EQ (out.getSample (0, i), 0.0) << "sample " << i;
            continue;
        }

        const auto dryShare = (double) i / ramp;
        ASSERT_NEAR (out.getSample (0, i), (double) (start + i - latency + 1) * dryShare, 1.0e-6 * (start + i)) << "sample " << i;
    }
}

TEST (ProcessorRow, DryLineGrowsForALatencyBeyondItsLength)
{
    RowFixture f;
    auto* node = f.add (0.0);
    f.prepare();
    f.row->getMixParameter()->processingAtZeroMixDisabled = false;
    f.row->getMixParameter()->setValueNotifyingHost (0.0f);

    const auto longLatency = (int) (2 * rate);
    node->setLatencySamples (longLatency);
    f.row->updateLatency (true);
    EXPECT_GT (f.row->getMixParameter()->getDryLineLength(), longLatency + blockSize - 1);

    // The grown line starts cleared: the dry path is silent until the latency has passed.
    for (int block = 0; block < 4; ++block)
        EXPECT_EQ (f.render().getMagnitude (0, blockSize), 0.0);
}

/** The message thread works a row's latency out again and again (as it does whenever a
    node tells it of its latency, changed or not) while the audio thread renders the
    graph the row is a node of. That graph only tries the row's callback lock and
    renders the row silent when it finds it held, so a latency that the row's dry lines
    already hold must never be handed over under it: the row plays exactly what an
    undisturbed twin plays. */
TEST (ProcessorRow, ALatencyWorkedOutAgainWhileTheRowRendersNeverSilencesIt)
{
    constexpr int smallBlock = 32;
    constexpr int numBlocks = 3000;

    struct Twin
    {
        Twin()
        {
            auto newRow = std::make_unique<ProcessorRow> (wrapper, wrapper.getRack());
            auto node = makeScale (0.5);
            node->setLatencySamples (64);
            newRow->appendNode (std::move (node));
            row = newRow.get();

            const auto in = graph.addNode (std::make_unique<IO> (IO::audioInputNode));
            const auto out = graph.addNode (std::make_unique<IO> (IO::audioOutputNode));
            const auto rowNode = graph.addNode (std::move (newRow));
            connectChannels (graph, in, rowNode);
            connectChannels (graph, rowNode, out);
            graph.setProcessingPrecision (juce::AudioProcessor::doublePrecision);
            graph.prepareToPlay (rate, smallBlock);
            row->getMixParameter()->setValueNotifyingHost (0.5f);   // the dry path plays too
        }

        void render (int block, std::vector<double>& into)
        {
            auto buffer = makeSignal<double> (2, smallBlock, block * smallBlock);
            juce::MidiBuffer midi;
            graph.processBlock (buffer, midi);
            into.insert (into.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + smallBlock);
        }

        TestWrapper wrapper { TestWrapper::stereoBuses() };
        Graph graph;
        ProcessorRow* row = nullptr;
    };

    Twin disturbed, undisturbed;
    ASSERT_EQ (disturbed.row->getLatencySamples(), 64);

    std::vector<double> heard, expected;
    heard.reserve ((size_t) (numBlocks * smallBlock));
    expected.reserve ((size_t) (numBlocks * smallBlock));
    std::atomic<bool> rendering { true };

    std::thread audio ([&]
    {
        for (int block = 0; block < numBlocks; ++block)
        {
            disturbed.render (block, heard);
            undisturbed.render (block, expected);
        }

        rendering = false;
    });

    int announcements = 0;

    while (rendering.load())
    {
        disturbed.row->updateLatency (true);
        ++announcements;
    }

    audio.join();

    ASSERT_GT (announcements, 0);
    ASSERT_EQ (heard.size(), expected.size());
    EXPECT_EQ (disturbed.row->getLatencySamples(), 64);

    for (size_t i = 0; i < heard.size(); ++i)
        ASSERT_EQ (heard[i], expected[i]) << "sample " << i << " (block " << i / smallBlock << ") of "
                                          << heard.size() << ", after " << announcements << " announcements";
}

TEST (ProcessorRow, ARestingRowIsRenderedAgainWhenItsLatencyChanges)
{
    // A row settled in its bypass may be skipped only while its next block would change
    // nothing: a node's latency that changes while the row rests must still reach the
    // bypass mixer (its warm-up follows the total), even before the row's own latency
    // is worked out again; once it is, the dry delay it passes its input through too.
    RowFixture f;
    auto* node = f.add (0.5);
    f.prepare();
    f.row->getEnabledParameter()->setValueNotifyingHost (0.0f);

    for (int block = 0; block < 30; ++block)
        f.render();

    ASSERT_TRUE (f.row->isFullyBypassed());
    EXPECT_TRUE (f.row->wouldPassBlockUnchanged());

    node->setLatencySamples (64);
    EXPECT_FALSE (f.row->wouldPassBlockUnchanged()) << "a node's new latency waits for the next render";

    f.row->updateLatency (true);
    EXPECT_FALSE (f.row->wouldPassBlockUnchanged()) << "a new dry delay waits for the next render";

    // Rendered, the row delays what it passes on by its latency.
    const auto out = f.render();
    EXPECT_FALSE (f.row->wouldPassBlockUnchanged());
    EXPECT_NE (out.getSample (0, blockSize - 1), (double) f.position);
}

TEST (ProcessorRow, ALatencyUpdateThatChangesNothingLeavesTheRenderAlone)
{
    // The row's render holds its render lock, and a row whose lock is busy misses its
    // block: a latency update that finds nothing to change (a node reporting the latency it
    // had, say, once it is prepared) must not take it, nor one whose delay the dry lines
    // already hold. Only one that grows a dry line swaps it in under the lock.
    RowFixture f;
    f.add (0.5, 0.0, 32);
    f.prepare();
    ASSERT_EQ (f.row->getLatencySamples(), 32);

    const auto updateWhileTheRenderHoldsTheLock = [&f] (int nodeLatency)
    {
        std::atomic<bool> holding { false }, release { false };

        std::thread render ([&]
        {
            const Quorvex::RenderSpinLock::ScopedLockType sl (f.row->getRenderLock());
            holding = true;

            while (! release.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        });

        while (! holding.load())
            std::this_thread::yield();

        f.row->getRowNode (0)->getProcessor()->setLatencySamples (nodeLatency);
        auto update = std::async (std::launch::async, [&f] { f.row->updateLatency (true); });
        const auto finishedAlone = update.wait_for (std::chrono::milliseconds (300)) == std::future_status::ready;

        release = true;
        render.join();
        update.wait();
        return finishedAlone;
    };

    const struct { int nodeLatency; bool alone; const char* what; } updates[] {
        { 32, true, "an update that changes nothing waited for the render" },
        { 48, true, "a latency the dry lines hold waited for the render" },
        { 4000, false, "a grown dry line is swapped in under the lock" },
    };

    for (const auto& u : updates)
    {
        EXPECT_EQ (updateWhileTheRenderHoldsTheLock (u.nodeLatency), u.alone) << u.what;
        EXPECT_EQ (f.row->getLatencySamples(), u.nodeLatency);
    }
}

//==============================================================================
struct BypassCase { const char* name; bool viaMix; };

class RowBypass : public testing::TestWithParam<BypassCase> {};

TEST_P (RowBypass, FadesToTheInputThenSuspendsItsModulesAndResumesAtOnce)
{
    RowFixture f;
    f.add (0.0);
    auto* module = dynamic_cast<FxModuleProcessor*> (f.row->appendFxNode ("qx_cppfx_gain"));
    ASSERT_NE (module, nullptr);
    f.prepare();
    EXPECT_EQ (f.render().getMagnitude (0, blockSize), 0.0);

    if (GetParam().viaMix)
        f.row->getMixParameter()->setValueNotifyingHost (0.0f);
    else
        f.row->getEnabledParameter()->setValueNotifyingHost (0.0f);

    juce::AudioBuffer<double> out;

    for (int block = 0; block < 30; ++block)
        out = f.render();

    EXPECT_TRUE (f.row->isFullyBypassed());
    EXPECT_TRUE (module->rowBypassed.load());
    EXPECT_TRUE (module->isIdle()) << "a node the row no longer renders is idle";
    EXPECT_EQ (out.getSample (0, 5), (double) (f.position - blockSize + 6));

    if (GetParam().viaMix)
        f.row->getMixParameter()->setValueNotifyingHost (1.0f);
    else
        f.row->getEnabledParameter()->setValueNotifyingHost (1.0f);

    f.render();
    EXPECT_FALSE (module->rowBypassed.load());
    EXPECT_FALSE (f.row->isFullyBypassed());
    EXPECT_FALSE (module->isIdle());
}

/** A module in a row that has faded out in bypass is idle: an oversampling change is built
    and heard at once, with its latency, instead of waiting for the row to play again. */
TEST (ProcessorRow, AModuleOfAFullyBypassedRowTakesAnOversamplingChangeAtOnce)
{
    RowFixture f;
    auto* node = dynamic_cast<Quorvex::FxRack::CppFxModuleProcessor*> (f.row->appendFxNode ("qx_cppfx_clipper"));
    ASSERT_NE (node, nullptr);
    auto* switcher = node->getOversamplingSwitcher();
    auto* factor = node->getOversamplingParameter();
    ASSERT_NE (switcher, nullptr);
    ASSERT_NE (factor, nullptr);
    f.prepare();
    f.render();

    f.row->getEnabledParameter()->setValueNotifyingHost (0.0f);

    for (int block = 0; block < 30 && ! f.row->isFullyBypassed(); ++block)
        f.render();

    ASSERT_TRUE (f.row->isFullyBypassed());
    const auto generation = switcher->getCurrentGeneration();

    factor->setValueNotifyingHost (factor->convertTo0to1 (2.0f));

    EXPECT_GT (switcher->getCurrentGeneration(), generation);
    EXPECT_FALSE (switcher->hasPendingProcessor());
    auto current = switcher->getCurrentProcessor();
    ASSERT_NE (current, nullptr);
    EXPECT_EQ (current->getFactor(), 4);

    // Its latency follows on the message thread, without a block being rendered.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return node->getReportedLatencySamples() == switcher->getCurrentLatencySamples(); }));
}

TEST_P (RowBypass, ARowPreparedWhileSwitchedOffStartsBypassedWithoutAFade)
{
    // A silencing node: any block the row renders would show as zeros.
    RowFixture f;
    f.add (0.0);

    if (GetParam().viaMix)
        f.row->getMixParameter()->setValueNotifyingHost (0.0f);
    else
        f.row->getEnabledParameter()->setValueNotifyingHost (0.0f);

    f.prepare();

    for (int block = 0; block < 3; ++block)
    {
        const auto first = f.position;
        const auto out = f.render();

        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (out.getSample (0, i), (double) (first + i + 1)) << "block " << block << ", sample " << i;
    }

    EXPECT_TRUE (f.row->isFullyBypassed());
}

INSTANTIATE_TEST_SUITE_P (Switches, RowBypass,
                          testing::Values (BypassCase { "disabled", false }, BypassCase { "mixAtZero", true }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (ProcessorRow, MixAtZeroKeepsProcessingWhenTheFlagIsCleared)
{
    RowFixture f;
    auto* module = dynamic_cast<FxModuleProcessor*> (f.row->appendFxNode ("qx_cppfx_gain"));
    f.prepare();
    f.row->getMixParameter()->processingAtZeroMixDisabled = false;
    f.row->getMixParameter()->setValueNotifyingHost (0.0f);

    for (int block = 0; block < 30; ++block)
        f.render();

    EXPECT_FALSE (f.row->isFullyBypassed());
    EXPECT_FALSE (module->rowBypassed.load());
}

//==============================================================================
TEST (ProcessorRow, ParallelRowsRampToOneOverGroupSizeWhileThePluginIsBypassed)
{
    TestWrapper wrapper (TestWrapper::stereoBuses());
    auto& rack = *wrapper.getRack();
    rack.removeAllRows();
    auto* first = rack.addRow (0);
    auto* second = rack.addRow (1);
    auto* alone = rack.addRow (2);
    ASSERT_TRUE (first != nullptr && second != nullptr && alone != nullptr);
    second->connectionFlow = 1;

    rack.prepareToPlay (rate, blockSize);

    for (auto* row : { first, second, alone })
        row->prepareToPlay (rate, blockSize);

    EXPECT_EQ (second->getParallelGain(), 1.0f);   // the plug-in is not bypassed

    auto* bypass = rack.getParameterManager().bypassParameter;
    ASSERT_NE (bypass, nullptr);
    bypass->setValueNotifyingHost (1.0f);

    EXPECT_FLOAT_EQ (first->getParallelGain(), 0.5f);
    EXPECT_FLOAT_EQ (second->getParallelGain(), 0.5f);
    EXPECT_EQ (alone->getParallelGain(), 1.0f);

    // The rows keep their level while the rack fades to its input (lowered then, they would
    // make the fade dip); the ramp starts once the rack plays only its input.
    juce::AudioBuffer<double> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < 1000 && ! rack.isFullyBypassed(); ++block)
    {
        buffer.clear();
        rack.processBlock (buffer, midi);
    }

    ASSERT_TRUE (rack.isFullyBypassed());

    // 20 ms at 48 kHz: 960 samples from 1 to 0.5, each sample at the ramp's value on it
    // (the ramp ends inside a block and holds 0.5 from there).

    for (int block = 0; block < 5; ++block)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0, blockSize);

        second->processBlock (buffer, midi);

        for (int i = 0; i < blockSize; i += 31)
        {
            const auto n = block * blockSize + i;
            ASSERT_NEAR (buffer.getSample (0, i), 1.0 - 0.5 * juce::jmin (960, n) / 960.0, 1.0e-6) << n;
        }
    }

    bypass->setValueNotifyingHost (0.0f);
}

//==============================================================================
TEST (RowLatencyListener, AModuleLatencyReachesTheRowOnTheMessageThreadOnlyWhileNoMouseButtonIsDown)
{
    using Quorvex::FxRack::LatencyListener;

    // The mouse test is the tests' to set here; the system's is put back at the end.
    struct MouseStandIn
    {
        MouseStandIn() : previous (LatencyListener::mouseButtonTest())
        {
            LatencyListener::mouseButtonTest() = [this] { return down.load(); };
        }
        ~MouseStandIn() { LatencyListener::mouseButtonTest() = previous; }

        std::atomic<bool> down { false };
        std::function<bool()> previous;
    } mouse;

    RowFixture f;
    auto* module = dynamic_cast<FxModuleProcessor*> (f.row->appendFxNode (Quorvex::ModuleTypeId::gain));
    ASSERT_NE (module, nullptr);
    auto* delayed = f.add (1.0);
    pumpMessages();
    ASSERT_EQ (f.row->getLatencySamples(), 0);

    LatencyListener listener (*f.row);
    const auto reportFromAnotherThread = [&] { std::thread ([&] { listener.onLatencyChanged (*module, 0); }).join(); };

    // A button held down: no update until it is released, then the pending retry updates.
    mouse.down = true;
    delayed->setLatencySamples (100);
    listener.onLatencyChanged (*module, 100);
    pumpMessages (4 * LatencyListener::retryMilliseconds);
    EXPECT_EQ (f.row->getLatencySamples(), 0);
    mouse.down = false;
    EXPECT_TRUE (pumpMessagesUntil ([&] { return f.row->getLatencySamples() == 100; }));

    // No button down on the message thread: at once.
    delayed->setLatencySamples (150);
    listener.onLatencyChanged (*module, 150);
    EXPECT_EQ (f.row->getLatencySamples(), 150);

    // Reported on another thread: later, on the message thread.
    delayed->setLatencySamples (200);
    reportFromAnotherThread();
    EXPECT_EQ (f.row->getLatencySamples(), 150);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return f.row->getLatencySamples() == 200; }));

    // While the row or its rack loads a state the reports are dropped.
    delayed->setLatencySamples (300);

    for (auto* loading : { &f.row->loading, &f.wrapper.getRack()->loading })
    {
        *loading = true;
        listener.onLatencyChanged (*module, 300);
        reportFromAnotherThread();
        pumpMessages (4 * LatencyListener::retryMilliseconds);
        *loading = false;
        EXPECT_EQ (f.row->getLatencySamples(), 200);
    }

    // A retry that finds its row gone stops.
    mouse.down = true;
    listener.onLatencyChanged (*module, 300);
    f.row.reset();
    mouse.down = false;
    pumpMessages (4 * LatencyListener::retryMilliseconds);
}

//==============================================================================
TEST (ProcessorRow, LatencyAndTailFollowTheNodesAndReachListenersAndCallbacks)
{
    RowFixture f;
    RecordingListener listener;
    f.row->addListener (&listener);
    int callbackLatency = -1;
    f.row->addLatencyCallback ([&] (const ProcessorRow&, int samples) { callbackLatency = samples; }, &listener);

    f.add (1.0, 0.0, 30);
    f.add (1.0, 0.0, 70);
    f.prepare();

    EXPECT_EQ (f.row->getLatencySamples(), 100);
    EXPECT_EQ (f.row->getTotalLatencySamples(), 100);
    EXPECT_EQ (callbackLatency, 100);
    ASSERT_FALSE (listener.latencies.empty());
    EXPECT_EQ (listener.latencies.back(), 100);

    auto* module = dynamic_cast<FxModuleProcessor*> (f.row->appendFxNode ("qx_cppfx_gain"));
    ASSERT_EQ (listener.added.size(), 1u);
    EXPECT_EQ (listener.added[0], module);

    f.row->removeFxNode (f.row->getRowNode (2), true);
    ASSERT_EQ (listener.removed.size(), 1u);
    EXPECT_EQ (listener.removed[0], module);

    f.row->removeCallbacks (&listener);
    f.row->removeListener (&listener);
}

// A host may prepare the plug-in on a thread of its own while the plug-in's message thread
// runs timers that tell the same rows' observers (a JUCE plug-in on Linux before the host
// lends it its run loop). Observers are only ever called on the message thread: a second
// thread walking a row's listener list at the same time corrupts it.
TEST (ProcessorRow, ObserversHearOfAPreparationOnAHostThreadOnlyOnTheMessageThread)
{
    struct ThreadCheckingListener : RecordingListener
    {
        void latencyChanged (NodeRow& r, int samples) override
        {
            offMessageThread += juce::MessageManager::existsAndIsCurrentThread() ? 0 : 1;
            RecordingListener::latencyChanged (r, samples);
        }

        void tailLengthChanged (NodeRow& r, double seconds) override
        {
            offMessageThread += juce::MessageManager::existsAndIsCurrentThread() ? 0 : 1;
            RecordingListener::tailLengthChanged (r, seconds);
        }

        std::atomic<int> offMessageThread { 0 };
    };

    // A node whose latency is only counted when the row is prepared (as a module's that
    // depends on the sample rate).
    auto makeRow = [] (RowFixture& f, ThreadCheckingListener& listener)
    {
        f.add (1.0, 0.0, 30);
        auto* late = f.add (1.0, 0.0, 0);
        f.row->addListener (&listener);
        late->setLatencySamples (70);
    };

    RowFixture f;
    ThreadCheckingListener listener;
    makeRow (f, listener);
    std::atomic<int> callbacksOffMessageThread { 0 }, callbackLatency { -1 };
    f.row->addLatencyCallback ([&] (const ProcessorRow&, int samples)
    {
        callbacksOffMessageThread += juce::MessageManager::existsAndIsCurrentThread() ? 0 : 1;
        callbackLatency = samples;
    }, &listener);

    std::thread host ([&] { f.prepare(); });
    host.join();

    // The row knows its latency at once; its observers hear of it on the message thread.
    EXPECT_EQ (f.row->getLatencySamples(), 100);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! listener.latencies.empty() && callbackLatency.load() == 100; }));
    EXPECT_EQ (listener.latencies.back(), 100);
    EXPECT_EQ (listener.offMessageThread.load(), 0);
    EXPECT_EQ (callbacksOffMessageThread.load(), 0);

    // A row that goes before the message thread comes round tells nobody, and nothing is
    // delivered to it once it has gone.
    ThreadCheckingListener goneListener;
    {
        RowFixture gone;
        makeRow (gone, goneListener);
        std::thread otherHost ([&] { gone.prepare(); });
        otherHost.join();
        EXPECT_EQ (gone.row->getLatencySamples(), 100);
    }
    pumpMessages (100);
    EXPECT_TRUE (goneListener.latencies.empty());
    EXPECT_EQ (goneListener.offMessageThread.load(), 0);

    f.row->removeCallbacks (&listener);
    f.row->removeListener (&listener);
}

// The row keeps its latency sum between blocks: a node's new latency, a node added and
// a node removed each show in the sum at once, whatever was asked before.
TEST (ProcessorRow, TheLatencySumFollowsEveryChangeOfItsNodesAtOnce)
{
    RowFixture f;
    auto* first = dynamic_cast<FxModuleProcessor*> (f.row->appendFxNode ("qx_cppfx_compressor"));
    auto* second = dynamic_cast<FxModuleProcessor*> (f.row->appendFxNode ("qx_cppfx_compressor"));
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    f.prepare();
    f.render();
    EXPECT_EQ (f.row->getTotalLatencySamples(), 0);

    const auto setLookahead = [&] (FxModuleProcessor* node, float milliseconds)
    {
        auto* lookahead = node->getParameterById ("compressor/lookahead");
        ASSERT_NE (lookahead, nullptr);
        const auto before = node->getReportedLatencySamples();
        lookahead->setValueNotifyingHost (lookahead->convertTo0to1 (milliseconds));

        for (int block = 0; block < 40 && node->getReportedLatencySamples() == before; ++block)
        {
            f.render();
            pumpMessages (1);
        }

        ASSERT_NE (node->getReportedLatencySamples(), before);
    };

    setLookahead (first, 2.0f);
    const auto a = first->getReportedLatencySamples();
    EXPECT_GT (a, 0);
    EXPECT_EQ (f.row->getTotalLatencySamples(), a);

    setLookahead (second, 1.0f);
    const auto b = second->getReportedLatencySamples();
    EXPECT_EQ (f.row->getTotalLatencySamples(), a + b);

    setLookahead (first, 0.0f);
    EXPECT_EQ (f.row->getTotalLatencySamples(), b);

    f.row->removeFxNode (f.row->getRowNode (1), true);
    EXPECT_EQ (f.row->getTotalLatencySamples(), 0);

    auto* third = dynamic_cast<FxModuleProcessor*> (f.row->appendFxNode ("qx_cppfx_compressor"));
    ASSERT_NE (third, nullptr);
    setLookahead (third, 3.0f);
    EXPECT_EQ (f.row->getTotalLatencySamples(), third->getReportedLatencySamples());
}

TEST (ProcessorRow, TailIsTheSumOfNodeTailsInEveryRow)
{
    struct TailNode : ScaleNode
    {
        explicit TailNode (double t) : tail (t) {}
        double getTailLengthSeconds() const override { return tail; }
        double tail;
    };

    for (int flow : { 0, 1 })
    {
        RowFixture f;
        f.row->connectionFlow = flow;
        f.row->appendNode (std::make_unique<TailNode> (0.5));
        f.row->appendNode (std::make_unique<TailNode> (0.25));
        f.row->appendNode (std::make_unique<TailNode> (std::numeric_limits<double>::quiet_NaN()));
        // The nodes of a row run in series whatever the row's flow: each rings on after
        // the one before it has stopped.
        EXPECT_DOUBLE_EQ (f.row->getTailLengthSeconds(), 0.75) << "flow " << flow;
    }
}

//==============================================================================
TEST (ProcessorRow, LatencyCompensationInsertsSetsAndRemovesTheDelayNode)
{
    RowFixture f;
    f.add (1.0, 0.0, 100);
    f.prepare();

    const auto delayNodes = [&]
    {
        int count = 0;

        for (auto id : f.row->getNodeTypeIds())
            count += id == "qx_cppfx_sampleDelay" ? 1 : 0;

        return count;
    };

    f.row->setLatencyCompensation (50);          // below the row's own latency: nothing to add
    EXPECT_EQ (delayNodes(), 0);

    f.row->setLatencyCompensation (500);
    ASSERT_EQ (delayNodes(), 1);
    EXPECT_EQ (f.row->getNodeTypeIds()[1], "qx_cppfx_sampleDelay");
    EXPECT_EQ (f.row->getLatencySamples(), 500);

    f.row->setLatencyCompensation (300);         // the same node, set anew
    EXPECT_EQ (delayNodes(), 1);
    EXPECT_EQ (f.row->getLatencySamples(), 300);

    f.row->setLatencyCompensation (100);         // the own latency suffices
    EXPECT_EQ (delayNodes(), 0);
    EXPECT_EQ (f.row->getLatencySamples(), 100);

    f.row->setLatencyCompensation (0);
    EXPECT_EQ (delayNodes(), 0);
    EXPECT_FALSE (f.wrapper.getRack()->getPresets().isApplyingPreset.load());
}

//==============================================================================
TEST (ProcessorRow, RemovedNodesLeaveTheGraphOnlyOnTheMessageThreadAndAreFreedAfterTheirLastSequence)
{
    RowFixture f;
    std::atomic<bool> destroyed { false };
    auto* first = f.add (2.0);
    first->destroyed = &destroyed;
    f.add (3.0);
    f.prepare();
    f.render();

    auto node = f.row->getRowNode (0);
    const auto id = node->nodeID;
    f.row->removeFxNode (node, true);
    f.row->removeFxNode (node, true);            // a second removal does nothing

    EXPECT_EQ (f.row->getNumNodes(), 1);
    EXPECT_NE (f.row->getNodeForId (id), nullptr) << "still in the graph until the message thread runs";

    // The audio thread may still run the current sequence, which holds the node.
    f.render();
    EXPECT_FALSE (destroyed.load());

    node = nullptr;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return f.row->getNodeForId (id) == nullptr; }));

    const auto value = (double) (f.position + 1);
    EXPECT_EQ (f.render().getSample (0, 0), value * 3.0);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return destroyed.load(); }));
}

/** Inserting a node tells every module node from the insertion point on (the new one
    included) that its position changed, and so does removing one for the nodes after it:
    the gain-reduction read-outs name their slots right away. */
TEST (ProcessorRow, InsertionsAndRemovalsTellTheModulesThatMovedAtOnce)
{
    struct PositionRecorder : FxModuleProcessor::Listener
    {
        void positionChanged (FxModuleProcessor&) override { ++moves; }
        int moves = 0;
    };

    TestWrapper wrapper (TestWrapper::stereoBuses());
    auto& rack = *wrapper.getRack();
    auto* row = rack.getRow (0);
    ASSERT_NE (row, nullptr);
    row->setRowName ("Lead");

    for (const auto* type : { "qx_cppfx_compressor", "qx_cppfx_gain", "qx_cppfx_width" })
        ASSERT_NE (row->appendFxNode (type), nullptr);

    std::vector<std::unique_ptr<PositionRecorder>> recorders;
    std::vector<FxModuleProcessor*> modules;

    for (int i = 0; i < 3; ++i)
    {
        modules.push_back (dynamic_cast<FxModuleProcessor*> (row->getNodeProcessor (i)));
        recorders.push_back (std::make_unique<PositionRecorder>());
        modules.back()->addListener (recorders.back().get());
    }

    auto& manager = rack.getGainReductionParameterManager();
    const auto sourceNameOf = [&] (int index)
    {
        auto* node = dynamic_cast<Quorvex::FxRack::CppFxModuleProcessor*> (row->getNodeProcessor (index));
        return manager.listenersByParameter.at (node->getGainReductionParameter())->getSourceName();
    };

    manager.handleUpdateNowIfNeeded();
    ASSERT_TRUE (sourceNameOf (0).endsWith ("(Lead, Slot 1)")) << sourceNameOf (0);

    // A second compressor at the front: every module moves, and both read-outs know their
    // slots before any naming pass on the message thread.
    ASSERT_NE (row->insertFxNode ("qx_cppfx_compressor", 0), nullptr);
    EXPECT_EQ (recorders[0]->moves, 1);
    EXPECT_EQ (recorders[1]->moves, 1);
    EXPECT_EQ (recorders[2]->moves, 1);
    EXPECT_TRUE (sourceNameOf (0).endsWith ("(Lead, Slot 1)")) << sourceNameOf (0);
    EXPECT_TRUE (sourceNameOf (1).endsWith ("(Lead, Slot 2)")) << sourceNameOf (1);

    // Appending moves nobody; removing the second node moves only those after it.
    ASSERT_NE (row->appendFxNode ("qx_cppfx_pan"), nullptr);
    EXPECT_EQ (recorders[2]->moves, 1);

    row->removeFxNode (row->getRowNode (1), true);
    EXPECT_EQ (recorders[1]->moves, 2);
    EXPECT_EQ (recorders[2]->moves, 2);
    EXPECT_TRUE (sourceNameOf (0).endsWith ("(Lead, Slot 1)")) << sourceNameOf (0);

    for (size_t i = 0; i < modules.size(); ++i)
        modules[i]->removeListener (recorders[i].get());
}

TEST (ProcessorRow, RemovalsFromAnotherThreadAreQueuedSafely)
{
    RowFixture f;

    for (int i = 0; i < 8; ++i)
        f.add (1.0);

    f.prepare();
    juce::ReferenceCountedArray<ProcessorRow::Node> nodes = f.row->getRowNodes();

    std::thread remover ([&] { for (int i = 0; i < 4; ++i) f.row->removeFxNode (nodes[i], true); });

    for (int i = 4; i < 8; ++i)
        f.row->removeFxNode (nodes[i], true);

    remover.join();
    EXPECT_EQ (f.row->getNumNodes(), 0);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return f.row->getNodes().size() == 4; }));   // the input and output nodes
}

//==============================================================================
TEST (ProcessorRow, ProcessBlockIsRealtimeSafe)
{
    RowFixture f;
    f.add (0.5, 0.0, 64);
    f.row->appendFxNode ("qx_cppfx_gain");
    f.row->appendFxNode ("qx_cppfx_width");
    f.prepare();

    juce::AudioBuffer<double> buffer (2, blockSize);
    juce::MidiBuffer midi;
    f.row->processBlock (buffer, midi);

    expectRealtimeSafe ([&]
    {
        for (int block = 0; block < 40; ++block)
        {
            if (block == 2)  f.row->getMixParameter()->setValue (0.3f);
            if (block == 10) f.row->getEnabledParameter()->setValue (0.0f);
            if (block == 30) f.row->getEnabledParameter()->setValue (1.0f);

            f.row->processBlock (buffer, midi);
        }
    }, "the row's processBlock");
}

/** Module nodes in a row borrow the row's work memory (the dry copy of a fade, the work
    channels of a module that wants more channels than the row has), one node after the
    other: with several of them fading at once, in and out, they render exactly what the
    same nodes render with memory of their own, outside any graph. Real-time safe. */
TEST (ProcessorRow, ModuleNodesSharingTheRowsWorkMemoryRenderAsWithTheirOwn)
{
    using Quorvex::FxRack::CppFxModuleProcessor;
    namespace TM = QeltaTest::Modules;

    const char* const types[] = { TM::LevelModule::typeIdText, TM::SidechainModule::typeIdText,
                                  TM::LevelModule::typeIdText, TM::SidechainModule::typeIdText };
    const float levels[] = { 0.75f, 0.0f, 1.5f, 0.0f }; // plain levels of the level modules

    const auto makeModuleNode = [] (const char* type) {
        return std::make_unique<CppFxModuleProcessor> (type, nullptr, nullptr, FxModuleProcessor::ModuleHostCallbacks {},
                                                       TM::TestModuleFactory::get());
    };

    RowFixture f;
    std::vector<CppFxModuleProcessor*> inRow;
    std::vector<std::unique_ptr<CppFxModuleProcessor>> alone;

    for (size_t i = 0; i < std::size (types); ++i)
    {
        inRow.push_back (static_cast<CppFxModuleProcessor*> (f.row->appendNode (makeModuleNode (types[i]))));
        alone.push_back (makeModuleNode (types[i]));
    }

    f.prepare();

    for (size_t i = 0; i < alone.size(); ++i)
    {
        alone[i]->setRateAndBufferSizeDetails (rate, blockSize);
        alone[i]->prepareToPlay (rate, blockSize);
        EXPECT_TRUE (inRow[i]->hasLendingGraph());
        EXPECT_FALSE (alone[i]->hasLendingGraph());
    }

    for (size_t i = 0; i < std::size (types); ++i)
        if (types[i] == TM::LevelModule::typeIdText)
            for (auto* n : { inRow[i], alone[i].get() })
                if (auto* level = n->getParameterById ("testLevel/level"))
                    level->setValueNotifyingHost (levels[i] / 2.0f);

    const auto switchBoth = [&] (size_t node, bool on) {
        for (auto* n : { inRow[node], alone[node].get() })
            n->getEnabledParameter()->setValueNotifyingHost (on ? 1.0f : 0.0f);
    };

    juce::MidiBuffer midi;
    juce::AudioBuffer<double> rendered (2, blockSize), reference (2, blockSize);
    int mismatches = 0, position = 0;

    for (int block = 0; block < 40; ++block)
    {
        // Fades of 0.05 s (about five blocks here) that overlap: two nodes out, then one
        // back in while two more go out, then all in again.
        if (block == 2)  { switchBoth (0, false); switchBoth (1, false); }
        if (block == 5)  { switchBoth (0, true); switchBoth (2, false); switchBoth (3, false); }
        if (block == 20) { switchBoth (1, true); switchBoth (2, true); switchBoth (3, true); }

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                rendered.setSample (c, i, std::sin (0.01 * (position + i) + c) * (1.0 + 1.0e-4 * (position + i)));

        reference.makeCopyOf (rendered, true);
        position += blockSize;

        expectRealtimeSafe ([&] {
            f.row->processBlock (rendered, midi);

            for (auto& node : alone)
                node->processBlock (reference, midi);
        }, "module nodes fading in a row");

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                mismatches += rendered.getSample (c, i) != reference.getSample (c, i) ? 1 : 0;
    }

    EXPECT_EQ (mismatches, 0);

    for (auto* node : inRow)
        EXPECT_EQ (node->getLentScratch(), nullptr);
}

//==============================================================================
TEST (RowParameters, TextsAndValues)
{
    RowFixture f;
    auto& enabled = *f.row->getEnabledParameter();
    auto& mix = *f.row->getMixParameter();

    EXPECT_EQ (enabled.getParameterID(), "rowEnabled");
    EXPECT_EQ (mix.getParameterID(), "rowMix");
    EXPECT_EQ (enabled.getName (100), "Enabled");
    EXPECT_EQ (mix.getName (2), "Mi");
    EXPECT_EQ (enabled.getText (0.5f, 10), "Off");
    EXPECT_EQ (enabled.getValueForText ("on"), 0.0f);

    enabled.setValue (0.5f);
    EXPECT_FALSE (f.row->isEnabled());
    enabled.setValue (0.51f);
    EXPECT_TRUE (f.row->isEnabled());

    EXPECT_EQ (mix.getText (0.5f, 10), "50");
    EXPECT_EQ (mix.getText (0.333f, 10), "33.3");
    EXPECT_FLOAT_EQ (mix.getValueForText ("33"), 0.33f);
    EXPECT_EQ (mix.getValueForText ("250"), 1.0f);
    EXPECT_EQ (mix.getNumSteps(), 101);
}

TEST (RowParameters, TheRackItselfHasNone)
{
    TestWrapper wrapper (TestWrapper::stereoBuses());
    EXPECT_EQ (wrapper.getRack()->getEnabledParameter(), nullptr);
    EXPECT_EQ (wrapper.getRack()->getMixParameter(), nullptr);
    EXPECT_TRUE (wrapper.getRack()->isEnabled());
}

} // namespace
