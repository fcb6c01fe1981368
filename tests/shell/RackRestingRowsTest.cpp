// Rows at rest (switched off, settled in their bypass, with no dry delay) are not rendered
// at all, nor are module nodes at rest in rows that play (switched off, or switched on and
// handing their blocks on unchanged), and that changes nothing: the built-in rack renders the same samples, to the bit,
// with the skip as without it, while rows and effects are switched on and off as the audio
// runs (fades, warm-ups, tails), in even and uneven blocks; the latency and tail the rack
// reports are the same, and the skip really happens. Offline, the message loop never run:
// the render depends on nothing but the code.

#include "shell/TheDrovaneProcessor.h"
#include "graph/ProcessorGraphPimpl.h"
#include "graph/RenderProbe.h"
#include "macros/MacroParameter.h"
#include "macros/RowParameters.h"
#include "module-host/LatencyEpoch.h"
#include "module-host/CppFxModuleProcessor.h"
#include "rack/Processor.h"
#include "rack/ProcessorRow.h"
#include "support/MessageLoop.h"
#include "support/RackMacroStates.h"
#include "support/RealtimeGuard.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

namespace
{
using Quorvex::ProcessorGraph;

constexpr double sampleRate = 48000.0;
constexpr int maximumBlock = 128;

/** Counts the blocks the render sequences rendered of one processor, and of the module
    nodes at rest. */
struct BlockCounter final : Quorvex::RenderProbe
{
    void rendered (const juce::AudioProcessor& processor, int, std::int64_t) noexcept override
    {
        if (&processor == watched)
            ++blocks;

        if (&processor == watchedAligned)
            ++alignedBlocks;

        // A module node switched off and settled renders only the block that finds it
        // settled, unless it has a send to feed or displays attached to its bands (the
        // canvas state's plot sources), which get a value every block.
        if (auto* node = dynamic_cast<const Quorvex::FxRack::CppFxModuleProcessor*> (&processor))
            if (node->isFullyBypassed() && node->getSend() == nullptr
                && ! const_cast<Quorvex::FxRack::CppFxModuleProcessor*> (node)->getOutputReadout().getBands().hasSinks())
                ++restingModuleBlocks;
    }

    const juce::AudioProcessor* watched = nullptr;
    const juce::AudioProcessor* watchedAligned = nullptr; // one whose dry path is delayed
    int blocks = 0, alignedBlocks = 0, restingModuleBlocks = 0;
};

struct Switch
{
    int block;
    const char* macro;
    float value;
};

// Effects and styles on and off while the phrase plays; some switches land inside the
// fade of the one before.
const Switch switches[] {
    { 40, "Plate", 1.0f }, { 90, "Style", 0.5f }, { 95, "Throw", 1.0f }, { 150, "Plate", 0.0f },
    { 160, "Space", 1.0f }, { 230, "Style", 1.0f }, { 232, "Style", 0.0f }, { 300, "Throw", 0.0f },
    { 330, "Chorus", 1.0f }, { 420, "Space", 0.0f }, { 430, "Chorus", 0.0f }, { 520, "Shimmer", 0.5f },
    { 600, "Shimmer", 0.0f },
};

struct Render
{
    std::vector<float> left, right;
    std::vector<int> latencies;
    std::vector<double> tails;
    int restingRowBlocks = 0, restingAlignedRowBlocks = 0, restingModuleBlocks = 0;
};

Render render (bool skipping, bool unevenBlocks, bool realtime = false)
{
    ProcessorGraph::setSkippingUnchangedBlocks (skipping);

    Quorvex::TheDrovaneProcessor processor;
    processor.setNonRealtime (! realtime);
    processor.setRateAndBufferSizeDetails (sampleRate, maximumBlock);
    processor.prepareToPlay (sampleRate, maximumBlock);

    // Rows that rest in the default state and are never switched on here: an effect, and a
    // style whose dry path is delayed to line up with the styles that oversample (its input
    // is silent: the styles take the voice from a send).
    BlockCounter counter;
    auto* rack = processor.getRack();

    for (int i = 0; rack != nullptr && i < rack->getNumNodes(); ++i)
        if (auto* row = rack->getNodeProcessor (i); row != nullptr)
        {
            if (row->getName() == "FLANGE")
                counter.watched = row;
            else if (row->getName() == "WARM")
                counter.watchedAligned = row;
        }

    EXPECT_NE (counter.watched, nullptr);
    EXPECT_NE (counter.watchedAligned, nullptr);
    Quorvex::RenderProbe::install (&counter);

    const auto phrase = QeltaTest::makeSungPhrase (sampleRate, 2.4, -20.0);
    const auto total = phrase.getNumSamples() + (int) sampleRate;

    constexpr int unevenSizes[] { 128, 61, 128, 7, 100, 128, 1, 64 };
    juce::AudioBuffer<float> block (juce::jmax (2, processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()),
                                    maximumBlock);
    juce::MidiBuffer midi;
    Render result;
    int index = 0;

    for (int position = 0; position < total; ++index)
    {
        for (const auto& s : switches)
            if (s.block == index && ! realtime)
                EXPECT_TRUE (QeltaTest::setMacro (processor, s.macro, s.value)) << s.macro;

        const auto n = juce::jmin (unevenBlocks ? unevenSizes[index % 8] : maximumBlock, total - position);
        block.setSize (block.getNumChannels(), n, false, false, true);
        block.clear();

        for (int ch = 0; ch < 2; ++ch)
            if (position < phrase.getNumSamples())
                block.copyFrom (ch, 0, phrase, juce::jmin (ch, phrase.getNumChannels() - 1), position,
                                juce::jmin (n, phrase.getNumSamples() - position));

        midi.clear();
        processor.processBlock (block, midi);

        result.left.insert (result.left.end(), block.getReadPointer (0), block.getReadPointer (0) + n);
        result.right.insert (result.right.end(), block.getReadPointer (1), block.getReadPointer (1) + n);
        result.latencies.push_back (processor.getLatencySamples());
        result.tails.push_back (processor.getTailLengthSeconds());
        position += n;
    }

    Quorvex::RenderProbe::install (nullptr);
    result.restingRowBlocks = counter.blocks;
    result.restingAlignedRowBlocks = counter.alignedBlocks;
    result.restingModuleBlocks = counter.restingModuleBlocks;
    processor.releaseResources();
    ProcessorGraph::setSkippingUnchangedBlocks (true);
    return result;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

size_t firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t i = 0; i < juce::jmin (a.size(), b.size()); ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            return i;

    return juce::jmin (a.size(), b.size());
}
}

TEST (RackRestingRows, SkippingThemChangesNoSampleWhileRowsAndEffectsSwitch)
{
    for (const auto uneven : { false, true })
    {
        SCOPED_TRACE (uneven ? "uneven blocks" : "blocks of 128");
        const auto reference = render (false, uneven);
        const auto skipped = render (true, uneven);

        ASSERT_FALSE (reference.left.empty());
        EXPECT_TRUE (sameBits (reference.left, skipped.left)) << "first difference at " << firstDifference (reference.left, skipped.left);
        EXPECT_TRUE (sameBits (reference.right, skipped.right)) << "first difference at " << firstDifference (reference.right, skipped.right);
        EXPECT_EQ (reference.latencies, skipped.latencies);
        EXPECT_EQ (reference.tails, skipped.tails);

        // The switches were heard, and the resting row was rendered only without the skip.
        EXPECT_GT (reference.restingRowBlocks, 100);
        EXPECT_LE (skipped.restingRowBlocks, 1);   // its first block settles it

        // So does a style whose dry path is delayed, once its delay holds nothing but the
        // silence it is handed (it starts silent: its first block settles it).
        EXPECT_GT (reference.restingAlignedRowBlocks, 100);
        EXPECT_LE (skipped.restingAlignedRowBlocks, 1);

        // Module nodes switched off in rows that play rest too: a block each time one settles.
        EXPECT_GT (reference.restingModuleBlocks, 2000);
        EXPECT_LT (skipped.restingModuleBlocks, reference.restingModuleBlocks / 50);
    }
}

TEST (RackRestingRows, InRealTimeARowSwitchedOffRestsAsItDoesOffline)
{
    // A host renders in real time, where a row takes the render sequence built for it on
    // the audio thread: a row switched off must take it too, or it never comes to rest and
    // renders its bypass every block. The same phrase as offline in blocks of 128, without
    // the switches: in real time what they start is finished off the audio thread (rows
    // prepared on the message thread), which would make the two renders differ by timing.
    const auto reference = render (false, false, true);
    const auto skipped = render (true, false, true);

    ASSERT_FALSE (reference.left.empty());
    EXPECT_TRUE (sameBits (reference.left, skipped.left)) << "first difference at " << firstDifference (reference.left, skipped.left);
    EXPECT_TRUE (sameBits (reference.right, skipped.right)) << "first difference at " << firstDifference (reference.right, skipped.right);
    EXPECT_EQ (reference.latencies, skipped.latencies);

    EXPECT_GT (reference.restingRowBlocks, 100);
    EXPECT_LE (skipped.restingRowBlocks, 1);
    EXPECT_GT (reference.restingAlignedRowBlocks, 100);
    EXPECT_LE (skipped.restingAlignedRowBlocks, 1);
}

TEST (RackRestingRows, ARackWithRowsAtRestRendersRealtimeSafe)
{
    Quorvex::TheDrovaneProcessor processor;
    processor.setNonRealtime (false);
    processor.setRateAndBufferSizeDetails (sampleRate, maximumBlock);
    processor.prepareToPlay (sampleRate, maximumBlock);

    juce::AudioBuffer<float> block (juce::jmax (2, processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()),
                                    maximumBlock);
    juce::MidiBuffer midi;
    const auto phrase = QeltaTest::makeSungPhrase (sampleRate, 0.5, -20.0);

    const auto play = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            block.clear();
            block.copyFrom (0, 0, phrase, 0, (b * maximumBlock) % (phrase.getNumSamples() - maximumBlock), maximumBlock);
            midi.clear();
            processor.processBlock (block, midi);
        }
    };

    // Settled (fades over, rows at rest), then a row switched on and off again while the
    // guard watches: a skipped row that wakes renders as safely as one that never slept.
    play (400);
    QeltaTest::expectRealtimeSafe ([&] { play (20); });

    ASSERT_TRUE (QeltaTest::setMacro (processor, "Plate", 1.0f));
    QeltaTest::expectRealtimeSafe ([&] { play (40); });
    ASSERT_TRUE (QeltaTest::setMacro (processor, "Plate", 0.0f));
    QeltaTest::expectRealtimeSafe ([&] { play (40); });

    processor.releaseResources();
}

TEST (RackRestingRows, ARowAtRestWakesOnEveryChangeOfWhatItsSkipReads)
{
    // A row that would pass its blocks on untouched comes to rest: the rack then hands its
    // blocks on without asking it again, and every change of what that answer reads must
    // wake it (from whichever thread makes it), or the row would go on being skipped when
    // it should render. A row at rest in the built-in rack, and a row switched off as it is
    // added, which comes to rest after the block that settles it.
    using namespace Quorvex::FxRack;

    Quorvex::TheDrovaneProcessor processor;
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, maximumBlock);
    processor.prepareToPlay (sampleRate, maximumBlock);

    auto* rack = processor.getRack();
    ASSERT_NE (rack, nullptr);

    juce::AudioBuffer<float> block (juce::jmax (2, processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()),
                                    maximumBlock);
    juce::MidiBuffer midi;
    juce::Random random (7);

    const auto play = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            block.clear();

            for (int i = 0; i < maximumBlock; ++i)
                block.setSample (0, i, 0.1f * (random.nextFloat() - 0.5f));

            midi.clear();
            processor.processBlock (block, midi);
        }
    };

    ProcessorRow* resting = nullptr;

    for (auto* row : rack->getRows())
        if (row->getName() == "FLANGE")
            resting = row;

    ASSERT_NE (resting, nullptr);

    // Switched off before the rack's next block.
    auto* added = rack->addRow (rack->getNumRows());
    ASSERT_NE (added, nullptr);
    added->getEnabledParameter()->setValue (0.0f);

    BlockCounter counter;
    counter.watched = added;
    Quorvex::RenderProbe::install (&counter);
    play (8);
    EXPECT_LE (counter.blocks, 1);

    struct Change
    {
        const char* what;
        std::function<void (ProcessorRow&)> make, undo;
    };

    const Change changes[] {
        { "switched on", [] (ProcessorRow& r) { r.getEnabledParameter()->setValue (1.0f); },
          [] (ProcessorRow& r) { r.getEnabledParameter()->setValue (0.0f); } },
        { "mix", [] (ProcessorRow& r) { r.getMixParameter()->setValue (0.25f); },
          [] (ProcessorRow& r) { r.getMixParameter()->setValue (1.0f); } },
        { "processing at zero mix", [] (ProcessorRow& r) { r.getMixParameter()->processingAtZeroMixDisabled = false; },
          [] (ProcessorRow& r) { r.getMixParameter()->processingAtZeroMixDisabled = true; } },
        { "a latency somewhere", [] (ProcessorRow&) { LatencyEpoch::noteChanged(); }, [] (ProcessorRow&) {} },
        { "its dry path", [] (ProcessorRow& r) { r.setDryPathLatency (0); }, [] (ProcessorRow&) {} },
        { "a new render sequence", [] (ProcessorRow& r) { r.getPimpl().topologyChanged(); }, [] (ProcessorRow&) {} },
        { "real-time mode", [] (ProcessorRow& r) { r.setNonRealtime (true); }, [] (ProcessorRow&) {} },
        { "the rack prepared", [&] (ProcessorRow&) { processor.prepareToPlay (sampleRate, maximumBlock); }, [] (ProcessorRow&) {} },
        { "released", [] (ProcessorRow& r) { r.releaseResources(); },
          [] (ProcessorRow& r) { r.prepareToPlay (sampleRate, maximumBlock); } },
    };

    for (auto* row : { resting, added })
    {
        SCOPED_TRACE (row == added ? "a row added switched off" : "a row of the built-in rack");

        for (const auto& change : changes)
        {
            SCOPED_TRACE (change.what);
            play (8);
            ASSERT_TRUE (row->isAtRest());

            change.make (*row);
            EXPECT_FALSE (row->isAtRest());

            change.undo (*row);
        }
    }

    // Switched on, the row at rest renders from the next block on.
    play (8);
    ASSERT_TRUE (added->isAtRest());
    const auto before = counter.blocks;
    play (1);
    EXPECT_EQ (counter.blocks, before);
    added->getEnabledParameter()->setValue (1.0f);
    play (1);
    EXPECT_EQ (counter.blocks, before + 1);

    // A row that has been playing block after block comes to rest again as soon as it is
    // switched off or muted at zero mix: the rack asks again whether it rests.
    const Change restingChanges[] {
        { "switched off", [] (ProcessorRow& r) { r.getEnabledParameter()->setValue (0.0f); },
          [] (ProcessorRow& r) { r.getEnabledParameter()->setValue (1.0f); } },
        { "muted at zero mix", [] (ProcessorRow& r) { r.getMixParameter()->setValue (0.0f); },
          [] (ProcessorRow& r) { r.getMixParameter()->setValue (1.0f); } },
    };

    for (const auto& change : restingChanges)
    {
        SCOPED_TRACE (change.what);
        play (8);
        ASSERT_FALSE (added->isAtRest());

        change.make (*added);
        int blocks = 0;

        for (; blocks < 200 && ! added->isAtRest(); ++blocks)
            play (1);

        EXPECT_TRUE (added->isAtRest()) << blocks;

        change.undo (*added);
    }

    Quorvex::RenderProbe::install (nullptr);
    processor.releaseResources();
}

//==============================================================================
// Module nodes that play but hand their blocks on unchanged (the gains at 0 dB, the lead's
// pan at the centre, the output's width at 100 %) rest too, and wake for whatever moves them.
namespace
{
using Quorvex::FxRack::CppFxModuleProcessor;

/** The first node of a module type in a row of the built-in rack. */
CppFxModuleProcessor* findModuleNode (Quorvex::TheDrovaneProcessor& processor, const juce::String& rowName, const juce::String& typeId)
{
    if (auto* rack = processor.getRack())
        for (auto* row : rack->getRows())
            if (row->getName() == rowName)
                for (auto* node : row->getModuleNodes())
                    if (node->getModuleTypeId() == typeId)
                        return dynamic_cast<CppFxModuleProcessor*> (node);

    return nullptr;
}

struct UnityNode
{
    const char* row;
    const char* typeId;
};

const UnityNode unityNodes[] {
    { "INPUT", "qx_cppfx_gain" }, { "NATURAL", "qx_cppfx_gain" }, { "LEAD", "qx_cppfx_pan" }, { "LEAD", "qx_cppfx_gain" },
    { "DRY", "qx_cppfx_gain" },   { "OUTPUT", "qx_cppfx_width" }, { "OUTPUT", "qx_cppfx_gain" },
};

Quorvex::MacroParameter* findMacro (Quorvex::TheDrovaneProcessor& processor, const juce::String& name)
{
    for (auto* parameter : processor.getParameters())
        if (auto* macro = dynamic_cast<Quorvex::MacroParameter*> (parameter); macro != nullptr && macro->getName (64) == name)
            return macro;

    return nullptr;
}

/** Counts the blocks rendered of each unity node. */
struct UnityCounter final : Quorvex::RenderProbe
{
    void rendered (const juce::AudioProcessor& processor, int, std::int64_t) noexcept override
    {
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i] == &processor)
                ++blocks[i];
    }

    std::vector<const juce::AudioProcessor*> nodes;
    std::vector<int> blocks;
};

struct PlayedRender
{
    std::vector<float> left, right;
    std::vector<int> nodeBlocks;
    int blocks = 0;
};

PlayedRender renderWithUnityNodesMoved (bool skipping, bool unevenBlocks)
{
    ProcessorGraph::setSkippingUnchangedBlocks (skipping);

    Quorvex::TheDrovaneProcessor processor;
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, maximumBlock);
    processor.prepareToPlay (sampleRate, maximumBlock);

    UnityCounter counter;

    for (const auto& unity : unityNodes)
    {
        auto* node = findModuleNode (processor, unity.row, unity.typeId);
        EXPECT_NE (node, nullptr) << unity.row << " " << unity.typeId;
        counter.nodes.push_back (node);
        counter.blocks.push_back (0);
    }

    auto* leadLevel = findModuleNode (processor, "LEAD", "qx_cppfx_gain");
    auto* inTrim = findModuleNode (processor, "INPUT", "qx_cppfx_gain");
    const auto setPlain = [] (CppFxModuleProcessor* node, const char* id, float plain) {
        if (auto* p = node != nullptr ? node->getParameterById (id) : nullptr)
            p->setValueNotifyingHost (p->convertTo0to1 (plain));
    };
    const auto moveMacro = [&processor] (const char* name, bool back) {
        if (auto* macro = findMacro (processor, name))
            macro->setValueNotifyingHost (back ? macro->getDefaultValue() : 0.8f);
    };

    // Each node moved while it rests and moved back; the lead's level switched off (its
    // fade starts from a node at rest) and on again.
    const std::vector<std::pair<int, std::function<void()>>> changes {
        { 60, [&] { moveMacro ("Volume", false); } },   { 110, [&] { moveMacro ("Volume", true); } },
        { 160, [&] { setPlain (leadLevel, "device/enabled", 0.0f); } }, { 240, [&] { setPlain (leadLevel, "device/enabled", 1.0f); } },
        { 320, [&] { moveMacro ("Pan", false); } },      { 360, [&] { moveMacro ("Pan", true); } },
        { 400, [&] { moveMacro ("Width", false); } },    { 440, [&] { moveMacro ("Width", true); } },
        { 480, [&] { setPlain (inTrim, "gain/gain", -3.0f); } }, { 520, [&] { setPlain (inTrim, "gain/gain", 0.0f); } },
    };

    Quorvex::RenderProbe::install (&counter);

    const auto phrase = QeltaTest::makeSungPhrase (sampleRate, 2.4, -20.0);
    const auto total = phrase.getNumSamples();
    constexpr int unevenSizes[] { 128, 61, 128, 7, 100, 128, 1, 64 };
    juce::AudioBuffer<float> block (juce::jmax (2, processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()),
                                    maximumBlock);
    juce::MidiBuffer midi;
    PlayedRender result;
    int index = 0;

    for (int position = 0; position < total; ++index)
    {
        for (const auto& [at, change] : changes)
            if (at == index)
                change();

        const auto n = juce::jmin (unevenBlocks ? unevenSizes[index % 8] : maximumBlock, total - position);
        block.setSize (block.getNumChannels(), n, false, false, true);
        block.clear();

        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, phrase, juce::jmin (ch, phrase.getNumChannels() - 1), position, n);

        midi.clear();
        processor.processBlock (block, midi);

        result.left.insert (result.left.end(), block.getReadPointer (0), block.getReadPointer (0) + n);
        result.right.insert (result.right.end(), block.getReadPointer (1), block.getReadPointer (1) + n);
        position += n;
    }

    Quorvex::RenderProbe::install (nullptr);
    result.nodeBlocks = counter.blocks;
    result.blocks = index;
    processor.releaseResources();
    ProcessorGraph::setSkippingUnchangedBlocks (true);
    return result;
}
}

TEST (RackRestingRows, NodesThatPlayButPassTheirBlocksRestAndWakeToEveryMoveWithoutChangingASample)
{
    for (const auto uneven : { false, true })
    {
        SCOPED_TRACE (uneven ? "uneven blocks" : "blocks of 128");
        const auto reference = renderWithUnityNodesMoved (false, uneven);
        const auto skipped = renderWithUnityNodesMoved (true, uneven);

        ASSERT_FALSE (reference.left.empty());
        EXPECT_TRUE (sameBits (reference.left, skipped.left)) << "first difference at " << firstDifference (reference.left, skipped.left);
        EXPECT_TRUE (sameBits (reference.right, skipped.right)) << "first difference at " << firstDifference (reference.right, skipped.right);

        for (size_t i = 0; i < std::size (unityNodes); ++i)
        {
            SCOPED_TRACE (juce::String (unityNodes[i].row) + " " + unityNodes[i].typeId);

            // The reference renders every node every block; with the skip a node renders
            // while it is moved (a ramp, a fade, a setting away from unity) and rests again.
            EXPECT_EQ (reference.nodeBlocks[i], reference.blocks);
            EXPECT_LT (skipped.nodeBlocks[i], reference.blocks / 3);
        }

        // Woken by each move: the volume and the lead's level played while they were away.
        EXPECT_GE (skipped.nodeBlocks[6], 40);
        EXPECT_GE (skipped.nodeBlocks[3], 30);
    }
}

TEST (RackRestingRows, AMacroMovedOnTheAudioThreadWakesANodeThatRestsWhilePlaying)
{
    Quorvex::TheDrovaneProcessor processor;
    processor.setNonRealtime (false);
    processor.setRateAndBufferSizeDetails (sampleRate, maximumBlock);
    processor.prepareToPlay (sampleRate, maximumBlock);

    auto* volume = findModuleNode (processor, "OUTPUT", "qx_cppfx_gain");
    auto* macro = findMacro (processor, "Volume");
    ASSERT_NE (volume, nullptr);
    ASSERT_NE (macro, nullptr);

    juce::AudioBuffer<float> block (juce::jmax (2, processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()),
                                    maximumBlock);
    juce::MidiBuffer midi;
    const auto phrase = QeltaTest::makeSungPhrase (sampleRate, 0.5, -20.0);
    int played = 0;

    const auto play = [&] (int blocks) {
        for (int b = 0; b < blocks; ++b, ++played)
        {
            block.clear();
            block.copyFrom (0, 0, phrase, 0, (played * maximumBlock) % (phrase.getNumSamples() - maximumBlock), maximumBlock);
            midi.clear();
            processor.processBlock (block, midi);
        }
    };

    play (400);
    ASSERT_TRUE (volume->isAtRest());

    // The host's audio thread moves the macro, then renders: the node wakes at once and
    // renders from the next block, without a lock or an allocation.
    auto wokeAtOnce = false, playedAwake = true;
    ::testing::AssertionResult safe = ::testing::AssertionSuccess();

    const auto moveOnTheAudioThread = [&] (float value) {
        std::thread audio ([&] {
            safe = QeltaTest::runsRealtimeSafe ([&] {
                macro->setValue (value);
                macro->parameterValueChanged (macro->getParameterIndex(), value);
                wokeAtOnce = ! volume->isAtRest();

                for (int b = 0; b < 20; ++b)
                {
                    play (1);
                    playedAwake = playedAwake && ! volume->isAtRest();
                }
            });
        });

        audio.join();
    };

    moveOnTheAudioThread (0.25f);
    EXPECT_TRUE (safe);
    EXPECT_TRUE (wokeAtOnce);
    EXPECT_TRUE (playedAwake);

    // Moved back to 0 dB, it rests again once its ramp is over and the message thread has
    // made what the module asked for the values it was handed.
    moveOnTheAudioThread (macro->getDefaultValue());
    EXPECT_TRUE (safe);
    EXPECT_TRUE (wokeAtOnce);
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] {
        play (1);
        return volume->isAtRest();
    }));

    processor.releaseResources();
}
