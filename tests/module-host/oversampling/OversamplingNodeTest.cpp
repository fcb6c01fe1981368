/*
 * Runs a CppFxModuleProcessor around small test modules and checks what its oversampling path does
 * to parameters, latency, tail, sound and saved state. A factor set through the node's parameter
 * makes the switcher build a processor with a module instance of its own, which replaces the one
 * heard either at a preparation or, while blocks run, through a fade. Many tests therefore compare
 * two instances: the node's own and the one heard. Offline nodes hear the new processor straight
 * after prepareToPlay and serve as the reference; the others need blocks and pumped messages until
 * the switch has landed.
 */
#include "module-host/CppFxModuleProcessor.h"
#include "module-host/GainReductionParameter.h"
#include "module-host/oversampling/CppOversamplingSwitcher.h"
#include "module-host/oversampling/OversamplingParameters.h"
#include "module-host/oversampling/OversamplingTestModules.h"

#include "support/MessageLoop.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
using Quorvex::FxRack::CppFxModuleProcessor;
using Quorvex::FxRack::CppOversamplingProcessor;
using Quorvex::FxRack::OversamplingFilter::fir;
using Quorvex::FxRack::OversamplingFilter::iir;
using namespace QeltaTest::OversamplingModules;

// The expected figures rest on this rate: one cycle of 1000 Hz is 48 samples, and a 45 kHz
// harmonic folds to 48 - 45 = 3 kHz.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;

// The node comes back unprepared, so a test can still choose filter, factor and parameter values
// before prepareToPlay builds the path from them.
std::unique_ptr<CppFxModuleProcessor> makeNode (const char* typeId)
{
    return std::make_unique<CppFxModuleProcessor> (typeId, nullptr, nullptr, CppFxModuleProcessor::ModuleHostCallbacks {}, Factory::get());
}

// Takes the value in the parameter's own units and normalises it, since setValueNotifyingHost
// expects 0 to 1. An unknown id fails the test, but ASSERT_NE returns from this helper alone: the
// calling test runs on.
void setPlain (CppFxModuleProcessor& node, const juce::String& id, float plain)
{
    auto* p = node.getParameterById (id);
    ASSERT_NE (p, nullptr) << id;
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

// The factor parameter is a list of choices whose index is the exponent of two: 0 is Off, 1 is 2x,
// 3 is 8x. Tests pass the exponent and work out the factor as 1 << exponent.
void setFactor (CppFxModuleProcessor& node, int exponent)
{
    auto* factor = node.getOversamplingParameter();
    ASSERT_NE (factor, nullptr);
    factor->setValueNotifyingHost (factor->convertTo0to1 ((float) exponent));
}

/** The module instance of the processor that is heard. */
template <typename ModuleType>
ModuleType* heardModule (CppFxModuleProcessor& node)
{
    // The result is a plain pointer into the processor, and the local handle is gone on return. It
    // stays valid while something else, normally the switcher, holds that processor, so it has to
    // be fetched again after a switch. It is null when no processor is heard yet or the module has
    // another type.
    auto current = node.getOversamplingSwitcher()->getCurrentCppProcessor();
    return current != nullptr ? dynamic_cast<ModuleType*> (current->getModule()) : nullptr;
}

// Fills both channels with the same sine. The phase comes from firstSample + i, so blocks asked
// for at 0, 128, 256 and so on join without a step. It is worked out from the 48 kHz constant even
// when a node runs at another rate.
juce::AudioBuffer<double> sineBlock (int firstSample, double frequency, double amplitude, int numSamples = blockSize)
{
    juce::AudioBuffer<double> block (2, numSamples);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            block.setSample (ch, i, amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * (firstSample + i) / sampleRate));

    return block;
}

/** Offline, prepared with the factor and filter: built and heard at once. */
std::unique_ptr<CppFxModuleProcessor> makeOfflineNode (const char* typeId, int exponent, int filterType)
{
    auto node = makeNode (typeId);
    node->setNonRealtime (true);
    // Filter and factor are in place before prepareToPlay, so the preparation itself builds the
    // wanted path. Callers read the latency or the current processor right after this helper,
    // without running a block.
    node->getOversamplingSwitcher()->setFilterType (filterType);
    setFactor (*node, exponent);
    node->prepareToPlay (sampleRate, blockSize);
    return node;
}

/** Where the node's answer to a small impulse peaks. */
int impulsePeak (CppFxModuleProcessor& node, int numBlocks = 4)
{
    // Sends one impulse of 0.01 at sample 0 of the left channel and follows the output over the
    // blocks. At that level tanh is practically a straight line (tanh 0.01 is about 0.0099997), so
    // saturation does not shift the peak. Four blocks cover 512 samples; a peak later than index
    // 511 would not be found.
    juce::MidiBuffer midi;
    int peakIndex = -1;
    double peak = 0.0;

    for (int b = 0; b < numBlocks; ++b)
    {
        juce::AudioBuffer<double> block (2, blockSize);
        // A new AudioBuffer holds undefined samples, so it has to be cleared before the impulse
        // goes in.
        block.clear();

        if (b == 0)
            block.setSample (0, 0, 0.01);

        node.processBlock (block, midi);

        // The strict comparison keeps the earliest of equal peaks, and a silent output leaves the
        // index at -1. The index counts from the first block: sample 5 of block 1 is 128 + 5 =
        // 133.
        for (int i = 0; i < blockSize; ++i)
            if (std::abs (block.getSample (0, i)) > peak)
            {
                peak = std::abs (block.getSample (0, i));
                peakIndex = b * blockSize + i;
            }
    }

    return peakIndex;
}

//==============================================================================
TEST (OversamplingNode, AModuleWithOversamplingGetsAFactorAndASwitchBeforeItsParameters)
{
    struct Case { const char* typeId; juce::StringArray ids; juce::StringArray factors; };

    // The order of the ids is part of what is checked, as the lists are compared whole. An empty
    // list of factors marks the module that has no oversampling.
    const Case cases[] {
        { SaturatorModule::typeIdText, { "oversampling", "enable_oversampling", "testSaturator/drive", "testSaturator/gain", "device/enabled" },
          { "Off", "2x", "4x", "8x", "16x" } },
        { LinearModule::typeIdText, { "oversampling", "enable_oversampling", "testLinear/long", "device/enabled" }, { "Off", "2x" } },
        { MeterModule::typeIdText, { "gainReduction", "oversampling", "enable_oversampling", "testOsMeter/reduction",
                                     "testOsMeter/ceiling", "device/enabled" }, { "Off", "2x", "4x" } },
        { PlainModule::typeIdText, { "testPlain/level", "device/enabled" }, {} },
    };

    for (const auto& c : cases)
    {
        const auto node = makeNode (c.typeId);
        juce::StringArray ids;

        // A gain reduction parameter that carries no id is entered under a name made up here, so
        // that its place in the order is checked too.
        for (auto* p : node->getParameters())
        {
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
                ids.add (withId->getParameterID());
            else if (dynamic_cast<KT::GainReductionParameter*> (p) != nullptr)
                ids.add ("gainReduction");
        }

        EXPECT_EQ (ids, c.ids) << c.typeId;

        // Without oversampling the three getters return null. The checks further down dereference
        // them, so this case has to leave the loop here.
        if (c.factors.isEmpty())
        {
            EXPECT_EQ (node->getOversamplingParameter(), nullptr);
            EXPECT_EQ (node->getEnableOversamplingParameter(), nullptr);
            EXPECT_EQ (node->getOversamplingSwitcher(), nullptr);
            continue;
        }

        EXPECT_EQ (node->getOversamplingParameter()->getAllValueStrings(), c.factors) << c.typeId;
        EXPECT_EQ (node->getEnableOversamplingParameter()->getValue(), 0.0f) << "Off at first";
        ASSERT_NE (node->getOversamplingSwitcher(), nullptr);
        EXPECT_EQ (node->getOversamplingSwitcher()->getFilterType(), iir);

        // The position in ids doubles as the host's parameter index, which holds because the list
        // above contains an entry for each parameter. For the meter module first is 1: indices 1
        // and 2 are the factor and the switch, and 3 is the module's first parameter.
        const auto first = ids.indexOf ("oversampling");
        EXPECT_TRUE (node->isHostOnlyParameter (first));
        EXPECT_TRUE (node->isHostOnlyParameter (first + 1));
        EXPECT_FALSE (node->isHostOnlyParameter (first + 2));
    }
}

TEST (OversamplingNode, TheModuleRunsInTheProcessorsOwnInstanceAtTheOversampledRate)
{
    auto node = makeNode (SaturatorModule::typeIdText);
    // The instance the node holds itself. It is compared below with the one inside the processor,
    // which must be a different object.
    auto* own = dynamic_cast<SaturatorModule*> (node->getModule());
    // Set before the preparation, so the new instance has to receive the value when it is built
    // and prepared, not through a later change.
    setPlain (*node, "testSaturator/drive", 4.0f);
    setFactor (*node, 2);
    node->prepareToPlay (sampleRate, blockSize);

    auto block = sineBlock (0, 1000.0, 0.5);
    juce::MidiBuffer midi;
    node->processBlock (block, midi);

    auto* heard = heardModule<SaturatorModule> (*node);
    ASSERT_NE (heard, nullptr);
    EXPECT_NE (heard, own);
    // Exponent 2 is 4x: the instance runs at 4 * 48000 = 192000 Hz and gets 4 * 128 = 512 samples
    // for each block of the host.
    EXPECT_EQ (heard->preparedRate.load(), 4 * sampleRate);
    EXPECT_EQ (heard->preparedBlockSize.load(), 4 * blockSize);
    EXPECT_EQ (heard->lastNumSamples.load(), 4 * blockSize);
    EXPECT_EQ (heard->getValue (SaturatorModule::drive), 4.0f) << "the node's values, pushed when it was prepared";
    EXPECT_EQ (own->prepareCount.load(), 0) << "the node's own instance is never prepared";
    EXPECT_EQ (own->processCount.load(), 0) << "nor processed";

    // At 1x the processor's stage passes the block through: the instance runs at the base rate.
    auto plain = makeNode (SaturatorModule::typeIdText);
    setPlain (*plain, "testSaturator/drive", 4.0f);
    plain->prepareToPlay (sampleRate, blockSize);

    // processBlock works in place, so the input is kept apart for the comparison.
    auto input = sineBlock (0, 1000.0, 0.5);
    auto output = input;
    plain->processBlock (output, midi);

    ASSERT_NE (heardModule<SaturatorModule> (*plain), nullptr);
    EXPECT_EQ (heardModule<SaturatorModule> (*plain)->preparedRate.load(), sampleRate);

    // With a drive of 4 and the gain at its default, the module's answer is tanh(4x) / 4. The
    // tolerance of 1e-15 leaves room for rounding alone: any filter or delay in the 1x path would
    // fail it.
    for (int i = 0; i < blockSize; ++i)
        ASSERT_NEAR (output.getSample (0, i), std::tanh (4.0 * input.getSample (0, i)) / 4.0, 1.0e-15) << i;
}

TEST (OversamplingNode, ProcessorsHaveAStageForEveryFactorOfTwoUpToTwoHundredAndFiftySix)
{
    const auto node = makeNode (SaturatorModule::typeIdText);
    auto* switcher = node->getOversamplingSwitcher();

    // Exponents outside 0 to 8 are clamped: 12 gives 8, which is 256x, and -3 gives 0. The first
    // entry spells out std::pair so that the type of the list can be deduced.
    for (const auto& [exponent, expectedExponent] : { std::pair { 0, 0 }, { 1, 1 }, { 4, 4 }, { 8, 8 }, { 12, 8 }, { -3, 0 } })
        for (const auto type : { iir, fir })
        {
            // The module's own parameter ends at 16x, so the higher exponents are reached by
            // calling the switcher directly, without preparing the node.
            const auto processor = switcher->createProcessor (exponent, type, blockSize, sampleRate);
            ASSERT_NE (processor, nullptr);
            EXPECT_EQ (processor->exponent, expectedExponent);
            EXPECT_EQ (processor->oversampling->getOversamplingFactor(), (size_t) 1 << expectedExponent);
            EXPECT_EQ (dynamic_cast<CppOversamplingProcessor*> (processor.get())->getFilterType(), type);
        }
}

TEST (OversamplingNode, ReportedLatencyIsThatOfTheFiltersAndTheModuleAtTheBaseRate)
{
    // The linear-phase filter and the delay module are symmetric: an impulse comes out
    // exactly where the node says.
    for (const auto exponent : { 1, 2, 3 })
    {
        auto node = makeOfflineNode (SaturatorModule::typeIdText, exponent, fir);
        const auto latency = node->getLatencySamples();
        EXPECT_GT (latency, 0);
        // The impulse enters at sample 0, so the index of the peak is the delay itself and needs
        // no offset.
        EXPECT_EQ (impulsePeak (*node), latency) << "FIR at " << (1 << exponent) << "x";
        EXPECT_EQ (node->getBypassMixer().getDryDelay(), latency) << "the dry path waits as long";
    }

    // The module's 64 samples at the doubled rate are 32 at the host's.
    auto linear = makeOfflineNode (LinearModule::typeIdText, 1, fir);
    // getOversamplingLatency covers the filters alone, already in samples at the host's rate. The
    // module's share is added separately.
    const auto filterLatency = linear->getOversamplingSwitcher()->getCurrentProcessor()->getOversamplingLatency();
    EXPECT_EQ (linear->getLatencySamples(), filterLatency + 32);
    EXPECT_EQ (impulsePeak (*linear), filterLatency + 32);

    // The IIR filters have less latency than the FIR ones, more with every stage.
    int previous = 0;

    for (const auto exponent : { 0, 1, 2, 3, 4 })
    {
        const auto iirNode = makeOfflineNode (SaturatorModule::typeIdText, exponent, iir);
        const auto firNode = makeOfflineNode (SaturatorModule::typeIdText, exponent, fir);
        EXPECT_LE (iirNode->getLatencySamples(), firNode->getLatencySamples());
        // The comparison allows equal values, since reported latencies are whole samples and a
        // further stage may add less than one.
        EXPECT_GE (iirNode->getLatencySamples(), previous);
        previous = iirNode->getLatencySamples();

        if (exponent == 0)
            EXPECT_EQ (iirNode->getLatencySamples(), 0);
    }
}

TEST (OversamplingNode, ALatencyChangeOfTheOversampledModuleIsReported)
{
    auto node = makeOfflineNode (LinearModule::typeIdText, 1, fir);
    const auto filterLatency = node->getOversamplingSwitcher()->getCurrentProcessor()->getOversamplingLatency();
    ASSERT_EQ (node->getLatencySamples(), filterLatency + 32);

    // Changed after the preparation, so the module sees it when the next block hands it over. The
    // long setting comes to 64 samples at the host's rate, against 32 for the short one.
    setPlain (*node, "testLinear/long", 1.0f);
    juce::AudioBuffer<double> block (2, blockSize);
    block.clear();
    juce::MidiBuffer midi;
    node->processBlock (block, midi);

    // The reported figure must be right as soon as the block returns. The one JUCE keeps for the
    // host may follow later through the message loop, hence the pumping below.
    EXPECT_EQ (node->getReportedLatencySamples(), filterLatency + 64);
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return node->getLatencySamples() == filterLatency + 64; }, 2000));
}

TEST (OversamplingNode, WhileAudioRunsALatencyChangeIsThatOfTheProcessorHeardSinceTheLastSwitch)
{
    // Factor switches while blocks run, each followed by a change of the module's latency:
    // the watch that follows the change reports the filters of the processor heard since
    // the switch plus the module's latency at the base rate.
    auto node = makeNode (LinearModule::typeIdText);
    node->getOversamplingSwitcher()->setFilterType (fir);
    node->prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer midi;
    int position = 0;

    // Messages are pumped after each block, so that work handed to the message thread goes on
    // between blocks as it would in a host.
    const auto runBlocks = [&] (int count) {
        for (int b = 0; b < count; ++b)
        {
            auto block = sineBlock (position, 440.0, 0.25);
            position += blockSize;
            node->processBlock (block, midi);
            QeltaTest::pumpMessages (1);
        }
    };

    // A function, not a stored handle: a switch replaces the processor, and each check has to look
    // at the one heard at that moment.
    const auto heard = [&] { return node->getOversamplingSwitcher()->getCurrentCppProcessor(); };
    runBlocks (4);

    struct Step { int exponent; bool longLatency; };

    // Each step flips the module's latency, starting from the short default, so there is a change
    // to report every time. The third step keeps the factor at 1x and changes the latency alone.
    for (const auto step : { Step { 1, true }, Step { 0, false }, Step { 0, true }, Step { 1, false }, Step { 0, true } })
    {
        SCOPED_TRACE (juce::String (1 << step.exponent) + "x, " + (step.longLatency ? "long" : "short"));
        setFactor (*node, step.exponent);

        // Waits until the processor with the wanted exponent is heard and the fade to it is over.
        // If both hold already, no block is run; 400 blocks is the limit.
        for (int b = 0; b < 400 && ! (heard() != nullptr && heard()->exponent == step.exponent
                                      && ! node->getOversamplingSwitcher()->isSwitching()); ++b)
            runBlocks (1);

        ASSERT_NE (heard(), nullptr);
        ASSERT_EQ (heard()->exponent, step.exponent);

        setPlain (*node, "testLinear/long", step.longLatency ? 1.0f : 0.0f);
        runBlocks (1);

        const auto factor = 1 << step.exponent;
        const auto moduleLatency = step.longLatency ? LinearModule::longLatency : LinearModule::shortLatency;
        // The division rounds up, so part of a host sample counts as a whole one: 64 samples at 2x
        // give (64 + 1) / 2 = 32, and 65 would give 33.
        const auto expected = heard()->getOversamplingLatency() + (moduleLatency + factor - 1) / factor;
        EXPECT_EQ (node->getReportedLatencySamples(), expected);
        EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return node->getLatencySamples() == expected; }, 2000));
    }
}

TEST (OversamplingNode, ASwitchThatLandsWhileAudioRunsIsReportedFromItsBlockOn)
{
    // The test builds the processors itself (the shared updater thread does not serve this
    // node), so nothing but the node's own blocks can report the switch. No latency watch
    // runs: the module's latency stays as it is while the factor changes.
    auto node = makeNode (LinearModule::typeIdText);
    auto* switcher = node->getOversamplingSwitcher();
    switcher->setFilterType (fir);
    setPlain (*node, "testLinear/long", 1.0f);
    node->prepareToPlay (sampleRate, blockSize);

    const auto updater = KT::OversamplingSwitcher::getUpdaterThread();
    ASSERT_NE (updater, nullptr);
    // From here on this test does the updater's work: a new processor appears when
    // rebuildProcessor is called below, not at some moment the thread picks.
    updater->remove (*switcher);

    juce::MidiBuffer midi;
    int position = 0;
    // The input is made outside the guarded call because building an AudioBuffer allocates, which
    // the guard would count against the node.
    const auto runBlock = [&] {
        auto block = sineBlock (position, 440.0, 0.25);
        position += blockSize;
        QeltaTest::expectRealtimeSafe ([&] { node->processBlock (block, midi); }, "a block of the oversampled node");
    };

    // The module's latency and its watch settle before any switch.
    for (int b = 0; b < 800 && (b < 4 || node->getLatencyPollCountdown() > 0); ++b)
        runBlock();

    // A watch still running could report a new latency by itself and hide whether the switch does
    // so. The countdown therefore has to be at zero before the factor changes.
    ASSERT_EQ (node->getLatencyPollCountdown(), 0);
    EXPECT_EQ (node->getReportedLatencySamples(), LinearModule::longLatency) << "the processor the preparation handed over";

    // What the updater thread would pass on meanwhile, so that each switch below stands alone.
    switcher->serviceFromUpdaterThread (*updater);
    ASSERT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return node->getReportedLatencySamples() == LinearModule::longLatency; }, 2000));

    // The node starts at 1x, so each of the four steps really changes the factor.
    for (const auto exponent : { 1, 0, 1, 0 })
    {
        SCOPED_TRACE (juce::String (1 << exponent) + "x");
        setFactor (*node, exponent);
        // Takes the request that the change of factor raised, as the updater would, and then
        // builds the processor on this thread. The node takes it over in one of the blocks below.
        ASSERT_TRUE (switcher->takeRebuildRequest());
        switcher->rebuildProcessor (nullptr);

        // Kept through the switch, because its latency is still compared after another processor
        // has taken its place.
        const auto before = switcher->getCurrentCppProcessor();
        int blocks = 0;

        // The latency is checked ahead of each block, so the loop ends right after the block that
        // changed the processor. Until then the old figure has to stand.
        for (; blocks < 100 && switcher->getCurrentCppProcessor() == before; ++blocks)
        {
            EXPECT_EQ (node->getReportedLatencySamples(), before->latencySamples.load()) << "before the switch lands";
            runBlock();
        }

        const auto heard = switcher->getCurrentCppProcessor();
        ASSERT_NE (heard, before);
        ASSERT_EQ (heard->exponent, exponent);

        const auto factor = 1 << exponent;
        const auto expected = heard->getOversamplingLatency() + (LinearModule::longLatency + factor - 1) / factor;
        // If both processors had the same latency, the checks below would pass even when nothing
        // was reported.
        ASSERT_NE (expected, before->latencySamples.load());
        EXPECT_EQ (node->getReportedLatencySamples(), expected) << "after the block the switch landed in";
        EXPECT_EQ (node->getBypassMixer().getDryDelay(), expected) << "the dry path waits as long";

        runBlock();
        EXPECT_EQ (node->getReportedLatencySamples(), expected);
        EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return node->getLatencySamples() == expected; }, 2000));
        // Still zero, so no latency watch was started: the new figure came from the switch itself.
        EXPECT_EQ (node->getLatencyPollCountdown(), 0);
    }
}

TEST (OversamplingNode, TheLatencyAfterAPreparationIsThatOfTheProcessorItHandsOver)
{
    // While audio runs (the node is not offline), each preparation hands over a processor
    // for the factor asked for: the node reports its latency, and the dry path waits as
    // long, before any block. Offline nodes, whose processor is heard at once, tell what
    // the latency and the first blocks must be.
    auto node = makeNode (LinearModule::typeIdText);
    auto* switcher = node->getOversamplingSwitcher();
    switcher->setFilterType (fir);
    setPlain (*node, "testLinear/long", 1.0f);

    juce::MidiBuffer midi;

    // Blocks run on a thread of their own, as a host's do: the preparations come from the
    // message thread.
    const auto onAudioThread = [] (auto&& work) { std::thread (work).join(); };

    struct Case { int exponent; double rate; int block; bool switchWhileRunning; };

    // With the flag false the change of factor is still open when prepareToPlay is called, so the
    // preparation has to deal with it. With it true the switch lands first. The third case keeps
    // the factor at 1x and changes the rate and the block size alone.
    for (const auto c : { Case { 1, sampleRate, blockSize, false }, Case { 0, sampleRate, blockSize, true },
                          Case { 0, 44100.0, 256, false }, Case { 1, 96000.0, 64, true }, Case { 0, 44100.0, 32, false } })
    {
        SCOPED_TRACE (juce::String (1 << c.exponent) + "x at " + juce::String (c.rate) + " Hz, blocks of " + juce::String (c.block));

        // Built anew for each case, so it carries no filter state or queued change from the case
        // before.
        auto reference = makeNode (LinearModule::typeIdText);
        reference->setNonRealtime (true);
        reference->getOversamplingSwitcher()->setFilterType (fir);
        setPlain (*reference, "testLinear/long", 1.0f);
        setFactor (*reference, c.exponent);
        reference->prepareToPlay (c.rate, c.block);
        const auto expected = reference->getLatencySamples();
        ASSERT_EQ (reference->getOversamplingSwitcher()->getCurrentCppProcessor()->exponent, c.exponent);

        setFactor (*node, c.exponent);

        if (c.switchWhileRunning)
        {
            // The switch lands while blocks run, before the next preparation.
            for (int b = 0; b < 400 && ! (heardModule<LinearModule> (*node) != nullptr
                                          && switcher->getCurrentCppProcessor()->exponent == c.exponent && ! switcher->isSwitching());
                 ++b)
            {
                onAudioThread ([&] {
                    // Blocks keep the size of the last preparation, since the new one has not been
                    // announced yet: the fourth case still runs blocks of 256 here.
                    juce::AudioBuffer<double> block (2, node->getBlockSize());
                    block.clear();
                    node->processBlock (block, midi);
                });
                QeltaTest::pumpMessages (1);
            }

            ASSERT_EQ (switcher->getCurrentCppProcessor()->exponent, c.exponent);
        }

        // The node has already played blocks, the reference none. As their outputs must match
        // exactly below, the preparation may leave nothing of the earlier sound in filters or
        // delays.
        node->prepareToPlay (c.rate, c.block);

        const auto handedOver = switcher->getCurrentCppProcessor();
        ASSERT_NE (handedOver, nullptr) << "heard from the first block";
        EXPECT_EQ (handedOver->exponent, c.exponent);
        EXPECT_EQ (node->getLatencySamples(), expected) << "right after the preparation";
        EXPECT_EQ (node->getReportedLatencySamples(), expected);
        EXPECT_EQ (node->getBypassMixer().getDryDelay(), expected) << "the dry path waits as long";

        // The first blocks are the offline node's, sample for sample, and the latency stays.
        for (int b = 0; b < 4; ++b)
        {
            // The frequency rises from block to block: 440, 880, 1320 and 1760 Hz. The phase
            // ignores c.rate, which does not matter here because both nodes get the same samples.
            auto heard = sineBlock (b * c.block, 440.0 * (b + 1), 0.25, c.block);
            auto wanted = heard;
            // The guard sits inside the thread's work and encloses processBlock alone, since
            // starting a std::thread allocates.
            onAudioThread ([&] {
                QeltaTest::expectRealtimeSafe ([&] { node->processBlock (heard, midi); }, "a first block after the preparation");
            });
            reference->processBlock (wanted, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.block; ++i)
                    ASSERT_EQ (heard.getSample (ch, i), wanted.getSample (ch, i)) << "block " << b << ", channel " << ch << ", sample " << i;

            EXPECT_EQ (node->getReportedLatencySamples(), expected) << "after block " << b;
        }
    }
}

TEST (OversamplingNode, AHeldPreparationBuildsTheOversampledPathAndReportsItsLatency)
{
    // A row switched off when the host prepares holds its nodes' preparations until it is
    // first heard. An oversampled node still builds its path then (its own instance, from
    // the values of then) and reports that path's latency at once, so that the rack's
    // latency does not change when the row comes on; when it does, the node plays what a
    // node prepared back then plays, to the bit. Nothing plays the path built while held:
    // it holds no memory for blocks (stages sized for one sample, no work buffers), as a
    // rack holds many such nodes.
    struct Case { const char* typeId; int exponent, filterType; };

    // The linear module adds a latency of its own to that of the filters; the saturator at 8x runs
    // through three stages of either filter type.
    for (const auto c : { Case { LinearModule::typeIdText, 1, fir }, Case { SaturatorModule::typeIdText, 3, fir },
                          Case { SaturatorModule::typeIdText, 3, iir } })
    {
        SCOPED_TRACE (juce::String (c.typeId) + " at " + juce::String (1 << c.exponent) + "x, filter "
                      + juce::String (c.filterType));
        const auto exponent = c.exponent;
        auto reference = makeOfflineNode (c.typeId, exponent, c.filterType);
        const auto expected = reference->getLatencySamples();

        auto node = makeNode (c.typeId);
        auto& switcher = *node->getOversamplingSwitcher();
        switcher.setFilterType (c.filterType);
        setFactor (*node, exponent);
        node->holdPreparation (sampleRate, blockSize);

        // The handle is kept past the preparation. As the old processor stays alive, the new one
        // cannot get the same address, and the comparison of the two pointers below is sound.
        const auto held = switcher.getCurrentCppProcessor();
        ASSERT_NE (held, nullptr);
        EXPECT_EQ (held->exponent, exponent);
        EXPECT_EQ (node->getLatencySamples(), expected) << "while held";
        EXPECT_EQ (held->maximumBlockSize, 1) << "stages sized for the latency alone";
        EXPECT_FALSE (switcher.holdsWorkBuffers());

        node->prepareToPlay (sampleRate, blockSize);
        EXPECT_EQ (node->getLatencySamples(), expected) << "once prepared";

        const auto heardPath = switcher.getCurrentCppProcessor();
        ASSERT_NE (heardPath, nullptr);
        EXPECT_NE (heardPath, held) << "the preparation builds the path heard";
        EXPECT_EQ (heardPath->maximumBlockSize, blockSize);
        EXPECT_TRUE (switcher.holdsWorkBuffers());

        juce::MidiBuffer midi;

        for (int b = 0; b < 4; ++b)
        {
            auto heard = sineBlock (b * blockSize, 440.0 * (b + 1), 0.25);
            auto wanted = heard;
            node->processBlock (heard, midi);
            reference->processBlock (wanted, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_EQ (heard.getSample (ch, i), wanted.getSample (ch, i)) << "block " << b << ", channel " << ch << ", sample " << i;
        }
    }
}

TEST (OversamplingNode, TheSamplesDoNotDependOnTheBlockSizeThroughSilence)
{
    // A tone, silence, and the tone again, through hard saturation at 8x: the filters of
    // the oversampled path ring down into the silence the same way whatever the blocks
    // (nothing zeroes their states at a block's end), so every block size gives the same
    // samples.
    const auto renderInBlocks = [] (int filterType, int block) {
        // The node is prepared for blocks of 128, so the runs with 512 and 1000 also hand it
        // blocks longer than that.
        auto node = makeOfflineNode (SaturatorModule::typeIdText, 3, filterType);
        juce::MidiBuffer midi;
        std::vector<double> out;

        for (int position = 0; position < 12000; position += block)
        {
            juce::AudioBuffer<double> buffer (2, block);

            for (int i = 0; i < block; ++i)
            {
                const auto t = position + i;
                // Silence lasts from sample 3000 to 8999. The position in t is absolute, so the
                // input is the same whatever the block size, and the tone returns with the phase
                // it would have had.
                const auto x = t >= 3000 && t < 9000 ? 0.0 : 0.8 * std::sin (0.07 * t);

                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, x);
            }

            node->processBlock (buffer, midi);

            for (int i = 0; i < block; ++i)
                out.push_back (buffer.getSample (0, i));
        }

        // The last block may run past the end: blocks of 33 give 364 * 33 = 12012 samples. The
        // surplus is cut so that the vectors have equal lengths.
        out.resize (12000);
        return out;
    };

    for (const auto filterType : { iir, fir })
    {
        // The vectors are compared with exact equality, so a difference in the last bit of one
        // sample fails the test.
        const auto reference = renderInBlocks (filterType, 512);

        for (const auto block : { 1, 33, 1000 })
            EXPECT_EQ (renderInBlocks (filterType, block), reference) << "filter " << filterType << ", blocks of " << block;
    }
}

TEST (OversamplingNode, ParameterChangesReachTheHeardInstanceOnTheProcessingThread)
{
    auto node = makeNode (SaturatorModule::typeIdText);
    auto* own = dynamic_cast<SaturatorModule*> (node->getModule());
    node->getEnableOversamplingParameter()->setValueNotifyingHost (1.0f);
    setFactor (*node, 1);
    node->prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer midi;
    auto block = sineBlock (0, 1000.0, 0.5);
    node->processBlock (block, midi);

    auto* heard = heardModule<SaturatorModule> (*node);
    ASSERT_NE (heard, nullptr);

    setPlain (*node, "testSaturator/gain", 1.5f);
    // Setting the parameter just queues the change; the instance still has its default gain until
    // a block runs.
    EXPECT_EQ (heard->getValue (SaturatorModule::gain), 1.0f) << "not called from the changing thread";

    std::thread::id audioThread;
    std::thread audio ([&]
    {
        audioThread = std::this_thread::get_id();
        auto b = sineBlock (blockSize, 1000.0, 0.5);
        node->processBlock (b, midi);
    });
    // The join comes before audioThread is read, so the write on the other thread is complete and
    // visible here.
    audio.join();

    EXPECT_EQ (heard->getValue (SaturatorModule::gain), 1.5f);
    EXPECT_EQ (heard->lastSetParameterThread, audioThread);
    EXPECT_EQ (own->getValue (SaturatorModule::gain), 1.5f) << "the node's own instance keeps up";
    EXPECT_EQ (own->lastSetParameterThread, audioThread);

    // With the switch On the tail is the heard instance's.
    EXPECT_DOUBLE_EQ (node->getTailLengthSeconds(), 0.25 * 1.5);

    // The node's own switches never reach a module.
    const auto calls = heard->setParameterCount.load();
    node->getEnableOversamplingParameter()->setValueNotifyingHost (0.0f);
    setPlain (*node, "device/enabled", 1.0f);
    auto b = sineBlock (2 * blockSize, 1000.0, 0.5);
    // The block gives any queued change the chance to arrive, so an unchanged count means that
    // neither parameter was passed on.
    node->processBlock (b, midi);
    EXPECT_EQ (heard->setParameterCount.load(), calls);
}

TEST (OversamplingNode, TheTailFollowsTheSwitchFromBlockToBlock)
{
    // The heard instance is given a gain of its own, so that its tail differs from the
    // node's instance's: with the switch On the tail after a block is the heard one's,
    // with it Off the node's own, whichever the switch was on the blocks before.
    auto node = makeNode (SaturatorModule::typeIdText);
    node->getEnableOversamplingParameter()->setValueNotifyingHost (1.0f);
    setFactor (*node, 1);
    node->prepareToPlay (sampleRate, blockSize);

    auto* switcher = node->getOversamplingSwitcher();
    juce::MidiBuffer midi;
    int position = 0;

    // Made once and refilled in place by runBlock, which runs inside the guard below. Calling
    // sineBlock there would allocate.
    auto block = sineBlock (0, 1000.0, 0.5);

    const auto runBlock = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, 0.5 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (position + i) / sampleRate));

        position += blockSize;
        node->processBlock (block, midi);
    };

    const auto tailAfterSettling = [&] (bool switchedOn)
    {
        node->getEnableOversamplingParameter()->setValueNotifyingHost (switchedOn ? 1.0f : 0.0f);

        // Whatever the switch makes the updater build is in place before the block that counts.
        const auto settled = [&] {
            // A change passes through these states in turn: a rebuild is requested, the new
            // processor is pending, the fade runs, and the processor is the current one. Looking
            // at the fade alone would miss a build that has not started or not been picked up.
            return switcher->getCurrentProcessor() != nullptr && ! switcher->isSwitching()
                && ! switcher->hasPendingProcessor() && ! switcher->isRebuildRequested();
        };

        // At least one block first: it hands the module the changes still queued.
        for (int b = 0; b < 400 && (b == 0 || ! settled()); ++b)
        {
            runBlock();
            QeltaTest::pumpMessages (1);
        }

        EXPECT_TRUE (settled());

        // Set on the instance directly, past the node, whose own instance keeps a gain of 1. It is
        // repeated on each call and after settling, because a processor built meanwhile starts
        // with the node's values.
        if (auto* heard = heardModule<SaturatorModule> (*node))
            heard->setParameter (SaturatorModule::gain, 0.5f);

        // This is the block that counts: the tail read next has to follow from it.
        QeltaTest::expectRealtimeSafe ([&] { runBlock(); }, "a block of the oversampled node");
        return node->getTailLengthSeconds();
    };

    // The sequence has changes in both directions and repeats of each state. On gives 0.25 * 0.5 =
    // 0.125 seconds, Off gives 0.25.
    for (const auto switchedOn : { true, false, true, false, false, true, true })
        EXPECT_DOUBLE_EQ (tailAfterSettling (switchedOn), switchedOn ? 0.25 * 0.5 : 0.25 * 1.0) << "switch " << switchedOn;
}

TEST (OversamplingNode, FactorAndFilterChangesWhileAudioRunsFadeWithoutGlitchesOrAllocation)
{
    auto node = makeNode (SaturatorModule::typeIdText);
    // A low drive keeps the saturation mild: the peak of 0.5 reaches tanh as 0.25 and comes out as
    // about 0.245. The output stays close to a sine, and its largest step is a fair measure.
    setPlain (*node, "testSaturator/drive", 0.5f);
    node->prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer midi;
    juce::AudioBuffer<double> block (2, blockSize);
    int position = 0;
    double previousSample = 0.0, steadyStep = 0.0, largestStep = 0.0;

    const auto runBlock = [&] (bool measureSteady)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, 0.5 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (position + i) / sampleRate));

        position += blockSize;
        QeltaTest::expectRealtimeSafe ([&] { node->processBlock (block, midi); }, "a block of the oversampled node");

        for (int i = 0; i < blockSize; ++i)
        {
            // previousSample is carried from block to block, so a jump at a block boundary is
            // measured like one inside a block.
            const auto step = std::abs (block.getSample (0, i) - previousSample);
            previousSample = block.getSample (0, i);
            (measureSteady ? steadyStep : largestStep) = juce::jmax (measureSteady ? steadyStep : largestStep, step);
        }
    };

    // These blocks run before any change and set the largest step of the undisturbed sine, against
    // which the switches are judged.
    for (int b = 0; b < 20; ++b)
        runBlock (true);

    // Makes a change and runs blocks until isDone holds, measuring each step on the way. The
    // conditions passed in also ask for the end of the fade, so the whole fade is measured.
    const auto switchTo = [&] (auto change, auto isDone)
    {
        change();

        // The updater builds within a poll; the audio goes on meanwhile.
        for (int b = 0; b < 400 && ! isDone(); ++b)
        {
            runBlock (false);
            QeltaTest::pumpMessages (1);
        }

        ASSERT_TRUE (isDone());
    };

    const auto heardExponent = [&] { auto p = node->getOversamplingSwitcher()->getCurrentProcessor(); return p != nullptr ? p->exponent : -1; };
    const auto heardFilter = [&] { auto p = node->getOversamplingSwitcher()->getCurrentCppProcessor(); return p != nullptr ? p->getFilterType() : -1; };

    // The order covers a first factor, a change of filter at the same factor, a jump of three
    // stages to 16x, and the way back to 1x without filters.
    switchTo ([&] { setFactor (*node, 1); }, [&] { return heardExponent() == 1 && ! node->getOversamplingSwitcher()->isSwitching(); });
    switchTo ([&] { node->getOversamplingSwitcher()->setFilterType (fir); }, [&] { return heardFilter() == fir && ! node->getOversamplingSwitcher()->isSwitching(); });
    switchTo ([&] { setFactor (*node, 4); }, [&] { return heardExponent() == 4 && ! node->getOversamplingSwitcher()->isSwitching(); });
    switchTo ([&] { setFactor (*node, 0); }, [&] { return heardExponent() == 0 && ! node->getOversamplingSwitcher()->isSwitching(); });

    // A cut from one path to another that is some samples late would jump by several
    // steps of the sine; the fade keeps every step within what the sine itself makes.
    ASSERT_GT (steadyStep, 0.0);
    // At 1000 Hz and an amplitude of 0.5 the steepest step is about 0.5 * 2 * pi / 48 = 0.065, so
    // the limit is near 0.072.
    EXPECT_LT (largestStep, 1.1 * steadyStep);
}

TEST (OversamplingNode, OversamplingTamesTheAliasesOfHardSaturation)
{
    // A 15 kHz tone driven hard: its third harmonic (45 kHz) folds back to 3 kHz at 1x.
    const auto aliasLevel = [] (int exponent)
    {
        auto node = makeOfflineNode (SaturatorModule::typeIdText, exponent, iir);
        // Set after the preparation, so the heard instance gets it with the first block, well
        // within the stretch that is left out of the sum.
        setPlain (*node, "testSaturator/drive", 20.0f);

        juce::MidiBuffer midi;
        double re = 0.0, im = 0.0;

        for (int b = 0; b < 64; ++b)
        {
            auto block = sineBlock (b * blockSize, 15000.0, 0.5);
            node->processBlock (block, midi);

            // The first 16 blocks are skipped while the filters settle. The other 48 hold 6144
            // samples, which is 384 whole cycles of 3 kHz and 1920 of 15 kHz, so the tone itself
            // cancels out of the sum.
            if (b >= 16)
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto phase = juce::MathConstants<double>::twoPi * 3000.0 * (b * blockSize + i) / sampleRate;
                    re += block.getSample (0, i) * std::cos (phase);
                    im += block.getSample (0, i) * std::sin (phase);
                }
        }

        // Cosine and sine parts are combined so that the phase does not matter, as the oversampled
        // path delays the signal and the plain one does not.
        return std::hypot (re, im);
    };

    // At 8x the module runs at 384 kHz, where 45 kHz lies below half the rate and does not fold;
    // the down-sampling filter then removes it. The alias has to be at least 40 dB lower than at
    // 1x.
    EXPECT_LT (aliasLevel (3), 0.01 * aliasLevel (0));
}

TEST (OversamplingNode, TheNodesStateKeepsTheFilterAndTheSwitchButNotTheFactor)
{
    auto node = makeNode (SaturatorModule::typeIdText);
    auto state = node->writeStateTree();
    EXPECT_EQ (state.getChildWithName ("NubboProperties").getProperty ("oversamplingFilterType").toString(), "iir");

    node->getOversamplingSwitcher()->setFilterType (fir);
    node->getEnableOversamplingParameter()->setValueNotifyingHost (1.0f);
    setFactor (*node, 3);

    state = node->writeStateTree();
    EXPECT_EQ (state.getChildWithName ("NubboProperties").getProperty ("oversamplingFilterType").toString(), "fir");
    const auto params = state.getChildWithName ("PARAMS");
    EXPECT_TRUE (params.getChildWithProperty ("paramId", "enable_oversampling").isValid());
    EXPECT_FALSE (params.getChildWithProperty ("paramId", "oversampling").isValid()) << "the rack sets the factor";

    // The same state goes through the binary form that a host stores, into a second node that
    // still has its defaults.
    juce::MemoryBlock bytes;
    node->getStateInformation (bytes);

    auto restored = makeNode (SaturatorModule::typeIdText);
    restored->setStateInformation (bytes.getData(), (int) bytes.getSize());
    EXPECT_EQ (restored->getOversamplingSwitcher()->getFilterType(), fir);
    EXPECT_EQ (restored->getEnableOversamplingParameter()->getValue(), 1.0f);
    EXPECT_EQ (restored->getOversamplingParameter()->getValue(), 0.0f);

    // A node without oversampling writes no filter.
    const auto plain = makeNode (PlainModule::typeIdText);
    // A missing child gives an invalid ValueTree, which has no properties either, so this holds
    // whether the child is absent or empty.
    EXPECT_EQ (plain->writeStateTree().getChildWithName ("NubboProperties").getNumProperties(), 0);
}

TEST (OversamplingNode, StoredFilterTypesAreReadLenientlyAndOddOnesIgnored)
{
    // The flag legacy chooses where the value is stored, and an expected -1 means that the node
    // must ignore it and keep its filter.
    struct Case { juce::var value; bool legacy; int expected; };

    // Text is matched whatever its case and the white space around it; numbers count when they are
    // exactly 0 or 1. The value true would convert to 1, so it is refused for its type.
    const Case cases[] {
        { "fir", false, fir }, { "FIR", false, fir }, { "  Fir \n", false, fir }, { "filterHalfBandFIREquiripple", false, fir }, { 0, false, fir },
        { "iir", false, iir }, { "FilterHalfBandPolyphaseIIR", false, iir }, { 1, false, iir }, { 1.0, false, iir },
        { "fir", true, fir }, { 1, true, iir },
        { 2, false, -1 }, { "linear", false, -1 }, { 0.5, false, -1 }, { "", false, -1 }, { true, false, -1 }, { -1, true, -1 },
    };

    for (const auto& c : cases)
    {
        // Both filters serve as the start. With one alone, an ignored value could not be told from
        // a value read as that filter.
        for (const auto start : { fir, iir })
        {
            auto node = makeNode (SaturatorModule::typeIdText);
            node->getOversamplingSwitcher()->setFilterType (start);

            juce::ValueTree state ("NubboParamTree");
            juce::ValueTree properties ("NubboProperties");
            // ValueTree handles share their data, so a property set on this handle after it was
            // appended still ends up in state.
            state.appendChild (properties, nullptr);

            if (c.legacy)
            {
                // The properties child is there as well but names no filter, so the value has to
                // come from this child.
                juce::ValueTree legacy ("oversampling");
                legacy.setProperty ("currentFilterType", c.value, nullptr);
                state.appendChild (legacy, nullptr);
            }
            else
            {
                properties.setProperty ("oversamplingFilterType", c.value, nullptr);
            }

            node->readStateTree (state);
            EXPECT_EQ (node->getOversamplingSwitcher()->getFilterType(), c.expected >= 0 ? c.expected : start)
                << c.value.toString() << (c.legacy ? " (older form)" : "");
        }
    }
}

TEST (OversamplingNode, GainReductionComesFromTheOversampledInstanceAndTheCeilingFromTheNodesOwn)
{
    auto node = makeNode (MeterModule::typeIdText);
    auto* own = dynamic_cast<MeterModule*> (node->getModule());
    setPlain (*node, "testOsMeter/reduction", -6.0f);
    setPlain (*node, "testOsMeter/ceiling", 0.25f);
    setFactor (*node, 2);
    node->prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer midi;
    // Declared outside the loop, so that the last block is still there for the check of the
    // ceiling.
    juce::AudioBuffer<double> block;

    // The reduction channel comes out of the down-sampler: once its filters have settled
    // the block's deepest value is the module's -6 dB.
    for (int b = 0; b < 8; ++b)
    {
        block = sineBlock (b * blockSize, 1000.0, 0.9);
        node->processBlock (block, midi);
    }

    auto* heard = heardModule<MeterModule> (*node);
    ASSERT_NE (heard, nullptr);
    EXPECT_EQ (heard->ceilingCount.load(), 0);
    // One call for each of the 8 blocks, and none on the heard instance. A ceiling applied before
    // the down-sampler could be exceeded again by its filters.
    EXPECT_EQ (own->ceilingCount.load(), 8) << "the ceiling runs at the host's rate, on the node's instance";
    EXPECT_LE (block.getMagnitude (0, 0, blockSize), 0.25 + 1.0e-12);

    // The parameter grows with the reduction: -6 dB is a gain of about 0.501, which gives 1 -
    // 0.501 = 0.499.
    EXPECT_NEAR (node->getGainReductionParameter()->getValue(), 1.0 - std::pow (10.0, -6.0 / 20.0), 0.01);
}

TEST (OversamplingNode, AProcessorThatOutlivesItsNodeOutputsSilence)
{
    auto node = makeOfflineNode (SaturatorModule::typeIdText, 1, iir);
    // This handle keeps the processor alive when the node and its switcher are destroyed.
    auto kept = node->getOversamplingSwitcher()->getCurrentProcessor();
    ASSERT_NE (kept, nullptr);

    node.reset();

    juce::AudioBuffer<double> in (2, blockSize), out (2, blockSize);
    in.clear();
    in.setSample (0, 3, 1.0);
    out.clear();
    // The output starts with a stray value and the input with an impulse. Silence afterwards shows
    // both that the output was overwritten and that nothing passed through.
    out.setSample (1, 7, 5.0);

    const juce::dsp::AudioBlock<const double> input (in);
    juce::dsp::AudioBlock<double> output (out);
    juce::MidiBuffer midi;

    kept->processBlock (input, output, midi);
    // No check belongs to these two calls: they have to return even though the node they would
    // otherwise turn to is gone.
    kept->parameterChanged (0, 3.0f);
    kept->refreshParametersAndLatency (true);

    EXPECT_EQ (out.getMagnitude (0, blockSize), 0.0);
    // Drops the last handle held here while the node no longer exists, so the processor's
    // destructor has to do without it too.
    kept = nullptr;
}

} // namespace
