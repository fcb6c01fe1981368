// A module node switched off and settled tells the graph it rests (its blocks may be
// skipped), but only while nobody watches what it publishes, and every change that
// could matter to its block wakes it at once: a parameter (from the message thread, or a
// macro on the audio thread), the switch, a restored state, a preparation, a listener on
// its output or gain-reduction meter, a display attached to one of its bands. A node
// switched on whose module hands its blocks on unchanged rests the same way, and plays
// to the same bits as a node that never rested once something wakes it.

#include "module-host/CppFxModuleProcessor.h"
#include "graph/ProcessorGraph.h"

#include "module-host/TestModules.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
using Quorvex::FxRack::CppFxModuleProcessor;
using Quorvex::FxRack::FxModuleProcessor;
using namespace QeltaTest::Modules;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;

struct CountingMeter final : KT::Meters::Processor::Listener
{
    void newAudioBlock (const juce::AudioBuffer<double>&) override { ++blocks; }
    int blocks = 0;
};

struct CountingSink final : Quorvex::FxRack::GainReductionSink
{
    void gainReductionArrived (float) noexcept override { ++values; }
    int values = 0;
};

struct RestFixture
{
    RestFixture()
    {
        node = std::make_unique<CppFxModuleProcessor> (MeterModule::typeIdText, nullptr, nullptr,
                                                       FxModuleProcessor::ModuleHostCallbacks {}, TestModuleFactory::get());
        setPlain ("device/enabled", 0.0f);
        node->prepareToPlay (sampleRate, blockSize);
    }

    void setPlain (const juce::String& id, float plain)
    {
        auto* p = node->getParameterById (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    void render (int blocks)
    {
        juce::AudioBuffer<double> block (3, blockSize);
        juce::MidiBuffer midi;

        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 3; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (ch, i, 0.25 * std::sin (0.01 * (rendered * blockSize + i) + ch));

            node->processBlock (block, midi);
            ++rendered;
        }
    }

    MeterModule& module() { return *dynamic_cast<MeterModule*> (node->getModule()); }

    std::unique_ptr<CppFxModuleProcessor> node;
    int rendered = 0;
};
}

TEST (ModuleNodeRest, ASettledSwitchedOffNodeRestsAndEveryChangeWakesItForTheNextBlock)
{
    CountingMeter meter;
    CountingSink sink;

    struct Case
    {
        const char* name;
        std::function<void (RestFixture&)> change;
        bool restsAgain;    // three blocks later
        bool switchesOn = false;
    };

    const Case cases[] {
        { "a parameter from the message thread", [] (RestFixture& f) { f.setPlain ("testMeter/reduction", -12.0f); }, true },
        { "a parameter from a macro on the audio thread",
          [] (RestFixture& f) {
              auto* p = f.node->getParameterById ("testMeter/ceiling");
              QeltaTest::expectRealtimeSafe ([&] {
                  p->setValue (0.5f);
                  f.node->parameterValueChanged (p->getParameterIndex(), 0.5f);
              });
          },
          true },
        { "the switch", [] (RestFixture& f) { f.setPlain ("device/enabled", 1.0f); }, false, true },
        { "a restored state", [] (RestFixture& f) { f.node->setStateTree (f.node->getStateTree()); }, true },
        { "a preparation", [] (RestFixture& f) { f.node->prepareToPlay (sampleRate, blockSize); }, true },
        { "a listener on the output meter", [&meter] (RestFixture& f) { f.node->getOutputMeter().addListener (&meter); }, false },
        { "a listener on the gain-reduction meter",
          [&meter] (RestFixture& f) { f.node->getGainReductionMeterProcessor()->addListener (&meter); }, false },
        { "a display on a band",
          [&sink] (RestFixture& f) {
              auto& bands = f.node->getOutputReadout().getBands();
              ASSERT_GT (bands.getNumBands(), 0);
              ASSERT_TRUE (bands.attachDisplay (bands.getBandKey (0), &sink));
          },
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RestFixture f;

        // The first block settles it; from the second on it rests.
        f.render (1);
        ASSERT_TRUE (f.node->isFullyBypassed());
        f.render (1);
        ASSERT_TRUE (f.node->isAtRest());

        c.change (f);
        EXPECT_FALSE (f.node->isAtRest());

        const auto processed = f.module().processCount.load();
        f.render (3);
        EXPECT_EQ (f.node->isAtRest(), c.restsAgain);

        // Switched on, the module rendered at once (its warm-up); a node that stays off
        // never calls it.
        EXPECT_EQ (f.module().processCount > processed, c.switchesOn);

        f.node->getOutputMeter().removeListener (&meter);

        if (auto* hub = f.node->getGainReductionMeterProcessor())
            hub->removeListener (&meter);

        auto& bands = f.node->getOutputReadout().getBands();

        for (int b = 0; b < bands.getNumBands(); ++b)
            bands.attachDisplay (bands.getBandKey (b), nullptr);
    }

    // What listened was fed while the node stayed awake for it.
    EXPECT_GE (meter.blocks, 6);
    EXPECT_GE (sink.values, 3);
}

TEST (ModuleNodeRest, ANodeWithAListenerAlreadyAttachedNeverRestsAndOneSwitchedOnNeverDoes)
{
    RestFixture f;
    CountingMeter meter;
    f.node->getOutputMeter().addListener (&meter);
    f.render (6);
    EXPECT_TRUE (f.node->isFullyBypassed());
    EXPECT_FALSE (f.node->isAtRest());
    EXPECT_EQ (meter.blocks, 6);

    // The listener gone, the next block decides to rest.
    f.node->getOutputMeter().removeListener (&meter);
    f.render (1);
    EXPECT_TRUE (f.node->isAtRest());

    // Switched on, the node plays and the fade to dry runs: no rest until it settles off.
    f.setPlain ("device/enabled", 1.0f);
    f.render (20);
    EXPECT_FALSE (f.node->isAtRest());
    f.setPlain ("device/enabled", 0.0f);
    f.render (1);
    EXPECT_FALSE (f.node->isAtRest());
    f.render (200);
    EXPECT_TRUE (f.node->isAtRest());
}

//==============================================================================
// A node switched on whose module hands its blocks on unchanged (the gain at 0 dB) rests
// too, while nothing else it does in a block is seen or pending; a graph then skips it
// as it skips a node switched off. Anything that may change that wakes it.
namespace
{
struct PlayingFixture
{
    explicit PlayingFixture (bool mono = false)
    {
        FxModuleProcessor::ModuleHostCallbacks callbacks;
        callbacks.isMono = [mono] { return mono; };
        node = std::make_unique<CppFxModuleProcessor> ("qx_cppfx_gain", nullptr, nullptr, std::move (callbacks),
                                                       Quorvex::FxRack::CppModuleFactory::registry());
        node->prepareToPlay (sampleRate, blockSize);
        out.reserve (400 * blockSize);
    }

    void setPlain (const juce::String& id, float plain)
    {
        auto* p = node->getParameterById (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    /** Renders blocks as a graph would: a node at rest is not called, and its block passes
        as it came. The left channel goes to `out`; nothing is allocated. */
    void render (int blocks, bool skipping = true)
    {
        for (int b = 0; b < blocks; ++b, ++rendered)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (ch, i, 0.25 * std::sin (0.01 * (rendered * blockSize + i) + ch));

            if (skipping && node->isAtRest())
                ++skipped;
            else
                node->processBlock (block, midi);

            out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
        }
    }

    std::unique_ptr<CppFxModuleProcessor> node;
    juce::AudioBuffer<double> block { 2, blockSize };
    juce::MidiBuffer midi;
    std::vector<double> out = std::vector<double> (0);
    int rendered = 0, skipped = 0;
};
}

TEST (ModuleNodeRest, ASwitchedOnNodeThatPassesItsBlocksRestsOnlyWhileNothingElseItDoesIsSeen)
{
    CountingMeter meter;

    struct Case
    {
        const char* name;
        bool mono;
        std::function<void (PlayingFixture&)> setUp;
        bool rests;
    };

    const Case cases[] {
        { "at 0 dB", false, [] (PlayingFixture&) {}, true },
        { "at -6 dB", false, [] (PlayingFixture& f) { f.setPlain ("gain/gain", -6.0f); }, false },
        { "in a mono row (the node silences channel 1)", true, [] (PlayingFixture&) {}, false },
        { "with a listener on its output meter", false, [&meter] (PlayingFixture& f) { f.node->getOutputMeter().addListener (&meter); }, false },
        { "in a reference render", false, [] (PlayingFixture&) { Quorvex::ProcessorGraph::setSkippingUnchangedBlocks (false); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PlayingFixture f (c.mono);
        c.setUp (f);

        // Long enough for any ramp to settle.
        f.render (40, false);
        EXPECT_EQ (f.node->isAtRest(), c.rests);

        Quorvex::ProcessorGraph::setSkippingUnchangedBlocks (true);
        f.node->getOutputMeter().removeListener (&meter);
    }
}

TEST (ModuleNodeRest, APlayingNodeAtRestWakesOnEveryChangeAndPlaysAsIfItNeverRested)
{
    CountingMeter meter;

    struct Case
    {
        const char* name;
        std::function<void (PlayingFixture&)> change;
        bool restsAgain; // once settled
    };

    const Case cases[] {
        { "its gain from the message thread", [] (PlayingFixture& f) { f.setPlain ("gain/gain", -6.0f); }, false },
        { "its gain from a macro on the audio thread",
          [] (PlayingFixture& f) {
              auto* p = f.node->getParameterById ("gain/gain");
              const auto value = p->convertTo0to1 (3.0f);
              QeltaTest::expectRealtimeSafe ([&] {
                  p->setValue (value);
                  f.node->parameterValueChanged (p->getParameterIndex(), value);
              });
          },
          false },
        { "its gain moved and back", [] (PlayingFixture& f) { f.setPlain ("gain/gain", -6.0f); f.setPlain ("gain/gain", 0.0f); }, true },
        { "switched off", [] (PlayingFixture& f) { f.setPlain ("device/enabled", 0.0f); }, true },
        { "a restored state", [] (PlayingFixture& f) { f.node->setStateTree (f.node->getStateTree()); }, true },
        { "a preparation", [] (PlayingFixture& f) { f.node->prepareToPlay (sampleRate, blockSize); }, true },
        { "offline rendering", [] (PlayingFixture& f) { f.node->setNonRealtime (true); }, true },
        { "a listener on the output meter", [&meter] (PlayingFixture& f) { f.node->getOutputMeter().addListener (&meter); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // One node skipped while it rests, one called every block (it never rests).
        PlayingFixture f, reference;
        f.render (2);
        ASSERT_TRUE (f.node->isAtRest());

        const auto skippedAtRest = f.skipped;
        f.render (10);
        EXPECT_EQ (f.skipped - skippedAtRest, 10);
        reference.render (12, false);

        c.change (f);
        c.change (reference);
        EXPECT_FALSE (f.node->isAtRest());

        // The woken node renders as safely as one that never slept, and to the same bits:
        // a switch-off fades as it would have from a node that rendered every block.
        const auto skippedBefore = f.skipped;
        QeltaTest::expectRealtimeSafe ([&] { f.render (1); });
        EXPECT_EQ (f.skipped, skippedBefore);

        f.render (200);
        reference.render (201, false);
        EXPECT_TRUE (f.out == reference.out);
        EXPECT_EQ (f.node->isAtRest(), c.restsAgain);

        f.node->getOutputMeter().removeListener (&meter);
        reference.node->getOutputMeter().removeListener (&meter);
    }

    EXPECT_GT (meter.blocks, 200);
}
