/*
 * Exercises a record that remembers the value of one user interface control under a name. An
 * attached control receives the value the record already holds, or else hands over its own, and
 * later changes pass between the two. makeControl, setControl and readControl hide how the kinds
 * of control differ, so one table of cases can run over several of them. A value set from another
 * thread is stored at once but reaches the control through the message queue, so such tests must
 * pump messages on their own thread before they look at the control.
 */
#include "core/SavedStateUiComponent.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace
{
using Quorvex::FxRack::SavedStateUiComponent;

/** A custom control offering its value through the provider interface. */
struct ProviderControl  : public juce::Component,
                          public SavedStateUiComponent::ValueProvider
{
    float getValue() override                     { return current; }
    // Counts the calls and keeps the flags, so a test can tell a push from the record apart from a
    // change made by writing to current directly, which leaves both untouched.
    void setValue (float v, int flags) override   { current = v; lastFlags = flags; ++setCalls; }

    float current = 0.0f;
    // -1 means that setValue hasn't been called; the record passes 0, which a test can tell apart
    // from it.
    int lastFlags = -1;
    int setCalls = 0;
};

// plain is a bare juce::Component with no value to read or set. It shows what the record does with
// a control it can't handle.
enum class Kind { slider, toggle, comboBox, provider, plain };

const char* kindName (Kind kind)
{
    // There is no default case, so compilers can warn when a new kind is added but not handled
    // here.
    switch (kind)
    {
        case Kind::slider:   return "slider";
        case Kind::toggle:   return "toggle";
        case Kind::comboBox: return "comboBox";
        case Kind::provider: return "provider";
        case Kind::plain:    return "plain";
    }

    return "?";
}

// Valid item indices run from 0 to 5.
constexpr int numComboItems = 6;

/** Puts a control into a state without notifying anyone. */
void setControl (Kind kind, juce::Component& c, float v)
{
    // The casts are unchecked, so kind must be the one the control was made with. For a combo box,
    // -1 clears the selection.
    switch (kind)
    {
        case Kind::slider:   static_cast<juce::Slider&> (c).setValue (v, juce::dontSendNotification); break;
        case Kind::toggle:   static_cast<juce::ToggleButton&> (c).setToggleState (v > 0.5f, juce::dontSendNotification); break;
        case Kind::comboBox: static_cast<juce::ComboBox&> (c).setSelectedItemIndex ((int) v, juce::dontSendNotification); break;
        case Kind::provider: static_cast<ProviderControl&> (c).current = v; break;
        case Kind::plain:    break;
    }
}

// Asks the control itself, not the record, so a test can compare what is shown with what is
// stored. A toggle reads as 1 or 0, and a combo box gives its index, or -1 with nothing selected.
float readControl (Kind kind, juce::Component& c)
{
    switch (kind)
    {
        case Kind::slider:   return (float) static_cast<juce::Slider&> (c).getValue();
        case Kind::toggle:   return static_cast<juce::ToggleButton&> (c).getToggleState() ? 1.0f : 0.0f;
        case Kind::comboBox: return (float) static_cast<juce::ComboBox&> (c).getSelectedItemIndex();
        case Kind::provider: return static_cast<ProviderControl&> (c).current;
        case Kind::plain:    return 0.0f;
    }

    return 0.0f;
}

std::unique_ptr<juce::Component> makeControl (Kind kind, float initial, const juce::String& name = "control")
{
    std::unique_ptr<juce::Component> c;

    switch (kind)
    {
        case Kind::slider:
        {
            auto s = std::make_unique<juce::Slider>();
            // An interval of 0 means that values aren't snapped to steps, so 0.25 or 0.6 is read
            // back as it was set.
            s->setRange (0.0, 10.0, 0.0);
            c = std::move (s);
            break;
        }
        case Kind::toggle:   c = std::make_unique<juce::ToggleButton>(); break;
        case Kind::comboBox:
        {
            auto box = std::make_unique<juce::ComboBox>();
            // Item ids start at 1 because JUCE keeps 0 for "nothing selected"; index 5 therefore
            // has id 6.
            for (int i = 0; i < numComboItems; ++i)
                box->addItem ("Item " + juce::String (i), i + 1);
            c = std::move (box);
            break;
        }
        case Kind::provider: c = std::make_unique<ProviderControl>(); break;
        case Kind::plain:    c = std::make_unique<juce::Component>(); break;
    }

    // A record takes over the name of the control it is attached to, so tests about names pass
    // their own.
    c->setName (name);
    // The value is set last, because the slider's range and the combo box's items have to exist
    // before a value or an index can be accepted.
    setControl (kind, *c, initial);
    return c;
}

/** Runs every call posted so far (posted calls run in order). */
void runPostedCalls()
{
    // The marker is posted after the calls of interest, so once it has run they have run too. The
    // flag is shared rather than local because, if pumping gives up early, the posted call may
    // still run after this function has returned. A failed ASSERT leaves only this function, not
    // the calling test.
    auto done = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([done] { done->store (true); });
    ASSERT_TRUE (QeltaTest::pumpMessagesUntil ([done] { return done->load(); }));
}

} // namespace

//==============================================================================
TEST (SavedStateUiComponent, FreshRecordHoldsNothing)
{
    // hasValue() is what tells "nothing held" from a stored 0, since getStoredValue() gives 0 in
    // both cases.
    SavedStateUiComponent record ("gain");

    EXPECT_EQ (record.getName(), "gain");
    EXPECT_FALSE (record.hasValue());
    EXPECT_EQ (record.getStoredValue(), 0.0f);
    EXPECT_EQ (record.getComponent(), nullptr);
    EXPECT_EQ (record.getValueFromComponent(), 0.0f);

    record.applyValueToComponent (0.7f); // no control: nothing to do
    EXPECT_FALSE (record.hasValue());
    EXPECT_EQ (record.getStoredValue(), 0.0f);
}

TEST (SavedStateUiComponent, AttachPushesHeldValueOrTakesTheControls)
{
    // A held value wins over the control's: a slider at 7.5 moves to a held 0.25. Without one, the
    // record takes the control's 7.5. A plain component has nothing to give or take, so a held
    // 0.25 stays in the record only, and a fresh record stores 0 yet counts as holding a value
    // from then on.
    struct Case { Kind kind; float controlInitial; bool held; float heldValue; float expectedControl; float expectedStored; };

    const Case cases[] = {
        { Kind::slider,   7.5f, true,  0.25f, 0.25f, 0.25f },
        { Kind::slider,   7.5f, false, 0.0f,  7.5f,  7.5f  },
        { Kind::toggle,   1.0f, true,  0.0f,  0.0f,  0.0f  },
        { Kind::toggle,   1.0f, false, 0.0f,  1.0f,  1.0f  },
        { Kind::comboBox, 3.0f, true,  1.0f,  1.0f,  1.0f  },
        { Kind::comboBox, 3.0f, false, 0.0f,  3.0f,  3.0f  },
        { Kind::provider, 0.8f, true,  0.25f, 0.25f, 0.25f },
        { Kind::provider, 0.8f, false, 0.0f,  0.8f,  0.8f  },
        { Kind::plain,    0.0f, true,  0.25f, 0.0f,  0.25f },
        { Kind::plain,    0.0f, false, 0.0f,  0.0f,  0.0f  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (kindName (c.kind)) + (c.held ? " held" : " fresh"));

        SavedStateUiComponent record ("old name");

        if (c.held)
            record.setValue (c.heldValue, nullptr);

        auto control = makeControl (c.kind, c.controlInitial, "drive");
        record.setComponent (control.get());

        EXPECT_EQ (record.getName(), "drive");
        EXPECT_EQ (record.getComponent(), control.get());
        EXPECT_TRUE (record.hasValue());
        EXPECT_FLOAT_EQ (record.getStoredValue(), c.expectedStored);
        EXPECT_FLOAT_EQ (readControl (c.kind, *control), c.expectedControl);

        // Pending change notifications of the control must not disturb the record.
        QeltaTest::pumpMessages (5);
        EXPECT_FLOAT_EQ (record.getValueFromComponent(), c.expectedStored);
    }
}

TEST (SavedStateUiComponent, RestoredValueFollowsEachKindsConvention)
{
    struct Case { Kind kind; float controlInitial; float restored; float expectedControl; };

    // A combo box rounds to the nearest index, so 0.49 selects item 0. A toggle turns on only
    // above 0.5, so exactly 0.5 turns it off.
    const Case cases[] = {
        { Kind::comboBox, 0.0f,  2.5f,  2.0f  },  // halves go to the even index
        { Kind::comboBox, 0.0f,  3.5f,  4.0f  },
        { Kind::comboBox, 3.0f, -1.0f, -1.0f  },  // nothing selected
        { Kind::comboBox, 3.0f,  0.49f, 0.0f  },
        { Kind::toggle,   1.0f,  0.5f,  0.0f  },
        { Kind::toggle,   0.0f,  0.51f, 1.0f  },
        { Kind::slider,   5.0f,  0.25f, 0.25f },
        { Kind::provider, 0.0f,  0.3f,  0.3f  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (kindName (c.kind)) + " restored with " + juce::String (c.restored));

        auto control = makeControl (c.kind, c.controlInitial);
        SavedStateUiComponent record;
        record.setComponent (control.get());

        // On this thread the control is updated before setValue returns, which is why the checks
        // follow without pumping messages.
        record.setValue (c.restored, nullptr);

        EXPECT_FLOAT_EQ (readControl (c.kind, *control), c.expectedControl);
        // The record keeps the number it was given, while getValueFromComponent() reports what the
        // control made of it: restoring 2.5 into a combo box stores 2.5 but reads back 2.
        EXPECT_FLOAT_EQ (record.getStoredValue(), c.restored);
        EXPECT_FLOAT_EQ (record.getValueFromComponent(), c.expectedControl);
        EXPECT_TRUE (record.hasValue());
        // Lets pending notifications run while the control and the record still exist.
        QeltaTest::pumpMessages (5);
    }
}

TEST (SavedStateUiComponent, ListenerCallbacksStoreTheControlsValue)
{
    struct Case { Kind kind; float controlValue; float expected; };

    const Case cases[] = {
        { Kind::slider,   6.25f, 6.25f },
        { Kind::comboBox, 4.0f,  4.0f  },
        { Kind::comboBox, -1.0f, -1.0f },
        { Kind::toggle,   1.0f,  1.0f  },
        { Kind::toggle,   0.0f,  0.0f  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (kindName (c.kind));

        // The record is never attached here. The callbacks read the value from the control passed
        // to them, so they work without setComponent.
        auto control = makeControl (c.kind, c.controlValue);
        SavedStateUiComponent record;

        switch (c.kind)
        {
            case Kind::slider:   record.sliderValueChanged (static_cast<juce::Slider*> (control.get())); break;
            case Kind::comboBox: record.comboBoxChanged (static_cast<juce::ComboBox*> (control.get())); break;
            case Kind::toggle:   record.buttonClicked (static_cast<juce::Button*> (control.get())); break;
            default:             FAIL();
        }

        EXPECT_TRUE (record.hasValue());
        EXPECT_FLOAT_EQ (record.getStoredValue(), c.expected);
    }

    // A null control is ignored, and the record must not start to count as holding a value because
    // of it.
    SavedStateUiComponent record;
    record.sliderValueChanged (nullptr);
    record.comboBoxChanged (nullptr);
    record.buttonClicked (nullptr);
    EXPECT_FALSE (record.hasValue());
}

TEST (SavedStateUiComponent, AttachedControlsReportTheirChanges)
{
    auto slider = makeControl (Kind::slider, 1.0f);
    auto comboBox = makeControl (Kind::comboBox, 0.0f);
    auto toggle = makeControl (Kind::toggle, 0.0f);

    SavedStateUiComponent sliderRecord, comboRecord, toggleRecord;
    sliderRecord.setComponent (slider.get());
    comboRecord.setComponent (comboBox.get());
    toggleRecord.setComponent (toggle.get());

    // These notifications reach the listeners before the call returns, so the stored values can be
    // checked straight away, without pumping messages.
    static_cast<juce::Slider&> (*slider).setValue (8.0, juce::sendNotificationSync);
    static_cast<juce::ComboBox&> (*comboBox).setSelectedItemIndex (5, juce::sendNotificationSync);
    static_cast<juce::ToggleButton&> (*toggle).setToggleState (true, juce::sendNotification);

    EXPECT_FLOAT_EQ (sliderRecord.getStoredValue(), 8.0f);
    EXPECT_FLOAT_EQ (comboRecord.getStoredValue(), 5.0f);
    EXPECT_FLOAT_EQ (toggleRecord.getStoredValue(), 1.0f);
}

TEST (SavedStateUiComponent, PlainButtonStoresItsToggleStateAndIgnoresRestores)
{
    juce::TextButton button ("bypass");
    // Without this a click wouldn't change the toggle state, and there would be nothing for the
    // record to store.
    button.setClickingTogglesState (true);

    SavedStateUiComponent record;
    record.setComponent (&button);
    EXPECT_TRUE (record.hasValue());
    EXPECT_EQ (record.getStoredValue(), 0.0f); // not a toggle button: the stored value is read

    // triggerClick only posts the click, so messages have to be pumped until the record has seen
    // it.
    button.triggerClick();
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return record.getStoredValue() == 1.0f; }));
    EXPECT_TRUE (button.getToggleState());

    button.triggerClick();
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return record.getStoredValue() == 0.0f; }));

    // A restore doesn't reach a button that isn't a juce::ToggleButton: the button stays off while
    // the record holds 1, and getValueFromComponent() answers with the stored value instead of the
    // button's state.
    record.setValue (1.0f, nullptr);
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (record.getStoredValue(), 1.0f);
    EXPECT_EQ (record.getValueFromComponent(), 1.0f);
}

TEST (SavedStateUiComponent, DeletedControlFallsBackToTheStoredValue)
{
    for (auto kind : { Kind::slider, Kind::toggle, Kind::comboBox, Kind::provider })
    {
        SCOPED_TRACE (kindName (kind));

        auto control = makeControl (kind, 1.0f);
        SavedStateUiComponent record;
        record.setComponent (control.get());
        // Pending notifications are run before the control is deleted, so the record has settled
        // on 1 by then.
        QeltaTest::pumpMessages (5);
        control.reset();

        EXPECT_EQ (record.getComponent(), nullptr);
        EXPECT_FLOAT_EQ (record.getValueFromComponent(), 1.0f);

        // With the control gone, applying a value has no target and leaves the stored 1 alone.
        // Only setValue, below, changes what the record holds.
        record.applyValueToComponent (0.0f);
        EXPECT_FLOAT_EQ (record.getValueFromComponent(), 1.0f);

        record.setValue (0.0f, nullptr);
        EXPECT_FLOAT_EQ (record.getValueFromComponent(), 0.0f);
    }
}

TEST (SavedStateUiComponent, SetValueFromAnotherThreadStoresAtOnceAndUpdatesTheControlLater)
{
    auto slider = makeControl (Kind::slider, 2.0f);
    SavedStateUiComponent record;
    record.setComponent (slider.get());

    // Joining the worker before checking makes the stored value certain. The control can't have
    // changed yet, because its update waits in the queue of this thread, which hasn't pumped any
    // messages since.
    std::thread worker ([&] { record.setValue (0.6f, nullptr); });
    worker.join();

    EXPECT_FLOAT_EQ (record.getStoredValue(), 0.6f);
    EXPECT_FLOAT_EQ (readControl (Kind::slider, *slider), 2.0f); // nothing has run here yet

    runPostedCalls();
    EXPECT_FLOAT_EQ (readControl (Kind::slider, *slider), 0.6f);
}

TEST (SavedStateUiComponent, PostedUpdateSkipsARecordDeletedBeforeItRuns)
{
    ProviderControl control;
    auto record = std::make_unique<SavedStateUiComponent> ("custom");
    record->setComponent (&control);

    // The worker leaves an update in the queue, and the record is deleted before it runs. The
    // posted call has to notice this and do nothing, neither touching the deleted record nor
    // pushing 0.9 into the control.
    std::thread worker ([&] { record->setValue (0.9f, nullptr); });
    worker.join();

    record.reset();
    runPostedCalls();

    // The count also covers the attachment above: a record without a value reads from the provider
    // and doesn't call its setValue.
    EXPECT_EQ (control.setCalls, 0);
    EXPECT_EQ (control.current, 0.0f);
}

TEST (SavedStateUiComponent, ValueProviderRoundTrip)
{
    ProviderControl control;
    control.current = 0.4f;

    SavedStateUiComponent record;
    record.setComponent (&control);
    EXPECT_FLOAT_EQ (record.getStoredValue(), 0.4f);
    EXPECT_EQ (control.setCalls, 0);

    record.setValue (0.75f, nullptr);
    // One restore makes exactly one call, with flags 0.
    EXPECT_EQ (control.setCalls, 1);
    EXPECT_EQ (control.lastFlags, 0);
    EXPECT_FLOAT_EQ (control.current, 0.75f);

    control.current = 0.1f; // the control changes on its own: read, not listened to
    EXPECT_FLOAT_EQ (record.getValueFromComponent(), 0.1f);
    EXPECT_FLOAT_EQ (record.getStoredValue(), 0.75f);

    // A record that already holds a value pushes it into a newly attached provider.
    ProviderControl second;
    record.setComponent (&second);
    EXPECT_FLOAT_EQ (second.current, 0.75f);
    EXPECT_EQ (second.lastFlags, 0);
}

TEST (SavedStateUiComponent, ReplacingAndDetachingControls)
{
    auto first = makeControl (Kind::slider, 1.0f, "first");
    auto second = makeControl (Kind::slider, 2.0f, "second");

    auto record = std::make_unique<SavedStateUiComponent>();
    record->setComponent (first.get());
    // Attaching another control doesn't reset the record: the 1.0 taken from the first one is
    // pushed into the second, replacing its 2.0.
    record->setComponent (second.get());

    EXPECT_EQ (record->getName(), "second");
    EXPECT_FLOAT_EQ (readControl (Kind::slider, *second), 1.0f); // the held value was pushed
    EXPECT_FLOAT_EQ (record->getValueFromComponent(), 1.0f);

    // The earlier control still reports to the record.
    static_cast<juce::Slider&> (*first).setValue (4.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (record->getStoredValue(), 4.0f);

    // Detaching clears only the link to the control. The name and the last stored value stay, so
    // reading falls back to 4.0.
    record->setComponent (nullptr);
    EXPECT_EQ (record->getComponent(), nullptr);
    EXPECT_EQ (record->getName(), "second");
    EXPECT_FLOAT_EQ (record->getValueFromComponent(), 4.0f);

    // Deleting the record leaves every control it listened to.
    record.reset();
    // Both sliders outlive the record. If either still had it as a listener, these changes would
    // call into a deleted object.
    static_cast<juce::Slider&> (*first).setValue (5.0, juce::sendNotificationSync);
    static_cast<juce::Slider&> (*second).setValue (5.0, juce::sendNotificationSync);
    QeltaTest::pumpMessages (5);
}

TEST (SavedStateUiComponent, OwnersFindRecordsByExactNameFirstMatchWinning)
{
    juce::OwnedArray<SavedStateUiComponent> records;
    // The empty slot at the front checks that the search steps over null entries. The array owns
    // the records added below and deletes them with itself.
    records.add (nullptr);
    auto* gain = records.add (new SavedStateUiComponent ("gain"));
    auto* gainCapital = records.add (new SavedStateUiComponent ("Gain"));
    // A second "gain" shows that the first match wins, and "Gain" above shows that case matters.
    records.add (new SavedStateUiComponent ("gain"));

    EXPECT_EQ (SavedStateUiComponent::findByName (records, "gain"), gain);
    EXPECT_EQ (SavedStateUiComponent::findByName (records, "Gain"), gainCapital);
    EXPECT_EQ (SavedStateUiComponent::findByName (records, "mix"), nullptr);
    EXPECT_EQ (SavedStateUiComponent::findByName (records, ""), nullptr);

    // An existing record is returned as it is, so the array still has 4 slots, the null one
    // included.
    EXPECT_EQ (&SavedStateUiComponent::findOrAdd (records, "gain"), gain);
    EXPECT_EQ (records.size(), 4);

    // With no match, a new record is added at the end, without a control or a value. The array
    // owns it, so the reference is valid only while the record stays in the array.
    auto& mix = SavedStateUiComponent::findOrAdd (records, "mix");
    EXPECT_EQ (records.size(), 5);
    EXPECT_EQ (records.getLast(), &mix);
    EXPECT_EQ (mix.getName(), "mix");
    EXPECT_EQ (mix.getComponent(), nullptr);
    EXPECT_FALSE (mix.hasValue());
}
