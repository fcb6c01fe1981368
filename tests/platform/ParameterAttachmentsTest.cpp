#include "platform/ParameterAttachments.h"
#include "platform/SharedTimer.h"

#include "support/MessageLoop.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using Quorvex::Platform::ParameterAttachment;
using namespace QeltaTest;

namespace
{
    juce::AudioParameterFloat makeParameter (const juce::String& id)
    {
        return juce::AudioParameterFloat (juce::ParameterID (id, 1), id, juce::NormalisableRange<float> (0.0f, 10.0f), 0.0f);
    }
}

TEST (ParameterAttachment, ChangesFromAnotherThreadArriveOnTheMessageThreadAsTheirLastValue)
{
    auto parameter = makeParameter ("p");
    std::vector<float> received;
    bool onMessageThread = true;

    ParameterAttachment attachment (parameter, [&] (float plain)
    {
        received.push_back (plain);
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
    });

    // On the message thread a change arrives at once, in plain units.
    parameter.setValueNotifyingHost (0.5f);
    ASSERT_EQ (received, std::vector<float> { 5.0f });

    // A burst from another thread: nothing arrives until the message thread runs, then the
    // last value once.
    std::string report;
    bool clean = false;
    std::thread audio ([&]
    {
        RealtimeGuard guard (toleratingParameterNotifications());

        for (auto v : { 0.1f, 0.2f, 0.3f })
        {
            static_cast<juce::AudioProcessorParameter&> (parameter).setValue (v);
            parameter.sendValueChangedMessageToListeners (v);
        }

        guard.disarm();
        clean = guard.clean();
        report = guard.report();
    });
    audio.join();

    EXPECT_TRUE (clean) << report;
    EXPECT_EQ (received.size(), 1u);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return received.size() == 2; }));
    pumpMessages (50);
    EXPECT_EQ (received, (std::vector<float> { 5.0f, 3.0f }));
    EXPECT_TRUE (onMessageThread);
}

TEST (ParameterAttachment, ACallbackMayDestroyAttachmentsTheLastOneIncluded)
{
    auto first = makeParameter ("a");
    auto second = makeParameter ("b");
    std::vector<std::unique_ptr<ParameterAttachment>> attachments;
    int calls = 0;

    // Either callback destroys every attachment, its own included, so the shared timer loses
    // its last client while it delivers. Nothing is touched after the clear.
    auto destroyAll = [&calls, &attachments] (float) { ++calls; attachments.clear(); };
    attachments.push_back (std::make_unique<ParameterAttachment> (first, destroyAll));
    attachments.push_back (std::make_unique<ParameterAttachment> (second, destroyAll));

    std::thread audio ([&]
    {
        first.sendValueChangedMessageToListeners (1.0f);
        second.sendValueChangedMessageToListeners (1.0f);
    });
    audio.join();

    ASSERT_TRUE (pumpMessagesUntil ([&] { return attachments.empty(); }));
    pumpMessages (50);
    EXPECT_EQ (calls, 1);

    // A new attachment afterwards still hears other threads.
    float last = 0.0f;
    ParameterAttachment again (first, [&] (float plain) { last = plain; });
    std::thread later ([&] { first.sendValueChangedMessageToListeners (0.4f); });
    later.join();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return juce::approximatelyEqual (last, first.convertFrom0to1 (0.4f)); }));
}

TEST (ParameterAttachment, AutomationReachesTheWidgetOnTheCommonTickWhichRunsOnlyWhileAttachmentsExist)
{
    using Quorvex::Platform::CommonTick;
    using Quorvex::Platform::SliderParameterAttachment;

    const juce::SharedResourcePointer<CommonTick> tick;
    const auto before = tick->getNumClients();
    auto parameter = makeParameter ("s");
    juce::Slider slider;

    {
        SliderParameterAttachment attachment (parameter, slider);
        EXPECT_EQ (tick->getNumClients(), before + 1) << "the attachments poll on the common tick";

        // Automation on the audio thread: the slider follows on the next tick, not before.
        std::thread audio ([&] { parameter.sendValueChangedMessageToListeners (0.7f); });
        audio.join();
        EXPECT_EQ (slider.getValue(), 0.0);
        tick->tickNow();
        EXPECT_DOUBLE_EQ (slider.getValue(), (double) parameter.convertFrom0to1 (0.7f));

        // A value set on the message thread reaches the slider at once.
        parameter.setValueNotifyingHost (0.2f);
        EXPECT_DOUBLE_EQ (slider.getValue(), (double) parameter.convertFrom0to1 (0.2f));
    }

    EXPECT_EQ (tick->getNumClients(), before) << "no attachment, nothing polls";
}

/*  The widget attachments: each shows the parameter's value from the start and whenever it
    changes on the message thread, without sending it back as a gesture; a change made on
    the widget reaches the parameter (a click or a pick as one whole gesture). */
TEST (ParameterAttachment, WidgetsShowTheParameterAndSetIt)
{
    struct Gestures final : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }
        int begins = 0, ends = 0;
    };

    {
        // A skewed range: the slider maps, snaps, names and resets values as the parameter does.
        juce::AudioParameterFloat parameter (juce::ParameterID ("freq", 1), "Freq",
                                             juce::NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.3f), 1000.0f);
        Gestures gestures;
        parameter.addListener (&gestures);
        juce::Slider slider;
        Quorvex::Platform::SliderParameterAttachment attachment (parameter, slider);

        EXPECT_NEAR (slider.getValue(), 1000.0, 0.01);
        EXPECT_NEAR (slider.getDoubleClickReturnValue(), 1000.0, 0.01);

        for (const auto plain : { 20.0f, 200.0f, 1000.0f, 12000.0f })
            EXPECT_NEAR (slider.valueToProportionOfLength (plain), parameter.convertTo0to1 (plain), 1.0e-6);

        const auto& asRanged = static_cast<const juce::RangedAudioParameter&> (parameter);
        EXPECT_EQ (slider.getTextFromValue (440.0), asRanged.getText (parameter.convertTo0to1 (440.0f), 0));

        parameter.setValueNotifyingHost (parameter.convertTo0to1 (5000.0f));
        EXPECT_NEAR (slider.getValue(), 5000.0, 0.1);

        slider.setValue (300.0, juce::sendNotificationSync);   // as a drag moves it
        EXPECT_NEAR (parameter.get(), 300.0f, 0.01f);
        EXPECT_EQ (gestures.begins, 0) << "a drag's gesture comes from the drag, not from the values";
        parameter.removeListener (&gestures);
    }

    {
        juce::AudioParameterBool parameter (juce::ParameterID ("on", 1), "On", true);
        Gestures gestures;
        parameter.addListener (&gestures);
        juce::ToggleButton button;
        Quorvex::Platform::ButtonParameterAttachment attachment (parameter, button);
        EXPECT_TRUE (button.getToggleState());

        parameter.setValueNotifyingHost (0.0f);
        EXPECT_FALSE (button.getToggleState());
        EXPECT_EQ (gestures.begins, 0) << "showing a value is no click";

        button.setToggleState (true, juce::sendNotificationSync);   // as a click does
        EXPECT_TRUE (parameter.get());
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
        parameter.removeListener (&gestures);
    }

    {
        juce::AudioParameterChoice parameter (juce::ParameterID ("style", 1), "Style", juce::StringArray { "A", "B", "C", "D" }, 1);
        Gestures gestures;
        parameter.addListener (&gestures);
        juce::ComboBox box;
        box.addItemList ({ "A", "B", "C", "D" }, 1);
        Quorvex::Platform::ComboBoxParameterAttachment attachment (parameter, box);
        EXPECT_EQ (box.getSelectedItemIndex(), 1);

        parameter.setValueNotifyingHost (1.0f);
        EXPECT_EQ (box.getSelectedItemIndex(), 3);
        EXPECT_EQ (gestures.begins, 0);

        box.setSelectedItemIndex (2, juce::sendNotificationSync);   // as a pick does
        EXPECT_EQ (parameter.getIndex(), 2);
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);

        box.setSelectedItemIndex (2, juce::sendNotificationSync);
        EXPECT_EQ (gestures.begins, 1) << "the same item again changes nothing";
        parameter.removeListener (&gestures);
    }
}
