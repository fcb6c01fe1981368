/*
 * Checks that stopping a juce::Thread waits past the grace period until run() returns, and leaves
 * an idle thread untouched. Atomic flags carry the handshake between the test, the worker and a
 * releasing std::thread.
 */
#include "platform/StopThreadWithoutKilling.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
/** Finishes its work only once released, whatever it is asked meanwhile. */
struct SlowToStopThread : juce::Thread
{
    SlowToStopThread() : juce::Thread ("slow to stop") {}
    // A timeout of -1 waits without limit, so released must be set before a started thread is
    // destroyed.
    ~SlowToStopThread() override { stopThread (-1); }

    void run() override
    {
        started = true;

        while (! released.load())
            juce::Thread::sleep (1);

        finished = true;
    }

    std::atomic<bool> started { false }, released { false }, finished { false };
};

TEST (StopThreadWithoutKilling, AThreadSlowerThanTheGracePeriodIsWaitedForNotKilled)
{
    SlowToStopThread thread;
    ASSERT_TRUE (thread.startThread());

    while (! thread.started.load())
        juce::Thread::sleep (1);

    // Released well after the grace period has run out.
    std::thread releaser ([&] { juce::Thread::sleep (200); thread.released = true; });

    // The grace is 1 ms but the release comes after about 200 ms, so finished is true here only if
    // the call kept waiting.
    Quorvex::Platform::stopThreadWithoutKilling (thread, 1);
    releaser.join();

    EXPECT_TRUE (thread.finished.load()) << "the thread ran to its end";
    EXPECT_FALSE (thread.isThreadRunning());
    EXPECT_TRUE (thread.threadShouldExit());
}

TEST (StopThreadWithoutKilling, AThreadThatIsNotRunningIsLeftAlone)
{
    SlowToStopThread thread;
    EXPECT_TRUE (Quorvex::Platform::stopThreadWithoutKilling (thread, 0));
    EXPECT_FALSE (thread.threadShouldExit());
}
} // namespace
