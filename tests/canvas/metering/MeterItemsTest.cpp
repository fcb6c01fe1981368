/*
 * Plot sources are registered with the state by name, and a meter item binds to the one its node
 * names in "Input". A block pushed into a source goes to the bound meter, whose processor mixes it
 * to the configured channels and hands it to its listeners; the displays then work out what to
 * show in updateDisplayedLevels(). A case describes its nodes, passes them to view(), calls
 * build() and only then looks up items. The test keeps handles to nodes and sources, so it can
 * change either while the items live. The tests call updateDisplayedLevels() themselves, so no
 * result depends on a timer.
 */
#include "canvas/metering/MeterComponents.h"
#include "canvas/core/ItemGroupHelper.h"
#include "macros/GainReductionPlotSource.h"
#include "module-host/CppFxModuleProcessor.h"
#include "module-host/GainReductionParameter.h"

#include "support/CanvasTestSupport.h"
#include "support/MessageLoop.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

using namespace Quorvex::TheOrlith;
using namespace QeltaTest;
using Quorvex::FxRack::SendPlotSource;

/*  The canvas's meter items on plot sources: binding by name, warnings, the channel
    configurations, the numeric read-out that follows its meter, and the meters on screen
    (under Xvfb, checked by pixels). */

namespace
{
    // Each channel holds one constant value. Its peak and its RMS are therefore the same, and one
    // sample is enough to tell what a channel contains.
    juce::AudioBuffer<double> stereoBlock (double left, double right, int samples = 64)
    {
        juce::AudioBuffer<double> block (2, samples);
        juce::FloatVectorOperations::fill (block.getWritePointer (0), left, samples);
        juce::FloatVectorOperations::fill (block.getWritePointer (1), right, samples);
        return block;
    }

    /** Keeps the last block a meter's hub handed on. */
    struct HubTap : KT::Meters::Processor::Listener
    {
        // Reads the first sample of each channel, which is enough for the constant blocks used
        // here. With one channel there is no right sample to read, so right is set to 0 and does
        // not keep the value of an earlier block.
        void newAudioBlock (const juce::AudioBuffer<double>& block) override
        {
            channels = block.getNumChannels();
            left = block.getSample (0, 0);
            right = channels > 1 ? block.getSample (1, 0) : 0.0;
        }

        int channels = 0;
        double left = 0.0, right = 0.0;
    };

    struct MeterFixture : CanvasFixtureBase, ::testing::Test
    {
        // The sources are created by their member initialisers before this body runs, and the
        // state comes from the base class, so both exist here. Only the output source is prepared,
        // for blocks of up to 256 samples. The mono source is told it has one channel, although
        // the tests push two-channel blocks into it.
        MeterFixture()
        {
            output->prepareToPlay (48000.0, 256);
            state.addPlotSource ("RackOutputSource", output);
            state.addPlotSource ("RackInputSource", input);
            mono->numChannels = 1;
            state.addPlotSource ("MonoSource", mono);
        }

        // Replaces the whole canvas with one view holding the given nodes. A build() must follow
        // before the items match the new tree.
        juce::ValueTree view (std::initializer_list<juce::ValueTree> children)
        {
            auto tree = state.createDefaultGuiTree();
            auto v = tree.getChildWithName ("View");
            // With absolute placement and no margin, padding or border, a node's pos-x and pos-y
            // are also its pixel position in the parent. The screen test calculates its sample
            // points on that basis.
            v.setProperty ("display", "contents", nullptr);
            v.setProperty ("margin", 0, nullptr);
            v.setProperty ("padding", 0, nullptr);
            v.setProperty ("border", 0, nullptr);

            for (auto child : children)
                v.appendChild (child, nullptr);

            state.getGuiTree() = tree;
            return v;
        }

        template <typename ItemType>
        ItemType* item (const juce::ValueTree& node) { return dynamic_cast<ItemType*> (itemFor (node)); }

        /** A canvas of one item group: a meter on the output source and a read-out below it,
            with further properties each; built. Returns the two nodes. */
        std::pair<juce::ValueTree, juce::ValueTree> meterWithReadOut (std::initializer_list<juce::NamedValueSet::NamedValue> meterProperties,
                                                                      std::initializer_list<juce::NamedValueSet::NamedValue> boxProperties)
        {
            // The extra properties are written after these, so a caller can also replace the Input
            // given here.
            auto meterNode = placedNode ("Meter", { 0, 0, 40, 200 }, { { "Input", "RackOutputSource" } });
            auto boxNode = placedNode ("MeterValueBoxDisplay", { 0, 210, 80, 40 });

            for (auto& p : meterProperties)
                meterNode.setProperty (p.name, p.value, nullptr);

            for (auto& p : boxProperties)
                boxNode.setProperty (p.name, p.value, nullptr);

            // The group encloses both nodes: the meter ends at y 200, and the read-out runs from
            // 210 to 250 of the 260 pixels.
            juce::ValueTree group ("ItemGroup", { { "pos-x", 0 }, { "pos-y", 0 }, { "pos-width", 100 }, { "pos-height", 260 } });
            group.appendChild (meterNode, nullptr);
            group.appendChild (boxNode, nullptr);
            view ({ group });
            build();
            // Lets pending messages run before a test asks which meter the read-out follows.
            pumpMessages (5);
            return { meterNode, boxNode };
        }

        // The tests share these with the state by reference count. A test that wants a source to
        // go away must both remove it from the state and reset its pointer here.
        std::shared_ptr<SendPlotSource> output = std::make_shared<SendPlotSource>(),
                                        input = std::make_shared<SendPlotSource>(),
                                        mono = std::make_shared<SendPlotSource>();
    };
}

TEST_F (MeterFixture, InputBindsByNameAndWarnsWhileTheSourceIsMissing)
{
    auto node = placedNode ("Meter", { 0, 0, 40, 200 }, { { "Input", "RackOutputSource" } });
    view ({ node });
    build();

    auto* meter = item<MeterComponent> (node);
    ASSERT_NE (meter, nullptr);
    EXPECT_TRUE (output->hasListener (meter));
    EXPECT_EQ (meter->getWarningOverlay(), nullptr);
    EXPECT_EQ (meter->getDisplay().getAlpha(), 1.0f);

    // Another source: detached from the first before attached to the second.
    node.setProperty ("Input", "RackInputSource", nullptr);
    EXPECT_FALSE (output->hasListener (meter));
    EXPECT_TRUE (input->hasListener (meter));

    // A name nobody registered.
    node.setProperty ("Input", "Nowhere", nullptr);
    EXPECT_FALSE (input->hasListener (meter));
    ASSERT_NE (meter->getWarningOverlay(), nullptr);
    EXPECT_EQ (meter->getWarningOverlay()->getText(), PlotComponentBase::sourceNotFound);
    // Besides the overlay with its text, a missing source dims the display to 0.2; a bound meter
    // is drawn at 1.0.
    EXPECT_FLOAT_EQ (meter->getDisplay().getAlpha(), 0.2f);

    // Back to a registered name: the warning goes.
    node.setProperty ("Input", "RackOutputSource", nullptr);
    EXPECT_EQ (meter->getWarningOverlay(), nullptr);

    // The source goes away: no further block arrives, and nothing dangles.
    state.removePlotSource ("RackOutputSource");
    output.reset();
    EXPECT_EQ (meter->getBoundSource ("Input"), nullptr);

    // The item goes: it leaves every source it was bound to.
    node.setProperty ("Input", "RackInputSource", nullptr);
    // The meter must be able to bind again after its former source has been destroyed.
    EXPECT_TRUE (input->hasListener (meter));
    // This destroys the items, so meter points at nothing from here on and the source is asked how
    // many listeners it has left.
    builder.reset();
    EXPECT_EQ (input->getNumListeners(), 0);
}

TEST_F (MeterFixture, ChannelConfigurationsMixTheBlockAsConfigured)
{
    // config 1 follows the source, 2 gives one channel and 3 gives two. With two channels from a
    // mono source, upmix 1 leaves the right silent, 2 copies the left and 3 puts half of it on
    // each side, so 0.5 becomes 0.25 and 0.25. For one channel from stereo, downmix 1 takes the
    // larger value, 0.75, and 2 takes half the sum: (0.25 + 0.75) / 2 = 0.5. The 0.9 on the right
    // of a mono source must not show up anywhere.
    struct Case { const char* name; const char* source; int config, upmix, downmix; double l, r; int channels; double outL, outR; };

    const Case cases[] = {
        { "stereo to mono, max",       "RackOutputSource", 2, 0, 1, 0.25, 0.75, 1, 0.75, 0.0 },
        { "stereo to mono, sum",       "RackOutputSource", 2, 0, 2, 0.25, 0.75, 1, 0.5,  0.0 },
        { "mono to stereo, off",       "MonoSource",       3, 1, 0, 0.5,  0.9,  2, 0.5,  0.0 },
        { "mono to stereo, copy left", "MonoSource",       3, 2, 0, 0.5,  0.9,  2, 0.5,  0.5 },
        { "mono to stereo, attenuate", "MonoSource",       3, 3, 0, 0.5,  0.9,  2, 0.25, 0.25 },
        { "auto, stereo",              "RackOutputSource", 1, 0, 0, 0.25, 0.75, 2, 0.25, 0.75 },
        { "auto, mono",                "MonoSource",       1, 0, 0, 0.25, 0.75, 1, 0.25, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // version-added marks the node as a recent one, which the conversion of old nodes leaves
        // alone, so the channel settings of the case stay as written.
        auto node = placedNode ("Meter", { 0, 0, 40, 200 }, { { "Input", c.source }, { "MeterChannelConfig", c.config },
                                                          { "MonoUpmixMode", c.upmix }, { "StereoDownmixMode", c.downmix },
                                                          { "version-added", 7000 } });
        view ({ node });
        build();

        auto* meter = item<MeterComponent> (node);
        ASSERT_NE (meter, nullptr);
        EXPECT_EQ (meter->getMeterProcessor().getNumChannels(), c.channels);

        HubTap tap;
        meter->getMeterProcessor().addListener (&tap);
        auto& source = juce::String (c.source) == "MonoSource" ? *mono : *output;
        // Made outside the guarded call below, because creating the buffer allocates.
        const auto block = stereoBlock (c.l, c.r);

        EXPECT_TRUE (runsRealtimeSafe ([&] { source.pushBlock (block); }));
        EXPECT_EQ (tap.channels, c.channels);
        EXPECT_DOUBLE_EQ (tap.left, c.outL);
        EXPECT_DOUBLE_EQ (tap.right, c.outR);
        // The tap is a local of this round of the loop, so it has to leave the processor before it
        // is destroyed.
        meter->getMeterProcessor().removeListener (&tap);
    }
}

TEST_F (MeterFixture, ABlockLongerThanThePreparedSizeIsMeteredWithoutAllocating)
{
    auto node = placedNode ("Meter", { 0, 0, 40, 200 }, { { "Input", "RackOutputSource" } });
    view ({ node });
    build();
    auto* meter = item<MeterComponent> (node);
    ASSERT_NE (meter, nullptr);

    HubTap tap;
    meter->getMeterProcessor().addListener (&tap);

    // Prepared for 256 samples; a host that sends 4096 gets them metered up to that size.
    const auto longBlock = stereoBlock (0.5, 0.5, 4096);
    // The block was allocated beforehand, so the guard covers just the push. The tap then shows
    // that the block was metered and not dropped; how many of its samples were used is not
    // checked.
    EXPECT_TRUE (runsRealtimeSafe ([&] { output->pushBlock (longBlock); }));
    EXPECT_DOUBLE_EQ (tap.left, 0.5);
    meter->getMeterProcessor().removeListener (&tap);
}

TEST_F (MeterFixture, OldNodesGetTheirChannelSettings)
{
    // The first two nodes have the same toggles and differ in version-added alone, so a difference
    // between them comes from the version. The third has neither toggles nor a version.
    auto old = placedNode ("Meter", { 0, 0, 40, 200 }, { { "MonoMeterKeepStereoLayout", false }, { "MonoMeterDisableRightChannel", false } });
    auto recent = placedNode ("Meter", { 50, 0, 40, 200 }, { { "MonoMeterKeepStereoLayout", false }, { "MonoMeterDisableRightChannel", false },
                                                         { "version-added", 7000 } });
    auto bare = placedNode ("Meter", { 100, 0, 40, 200 });
    view ({ old, recent, bare });
    build();

    // With both toggles off, the old node follows its source (1) and copies the left channel when
    // upmixing (2). The bare node, whose toggles count as on, gets a fixed stereo layout (3) with
    // a silent right channel (1). The recent node is not written to at all.
    EXPECT_EQ ((int) old.getProperty ("MeterChannelConfig"), 1);
    EXPECT_EQ ((int) old.getProperty ("MonoUpmixMode"), 2);
    EXPECT_FALSE (recent.hasProperty ("MeterChannelConfig"));
    EXPECT_EQ ((int) bare.getProperty ("MeterChannelConfig"), 3) << "missing toggles count as on";
    EXPECT_EQ ((int) bare.getProperty ("MonoUpmixMode"), 1);
}

TEST_F (MeterFixture, DisplayNumbersAndShapeFollowTheNode)
{
    // Both nodes ask for the direction that does not fit their shape. The shape decides: 100 x 300
    // becomes vertical and 300 x 100 horizontal.
    auto tall = placedNode ("Meter", { 0, 0, 100, 300 }, { { "Direction", "Horizontal" }, { "DisplayNumbers", "-60 -40  0 x" } });
    auto wide = placedNode ("Meter", { 100, 0, 300, 100 }, { { "Direction", "Vertical" } });
    view ({ tall, wide });
    build();

    auto* tallMeter = item<MeterComponent> (tall);
    auto* wideMeter = item<MeterComponent> (wide);
    ASSERT_NE (tallMeter, nullptr);
    ASSERT_NE (wideMeter, nullptr);
    EXPECT_EQ (tallMeter->getDisplay().direction, KT::Meters::Display::Vertical);
    EXPECT_EQ (wideMeter->getDisplay().direction, KT::Meters::Display::Horizontal);
    // Text that is not a clean list still gives a scale: the double space and the "x" together add
    // just one extra 0 after -60, -40 and 0.
    EXPECT_EQ (tallMeter->getDisplay().getScaleValues(), juce::Array<float> ({ -60.0f, -40.0f, 0.0f, 0.0f }));

    // A node without numbers shows none, whether it never had them or they are taken away.
    EXPECT_TRUE (wideMeter->getDisplay().getScaleValues().isEmpty());
    tall.removeProperty ("DisplayNumbers", nullptr);
    EXPECT_TRUE (tallMeter->getDisplay().getScaleValues().isEmpty());
}

TEST_F (MeterFixture, ValueBoxFollowsTheMeterOfItsGroup)
{
    auto [meterNode, boxNode] = meterWithReadOut ({ { "RampTimeInSeconds", 0.25 } }, {});

    auto* meter = item<MeterComponent> (meterNode);
    auto* box = item<MeterValueBoxDisplayComponent> (boxNode);
    ASSERT_NE (meter, nullptr);
    ASSERT_NE (box, nullptr);
    ASSERT_EQ (box->getFollowedMeter(), meter);
    auto* readOut = box->getReadOut();
    ASSERT_NE (readOut, nullptr);
    EXPECT_DOUBLE_EQ (readOut->getRampTime(), 0.25) << "\"-\" takes the meter's easing";

    // A value on the box's own node takes precedence over the one taken from the meter.
    boxNode.setProperty ("RampTimeInSeconds", 0.1, nullptr);
    EXPECT_DOUBLE_EQ (readOut->getRampTime(), 0.1);

    // Mode is set on the meter's node, yet it has to reach the read-out that follows the meter.
    meterNode.setProperty ("Mode", "RMS", nullptr);
    EXPECT_EQ (readOut->mode, KT::Meters::Display::RMS);

    // The read-out shows the meter's signal.
    readOut->setSize (80, 40);
    // The louder channel is shown: 20 * log10(0.5) = -6.02 dB, where 0.25 would give -12.04. The
    // read-out is in RMS mode by now, which makes no difference for a constant signal. A single
    // digit is padded, hence "-06.02".
    output->pushBlock (stereoBlock (0.5, 0.25));
    readOut->updateDisplayedLevels();
    EXPECT_EQ (readOut->getText(), "-06.02");

    // Font size as a proportion of the read-out's height, or in pixels.
    boxNode.setProperty ("FontSize", 0.5, nullptr);
    pumpMessages (5);
    // Measured against the read-out's present height and not the 40 set above, so the check holds
    // if a layout has resized it since.
    EXPECT_NEAR (readOut->valueFont.getHeight(), 0.5f * (float) readOut->getHeight(), 0.01f);
}

/*  The node sets how the read-out writes a level: decimal places, the leading zero, the text
    for zero and the one for silence; the read-out shows its resting level in that form at
    once, before any audio, follows a change of the node, and carries the node's tooltip. */
TEST_F (MeterFixture, TheValueBoxWritesLevelsAsItsNodeSays)
{
    // With a ramp time of 0 the read-out reaches the new level in one update, so the text can be
    // checked right after it.
    auto [meterNode, boxNode] = meterWithReadOut ({ { "RampTimeInSeconds", 0.0 } },
                                                        { { "DecimalPlaces", 1 }, { "PadSingleDigit", false }, { "ZeroText", "0.0" },
                                                          { "ExtraLabel", "-inf" }, { "tooltip", "Level in dB" } });

    auto* box = item<MeterValueBoxDisplayComponent> (boxNode);
    ASSERT_NE (box, nullptr);
    auto* readOut = box->getReadOut();
    ASSERT_NE (readOut, nullptr);
    EXPECT_EQ (readOut->getText(), "-inf") << "silence before any audio, never 0 dB";
    EXPECT_EQ (dynamic_cast<MeterValueBoxDisplayComponent::ReadOut*> (readOut)->getTooltip(), "Level in dB");

    readOut->setSize (80, 40);
    output->pushBlock (stereoBlock (0.5, 0.25));
    readOut->updateDisplayedLevels();
    // The same -6.02 dB as in the test above, now with one decimal place and no padding.
    EXPECT_EQ (readOut->getText(), "-6.0");

    boxNode.setProperty ("DecimalPlaces", 2, nullptr);
    boxNode.setProperty ("PadSingleDigit", true, nullptr);
    // No block and no update came in between: changing the node alone rewrites the level already
    // shown.
    EXPECT_EQ (readOut->getText(), "-06.02");
}

TEST_F (MeterFixture, GainReductionMeterRestsAtZeroAndFillsFromTheTop)
{
    auto node = placedNode ("GainReductionMeter", { 0, 0, 20, 200 }, { { "Input", "RackOutputSource" } });
    view ({ node });
    build();
    auto* meter = item<GainReductionMeterComponent> (node);
    ASSERT_NE (meter, nullptr);
    // The meter keeps a single channel although it is bound to the stereo source. How its bar
    // fills is checked by pixels in the last test.
    EXPECT_EQ (meter->getMeterProcessor().getNumChannels(), 1);
    EXPECT_TRUE (meter->getDisplay().isGainReductionMode());
    EXPECT_TRUE (meter->getDisplay().getScaleValues().isEmpty());
}

namespace
{
    // Returns a copy of the item's inspector entry with that name, or an empty entry if there is
    // none. The callers therefore test menuCreator or onChange before calling it.
    foleys::SettableProperty settable (const GuiItem& item, const juce::Identifier& name)
    {
        for (auto& entry : item.getSettableProperties())
            if (entry.name == name)
                return entry;

        return {};
    }

    // Makes a source with the display name and the two keys that decide its place in the chooser,
    // the row first and then the slot. The module may be null for tests that only list sources;
    // with a module, the primary mark can be followed to its parameter.
    std::shared_ptr<Quorvex::FxRack::GainReductionPlotSource> reductionSource (Quorvex::FxRack::FxModuleProcessor* module, const juce::String& name,
                                                                               int row, int slot)
    {
        auto source = std::make_shared<Quorvex::FxRack::GainReductionPlotSource> (module);
        source->setName (name);
        source->rowKey = row;
        source->slotKey = slot;
        return source;
    }
}

TEST_F (MeterFixture, GainReductionChooserListsTheAggregateThenTheModulesInRackOrder)
{
    // The sources are added out of order, so the expected list cannot come from the order of
    // registration. "Comp A" and "Alpha" share row 1, slot 0 and are ordered by name. The
    // aggregate has the same INT_MAX keys as the unplaced "Limiter", yet it must come first and
    // the other last.
    state.addPlotSource ("row2", reductionSource (nullptr, "Comp B", 2, 0));
    state.addPlotSource ("AggregateGainReductionSource", reductionSource (nullptr, "Aggregate", INT_MAX, INT_MAX));
    state.addPlotSource ("row1b", reductionSource (nullptr, "De-esser", 1, 1));
    state.addPlotSource ("row1", reductionSource (nullptr, "Comp A", 1, 0));
    state.addPlotSource ("row1same", reductionSource (nullptr, "Alpha", 1, 0));
    state.addPlotSource ("unplaced", reductionSource (nullptr, "Limiter", INT_MAX, INT_MAX));

    auto node = placedNode ("GainReductionMeter", { 0, 0, 20, 200 });
    view ({ node });
    build();
    auto* meter = item<GainReductionMeterComponent> (node);
    ASSERT_NE (meter, nullptr);

    const auto input = settable (*meter, "Input");
    ASSERT_TRUE (input.menuCreator != nullptr);
    juce::ComboBox combo;
    input.menuCreator (combo);

    const std::pair<const char*, const char*> expected[] = {
        { "Aggregate", "AggregateGainReductionSource" }, { "Alpha", "row1same" }, { "Comp A", "row1" },
        { "De-esser", "row1b" }, { "Comp B", "row2" }, { "Limiter", "unplaced" },
    };

    ASSERT_EQ (combo.getNumItems(), (int) std::size (expected)) << "send sources are not listed";

    for (int i = 0; i < combo.getNumItems(); ++i)
    {
        EXPECT_EQ (combo.getItemText (i), expected[i].first);
        // Item ids start at 1 because a ComboBox uses 0 for no selection. The text shows the
        // source's display name, while the name to write into "Input" is kept in the combo's
        // properties under "ID_" and the item id.
        EXPECT_EQ (combo.getItemId (i), i + 1);
        EXPECT_EQ (combo.getProperties()["ID_" + juce::String (i + 1)].toString(), expected[i].second);
    }
}

TEST_F (MeterFixture, OneGainReductionMeterIsPrimaryAndMarksItsModule)
{
    // Declared before the modules, which are built on its rack, so it outlives them.
    QeltaTest::TestWrapper wrapper { QeltaTest::TestWrapper::stereoBuses() };
    // Both are the same kind of module; limiter is simply a second instance, so that the mark has
    // somewhere to move to.
    Quorvex::FxRack::CppFxModuleProcessor compressor { "qx_cppfx_compressor", wrapper.getRack(), nullptr, {} },
                                          limiter { "qx_cppfx_compressor", wrapper.getRack(), nullptr, {} };
    auto* compressorReadout = compressor.getGainReductionParameter();
    auto* limiterReadout = limiter.getGainReductionParameter();
    ASSERT_NE (compressorReadout, nullptr);
    ASSERT_NE (limiterReadout, nullptr);
    state.addPlotSource ("compressorGR", reductionSource (&compressor, "Compressor", 0, 0));
    state.addPlotSource ("limiterGR", reductionSource (&limiter, "Limiter", 0, 1));

    auto a = placedNode ("GainReductionMeter", { 0, 0, 20, 200 }, { { "Input", "compressorGR" }, { "PrimaryReductionMeter", true } });
    auto b = placedNode ("GainReductionMeter", { 30, 0, 20, 200 }, { { "Input", "limiterGR" } });
    view ({ a, b });
    build();
    auto* meterB = item<GainReductionMeterComponent> (b);
    ASSERT_NE (meterB, nullptr);

    EXPECT_TRUE (compressorReadout->isPrimary()) << "marked when bound";
    EXPECT_FALSE (limiterReadout->isPrimary());

    // Turning B on turns A off, one undoable step, and moves the mark.
    const auto primary = settable (*meterB, "PrimaryReductionMeter");
    ASSERT_TRUE (primary.onChange != nullptr);
    // onChange turns the other meters off through the undo manager, and B's own property is then
    // written without it. The undo below therefore gives A its setting back and leaves B's as it
    // is.
    primary.onChange (true);
    b.setProperty ("PrimaryReductionMeter", true, nullptr);
    EXPECT_FALSE ((bool) a.getProperty ("PrimaryReductionMeter"));
    EXPECT_TRUE (limiterReadout->isPrimary());
    ASSERT_TRUE (builder->getUndoManager().canUndo());
    builder->getUndoManager().undo();
    EXPECT_TRUE ((bool) a.getProperty ("PrimaryReductionMeter"));

    // A meter whose Input changes leaves the mark of its former module.
    b.setProperty ("Input", "compressorGR", nullptr);
    EXPECT_FALSE (limiterReadout->isPrimary());
    EXPECT_TRUE (compressorReadout->isPrimary());

    // A source that is not a gain-reduction source marks nothing.
    b.setProperty ("Input", "RackOutputSource", nullptr);
    EXPECT_FALSE (compressorReadout->isPrimary());
    EXPECT_FALSE (limiterReadout->isPrimary());
}

TEST_F (MeterFixture, TheToolboxTemplateIsTheMeterWithItsReadOutInAGroup)
{
    // This item is needed just to obtain the two template functions; it is not part of what is
    // checked.
    auto sample = placedNode ("Meter", { 0, 0, 40, 200 });
    view ({ sample });
    build();
    auto* sampleItem = item<MeterComponentBase> (sample);
    ASSERT_NE (sampleItem, nullptr);

    // Taken before the canvas below replaces the sample item.
    const std::pair<const char*, std::function<juce::ValueTree()>> templates[] = {
        { "Meter", sampleItem->createTemplateNodeLambda ("Meter") },
        { "GainReductionMeter", sampleItem->createTemplateNodeLambda ("GainReductionMeter") },
    };

    // The first round replaces the canvas and with it the sample item, so the second template
    // function runs after the item that supplied it has gone.
    for (const auto& [type, makeTemplate] : templates)
    {
        SCOPED_TRACE (type);
        ASSERT_TRUE (makeTemplate != nullptr);
        auto group = makeTemplate();
        ASSERT_EQ (group.getType().toString(), "ItemGroup");
        ASSERT_EQ (group.getNumChildren(), 2) << "no name label";

        auto meterNode = group.getChild (0), boxNode = group.getChild (1);
        EXPECT_EQ (meterNode.getType().toString(), type);
        EXPECT_EQ (boxNode.getType().toString(), "MeterValueBoxDisplay");
        EXPECT_EQ ((int) boxNode.getProperty ("pos-y"), 100);
        // The group and both its children must carry the same identifier, and it must not be
        // empty, or the equal values would prove nothing.
        const auto id = group.getProperty ("itemGroupIdentifier").toString();
        EXPECT_TRUE (id.isNotEmpty());
        EXPECT_EQ (meterNode.getProperty ("itemGroupIdentifier").toString(), id);
        EXPECT_EQ (boxNode.getProperty ("itemGroupIdentifier").toString(), id);

        // Placed on a canvas, the read-out follows the meter.
        meterNode.setProperty ("Input", "RackOutputSource", nullptr);
        // The group is made large enough to show the read-out, which starts at y 100.
        group.setProperty ("pos-width", 100, nullptr).setProperty ("pos-height", 150, nullptr);
        view ({ group });
        build();
        pumpMessages (5);
        auto* box = item<MeterValueBoxDisplayComponent> (boxNode);
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getFollowedMeter(), item<MeterComponentBase> (meterNode));
    }
}

//==============================================================================
TEST_F (MeterFixture, MetersOnScreenShowTheirLevelsInTheirColours)
{
    // A full-scale left channel and a quiet right one, a gain reduction of 6 dB.
    auto level = placedNode ("Meter", { 10, 10, 40, 200 }, { { "Input", "RackOutputSource" }, { "RampTimeInSeconds", 0.0 },
                                                        { "NormalFontSize", 0.0 }, { "version-added", 7000 } });
    // The constant 0.5 pushed into this source is the gain itself: 20 * log10(0.5) is about -6 dB.
    auto reduction = placedNode ("GainReductionMeter", { 70, 10, 20, 200 }, { { "Input", "MonoSource" } });
    view ({ level, reduction });
    build();
    // A snapshot of an opaque component has no alpha channel, so the pixels can be compared with
    // fully opaque colours.
    parent.setOpaque (true);

    auto* levelMeter = item<MeterComponent> (level);
    auto* reductionMeter = item<GainReductionMeterComponent> (reduction);
    ASSERT_NE (levelMeter, nullptr);
    ASSERT_NE (reductionMeter, nullptr);

    // Decibels become gain by 10^(dB / 20): +3 dB is about 1.413 on the left, and -30 dB about
    // 0.032 on the right.
    output->pushBlock (stereoBlock (std::pow (10.0, 3.0 / 20.0), std::pow (10.0, -30.0 / 20.0)));
    mono->pushBlock (stereoBlock (0.5, 0.5));
    // The displays must take up the new levels before the snapshot is drawn, or it would show them
    // at rest.
    levelMeter->getDisplay().updateDisplayedLevels();
    reductionMeter->getDisplay().updateDisplayedLevels();

    // At scale 1 a pixel of the image has the same coordinates as in the parent.
    const auto shot = parent.createComponentSnapshot (parent.getLocalBounds(), true, 1.0f);
    const auto at = [&shot] (int x, int y) { return shot.getPixelAt (x, y); };

    // The left bar (+3 dB): green at the bottom, yellow above -6 dB, red above 0 dB.
    const auto leftX = 10 + 2 + 8;
    const auto& range = levelMeter->getDisplay().getRange();
    // The range gives 0 at the bottom and 1 at the top, while y grows downwards. The meter covers
    // y 10 to 209, so 0 maps to 209 and 1 to 209 - 198 = 11, which stays within the meter at both
    // ends.
    const auto yFor = [&] (float db) { return 10 + 199 - (int) (range.convertTo0to1 (db) * 198.0f); };
    EXPECT_EQ (at (leftX, yFor (-30.0f)), juce::Colour (0xff008000));
    EXPECT_EQ (at (leftX, yFor (-3.0f)), juce::Colour (0xffffff00));
    EXPECT_EQ (at (leftX, yFor (2.0f)), juce::Colour (0xffff0000));
    EXPECT_EQ (at (leftX, yFor (8.0f)), juce::Colour (0xff808080)) << "above the level: the bar background";

    // The right bar (-30 dB): green only up to its level.
    const auto rightX = 10 + 22 + 8;
    EXPECT_EQ (at (rightX, yFor (-40.0f)), juce::Colour (0xff008000));
    EXPECT_EQ (at (rightX, yFor (-20.0f)), juce::Colour (0xff808080));

    // The gain-reduction bar: orange from the top down to about 14.6 % of the length,
    // black below.
    const auto grX = 70 + 10;
    // 14.6 % of 200 pixels is about 29, so the orange ends near y 39. The point at y 20 lies well
    // inside it and the one at y 110 well below.
    EXPECT_EQ (at (grX, 10 + 10), juce::Colour (0xffffa500));
    EXPECT_EQ (at (grX, 10 + 100), juce::Colour (0xff000000));
}
