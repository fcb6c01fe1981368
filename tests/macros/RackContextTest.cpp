/*
 * Covers when a rack may mark its preset as modified, and what a rack works with when no canvas
 * state is supplied. The rule has three levels, each at least as strict as the one before; a table
 * raises one blocking flag at a time on a live rack and compares the three answers. The other
 * tests check that a missing factory, or one that returns nothing, yields PlainCanvasState, which
 * shares property values with the rack but offers no GUI tree or plot source.
 */
#include "macros/RackContext.h"
#include "macros/CanvasStateInterface.h"
#include "macros/GainReductionPlotSource.h"
#include "macros/ParameterManager.h"
#include "module-host/CppFxModuleProcessor.h"
#include "presets/Presets.h"
#include "rack/Processor.h"

#include "support/TestWrapper.h"

#include <gtest/gtest.h>

using namespace Quorvex::FxRack;
using QeltaTest::TestWrapper;

namespace
{
    /** A prepared rack of one row, whose flags each case sets and clears again. */
    struct PresetRule : ::testing::Test
    {
        PresetRule()  { wrapper.prepareToPlay (48000.0, 64); }

        TestWrapper wrapper { TestWrapper::stereoBuses() };
        Processor& rack { *wrapper.getRack() };
        ProcessorRow& row { *rack.getRow (0) };
    };

    struct RuleCase
    {
        const char* name;
        // Names the wrapper flag to raise as a pointer to member, so one loop can serve both
        // flags; null leaves the wrapper's flags alone.
        std::atomic<bool> TestWrapper::* pluginFlag;
        // Each field states a blocking condition, so all false is the settled state; the two
        // unprepared fields are inverted when applied.
        bool rackLoading, rowLoading, rackUnprepared, rowUnprepared;
        bool plugin, rackLevel, prepared;   // what each level allows
    };
}

TEST_F (PresetRule, EachLevelWaitsForWhatItNames)
{
    using S = RackContext::Settled;

    const RuleCase cases[] {
        { "settled",          nullptr,                          false, false, false, false, true,  true,  true },
        { "plugin loading",   &TestWrapper::loadingState,       false, false, false, false, false, false, false },
        { "plugin preparing", &TestWrapper::insidePrepareToPlay, false, false, false, false, false, false, false },
        { "rack loading",     nullptr,                          true,  false, false, false, true,  false, false },
        { "row loading",      nullptr,                          false, true,  false, false, true,  true,  false },
        { "rack unprepared",  nullptr,                          false, false, true,  false, true,  true,  false },
        { "row unprepared",   nullptr,                          false, false, false, true,  true,  true,  false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        if (c.pluginFlag != nullptr)
            (wrapper.*c.pluginFlag) = true;

        rack.loading = c.rackLoading;
        row.loading = c.rowLoading;
        rack.prepared = ! c.rackUnprepared;
        row.prepared = ! c.rowUnprepared;

        EXPECT_EQ (rack.canMarkPresetModified (S::plugin), c.plugin);
        // A loading row blocks only the prepared level, the one call that is given the row, while
        // a loading rack blocks this level too.
        EXPECT_EQ (rack.canMarkPresetModified (S::rack), c.rackLevel);
        EXPECT_EQ (rack.canMarkPresetModified (S::prepared, &row), c.prepared);

        // Marking follows the rule, on the rack's own preset manager.
        rack.getPresets().setCurrentPresetWasModified (false);
        // Both the returned value and the stored flag are checked. The flag was cleared just
        // before, so a true left by an earlier case cannot pass for this one's.
        EXPECT_EQ (rack.markPresetModified (S::prepared, &row), c.prepared);
        EXPECT_EQ (rack.getPresets().getCurrentPresetWasModified(), c.prepared);

        // All cases share one rack, so a flag left raised would block the next case as well. The
        // EXPECT checks do not return early, so this is reached after a failed one too.
        if (c.pluginFlag != nullptr)
            (wrapper.*c.pluginFlag) = false;

        rack.loading = row.loading = false;
        rack.prepared = row.prepared = true;
    }
}

//==============================================================================
namespace
{
    /** A wrapper whose settings name no canvas state: its rack works with the plain one. */
    struct BareWrapper : Quorvex::FxRack::Wrapper
    {
        BareWrapper() : Wrapper (makeSettings()) {}

        // Static because the constructor's initialiser calls it before the Wrapper base exists.
        static WrapperSettings makeSettings()
        {
            auto settings = TestWrapper::makeSettings (TestWrapper::stereoBuses(), {});
            settings.createCanvasState = nullptr;
            return settings;
        }

        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    };
}

TEST (PlainCanvasState, KeepsSharedValuesButShowsNoGuiAndPublishesNoPlotSource)
{
    BareWrapper wrapper;
    auto& rack = *wrapper.getRack();
    auto& canvas = rack.getParameterManager().getCanvasState();
    ASSERT_NE (dynamic_cast<PlainCanvasState*> (&canvas), nullptr);

    // The gain link and the plug-in state's revealed properties live in the shared values.
    const juce::String path { "extern:inoutgain:linked" };
    // Written through one Value and read back through two others, one from the canvas and one from
    // the rack, so all three must refer to the same underlying value.
    canvas.getPropertyAsValue (path, true) = true;
    EXPECT_TRUE ((bool) canvas.getPropertyAsValue (path).getValue());
    EXPECT_TRUE ((bool) rack.getPropertyAsValue (path).getValue());
    EXPECT_TRUE (canvas.getPropertyAsValue ("").getValue().isVoid());

    EXPECT_FALSE (canvas.guiTreeHasNodeWithProperty ("parameter", "MacroParameter_00"));

    CppFxModuleProcessor node { "qx_cppfx_gain", &rack, nullptr, {} };
    // Declared after node and so destroyed before it, which keeps the pointer it was given valid
    // for its whole life.
    GainReductionSourceHolder holder (&canvas, &node);
    holder.registerSource ("someKey");
    EXPECT_EQ (holder.getSource(), nullptr);
    holder.registerSource ({});
}

TEST (CanvasStateFactory, AFactoryThatMakesNothingLeavesThePlainState)
{
    juce::AudioProcessorGraph plugin;

    const auto none = CanvasStateInterface::create ({}, plugin, {});
    EXPECT_NE (dynamic_cast<PlainCanvasState*> (none.get()), nullptr);

    // Here a factory exists but returns null, unlike the empty std::function above; both must end
    // in the same fallback.
    const auto empty = CanvasStateInterface::create ([] (juce::AudioProcessor&, std::function<unsigned long()>)
                                                     { return std::unique_ptr<CanvasStateInterface>(); },
                                                     plugin, {});
    EXPECT_NE (dynamic_cast<PlainCanvasState*> (empty.get()), nullptr);
}
