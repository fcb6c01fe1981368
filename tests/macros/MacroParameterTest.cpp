/*
 * Tests a macro parameter from its stored settings to the parameters it drives. A macro reads its
 * type and settings from a ValueTree, turns its 0..1 value into a knob curve, list entry or button
 * state, and each assignment maps that onto a target parameter. The fixture owns the targets and a
 * plug-in whose rack supplies the macros, so tests usually restore settings, add an assignment,
 * send a value and read the target. Further tests cover change notifications, the separate name
 * parameter and its link to another macro, and damaged settings. The last ones move macros on a
 * second thread, where targets take their values at once while listeners are told later on the
 * message thread.
 */
#include "macros/MacroParameter.h"
#include "macros/NameParameter.h"
#include "rack/Processor.h"
#include "module-host/FxModuleProcessor.h"
#include "core/Identifiers.h"

#include "support/MessageLoop.h"
#include "support/RealtimeGuard.h"
#include "support/TestWrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace Quorvex;
using QeltaTest::TestWrapper;

namespace
{
    namespace MacroIds = Ids::Macro;

    /** A target the fixture owns; the handle reads like the pointer it wraps. */
    struct Target
    {
        juce::AudioParameterFloat* p;
        // Returns the raw pointer that addAssignment needs. target->get() is something else: it
        // goes through the arrow to the JUCE parameter and returns its plain value.
        juce::AudioParameterFloat* get() const noexcept        { return p; }
        juce::AudioParameterFloat& operator*() const noexcept  { return *p; }
        juce::AudioParameterFloat* operator->() const noexcept { return p; }
    };

    struct MacroFixture : public ::testing::Test
    {
        // Declared before the plug-in: the targets outlive the macros that drive them,
        // as module parameters do in the rack.
        std::vector<std::unique_ptr<juce::AudioParameterFloat>> ownedTargets;
        std::vector<std::unique_ptr<juce::AudioProcessorParameter>> otherTargets;

        TestWrapper wrapper { TestWrapper::stereoBuses() };
        FxRack::Processor& rack = *wrapper.getRack();

        // Counts from 0, while the default names count from 1: macro (0) is called "Macro 01".
        MacroParameter& macro (int i) { return *rack.getParameterManager().macros[i]; }

        /** A parameter of any kind that lives as long as the fixture's targets. */
        template <typename ParameterType, typename... Args>
        ParameterType& own (Args&&... args)
        {
            auto parameter = std::make_unique<ParameterType> (std::forward<Args> (args)...);
            // The reference stays valid when the vector grows, since only the owning pointers move
            // and not the parameters themselves.
            auto& result = *parameter;
            otherTargets.push_back (std::move (parameter));
            return result;
        }

        // The target's default is the start of its range, so it reads 0 normalised until a macro
        // moves it.
        Target makeTarget (float start = 0.0f, float end = 1.0f, const char* id = "t")
        {
            ownedTargets.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, id,
                                                                                 juce::NormalisableRange<float> (start, end), start));
            return { ownedTargets.back().get() };
        }

        // States only type, range and step; a test adds the properties it is about, and what stays
        // unset falls back to the macro's defaults.
        static juce::ValueTree knobNode (double min, double max, double step)
        {
            return juce::ValueTree ("MacroParameter_00").setProperty (MacroIds::type, 0, nullptr)
                                                        .setProperty (MacroIds::min, min, nullptr)
                                                        .setProperty (MacroIds::max, max, nullptr)
                                                        .setProperty (MacroIds::step, step, nullptr);
        }

        static juce::ValueTree listNode (const juce::String& items)
        {
            return juce::ValueTree ("MacroParameter_00").setProperty (MacroIds::type, 1, nullptr)
                                                        .setProperty (MacroIds::listItems, items, nullptr);
        }

        static juce::ValueTree buttonNode (const juce::String& texts = "On,Off")
        {
            return juce::ValueTree ("MacroParameter_00").setProperty (MacroIds::type, 2, nullptr)
                                                        .setProperty (MacroIds::buttonTexts, texts, nullptr);
        }
    };

    // AudioParameterFloat keeps getValue() private, while it is public in the base class, so the
    // normalised value is read through a base reference.
    float norm (const juce::AudioProcessorParameter& p) { return p.getValue(); }

    struct CountingTypeListener : MacroParameter::TypeListener
    {
        int settings = 0, assignments = 0, names = 0, nameChanges = 0, types = 0;
        std::vector<bool> links;
        void macroTypeChanged (MacroParameter*, int) override     { ++types; }
        void macroSettingsChanged (MacroParameter*) override      { ++settings; }
        void macroAssignmentsChanged (MacroParameter*) override   { ++assignments; }
        void macroNamesChanged (MacroParameter*) override         { ++names; }
        void macroNameChanged (MacroParameter*) override          { ++nameChanges; }
        void macroNameLinkChanged (bool linked) override          { links.push_back (linked); }
        // One sum over the callbacks, for tests which must show that a call raised nothing of any
        // kind.
        int total() const { return settings + assignments + names + nameChanges + types + (int) links.size(); }
    };

    // Keeps the gesture flags in the order they came, so that a begin and its end can be checked
    // as a pair.
    struct GestureRecorder : juce::AudioProcessorParameter::Listener
    {
        std::vector<bool> gestures;
        int values = 0;
        void parameterValueChanged (int, float) override { ++values; }
        void parameterGestureChanged (int, bool starting) override { gestures.push_back (starting); }
    };
}

//==============================================================================
TEST_F (MacroFixture, KnobCurvesMapMacroValuesOntoTheTarget)
{
    // Type 0 bends the line: with k = 0.9 * slope / 100 the rows fit x(1 + k) / (1 - k + 2kx), so
    // slope 50 gives k = 0.45 and takes 0.5 to 0.725. Type 1 applies that to each half, which
    // leaves 0.5 fixed for every slope and takes 0.75 to 0.5 + 0.725 / 2 = 0.8625.
    struct Case { int type; float slope; bool mirror; float in, expected; };
    // Type 2 is a step, high only strictly above 0.5 + slope / 200: at slope 100 not even 1.0
    // passes, at -100 anything above 0 does. Type 3 is a square whose positive slope delays the
    // start: with k = 0.45, 0.5 becomes ((0.5 - 0.45) / 0.55) squared = 0.008264. Mirroring plays
    // the curve up to the middle and back down, so 0.25 and 0.75 both give 0.5.
    const Case cases[] {
        { 0, 0, false, 0.3f, 0.3f }, { 0, 50, false, 0.5f, 0.725f }, { 0, 50, false, 0.25f, 0.467742f },
        { 0, -50, false, 0.5f, 0.275f },
        { 1, 0, false, 0.5f, 0.5f }, { 1, 80, false, 0.5f, 0.5f }, { 1, -80, false, 0.5f, 0.5f }, { 1, 50, false, 0.75f, 0.8625f },
        { 2, 0, false, 0.5f, 0.0f }, { 2, 0, false, 0.51f, 1.0f }, { 2, 100, false, 1.0f, 0.0f },
        { 2, -100, false, 0.01f, 1.0f }, { 2, -100, false, 0.0f, 0.0f },
        { 3, 0, false, 0.5f, 0.25f }, { 3, 50, false, 0.5f, 0.008264f }, { 3, 50, false, 0.95f, 0.826446f },
        { 3, -50, false, 0.0f, 0.2025f }, { 3, 100, false, 0.95f, 0.25f }, { 3, -100, false, 0.0f, 0.81f },
        { 0, 0, true, 0.25f, 0.5f }, { 0, 0, true, 0.75f, 0.5f }, { 0, 0, true, 0.5f, 1.0f },
        { 0, 0, true, 0.0f, 0.0f }, { 0, 0, true, 1.0f, 0.0f },
    };

    // The target runs from 0 to 1, so the curve's result can be read from it without any range
    // conversion.
    auto target = makeTarget();
    auto* assignment = macro (0).addAssignment (target.get(), nullptr);
    ASSERT_NE (assignment, nullptr);

    for (const auto& c : cases)
    {
        // All three settings are written for each row, because the same assignment is used
        // throughout and would otherwise keep those of the row before.
        assignment->setMappingCurveType (c.type);
        assignment->setMappingCurveSlope (c.slope);
        assignment->setMappingCurveMirror (c.mirror);
        macro (0).setValueNotifyingHost (c.in);
        EXPECT_NEAR (norm (*target), c.expected, 1.0e-5f)
            << "type " << c.type << " slope " << c.slope << " mirror " << c.mirror << " in " << c.in;
    }
}

TEST_F (MacroFixture, SlopeRoundsToWholeStepsAndCurveTypeIsLimited)
{
    auto target = makeTarget();
    auto& a = *macro (0).addAssignment (target.get(), nullptr);

    const auto curveAt = [&a] (float slope) { a.setMappingCurveSlope (slope); return a.applyCurve (0.3f); };

    // Compares curve outputs exactly: slopes that round to the same whole number must give
    // identical results. 33.4 goes to 33, 33.5 to 34, 250 is held at 100, and NaN counts as 0. The
    // unequal pair shows that one step of slope is visible at 0.3 at all.
    EXPECT_EQ (curveAt (33.4f), curveAt (33.0f));
    EXPECT_EQ (curveAt (33.5f), curveAt (34.0f));
    EXPECT_NE (curveAt (33.5f), curveAt (33.0f));
    EXPECT_EQ (curveAt (250.0f), curveAt (100.0f));
    EXPECT_EQ (curveAt (std::numeric_limits<float>::quiet_NaN()), curveAt (0.0f));

    // Types run from 0 to 3; a number outside goes to the nearer end instead of being refused.
    for (auto [given, stored] : { std::pair { 7, 3 }, { -2, 0 }, { 2, 2 } })
    {
        a.setMappingCurveType (given);
        EXPECT_EQ (a.getMappingCurveType(), stored);
    }
}

TEST_F (MacroFixture, RangesAndDirectMapping)
{
    auto target = makeTarget();
    auto& a = *macro (0).addAssignment (target.get(), nullptr);

    // A reversed range runs the target backwards.
    a.rangeStart = 0.8f;
    a.rangeEnd = 0.2f;

    // The range is walked from start to end whichever is larger: 0.8 + 0.5 * (0.2 - 0.8) = 0.5.
    for (auto [in, out] : { std::pair { 0.0f, 0.8f }, { 1.0f, 0.2f }, { 0.5f, 0.5f } })
    {
        macro (0).setValueNotifyingHost (in);
        EXPECT_NEAR (norm (*target), out, 1.0e-6f) << in;
    }

    // Direct mapping goes through the macro's plain values.
    macro (1).readFromValueTree (knobNode (-24, 24, 0.01));
    auto gain = makeTarget (-30.0f, 30.0f, "gain");
    auto& direct = *macro (1).addAssignment (gain.get(), nullptr);
    // A new assignment starts out with the target's whole range, in the target's plain units
    // rather than 0..1.
    EXPECT_EQ (direct.rangeStart, -30.0f);
    EXPECT_EQ (direct.rangeEnd, 30.0f);
    direct.rangeStart = -24.0f;
    direct.rangeEnd = 24.0f;
    direct.directMapping = true;

    // With direct mapping the target takes over the macro's plain number. Macro value 1.0 is 24,
    // so the target shows 24 as well, which is only 0.9 of its own -30..30 range.
    for (auto [in, plain] : { std::pair { 0.5f, 0.0f }, { 1.0f, 24.0f }, { 0.0f, -24.0f } })
    {
        macro (1).setValueNotifyingHost (in);
        EXPECT_NEAR (gain->get(), plain, 1.0e-3f) << in;
    }
}

TEST_F (MacroFixture, ListAndButtonMacrosPickListMapEntries)
{
    auto target = makeTarget();
    auto& a = *macro (0).addAssignment (target.get(), nullptr);

    macro (0).readFromValueTree (listNode ("A,B,C"));
    // The assignment was made while the macro was a knob; reading a list of three items has
    // resized its map to match.
    ASSERT_EQ (a.listMap.size(), 3);
    a.listMap = { 0.1f, 0.5f, 0.9f };

    // The nearest entry: 0 .. 0.25 the first, from 0.25 to 0.75 the second, then the third.
    for (auto [in, out] : { std::pair { 0.24f, 0.1f }, { 0.25f, 0.5f }, { 0.49f, 0.5f }, { 0.74f, 0.5f }, { 0.75f, 0.9f },
                            { 1.0f, 0.9f }, { 0.0f, 0.1f } })
    {
        macro (0).setValueNotifyingHost (in);
        EXPECT_FLOAT_EQ (norm (*target), out) << in;
    }

    // An empty map passes the value through.
    {
        // The inner block ends the edit before the next value is sent.
        const MacroParameter::ScopedAssignmentsEdit edit (macro (0));
        a.listMap.clear();
    }
    macro (0).setValueNotifyingHost (0.3f);
    EXPECT_FLOAT_EQ (norm (*target), 0.3f);

    // New assignments get maps spread over the target's legal values.
    auto& choice = own<juce::AudioParameterChoice> (juce::ParameterID { "c", 1 }, "c", juce::StringArray { "x", "y", "z" }, 0);
    auto& listAssignment = *macro (0).addAssignment (&choice, nullptr);
    // A choice of three has the legal values 0, 0.5 and 1, and three list items take them in
    // order.
    EXPECT_EQ (listAssignment.listMap, (juce::Array<float> { 0.0f, 0.5f, 1.0f }));

    macro (0).setValueNotifyingHost (0.5f);
    EXPECT_EQ (choice.getIndex(), 1);

    macro (2).readFromValueTree (buttonNode());
    auto& toggle = own<juce::AudioParameterBool> (juce::ParameterID { "b", 1 }, "b", false);
    auto& buttonAssignment = *macro (2).addAssignment (&toggle, nullptr);
    // Entry 0 is played for off and entry 1 for on, whatever order the button texts are written
    // in.
    EXPECT_EQ (buttonAssignment.listMap, (juce::Array<float> { 0.0f, 1.0f }));

    // The button rounds to one of its two entries, and a tie goes up: 0.49 is off, 0.5 is on.
    for (auto [in, on] : { std::pair { 1.0f, true }, { 0.0f, false }, { 0.49f, false }, { 0.5f, true } })
    {
        macro (2).setValueNotifyingHost (in);
        EXPECT_EQ (toggle.get(), on) << in;
    }

    // Changing the list resizes the maps, new entries 0.
    macro (0).readFromValueTree (listNode ("A,B,C,D"));
    // Entries that already existed keep their values, so lengthening a list does not disturb what
    // its first items play.
    EXPECT_EQ (listAssignment.listMap, (juce::Array<float> { 0.0f, 0.5f, 1.0f, 0.0f }));
}

TEST_F (MacroFixture, ListTextPlayedEntryAndHostValuesAgreeForEveryValue)
{
    // A list of n items drives a target through a list map of n distinct values: the entry
    // it plays is read back from the target. The text shown for a value, the entry played
    // and the value a host gives an item (its plain index, normalised by the macro's range,
    // as an LV2 host does with the scale points) agree everywhere in 0..1.
    auto target = makeTarget();
    auto& assignment = *macro (0).addAssignment (target.get(), nullptr);
    auto& m = macro (0);

    for (int n = 2; n <= 64; ++n)
    {
        SCOPED_TRACE (n);

        juce::StringArray items;

        for (int k = 0; k < n; ++k)
            items.add ("Item " + juce::String (k));

        // The item names contain no comma, the separator of the stored list, so they must come
        // back exactly as given.
        m.readFromValueTree (listNode (items.joinIntoString (",")));
        ASSERT_EQ (m.getListItems(), items);
        ASSERT_EQ (assignment.listMap.size(), n);
        // Reading a longer list only appends zeros to the map. Refilling spreads n distinct values
        // again, which the lambda below needs to tell the entries apart.
        assignment.fillDefaultListMap();

        const auto played = [&] (float value)
        {
            m.setValueNotifyingHost (value);
            // Undoes the spread: entry k plays k / (n - 1), so multiplying by n - 1 and rounding
            // gives k back.
            return juce::roundToInt (norm (*target) * (float) (n - 1));
        };

        // A text that matches no item yields -1, which can never equal a played entry.
        const auto shown = [&] (float value) { return items.indexOf (m.getText (value, 64)); };

        // Dense in 0..1, plus every item's own value and the values around the midpoints
        // between items, with their float neighbours.
        std::vector<float> values;

        for (int j = 0; j <= 2048; ++j)
            values.push_back ((float) j / 2048.0f);

        // The played entry changes at (k + 0.5) / (n - 1), for three items at 0.25 and 0.75. A
        // rounding difference between text and playback would show first in the floats next to
        // these points. For the last item the midpoint lies above 1 and is dropped.
        for (int k = 0; k < n; ++k)
        {
            for (const auto x : { (float) k / (float) (n - 1), ((float) k + 0.5f) / (float) (n - 1) })
                for (const auto v : { std::nextafter (x, 0.0f), x, std::nextafter (x, 1.0f) })
                    if (v >= 0.0f && v <= 1.0f)
                        values.push_back (v);
        }

        for (const auto v : values)
        {
            const auto entry = played (v);
            ASSERT_EQ (shown (v), entry) << v;
            // macroEntryForValue is the third opinion: text and playback could otherwise agree on
            // the same wrong entry.
            ASSERT_EQ (entry, macroEntryForValue (v, n)) << v;
        }

        for (int k = 0; k < n; ++k)
        {
            // The macro's range for a list runs over the item indices, so with five items index 3
            // becomes 0.75.
            const auto hostValue = m.getNormalisableRange().convertTo0to1 ((float) k);
            EXPECT_EQ (played (hostValue), k);
            EXPECT_EQ (shown (hostValue), k);
            EXPECT_FLOAT_EQ (m.getValueForText (items[k]), hostValue);
        }
    }

    // A button: on from one half up, as shown and as played.
    m.readFromValueTree (buttonNode());
    ASSERT_EQ (assignment.listMap.size(), 2);
    assignment.fillDefaultListMap();

    // Includes the last float below one half, where text and target must still both say off.
    for (const auto v : { 0.0f, 0.25f, std::nextafter (0.5f, 0.0f), 0.5f, 0.75f, 1.0f })
    {
        m.setValueNotifyingHost (v);
        EXPECT_EQ (norm (*target) > 0.5f, v >= 0.5f) << v;
        EXPECT_EQ (m.getText (v, 16), v >= 0.5f ? "On" : "Off") << v;
    }
}

TEST_F (MacroFixture, GesturesReachTargetsThatHaveAProcessor)
{
    auto withProcessor = makeTarget (0, 1, "a");
    auto withoutProcessor = makeTarget (0, 1, "b");
    GestureRecorder a, b;
    withProcessor->addListener (&a);
    withoutProcessor->addListener (&b);

    // The two assignments differ only in the processor handed over; without one, the target is
    // given no gestures.
    macro (0).addAssignment (withProcessor.get(), &wrapper);
    macro (0).addAssignment (withoutProcessor.get(), nullptr);

    macro (0).beginChangeGesture();
    macro (0).endChangeGesture();

    EXPECT_EQ (a.gestures, (std::vector<bool> { true, false }));
    EXPECT_TRUE (b.gestures.empty());

    // The recorders are locals and go before the fixture's targets do, so they have to be taken
    // off here.
    withProcessor->removeListener (&a);
    withoutProcessor->removeListener (&b);
}

TEST_F (MacroFixture, AddingAndRemovingAssignments)
{
    auto& m = macro (0);
    CountingTypeListener listener;
    m.addTypeListener (&listener);

    EXPECT_EQ (m.addAssignment (nullptr, nullptr), nullptr);
    EXPECT_FALSE (m.isInUse());

    auto t1 = makeTarget (0, 1, "t1"), t2 = makeTarget (0, 1, "t2"), t3 = makeTarget (0, 1, "t3");
    auto* first = m.addAssignment (t1.get(), nullptr);
    // Still exactly one of each: the null target before has raised nothing, and one successful add
    // raises both callbacks once.
    EXPECT_EQ (listener.settings, 1);
    EXPECT_EQ (listener.assignments, 1);

    // The same target again: the same assignment, nothing raised.
    EXPECT_EQ (m.addAssignment (t1.get(), nullptr), first);
    EXPECT_EQ (listener.assignments, 1);

    m.addAssignment (t2.get(), nullptr);
    m.addAssignment (t3.get(), nullptr);
    EXPECT_EQ (m.getNumAssignments(), 3);

    GestureRecorder values;
    t2->addListener (&values);
    const auto before = listener.total();
    // With false as the last argument the assignment goes silently: no type listener is called and
    // the target's value is not sent again.
    m.removeAssignment (t2.get(), nullptr, false);
    EXPECT_EQ (listener.total(), before);
    EXPECT_EQ (values.values, 0);
    t2->removeListener (&values);

    m.removeAssignment (t2.get(), nullptr, true); // no longer assigned: ignored
    EXPECT_EQ (listener.total(), before);

    m.setValueNotifyingHost (0.75f);
    EXPECT_FLOAT_EQ (norm (*t1), 0.75f);
    // The removed target keeps the value it had, here its start of 0, while its former neighbours
    // follow the macro.
    EXPECT_FLOAT_EQ (norm (*t2), 0.0f);
    EXPECT_FLOAT_EQ (norm (*t3), 0.75f);

    m.removeAllAssignments();
    EXPECT_FALSE (m.isInUse());
    EXPECT_EQ (m.getAssignment (t1.get()), nullptr);
    m.removeTypeListener (&listener);
}

TEST_F (MacroFixture, AMacroAssignedToAnotherMacroKnowsItsController)
{
    struct Recorder : MacroAssignment::Listener
    {
        std::vector<MacroParameter*> macros;
        // Receives the controlling macro when one is assigned, and null when it is taken away.
        void macroAssignmentChanged (MacroAssignment*, MacroParameter* m) override { macros.push_back (m); }
    } recorder;

    auto& controller = macro (0);
    auto& driven = macro (1);
    // The base class is named because a macro is also a JUCE parameter, which has an addListener
    // of its own for another listener type.
    driven.MacroAssignment::addListener (&recorder);

    // A macro can itself be a target; it then learns who drives it.
    controller.addAssignment (&driven, nullptr);
    EXPECT_EQ (driven.getAssignedMacro(), &controller);

    controller.setValueNotifyingHost (0.4f);
    EXPECT_FLOAT_EQ (driven.getValue(), 0.4f);

    controller.removeAssignment (&driven, nullptr);
    EXPECT_EQ (driven.getAssignedMacro(), nullptr);
    EXPECT_EQ (recorder.macros, (std::vector<MacroParameter*> { &controller, nullptr }));
    driven.MacroAssignment::removeListener (&recorder);
}

//==============================================================================
TEST_F (MacroFixture, NamesIdsAndNameParameters)
{
    EXPECT_EQ (macro (0).getName (100), "Macro 01");
    EXPECT_EQ (macro (63).getName (100), "Macro 64");
    EXPECT_EQ (macro (0).getName (3), "Mac");

    // The ID counts from 0 and the shown name from 1, so index 5 gives "MacroParameter_05_name"
    // and "Macro 06 Name".
    auto* name5 = macro (5).getNameParameter();
    EXPECT_EQ (name5->getName (100), "Macro 06 Name");
    EXPECT_EQ (name5->getParameterID(), "MacroParameter_05_name");
    EXPECT_EQ (name5->getVersionHint(), 0);

    // Index -1 is for a macro outside the numbered set. Its own default name gets the number 00
    // but its name parameter 01, and the ID is built from the given parameter ID instead of an
    // index.
    MacroParameter gain (wrapper, rack, -1, juce::ParameterID ("InputGain", 1));
    EXPECT_EQ (gain.getName (100), "Macro 00");
    EXPECT_EQ (gain.getNameParameter()->getName (100), "Macro 01 Name");
    EXPECT_EQ (gain.getNameParameter()->getParameterID(), "InputGain_name");
}

TEST_F (MacroFixture, StepsTextsAndDefaultsFollowTheType)
{
    auto& m = macro (0);

    m.readFromValueTree (knobNode (0, 100, 0.1));
    // Both ends count as steps: (100 - 0) / 0.1 + 1 = 1001.
    EXPECT_EQ (m.getNumSteps(), 1001);
    EXPECT_FALSE (m.isDiscrete());
    EXPECT_EQ (m.getLabel(), "%");
    EXPECT_EQ (m.getText (0.5f, 100), "50.00");

    m.readFromValueTree (knobNode (0, 100, 0));
    // A step of 0 means a continuous knob, reported as the largest int because there is no finite
    // count.
    EXPECT_EQ (m.getNumSteps(), std::numeric_limits<int>::max());

    m.readFromValueTree (knobNode (-24, 24, 0.01).setProperty (MacroIds::initialKnobValue, 0.0, nullptr));
    // The initial value is stored in plain units: 0 lies in the middle of -24..24 and so becomes
    // 0.5.
    EXPECT_FLOAT_EQ (m.getDefaultValue(), 0.5f);
    m.readFromValueTree (knobNode (0, 100, 0.01).setProperty (MacroIds::initialKnobValue, 500.0, nullptr));
    // An initial value beyond the range is held at its end, which makes the normalised default 1.
    EXPECT_EQ (m.getInitialKnobValue(), 100.0);
    EXPECT_FLOAT_EQ (m.getDefaultValue(), 1.0f);

    m.readFromValueTree (listNode ("A,B,C"));
    EXPECT_TRUE (m.isDiscrete());
    EXPECT_EQ (m.getNumSteps(), 3);
    EXPECT_EQ (m.getLabel(), "");
    EXPECT_EQ (m.getText (0.5f, 100), "B");
    // 0.8 * 2 = 1.6 rounds to index 2, the third item.
    EXPECT_EQ (m.getText (0.8f, 100), "C");
    EXPECT_FLOAT_EQ (m.getValueForText ("C"), 1.0f);
    m.setValueNotifyingHost (0.5f);
    // A text that names no item returns the macro's current value, so a mistyped entry leaves the
    // macro where it is.
    EXPECT_FLOAT_EQ (m.getValueForText ("D"), 0.5f);

    m.readFromValueTree (buttonNode ("Go,Stop"));
    EXPECT_EQ (m.getNumSteps(), 2);
    // The first text belongs to the on state, that is to values from 0.5 up, although "Go" is
    // written before "Stop".
    EXPECT_EQ (m.getText (0.5f, 100), "Go");
    EXPECT_EQ (m.getText (0.49f, 100), "Stop");
    EXPECT_FLOAT_EQ (m.getValueForText ("Go"), 1.0f);
    EXPECT_FLOAT_EQ (m.getDefaultValue(), 0.0f);
    m.readFromValueTree (buttonNode().setProperty (MacroIds::initialButtonValue, true, nullptr));
    EXPECT_FLOAT_EQ (m.getDefaultValue(), 1.0f);
}

//==============================================================================
TEST_F (MacroFixture, SettingsReadTheStatedEdgeCases)
{
    auto& m = macro (0);

    // Exactly two texts are needed; with three, both are dropped in favour of the defaults.
    m.readFromValueTree (buttonNode ("a,b,c"));
    EXPECT_EQ (m.getOnText(), "On");
    EXPECT_EQ (m.getOffText(), "Off");

    m.readFromValueTree (listNode ("Only"));
    // Short lists are padded with empty items to two entries, which keeps n - 1, the divisor for
    // turning an index into a value, above 0.
    EXPECT_EQ (m.getListItems(), (juce::StringArray { "Only", "" }));
    m.readFromValueTree (listNode (""));
    EXPECT_EQ (m.getListItems(), (juce::StringArray { "", "" }));
    m.readFromValueTree (listNode ("a, b"));
    // Spaces after a comma belong to the item, so "a, b" does not give the same second item as
    // "a,b".
    EXPECT_EQ (m.getListItems(), (juce::StringArray { "a", " b" }));

    m.readFromValueTree (knobNode (0, 10, 1).setProperty (MacroIds::knobIsLinear, false, nullptr)
                                            .setProperty (MacroIds::knobValueAtMidPoint, 0.5, nullptr));
    // The mid point is snapped to the step of 1, so 0.5 becomes 1. The skew then comes from the
    // snapped value: log 0.5 / log (1 / 10), about 0.301, not from the one in the node.
    EXPECT_EQ (m.getKnobValueAtMidPoint(), 1.0);
    EXPECT_NEAR (m.getKnobRange().skew, std::log (0.5) / std::log (0.1), 1.0e-12);

    // An invalid node resets everything to the defaults.
    m.readFromValueTree (listNode ("p,q"));
    // Registered after the list was read, so that only the change from list back to knob is
    // counted.
    CountingTypeListener listener;
    m.addTypeListener (&listener);
    m.readFromValueTree ({});
    EXPECT_EQ (m.getType(), MacroParameter::knob);
    EXPECT_EQ (m.getKnobRange().end, 100.0);
    EXPECT_EQ (m.getName (100), "Macro 01");
    EXPECT_EQ (listener.types, 1);
    m.removeTypeListener (&listener);
}

TEST_F (MacroFixture, MacroSettingsSurviveAWriteAndRead)
{
    const juce::ValueTree nodes[] {
        // Between them the nodes cover the three types and the optional keys. The semicolon in
        // "Drive;Heat" separates two names of one macro.
        knobNode (-24, 24, 0.5).setProperty (MacroIds::unit, "dB", nullptr).setProperty (MacroIds::numDecimals, 1, nullptr)
                               .setProperty (MacroIds::knobIsLinear, false, nullptr).setProperty (MacroIds::knobValueAtMidPoint, -10.0, nullptr)
                               .setProperty (MacroIds::initialKnobValue, 3.0, nullptr).setProperty (MacroIds::name, "Drive;Heat", nullptr),
        listNode ("Low,Mid,High").setProperty (MacroIds::initialListItemIndex, 2, nullptr),
        buttonNode ("Yes,No").setProperty (MacroIds::buttonHoldOnly, true, nullptr).setProperty (MacroIds::initialButtonValue, true, nullptr),
        knobNode (-100, 100, 1).setProperty (MacroIds::knobSides, "L,C,R", nullptr),
    };

    for (const auto& source : nodes)
    {
        macro (0).readFromValueTree (source);
        macro (0).setValueNotifyingHost (0.25f);

        // The first write is compared with the write of a second macro that has read it, not with
        // the source node, because writing adds things the source never had, such as the UUID and
        // the NameParameter child.
        juce::ValueTree written ("MacroParameter_00");
        macro (0).writeToValueTree (written);
        EXPECT_TRUE (written.getChildWithName ("NameParameter").isValid());
        EXPECT_EQ (written[MacroIds::uuid].toString(), macro (0).getUuid().toString());
        EXPECT_EQ (written[MacroIds::knobSides], source[MacroIds::knobSides]);

        macro (1).readFromValueTree (written);
        juce::ValueTree rewritten ("MacroParameter_00");
        macro (1).writeToValueTree (rewritten);

        EXPECT_TRUE (written.isEquivalentTo (rewritten)) << written.toXmlString() << rewritten.toXmlString();
        // Reading takes over the stored UUID, so after this both macros have the same one.
        EXPECT_EQ (macro (1).getUuid(), macro (0).getUuid());
        EXPECT_FLOAT_EQ (macro (1).getValue(), 0.25f);
    }
}

TEST_F (MacroFixture, MappingKeysRoundTripAndFallBackToTheTarget)
{
    auto target = makeTarget (-70, 24, "gain");
    macro (0).readFromValueTree (knobNode (-24, 24, 0.01));
    auto& a = *macro (0).addAssignment (target.get(), nullptr);
    a.setMappingCurveType (3);
    a.setMappingCurveSlope (12.0f);
    a.setMappingCurveMirror (true);
    a.rangeStart = -24.0f;
    a.rangeEnd = 24.0f;
    a.directMapping = true;

    juce::ValueTree node ("PARAM");
    a.writeToValueTree (node);
    // A knob's assignment has no list map to save, so the key is left out; the button at the end
    // of this test depends on that.
    EXPECT_TRUE (node[MacroIds::listMap].isVoid());

    auto other = makeTarget (-70, 24, "other");
    auto& b = *macro (1).addAssignment (other.get(), nullptr);
    // Read into an assignment of another target with the same range, so each setting found there
    // must have come through the node.
    b.readFromValueTree (node);
    EXPECT_EQ (b.getMappingCurveType(), 3);
    EXPECT_EQ (b.getMappingCurveSlope(), 12.0f);
    EXPECT_TRUE (b.getMappingCurveMirror());
    EXPECT_EQ (b.rangeStart, -24.0f);
    EXPECT_EQ (b.rangeEnd, 24.0f);
    EXPECT_TRUE (b.directMapping);
    EXPECT_EQ (b.fullRange.start, -70.0f);

    // A reversed full range keeps the target's own range.
    b.readFromValueTree (juce::ValueTree ("PARAM").setProperty (MacroIds::fullRangeStart, 10.0, nullptr)
                                                  .setProperty (MacroIds::fullRangeEnd, 5.0, nullptr));
    // 10 to 5 would be an empty range, so the pair is refused as a whole and both ends stay as the
    // target has them.
    EXPECT_EQ (b.fullRange.start, -70.0f);
    EXPECT_EQ (b.fullRange.end, 24.0f);

    // Without the key, direct mapping follows from a range equal to the macro's.
    macro (1).readFromValueTree (knobNode (-24, 24, 0.01));
    b.readFromValueTree (juce::ValueTree ("PARAM").setProperty (MacroIds::rangeStart, -24.005, nullptr)
                                                  .setProperty (MacroIds::rangeEnd, 24.0, nullptr));
    // The comparison has a tolerance: -24.005 is 0.005 away from the macro's -24 and still counts
    // as equal, whereas -20 below does not.
    EXPECT_TRUE (b.directMapping);
    b.readFromValueTree (juce::ValueTree ("PARAM").setProperty (MacroIds::rangeStart, -20.0, nullptr));
    EXPECT_FALSE (b.directMapping);

    // An empty map of a button macro is refilled with its two defaults.
    macro (2).readFromValueTree (buttonNode());
    auto& toggle = own<juce::AudioParameterBool> (juce::ParameterID { "b", 1 }, "b", false);
    auto& c = *macro (2).addAssignment (&toggle, nullptr);
    // This node was written by a knob's assignment and holds no map.
    c.readFromValueTree (node);
    EXPECT_EQ (c.listMap, (juce::Array<float> { 0.0f, 1.0f }));
}

TEST_F (MacroFixture, HostileTreesLeaveNoNaNAndUsableRanges)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    struct Case { const char* what; juce::ValueTree node; };
    // Each row breaks one setting and leaves the others usable, so a failure points to the check
    // for that setting.
    const Case cases[] {
        { "min = max", knobNode (5, 5, 0.1) },
        { "inverted", knobNode (10, -10, 0.1) },
        { "NaN min", knobNode (nan, 1, 0.1) },
        { "infinite max", knobNode (0, inf, 0.1) },
        { "negative step", knobNode (0, 1, -1) },
        { "mid point at the start", knobNode (0, 10, 0).setProperty (MacroIds::knobIsLinear, false, nullptr).setProperty (MacroIds::knobValueAtMidPoint, 0.0, nullptr) },
        { "mid point at the end", knobNode (0, 10, 0).setProperty (MacroIds::knobIsLinear, false, nullptr).setProperty (MacroIds::knobValueAtMidPoint, 10.0, nullptr) },
        { "NaN mid point", knobNode (0, 10, 1).setProperty (MacroIds::knobIsLinear, false, nullptr).setProperty (MacroIds::knobValueAtMidPoint, nan, nullptr) },
        { "NaN value", knobNode (0, 10, 1).setProperty (MacroIds::value, nan, nullptr) },
        { "value out of range", knobNode (0, 10, 1).setProperty (MacroIds::value, 7.0, nullptr) },
        { "NaN initial value", knobNode (0, 10, 1).setProperty (MacroIds::initialKnobValue, nan, nullptr) },
        { "huge decimals", knobNode (0, 10, 1).setProperty (MacroIds::numDecimals, 1000000000, nullptr) },
        { "odd type", knobNode (0, 10, 1).setProperty (MacroIds::type, 99, nullptr) },
        { "all types", knobNode (0, 10, 1).setProperty (MacroIds::type, -1, nullptr) },
        { "huge list", listNode (juce::String::repeatedString ("x,", 20000)) },
        { "bad uuid", knobNode (0, 10, 1).setProperty (MacroIds::uuid, "not a uuid", nullptr) },
    };

    auto target = makeTarget();
    auto& m = macro (0);
    auto& a = *m.addAssignment (target.get(), nullptr);

    // The macro is not reset between rows, so each node is also read on top of whatever the one
    // before has left.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        m.readFromValueTree (c.node);

        const auto& r = m.getNormalisableRange();
        // Comparisons with NaN are false, so these conditions also fail for a NaN and not only for
        // a wrong order.
        EXPECT_TRUE (std::isfinite (r.start) && std::isfinite (r.end) && r.end > r.start);
        EXPECT_TRUE (std::isfinite (r.skew) && r.skew > 0.0f);
        EXPECT_TRUE (m.getValue() >= 0.0f && m.getValue() <= 1.0f);
        EXPECT_TRUE (std::isfinite (m.getDefaultValue()));
        // Covers the row asking for a billion decimals: the text must stay short however many the
        // node wants.
        EXPECT_LE (m.getText (0.5f, 100).length(), 64);

        // The value in the middle passes through the skew, where a bad mid point would show even
        // if both ends came out right.
        for (auto v : { 0.0f, 0.37f, 1.0f })
        {
            m.setValueNotifyingHost (v);
            EXPECT_TRUE (std::isfinite (norm (*target))) << v;
            EXPECT_TRUE (std::isfinite (r.convertFrom0to1 (v))) << v;
        }
    }

    m.readFromValueTree (knobNode (5, 5, 0.1));
    // An empty range is replaced by the default 0..100 as a whole, not repaired at one end.
    EXPECT_EQ (m.getKnobRange().start, 0.0);
    EXPECT_EQ (m.getKnobRange().end, 100.0);

    a.readFromValueTree (juce::ValueTree ("PARAM").setProperty (MacroIds::rangeStart, nan, nullptr)
                                                  .setProperty (MacroIds::curveSlope, nan, nullptr)
                                                  .setProperty (MacroIds::fullRangeStart, nan, nullptr)
                                                  .setProperty (MacroIds::fullRangeEnd, 1.0, nullptr));
    // The NaN start falls back to the target's own start.
    EXPECT_EQ (a.rangeStart, 0.0f);
    m.readFromValueTree (listNode ("a,b,c"));
    a.readFromValueTree (juce::ValueTree ("PARAM").setProperty (MacroIds::listMap, juce::Array<juce::var> { nan, 4.0, -1.0 }, nullptr));
    // Entries are cleaned one by one: NaN becomes 0, 4 is limited to 1 and -1 to 0, and the length
    // of the map is kept.
    EXPECT_EQ (a.listMap, (juce::Array<float> { 0.0f, 1.0f, 0.0f }));
}

//==============================================================================
TEST_F (MacroFixture, NameParameterTextsAndSteps)
{
    auto& names = *macro (0).getNameParameter();
    EXPECT_EQ (names.getNumSteps(), 1);
    // With a single name the range would shrink to nothing, so its end is 0.1 instead of 0 and
    // conversions still have something to divide by.
    EXPECT_FLOAT_EQ (names.getNormalisableRange().end, 0.1f);
    EXPECT_EQ (names.getText (0.7f, 100), "Macro 01");
    EXPECT_EQ (names.getValueForText ("anything"), 0.0f);

    CountingTypeListener listener;
    macro (0).addTypeListener (&listener);
    names.setNames ({ "a", "b", "c" });
    names.setNames ({ "a", "b", "c" });
    // Setting the same names again is recognised and announces nothing.
    EXPECT_EQ (listener.names, 1);

    // The index is the value times 2, rounded. Ties go to the even index: 0.25 gives 0.5 and so
    // "a", 0.75 gives 1.5 and so "c". A list macro rounds 0.25 up instead, so the two must not
    // share a rounding helper unchecked. Values outside 0..1 lead to no name and an empty text.
    for (auto [v, text] : { std::pair { 0.25f, "a" }, { 0.75f, "c" }, { 0.3f, "b" }, { 1.0f, "c" }, { -0.5f, "" }, { 2.0f, "" } })
        EXPECT_EQ (names.getText (v, 100), juce::String (text)) << v;

    EXPECT_EQ (names.getText (1.0f, 0), "");
    EXPECT_FLOAT_EQ (names.getValueForText ("b"), 0.5f);
    // A name not found has index -1, and -1 / 2 = -0.5, a value that reads back as the empty text
    // above.
    EXPECT_FLOAT_EQ (names.getValueForText ("zz"), -0.5f);

    // Two values before the message thread runs: one announcement of the last name.
    names.setValue (0.0f);
    names.setValue (1.0f);
    names.handleUpdateNowIfNeeded();
    // The second call finds nothing pending, so the count stays at one.
    names.handleUpdateNowIfNeeded();
    EXPECT_EQ (listener.nameChanges, 1);
    EXPECT_EQ (names.getShownName(), "c");
    EXPECT_EQ (macro (0).getName (100), "c");
    macro (0).removeTypeListener (&listener);
}

TEST_F (MacroFixture, ALinkedListMacroPicksTheShownName)
{
    auto& controller = macro (0);
    auto& named = macro (1);
    controller.readFromValueTree (listNode ("A,B,C"));

    CountingTypeListener listener;
    named.addTypeListener (&listener);

    // The names are stored as one string separated by semicolons. The child node links the name
    // parameter to its controller by parameter ID and carries the map from the controller's list
    // entries to name values.
    auto node = juce::ValueTree ("MacroParameter_01").setProperty (MacroIds::name, "x;y;z", nullptr);
    node.appendChild (juce::ValueTree ("NameParameter").setProperty ("MappedToMacroParameterId", controller.getParameterID(), nullptr)
                                                       .setProperty (MacroIds::listMap, juce::Array<juce::var> { 0.0, 0.5, 1.0 }, nullptr), nullptr);
    named.readFromValueTree (node);

    ASSERT_TRUE (named.getNameParameter()->isLinked());
    EXPECT_EQ (listener.links, std::vector<bool> { true });

    // The third list entry plays map value 1.0, which is the last of the three names.
    controller.setValueNotifyingHost (1.0f);
    EXPECT_EQ (named.getName (100), "z");
    controller.setValueNotifyingHost (0.5f);
    EXPECT_EQ (named.getName (100), "y");

    juce::ValueTree written ("MacroParameter_01");
    named.writeToValueTree (written);
    // What is saved is the link and all three names, not just the one being shown.
    EXPECT_EQ (written.getChildWithName ("NameParameter")["MappedToMacroParameterId"].toString(), controller.getParameterID());
    EXPECT_EQ (written[MacroIds::name].toString(), "x;y;z");

    // Unlinking keeps the name shown at that moment.
    auto unlink = juce::ValueTree ("MacroParameter_01").setProperty (MacroIds::name, "y", nullptr);
    // A NameParameter child without a controller ID is what removes the link. The controller was
    // left at 0.5, so "y" is the name on show.
    unlink.appendChild (juce::ValueTree ("NameParameter"), nullptr);
    named.readFromValueTree (unlink);
    EXPECT_FALSE (named.getNameParameter()->isLinked());
    EXPECT_EQ (named.getNameParameter()->getNames(), juce::StringArray ("y"));
    EXPECT_EQ (listener.links, (std::vector<bool> { true, false }));

    // An unknown controller changes nothing.
    auto unknown = juce::ValueTree ("MacroParameter_01");
    // An ID that matches no macro must not create a link, nor tell the listener about one.
    unknown.appendChild (juce::ValueTree ("NameParameter").setProperty ("MappedToMacroParameterId", "Nope", nullptr), nullptr);
    named.readFromValueTree (unknown);
    EXPECT_FALSE (named.getNameParameter()->isLinked());
    named.removeTypeListener (&listener);
}

TEST_F (MacroFixture, SetNameFromAnotherThreadWaitsForTheMessageThread)
{
    auto& m = macro (3);
    // The thread is joined first, so the old name seen next shows that the change is really
    // waiting and not merely late.
    std::thread ([&m] { m.setName ({ "Later" }); }).join();
    EXPECT_EQ (m.getName (100), "Macro 04");
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&m] { return m.getName (100) == "Later"; }));

    auto doomed = std::make_unique<MacroParameter> (wrapper, rack, 70, juce::ParameterID ("Doomed", 1));
    auto* raw = doomed.get();
    // Joined before the macro is destroyed, so the raw pointer is used only while the macro still
    // exists; just the posted message outlives it.
    std::thread ([raw] { raw->setName ({ "Ghost" }); }).join();
    doomed.reset();
    QeltaTest::pumpMessages (20); // the posted call finds no macro and does nothing
}

//==============================================================================
/** A host automating a macro on the audio thread: the macro moves its targets without a
    lock or an allocation; the targets' listeners (editors, the host) hear of it from the
    message thread, knowing a macro drove it. */
TEST_F (MacroFixture, ValueFanOutOnTheAudioThreadNeitherLocksNorAllocates)
{
    struct Heard : juce::AudioProcessorParameter::Listener
    {
        // The flag is read inside the callback, as it describes what the calling thread is doing
        // at that moment.
        void parameterValueChanged (int, float v) override { last = v; ++calls; byMacro = MacroParameter::isApplyingValueOnThisThread(); }
        void parameterGestureChanged (int, bool) override {}
        float last = -1.0f;
        int calls = 0;
        bool byMacro = false;
    };

    std::vector<Target> targets;
    for (auto id : { "a", "b", "c" })
        targets.push_back (makeTarget (0, 1, id));

    auto& knobMacro = macro (0);
    auto& listMacro = macro (1);
    listMacro.readFromValueTree (listNode ("A,B,C,D"));

    for (auto& t : targets)
        knobMacro.addAssignment (t.get(), &wrapper)->setMappingCurveType (1);

    // Both macros drive the first target, so the one moved last decides its value.
    listMacro.addAssignment (targets[0].get(), &wrapper);

    Heard heard;
    targets[2]->addListener (&heard);

    ::testing::AssertionResult safe = ::testing::AssertionSuccess();

    std::thread audio ([&]
    {
        safe = QeltaTest::runsRealtimeSafe ([&]
        {
            // Setting the value and then calling the macro's own listener callback plays the part
            // of host automation without setValueNotifyingHost.
            knobMacro.setValue (0.3f);
            knobMacro.parameterValueChanged (knobMacro.getParameterIndex(), 0.3f);
            listMacro.setValue (1.0f);
            listMacro.parameterValueChanged (listMacro.getParameterIndex(), 1.0f);
        });
    });

    // After the join the result can be read without further synchronisation, and the message
    // thread has not run yet.
    audio.join();
    EXPECT_TRUE (safe);

    // The targets hold their values at once; their listeners hear them from the message thread.
    const auto expected = knobMacro.getAssignment (targets[2].get())->mapKnobValue (knobMacro.getNormalisableRange(), 0.3f);
    const auto valueOf = [] (const juce::AudioProcessorParameter& p) { return p.getValue(); };
    EXPECT_FLOAT_EQ (valueOf (*targets[2]), expected);
    // The list macro came second and its last entry plays 1.0, which replaces what the knob macro
    // had set.
    EXPECT_FLOAT_EQ (valueOf (*targets[0]), 1.0f);
    // Nothing may arrive before messages are pumped; otherwise the listener was called on the
    // audio thread.
    EXPECT_EQ (heard.calls, 0);

    ASSERT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return heard.calls > 0; }));
    EXPECT_EQ (heard.calls, 1);
    EXPECT_FLOAT_EQ (heard.last, expected);
    EXPECT_TRUE (heard.byMacro);

    // On the message thread the targets hear at once, as JUCE tells them.
    knobMacro.setValueNotifyingHost (0.8f);
    // No pumping in between: the count goes up within the call itself.
    EXPECT_EQ (heard.calls, 2);

    targets[2]->removeListener (&heard);
}

/** A macro moved on the audio thread reaches a module node's processing in the very next
    block, with no help from the message thread. */
TEST_F (MacroFixture, AMacroMovedOnTheAudioThreadIsHeardInTheNextBlock)
{
    auto* row = rack.getRow (0);
    // The cast gives null if the node was not created or is of another kind, and the test stops
    // there.
    auto* gain = dynamic_cast<FxRack::FxModuleProcessor*> (row->appendFxNode ("qx_cppfx_gain"));
    ASSERT_NE (gain, nullptr);
    auto* target = gain->getParameterById ("gain/gain");
    ASSERT_NE (target, nullptr);

    auto& m = macro (0);
    auto* assignment = m.addAssignment (target, &gain->getAudioProcessor());
    ASSERT_NE (assignment, nullptr);
    // Set to the target's full range, so that low and high macro values end up far apart in gain.
    assignment->rangeStart = target->getNormalisableRange().start;
    assignment->rangeEnd = target->getNormalisableRange().end;

    wrapper.prepareToPlay (48000.0, 64);
    m.setValueNotifyingHost (0.5f);

    // Moves the macro and then processes on one and the same second thread while this one waits in
    // join, so the new value cannot have come through a message.
    const auto peakAfter = [&] (float macroValue)
    {
        juce::AudioBuffer<float> block (2, 64);
        double peak = 0.0;

        std::thread audio ([&]
        {
            m.setValue (macroValue);
            m.parameterValueChanged (m.getParameterIndex(), macroValue);

            // A few blocks: the gain module ramps to its new gain.
            for (int b = 0; b < 40; ++b)
            {
                // The block is processed in place, so the constant input has to be written again
                // each time; otherwise the gain would be applied on top of itself.
                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.25f, 64);

                juce::MidiBuffer midi;
                wrapper.processBlock (block, midi);
            }

            // Only the last block is measured. By then 40 * 64 = 2560 samples, about 53 ms at 48
            // kHz, have passed for the ramp to settle.
            peak = block.getMagnitude (0, 0, 64);
        });

        audio.join();
        return peak;
    };

    const auto low = peakAfter (0.2f);
    const auto high = peakAfter (0.9f);
    // Asks only for a clear ratio, as the exact gains depend on the module's own range and curve.
    EXPECT_GT (high, low * 1.5) << "low " << low << ", high " << high;
}

TEST_F (MacroFixture, ValueChangesOnAnotherThreadWhileAssignmentsChange)
{
    auto& m = macro (0);
    std::vector<Target> targets;
    for (int i = 0; i < 8; ++i)
        targets.push_back (makeTarget (0, 1, "x"));

    std::atomic<bool> stop { false };
    // Applies values without a pause, so that they fall into every phase of the edits made below.
    std::thread audio ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
            m.parameterValueChanged (-1, (float) (i % 100) / 100.0f);
    });

    // Passes of eight rounds alternately add all targets and remove them again. Even rounds remove
    // with notification and odd ones without. 200 rounds make 25 passes, so the last one is an add
    // and all eight are assigned when the loop ends.
    for (int round = 0; round < 200; ++round)
    {
        auto& t = targets[(size_t) (round % 8)];
        if (m.getAssignment (t.get()) != nullptr)
            m.removeAssignment (t.get(), nullptr, round % 2 == 0);
        else
            m.addAssignment (t.get(), nullptr);
    }

    // The thread refers to locals of this test, so it has to finish before they go and before the
    // final checks.
    stop = true;
    audio.join();

    m.removeAllAssignments();
    m.setValueNotifyingHost (0.5f);
    EXPECT_EQ (m.getNumAssignments(), 0);
}
