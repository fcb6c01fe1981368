/*
 * Checks that a shared timer runs just while it has clients and that one delivery pass treats its
 * clients correctly when the list changes under it. Passes are started by hand with deliverNow, so
 * no test waits for time to go by. Each client writes its name to a common log, which shows who
 * was called and in what order, and may then run a callback that removes clients or starts another
 * pass.
 */
#include "module-host/SharedNotificationTimer.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Quorvex::FxRack::SharedNotificationTimer;

struct Client : SharedNotificationTimer::Client
{
    void deliverPendingNotifications() override
    {
        log.push_back (name);

        // Runs after the name is logged, so a client that removes itself still shows in the log.
        if (onDeliver)
            onDeliver();
    }

    std::string name;
    std::vector<std::string>& log;
    std::function<void()> onDeliver;

    Client (std::string n, std::vector<std::string>& l) : name (std::move (n)), log (l) {}
};

TEST (SharedNotificationTimer, RunsOnlyWhileAClientIsRegistered)
{
    std::vector<std::string> log;
    Client a ("a", log), b ("b", log);
    SharedNotificationTimer timer;
    EXPECT_FALSE (timer.isRunning());

    // The second add of the same client changes nothing, and neither does the second remove below.
    timer.add (a);
    timer.add (a);
    timer.add (b);
    EXPECT_TRUE (timer.isRunning());
    EXPECT_EQ (timer.getNumClients(), 2);

    timer.deliverNow();
    EXPECT_EQ (log, (std::vector<std::string> { "a", "b" }));   // once each, in the order added

    timer.remove (a);
    timer.remove (a);
    EXPECT_TRUE (timer.isRunning());
    timer.remove (b);
    EXPECT_FALSE (timer.isRunning());
    EXPECT_EQ (timer.getNumClients(), 0);

    log.clear();
    timer.deliverNow();
    EXPECT_TRUE (log.empty());

    // A timer that stopped when its last client left must start again with the next one.
    timer.add (b);
    EXPECT_TRUE (timer.isRunning());
    timer.remove (b);
}

struct RemovalCase
{
    const char* description;
    int remover;                        // index of the client whose delivery removes
    int removed;                        // index of the client it removes
    std::vector<std::string> expected;  // deliveries of one pass
};

class SharedNotificationTimerRemoval : public ::testing::TestWithParam<RemovalCase> {};

TEST_P (SharedNotificationTimerRemoval, APassSkipsRemovedClientsAndCallsEveryOtherOnce)
{
    const auto& c = GetParam();
    std::vector<std::string> log;
    std::array<Client, 4> clients { Client ("a", log), Client ("b", log), Client ("c", log), Client ("d", log) };
    SharedNotificationTimer timer;

    for (auto& client : clients)
        timer.add (client);

    // The removal happens in the middle of the pass: if b removes c, c's turn has not come yet and
    // the log reads a, b, d.
    clients[(size_t) c.remover].onDeliver = [&] { timer.remove (clients[(size_t) c.removed]); };
    timer.deliverNow();
    EXPECT_EQ (log, c.expected) << c.description;
    EXPECT_EQ (timer.getNumClients(), 3);

    // The next pass goes on with the three left.
    clients[(size_t) c.remover].onDeliver = nullptr;
    log.clear();
    timer.deliverNow();
    EXPECT_EQ (log.size(), 3u);

    // One of the four is already gone; removing it again is harmless.
    for (auto& client : clients)
        timer.remove (client);

    EXPECT_FALSE (timer.isRunning());
}

// When c removes a, which has had its turn, the list gets shorter behind the pass; d must still be
// called, and nobody twice.
INSTANTIATE_TEST_SUITE_P (Cases, SharedNotificationTimerRemoval, ::testing::Values (
    RemovalCase { "itself",          1, 1, { "a", "b", "c", "d" } },
    RemovalCase { "the next one",    1, 2, { "a", "b", "d" } },
    RemovalCase { "an earlier one",  2, 0, { "a", "b", "c", "d" } },
    RemovalCase { "the last one",    0, 3, { "a", "b", "c" } },
    RemovalCase { "the last, itself", 3, 3, { "a", "b", "c", "d" } }));

TEST (SharedNotificationTimer, ANestedPassFromADeliveryIsSkipped)
{
    std::vector<std::string> log;
    Client a ("a", log), b ("b", log);
    SharedNotificationTimer timer;
    timer.add (a);
    timer.add (b);

    // If the inner call started a pass of its own, it would call a again and never end.
    a.onDeliver = [&] { timer.deliverNow(); };   // as a listener running a modal loop might
    timer.deliverNow();
    EXPECT_EQ (log, (std::vector<std::string> { "a", "b" }));

    timer.remove (a);
    timer.remove (b);
}

} // namespace
