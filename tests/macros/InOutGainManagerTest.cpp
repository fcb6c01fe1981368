/*
 * Checks the input and output gain macros of a rack end to end: how they are restored from saved
 * state, how they drive the gain module, how the link mirrors one onto the other, and how they are
 * reset and saved again. Most tests share a fixture that first restores a state marking both
 * macros as host parameters, then keeps pointers to the pair the manager created. Tests move a
 * macro through its normalised value, and only a change made inside an open gesture is mirrored to
 * the linked partner. Later states are pushed through the same rack, so the tests also pin down
 * that the macro objects stay the same while their settings change.
 */
#include "core/Identifiers.h"
#include "macros/InOutGainManager.h"
#include "macros/ParameterManager.h"
#include "module-host/FxModuleProcessorWrapper.h"
#include "rack/Processor.h"

#include "support/MessageLoop.h"
#include "support/TestWrapper.h"

#include <gtest/gtest.h>

using namespace Quorvex::FxRack;
using QeltaTest::TestWrapper;

namespace
{
    // Builds the node a saved gain macro has. The mid point of -16.123 dB matches a skew of 1.5:
    // it lies (64 - 16.123) / 76 = 0.63 of the way up the range, and 0.63 to the power 1.5 is 0.5.
    juce::ValueTree gainMacroNode (const juce::String& id, const juce::var& addedToPlugin)
    {
        juce::ValueTree node (id);
        node.setProperty ("name", id == "InputGain" ? "In" : "Out", nullptr)
            .setProperty ("type", 0, nullptr)
            .setProperty ("min", -64.0, nullptr)
            .setProperty ("max", 12.0, nullptr)
            .setProperty ("step", 0.01, nullptr)
            .setProperty ("unit", "dB", nullptr)
            .setProperty ("initialKnobValue", 0.0, nullptr)
            .setProperty ("knobIsLinear", false, nullptr)
            .setProperty ("knobValueAtMidPoint", -16.123, nullptr);

        // A void value leaves the property out altogether, which is a different state from false:
        // the usage test below distinguishes unset, true and false.
        if (! addedToPlugin.isVoid())
            node.setProperty ("AddedToPlugin", addedToPlugin, nullptr);

        return node;
    }

    /** A bare plug-in whose rack has restored gain macros that are host parameters. */
    struct GainFixture : public ::testing::Test
    {
        GainFixture()
        {
            // The state has to go in before the pointers are fetched, since the tests rely on the
            // pair this restore has set up.
            rack.setStateInformation (stateWithGains (true));
            input = gains.getInputGainMacro();
            output = gains.getOutputGainMacro();
        }

        static juce::ValueTree stateWithGains (const juce::var& addedToPlugin)
        {
            // The link starts off, so a test that needs it switches it on itself, at gain values
            // of its own choosing.
            juce::ValueTree state ("rackProcessorSaveTree");
            auto manager = state.getOrCreateChildWithName ("InOutGainManager", nullptr);
            manager.setProperty ("Linked", false, nullptr);
            manager.appendChild (gainMacroNode ("InputGain", addedToPlugin), nullptr);
            manager.appendChild (gainMacroNode ("OutputGain", addedToPlugin), nullptr);
            return state;
        }

        // Takes decibels but sends the normalised value, skew included: -64 dB becomes 0, -16.123
        // dB about 0.5 and 12 dB becomes 1. No gesture is opened, so a linked partner stays where
        // it is.
        static void setDecibels (GainMacroParameter& macro, float db)
        {
            macro.setValueNotifyingHost (macro.getNormalisableRange().convertTo0to1 (db));
        }

        // The value changes between the begin and the end of the gesture, which is the condition
        // for the link to mirror it.
        static void dragTo (GainMacroParameter& macro, float db)
        {
            macro.beginChangeGesture();
            setDecibels (macro, db);
            macro.endChangeGesture();
        }

        // Members initialise in this order, and the references below are taken from the wrapper,
        // so it has to stay first.
        TestWrapper wrapper { TestWrapper::stereoBuses() };
        Processor& rack = *wrapper.getRack();
        InOutGainManager& gains = rack.getInOutGainManager();
        // Null until the constructor body has restored the state; the first test asserts that both
        // were found.
        GainMacroParameter* input = nullptr;
        GainMacroParameter* output = nullptr;
    };
}

//==============================================================================
TEST_F (GainFixture, GainMacrosInUseAreHostParametersDrivingTheirModulesInDecibels)
{
    ASSERT_NE (input, nullptr);
    ASSERT_NE (output, nullptr);
    EXPECT_TRUE (wrapper.getParameters().contains (input));
    EXPECT_TRUE (wrapper.getParameters().contains (output));
    EXPECT_EQ (input->getName (100), "In");
    EXPECT_EQ (output->getName (100), "Out");
    EXPECT_TRUE (input->isInUse());

    // Direct mapping: the module shows the macro's dB, snapped to its own range.
    auto* module = gains.getInputGainModule()->getParameter ("gain/gain");
    ASSERT_NE (module, nullptr);

    // The list covers both ends of the macro's range, where a module with a narrower range has to
    // stop at its own limit; the expected value is therefore clamped to the module's range first.
    for (const auto db : { -6.0f, 0.0f, 12.0f, -64.0f })
    {
        setDecibels (*input, db);
        const auto expected = juce::jlimit (module->getNormalisableRange().start, module->getNormalisableRange().end, db);
        EXPECT_NEAR (module->convertFrom0to1 (module->getValue()), expected, 0.02f) << db;
    }

    // Only the input gain is a meta-parameter, and only while linked.
    EXPECT_FALSE (input->isMetaParameter());
    gains.linkValue = true;
    EXPECT_TRUE (input->isMetaParameter());
    EXPECT_TRUE (output->isMetaParameter());
}

TEST_F (GainFixture, TheLinkKeepsTheSumWhileOneSideIsDragged)
{
    // Both values are set before the link goes on, because switching it on captures their
    // midpoint: (-6 + 0) / 2 = -3 dB. From then on the partner aims at twice the midpoint minus
    // the dragged value.
    setDecibels (*input, -6.0f);
    setDecibels (*output, 0.0f);
    gains.linkValue = true;

    EXPECT_TRUE (gains.linkActive.load());
    EXPECT_NEAR (gains.midpoint.load(), -3.0f, 1.0e-3f);
    EXPECT_NEAR (output->getDecibels(), 0.0, 0.01);       // linking changes nothing

    // Twice the midpoint is -6, so dragging the input to -4 puts the output at -6 + 4 = -2 dB.
    dragTo (*input, -4.0f);
    EXPECT_NEAR (output->getDecibels(), -2.0, 0.01);

    dragTo (*input, -64.0f);
    EXPECT_NEAR (output->getDecibels(), 12.0, 0.01);      // 58 dB clamped to the range

    // Outside a gesture (automation without gestures, state loading) nothing moves.
    setDecibels (*input, -10.0f);
    EXPECT_NEAR (output->getDecibels(), 12.0, 0.01);

    // While the input's gesture is open, the output's gesture does not take over.
    input->beginChangeGesture();
    output->beginChangeGesture();
    setDecibels (*output, 0.0f);
    EXPECT_NEAR (input->getDecibels(), -10.0, 0.01);
    // The target is still the sum captured when the link went on: -6 + 8 = 2 dB. Neither the
    // clamped drag nor the changes made outside the leading gesture have moved the midpoint,
    // although the two gains stood at -10 and 0 just before.
    setDecibels (*input, -8.0f);
    EXPECT_NEAR (output->getDecibels(), 2.0, 0.01);
    output->endChangeGesture();
    input->endChangeGesture();

    // Switching the link off stops the mirroring.
    gains.linkValue = false;
    EXPECT_FALSE (gains.linkActive.load());
    dragTo (*input, -20.0f);
    EXPECT_NEAR (output->getDecibels(), 2.0, 0.01);
}

TEST_F (GainFixture, AGainMacroNoLongerUsedGoesBackToItsDefaultsAskingFirstBeyondThreeDecibels)
{
    juce::StringArray shownMessages;
    std::function<void (int)> pendingAnswer;

    // Stands in for the real dialog: it records the message and keeps the callback, so the test
    // decides when the answer arrives and can look at the macro in between.
    gains.messageBoxLauncher = [&] (const juce::MessageBoxOptions& options, std::function<void (int)> callback)
    {
        EXPECT_EQ (options.getTitle(), "Reset Gain");
        EXPECT_EQ (options.getNumButtons(), 1);
        EXPECT_EQ (options.getButtonText (0), "Continue");
        shownMessages.add (options.getMessage());
        pendingAnswer = std::move (callback);
    };

    // The limit itself does not ask: 3.0 dB resets silently, and only a larger distance from 0 dB
    // shows the dialog. Cuts count like boosts, and the text carries the sign and two decimals.
    const struct { float db; bool asks; const char* shown; } cases[] {
        { 2.5f,  false, "" },
        { 3.0f,  false, "" },
        { 6.0f,  true,  "6.00" },
        { -7.5f, true,  "-7.50" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.db);
        shownMessages.clear();
        pendingAnswer = nullptr;

        setDecibels (*input, c.db);
        // Switched on again in each round, as the reset at the end of the previous round has
        // switched it off; otherwise the check below would prove nothing.
        gains.linkValue = true;
        input->addedToPlugin = juce::var();   // in use only while the GUI shows it: now not
        ASSERT_FALSE (input->isInUse());

        gains.checkUsage (*input);

        if (c.asks)
        {
            ASSERT_EQ (shownMessages.size(), 1);
            EXPECT_EQ (shownMessages[0], juce::String ("This action requires resetting the connected gain parameter.\n Your gain will be adjusted by ")
                                             + c.shown + " dB.");
            EXPECT_NEAR (input->getDecibels(), c.db, 0.01);     // nothing changes before the answer
            ASSERT_NE (pendingAnswer, nullptr);
            pendingAnswer (1);
        }
        else
        {
            EXPECT_TRUE (shownMessages.isEmpty());
        }

        // Reached by both paths: the silent reset has happened within checkUsage, the other one
        // within the callback.
        EXPECT_NEAR (input->getDecibels(), 0.0, 0.01);
        EXPECT_FALSE ((bool) gains.linkValue.getValue());    // a reset switches the link off
        EXPECT_TRUE (input->addedToPlugin.getValue().isVoid());
    }

    // "AddedToPlugin" alone decides when it is set.
    input->addedToPlugin = true;
    EXPECT_TRUE (input->isInUse());
    input->addedToPlugin = false;
    EXPECT_FALSE (input->isInUse());

    // A dialog answered after its gain macro went does nothing (checked by the weak reference).
    setDecibels (*output, 9.0f);
    output->addedToPlugin = juce::var();
    gains.checkUsage (*output);
    ASSERT_NE (pendingAnswer, nullptr);
    pendingAnswer (1);
    EXPECT_NEAR (output->getDecibels(), 0.0, 0.01);
}

TEST_F (GainFixture, SavedGainMacrosCarryTheirValueOnlyWhileNotInUse)
{
    juce::ValueTree managerTree ("InOutGainManager");
    setDecibels (*input, -12.0f);

    // Saved as not in use first, so that the node holds a MacroValue which the second save then
    // has to take away.
    input->addedToPlugin = false;
    GainMacroParameter::saveMacroValue (managerTree, input);
    // A ValueTree is a handle to shared data, so this one also shows what the second save writes
    // to the same node.
    auto node = managerTree.getChildWithName ("InputGain");
    ASSERT_TRUE (node.hasProperty ("MacroValue"));
    // The stored value is the normalised one, not decibels: -12 dB is kept as about 0.566.
    EXPECT_NEAR ((double) node.getProperty ("MacroValue"), input->getValue(), 1.0e-6);
    EXPECT_FALSE ((bool) node.getProperty ("AddedToPlugin"));

    input->addedToPlugin = true;
    GainMacroParameter::saveMacroValue (managerTree, input);
    EXPECT_FALSE (node.hasProperty ("MacroValue"));         // a stale value is removed
    EXPECT_TRUE ((bool) node.getProperty ("AddedToPlugin"));

    GainMacroParameter::saveMacroValue (managerTree, nullptr); // nothing for no macro
    // Still one child after three calls: the second save reused the node with the macro's ID, and
    // the null macro added none.
    EXPECT_EQ (managerTree.getNumChildren(), 1);
}

TEST_F (GainFixture, LaterStatesReuseThePairAndAStateWithoutGainsGivesTheDefaults)
{
    // The count is taken after the fixture's restore; a later restore that registered a second
    // pair would raise it.
    const auto parameters = wrapper.getParameters().size();
    setDecibels (*input, -20.0f);
    input->getNormalisableRange();

    auto state = stateWithGains (true);
    state.getChildWithName ("InOutGainManager").getChildWithName ("InputGain").setProperty ("max", 24.0, nullptr);
    rack.setStateInformation (state);

    EXPECT_EQ (gains.getInputGainMacro(), input);
    EXPECT_EQ (wrapper.getParameters().size(), parameters);
    EXPECT_FLOAT_EQ (input->getNormalisableRange().end, 24.0f);

    // A state without the manager's node must undo the 24 dB maximum and the -20 dB value set
    // above, while the macro object itself stays.
    rack.setStateInformation (juce::ValueTree ("rackProcessorSaveTree"));
    EXPECT_EQ (gains.getInputGainMacro(), input);
    EXPECT_FLOAT_EQ (input->getNormalisableRange().start, -64.0f);
    EXPECT_FLOAT_EQ (input->getNormalisableRange().end, 12.0f);
    EXPECT_NEAR (input->getKnobValueAtMidPoint(), -16.123, 0.001);
    EXPECT_EQ (input->getUnit(), "dB");
    EXPECT_NEAR (input->getDecibels(), 0.0, 0.01);
}

TEST_F (GainFixture, AStoredGainMacroThatNamesNoUnitKeepsDecibels)
{
    // A percent knob first, so that a reader falling back to "%" shows.
    auto state = stateWithGains (true);
    auto inputNode = state.getChildWithName ("InOutGainManager").getChildWithName ("InputGain");
    inputNode.setProperty ("unit", "%", nullptr);
    rack.setStateInformation (state);
    ASSERT_EQ (input->getUnit(), "%");

    // inputNode refers to the node inside state, so removing the property here changes what the
    // next restore reads.
    inputNode.removeProperty ("unit", nullptr);
    rack.setStateInformation (state);
    EXPECT_EQ (input->getUnit(), "dB");
    EXPECT_EQ (input->getLabel(), "dB");
    EXPECT_EQ (input->getDefaultUnit(), "dB");
}

// Uses no fixture, because its constructor would already have restored the pair as host
// parameters; here the first state the rack sees says they are not in use.
TEST (GainMacros, NotInUseTheyBelongToTheRackAndGetTheirSavedValueBack)
{
    TestWrapper wrapper { TestWrapper::stereoBuses() };
    auto& rack = *wrapper.getRack();

    auto state = GainFixture::stateWithGains (false);
    // A normalised value, expected back unchanged from getValue() below.
    state.getChildWithName ("InOutGainManager").getChildWithName ("OutputGain").setProperty ("MacroValue", 0.25, nullptr);
    rack.setStateInformation (state);

    auto& gains = rack.getInOutGainManager();
    auto* output = gains.getOutputGainMacro();
    ASSERT_NE (output, nullptr);
    EXPECT_FALSE (wrapper.getParameters().contains (output));
    EXPECT_TRUE (rack.getParameters().contains (output));
    EXPECT_FLOAT_EQ (output->getValue(), 0.25f);
}

TEST (GainMacros, TheirDefaultRangeIsTheSharedGainRangeAsWritten)
{
    // The shared range is single precision; the macros' own range takes its values as they
    // are written (0.01, not the float's 0.0099999998), so a stored range of the same values
    // matches it exactly.
    const auto& shared = Quorvex::Ids::Parameters::gainRange;
    const auto defaults = Quorvex::FxRack::getDefaultGainMacroRange();
    EXPECT_EQ (defaults.start, -64.0);
    EXPECT_EQ (defaults.end, 12.0);
    EXPECT_EQ (defaults.interval, 0.01);
    EXPECT_EQ (defaults.skew, 1.5);
    EXPECT_FALSE (defaults.symmetricSkew);
    // Narrowed to float, each double must land exactly on the shared range's value, so the two
    // definitions cannot drift apart unnoticed.
    EXPECT_EQ ((float) defaults.start, shared.start);
    EXPECT_EQ ((float) defaults.end, shared.end);
    EXPECT_EQ ((float) defaults.interval, shared.interval);
    EXPECT_EQ ((float) defaults.skew, shared.skew);
}
