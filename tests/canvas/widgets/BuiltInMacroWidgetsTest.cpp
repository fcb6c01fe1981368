/*
 * Tests canvas widgets against a real processor's macros and bypass parameter, in both directions.
 * The fixture holds the processor, a parent component and the builder. A test picks macros by ID,
 * describes its widgets as value-tree nodes, has buildWith turn them into components and then
 * finds the components again through the same nodes. Automation shows in a widget once the message
 * loop has run, so messages are pumped before the result is checked. The tests that use a second
 * thread join it first, so nothing is pumped while it is still sending.
 */
#include "canvas/widgets/ButtonComponent.h"
#include "canvas/widgets/ListComponents.h"
#include "canvas/widgets/SliderComponent.h"
#include "canvas/widgets/SpecialButtons.h"
#include "canvas/widgets/TextItems.h"
#include "core/Identifiers.h"
#include "macros/MacroParameter.h"
#include "shell/TheDrovaneProcessor.h"

#include "support/CanvasTestSupport.h"
#include "support/MessageLoop.h"
#include "support/MouseEvents.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace Quorvex::TheOrlith;
using namespace QeltaTest;

/*  Widgets bound to the macros of the product's built-in rack, one of each kind, and to the
    plug-in's bypass: host values move them, user changes reach the parameter as whole
    gestures, and a value that came in is never sent back. */
namespace
{
    // Counts the callbacks of one parameter for as long as it lives. It holds a reference and
    // unregisters in its destructor, so the parameter must outlive it; the tests ensure this by
    // making counters as locals while the fixture owns the processor.
    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
        ~GestureCounter() override { parameter.removeListener (this); }
        void parameterValueChanged (int, float) override { ++values; }
        // The conditional picks the counter itself, not a copy of its value, so the increment
        // lands in either begins or ends.
        void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }
        void reset() { values = begins = ends = 0; }

        juce::AudioProcessorParameter& parameter;
        int values = 0, begins = 0, ends = 0;
    };

    // Describes a widget 80 wide and 40 high in the top row. Callers step x by 100, which leaves a
    // gap of 20 between neighbours; the eighth, at 700, ends at 780 and still fits the parent's
    // 800.
    juce::ValueTree node (const juce::String& type, const juce::String& parameter, int x)
    {
        return juce::ValueTree (type, { { "pos-x", x }, { "pos-y", 0 }, { "pos-width", 80 }, { "pos-height", 40 },
                                        { "parameter", parameter } });
    }

    // Members are destroyed in reverse order: first the builder, then the parent component it was
    // given, and last the processor whose canvas state it was created from. Keep that order when
    // adding members.
    struct BuiltInRackWidgets : ::testing::Test
    {
        BuiltInRackWidgets()
        {
            parent.setSize (800, 200);
        }

        // Searches the rack's macros one by one for the ID. It returns a reference, so it has no
        // null to give back for an unknown ID and throws instead, which ends the test with the ID
        // in the message.
        Quorvex::MacroParameter& macro (const juce::String& id)
        {
            for (auto* p : processor.getRack()->getParameterManager().macros)
                if (p->getParameterID() == id)
                    return *p;

            throw std::runtime_error ("no macro " + id.toStdString());
        }

        CanvasState& canvas()
        {
            return *dynamic_cast<CanvasState*> (&processor.getRack()->getParameterManager().getCanvasState());
        }

        // Puts the nodes into a default tree and builds components from it. The tree is complete
        // before the builder is created, so updateComponents finds all the children in one go.
        // ValueTree objects are handles to shared data, so the nodes appended here are the very
        // ones the test holds and later passes to item().
        void buildWith (std::initializer_list<juce::ValueTree> children)
        {
            auto tree = canvas().createDefaultGuiTree();
            auto view = tree.getChildWithName ("View");

            for (auto child : children)
                view.appendChild (child, nullptr);

            canvas().getGuiTree() = tree;
            builder = createCanvasBuilder (canvas());
            builder->setParentComponent (&parent);
            builder->updateComponents();
            pumpMessages (30);
        }

        // The cast gives null when the component is of another class than the one asked for, so
        // tests assert the pointers before using them.
        template <typename Item>
        Item* item (const juce::ValueTree& n) { return dynamic_cast<Item*> (builder->findGuiItem (n)); }

        Quorvex::TheDrovaneProcessor processor;
        juce::Component parent;
        std::unique_ptr<CanvasBuilder> builder;
    };
}

TEST_F (BuiltInRackWidgets, KnobListButtonAndBypassTakeValuesInAndSendGesturesOutWithoutEcho)
{
    auto& knob = macro ("MacroParameter_00");
    auto& list = macro ("MacroParameter_01");
    auto& toggle = macro ("MacroParameter_14");
    auto* bypass = processor.getBypassParameter();
    // The IDs say nothing about the kind of macro. These checks stop the test here if the rack's
    // layout changes, before a widget is bound to a macro of the wrong kind.
    ASSERT_EQ (knob.getType(), Quorvex::MacroParameter::knob);
    ASSERT_EQ (list.getType(), Quorvex::MacroParameter::list);
    ASSERT_EQ (toggle.getType(), Quorvex::MacroParameter::button);
    ASSERT_NE (bypass, nullptr);

    auto slider = node ("Slider", knob.getParameterID(), 0);
    auto combo = node ("List", list.getParameterID(), 100);
    auto button = node ("Button", toggle.getParameterID(), 200);
    auto bypassButton = node ("BypassButton", "bypass", 300);
    buildWith ({ slider, combo, button, bypassButton });

    auto* sliderItem = item<SliderComponentBase> (slider);
    auto* listItem = item<ListComponent> (combo);
    auto* buttonItem = item<ButtonComponentBase> (button);
    auto* bypassItem = item<ButtonComponentBase> (bypassButton);
    ASSERT_TRUE (sliderItem != nullptr && listItem != nullptr && buttonItem != nullptr && bypassItem != nullptr);

    // The casts bring four different classes to one base pointer type, which the braced list
    // needs.
    for (auto* i : { (GuiItem*) sliderItem, (GuiItem*) listItem, (GuiItem*) buttonItem, (GuiItem*) bypassItem })
        EXPECT_EQ (i->getWarningOverlay(), nullptr);

    // Values in: the host moves each parameter, the widgets follow, and nothing goes back.
    GestureCounter knobCount (knob), listCount (list), toggleCount (toggle), bypassCount (*bypass);
    // The counters were attached after the widgets were built, so notifications raised during
    // building are not counted. From here on, any value callback beyond the host's own would be an
    // echo from a widget.
    knob.setValueNotifyingHost (0.75f);
    // The host side works in 0 to 1, the list in item indices. Index 3 is converted here and
    // expected again as the combo box's selected index below.
    list.setValueNotifyingHost (list.convertTo0to1 (3.0f));
    toggle.setValueNotifyingHost (1.0f);
    bypass->setValueNotifyingHost (1.0f);

    ASSERT_TRUE (pumpMessagesUntil ([&] { return buttonItem->getButton().getToggleState()
                                                 && bypassItem->getButton().getToggleState()
                                                 && listItem->getComboBox().getSelectedItemIndex() == 3; }));
    // An echo could still be queued when the widgets have already moved. Pumping a little longer
    // gives it the chance to arrive and be counted.
    pumpMessages (30);
    EXPECT_NEAR (sliderItem->getSlider().getValue(), knob.convertFrom0to1 (0.75f), 0.02);

    // Ends the first half: one value change and no gesture per parameter. The reset lets the
    // second half count from zero.
    for (auto* count : { &knobCount, &listCount, &toggleCount, &bypassCount })
    {
        EXPECT_EQ (count->values, 1) << "the host's own change only";
        EXPECT_EQ (count->begins, 0);
        count->reset();
    }

    // Gestures out: each user change is one whole gesture.
    sliderItem->getSlider().setValue (knob.convertFrom0to1 (0.25f), juce::sendNotificationSync);
    // The synchronous notification runs the combo box's listeners inside this call. The clicks
    // below are different: triggerClick only posts a message, so they take effect while messages
    // are pumped.
    listItem->getComboBox().setSelectedItemIndex (5, juce::sendNotificationSync);
    buttonItem->getButton().triggerClick();
    bypassItem->getButton().triggerClick();
    // Both buttons were switched on by the host above, so one click each has to bring them back to
    // off. The result of the wait is not used; if it times out, the value checks below report it.
    pumpMessagesUntil ([&] { return ! toggle.getValue() && bypass->getValue() < 0.5f; });
    pumpMessages (30);

    EXPECT_NEAR (knob.getValue(), 0.25f, 0.02f);
    EXPECT_NEAR (list.convertFrom0to1 (list.getValue()), 5.0f, 1.0e-3f);
    EXPECT_LT (toggle.getValue(), 0.5f);
    EXPECT_LT (bypass->getValue(), 0.5f);

    // The knob is left out of the exact counts: for it the test only asks for at least one value
    // change.
    for (auto* count : { &listCount, &toggleCount, &bypassCount })
    {
        EXPECT_EQ (count->begins, 1);
        EXPECT_EQ (count->ends, 1);
        EXPECT_EQ (count->values, 1);
    }

    EXPECT_GE (knobCount.values, 1);
}

TEST_F (BuiltInRackWidgets, AHoldOnlyButtonMacroIsOnWhileHeldAndAutomationFromAnotherThreadMovesWidgetsLater)
{
    // Switches the macro to hold-only through its saved settings: write the present state to a
    // tree, change one property and read the tree back. Starting from the written state keeps the
    // other settings as they were.
    auto& hold = macro ("MacroParameter_15");
    juce::ValueTree settings ("MacroParameter_15");
    hold.writeToValueTree (settings);
    settings.setProperty (Quorvex::Ids::Macro::buttonHoldOnly, true, nullptr);
    hold.readFromValueTree (settings);
    ASSERT_TRUE (hold.isButtonHoldOnly());

    auto& knob = macro ("MacroParameter_00");
    auto button = node ("Button", hold.getParameterID(), 0);
    auto slider = node ("Slider", knob.getParameterID(), 100);
    buildWith ({ button, slider });

    auto* buttonItem = item<ButtonComponentBase> (button);
    auto* sliderItem = item<SliderComponentBase> (slider);
    ASSERT_TRUE (buttonItem != nullptr && sliderItem != nullptr);

    auto& b = buttonItem->getButton();
    // Calls the mouse handlers directly, so no real pointer is involved. Messages are pumped
    // between press and release to check the held state by itself; with a hold-only macro the
    // release has to switch it off again.
    b.mouseDown (mouseEventFor (b, juce::ModifierKeys::leftButtonModifier));
    pumpMessages (20);
    EXPECT_GE (hold.getValue(), 0.5f);
    EXPECT_TRUE (b.getToggleState());
    b.mouseUp (mouseEventFor (b, {}));
    pumpMessages (20);
    EXPECT_LT (hold.getValue(), 0.5f);
    EXPECT_FALSE (b.getToggleState());

    // Host automation arriving on another thread: the widget only moves when the message
    // thread runs.
    const auto before = sliderItem->getSlider().getValue();
    // Sets the value and notifies the listeners as two separate calls, both on the new thread. The
    // test's own thread is blocked in join meanwhile and cannot run messages, so the slider must
    // still show exactly the old value afterwards.
    std::thread audio ([&]
    {
        knob.setValue (0.9f);
        knob.sendValueChangedMessageToListeners (0.9f);
    });
    audio.join();

    EXPECT_EQ (sliderItem->getSlider().getValue(), before) << "not moved before the message thread ran";
    ASSERT_TRUE (pumpMessagesUntil ([&] { return std::abs (sliderItem->getSlider().getValue() - knob.convertFrom0to1 (0.9f)) < 0.05; }));
}

// Host automation on the audio thread reaches every kind of bound widget, yet the audio
// thread itself only stores values: no allocation, no lock beyond the parameter's own.
TEST_F (BuiltInRackWidgets, AutomationFromTheAudioThreadNeitherAllocatesNorBlocks)
{
    auto& knob = macro ("MacroParameter_00");
    auto& list = macro ("MacroParameter_01");
    auto& toggle = macro ("MacroParameter_14");
    auto* bypass = processor.getBypassParameter();
    ASSERT_NE (bypass, nullptr);

    // Several widgets share a parameter on purpose: the knob drives a slider and a value box, the
    // list drives three kinds of list widget. One notification therefore has to reach more than
    // one widget.
    auto slider = node ("Slider", knob.getParameterID(), 0);
    auto valueBox = node ("ValueBox", knob.getParameterID(), 100);
    auto combo = node ("List", list.getParameterID(), 200);
    auto listButton = node ("ListButton", list.getParameterID(), 300);
    // Matches the index 3 that the automation sends to the list, so this button is expected to
    // turn on.
    listButton.setProperty ("ListButtonItemIndex", 3, nullptr);
    auto cycle = node ("CycleListButton", list.getParameterID(), 400);
    cycle.setProperty ("DrawText", true, nullptr);
    auto button = node ("Button", toggle.getParameterID(), 500);
    auto bypassButton = node ("BypassButton", "bypass", 600);
    // Has no parameter of its own. It watches the toggle and is given the toggle's text for 1.0 as
    // its setting, so it should be disabled while the toggle is off and become enabled when it
    // goes on.
    auto follower = node ("Image", {}, 700);
    follower.setProperty ("EnableCtrlParam", toggle.getParameterID(), nullptr);
    follower.setProperty ("VisibleSettings", toggle.getText (1.0f, 100), nullptr);
    buildWith ({ slider, valueBox, combo, listButton, cycle, button, bypassButton, follower });

    auto* sliderItem = item<SliderComponentBase> (slider);
    auto* valueBoxItem = item<ValueBoxComponent> (valueBox);
    auto* listItem = item<ListComponent> (combo);
    auto* listButtonItem = item<ListButtonComponentBase> (listButton);
    auto* cycleItem = item<CycleListButtonComponent> (cycle);
    auto* buttonItem = item<ButtonComponentBase> (button);
    auto* bypassItem = item<ButtonComponentBase> (bypassButton);
    auto* followerItem = builder->findGuiItem (follower);
    ASSERT_TRUE (sliderItem != nullptr && valueBoxItem != nullptr && listItem != nullptr && listButtonItem != nullptr
                 && cycleItem != nullptr && buttonItem != nullptr && bypassItem != nullptr && followerItem != nullptr);
    ASSERT_FALSE (followerItem->isEnabled());

    // The value box and the cycle button are judged by their text changing, so the starting texts
    // are kept for comparison.
    const auto boxTextBefore = valueBoxItem->getContainer().valueLabel.getText();
    const auto cycleTextBefore = cycleItem->getButton().getButtonText();
    ASSERT_TRUE (cycleTextBefore.isNotEmpty());
    // Converted here rather than in the thread, so that the guarded section contains just the
    // parameter calls.
    const auto listValue = list.convertTo0to1 (3.0f);

    const std::pair<juce::AudioProcessorParameter*, float> automation[] = {
        { &knob, 0.9f }, { &list, listValue }, { &toggle, 1.0f }, { bypass, 1.0f } };

    std::string report;
    bool clean = false;

    std::thread audio ([&]
    {
        // Created inside the thread's function, so the guard belongs to the thread that sends the
        // automation and not to the one running the test.
        RealtimeGuard guard (toleratingParameterNotifications());

        for (int pass = 0; pass < 2; ++pass)      // the first change after a quiet spell, and one more
        {
            for (auto [parameter, value] : automation)
            {
                parameter->setValue (value);
                parameter->sendValueChangedMessageToListeners (value);
            }
        }

        // The guard is disarmed before the report is fetched, because building or copying a string
        // may allocate and would count against the code under test. The test reads both results
        // only after join, so they need no lock.
        guard.disarm();
        clean = guard.clean();
        report = guard.report();
    });
    audio.join();

    EXPECT_TRUE (clean) << report;
    EXPECT_FALSE (buttonItem->getButton().getToggleState()) << "nothing moves before the message thread runs";

    // Pairs each widget's name with a check that it has followed. The same table serves the wait
    // and the final expectations.
    const std::pair<const char*, std::function<bool()>> followed[] = {
        { "slider",      [&] { return std::abs (sliderItem->getSlider().getValue() - knob.convertFrom0to1 (0.9f)) < 0.05; } },
        { "value box",   [&] { return valueBoxItem->getContainer().valueLabel.getText() != boxTextBefore; } },
        { "list",        [&] { return listItem->getComboBox().getSelectedItemIndex() == 3; } },
        { "list button", [&] { return listButtonItem->getButton().getToggleState(); } },
        { "cycle",       [&] { return cycleItem->getButton().getButtonText() != cycleTextBefore; } },
        { "button",      [&] { return buttonItem->getButton().getToggleState(); } },
        { "bypass",      [&] { return bypassItem->getButton().getToggleState(); } },
        { "visibility",  [&] { return followerItem->isEnabled(); } } };

    // Waits until the whole table holds, stopping each round at the first widget that has not
    // moved. The return value is ignored because the loop below checks again and names the widgets
    // that stayed behind.
    pumpMessagesUntil ([&]
    {
        for (auto& [name, moved] : followed)
            if (! moved())
                return false;

        return true;
    });

    for (auto& [name, moved] : followed)
        EXPECT_TRUE (moved()) << name;
}
