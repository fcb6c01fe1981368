/*
 * Follows gain reduction from a module to what a display can read: plot sources in the canvas
 * registry, a meter hub per band, and the parameters that stand for a read-out. The fixture tests
 * drive the band processor and the source holders directly, with a node that sits in no row. The
 * later tests insert modules into a real rack and look the sources up under keys made from the
 * module's uuid. Registry lookups by key are made with the registry's mutex held, and values are
 * pushed inside real-time checks because they come from the audio side.
 */
#include "macros/GainReductionPlotSource.h"
#include "macros/GainReductionMirrorParameter.h"
#include "macros/GainReductionParameterManager.h"
#include "macros/ParameterManager.h"
#include "module-host/CppFxModuleProcessor.h"
#include "rack/Processor.h"
#include "canvas/core/CanvasState.h"

#include "support/MessageLoop.h"
#include "support/RealtimeGuard.h"
#include "support/TestWrapper.h"

#include <gtest/gtest.h>
#include <cmath>
#include <vector>

using namespace Quorvex::FxRack;
using Quorvex::TheOrlith::CanvasState;
using QeltaTest::TestWrapper;

namespace
{
    /** Keeps the first sample of the last block a source or a meter hub handed on. */
    struct LastSample final : Quorvex::TheOrlith::TheVelmoraPlotSource::Listener,
                              KT::Meters::Processor::Listener
    {
        // Atomic because blocks are handed on from the audio side while the test reads the result.
        std::atomic<double> value { 0.0 };

        void newBlock (Quorvex::TheOrlith::TheVelmoraPlotSource&, const juce::AudioBuffer<double>& b) override { newAudioBlock (b); }
        void newAudioBlock (const juce::AudioBuffer<double>& b) override { value = b.getSample (0, 0); }
    };

    // The indent of four no-break spaces that stands before a band source's name. Tests either
    // expect it or cut it off before they compare.
    const juce::String nbsp4 = juce::String::repeatedString (juce::String::charToString (0x00a0), 4);

    struct PlotFixture : public ::testing::Test
    {
        // The members build on one another in this order: rack and canvas refer into the wrapper,
        // and the node is given the rack. Destruction runs backwards, so the node goes before the
        // rack it points to.
        TestWrapper wrapper { TestWrapper::stereoBuses() };
        Processor& rack = *wrapper.getRack();
        CanvasState& canvas = dynamic_cast<CanvasState&> (rack.getParameterManager().getCanvasState());
        // Built with no row, which is why its band sources carry INT_MAX as their row key.
        CppFxModuleProcessor node { "qx_cppfx_gain", &rack, nullptr, {} };

        // What the rack itself publishes (its input, output and sidechain sources).
        const int rackSources = canvas.getNumRegisteredObjects();

        // The lock covers the lookup only. The caller must know that the source stays registered
        // for as long as it uses the pointer.
        GainReductionPlotSource* sourceAt (const juce::String& key)
        {
            const std::lock_guard<std::mutex> lock (canvas.getRegistryMutex());
            return canvas.getObject<GainReductionPlotSource> (key);
        }

        static juce::Array<MultibandGrMeterProcessor::Band> fourBands()
        {
            juce::Array<MultibandGrMeterProcessor::Band> bands;

            // The letter follows from the key: b = 2 gives band key 2 with the output
            // "gainReduction_bandC".
            for (int b = 0; b < 4; ++b)
                bands.add ({ b, "gainReduction_band" + juce::String::charToString ((juce::juce_wchar) ('A' + b)) });

            return bands;
        }
    };
}

TEST (GainReductionPlotSources, BandLabelsComeFromTheOutputIds)
{
    // The prefix "gainReduction_" is dropped, and "band" followed by something becomes "Band "
    // plus the rest. With nothing after "band" the word stays as it is. An id without the exact
    // prefix, including one that differs only in case, is shown whole.
    const struct { const char* id; const char* label; } cases[] {
        { "gainReduction_bandA",  "Band A" },
        { "gainReduction_band12", "Band 12" },
        { "gainReduction_band",   "band" },
        { "gainReduction_right",  "right" },
        { "gainReduction",        "gainReduction" },
        { "GainReduction_bandA",  "GainReduction_bandA" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (MultibandGrMeterProcessor::makeBandLabel (c.id), c.label) << c.id;
}

TEST_F (PlotFixture, BandSourcesAreKeyedByTheModuleUuidAndFollowIt)
{
    MultibandGrMeterProcessor bands (node, &canvas, fourBands());
    const auto uuid = node.getUuid().toString();

    for (int b = 0; b < 4; ++b)
    {
        auto* source = sourceAt (uuid + "_multibandgr_" + juce::String (b));
        ASSERT_NE (source, nullptr) << b;
        EXPECT_EQ (source->getName(), nbsp4 + "Band " + juce::String::charToString ((juce::juce_wchar) ('A' + b)));
        // The source's own bandKey is one higher than the number at the end of its registry key:
        // the source under "_multibandgr_0" has bandKey 1.
        EXPECT_EQ (source->bandKey, b + 1);
        EXPECT_EQ (source->module, &node);
        EXPECT_EQ (source->rowKey, INT_MAX);   // not in a row
    }

    const juce::Uuid next;
    // Moves the sources to a new uuid. The old keys have to disappear, and the count stays at four
    // above the rack's own, so nothing is left behind or registered twice.
    bands.updateBandSources (next);
    EXPECT_EQ (sourceAt (uuid + "_multibandgr_0"), nullptr);
    EXPECT_NE (sourceAt (next.toString() + "_multibandgr_3"), nullptr);
    EXPECT_EQ (canvas.getNumRegisteredObjects(), rackSources + 4);

    // A null uuid removes the band sources and registers none in their place.
    bands.updateBandSources (juce::Uuid::null());
    EXPECT_EQ (canvas.getNumRegisteredObjects(), rackSources);
}

TEST_F (PlotFixture, BandGainsReachMeterAndSourceWithoutBlocking)
{
    auto bandList = fourBands();
    // Key 64 lies just past the range for which values are kept, so this band shows that feeding
    // the meter and storing the value are separate steps.
    bandList.add (MultibandGrMeterProcessor::Band { 64, "gainReduction_band64" });
    MultibandGrMeterProcessor bands (node, &canvas, bandList);
    auto* source = bands.getBandHolder (1)->getPlotSource();
    ASSERT_NE (source, nullptr);
    LastSample sourceSeen, meterSeen;
    // Listeners are attached before the guarded block, so only the pushes themselves are held to
    // the real-time rules.
    source->addListener (&sourceSeen);
    bands.getBandMeter (64)->addListener (&meterSeen);

    QeltaTest::expectRealtimeSafe ([&]
    {
        bands.setBandGain (1, 1.7);
        bands.setBandGain (64, 0.25);
        bands.setBandGain (99, 0.5);     // not a band: ignored
    });

    EXPECT_DOUBLE_EQ (sourceSeen.value.load(), 1.0);        // clamped
    EXPECT_FLOAT_EQ (bands.getBandValue (1), 1.0f);
    EXPECT_DOUBLE_EQ (meterSeen.value.load(), 0.25);
    source->removeListener (&sourceSeen);
    bands.getBandMeter (64)->removeListener (&meterSeen);
    // A gain of 1, meaning no reduction, is what a key without a stored value answers, even though
    // the meter has just received 0.25.
    EXPECT_FLOAT_EQ (bands.getBandValue (64), 1.0f);         // fed, but not kept: 0..63 only

    // A source deleted by the registry leaves its holder without one; pushes then go nowhere.
    auto* holder = bands.getBandHolder (2);
    Quorvex::TheOrlith::DspSourceRegistrar::unregisterSource (canvas, holder->getKey());
    EXPECT_EQ (holder->getSource(), nullptr);
    bands.setBandGain (2, 0.5);
    // The value is kept by the band processor and not by the source, so it still updates after the
    // source is gone.
    EXPECT_FLOAT_EQ (bands.getBandValue (2), 0.5f);
}

TEST_F (PlotFixture, ANodesReadOutReachesEachBandsMeterAndSource)
{
    // The way a block's band reductions travel: the node's read-out hands them to the
    // sinks the processor attached, which feed the band's hub and source.
    CppFxModuleProcessor multiband { "qx_cppfx_multiband4", &rack, nullptr, {} };
    // Declared after the node, so it is destroyed first, while the node it was created for still
    // exists.
    auto bands = MultibandGrMeterProcessor::createFor (multiband, &canvas);
    ASSERT_NE (bands, nullptr);

    auto& readout = multiband.getOutputReadout();
    std::vector<std::pair<int, int>> outputsAndKeys;

    // A negative key marks an output that is not a band. Output index and band key are separate
    // numbers, so both are kept.
    for (int i = 0; i < readout.getNumOutputs(); ++i)
        if (const auto key = readout.getBandKey (i); key >= 0)
            outputsAndKeys.emplace_back (i, key);

    // Two bands are needed: the second is published and the first has to stay untouched.
    ASSERT_GE (outputsAndKeys.size(), 2u);
    const auto output = outputsAndKeys[1].first;
    const auto key = outputsAndKeys[1].second;
    const auto otherKey = outputsAndKeys[0].second;
    auto* source = bands->getBandHolder (key)->getPlotSource();
    ASSERT_NE (source, nullptr);
    LastSample sourceSeen, meterSeen;
    source->addListener (&sourceSeen);
    bands->getBandMeter (key)->addListener (&meterSeen);

    // The read-out takes decibels while the meter, the source and the stored value hold a linear
    // gain: -6 dB becomes 10^(-6 / 20), about 0.501.
    QeltaTest::expectRealtimeSafe ([&] { readout.publish (output, -6.0); });

    const auto gain = std::pow (10.0, -6.0 / 20.0);
    EXPECT_NEAR (meterSeen.value.load(), gain, 1.0e-6);
    EXPECT_NEAR (sourceSeen.value.load(), gain, 1.0e-6);
    EXPECT_NEAR (bands->getBandValue (key), gain, 1.0e-6);
    EXPECT_FLOAT_EQ (bands->getBandValue (otherKey), 1.0f); // only the band published
    source->removeListener (&sourceSeen);
    bands->getBandMeter (key)->removeListener (&meterSeen);
}

TEST_F (PlotFixture, ABandsRepeatedGainWaitsForAListenerAndThenReachesIt)
{
    // A band gain that repeats while nobody listens to the band's hub or source is held
    // back. A listener that comes to either still gets the value with the next block,
    // and every block from then on, repeated or not; a new value always goes through.
    struct Counting final : Quorvex::TheOrlith::TheVelmoraPlotSource::Listener,
                            KT::Meters::Processor::Listener
    {
        std::atomic<int> blocks { 0 };
        std::atomic<double> value { 0.0 };

        void newBlock (Quorvex::TheOrlith::TheVelmoraPlotSource&, const juce::AudioBuffer<double>& b) override { newAudioBlock (b); }
        void newAudioBlock (const juce::AudioBuffer<double>& b) override
        {
            value = b.getSample (0, 0);
            ++blocks;
        }
    };

    // The two ways of listening are tried separately, each with a new module and band processor,
    // so neither pass inherits a value already sent in the other.
    for (const bool toSource : { false, true })
    {
        SCOPED_TRACE (toSource ? "source" : "hub");
        CppFxModuleProcessor multiband { "qx_cppfx_multiband4", &rack, nullptr, {} };
        auto bands = MultibandGrMeterProcessor::createFor (multiband, &canvas);
        ASSERT_NE (bands, nullptr);

        auto& readout = multiband.getOutputReadout();
        int output = -1;

        for (int i = 0; i < readout.getNumOutputs() && output < 0; ++i)
            if (readout.getBandKey (i) >= 0)
                output = i;

        ASSERT_GE (output, 0);
        const auto key = readout.getBandKey (output);
        auto* source = bands->getBandHolder (key)->getPlotSource();
        auto* meter = bands->getBandMeter (key);
        ASSERT_NE (source, nullptr);
        ASSERT_NE (meter, nullptr);

        // Nobody listens yet. The second -6 dB repeats the first and may be held back, but -3 dB
        // is new and has to reach the stored value, about 0.708.
        QeltaTest::expectRealtimeSafe ([&]
        {
            readout.publish (output, -6.0);
            readout.publish (output, -6.0);
            readout.publish (output, -3.0);
        });
        const auto gain = std::pow (10.0, -3.0 / 20.0);
        EXPECT_NEAR (bands->getBandValue (key), gain, 1.0e-6);

        Counting seen;

        if (toSource)
            source->addListener (&seen);
        else
            meter->addListener (&seen);

        // Both blocks repeat the -3 dB from before the listener came. The first has to get through
        // because someone is now listening, the second because they still are, hence two blocks.
        QeltaTest::expectRealtimeSafe ([&]
        {
            readout.publish (output, -3.0);
            readout.publish (output, -3.0);
        });
        EXPECT_EQ (seen.blocks.load(), 2);
        EXPECT_NEAR (seen.value.load(), gain, 1.0e-6);

        if (toSource)
            source->removeListener (&seen);
        else
            meter->removeListener (&seen);
    }
}

TEST_F (PlotFixture, AKeyThatIsTakenGivesNoSourceAndAnEmptyKeyOnlyRemoves)
{
    // Two holders compete for one key. The first keeps the source; the second remembers the key it
    // asked for but has no source.
    GainReductionSourceHolder first (&canvas, &node), second (&canvas, &node);
    first.registerSource ("k");
    second.registerSource ("k");

    EXPECT_NE (first.getSource(), nullptr);
    EXPECT_EQ (second.getSource(), nullptr);
    EXPECT_EQ (second.getKey(), "k");

    // An empty key gives up the source. The count falls back to the rack's own, so the second
    // holder does not take over the freed key by itself.
    first.registerSource ({});
    EXPECT_EQ (first.getSource(), nullptr);
    EXPECT_EQ (canvas.getNumRegisteredObjects(), rackSources);

    GainReductionSourceHolder orphan (nullptr, nullptr);   // no canvas: nothing registers
    orphan.registerSource ("x");
    EXPECT_EQ (orphan.getKey(), "");
}

//==============================================================================
TEST (GainReductionReadouts, TheRestoreBuildsTheAggregateAndItsSourceOnce)
{
    TestWrapper wrapper { TestWrapper::stereoBuses() };
    auto& rack = *wrapper.getRack();
    auto* row = rack.getRow (0);
    row->setRowName ("Vox");
    // Inserted through the row, unlike the free-standing node of the fixture, so this module has a
    // real row and slot to be named after.
    row->insertFxNode ("qx_cppfx_compressor", 0);
    auto* module = dynamic_cast<CppFxModuleProcessor*> (row->getNodeProcessor (0));
    ASSERT_NE (module, nullptr);
    ASSERT_NE (module->getGainReductionParameter(), nullptr);

    auto& grManager = rack.getGainReductionParameterManager();
    auto& canvas = dynamic_cast<CanvasState&> (rack.getParameterManager().getCanvasState());
    const auto moduleKey = module->getUuid().toString() + "_GR";
    QeltaTest::pumpMessages (20); // the naming pass runs on the message thread

    {
        // The inner scope releases the registry before the restore below, which adds the
        // aggregate's source to that same registry.
        const std::lock_guard<std::mutex> lock (canvas.getRegistryMutex());
        auto* source = canvas.getObject<GainReductionPlotSource> (moduleKey);
        ASSERT_NE (source, nullptr);
        // The name counts slots from one while slotKey counts from zero, so slot index 0 is shown
        // as "Slot 1".
        EXPECT_EQ (source->getName(), module->getName() + " (Vox, Slot 1)");
        EXPECT_EQ (source->rowKey, 0);
        EXPECT_EQ (source->slotKey, 0);
    }

    const auto state = rack.getStateInformation();
    // The restore is what builds the aggregate here; the test does not ask the manager for it.
    rack.setStateInformation (state);

    auto* aggregate = grManager.aggregateParameter;
    ASSERT_NE (aggregate, nullptr);
    // The manager keeps the aggregate itself and it is absent from the plugin's parameter list,
    // which therefore still holds a single entry at the end.
    EXPECT_TRUE (grManager.ownsAggregateParameter);                   // this host sees no read-out
    EXPECT_FALSE (wrapper.getParameters().contains (aggregate));

    {
        const std::lock_guard<std::mutex> lock (canvas.getRegistryMutex());
        auto* source = canvas.getObject<GainReductionPlotSource> ("AggregateGainReductionSource");
        ASSERT_NE (source, nullptr);
        EXPECT_EQ (source->getName(), "Aggregate");
    }

    const auto objects = canvas.getNumRegisteredObjects();
    // A second restore has to find the aggregate and its source already there: same address, same
    // number of registered objects.
    rack.setStateInformation (rack.getStateInformation());
    EXPECT_EQ (grManager.aggregateParameter, aggregate);
    EXPECT_EQ (canvas.getNumRegisteredObjects(), objects);
    EXPECT_EQ (wrapper.getParameters().size(), 1);                    // "bypass" only
}

TEST (GainReductionReadouts, AMirrorShowsItsModulesReadoutAndForwardsItsChanges)
{
    // Held by pointer so that the read-out can be deleted while the mirror is still in use.
    auto readout = std::make_unique<KT::GainReductionParameter>();
    KT::GainReductionMirrorParameter mirror (*readout);

    // Plain fields are enough because the mirror forwards changes from the message thread, which
    // is the thread this test runs and pumps.
    struct Counter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float v) override { last = v; ++calls; }
        void parameterGestureChanged (int, bool) override {}
        float last = -1.0f;
        int calls = 0;
    } counter;

    mirror.addListener (&counter);
    readout->publish (0.4f);
    EXPECT_FLOAT_EQ (mirror.getValue(), 0.4f);

    // The host hears the change from the message thread.
    ASSERT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return counter.calls > 0; }));
    EXPECT_EQ (counter.calls, 1);
    EXPECT_FLOAT_EQ (counter.last, 0.4f);

    mirror.setValue (0.9f);                      // kept apart: the read-out decides
    EXPECT_FLOAT_EQ (mirror.getValue(), 0.4f);
    EXPECT_EQ (mirror.getParameterID(), "gainReduction");

    // The mirror outlives its read-out and then answers 0, which means no reduction.
    readout.reset();
    EXPECT_FLOAT_EQ (mirror.getValue(), 0.0f);
    mirror.removeListener (&counter);
}

TEST (GainReductionReadouts, AMultibandModuleInARackShowsEveryBand)
{
    TestWrapper wrapper { TestWrapper::stereoBuses() };
    auto& rack = *wrapper.getRack();
    auto& canvas = dynamic_cast<CanvasState&> (rack.getParameterManager().getCanvasState());
    auto* row = rack.getRow (0);
    row->insertFxNode ("qx_cppfx_multiband4", 0);
    auto* node = dynamic_cast<CppFxModuleProcessor*> (row->getNodeProcessor (0));
    ASSERT_NE (node, nullptr);

    const auto prefix = node->getUuid().toString() + "_multibandgr_";
    juce::StringArray names;

    {
        const std::lock_guard<std::mutex> lock (canvas.getRegistryMutex());

        // Looks at more keys than the module has bands, so a surplus source would show up in the
        // joined names.
        for (int key = 0; key < 16; ++key)
            if (auto* source = canvas.getObject<GainReductionPlotSource> (prefix + juce::String (key)))
                names.add (source->getName().fromFirstOccurrenceOf (nbsp4, false, false));
    }

    EXPECT_EQ (names.joinIntoString (","), "Band A,Band B,Band C,Band D");

    // Gone with its node.
    row->removeFxNode (row->getRowNode (0), true);
    // Gives work that the removal may have queued on the message thread a chance to run before the
    // registry is checked.
    QeltaTest::pumpMessages (10);

    // Declared after the wrapper, so the mutex is released before the wrapper and its rack are
    // torn down.
    const std::lock_guard<std::mutex> lock (canvas.getRegistryMutex());
    for (int key = 0; key < 16; ++key)
        EXPECT_EQ (canvas.getObject<GainReductionPlotSource> (prefix + juce::String (key)), nullptr);
}
