/*
 * Checks how macros are tied to module and row parameters, and how those ties survive saving and
 * restoring. The fixture gives a rack one row with two modules; the tests write macro IDs into the
 * rack's own state tree, restore it, and compare the macros' assignments, the marks on the
 * parameters and the list the host sees. The first full restore settles which macros remain, so a
 * position in the macro list need not equal a macro's index afterwards. Other tests cover the life
 * of mapping listeners, when the preset counts as modified, the block counter and the marks shown
 * in an open module editor.
 */
#include "macros/ParameterManager.h"
#include "macros/MappingMarks.h"
#include "macros/ParameterMappingPopupLookAndFeel.h"
#include "macros/RowParameters.h"
#include "module-host/CppFxModuleProcessor.h"
#include "module-host/FxModuleProcessor.h"
#include "module-editor/ModuleUiElement.h"
#include "presets/Presets.h"
#include "rack/Processor.h"
#include "canvas/core/CanvasState.h"
#include "core/Identifiers.h"

#include "support/MessageLoop.h"
#include "support/TestWrapper.h"

#include <gtest/gtest.h>

using namespace Quorvex;
using namespace Quorvex::FxRack;
using QeltaTest::TestWrapper;

namespace
{
    // Properties of a PARAM node: this one holds a macro's ID, such as "MacroParameter_05", the
    // next one the key of an automation slot.
    const juce::Identifier macroParameterId { "macroParameter" };
    const juce::Identifier mappedParameterId { "mappedParameter" };

    /** A bare plug-in whose rack holds one row "A" with a Gain and a Pan module. The
        tests write mappings into the rack's own state and restore it. */
    struct ParameterManagerFixture : public ::testing::Test
    {
        // The order fixes the indexes used below: module (0) is the gain and module (1) the pan.
        ParameterManagerFixture()
        {
            auto* row = rack.getRow (0);
            row->insertFxNode ("qx_cppfx_gain", 0);
            row->insertFxNode ("qx_cppfx_pan", 1);
        }

        ParameterManager& manager() { return rack.getParameterManager(); }

        /** The rack's state with PARAMs that name macros added. */
        juce::ValueTree stateWith (std::initializer_list<std::pair<juce::String, juce::String>> moduleMappings,
                                   std::initializer_list<std::pair<juce::String, juce::String>> rowMappings = {})
        {
            auto state = rack.getStateInformation();
            // A ValueTree is a handle to shared data, so everything written through rowState and
            // its children ends up in state, which is returned at the end.
            auto rowState = state.getChildWithName ("FxRack").getChild (0);

            for (const auto& [paramId, macroId] : moduleMappings)
            {
                // Each node of the row is searched, so an ID found in two modules would be mapped
                // in both, and an ID found in none is passed over silently.
                for (const auto& fxNode : rowState.getChildWithName ("FxNodes"))
                {
                    auto param = fxNode.getChildWithName ("FxNodeParams").getChildWithName ("PARAMS")
                                       .getChildWithProperty ("paramId", paramId);

                    if (param.isValid())
                        param.setProperty (macroParameterId, macroId, nullptr);
                }
            }

            // Created on demand, so that a row state without these nodes can still take mappings.
            auto rowParams = rowState.getOrCreateChildWithName ("NonModuleParams", nullptr).getOrCreateChildWithName ("PARAMS", nullptr);

            for (const auto& [paramId, macroId] : rowMappings)
            {
                // Carries only the ID and the macro, no value.
                juce::ValueTree param ("PARAM");
                param.setProperty ("paramId", paramId, nullptr);
                param.setProperty (macroParameterId, macroId, nullptr);
                rowParams.appendChild (param, nullptr);
            }

            return state;
        }

        // Keeps the host's order, which the tests compare too. Parameters without an ID are left
        // out.
        juce::StringArray hostParameterIds() const
        {
            juce::StringArray ids;

            for (auto* p : wrapper.getParameters())
                if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
                    ids.add (withId->getParameterID());

            return ids;
        }

        // Null if the processor at that index is not a module.
        FxModuleProcessor* module (int index) { return dynamic_cast<FxModuleProcessor*> (rack.getRow (0)->getNodeProcessor (index)); }

        // Declared before the reference that is taken from it; both are ready when the
        // constructor's body adds the modules.
        TestWrapper wrapper { TestWrapper::stereoBuses() };
        Processor& rack = *wrapper.getRack();
    };

    /** Records every call of a rack parameter's mapping listeners, for as long as it lives. */
    struct MappingCalls
    {
        void attach (MappableNonModuleParameterBase& parameter)
        {
            // The callback keeps this object's address, so the object has to stay where it is
            // while attached.
            registration = parameter.addMappingListener ([this] (int index, bool isMacro) { calls.push_back ({ index, isMacro }); });
        }

        std::vector<std::pair<int, bool>> calls;
        // Declared after the calls so that it is destroyed first: the callback is gone before the
        // vector it writes to.
        std::unique_ptr<MappableNonModuleParameterBase::MappingListener> registration;
    };
}

//==============================================================================
TEST_F (ParameterManagerFixture, TheFirstRestoreKeepsTheMacrosInUseAndHandsThemToTheHostInIndexOrder)
{
    // Before a restore all 64 macros exist, but the host has been told of none of them.
    ASSERT_EQ (manager().macros.size(), 64);
    EXPECT_EQ (hostParameterIds(), juce::StringArray ("bypass"));

    // The module names macro 5 and the row macro 0. Modules are given first, so the order checked
    // below cannot simply be the order of the arguments.
    rack.setStateInformation (stateWith ({ { "pan/pan", "MacroParameter_05" } }, { { "rowMix", "MacroParameter_00" } }));

    EXPECT_EQ (hostParameterIds(), juce::StringArray ("bypass", "MacroParameter_00", "MacroParameter_05"));
    ASSERT_EQ (manager().macros.size(), 2);
    // From here on position and index differ: macros[1] is macro 5.
    EXPECT_EQ (manager().macros[0]->getIndex(), 0);
    EXPECT_EQ (manager().macros[1]->getIndex(), 5);
    EXPECT_TRUE (manager().macrosRegistered.load());
    EXPECT_FALSE (manager().restoringMappings.load());

    // The row's mix knows its macro; the pan follows macro 5.
    EXPECT_EQ (rack.getRow (0)->getMixParameter()->macroIndex, 0);
    auto* pan = module (1)->getParameterById ("pan/pan");
    ASSERT_NE (pan, nullptr);
    EXPECT_NE (manager().macros[1]->getAssignment (pan), nullptr);

    // A later state that maps other macros changes nothing the host sees; mappings onto
    // macros that are gone are skipped.
    rack.setStateInformation (stateWith ({ { "gain/gain", "MacroParameter_07" }, { "pan/pan", "MacroParameter_00" } }));

    EXPECT_EQ (hostParameterIds(), juce::StringArray ("bypass", "MacroParameter_00", "MacroParameter_05"));
    EXPECT_EQ (manager().macros[0]->getNumAssignments(), 2); // the row's mix, as written, and the pan
    // The pan has moved to macro 0. Macro 5 stays in the list and with the host, though nothing is
    // assigned to it any more.
    EXPECT_EQ (manager().macros[1]->getNumAssignments(), 0);
    // The gain asked for macro 7, which the first restore dropped, so the lookup gives null and
    // the mapping is skipped.
    EXPECT_EQ (manager().findMacro ("MacroParameter_07"), nullptr);
}

TEST_F (ParameterManagerFixture, SettingsNodesAreAddedAndLegacyNamesTaken)
{
    auto state = stateWith ({ { "pan/pan", "MacroParameter_05" } });
    // Taken out so that the restore has to build the settings itself.
    state.removeChild (state.getChildWithName ("MacroSettings"), nullptr);
    state.getChildWithName ("FxRack").getChild (0).getChildWithName ("NonModuleParams").getChildWithName ("PARAMS")
         .setProperty ("macroName_5", "Drive", nullptr)
         .setProperty ("macroName_6", "", nullptr);

    // Called directly, because the restore writes the settings nodes into the tree it is given and
    // the test reads them from there.
    manager().restoreParameterMappings (state, rack, {});

    const auto settings = state.getChildWithName ("MacroSettings");
    ASSERT_TRUE (settings.isValid());
    // One node for each of the 64 macros, whether in use or not, although the state maps only
    // macro 5.
    EXPECT_EQ (settings.getNumChildren(), 64);
    EXPECT_EQ (settings.getChildWithName ("MacroParameter_05").getProperty ("name").toString(), "Drive");
    // An empty legacy name is not carried over: the node exists but has no name property.
    EXPECT_FALSE (settings.getChildWithName ("MacroParameter_06").hasProperty ("name"));
    EXPECT_EQ (manager().findMacro ("MacroParameter_05")->getName (100), "Drive");
}

TEST_F (ParameterManagerFixture, MappingKeysDecideWhatIsRestored)
{
    auto state = stateWith ({ { "pan/pan", "MacroParameter_01" } }, { { "rowEnabled", "MacroParameter_02" } });
    auto rowState = state.getChildWithName ("FxRack").getChild (0);

    // An automation slot key: a row parameter then gets no macro, a module parameter still does.
    rowState.getChildWithName ("NonModuleParams").getChildWithName ("PARAMS").getChild (0).setProperty (mappedParameterId, "Slot", nullptr);
    rowState.getChildWithName ("FxNodes").getChild (1).getChildWithName ("FxNodeParams").getChildWithName ("PARAMS")
            .getChildWithProperty ("paramId", "pan/pan").setProperty (mappedParameterId, "Slot", nullptr);

    // A PARAM naming no parameter of its module.
    juce::ValueTree unknown ("PARAM");
    unknown.setProperty ("paramId", "nope", nullptr).setProperty (macroParameterId, "MacroParameter_03", nullptr);
    rowState.getChildWithName ("FxNodes").getChild (0).getChildWithName ("FxNodeParams").getChildWithName ("PARAMS").appendChild (unknown, nullptr);

    rack.setStateInformation (state);

    // Macro 2 was named only by the row's switch, whose slot key comes first, and macro 3 only by
    // a parameter that does not exist, so neither counts as in use.
    EXPECT_EQ (hostParameterIds(), juce::StringArray ("bypass", "MacroParameter_01"));
    EXPECT_EQ (rack.getRow (0)->getEnabledParameter()->macroIndex, -1);
    // The unknown PARAM costs its module nothing: both nodes are still restored.
    EXPECT_EQ (rack.getRow (0)->getNumNodes(), 2);
}

TEST_F (ParameterManagerFixture, WrittenMappingsRestoreTheSameAssignments)
{
    rack.setStateInformation (stateWith ({ { "pan/pan", "MacroParameter_04" } }, { { "rowMix", "MacroParameter_04" } }));
    auto* macro = manager().findMacro ("MacroParameter_04");
    ASSERT_NE (macro, nullptr);
    ASSERT_EQ (macro->getNumAssignments(), 2);
    // A curve and a range are changed so that the round trip has more to carry than which
    // parameter belongs to which macro.
    macro->getAssignmentAt (0)->setMappingCurveType (2);
    macro->getAssignmentAt (1)->rangeEnd = 0.5f;

    const auto written = rack.getStateInformation();
    const auto rowState = written.getChildWithName ("FxRack").getChild (0);
    const auto rowParams = rowState.getChildWithName ("NonModuleParams").getChildWithName ("PARAMS");
    EXPECT_EQ (rowParams.getChildWithProperty ("paramId", "rowMix").getProperty (macroParameterId).toString(), "MacroParameter_04");
    EXPECT_TRUE (rowParams.hasProperty ("macroName_4"));

    // A restore may add nodes to the tree it gets, so it is given a copy and written stays as it
    // was for the comparison below.
    rack.setStateInformation (written.createCopy());
    ASSERT_EQ (macro->getNumAssignments(), 2);

    const auto rewritten = rack.getStateInformation();
    // Compares the rack part alone, as whole trees: an assignment that came back with another
    // curve, range or order would show up as a difference.
    EXPECT_TRUE (written.getChildWithName ("FxRack").isEquivalentTo (rewritten.getChildWithName ("FxRack")))
        << written.getChildWithName ("FxRack").toXmlString() << "\n----\n" << rewritten.getChildWithName ("FxRack").toXmlString();
}

TEST_F (ParameterManagerFixture, RemovingARowParametersMappingsResetsItsMarks)
{
    rack.setStateInformation (stateWith ({}, { { "rowMix", "MacroParameter_02" } }));
    auto* mix = rack.getRow (0)->getMixParameter();
    ASSERT_EQ (mix->macroIndex, 2);

    // Attached only after the restore, which sends notices of its own, so that the list holds
    // nothing but the calls made by the removal.
    MappingCalls calls;
    calls.attach (*mix);
    manager().removeParameterMappings (mix, rack.getRow (0));

    EXPECT_EQ (mix->macroIndex, -1);
    EXPECT_EQ (mix->automationIndex, -1);
    // Each notice makes two calls, first with the macro index, then with the slot index. The slot
    // is reset while the macro is still 2, giving 2 and -1; then the macro is reset, giving -1 and
    // -1.
    const std::vector<std::pair<int, bool>> expected { { 2, true }, { -1, false }, { -1, true }, { -1, false } };
    EXPECT_EQ (calls.calls, expected);
    EXPECT_EQ (manager().findMacro ("MacroParameter_02")->getNumAssignments(), 0);
}

/** A mapping callback is called only while its registration lives: an owner that goes
    takes its callback along, and a callback may end registrations while it runs. */
TEST_F (ParameterManagerFixture, MappingListenersLastAsLongAsTheirRegistration)
{
    auto* mix = rack.getRow (0)->getMixParameter();
    std::vector<std::pair<int, bool>> kept;

    // The returned object is the registration itself; letting go of it would end the callback.
    auto stays = mix->addMappingListener ([&kept] (int index, bool isMacro) { kept.push_back ({ index, isMacro }); });

    {
        MappingCalls gone;
        gone.attach (*mix);
        EXPECT_EQ (mix->getNumMappingListeners(), 2);
    }

    EXPECT_EQ (mix->getNumMappingListeners(), 1);

    // A callback that ends its own registration on its first call is not called again.
    std::unique_ptr<MappableNonModuleParameterBase::MappingListener> once;
    int onceCalls = 0;
    // Captured by reference because once is still empty when the lambda is made and is filled only
    // when addMappingListener returns.
    once = mix->addMappingListener ([&] (int, bool) { ++onceCalls; once.reset(); });

    mix->macroIndex = 3;
    mix->notifyMappingListeners();

    // One notice makes two calls, macro then slot, so the count would be 2 if the callback were
    // still registered for the second. The other listener gets both, undisturbed by the change
    // during the round.
    EXPECT_EQ (onceCalls, 1);
    EXPECT_EQ (once, nullptr);
    const std::vector<std::pair<int, bool>> expected { { 3, true }, { -1, false } };
    EXPECT_EQ (kept, expected);
    // The index was set by hand with no assignment behind it, so it is put back before the rest of
    // the test.
    mix->macroIndex = -1;

    // The parameter going first leaves the registration harmless.
    auto row = std::make_unique<ProcessorRow> (wrapper, &rack);
    auto orphan = row->getMixParameter()->addMappingListener ([] (int, bool) {});
    // The usual order turned round: the row takes its mix parameter with it while the registration
    // still exists.
    row.reset();
    orphan.reset();
}

TEST_F (ParameterManagerFixture, RemovingANodeOrItsRowTakesItsMappingsAlong)
{
    rack.setStateInformation (stateWith ({ { "pan/pan", "MacroParameter_01" }, { "gain/gain", "MacroParameter_02" } }));
    auto* panMacro = manager().findMacro ("MacroParameter_01");
    auto* gainMacro = manager().findMacro ("MacroParameter_02");
    ASSERT_EQ (panMacro->getNumAssignments(), 1);

    rack.getRow (0)->removeFxNode (rack.getRow (0)->getRowNode (1), true);
    EXPECT_EQ (panMacro->getNumAssignments(), 0);
    // Only the removed node's mapping goes; the gain in the same row keeps its own.
    EXPECT_EQ (gainMacro->getNumAssignments(), 1);

    rack.removeAllRows();
    EXPECT_EQ (gainMacro->getNumAssignments(), 0);

    // The macros outlive their targets: moving them touches nothing that is gone.
    gainMacro->setValueNotifyingHost (0.3f);
    // Runs whatever the move has posted, so that late messages too have to cope with targets that
    // are gone.
    QeltaTest::pumpMessages (5);
}

TEST_F (ParameterManagerFixture, SettingsChangesMarkThePresetOnlyOutsideRestoresAndPreparation)
{
    rack.setStateInformation (stateWith ({ { "pan/pan", "MacroParameter_01" } }));
    ASSERT_TRUE (QeltaTest::pumpMessagesUntil ([] { return true; }));
    QeltaTest::pumpMessages (5); // the manager finds its preset manager once the plug-in is built

    auto& presets = rack.getPresets();
    auto* macro = manager().findMacro ("MacroParameter_01");
    // Calls the macro's listeners directly. No setting really changes, so a mark can come only
    // from the way the notice is handled.
    const auto changeSettings = [&] { macro->callTypeListeners ([macro] (MacroParameter::TypeListener& l) { l.macroSettingsChanged (macro); }); };

    presets.setCurrentPresetWasModified (false);
    // Raised by hand in place of a real prepareToPlay, so that only the flag is tested.
    wrapper.insidePrepareToPlay = true;
    changeSettings();
    wrapper.insidePrepareToPlay = false;
    EXPECT_FALSE (presets.getCurrentPresetWasModified());

    rack.loading = true;
    changeSettings();
    rack.loading = false;
    EXPECT_FALSE (presets.getCurrentPresetWasModified());

    // The same call with both flags down does set the mark, which shows that the two silent cases
    // were silent because of the flags.
    changeSettings();
    EXPECT_TRUE (presets.getCurrentPresetWasModified());
}

TEST_F (ParameterManagerFixture, TheBlockCounterCountsRackBlocks)
{
    // A cast to a reference throws if the canvas state is of another type, so the test fails here
    // and does not go on with a null pointer.
    auto& canvas = dynamic_cast<Quorvex::TheOrlith::CanvasState&> (manager().getCanvasState());
    EXPECT_EQ (canvas.getBlockCount(), 0u);

    wrapper.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    for (int i = 0; i < 3; ++i)
    {
        // The rack writes its output into the same buffer, so it is cleared to give each block
        // silent input.
        buffer.clear();
        wrapper.processBlock (buffer, midi);
    }

    // Counts blocks, not samples: three calls of 64 samples each give 3.
    EXPECT_EQ (canvas.getBlockCount(), 3u);
    wrapper.releaseResources();
}

TEST_F (ParameterManagerFixture, ARestoreResetsEachRowsMixMarksBeforeItsSwitchs)
{
    auto* row = rack.getRow (0);
    std::vector<juce::String> order;
    // The registrations are kept in variables because a callback ends together with its
    // registration.
    const auto mixCalls = row->getMixParameter()->addMappingListener ([&order] (int, bool) { order.push_back ("mix"); });
    const auto switchCalls =
        row->getEnabledParameter()->addMappingListener ([&order] (int, bool) { order.push_back ("enabled"); });

    // Nothing is mapped in this state, yet the marks are reset and the listeners told: the reset
    // does not depend on a mark having been set.
    manager().restoreParameterMappings (rack.getStateInformation(), rack, {});

    // Each parameter's reset tells its listeners twice (the slot, then the macro), each
    // time with both marks.
    const std::vector<juce::String> expected { "mix", "mix", "mix", "mix", "enabled", "enabled", "enabled", "enabled" };
    EXPECT_EQ (order, expected);
}

TEST_F (ParameterManagerFixture, AModuleParameterSetWhileMappingsAreRestoredLeavesThePresetUnmarked)
{
    // Lets pending set-up messages run first, since the manager finds the preset manager only once
    // the plug-in is built; without it the last expectation could fail.
    QeltaTest::pumpMessages (5);
    auto& presets = rack.getPresets();
    auto* gain = module (0)->getParameterById ("gain/gain");
    ASSERT_NE (gain, nullptr);

    presets.setCurrentPresetWasModified (false);
    // Raised by hand to stand for a restore in progress; the flag alone has to hold back the mark.
    manager().restoringMappings = true;
    gain->setValueNotifyingHost (0.25f);
    manager().restoringMappings = false;
    EXPECT_FALSE (presets.getCurrentPresetWasModified());

    // Differs from the 0.25 set above, so this is a real change of value.
    gain->setValueNotifyingHost (0.75f);
    EXPECT_TRUE (presets.getCurrentPresetWasModified());
}

TEST_F (ParameterManagerFixture, TheManagerOwnsTheLookOfTheMappingPopups)
{
    auto& look = manager().getMappingPopupLookAndFeel();

    EXPECT_EQ (look.findColour (juce::PopupMenu::backgroundColourId), ParameterMappingPopupColours::popupBackground);
    EXPECT_EQ (look.getPopupMenuBorderSizeWithOptions ({}), 6);
    // Compares the typeface objects, not their names, so the font has to use the very typeface
    // that the function returns.
    EXPECT_EQ (look.getPopupMenuFont().getTypefacePtr(), getRobotoRegularTypeface());

    // One look per manager: another plug-in's manager has its own.
    TestWrapper other { TestWrapper::stereoBuses() };
    // Compares addresses: two managers must not share one object, even if both look the same.
    EXPECT_NE (&other.getRack()->getParameterManager().getMappingPopupLookAndFeel(), &look);
}

//==============================================================================
namespace
{
    // The component's name holds the parameter ID, which is all that links the widget to its
    // parameter here. The range is 0 to 1, so the slider can show the normalised value as it is.
    struct MarkedSlider : juce::Slider, ModuleUiElement
    {
        explicit MarkedSlider (const juce::String& id) { setName (id); setRange (0.0, 1.0); }
    };

    struct MarkedCombo : juce::ComboBox, ModuleUiElement
    {
        explicit MarkedCombo (const juce::String& id)
        {
            setName (id);
            // Item IDs start at 1 because JUCE uses 0 for no selection; the item indexes checked
            // later run from 0 to 3.
            addItemList ({ "a", "b", "c", "d" }, 1);
        }
    };

    struct TestEditor : FxModuleEditor
    {
        explicit TestEditor (juce::AudioProcessor& p) : FxModuleEditor (p)
        {
            // Added without being shown, so that its becoming visible can only come from a
            // mapping.
            addChildComponent (enableMark);
            addAndMakeVisible (gain);
            addAndMakeVisible (enabled);
            setSize (100, 100);
        }

        ModuleEnableMark* getModuleEnableMark() override { return &enableMark; }

        ModuleEnableMark enableMark;
        MarkedSlider gain { "gain/gain" };
        MarkedCombo enabled { "device/enabled" };
    };

    /** A gain node whose editor shows marks. */
    struct NodeWithEditor : CppFxModuleProcessor
    {
        using CppFxModuleProcessor::CppFxModuleProcessor;
        // The caller takes ownership of the editor; the test below keeps it in a unique_ptr.
        juce::AudioProcessorEditor* createModuleEditor() override { return new TestEditor (getAudioProcessor()); }
    };
}

TEST (MappingMarks, EnableSwitchIdsAndComboIndexes)
{
    // The ID has to end in a slash followed by exactly "enabled": the bare word lacks the slash,
    // and "device/enabledness" goes on after it.
    for (const auto& [id, isSwitch] : { std::pair { "device/enabled", true }, { "band2/enabled", true },
                                        { "enabled", false }, { "gain/gain", false }, { "device/enabledness", false } })
        EXPECT_EQ (isModuleEnableParameterId (id), isSwitch) << id;
}

TEST_F (ParameterManagerFixture, MarksInAnOpenModuleEditorFollowTheMappings)
{
    // Stands alone, without a row, and is declared before the editor so that it outlives it.
    NodeWithEditor node ("qx_cppfx_gain", &rack, nullptr, {});
    std::unique_ptr<juce::AudioProcessorEditor> editor (node.createEditorIfNeeded());
    auto* testEditor = dynamic_cast<TestEditor*> (editor.get());
    ASSERT_NE (testEditor, nullptr);

    auto* gain = node.getParameterById ("gain/gain");
    auto* enabled = node.getParameterById ("device/enabled");
    ASSERT_NE (gain, nullptr);
    ASSERT_NE (enabled, nullptr);

    // No restore has run in this test, so the list is whole and macros[3] is macro 3.
    auto& macro = *manager().macros[3];
    macro.addAssignment (enabled, &node);
    macro.markTargetAssigned (enabled, &node);

    // The ID ends in "/enabled", so the editor's enable mark shows the macro as well as the combo
    // that carries that name.
    EXPECT_EQ (testEditor->enableMark.index, 3);
    EXPECT_TRUE (testEditor->enableMark.isVisible());
    EXPECT_TRUE (testEditor->enabled.assignedToMacro);
    EXPECT_EQ (testEditor->enabled.macroIndex, 3);

    // The widget follows the value it was given: a combo of 4 items rounds halves to even.
    for (const auto& [value, item] : { std::pair { 0.5f, 2 }, { 0.4f, 1 }, { 1.0f, 3 } })
    {
        enabled->setValueNotifyingHost (value);
        syncCppModuleUiParameterValue (enabled, &node);
        // The value is scaled to the last index, 3, and rounded: 0.5 gives 1.5, a tie that goes to
        // the even 2; 0.4 gives 1.2 and so 1; 1.0 gives 3.
        EXPECT_EQ (testEditor->enabled.getSelectedItemIndex(), item) << value;
    }

    macro.addAssignment (gain, &node);
    macro.markTargetAssigned (gain, &node);
    EXPECT_TRUE (testEditor->gain.assignedToMacro);
    // The slider holds a double and the parameter a float, hence the small tolerance.
    EXPECT_NEAR (testEditor->gain.getValue(), gain->getValue(), 1.0e-6);

    // One call takes away both of the node's assignments and clears the marks in the editor that
    // is still open.
    manager().removeModuleMappings (&node);
    EXPECT_EQ (macro.getNumAssignments(), 0);
    EXPECT_EQ (testEditor->enableMark.index, -1);
    EXPECT_FALSE (testEditor->enableMark.isVisible());
    EXPECT_FALSE (testEditor->gain.assignedToMacro);
    EXPECT_EQ (testEditor->gain.macroIndex, -1);

    // The editor goes before the node, and messages run after that, so anything still posted for
    // it arrives when it no longer exists.
    editor.reset();
    QeltaTest::pumpMessages (5);
}

TEST_F (ParameterManagerFixture, AMacroDrivingOnlyTheRackWideOversamplingIsInUse)
{
    // No PARAM names a macro, so the oversampling node added below is the only thing that can keep
    // one in use.
    auto state = stateWith ({});
    auto oversampling = state.getOrCreateChildWithName ("NubboProperties", nullptr).getOrCreateChildWithName ("oversampling", nullptr);
    oversampling.setProperty ("usesOversampling", true, nullptr)
                .setProperty ("oversampling", 0.25, nullptr)
                .setProperty ("mappedToMacro", 7, nullptr);

    rack.setStateInformation (state);

    EXPECT_EQ (hostParameterIds(), juce::StringArray ("bypass", "MacroParameter_07"));
    auto* parameter = rack.getRackOversamplingParameter();
    ASSERT_NE (parameter, nullptr);
    // The macro's own index, not its place in a list that the restore has shortened.
    EXPECT_EQ (parameter->macroIndex, 7);

    // Written back, it names the same macro.
    const auto written = rack.getStateInformation().getChildWithName ("NubboProperties").getChildWithName ("oversampling");
    EXPECT_EQ ((int) written.getProperty ("mappedToMacro"), 7);
}
