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
