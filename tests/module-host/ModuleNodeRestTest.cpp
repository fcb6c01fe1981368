// A module node switched off and settled tells the graph it rests (its blocks may be
// skipped), but only while nobody watches what it publishes, and every change that
// could matter to its block wakes it at once: a parameter (from the message thread, or a
// macro on the audio thread), the switch, a restored state, a preparation, a listener on
// its output or gain-reduction meter, a display attached to one of its bands.

#include "module-host/CppFxModuleProcessor.h"

#include "module-host/TestModules.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <functional>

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
