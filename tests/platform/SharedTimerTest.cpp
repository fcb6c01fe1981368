#include "platform/SharedTimer.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

using namespace Quorvex::Platform;

namespace
{
    struct CountingClient : SharedTimerClient
    {
        void sharedTimerTick() override { ++ticks; }
        int ticks = 0;
    };
}

// A timer that rides on the common tick is built from the tick itself: nothing reads as a
// copy of another shared timer.
static_assert (! std::is_constructible_v<SharedTimer, SharedTimer&>);
static_assert (! std::is_copy_constructible_v<SharedTimer>);

TEST (SharedTimer, ARiderTicksAsOneClientOfTheCommonTickOnlyWhileItHasClients)
{
    const juce::SharedResourcePointer<CommonTick> carrier;
    const auto before = carrier->getNumClients();
    SharedTimer rider (*carrier);
    CountingClient own, ridden;
    EXPECT_EQ (rider.getIntervalMs(), CommonTick::intervalMs);

    carrier->add (own);
    EXPECT_EQ (carrier->getNumClients(), before + 1);
    EXPECT_FALSE (rider.isRunning());

    rider.add (ridden);
    EXPECT_TRUE (rider.isRunning());
    EXPECT_EQ (carrier->getNumClients(), before + 2) << "the rider rides as one client";

    carrier->tickNow();
    EXPECT_EQ (own.ticks, 1);
    EXPECT_EQ (ridden.ticks, 1) << "one tick of the carrier reaches the rider's clients";

    rider.remove (ridden);
    EXPECT_FALSE (rider.isRunning());
    EXPECT_EQ (carrier->getNumClients(), before + 1);
    carrier->tickNow();
    EXPECT_EQ (ridden.ticks, 1);

    carrier->remove (own);
    EXPECT_EQ (carrier->getNumClients(), before);
}

TEST (SharedTimer, ACommonTickClientStartsAndStopsItsPlaceOnTheCommonTick)
{
    const juce::SharedResourcePointer<CommonTick> tick;
    const auto before = tick->getNumClients();
    int calls = 0;

    {
        CommonTickClient client ([&] { ++calls; });
        EXPECT_FALSE (client.isRunning());
        EXPECT_EQ (tick->getNumClients(), before);

        client.start();
        client.start();
        EXPECT_TRUE (client.isRunning());
        EXPECT_TRUE (tick->isRunning());
        EXPECT_EQ (tick->getNumClients(), before + 1);

        tick->tickNow();
        EXPECT_EQ (calls, 1);

        client.stop();
        tick->tickNow();
        EXPECT_EQ (calls, 1) << "a stopped client is not called";

        client.start();   // work arrives again
        tick->tickNow();
        EXPECT_EQ (calls, 2);
    }

    EXPECT_EQ (tick->getNumClients(), before) << "a destroyed client leaves the tick";
}

TEST (SharedTimer, AClientThatLetsGoOfTheLastHoldOnTheCommonTickInItsTickEndsItSafely)
{
    // The client is the only holder of the common tick: its tick destroys it, and with it
    // the last reference, while the common tick is in the middle of its pass.
    std::unique_ptr<CommonTickClient> client;
    int calls = 0;
    client = std::make_unique<CommonTickClient> ([&] { ++calls; client.reset(); });
    client->start();

    ASSERT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return client == nullptr; }));
    QeltaTest::pumpMessages (50);
    EXPECT_EQ (calls, 1);

    // A new client afterwards gets a fresh, running tick.
    int later = 0;
    CommonTickClient again ([&] { ++later; });
    again.start();
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return later > 0; }));
}
