/*
 * Drives a rack's single oversampling choice against real module processors and checks what
 * reaches them. One stepped parameter holds the rack-wide factor; a registered module gets that
 * factor, held to its own largest, while its switch is on, and Off otherwise. The fixture takes
 * the rack, its first row, the manager and the parameter from one wrapper, and the tests move them
 * with setRackWide, setSwitch or a hand-built state tree and read the outcome with factorOf.
 * Factors are compared as exponents, so 0 is Off and 4 is 16x. Listener calls, the preset's
 * modified mark, threads, saved state and macro mappings are checked on the same objects.
 */
#include "macros/OversamplingManager.h"
#include "module-host/oversampling/CppOversamplingSwitcher.h"
#include "module-host/CppFxModuleProcessor.h"
#include "module-host/oversampling/OversamplingTestModules.h"
#include "macros/MacroParameter.h"
#include "rack/Processor.h"
#include "rack/ProcessorRow.h"

#include "support/MessageLoop.h"
#include "support/RealtimeGuard.h"
#include "support/TestWrapper.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace
{
using namespace QeltaTest;
using namespace QeltaTest::OversamplingModules;
using Quorvex::FxRack::CppFxModuleProcessor;
using Quorvex::FxRack::FxModuleProcessor;
using Quorvex::FxRack::OversamplingManager;
using Quorvex::FxRack::OversamplingParameter;
using Quorvex::FxRack::Processor;
using Quorvex::FxRack::ProcessorRow;

// Turns listener calls into text such as "on qx_cppfx_testSaturator", so that one comparison of
// the array checks both which calls came and in which order.
struct RecordingListener : OversamplingManager::Listener
{
    void oversamplingModuleAdded (FxModuleProcessor& m) override          { events.add ("added " + m.getModuleTypeId()); }
    void oversamplingModuleRemoved (FxModuleProcessor& m) override        { events.add ("removed " + m.getModuleTypeId()); }

    void oversamplingEnabledChanged (FxModuleProcessor& m, bool on) override
    {
        events.add (juce::String (on ? "on " : "off ") + m.getModuleTypeId());
        // Once false it stays false: a single call from another thread shows up at the end,
        // wherever the later calls came from.
        onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
    }

    juce::StringArray events;
    bool onMessageThread = true;
};

struct ManagerFixture : ::testing::Test
{
    CppFxModuleProcessor& addNode (const char* typeId, bool switchedOn = false)
    {
        auto node = std::make_unique<CppFxModuleProcessor> (typeId, &rack, &row, CppFxModuleProcessor::ModuleHostCallbacks {}, Factory::get());

        // Switched before the node joins the row, so that a test can have a module that is already
        // On at the moment it is registered.
        if (switchedOn)
            node->getEnableOversamplingParameter()->setValueNotifyingHost (1.0f);

        // Ownership passes to the row, so the reference is good only until the node is removed.
        // The cast relies on appendNode handing back the node that was just built here.
        return *static_cast<CppFxModuleProcessor*> (row.appendNode (std::move (node)));
    }

    // Goes through the normalised value: the five choices have indexes 0 to 4, so index 3 is set
    // as 0.75.
    void setRackWide (int index)    { parameter.setValueNotifyingHost (parameter.convertTo0to1 ((float) index)); }
    // The module's own factor as a power of two, not the rack-wide one: 0 is Off, 1 is 2x, 3 is
    // 8x.
    static int factorOf (CppFxModuleProcessor& node) { return node.getOversamplingParameter()->getExponent(); }
    static void setSwitch (CppFxModuleProcessor& node, bool on) { node.getEnableOversamplingParameter()->setValueNotifyingHost (on ? 1.0f : 0.0f); }

    // Builds the tree that restoreState reads. The values are vars so that a test can pass text, a
    // NaN or nothing at all as easily as a number; by default no macro is named and no assignment
    // child is added.
    juce::ValueTree propertiesWith (juce::var value, juce::var macroIndex = -1, juce::ValueTree assignment = {})
    {
        juce::ValueTree properties ("NubboProperties");
        juce::ValueTree oversampling ("oversampling");
        oversampling.setProperty ("oversampling", value, nullptr);
        oversampling.setProperty ("mappedToMacro", macroIndex, nullptr);

        if (assignment.isValid())
            oversampling.appendChild (assignment, nullptr);

        properties.appendChild (oversampling, nullptr);
        return properties;
    }

    // Has to come first: the references below are initialised from it, each from one above, and
    // hold only as long as it lives.
    TestWrapper wrapper { TestWrapper::stereoBuses() };
    Processor& rack { *wrapper.getRack() };
    ProcessorRow& row { *rack.getRow (0) };
    OversamplingManager& manager { *rack.getOversamplingManager() };
    OversamplingParameter& parameter { *manager.getParameter() };
};

//==============================================================================
TEST_F (ManagerFixture, TheRackHoldsTheRackWideFactorAmongItsOwnParameters)
{
    EXPECT_TRUE (rack.getParameters().contains (&parameter));
    EXPECT_FALSE (wrapper.getParameters().contains (&parameter)) << "not a host parameter";
    EXPECT_EQ (parameter.getParameterID(), juce::String ("oversampling"));
    EXPECT_EQ (parameter.getAllValueStrings(), juce::StringArray ({ "Off", "2x", "4x", "8x", "16x" }));
    EXPECT_EQ (parameter.getManager(), &manager);
    // An index of -1 stands for no macro.
    EXPECT_EQ (parameter.macroIndex, -1);
}

TEST_F (ManagerFixture, ModulesFollowTheRackWideFactorWhileTheirSwitchIsOnUpToTheirLargestFactor)
{
    auto& saturator = addNode (SaturatorModule::typeIdText);
    auto& linear = addNode (LinearModule::typeIdText);
    addNode (PlainModule::typeIdText);
    EXPECT_EQ (manager.getModules().size(), 2) << "only modules with a switch";
    EXPECT_EQ (parameter.getNumModules(), 2);

    setRackWide (4);
    EXPECT_EQ (factorOf (saturator), 0) << "switch Off: Off";
    EXPECT_EQ (factorOf (linear), 0);

    // With the rack at exponent 4 each module gets the smaller of 4 and its own limit: the
    // saturator 4, the linear module 1.
    setSwitch (saturator, true);
    setSwitch (linear, true);
    EXPECT_EQ (factorOf (saturator), 4) << "16x";
    EXPECT_EQ (factorOf (linear), 1) << "only 2x on offer";

    // 8x is still above the linear module's limit, so only the saturator moves.
    setRackWide (3);
    EXPECT_EQ (factorOf (saturator), 3);
    EXPECT_EQ (factorOf (linear), 1);

    setSwitch (saturator, false);
    EXPECT_EQ (factorOf (saturator), 0) << "Off at once";
    setSwitch (saturator, true);
    EXPECT_EQ (factorOf (saturator), 3) << "back to the rack-wide choice";

    // Registered while the rack is at 8x: switched On it gets 8x at once, else Off.
    auto& late = addNode (SaturatorModule::typeIdText, true);
    auto& lateOff = addNode (SaturatorModule::typeIdText, false);
    EXPECT_EQ (factorOf (late), 3);
    EXPECT_EQ (factorOf (lateOff), 0);

    // Off wins over the switches: late and linear are still switched On, yet both drop to 0.
    setRackWide (0);
    EXPECT_EQ (factorOf (late), 0);
    EXPECT_EQ (factorOf (linear), 0);
}

TEST_F (ManagerFixture, SettingThePresentValueChangesNothing)
{
    auto& saturator = addNode (SaturatorModule::typeIdText, true);
    setRackWide (2);
    // Needed for the last expectation: on a rack that is not prepared, a rack-wide change leaves
    // the preset's mark alone.
    wrapper.prepareToPlay (48000.0, 256);

    struct Counter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override   { ++changes; }
        // Called once when a gesture begins and once when it ends, so one whole gesture counts as
        // 2.
        void parameterGestureChanged (int, bool) override  { ++gestures; }
        int changes = 0, gestures = 0;
    } counter;

    saturator.getOversamplingParameter()->addListener (&counter);
    // Cleared after the set-up, so that only the calls below can set the mark.
    rack.getPresets().setCurrentPresetWasModified (false);

    setRackWide (2);
    EXPECT_EQ (counter.changes, 0);
    EXPECT_EQ (counter.gestures, 0);
    EXPECT_FALSE (rack.getPresets().getCurrentPresetWasModified());

    setRackWide (1);
    EXPECT_EQ (counter.changes, 1);
    EXPECT_EQ (counter.gestures, 2) << "one gesture around the push";
    EXPECT_TRUE (rack.getPresets().getCurrentPresetWasModified());

    // The counter is a local, while the parameter belongs to a node that lives until the fixture
    // goes, so it has to be taken off before the test returns.
    saturator.getOversamplingParameter()->removeListener (&counter);
}

TEST_F (ManagerFixture, OnlyAPreparedRackMarksThePresetModifiedForARackWideChange)
{
    auto& presets = rack.getPresets();

    presets.setCurrentPresetWasModified (false);
    setRackWide (3);
    EXPECT_FALSE (presets.getCurrentPresetWasModified()) << "not prepared yet";

    auto& saturator = addNode (SaturatorModule::typeIdText);
    // Cleared again once the node is in, so that the switch alone accounts for the mark.
    presets.setCurrentPresetWasModified (false);
    setSwitch (saturator, true);
    EXPECT_TRUE (presets.getCurrentPresetWasModified()) << "a module's switch marks it anyway";

    wrapper.prepareToPlay (48000.0, 256);
    presets.setCurrentPresetWasModified (false);
    setRackWide (1);
    EXPECT_TRUE (presets.getCurrentPresetWasModified());

    // While loading nothing is marked; the factors are still pushed.
    presets.setCurrentPresetWasModified (false);
    rack.loading = true;
    setRackWide (2);
    // Off and On again while loading, so that the switch too has to push the factor: 2, then 0,
    // then 2 once more.
    setSwitch (saturator, false);
    setSwitch (saturator, true);
    rack.loading = false;
    EXPECT_EQ (factorOf (saturator), 2);
    EXPECT_FALSE (presets.getCurrentPresetWasModified());
}

TEST_F (ManagerFixture, ListenersHearModulesComeAndGoAndTheirSwitchesChange)
{
    RecordingListener listener;
    manager.addListener (&listener);

    auto& saturator = addNode (SaturatorModule::typeIdText);
    setSwitch (saturator, true);
    // No messages are pumped before this check: on the message thread the listeners are called
    // before the setter returns.
    EXPECT_EQ (listener.events, juce::StringArray ({ "added qx_cppfx_testSaturator", "on qx_cppfx_testSaturator" }));

    // A switch set on another thread reaches the listeners from the message thread.
    listener.events.clear();
    std::thread other ([&] { setSwitch (saturator, false); });
    other.join();
    // Nothing has run the message loop since the thread ended, so the notice must still be
    // waiting, although the factor has already changed.
    EXPECT_TRUE (listener.events.isEmpty());
    EXPECT_EQ (factorOf (saturator), 0) << "the factor follows at once";
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! listener.events.isEmpty(); }, 2000));
    EXPECT_EQ (listener.events, juce::StringArray ({ "off qx_cppfx_testSaturator" }));
    EXPECT_TRUE (listener.onMessageThread);

    listener.events.clear();
    row.removeFxNode (row.getRowNode (0), true);
    // Removal reports the switch as off before it reports the module as removed, here even though
    // the switch was Off already. A listener therefore gets the "off" while the module is still
    // there.
    EXPECT_EQ (listener.events, juce::StringArray ({ "off qx_cppfx_testSaturator", "removed qx_cppfx_testSaturator" }));
    EXPECT_EQ (parameter.getNumModules(), 0);
    EXPECT_TRUE (manager.getModules().isEmpty());

    // A module that was never registered changes nothing.
    auto stranger = std::make_unique<CppFxModuleProcessor> (SaturatorModule::typeIdText, &rack, &row,
                                                            CppFxModuleProcessor::ModuleHostCallbacks {}, Factory::get());
    listener.events.clear();
    manager.moduleRemoved (row, *stranger);
    parameter.oversamplingModuleRemoved (*stranger);
    parameter.applyToModule (*stranger);
    EXPECT_TRUE (listener.events.isEmpty());

    // The listener is a local and the manager lives on in the fixture, so it must not stay
    // registered.
    manager.removeListener (&listener);
}

TEST_F (ManagerFixture, AValueSetOffTheMessageThreadNeverWaitsForTheModuleList)
{
    auto& saturator = addNode (SaturatorModule::typeIdText, true);
    rack.getPresets().setCurrentPresetWasModified (true);   // so that marking it posts nothing

    std::atomic<bool> done { false };
    QeltaTest::RealtimeGuard::Options options;
    // Start at -1 so that counts that were never taken cannot pass for the expected 0.
    int allocations = -1, deallocations = -1;

    {
        // The message thread is editing the module list (a state load, say).
        const juce::ScopedLock held (parameter.getModuleListLock());

        std::thread audio ([&]
        {
            QeltaTest::RealtimeGuard guard (options);
            parameter.setValueNotifyingHost (1.0f);
            // Disarmed before the counts are read, so that they cover the parameter call and
            // nothing after it.
            guard.disarm();
            allocations = guard.allocations();
            deallocations = guard.deallocations();
            done = true;
        });

        // Polls for up to about a second, 500 times 2 ms, with the list's lock still held: the
        // setter has to get through within that time.
        for (int i = 0; i < 500 && ! done.load(); ++i)
            juce::Thread::sleep (2);

        EXPECT_TRUE (done.load()) << "the audio thread waited for the message thread";
        audio.join();
        EXPECT_EQ (factorOf (saturator), 0) << "not pushed while the list is held";
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (deallocations, 0);
    // The rack-wide value itself was taken at once, 1.0 being index 4 or 16x; only the push to the
    // modules was put off until messages run.
    EXPECT_EQ (parameter.getExponent(), 4);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return factorOf (saturator) == 4; }, 2000)) << "pushed again from the message thread";

    // With the list free, the push happens on the setting thread without allocating. The
    // module's factor takes JUCE's own (uncontended) parameter listener lock for the
    // gesture and the change; the rack-wide factor adds no wait of its own.
    std::thread audio ([&]
    {
        QeltaTest::RealtimeGuard guard;
        // 0.5 is index 2, or 4x. Calling setValue directly leaves out the notice to this
        // parameter's own listeners, whose lock would otherwise add to the count below; the push
        // to the modules happens inside setValue all the same.
        parameter.setValue (0.5f);
        guard.disarm();
        allocations = guard.allocations();
        deallocations = guard.deallocations();
        EXPECT_LE (guard.blockingLocks(), 3) << guard.report();
    });
    audio.join();
    EXPECT_EQ (factorOf (saturator), 2);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (deallocations, 0);
}

//==============================================================================
TEST_F (ManagerFixture, StateCarriesTheRackWideValueTheSwitchesAndTheMacro)
{
    auto& saturator = addNode (SaturatorModule::typeIdText);
    setRackWide (3);

    juce::ValueTree properties ("NubboProperties");
    manager.writeState (properties);
    auto state = properties.getChildWithName ("oversampling");
    ASSERT_TRUE (state.isValid());
    // Tells whether a module is switched On, not whether a factor is chosen: the rack stands at 8x
    // here, but its only module is Off. The flag turns true further down, once the switch is set.
    EXPECT_FALSE ((bool) state.getProperty ("usesOversampling"));
    EXPECT_TRUE (state.getProperty ("oversampling").isDouble());
    EXPECT_DOUBLE_EQ ((double) state.getProperty ("oversampling"), 0.75);
    EXPECT_TRUE (state.getProperty ("mappedToMacro").isInt());
    EXPECT_EQ ((int) state.getProperty ("mappedToMacro"), -1);

    // A mapping is written only for a macro that drives the factor through an assignment:
    // none for no macro, none for a macro index whose macro holds no assignment.
    for (const auto macroIndex : { -1, 7 })
    {
        // Set by hand, so no macro gains an assignment. The index is written as it stands, but
        // without a child describing a mapping.
        parameter.macroIndex = macroIndex;
        juce::ValueTree written ("NubboProperties");
        manager.writeState (written);
        const auto oversampling = written.getChildWithName ("oversampling");
        EXPECT_EQ ((int) oversampling.getProperty ("mappedToMacro"), macroIndex);
        EXPECT_FALSE (oversampling.getChildWithName ("assignedParameterState").isValid()) << macroIndex;
        EXPECT_EQ (oversampling.getNumChildren(), 0) << macroIndex;
    }

    parameter.macroIndex = -1;

    setSwitch (saturator, true);
    manager.writeState (properties);
    EXPECT_EQ (properties.getNumChildren(), 1) << "replaced, not added";
    EXPECT_TRUE ((bool) properties.getChildWithName ("oversampling").getProperty ("usesOversampling"));

    // 0.25 is index 1, so the module, switched On above, goes to 2x as part of the restore.
    manager.restoreState (propertiesWith (0.25));
    EXPECT_EQ (parameter.getValue(), 0.25f);
    EXPECT_EQ (factorOf (saturator), 1);
    EXPECT_FALSE (manager.isRestoring());

    // Hostile and missing values: the nearest legal value, or Off.
    const std::pair<juce::var, float> values[] {
        { "abc", 0.0f }, { "0.5x", 0.0f }, { " 0.5 ", 0.5f }, { "nan", 0.0f }, { "1e400", 0.0f },
        { 7.5, 1.0f }, { -2, 0.0f }, { std::numeric_limits<double>::quiet_NaN(), 0.0f },
        { std::numeric_limits<double>::infinity(), 0.0f }, { juce::var(), 0.0f }, { 1, 1.0f },
    };

    for (const auto& [value, expected] : values)
    {
        // Each round starts from 4x, so that a restore that merely kept the old value would fail
        // the check; only " 0.5 " ends where it began.
        setRackWide (2);
        manager.restoreState (propertiesWith (value));
        // Finite numbers are clamped, 7.5 to 1 and -2 to 0, but infinity becomes Off and not 16x,
        // as do a NaN and text with anything but a number in it, such as "0.5x".
        EXPECT_EQ (parameter.getValue(), expected) << value.toString();
    }

    setRackWide (2);
    manager.restoreState (juce::ValueTree ("NubboProperties"));
    EXPECT_EQ (parameter.getValue(), 0.0f) << "no child: Off";

    setRackWide (2);
    // An invalid tree is treated like one without the child.
    manager.restoreState ({});
    EXPECT_EQ (parameter.getValue(), 0.0f);
}

TEST_F (ManagerFixture, AStoredMacroIndexMapsTheRackWideFactorToThatMacro)
{
    juce::ValueTree assignment ("assignedParameterState");
    assignment.setProperty ("macroParameterCurveType", 2, nullptr);

    manager.restoreState (propertiesWith (0.5, 3, assignment));
    ASSERT_EQ (parameter.macroIndex, 3);

    // Position and macro index agree here because the list is still whole. The first restore of a
    // full rack state keeps only the macros in use, and after that the two can differ.
    auto* macro3 = rack.getParameterManager().macros[3];
    ASSERT_NE (macro3->getAssignment (&parameter), nullptr);
    EXPECT_EQ (macro3->getAssignment (&parameter)->getMappingCurveType(), 2);
    EXPECT_EQ (parameter.getValue(), 0.5f) << "the stored value comes last";

    juce::ValueTree written ("NubboProperties");
    manager.writeState (written);
    EXPECT_EQ ((int) written.getChildWithName ("oversampling").getProperty ("mappedToMacro"), 3);
    EXPECT_EQ ((int) written.getChildWithName ("oversampling").getChildWithName ("assignedParameterState")
                          .getProperty ("macroParameterCurveType"), 2);

    // Another index replaces the mapping; the macro then drives the factor.
    manager.restoreState (propertiesWith (0.5, 5));
    auto* macro5 = rack.getParameterManager().macros[5];
    // The factor follows one macro at a time: the old assignment is removed, not left idle.
    EXPECT_EQ (macro3->getAssignment (&parameter), nullptr);
    ASSERT_NE (macro5->getAssignment (&parameter), nullptr);
    EXPECT_EQ (parameter.macroIndex, 5);

    // No assignment was stored for this mapping, so the macro's full value reaches the factor
    // unchanged and 1.0 gives 16x.
    macro5->setValueNotifyingHost (1.0f);
    EXPECT_EQ (parameter.getValue(), 1.0f);

    // An index no macro has, or a text that is no whole number, maps nothing.
    manager.restoreState (propertiesWith (0.25, 999));
    // The earlier mapping to macro 5 stays in place, while the value beside the bad index is
    // restored as usual.
    EXPECT_EQ (parameter.macroIndex, 5);
    EXPECT_EQ (parameter.getValue(), 0.25f);

    // A fraction is turned down, whether text or a number: 2.5 is not cut to 2.
    for (const auto& notAnIndex : { juce::var ("abc"), juce::var ("3x"), juce::var ("2.5"), juce::var (2.5), juce::var() })
    {
        manager.restoreState (propertiesWith (0.25, notAnIndex));
        EXPECT_EQ (parameter.macroIndex, 5) << notAnIndex.toString();
    }

    // A preset read from XML holds its numbers as text: they are read as the numbers.
    const auto xml = propertiesWith (0.5, 3).createCopy();
    const auto fromXml = juce::ValueTree::fromXml (*xml.createXml());
    // Makes sure that the trip through XML did turn the index into text; otherwise the restore
    // below would prove nothing new.
    ASSERT_TRUE (fromXml.getChildWithName ("oversampling").getProperty ("mappedToMacro").isString());
    manager.restoreState (fromXml);
    EXPECT_EQ (parameter.macroIndex, 3);
    EXPECT_EQ (parameter.getValue(), 0.5f);
}

TEST_F (ManagerFixture, TheRackStateCarriesTheOversamplingSetting)
{
    setRackWide (3);
    auto state = rack.getStateInformation();
    const auto stored = state.getChildWithName ("NubboProperties").getChildWithName ("oversampling");
    ASSERT_TRUE (stored.isValid());
    EXPECT_DOUBLE_EQ ((double) stored.getProperty ("oversampling"), 0.75);

    // Moved away from 8x, so that the 0.75 checked below can come only from the state.
    setRackWide (0);
    rack.setStateInformation (state);
    EXPECT_EQ (parameter.getValue(), 0.75f);
    EXPECT_FALSE (rack.isLoading());
}

} // namespace
